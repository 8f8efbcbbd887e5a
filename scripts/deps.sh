#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
# Idempotent: asks apt only when something is missing. Root, or sudo.
set -euo pipefail

packages=(
  # build
  cmake g++ make pkg-config libgtk-3-dev libwebkit2gtk-4.1-dev googletest libgtest-dev
  # checking the engine's stores in the profile before it opens them
  libsqlite3-dev
  # the fuzz target: clang with libFuzzer and the sanitizers
  clang libclang-rt-14-dev
  # the engine's sandbox and a readable face for the window's captions
  bubblewrap xdg-dbus-proxy libgl1-mesa-dri fonts-dejavu-core fonts-noto-cjk
  # a virtual display, screenshots and driving the window as a person would
  xvfb xauth x11-utils xdotool xclip imagemagick
  # a small window manager, for a window that covers its screen and comes back
  openbox
  # a headless Wayland compositor, with its screenshot client, for the Wayland case
  weston
  # the Windows program: cross-built with mingw-w64 and run under Wine
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64 icoutils
  # its per-user setup program, made with NSIS (makensis)
  nsis
  # reading the engine's find bar, link bubble and downloads panel from screenshots
  tesseract-ocr tesseract-ocr-eng
  # the local HTTPS portal that the end-to-end tests open
  python3 python3-gi gir1.2-gtk-3.0 openssl curl ca-certificates glib-networking iproute2 util-linux
  # reading the window as a screen reader does: a private session bus (and
  # dbus-send to ask what it offers), the accessibility bus it starts, and the
  # reader's side of it
  dbus-daemon dbus-bin at-spi2-core python3-pyatspi
  # the start-up benchmark's desktop session: an input method with its GTK module
  ibus ibus-gtk3
  # the Debian package: CPack's dependency scan and Debian's own checks of the result
  dpkg-dev file lintian desktop-file-utils appstream
  # the portal pages' scripts, run on their own in the portal's tests
  nodejs
)
[ "${1:-}" = "--print" ] && { printf '%s\n' "${packages[@]}"; exit 0; }

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "Need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  sudo="sudo"
fi
$sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
