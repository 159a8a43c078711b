#!/usr/bin/env bash
# Installs the Debian packages mosaro builds, tests and runs with.
# Idempotent: packages already present are skipped, and the package lists are
# refreshed only when something is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config clang
  libimgui-dev libglfw3-dev libgl-dev libgl1-mesa-dri mesa-utils
  libstb-dev libfmt-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth zenity
  fonts-wqy-microhei fonts-materialdesignicons-webfont
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
