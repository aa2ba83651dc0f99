#!/usr/bin/env bash
# Installs the Debian 12 packages that building, testing and running need (non-interactive).
set -euo pipefail
packages=(
    build-essential cmake ninja-build pkg-config ccache
    libmariadb-dev mariadb-server mariadb-client mariadb-test-data
    libssl-dev libpugixml-dev libarchive-dev zlib1g-dev libcurl4-openssl-dev libssh2-1-dev
    qt6-base-dev qt6-svg-dev fonts-dejavu-core libgl-dev libgtest-dev libgmock-dev openssl xauth
    python3-pyftpdlib python3-openssl openssh-server openssh-client
    libxcb1-dev xvfb xdotool x11-utils
)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo_cmd=()
[ "$(id -u)" = 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
