#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the fast tests of the
# window and the layer (label fast), the end-to-end tests of the real
# program with the real engine against a local HTTPS portal (label e2e) and
# the Debian package, built, checked, installed, started and removed (label
# package).
# The fast tests also run built with ASan and UBSan. The Windows program is
# cross-built too and tested under Wine (label windows). Extra arguments go to
# ctest instead, e.g. scripts/test.sh -L fast
# With --under-load first, two busy processes run beside the tests the whole
# time, as on a shared machine, so that a test that only passes on an idle one
# shows itself: scripts/test.sh --under-load -L e2e
# With --windows (after --under-load, if both), only the Windows program's
# suite runs, extra arguments going to its ctest: scripts/test.sh --windows -R keyboard
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
load=0
if [ "${1:-}" = "--under-load" ]; then load=1; shift; fi
"$root/scripts/deps.sh"
"$root/scripts/build.sh"
cd "$root"
# The busy processes start once the build is done, so that they load the tests only.
if [ "$load" = 1 ]; then
  burners=()
  stop_burners() {
    local pid
    for pid in "${burners[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${burners[@]}"; do wait "$pid" 2>/dev/null || true; done
  }
  trap stop_burners EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  # Not niced below the tests: the load competes with them as a compiler would.
  for _ in 1 2; do
    nice -n 0 bash -c 'while :; do :; done' &
    burners+=("$!")
  done
  echo "test.sh: under load, busy processes ${burners[*]}" >&2
fi
# Each end-to-end test starts its own virtual display; the fast ones share this one.
export NO_AT_BRIDGE=1
xvfb=(xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp")
# The Windows program under Wine, on a screen big enough for its window at 144
# dpi; -noreset keeps the display up between Wine's clients.
wine_xvfb=(xvfb-run -a -s "-screen 0 2560x1600x24 -nolisten tcp -noreset")
if [ "${1:-}" = "--windows" ]; then
  shift
  "$root/scripts/build.sh" windows >/dev/null
  "${wine_xvfb[@]}" ctest --preset windows "$@"
  exit
fi
# Not exec: the busy processes of --under-load are stopped when this shell exits.
if [ $# -gt 0 ]; then "${xvfb[@]}" ctest --preset default "$@"; exit; fi
# The fast tests once more, built with AddressSanitizer and UndefinedBehaviorSanitizer.
"$root/scripts/build.sh" sanitize >/dev/null
"${xvfb[@]}" ctest --preset sanitize
# The Windows program under Wine. A failure here is reported after the Linux
# tests have run too.
"$root/scripts/build.sh" windows >/dev/null
windows=0
"${wine_xvfb[@]}" ctest --preset windows || windows=$?
"${xvfb[@]}" ctest --preset default
exit "$windows"
