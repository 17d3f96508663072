#!/usr/bin/env bash
# The C library's iconv command through the bridge against the same command
# with the C library's own EUC-CN, for each conversion between GB2312 and
# UTF-8, UTF-16 and UTF-32 (each byte order, and with a byte-order mark): a
# file of the corpora (bench/corpora.sh) concatenated to SIZE_MB (default
# 100), every command pinned to one core, the two taken in turn REPEATS times.
# Prints each side's best time and their ratio (EUC-CN's time over the
# bridge's: above 1 the bridge is faster), and checks that both wrote the
# same bytes. Not a test: it prints figures.
# Usage: bench/bridge_commands.sh [BUILD_DIR] [CPU] [REPEATS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
cpu=${2:-2}
repeats=${3:-5}
size_mb=${SIZE_MB:-100}
corpora=${CORPORA:-build/corpora}
[ -f "$build/lib/gconv/gconv-modules" ] || { echo "no bridge in $build: build first"; exit 1; }
[ -f "$corpora/fortunes.gb2312" ] || bench/corpora.sh "$corpora" >/dev/null

work=$(mktemp -d /tmp/icv-bridge-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
cat "$corpora"/{fortunes,manpages,hanzi,ascii95}.gb2312 >"$work/one"
: >"$work/input.GB2312"
while [ "$(stat -c %s "$work/input.GB2312")" -lt $((size_mb * 1000 * 1000)) ]; do
    cat "$work/one" >>"$work/input.GB2312"
done
forms=(UTF-8 UTF-16 UTF-16LE UTF-16BE UTF-32 UTF-32LE UTF-32BE)
for form in "${forms[@]}"; do
    iconv -f EUC-CN -t "$form" "$work/input.GB2312" >"$work/input.$form"
done
export GCONV_PATH=$build/lib/gconv LC_ALL=C

seconds() {  # FROM TO FILE OUT: one pinned command, its wall-clock seconds
    local start end
    start=$(date +%s%N)
    taskset -c "$cpu" iconv -f "$1" -t "$2" "$3" >"$4"
    end=$(date +%s%N)
    awk -v n=$((end - start)) 'BEGIN { printf "%.3f", n / 1e9 }'
}
best() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b < a) ? b : a }'; }

printf 'input: %s bytes of GB2312 (%s), cpu %s, best of %s\n' \
    "$(stat -c %s "$work/input.GB2312")" "$corpora" "$cpu" "$repeats"
printf '%-26s %10s %10s %7s\n' conversion GB2312-ICV EUC-CN ratio
measure() {  # WHAT OURS_FROM OURS_TO LIB_FROM LIB_TO FILE
    local ours="" theirs="" t
    for ((r = 0; r < repeats; r++)); do
        t=$(seconds "$2" "$3" "$6" "$work/out.ours") && ours=$(best "$ours" "$t")
        t=$(seconds "$4" "$5" "$6" "$work/out.theirs") && theirs=$(best "$theirs" "$t")
    done
    cmp -s "$work/out.ours" "$work/out.theirs" || echo "  (outputs differ)"
    printf '%-26s %9ss %9ss %6.2fx\n' "$1" "$ours" "$theirs" \
        "$(awk -v a="$ours" -v b="$theirs" 'BEGIN { print b / a }')"
}
for form in "${forms[@]}"; do
    measure "GB2312 -> $form" GB2312-ICV "$form" EUC-CN "$form" "$work/input.GB2312"
done
for form in "${forms[@]}"; do
    measure "$form -> GB2312" "$form" GB2312-ICV "$form" EUC-CN "$work/input.$form"
done
