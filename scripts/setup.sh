#!/usr/bin/env bash
# Installs what building and testing TALVEN_TCP needs on Debian 12, both
# the 64-bit and the 32-bit x86 flavour, and, when the flavours named as
# arguments include win32, the MinGW cross compiler and Wine, and with
# package, what makes and checks the Debian package. Installs only
# what is missing.
# libtins has no i386 package that installs beside the 64-bit one, so the
# 32-bit flavours build without capture support.
set -euo pipefail

native_packages=(
  cmake g++ make binutils pkg-config
  qtbase5-dev fonts-dejavu-core nlohmann-json3-dev libfmt-dev
  googletest libbenchmark-dev libboost-dev
  clang libclang-rt-14-dev valgrind clang-tidy-14 clang-format-14
  libpcap-dev libtins-dev tshark tcpdump
  xvfb xauth  # an X server for the tests of talven-host --view (xvfb-run)
)
i386_packages=(g++-multilib qtbase5-dev:i386)
# The Windows DLL: MinGW (both thread models) and Wine to run its tests.
win32_packages=()
# The packages: CPack's Debian generator (dpkg-shlibdeps, file) and lintian.
package_packages=()
for flavour in "$@"; do
  if [ "$flavour" = win32 ]; then
    win32_packages=(g++-mingw-w64-i686 wine wine32:i386)
  fi
  if [ "$flavour" = package ]; then
    package_packages=(dpkg-dev file lintian)
  fi
done

sudo_if_needed() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for package in "${native_packages[@]}" "${i386_packages[@]}" "${win32_packages[@]}" \
               "${package_packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  sudo_if_needed dpkg --add-architecture i386
  missing+=("${i386_packages[@]}")
fi

if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo_if_needed apt-get update -q
  sudo_if_needed env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
fi
