#!/usr/bin/env bash
# check-deb.sh [BUILD_DIR]
# Builds the Debian package of the player (the `package` target), lists what it holds, checks it
# with lintian (any error or warning fails, and so does any pedantic or informational note not
# listed below as harmless), checks its desktop entry and AppStream data, installs it with dpkg
# into a scratch root (its own dpkg database; the system is not touched) and, when DISPLAY names
# an X server, starts the installed player from its menu entry through GIO on a generated disc
# image. A missing tool skips the check (exit 77), or fails it under CI=true.
set -euo pipefail

for tool in dpkg-deb lintian desktop-file-validate appstreamcli; do
  if ! command -v "$tool" >/dev/null; then
    echo "check-deb: $tool is not installed (scripts/install-deps.sh installs it)" >&2
    [[ "${CI:-}" == true ]] && exit 1
    exit 77
  fi
done

# Tags judged harmless, each with its reason.
harmless=(
  # The program's own name holds blanks ("quenda cd player", as the installer names it too), so
  # it lives in a folder of its own under /usr/lib and the link /usr/bin/quenda-cd-player puts it
  # on the PATH, as Debian does for programs that keep a private folder.
  executable-in-usr-lib
)

build=$(cd "${1:-build}" && pwd)
cmake --build "$build" --target package
deb=$(ls -t "$build"/quenda-cd-player_*.deb | head -n 1)
echo "check-deb: $deb"
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb"

suppressed=$(IFS=,; echo "${harmless[*]}")
status=0
report=$(lintian --pedantic --display-info --display-experimental --fail-on error,warning,info,pedantic \
  --suppress-tags "$suppressed" "$deb" 2>&1) || status=$?
grep -v '^running with root privileges' <<<"$report" || true
((status == 0)) || { echo "check-deb: lintian found faults (exit $status)" >&2; exit 1; }
echo "check-deb: lintian --pedantic: clean (harmless: ${harmless[*]})"

root=$(mktemp -d "${TMPDIR:-/tmp}/quenda-deb.XXXXXX")
player_pid=
cleanup() {
  # The player saves its settings on the way out: let it finish before its home goes.
  if [[ -n "$player_pid" ]] && kill "$player_pid" 2>/dev/null; then
    for _ in $(seq 50); do
      [[ -e "/proc/$player_pid" ]] || break
      sleep 0.1
    done
  fi
  rm -rf "$root"
}
trap cleanup EXIT

fail() {
  echo "check-deb: $*" >&2
  exit 1
}

mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: >"$root/var/lib/dpkg/status"
# The scratch database knows none of the libraries the package depends on.
dpkg --root="$root" --force-depends --force-not-root -i "$deb"
[[ $(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${db:Status-Status}' quenda-cd-player) == installed ]] ||
  fail "the package is not installed in $root"

entry="$root/usr/share/applications/quenda-cd-player.desktop"
program="$root/usr/lib/quenda-cd-player/quenda cd player"
[[ -x "$root/usr/bin/quenda-cd-player" ]] || fail "no quenda-cd-player on the PATH of $root"
[[ $(readlink -f "$root/usr/bin/quenda-cd-player") == "$program" ]] || fail "quenda-cd-player does not lead to the player"
version=$("$root/usr/bin/quenda-cd-player" --version)
[[ "$version" == "Quenda CD Player "* ]] || fail "unexpected --version answer: $version"
grep -qx 'MimeType=x-content/audio-cdda;' "$entry" || fail "the menu entry does not handle audio CDs"
[[ -f "$root/usr/share/icons/hicolor/scalable/apps/quenda-cd-player.svg" ]] || fail "no icon in the hicolor theme"
for size in 16 22 24 32 48 64 128 256; do
  png="$root/usr/share/icons/hicolor/${size}x${size}/apps/quenda-cd-player.png"
  [[ $(file -b "$png" 2>/dev/null) == "PNG image data, $size x $size,"* ]] || fail "no ${size} px PNG icon: $png"
done
man --warnings -E UTF-8 -l -Tutf8 -Z "$root/usr/share/man/man1/quenda-cd-player.1.gz" >/dev/null ||
  fail "the manual page does not format cleanly"
[[ $(dpkg-parsechangelog -l "$root/usr/share/doc/quenda-cd-player/changelog.gz" -S Version) == \
   $(dpkg-deb -f "$deb" Version) ]] || fail "the changelog's newest version is not the package's"
# Installed-Size as dpkg counts it: regular files in KiB rounded up, every other entry as one.
counted=$(dpkg-deb --fsys-tarfile "$deb" | tar -tvf - | awk '
  $2 == "root/root" && $6 != "./" { if (substr($1, 1, 1) == "-") kib += int(($3 + 1023) / 1024); else kib += 1 }
  END { print kib }')
[[ $(dpkg-deb -f "$deb" Installed-Size) == "$counted" ]] || fail "Installed-Size is not the $counted KiB the package holds"
desktop-file-validate "$entry"
appstreamcli validate --no-net "$root/usr/share/metainfo/io.github.quenda.CdPlayer.metainfo.xml"

if [[ -z "${DISPLAY:-}" ]]; then
  echo "check-deb: DISPLAY is not set: the start from the menu entry is not tried"
  echo "check-deb: passed"
  exit 0
fi

# A home of its own, so the player's settings and single-instance guard are the scratch root's.
home="$root/home"
mkdir -p "$home/.config/Quenda" "$home/runtime"
chmod 700 "$home/runtime"
printf '[CD Player]\nX=700\nY=600\n' >"$home/.config/Quenda/CD Player.ini"
"$build/bin/quenda-makedisc" --tracks 2 --seconds 5 "$root/Menu Disc.cue" >/dev/null
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$home/runtime"
export GSETTINGS_BACKEND=memory GIO_USE_VFS=local QT_QPA_PLATFORM=xcb
PATH="$root/usr/bin:$PATH" gio launch "$entry" "$root/Menu Disc.cue"

deadline=$((SECONDS + 20))
while ((SECONDS < deadline)); do
  for window in $(xdotool search --onlyvisible --name '^Quenda CD Player$' 2>/dev/null); do
    pid=$(xdotool getwindowpid "$window" 2>/dev/null || true)
    if [[ -n "$pid" && $(readlink -f "/proc/$pid/exe" 2>/dev/null) == "$program" ]]; then
      player_pid=$pid
      echo "check-deb: the installed player shows its deck (window $window, pid $pid)"
      echo "check-deb: passed"
      exit 0
    fi
  done
  sleep 0.2
done
fail "the menu entry started no deck of the installed player"
