#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the tools need.
# As root it runs apt-get; otherwise it names the packages that are missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build clang clang-format clang-tidy
  libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libexpat1-dev libfontconfig-dev libpng-dev
  libcli11-dev nlohmann-json3-dev libpugixml-dev libcpp-httplib-dev
  libxml2-utils
  pkg-config dpkg-dev libtsan2
  chromium
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y --no-install-recommends "${missing[@]}" ||
    { apt-get update && apt-get install -y --no-install-recommends "${missing[@]}"; }
else
  echo "These packages are missing; install them with:" >&2
  echo "  sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
