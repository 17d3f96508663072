#!/bin/sh
# Every ELF file under the given directories may search for libraries only in
# absolute directories or beside itself ($ORIGIN): an empty entry in RUNPATH
# or RPATH is the current directory, and a relative one is relative to it.
# Usage: runpath_test.sh DIR...
set -eu
checked=0 bad=0
for file in $(find "$@" -type f ! -name '*.o' ! -name '*.a' 2>/dev/null); do
    [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
    checked=$((checked + 1))
    paths=$(readelf -d "$file" 2>/dev/null |
        sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]$/\2/p')
    [ -n "$paths" ] || continue
    for list in $paths; do
        # An entry is empty when the list starts or ends with ':' or holds '::'.
        case ":$list:" in *::*) echo "$file: empty entry in [$list]"; bad=1; continue ;; esac
        old_ifs=$IFS IFS=:
        for entry in $list; do
            case $entry in
                /* | '$ORIGIN' | '$ORIGIN/'* | '${ORIGIN}' | '${ORIGIN}/'*) ;;
                *) echo "$file: relative entry '$entry' in [$list]"; bad=1 ;;
            esac
        done
        IFS=$old_ifs
    done
done
[ "$checked" -gt 0 ] || { echo "no ELF file found under $*"; exit 1; }
[ "$bad" -eq 0 ] || exit 1
echo "$checked ELF files search no current or relative directory"
