#!/usr/bin/env bash
# Builds the Debian package of a Linux build configured for /usr, checks
# its files and lintian's verdict, then, as root only, installs it with
# apt-get, runs the installed tools, removes it and checks that nothing of
# it is left. The machine must not have talven-tcp installed already.
# Usage: check_deb.sh BUILD_DIR WORK_DIR
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(realpath "$1")" work="$(realpath -m "$2")"
fail() { echo "check_deb: $*" >&2; exit 1; }
# Other installs may hold the dpkg lock for a while.
apt=(apt-get -y -q -o DPkg::Lock::Timeout=300)

rm -rf "$work" "$build"/talven-tcp_*.deb
mkdir -p "$work"
(cd "$build" && cpack -G DEB) >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack failed"; }
deb="$(echo "$build"/talven-tcp_*.deb)"
[ -f "$deb" ] || fail "cpack made no talven-tcp_*.deb"
dpkg-deb --info "$deb" | sed -n '/^ Package:/,/^ Description:/p'

dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -n 's|^\./usr/||p' | grep -v -e '/$' -e '^$' | LC_ALL=C sort >"$work/files.txt"
diff -u "$here/linux-files.txt" "$work/files.txt" || fail "the package's files differ from linux-files.txt"

# Warnings (no manual pages, one package for library and tools) are known;
# errors fail.
lintian --fail-on error "$deb" 2>&1 | tee "$work/lintian.txt" || fail "lintian found errors"

if [ "$(id -u)" -ne 0 ]; then
  echo "check_deb: not root: installing and removing the package skipped"
  exit 0
fi
if dpkg-query -W -f='${Status}' talven-tcp 2>/dev/null | grep -q 'ok installed'; then
  fail "talven-tcp is installed already; this test installs and removes it, so remove it first"
fi

remove() { "${apt[@]}" remove talven-tcp >"$work/remove.log" 2>&1; }
# A failed check leaves nothing installed, not even dpkg's record.
trap '"${apt[@]}" purge talven-tcp >>"$work/remove.log" 2>&1 || true' EXIT
DEBIAN_FRONTEND=noninteractive "${apt[@]}" install "$deb" >"$work/install.log" 2>&1 \
  || { cat "$work/install.log"; fail "apt-get install $deb failed"; }
dpkg-query -L talven-tcp >"$work/installed.txt"
library="/usr/$(grep -m1 '/libTALVEN_TCP\.so\.[0-9]*$' "$here/linux-files.txt")"
"$here/installed_run.sh" /usr/bin "$library" "$work/run"

trap - EXIT
remove || { cat "$work/remove.log"; fail "apt-get remove talven-tcp failed"; }
status() { dpkg-query -W -f='${Status}' talven-tcp 2>/dev/null || true; }
# CPack's ldconfig postrm keeps dpkg's record of the package, without any
# file, until a purge; the package has no conffiles that could stay.
case "$(status)" in
  ""|*not-installed) ;;
  "deinstall ok config-files")
    [ -z "$(dpkg-query -W -f='${Conffiles}' talven-tcp)" ] || fail "conffiles left: $(dpkg-query -W -f='${Conffiles}' talven-tcp)"
    dpkg --purge talven-tcp >>"$work/remove.log" ;;
  *) fail "talven-tcp after its removal: $(status)" ;;
esac
# Shared folders such as /usr/bin stay; the package's files and its own
# folders must go.
left=()
while read -r path; do
  if [ -L "$path" ] || { [ -e "$path" ] && { [ ! -d "$path" ] || [[ "${path,,}" == *talven* ]]; }; }; then
    left+=("$path")
  fi
done <"$work/installed.txt"
[ "${#left[@]}" -eq 0 ] || fail "left behind after removal: ${left[*]}"
echo "talven-tcp installed, ran and was removed without a trace"
