#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the fast tests of the
# window and the layer (label fast), the end-to-end tests of the real
# program with the real engine against a local HTTPS portal (label e2e) and
# the Debian package, built, checked, installed, started and removed (label
# package).
# The fast tests also run built with ASan and UBSan. Extra arguments go to
# ctest instead, e.g. scripts/test.sh -L fast
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"
"$root/scripts/build.sh"
cd "$root"
# Each end-to-end test starts its own virtual display; the fast ones share this one.
export NO_AT_BRIDGE=1
xvfb=(xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp")
if [ $# -gt 0 ]; then exec "${xvfb[@]}" ctest --preset default "$@"; fi
# The fast tests once more, built with AddressSanitizer and UndefinedBehaviorSanitizer.
"$root/scripts/build.sh" sanitize >/dev/null
"${xvfb[@]}" ctest --preset sanitize
exec "${xvfb[@]}" ctest --preset default
