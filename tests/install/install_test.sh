#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks it as a desktop would see it: the
# files in their standard places, the desktop entry and the AppStream metainfo valid, the
# program linked against its own installed library (not the build folder's), and the
# installed program starting offscreen on an empty HOME with its pictures and fonts found.
# Exits 77 (skipped) only when a validator is missing.
set -uo pipefail

build="${1:?usage: install_test.sh build-dir}"
for tool in desktop-file-validate appstreamcli readelf ldd timeout; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIPPED: $tool is missing (scripts/setup installs desktop-file-utils and appstream)"
    exit 77
  fi
done

work="$(mktemp -d "${TMPDIR:-/tmp}/vorela-install.XXXXXX")"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
fail=0
check() { # message, command...
  local what="$1"; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; fail=1; fi
}

cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 \
  || { cat "$work/install.log"; echo "FAILED: cmake --install"; exit 1; }

id=com.pemmo.Vorela
for f in bin/PemmoVorela lib/vorela/libApp.so share/applications/$id.desktop \
         share/metainfo/$id.metainfo.xml; do
  check "installed $f" test -f "$prefix/$f"
done
for size in 16 24 32 48 64 128 256 512; do
  check "icon ${size}x${size}" test -f "$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png"
done

check "desktop-file-validate" desktop-file-validate "$prefix/share/applications/$id.desktop"
check "appstreamcli validate" appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml"
check "desktop entry named 阿禾录音卡" grep -qx 'Name=阿禾录音卡' "$prefix/share/applications/$id.desktop"

runpath="$(readelf -d "$prefix/bin/PemmoVorela" | grep -E 'RUNPATH|RPATH' || true)"
check "program finds its library beside itself" grep -q 'ORIGIN/../lib/vorela' <<<"$runpath"
lacks() { [[ "$1" != *"$2"* ]]; }
check "no build folder in the program's search path" lacks "$runpath" "$(cd "$build" && pwd)"
resolved="$(env -u LD_LIBRARY_PATH ldd "$prefix/bin/PemmoVorela" | awk '/libApp.so/ {print $3}')"
resolved="$(realpath -m "${resolved:-none}")"
check "libApp resolved inside the prefix ($resolved)" test "$resolved" = "$(realpath "$prefix")/lib/vorela/libApp.so"

# The installed program on an empty home: no keyring and no session bus (both fail fast).
mkdir -p "$work/home"
out="$(cd "$work" && env -u LD_LIBRARY_PATH HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" \
  XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work" \
  DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" QT_QPA_PLATFORM=offscreen \
  timeout 60 "$prefix/bin/PemmoVorela" --smoke 2>&1)"
rc=$?
echo "$out" | tail -5
check "installed program starts and finds its assets (rc $rc)" test "$rc" -eq 0
check "smoke run says ok" grep -q '^smoke: ok' <<<"$out"

exit $fail
