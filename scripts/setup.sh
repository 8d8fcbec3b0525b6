#!/usr/bin/env bash
# Installs the Debian packages that building (setup.sh build) or testing (setup.sh test) needs
# and that this machine lacks; says what it installs and does nothing when all are present.
set -euo pipefail

build_packages=(g++ cmake make pkg-config libncurses-dev nlohmann-json3-dev zlib1g-dev libsdl2-dev
                libx11-dev libwayland-dev console-data)
test_packages=(libgtest-dev libgmock-dev libbenchmark-dev tmux qemu-system-x86 nasm xvfb xdotool
               imagemagick groff-base desktop-file-utils weston libdecor-0-plugin-1-cairo)

case "${1:-build}" in
  build) wanted=("${build_packages[@]}") ;;
  test)  wanted=("${build_packages[@]}" "${test_packages[@]}") ;;
  *) echo "setup.sh: unknown set '${1}' (build or test)" >&2; exit 2 ;;
esac

missing=()
for package in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -eq 0 ]]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "setup.sh: these packages are missing and neither root nor sudo is available: ${missing[*]}" >&2
  exit 1
fi
echo "Installing Debian packages: ${missing[*]}"
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
