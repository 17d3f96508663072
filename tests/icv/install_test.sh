#!/bin/sh
# Installs the build tree into a temporary prefix and converts the bundled
# example with the installed icv, which must find the installed module by
# itself (no flag, no library path), while the build tree is out of reach.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR BINDIR
set -eu
build=$1 source=$2 bindir=$3
prefix=$(mktemp -d /tmp/icv-install-XXXXXX)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
for file in "$bindir/icv" include/icvhost.h; do
    test -e "$prefix/$file" || { echo "not installed: $file"; exit 1; }
done
ls "$prefix"/lib*/libicvhost.so* "$prefix"/lib*/iconv/GB2312%UTF-8.so >/dev/null
"$(dirname "$0")/runpath_test.sh" "$prefix" >/dev/null

unset LD_LIBRARY_PATH
"$prefix/$bindir/icv" -l | grep -qx 'GB2312 -> UTF-8'
"$prefix/$bindir/icv" -f GB2312 -t UTF-8 "$source/examples/hello.gb2312.txt" >"$prefix/out"
cmp "$prefix/out" "$source/examples/hello.utf8.txt"
# The installed command does not fall back on the build tree's module.
case "$("$prefix/$bindir/icv" -f GB2312 -t UTF-8 --module-dir /nonexistent </dev/null 2>&1)" in
    *"not supported"*) ;;
    *) echo "a missing module directory was not reported"; exit 1 ;;
esac
ldd "$prefix/$bindir/icv" | grep libicvhost | grep -q "$prefix" || {
    echo "installed icv does not use the installed host library"; exit 1; }
echo "installed and converted in $prefix"
