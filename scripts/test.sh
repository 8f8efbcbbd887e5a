#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the fast tests of the
# window and the layer (label fast) and the end-to-end tests of the real
# program with the real engine against a local HTTPS portal (label e2e).
# Extra arguments go to ctest, e.g. scripts/test.sh -L fast
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"
"$root/scripts/build.sh"
cd "$root"
# Each end-to-end test starts its own virtual display; the fast ones share this one.
export NO_AT_BRIDGE=1
exec xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" ctest --preset default "$@"
