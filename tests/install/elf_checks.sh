# Checks of one ELF file with readelf, sourced by hardening_test.sh and package_test.sh.
# elf_check FILE KIND: KIND is "program" (a position-independent executable) or "library";
# append "+chk" when the file must import checked string and memory calls (it has code that
# calls them). Prints ok/FAILED lines and sets elf_fail=1 on a failure.
elf_fail=0

elf_check() {
  local file="$1" kind="$2" name
  name="$(basename "$file")"
  local header dynamic segments symbols
  header="$(readelf -hW "$file" 2>&1)"
  dynamic="$(readelf -dW "$file" 2>&1)"
  segments="$(readelf -lW "$file" 2>&1)"
  symbols="$(readelf --dyn-syms -W "$file" 2>&1)"
  elf_ok() { # message, condition (0 = true)
    if [ "$2" -eq 0 ]; then echo "ok: $name: $1"; else echo "FAILED: $name: $1"; elf_fail=1; fi
  }
  grep -qE 'Type:[[:space:]]+DYN' <<<"$header"
  elf_ok "position-independent (ELF type DYN)" $?
  if [[ "$kind" == program* ]]; then
    grep -E '\(FLAGS_1\)' <<<"$dynamic" | grep -qw PIE
    elf_ok "marked PIE" $?
  fi
  grep -qE 'GNU_RELRO' <<<"$segments"
  elf_ok "read-only relocations (GNU_RELRO)" $?
  { grep -qE '\(BIND_NOW\)' <<<"$dynamic" || grep -E '\(FLAGS_1\)' <<<"$dynamic" | grep -qw NOW \
    || grep -E '\(FLAGS\)' <<<"$dynamic" | grep -qw BIND_NOW; }
  elf_ok "bound at start (BIND_NOW)" $?
  grep -qE 'UND[[:space:]]+__stack_chk_fail' <<<"$symbols"
  elf_ok "stack protector (__stack_chk_fail)" $?
  if [[ "$kind" == *+chk ]]; then
    grep -qE 'UND[[:space:]]+__[a-z0-9_]+_chk(@|$)' <<<"$symbols"
    elf_ok "checked calls (_FORTIFY_SOURCE: __*_chk)" $?
  fi
  # Every search path entry is absolute or relative to the file itself: an empty or relative
  # entry means the folder the program is started from.
  local paths entry bad=0
  paths="$(sed -nE 's/.*\((RUNPATH|RPATH)\).*\[(.*)\]$/\2/p' <<<"$dynamic")"
  while IFS= read -r line; do
    [ -n "$line" ] || continue
    IFS=':' read -r -a entries <<<"$line"
    [[ "$line" == *: ]] && entries+=("")
    for entry in "${entries[@]}"; do
      if [ -z "$entry" ] || { [[ "$entry" != /* ]] && [[ "$entry" != '$ORIGIN'* ]]; }; then
        echo "  search path entry '$entry' in [$line]"
        bad=1
      fi
    done
  done <<<"$paths"
  elf_ok "search path absolute or \$ORIGIN-relative (${paths:-none})" $bad
}
