#!/usr/bin/env bash
# A ZIP of a real tree of this machine, as a user's update would hold one: many small
# files of every kind (headers, Python's library, documentation, compiler binaries),
# deflated by zip -6. Only files and folders go in: zip would otherwise follow links.
#   bench/make_tree_archive.sh <archive>
set -euo pipefail
archive=$(realpath -m "$1")
python_library=$(/usr/bin/python3 -c 'import sysconfig; print(sysconfig.get_paths()["stdlib"])' 2>/dev/null || true)
roots=()
for root in /usr/include "$python_library" /usr/share/doc /usr/lib/gcc; do
  [[ -n $root && -d $root ]] && roots+=("${root#/}")
done
rm -f "$archive"
(cd / && find "${roots[@]}" \( -type f -o -type d \) | zip -6 -q -@ "$archive")
echo "$archive: $(unzip -l "$archive" | tail -1 | awk '{print $2}') entries, $(unzip -l "$archive" | tail -1 | awk '{print $1}') bytes uncompressed, from ${roots[*]}"
