#!/usr/bin/env bash
# Builds the Debian package with CPack into a temporary folder (as scripts/package does into
# build/) and checks its file list, its dependencies and the hardening of its programs. Exits
# 77 (skipped) only when dpkg-deb, dpkg-shlibdeps or fakeroot are missing.
set -uo pipefail

build="${1:?usage: package_test.sh build-dir}"
for tool in cpack dpkg-deb dpkg-shlibdeps; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIPPED: $tool is missing (scripts/setup installs dpkg-dev)"
    exit 77
  fi
done

work="$(mktemp -d "${TMPDIR:-/tmp}/vorela-package.XXXXXX")"
trap 'rm -rf "$work"' EXIT
start=$(date +%s)
if ! (cd "$build" && cpack -G DEB -B "$work" >"$work/cpack.log" 2>&1); then
  cat "$work/cpack.log"
  echo "FAILED: cpack"
  exit 1
fi
deb="$(ls "$work"/vorela_*.deb 2>/dev/null | head -1)"
[ -n "$deb" ] || { cat "$work/cpack.log"; echo "FAILED: no .deb"; exit 1; }
echo "built $(basename "$deb") ($(du -h "$deb" | cut -f1)) in $(( $(date +%s) - start )) s"

fail=0
list="$(dpkg-deb -c "$deb" | awk '{print $NF}')"
id=com.pemmo.Vorela
for f in ./usr/bin/PemmoVorela ./usr/lib/vorela/libApp.so ./usr/share/applications/$id.desktop \
         ./usr/share/metainfo/$id.metainfo.xml ./usr/share/icons/hicolor/48x48/apps/$id.png \
         ./usr/share/icons/hicolor/512x512/apps/$id.png; do
  if grep -qxF "$f" <<<"$list"; then echo "ok: $f"; else echo "FAILED: $f not in the package"; fail=1; fi
done
# The packaged (stripped) files keep the build's hardening.
# shellcheck source=elf_checks.sh
. "$(dirname "$0")/elf_checks.sh"
dpkg-deb -x "$deb" "$work/root"
elf_check "$work/root/usr/bin/PemmoVorela" program
elf_check "$work/root/usr/bin/vorela-mcp" program+chk
elf_check "$work/root/usr/lib/vorela/libApp.so" library+chk
[ "$elf_fail" -eq 0 ] || fail=1
depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
for dep in libqt6widgets6 libqt6bluetooth6 libqt6multimedia6 fonts-noto-cjk; do
  if grep -q "$dep" <<<"$depends"; then echo "ok: depends on $dep"; else echo "FAILED: no $dep in Depends"; fail=1; fi
done
exit $fail
