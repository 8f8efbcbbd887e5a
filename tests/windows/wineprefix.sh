#!/usr/bin/env bash
# Makes a fresh Wine prefix for the Windows program: wineboot once, then the
# settings that stand in for a Windows desktop. Usage: wineprefix.sh DIR
#  - Wine draws the windows' frames and captions itself (there is no window
#    manager on the virtual display), so a screenshot shows the caption;
#  - "Segoe UI" is not in Wine: it is replaced by a font with the CJK glyphs
#    that Windows' font linking would supply;
#  - 96 dpi, which the tests change and put back.
# The prefix's wineserver then stays up (with Wine's background processes) for
# the whole test run, so that each start of a program is quick; the run ends
# it with `wineserver -k`.
set -euo pipefail
prefix="$(realpath -m "$1")"
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# A wineserver left from an earlier run of this prefix goes first.
[ -d "$prefix" ] && { wineserver -k 2>/dev/null || true; }
rm -rf "$prefix"
mkdir -p "$(dirname "$prefix")"
wineboot -i >/dev/null 2>&1 || { echo "wineboot failed for $prefix" >&2; exit 1; }
reg="$(mktemp /tmp/selvara-wine.XXXXXX.reg)"
trap 'rm -f "$reg"' EXIT
cat >"$reg" <<'REG'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\X11 Driver]
"Decorated"="N"

[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]
"Segoe UI"="Noto Sans CJK SC"

[HKEY_CURRENT_USER\Control Panel\Desktop]
"LogPixels"=dword:00000060
REG
wineserver -w
wineserver -p >/dev/null 2>&1 </dev/null
# Wine's background processes start with the first program and inherit its
# output: they start here, writing nowhere, and not with a test's program.
wine regedit /S "Z:${reg//\//\\}" >/dev/null 2>&1 </dev/null
