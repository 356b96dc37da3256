#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian packages of a Linux build configured for /usr and checks
# them: exactly the packages, files and control members of deb-files.txt
# (no maintainer scripts: ldconfig runs by libc's trigger alone), each
# program named in its package's description, no lintian warning or
# error, and each package's copyright file in the machine-readable format
# (check_copyright.py). Then, as root only, installs all of them with
# apt-get, checks that ldconfig's cache has the library and that the
# installed README's links lead to files, runs the installed tools, checks
# that tshark (where installed) loads the installed dissector, removes
# and purges every package and checks that nothing of them is left. The
# machine must not have any of the packages installed already.
# Usage: check_deb.sh BUILD_DIR WORK_DIR
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(realpath "$1")" work="$(realpath -m "$2")"
fail() { echo "check_deb: $*" >&2; exit 1; }
# Other installs may hold the dpkg lock for a while.
apt=(apt-get -y -q -o DPkg::Lock::Timeout=300)
mapfile -t packages < <(cut -d' ' -f1 "$here/deb-files.txt" | uniq)
# The library package's library, and the trace build in the tools' package.
soname="$(sed -n 's|^lib[^ ]* \(.*/libTALVEN_TCP\.so\.[0-9]*\)$|\1|p' "$here/deb-files.txt")"
library="/usr/$soname"
trace_library="/usr/$(sed -n 's|^[^ ]* \(.*/trace/libTALVEN_TCP\.so\.[0-9]*\)$|\1|p' "$here/deb-files.txt")"

rm -rf "$work" "$build"/*.deb
mkdir -p "$work"
(cd "$build" && cpack -G DEB) >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack failed"; }
debs=()
for package in "${packages[@]}"; do
  deb="$(echo "$build/${package}"_*.deb)"
  [ -f "$deb" ] || fail "cpack made no ${package}_*.deb"
  debs+=("$deb")
done
[ "$(find "$build" -maxdepth 1 -name '*.deb' | wc -l)" -eq "${#packages[@]}" ] \
  || fail "cpack made other packages than ${packages[*]}: $(cd "$build" && echo *.deb)"

for deb in "${debs[@]}"; do
  dpkg-deb --field "$deb" Package Version Depends
  package="$(dpkg-deb --field "$deb" Package)"
  { dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -n 's|^\./usr/||p' | grep -v -e '/$' -e '^$'
    dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed -n 's|^\./\(.\)|DEBIAN/\1|p'
  } | sed "s|^|$package |" >>"$work/unsorted-files.txt"
done
LC_ALL=C sort "$work/unsorted-files.txt" >"$work/files.txt"
diff -u "$here/deb-files.txt" "$work/files.txt" || fail "the packages' files differ from deb-files.txt"
# A package's description names every program it ships.
while read -r package program; do
  dpkg-deb --field "$build/${package}"_*.deb Description | grep -qF -- "${program#bin/}" \
    || fail "the description of $package does not name ${program#bin/}"
done < <(grep ' bin/' "$here/deb-files.txt")

lintian --fail-on warning "${debs[@]}" 2>&1 | tee "$work/lintian.txt" || fail "lintian found warnings or errors"
for deb in "${debs[@]}"; do
  package="$(dpkg-deb --field "$deb" Package)"
  dpkg-deb --fsys-tarfile "$deb" | tar -xO "./usr/share/doc/$package/copyright" >"$work/$package.copyright"
  # Debian's own python3, which python3-debian is for.
  /usr/bin/python3 "$here/check_copyright.py" "$work/$package.copyright" || fail "$package's copyright file"
done
echo "the packages' copyright files: machine-readable, the project's files under Expat"
suggests="$(dpkg-deb --field "$build"/talven-tcp_*.deb Suggests)"
[ "$suggests" = "wireshark | tshark" ] || fail "talven-tcp suggests '$suggests', not 'wireshark | tshark'"

if [ "$(id -u)" -ne 0 ]; then
  echo "check_deb: not root: installing, removing and purging the packages skipped"
  exit 0
fi
status() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null || true; }
for package in "${packages[@]}"; do
  case "$(status "$package")" in
    "" | *not-installed) ;;
    *) fail "$package is installed already; this test installs and purges it, so purge it first" ;;
  esac
done

# A failed check leaves nothing installed, not even dpkg's record.
trap 'dpkg --purge "${packages[@]}" >>"$work/remove.log" 2>&1 || true' EXIT
DEBIAN_FRONTEND=noninteractive "${apt[@]}" install "${debs[@]}" >"$work/install.log" 2>&1 \
  || { cat "$work/install.log"; fail "apt-get install of ${packages[*]} failed"; }
cached() { ldconfig -p | grep -q "^[[:space:]]*$(basename "$library") "; }
cached || fail "ldconfig's cache lacks $library after the install"
for package in "${packages[@]}"; do dpkg-query -L "$package"; done >"$work/installed.txt"
bash "$here/../docs/check_docs.sh" /usr/share/doc/talven-tcp || fail "links of the installed README's folder lead nowhere"
"$here/installed_run.sh" /usr/bin "$library" "$work/run" "$trace_library"
# Installing the package is all it takes for Wireshark to load the dissector.
if command -v tshark >/dev/null; then
  tshark -G plugins 2>/dev/null | grep -q '/wireshark/plugins/talven\.lua$' \
    || fail "tshark does not load the installed talven.lua: $(tshark -G plugins 2>&1 | grep -i lua)"
  echo "tshark loads the installed dissector"
fi

trap - EXIT
"${apt[@]}" remove "${packages[@]}" >"$work/remove.log" 2>&1 \
  || { cat "$work/remove.log"; fail "apt-get remove ${packages[*]} failed"; }
# With no conffiles and no maintainer scripts, the removal leaves dpkg no
# record to purge; the purge must still succeed.
for package in "${packages[@]}"; do
  case "$(status "$package")" in
    "" | *not-installed | "deinstall ok config-files") ;;
    *) fail "$package after its removal: $(status "$package")" ;;
  esac
done
dpkg --purge "${packages[@]}" >>"$work/remove.log" 2>&1 \
  || { cat "$work/remove.log"; fail "dpkg --purge ${packages[*]} failed"; }
for package in "${packages[@]}"; do
  case "$(status "$package")" in
    "" | *not-installed) ;;
    *) fail "$package after its purge: $(status "$package")" ;;
  esac
done
! cached || fail "ldconfig's cache still has $library after the removal"
# Shared folders such as /usr/bin stay; the packages' files and their own
# folders must go.
left=()
while read -r path; do
  if [ -L "$path" ] || { [ -e "$path" ] && { [ ! -d "$path" ] || [[ "${path,,}" == *talven* ]]; }; }; then
    left+=("$path")
  fi
done <"$work/installed.txt"
[ "${#left[@]}" -eq 0 ] || fail "left behind after the purge: ${left[*]}"
echo "${packages[*]}: installed, ran, removed and purged without a trace"
