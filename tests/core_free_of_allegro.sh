#!/bin/bash
# Fails when a file of the GIF core includes an Allegro header, directly or
# through another header.
#
#   core_free_of_allegro.sh COMPILER PROJECT_ROOT DIR...
#
# Every .cpp and .h under each DIR (relative to PROJECT_ROOT) goes through
# the compiler's dependency scan with only the core's own folders (core/decode,
# core/encode, base) as include directories; system headers are listed too
# (-M), since Allegro's are system headers. A file fails when any header that
# it pulls in has "allegro" in its path, or when its scan fails (a header
# that the core's folders lack, such as one of allegro4/).
set -u
if [ $# -lt 3 ]; then
  echo "usage: $0 COMPILER PROJECT_ROOT DIR..." >&2
  exit 2
fi
compiler=$1
cd "$2" || exit 2
shift 2

status=0
checked=0
for dir in "$@"; do
  if [ ! -d "$dir" ]; then
    echo "$dir: no such folder" >&2
    status=1
    continue
  fi
  while IFS= read -r -d '' file; do
    checked=$((checked + 1))
    # Paths are relative to the project root, so that only what the file
    # includes can name Allegro, never the folder the project sits in.
    if ! deps=$("$compiler" -std=c++17 -M -MT scanned -Icore/decode -Icore/encode -Ibase -x c++ "$file" 2>&1); then
      echo "$file: the dependency scan failed:" >&2
      echo "$deps" | head -n 5 >&2
      status=1
      continue
    fi
    bad=$(echo "$deps" | tr -s ' \\\n' '\n\n\n' | grep -i allegro | head -n 3)
    if [ -n "$bad" ]; then
      echo "$file includes an Allegro header:" >&2
      echo "$bad" | sed 's/^/  /' >&2
      status=1
    fi
  done < <(find "$dir" -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
done

if [ "$checked" -eq 0 ] && [ "$status" -eq 0 ]; then
  echo "no .cpp or .h file under: $*" >&2
  exit 1
fi
exit $status
