#!/usr/bin/env bash
# Installs into a staging folder as `cmake --install` does for /usr, checks
# the desktop entry, the AppStream file and the man page with their own
# tools, and builds the Debian package. Usage: scripts/check-install.sh
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
source "$here/scripts/packages.sh"
qrmt_ensure_packages "${qrmt_build_packages[@]}" desktop-file-utils appstream groff-base dpkg-dev file lintian
build="$here/build/package"
# Built as Debian builds its packages: the hardening flags of
# dpkg-buildflags, stripped as dh_strip does.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQRMT_BUILD_TESTS=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  -DCMAKE_STRIP="$here/cmake/strip-debian.sh" >/dev/null
cmake --build "$build" >/dev/null
stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
DESTDIR="$stage" cmake --install "$build" >/dev/null
echo "== installed"
(cd "$stage" && find . -type f | sort)
echo "== desktop-file-validate"
desktop-file-validate "$stage/usr/share/applications/com.kestrune.Quorimeter.desktop" && echo "  ok"
echo "== appstreamcli validate"
appstreamcli validate --no-net "$stage/usr/share/metainfo/com.kestrune.Quorimeter.metainfo.xml"
echo "== man page"
warnings=$(zcat "$stage/usr/share/man/man1/quorimeter.1.gz" | groff -man -ww -z 2>&1 || true)
[ -z "$warnings" ] && echo "  ok: groff has no warnings" || { echo "$warnings"; exit 1; }
echo "== Debian package"
(cd "$build" && cpack -G DEB >/dev/null)
deb="$(ls "$build"/quorimeter_*.deb)"
dpkg-deb --info "$deb" | sed -n '/Architecture:/,$p'
contents="$(dpkg-deb --contents "$deb")"
for shipped in usr/share/dbus-1/services/KestruneQRMT.QRMTApplication.service \
  usr/share/applications/com.kestrune.Quorimeter.desktop usr/share/icons/hicolor/22x22/apps/quorimeter.png; do
  grep -q " ./$shipped\$" <<<"$contents" && echo "  ok: ships /$shipped" ||
    { echo "  FAIL: /$shipped is not in the package"; exit 1; }
done
grep -qx 'Exec=/usr/bin/quorimeter -Automation' "$stage/usr/share/dbus-1/services/KestruneQRMT.QRMTApplication.service" &&
  echo "  ok: the bus starts /usr/bin/quorimeter" || { echo "  FAIL: the service file's Exec="; exit 1; }
echo "== lintian --pedantic"
# Every tag but the notes of running as root fails the check.
tags=$(lintian --pedantic --display-info "$deb" 2>&1 | grep -v "running with root privileges" || true)
[ -z "$tags" ] && echo "  ok: no tag" || { echo "$tags"; exit 1; }
# Installed under /usr, the program keeps its settings in the user's data
# folder, even when run by root.
folder="$(mktemp -d)"
HOME="$folder" XDG_DATA_HOME="$folder/data" "$stage/usr/bin/quorimeter" count --help >/dev/null
HOME="$folder" XDG_DATA_HOME="$folder/data" "$stage/usr/bin/quorimeter" formats >/dev/null
[ ! -e "$stage/usr/bin/default.settings" ] && echo "  ok: nothing written beside the installed program" ||
  { echo "  FAIL: settings beside the installed program"; exit 1; }
rm -rf "$folder"
# A new user's first start of the installed window (offscreen): silent, and
# the settings are saved when a signal ends it.
echo "== first start of the installed program"
folder="$(mktemp -d)"
mkdir -p "$folder/home"
# Starts the installed window as that new user, ends it with SIGTERM after
# four seconds; its exit status in $status.
start_as_new_user() {
  env -u QRMT_PROGRAM_FOLDER HOME="$folder/home" XDG_DATA_HOME= XDG_CONFIG_HOME= XDG_STATE_HOME= \
    QT_QPA_PLATFORM=offscreen DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent \
    "$stage/usr/bin/quorimeter" >"$folder/out.txt" 2>&1 &
  local app=$!
  sleep 4
  kill -TERM "$app"
  wait "$app" && status=0 || status=$?
}
start_as_new_user
data="$folder/home/.local/share/Kestrune Software/Quorimeter"
[ "$status" -eq 0 ] || { echo "  FAIL: exit status $status"; cat "$folder/out.txt"; exit 1; }
[ -s "$data/default.settings" ] || { echo "  FAIL: no settings container in $data"; cat "$folder/out.txt"; exit 1; }
[ "$(stat -c %a "$data")" = 700 ] || { echo "  FAIL: $data is not the user's alone"; exit 1; }
! grep -q "Cannot open" "$folder/out.txt" || { echo "  FAIL: the first start told of a problem"; exit 1; }
echo "  ok: silent, ended by SIGTERM with status 0, settings saved in $data (mode 700)"
# The second start writes its line to the log: in the user's state folder.
start_as_new_user
state="$folder/home/.local/state/Kestrune Software/Quorimeter"
[ -e "$state/error.log" ] && [ ! -e "$data/error.log" ] && echo "  ok: error.log in $state" ||
  { echo "  FAIL: error.log is not in the user's state folder"; ls -R "$folder/home"; exit 1; }
rm -rf "$folder"
dpkg-deb --contents "$deb" | awk '{ print $6 }' | grep -v '/$'
