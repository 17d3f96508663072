#!/usr/bin/env bash
# What a short run of the icv command costs as a whole process, next to the C
# library's iconv(1) on the same small file, and what loading the host library
# alone costs a program (an empty C program linked with libicvhost.so against
# the same program without it). Not a test: it prints figures. Times are
# medians of ROUNDS interleaved rounds (bench/startup_spawn.c), pinned to one
# core; instruction counts are callgrind's for the whole process, relocation
# counts the loader's own (LD_DEBUG=statistics).
# Usage: bench/startup.sh [BUILD_DIR] (default build/default); ROUNDS (default
# 1000) and CPU (default 14) may be set.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/default}")
rounds=${ROUNDS:-1000} cpu=${CPU:-14}
icv=$build/bin/icv
[ -x "$icv" ] || { echo "no $icv: build first (cmake --workflow --preset default)"; exit 1; }
flags=$(sed -n 's/^CMAKE_C_FLAGS:STRING=//p' "$build/CMakeCache.txt")

work=$(mktemp -d /tmp/icv-startup-XXXXXX)
trap 'rm -rf "$work"' EXIT
cp examples/hello.gb2312.txt "$work/small.txt"
cc -O2 -o "$work/spawn" bench/startup_spawn.c
echo 'int main(void) { return 0; }' >"$work/empty.c"
# shellcheck disable=SC2086 # the flags are a word list
cc $flags -O2 -o "$work/empty" "$work/empty.c"
# shellcheck disable=SC2086
cc $flags -O2 -o "$work/empty-host" "$work/empty.c" -Wl,--no-as-needed \
    -L"$build/lib" -licvhost -Wl,-rpath,"$build/lib"

commands=("/usr/bin/iconv -f GB2312 -t UTF-8 $work/small.txt"
          "$icv -f GB2312 -t UTF-8 $work/small.txt"
          "$work/empty"
          "$work/empty-host")
args=()
for command in "${commands[@]}"; do args+=(${command} --); done
unset 'args[${#args[@]}-1]'
echo "process medians of $rounds rounds on CPU $cpu (ratios to the first):"
taskset -c "$cpu" "$work/spawn" "$rounds" "${args[@]}"

echo "whole-process instructions (callgrind) and the loader's relocations:"
for command in "${commands[@]}"; do
    # shellcheck disable=SC2086 # the command is a word list
    instructions=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null $command 2>&1 >/dev/null |
        sed -n 's/.*Collected : //p')
    # shellcheck disable=SC2086
    relocations=$(LD_DEBUG=statistics $command 2>&1 >/dev/null |
        sed -n 's/.*final number of relocations: //p' | tail -1)
    printf '%10s instructions %6s relocations  %s\n' "$instructions" "$relocations" "$command"
done
