#!/usr/bin/env bash
# Points a linked PE32+ executable's load configuration directory at the structure
# named _load_config_used, which GNU ld (before 2.42) does not do by itself. That
# structure's DependentLoadFlags make Windows load the imported DLLs from System32
# only. The symbol's address comes from the link map, as the executable is stripped.
#   windows-load-config.sh <program.exe> <link map>
set -euo pipefail
exe=$1 map=$2

address=$(awk '$2 == "_load_config_used" && $1 ~ /^0x/ {print $1; exit}' "$map")
[[ -n $address ]] || { echo "windows-load-config: _load_config_used is not in $map" >&2; exit 1; }

u32() { od -An -tu4 -j "$1" -N4 "$exe" | tr -d ' '; }
u16() { od -An -tu2 -j "$1" -N2 "$exe" | tr -d ' '; }
put_u32() {  # offset value
  printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($2 & 255)) $((($2 >> 8) & 255)) $((($2 >> 16) & 255)) $((($2 >> 24) & 255)))" |
    dd of="$exe" bs=1 seek="$1" conv=notrunc status=none
}

pe=$(u32 60)
optional=$((pe + 24))
[[ $(u16 "$optional") -eq $((0x20b)) ]] || { echo "windows-load-config: $exe is not PE32+" >&2; exit 1; }
image_base=$(od -An -tu8 -j $((optional + 24)) -N8 "$exe" | tr -d ' ')
rva=$((address - image_base))
directory=$((optional + 112 + 10 * 8))
size=112  # sizeof(IMAGE_LOAD_CONFIG_DIRECTORY64) as process_defaults.cpp defines it
put_u32 "$directory" "$rva"
put_u32 $((directory + 4)) "$size"
