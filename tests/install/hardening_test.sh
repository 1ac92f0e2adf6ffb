#!/usr/bin/env bash
# The build's hardening, read from its files with readelf: every program of the build tree is
# position-independent, has its relocations read-only and bound at start, protects its stack
# and has no search path entry that names the current folder; the program, its library and
# the MCP server also import the checked string and memory calls of _FORTIFY_SOURCE (an
# optimised build). The package test runs the same checks on the packaged files.
# Exits 77 (skipped) when readelf is missing.
set -uo pipefail

build="${1:?usage: hardening_test.sh build-dir [build-type]}"
type="${2:-}"
if ! command -v readelf >/dev/null 2>&1; then
  echo "SKIPPED: readelf is missing (binutils)"
  exit 77
fi
# shellcheck source=elf_checks.sh
. "$(dirname "$0")/elf_checks.sh"

# The checked calls come with the optimiser only (not in a Debug build).
chk=""
case "$type" in Debug | "") ;; *) chk="+chk" ;; esac

elf_check "$build/lib/vorela/libApp.so" "library$chk"
elf_check "$build/bin/PemmoVorela" program
elf_check "$build/bin/vorela-mcp" "program$chk"
for f in "$build"/bin/*; do
  case "$(basename "$f")" in PemmoVorela | vorela-mcp) continue ;; esac
  [ -f "$f" ] && [ -x "$f" ] || continue
  head -c 4 "$f" | grep -q 'ELF' || continue
  elf_check "$f" program
done
exit $elf_fail
