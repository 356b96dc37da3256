#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs, on Debian 12, what is missing of what a job needs:
#   setup.sh tools        building the library and the tools and running
#                         them: the main job (scripts/run-host.sh)
#   setup.sh [FLAVOUR...] the test command (scripts/test.sh): the tools'
#                         packages, the tests' own and the 32-bit x86 ones;
#                         with win32 also the MinGW cross compiler and Wine,
#                         with package what makes and checks the Debian
#                         packages
# libtins has no i386 package that installs beside the 64-bit one, so the
# 32-bit flavours build without capture support.
set -euo pipefail

# CMake, the compiler, Qt 5 (QtCore for the library; Network, Gui and
# Widgets for the tools), the fonts of the plot, the header-only JSON and
# {fmt}, xxHash's header for the trace file, and libpcap, libtins and zlib
# (gzipped captures) for the packet captures.
tools_packages=(
  cmake ninja-build g++
  qtbase5-dev fonts-dejavu-core nlohmann-json3-dev libfmt-dev libxxhash-dev
  libpcap-dev libtins-dev zlib1g-dev
)
# GoogleTest, Google Benchmark, Boost (a CRC to compare with), clang with
# libFuzzer and the sanitizers' run time, valgrind, the linters, tshark and
# tcpdump for the capture tests, an X server for the tests of
# talven-host --view (xvfb-run), pkg-config for the install's consumer.
test_packages=(
  binutils pkg-config googletest libbenchmark-dev libboost-dev
  clang libclang-rt-14-dev valgrind clang-tidy-14 clang-format-14
  tshark tcpdump xvfb xauth
)
i386_packages=(g++-multilib qtbase5-dev:i386)
# The Windows DLL: MinGW (both thread models) and Wine to run its tests.
win32_packages=()
# The Debian packages: CPack's generator (dpkg-shlibdeps, file), the
# manual pages from the tools' --help, lintian.
package_packages=()

wanted=("${tools_packages[@]}")
# The main job takes what the packages depend on and nothing they only
# recommend (Qt's Wayland, SVG and GTK plugins, icon themes...).
apt_options=(--no-install-recommends)
if [ "$*" != tools ]; then
  apt_options=()
  wanted+=("${test_packages[@]}" "${i386_packages[@]}")
  for flavour in "$@"; do
    case "$flavour" in
      tools) echo "setup: 'tools' is a job of its own: setup.sh tools" >&2; exit 2 ;;
      win32) win32_packages=(g++-mingw-w64-i686 wine wine32:i386) ;;
      package) package_packages=(dpkg-dev file help2man lintian) ;;
    esac
  done
  wanted+=("${win32_packages[@]}" "${package_packages[@]}")
fi

sudo_if_needed() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for package in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if [ "$*" != tools ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  sudo_if_needed dpkg --add-architecture i386
fi

if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo_if_needed apt-get update -q
  sudo_if_needed env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${apt_options[@]}" "${missing[@]}"
fi
