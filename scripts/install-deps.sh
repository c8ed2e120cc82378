#!/usr/bin/env bash
# Installs the Debian packages Keyfall needs, only those that are missing.
set -euo pipefail
PACKAGES=(
  build-essential cmake pkg-config
  libsdl2-dev libsdl2-ttf-dev libsdl2-image-dev
  nlohmann-json3-dev libssl-dev libcurl4-openssl-dev curl libspdlog-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  libvorbis-dev libsamplerate0-dev fonts-noto-core fonts-noto-cjk
  xvfb xdotool x11-utils x11-apps libx11-dev
)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
$SUDO apt-get update
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
