#!/usr/bin/env bash
# Throughput and peak memory of the icv command on a large generated GB2312
# file, next to the engine's own throughput on the same bytes (in memory, no
# file I/O) and the C library's iconv(1) as a peer. Not a test: it prints
# figures. Usage: bench/icv_command.sh [BUILD_DIR] (default build/default);
# SIZE_MB sets the size of the generated file (default 1024).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
size_mb=${SIZE_MB:-1024}
icv=$build/bin/icv
[ -x "$icv" ] || { echo "no $icv: build first (cmake --workflow --preset default)"; exit 1; }

work=$(mktemp -d /tmp/icv-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT

# The input: the bundled example, doubled until it reaches the size asked for.
cp examples/hello.gb2312.txt "$work/input"
while [ "$(stat -c %s "$work/input")" -lt $((size_mb * 1024 * 1024)) ]; do
    cat "$work/input" "$work/input" >"$work/double" && mv "$work/double" "$work/input"
done
bytes=$(stat -c %s "$work/input")
cat "$work/input" >/dev/null  # into the page cache, so every run reads from memory

# The engine through the host layer: the whole input read into memory,
# converted into one 64 KiB output buffer that is reused as it fills.
cat >"$work/engine.cpp" <<'CPP'
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <vector>
#include "icvhost.h"
int main(int, char **argv) {
    std::FILE *f = std::fopen(argv[1], "rb");
    std::fseek(f, 0, SEEK_END);
    std::vector<char> text(std::ftell(f));
    std::rewind(f);
    if (std::fread(text.data(), 1, text.size(), f) != text.size()) return 1;
    char *in = text.data();
    icvh_t cd = icvh_open("UTF-8", "GB2312");
    static char out[65536];
    size_t in_left = text.size(), written = 0;
    auto start = std::chrono::steady_clock::now();
    while (in_left > 0) {
        char *o = out;
        size_t out_left = sizeof out;
        size_t r = icvh_iconv(cd, &in, &in_left, &o, &out_left);
        written += sizeof out - out_left;
        if (r == (size_t)-1 && errno != E2BIG) { std::perror("engine"); return 1; }
    }
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.3f %zu\n", s, written);
    icvh_close(cd);
}
CPP
c++ -O2 -std=c++20 -I host "$work/engine.cpp" -o "$work/engine" -L "$build/lib" -licvhost \
    -Wl,-rpath,"$(realpath "$build/lib")"

mib() { awk -v b="$1" -v s="$2" 'BEGIN { printf "%.0f MiB/s", b / 1048576 / s }'; }
timed() {  # command...: prints "seconds peak-KiB"
    /usr/bin/time -v "$@" 2>"$work/time" >/dev/null
    awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = t[n] + (n > 1 ? t[n-1] * 60 : 0) }
                /Maximum resident/ { kb = $2 } END { print s, kb }' "$work/time"
}

echo "input: $bytes bytes of GB2312 text ($(awk -v b="$bytes" 'BEGIN { printf "%.0f", b / 1048576 }') MiB)"
read -r engine_s engine_out < <("$work/engine" "$work/input")
echo "engine (in memory, 64 KiB output): ${engine_s} s, $(mib "$bytes" "$engine_s")"
read -r icv_s icv_kb < <(timed "$icv" -f GB2312 -t UTF-8 "$work/input")
echo "icv file -> /dev/null:             ${icv_s} s, $(mib "$bytes" "$icv_s"), peak RSS $((icv_kb / 1024)) MiB"
read -r pipe_s pipe_kb < <(timed sh -c "cat '$work/input' | '$icv' -f GB2312 -t UTF-8 | cat >/dev/null")
echo "cat | icv | cat:                   ${pipe_s} s, $(mib "$bytes" "$pipe_s")"
if command -v iconv >/dev/null; then
    read -r libc_s libc_kb < <(timed iconv -f EUC-CN -t UTF-8 "$work/input")
    echo "C library iconv(1), for reference: ${libc_s} s, $(mib "$bytes" "$libc_s"), peak RSS $((libc_kb / 1024)) MiB"
    # The example avoids the cells where references differ, so the outputs agree.
    if cmp -s <("$icv" -f GB2312 -t UTF-8 "$work/input") <(iconv -f EUC-CN -t UTF-8 "$work/input"); then
        echo "icv output equals iconv(1) output ($engine_out bytes)"
    else
        echo "icv output DIFFERS from iconv(1) output"; exit 1
    fi
fi
