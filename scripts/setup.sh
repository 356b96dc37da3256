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
# {fmt}, xxHash's header for the trace file, libpcap, libtins and zlib
# (gzipped captures) for the packet captures, and Boost's headers (Beast
# and Asio for --serve, a CRC for the tests).
tools_packages=(
  cmake ninja-build g++
  qtbase5-dev fonts-dejavu-core nlohmann-json3-dev libfmt-dev libxxhash-dev
  libpcap-dev libtins-dev zlib1g-dev libboost-dev
)
# GoogleTest, Google Benchmark, clang with libFuzzer and the sanitizers'
# run time, valgrind, the linters (luacheck, of lua-check, for the
# Wireshark dissector), tshark and tcpdump for the capture and dissector
# tests, an X server for the tests of talven-host --view (xvfb-run) and
# xdotool to type into its window, pkg-config for the install's consumer,
# strace to kill a tool in the middle of replacing a file, chromium for
# the tests of the --serve page (Node.js and npm too, below).
test_packages=(
  binutils pkg-config googletest libbenchmark-dev
  clang libclang-rt-14-dev valgrind clang-tidy-14 clang-format-14 lua-check
  tshark tcpdump xvfb xauth xdotool strace chromium
)
i386_packages=(g++-multilib qtbase5-dev:i386)
# The Windows DLL: MinGW (both thread models) and Wine to run its tests.
win32_packages=()
# The Debian packages: CPack's generator (dpkg-shlibdeps, file), the
# manual pages from the tools' --help, lintian, and python3-debian to read
# their copyright files.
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
      package) package_packages=(dpkg-dev file help2man lintian python3-debian) ;;
    esac
  done
  wanted+=("${win32_packages[@]}" "${package_packages[@]}")
  # In a git checkout the lint step lists the tree's files with git (so
  # that what git ignores stays out), and the docs test asks git which
  # files it ignores; a tree without .git (an unpacked ZIP) needs no git.
  if [ -e "$(dirname "$0")/../.git" ]; then
    wanted+=(git)
  fi
  # Debian's own unless a Node.js of another origin is there already,
  # whose npm Debian's package would clash with.
  command -v node >/dev/null || wanted+=(nodejs)
  command -v npm >/dev/null || wanted+=(npm)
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
