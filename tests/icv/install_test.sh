#!/bin/sh
# Installs the build tree into a temporary prefix and moves the prefix, so that
# nothing installed may name where it was installed. Then: the installed icv
# converts the bundled example and finds the installed module by itself (no
# flag, no library path) while the build tree is out of reach; and a small C
# program builds against the installed host library through its CMake package
# and through pkg-config, and converts. CC, CFLAGS, LDFLAGS and CMAKE_GENERATOR
# are the build tree's, so that the program matches the installed library.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR BINDIR LIBDIR MANDIR [CONFIG]
set -eu
build=$1 source=$2 bindir=$3 libdir=$4 mandir=$5 config=${6:-}
work=$(mktemp -d /tmp/icv-install-XXXXXX)
trap 'rm -rf "$work"' EXIT
prefix=$work/moved

cmake --install "$build" ${config:+--config "$config"} --prefix "$work/installed" >/dev/null
mv "$work/installed" "$prefix"
for file in "$bindir/icv" include/icvhost.h "$libdir/iconv/GB2312%UTF-8.so" \
    "$libdir/iconv/UTF-8%GB2312.so" "$libdir/iconv/UTF-8%UTF-8.so" "$libdir/iconv/GB2312%GB2312.so" \
    "$libdir/iconv/GBK%UTF-8.so" "$libdir/iconv/UTF-8%GBK.so" "$libdir/iconv/GB18030%UTF-8.so" \
    "$libdir/iconv/UTF-8%GB18030.so" \
    "$libdir/libicvhost.so" "$libdir/cmake/icvhost/icvhost-config.cmake" \
    "$libdir/pkgconfig/icvhost.pc" "$mandir/man1/icv.1"; do
    test -e "$prefix/$file" || { echo "not installed: $file"; exit 1; }
done
readelf -d "$prefix/$libdir/libicvhost.so" | grep -q 'SONAME.*\[libicvhost\.so\.1\]' || {
    echo "libicvhost.so is not the link name of libicvhost.so.1"; exit 1; }
"$(dirname "$0")/runpath_test.sh" "$prefix" >/dev/null

unset LD_LIBRARY_PATH
"$prefix/$bindir/icv" -l | grep -qx 'GB2312 -> UTF-8'
"$prefix/$bindir/icv" -f GB2312 -t UTF-8 "$source/examples/hello.gb2312.txt" >"$work/out"
cmp "$work/out" "$source/examples/hello.utf8.txt"
"$prefix/$bindir/icv" -l | grep -qx 'UTF-8 -> GB2312'
"$prefix/$bindir/icv" -f UTF-8 -t GB2312 "$work/out" | cmp - "$source/examples/hello.gb2312.txt"
# The installed command does not fall back on the build tree's module.
case "$("$prefix/$bindir/icv" -f GB2312 -t UTF-8 --module-dir /nonexistent </dev/null 2>&1)" in
    *"not supported"*) ;;
    *) echo "a missing module directory was not reported"; exit 1 ;;
esac
ldd "$prefix/$bindir/icv" | grep libicvhost | grep -q "$prefix" || {
    echo "installed icv does not use the installed host library"; exit 1; }

expected=$(printf '\344\275\240\345\245\275')
cmake -S "$source/tests/icv/consumer" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/consumer" ${config:+--config "$config"} >/dev/null
case ${CMAKE_GENERATOR:-} in
    *Multi-Config) consumer=$work/consumer/${config:-Debug}/consumer ;;
    *) consumer=$work/consumer/consumer ;;
esac
test "$("$consumer")" = "$expected" || {
    echo "the program built with find_package(icvhost) did not convert"; exit 1; }

export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
# shellcheck disable=SC2046,SC2086 # the flags are word lists
${CC:-cc} ${CFLAGS:-} $(pkg-config --cflags icvhost) -o "$work/consumer-pc" \
    "$source/tests/icv/consumer/consumer.c" ${LDFLAGS:-} $(pkg-config --libs icvhost)
test "$(LD_LIBRARY_PATH=$(pkg-config --variable=libdir icvhost) "$work/consumer-pc")" = "$expected" || {
    echo "the program built with pkg-config icvhost did not convert"; exit 1; }
# The README's program (its one C block), built as the README builds it:
# through pkg-config with a run path, and run with no library path.
sed -n '/^```c$/,/^```$/p' "$source/README.md" | sed '1d;$d' >"$work/hello.c"
grep -q icvh_open "$work/hello.c" || { echo "the README's program was not found"; exit 1; }
# shellcheck disable=SC2046,SC2086 # the flags are word lists
${CC:-cc} ${CFLAGS:-} "$work/hello.c" $(pkg-config --cflags --libs icvhost) \
    -Wl,-rpath,$(pkg-config --variable=libdir icvhost) ${LDFLAGS:-} -o "$work/hello"
test "$("$work/hello")" = "$expected" || {
    echo "the README's program did not convert"; exit 1; }

# A prefix whose converter folder is the C library's (its cache is there) is
# refused before anything is copied into it.
if [ -e "$build/host/gconv/refuse_system_folder.cmake" ]; then
    mkdir -p "$work/system/$libdir/gconv"
    : >"$work/system/$libdir/gconv/gconv-modules.cache"
    if cmake --install "$build" ${config:+--config "$config"} --prefix "$work/system" \
        >"$work/refused" 2>&1; then
        echo "installed into a prefix whose $libdir/gconv is the C library's"; exit 1
    fi
    grep -q "the C library's converter" "$work/refused" || {
        cat "$work/refused"; exit 1; }
    test "$(find "$work/system" ! -type d)" = "$work/system/$libdir/gconv/gconv-modules.cache" || {
        echo "a refused install copied files:"; find "$work/system" ! -type d; exit 1; }
fi
echo "installed, moved, converted, and served three programs in $prefix"
