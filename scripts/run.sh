#!/usr/bin/env bash
# Installs what is missing, builds, and runs the Selvara browser.
# Without a display it shows the program working on a virtual one instead:
# it waits for the window and its first page, saves a screenshot and closes.
#   --demo     runs it against the local test portal, so that the fixed
#              addresses show real pages without network (needs root).
#   --windows  builds the Windows program instead and runs it under Wine, in a
#              Wine prefix of its own (build/windows/wineprefix-run); the
#              same screenshot when there is no display.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"
windows=""
[ "${1:-}" = "--windows" ] && windows=1
if [ -n "$windows" ]; then
  "$root/scripts/build.sh" windows >/dev/null
  export WINEPREFIX="$root/build/windows/wineprefix-run" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  browser="$root/build/windows/bin/selvara-browser.exe"
else
  "$root/scripts/build.sh" >/dev/null
  browser="$root/build/default/bin/selvara-browser"
fi

if [ "${1:-}" = "--demo" ]; then
  demo=(/usr/bin/python3 "$root/scripts/demo.py")
  [ "$(id -u)" -eq 0 ] || demo=(sudo --preserve-env=DISPLAY,XAUTHORITY,SELVARA_HEADLESS,SELVARA_SCREENSHOT "${demo[@]}")
  exec "${demo[@]}"
fi

# The Wine prefix is made once (about 15 s) on a display, as Wine needs one.
wine_prefix() {
  [ -f "$WINEPREFIX/system.reg" ] && return 0
  echo "Making the Wine prefix $WINEPREFIX (once)..."
  "$root/tests/windows/wineprefix.sh" "$WINEPREFIX"
}

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ "${SELVARA_HEADLESS:-}" != 1 ]; then
  if [ -n "$windows" ]; then
    wine_prefix
    status=0; wine "$browser" || status=$?
    wineserver -k 2>/dev/null || true
    exit "$status"
  fi
  exec "$browser"
fi

echo "No display here: starting the browser on a virtual display to show it working."
work="$(mktemp -d /tmp/selvara-run.XXXXXX)"
shot="${SELVARA_SCREENSHOT:-$work/selvara-browser.png}"
pids=()
cleanup() {
  [ -n "$windows" ] && { wineserver -k 2>/dev/null || true; }
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
}
trap cleanup EXIT

display=""
for n in $(seq 90 140); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
  Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
  if [ -e "/tmp/.X11-unix/X$n" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "Could not start Xvfb" >&2; exit 1; }
export DISPLAY="$display"

if [ -n "$windows" ]; then
  wine_prefix
  wine "$browser" >"$work/browser.log" 2>&1 </dev/null &
  pids=("$!" "${pids[@]}")
  browser_pid=${pids[0]}
  # Wine's window belongs to a Windows process, not to this one: found by its caption.
  window="$(timeout 60 xdotool search --sync --onlyvisible --name '^Form1$' | head -n 1)" || true
  [ -n "$window" ] || { echo "The window did not appear; see $work/browser.log" >&2; exit 1; }
  sleep 1
  echo "Window shown: \"$(xdotool getwindowname "$window")\""
  import -window "$window" "$shot"
  echo "Screenshot of the window: $shot"
  python3 "$root/scripts/x11-close.py" "$window" || kill "$browser_pid"
  status=0; wait "$browser_pid" || status=$?
  echo "The browser closed with exit code $status."
  # The real runtime does not run under Wine: the program says where it looked.
  echo "No WebView2 runtime runs under Wine, so the page area stays empty. Where the program looked:"
  grep -a "page engine" "$work/browser.log" | sed 's/^/  /' || true
  exit 0
fi

"$browser" >"$work/browser.log" 2>&1 &
pids=("$!" "${pids[@]}")
browser_pid=${pids[0]}

window="$(timeout 30 xdotool search --sync --onlyvisible --pid "$browser_pid" --name . | head -n 1)" || true
[ -n "$window" ] || { echo "The window did not appear; see $work/browser.log" >&2; exit 1; }
echo "Window shown: \"$(xdotool getwindowname "$window")\""

# The first page has finished (or failed) once the page area has content and
# stops changing; a person would see the same.
previous=""
for _ in $(seq 60); do
  sleep 0.5
  import -window "$window" "$work/frame.png" 2>/dev/null || continue
  colours="$(convert "$work/frame.png" -crop 1400x600+16+60 -format %k info: 2>/dev/null || echo 0)"
  sum="$(md5sum <"$work/frame.png")"
  if [ "${colours:-0}" -gt 1 ] && [ "$sum" = "$previous" ]; then break; fi
  previous="$sum"
done
cp "$work/frame.png" "$shot"
echo "Caption: \"$(xdotool getwindowname "$window")\""
echo "Screenshot of the window: $shot"
python3 "$root/scripts/x11-close.py" "$window" || kill "$browser_pid"
status=0; wait "$browser_pid" || status=$?
echo "The browser closed with exit code $status."
echo "Without network the Selvara pages cannot load here; scripts/run.sh --demo opens them from a local portal."
