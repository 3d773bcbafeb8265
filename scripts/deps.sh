#!/usr/bin/env bash
# Installs the Debian 12 packages Kestrane builds and tests with, when missing.
# Runs as root (CI) or through sudo when it is available.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git python3
  googletest libgtest-dev
  libicu-dev nlohmann-json3-dev rapidjson-dev libcli11-dev
  libimgui-dev libstb-dev libsdl2-dev libgl-dev libfreetype-dev
  libcairo2-dev libharfbuzz-dev libpng-dev libdbus-1-dev libx11-dev
  trash-cli xvfb xauth x11-utils libgl1-mesa-dri dbus-daemon
  xdotool xclip pngcheck openbox imagemagick python3-dbus python3-gi
  fonts-noto-core fonts-noto-cjk unionfs-fuse
)

missing=()
for p in "${PACKAGES[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

SUDO=""
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null 2>&1 || { echo "deps: need root to install: ${missing[*]}" >&2; exit 1; }
  SUDO=sudo
fi
echo "deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
