#!/usr/bin/env bash
# installed-size.sh PACKAGE.deb
# Packs the package again with Installed-Size counted as dpkg-gencontrol counts it: each
# regular file in KiB rounded up, every other entry (folders, links) as 1.
set -euo pipefail
deb=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/quenda-size.XXXXXX")
trap 'rm -rf "$work"' EXIT
dpkg-deb --raw-extract "$deb" "$work/root"
size=$(cd "$work/root" && find . -path ./DEBIAN -prune -o ! -path . -printf '%y %s\n' |
  awk '$1 == "f" { kib += int(($2 + 1023) / 1024); next } { kib += 1 } END { print kib + 0 }')
sed -i "s/^Installed-Size: .*/Installed-Size: $size/" "$work/root/DEBIAN/control"
dpkg-deb --root-owner-group --build "$work/root" "$deb" >/dev/null
echo "installed-size: $deb: Installed-Size $size KiB"
