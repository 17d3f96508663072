#!/bin/sh
# What the host library and the command bring into a process: libicvhost.so
# exports its C interface (the icvh_ functions of icvhost.h) and nothing else,
# so that the C++ code inside it can bind to nothing of a program's; and,
# where the build links the runtimes statically (STATIC 1: no sanitizer wants
# the shared ones, and the compiler has them), neither it, the command nor
# any module needs a C++ runtime library, which would cost every start of the
# command the loader's resolving of that runtime's symbols.
# Usage: runtime_links_test.sh HOST_LIBRARY COMMAND STATIC MODULE...
set -eu
host=$1 command=$2 static=$3
shift 3
bad=0
exports=$(readelf -W --dyn-syms "$host" |
    awk '$1 ~ /^[0-9]+:$/ && $7 != "UND" && ($5 == "GLOBAL" || $5 == "WEAK") { print $8 }')
[ -n "$exports" ] || { echo "$host exports nothing"; exit 1; }
for symbol in $exports; do
    case $symbol in
        icvh_*) ;;
        *) echo "$host exports $symbol"; bad=1 ;;
    esac
done
declared=$(sed -n 's/^ICVH_API .*\(icvh_[a-z_]*\)(.*/\1/p' "$(dirname "$0")/../../host/icvhost.h")
[ -n "$declared" ] || { echo "no ICVH_API function found in icvhost.h"; exit 1; }
for symbol in $declared; do
    echo "$exports" | grep -qx "$symbol" || { echo "$host lacks $symbol"; bad=1; }
done
if [ "$static" = 1 ]; then
    for file in "$host" "$command" "$@"; do
        needed=$(readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
        for library in $needed; do
            case $library in
                libstdc++.so* | libgcc_s.so*) echo "$file needs $library"; bad=1 ;;
            esac
        done
    done
fi
[ "$bad" -eq 0 ] || exit 1
echo "$host exports only icvh_ functions; static runtimes: $static"
