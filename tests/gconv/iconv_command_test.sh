#!/usr/bin/env bash
# The C library's iconv command through the bridge, against icv: the bundled
# example, a text of every level-1 hanzi far beyond the command's buffers, bad
# input under each policy (-c, //IGNORE), UTF-16 and back, the reverse
# direction with a character GB2312 lacks, libxml2 reading and writing
# GB2312-ICV, git's log of a GB2312-ICV commit, the opt-in standard name, and
# an installed prefix.
# Usage: iconv_command_test.sh GCONV_DIR ICV SOURCE_DIR BUILD_DIR CONFIG LIBDIR
set -uo pipefail
gconv_dir=$1 icv=$2 source_dir=$3 build_dir=$4 config=$5 libdir=$6/gconv
command -v iconv >/dev/null || { echo "no iconv command"; exit 77; }
export LC_ALL=C GCONV_PATH=$gconv_dir
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
same() {  # same FILE1 FILE2 WHAT
    cmp -s "$1" "$2" || fail "$3: $(cmp "$1" "$2" 2>&1 | head -1)"
}
status_is() {  # status_is WANT GOT WHAT
    [ "$1" = "$2" ] || fail "$3: exit status $2, expected $1"
}

# The example, and a text of 200 KiB.
example=$source_dir/examples/hello.gb2312.txt
iconv -f GB2312-ICV -t UTF-8 "$example" >"$work/example.utf8"
same "$work/example.utf8" "$source_dir/examples/hello.utf8.txt" "example to UTF-8"
awk 'BEGIN { for (r = 0; r < 30; r++) { for (l = 176; l <= 214; l++) for (t = 161; t <= 254; t++)
             printf "%c%c", l, t; printf "abc\n" } }' >"$work/big.gb2312"
"$icv" -f GB2312 -t UTF-8 "$work/big.gb2312" >"$work/big.icv"
iconv -f GB2312-ICV -t UTF-8 "$work/big.gb2312" >"$work/big.utf8"
same "$work/big.utf8" "$work/big.icv" "big text to UTF-8"
for wide in UTF-16 UTF-16BE UTF-32; do
    iconv -f GB2312-ICV -t $wide "$work/big.gb2312" >"$work/big.wide"
    iconv -f $wide -t UTF-8 "$work/big.wide" >"$work/big.back"
    same "$work/big.back" "$work/big.icv" "big text to $wide and back to UTF-8"
    iconv -f $wide -t GB2312-ICV "$work/big.wide" >"$work/big.again"
    same "$work/big.again" "$work/big.gb2312" "big text to $wide and back to GB2312-ICV"
done

# Bad input: ok, a byte that starts nothing, 啊, a lead byte before ASCII, a
# cut lead byte at the end.
printf 'ok \x80 \xb0\xa1 \xb0A \xb0' >"$work/bad.txt"
"$icv" -f GB2312 -t UTF-8 "$work/bad.txt" >"$work/bad.icv" 2>/dev/null
iconv -f GB2312-ICV -t UTF-8 "$work/bad.txt" >"$work/bad.out" 2>"$work/bad.err"
status_is 1 $? "bad input"
same "$work/bad.out" "$work/bad.icv" "bad input, output before the error"
grep -q "position 3" "$work/bad.err" || fail "bad input: $(cat "$work/bad.err")"
"$icv" -c -f GB2312 -t UTF-8 "$work/bad.txt" >"$work/bad-c.icv" 2>/dev/null
for policy in "-c -t UTF-8" "-t UTF-8//IGNORE" "-c -t UTF-8//IGNORE"; do
    # shellcheck disable=SC2086
    iconv -f GB2312-ICV $policy "$work/bad.txt" >"$work/bad-c.out" 2>/dev/null
    status_is 1 $? "bad input with $policy"
    same "$work/bad-c.out" "$work/bad-c.icv" "bad input with $policy"
done
iconv -c -f GB2312-ICV -t UTF-16 "$work/bad.txt" 2>/dev/null | iconv -f UTF-16 -t UTF-8 >"$work/bad-c16.out"
same "$work/bad-c16.out" "$work/bad-c.icv" "bad input with -c to UTF-16"

iconv -f UTF-8 -t GB2312-ICV "$work/big.icv" >"$work/big.rev"
same "$work/big.rev" "$work/big.gb2312" "UTF-8 to GB2312-ICV"
"$icv" -f UTF-8 -t GB2312 "$work/big.icv" >"$work/big.rev-icv"
same "$work/big.rev" "$work/big.rev-icv" "UTF-8 to GB2312-ICV against icv"
printf 'a\xe2\x82\xacb\xe4\xbd\xa0' >"$work/euro.txt"  # a€b你
for target in GB2312-ICV EUC-CN; do
    iconv -f UTF-8 -t $target "$work/euro.txt" >"$work/euro.$target" 2>"$work/euro.err"
    status_is 1 $? "€ to $target"
    grep -q "position 1" "$work/euro.err" || fail "€ to $target: $(cat "$work/euro.err")"
    iconv -c -f UTF-8 -t $target "$work/euro.txt" >"$work/euro-c.$target" 2>/dev/null
done
same "$work/euro.GB2312-ICV" "$work/euro.EUC-CN" "€ stops the same"
same "$work/euro-c.GB2312-ICV" "$work/euro-c.EUC-CN" "€ with -c"

# libxml2 (which opens both directions) reads a document declared
# GB2312-ICV, and writing one turns a character GB2312 lacks (EILSEQ from the
# bridge) into a character reference.
if command -v xmllint >/dev/null; then
    { printf '<?xml version="1.0" encoding="GB2312-ICV"?>\n<p>'; cat "$example"; printf '</p>\n'; } \
        >"$work/doc.xml"
    xmllint --encode UTF-8 "$work/doc.xml" >"$work/doc.utf8.xml" || fail "xmllint reading GB2312-ICV"
    grep -q "$(head -c 18 "$source_dir/examples/hello.utf8.txt")" "$work/doc.utf8.xml" ||
        fail "xmllint reading GB2312-ICV: $(head -c 200 "$work/doc.utf8.xml")"
    printf '<?xml version="1.0" encoding="UTF-8"?>\n<p>a\xe2\x82\xacb\xe4\xbd\xa0</p>\n' >"$work/euro.xml"
    xmllint --encode GB2312-ICV "$work/euro.xml" >"$work/euro.gb.xml" || fail "xmllint writing GB2312-ICV"
    grep -q "<p>a&#8364;b$(printf '\xc4\xe3')</p>" "$work/euro.gb.xml" ||
        fail "xmllint writing GB2312-ICV: $(cat "$work/euro.gb.xml")"
fi

# git re-encodes a commit message recorded as GB2312-ICV for the log.
if command -v git >/dev/null; then
    git init -q "$work/repo"
    head -c 12 "$example" >"$work/message"
    git -C "$work/repo" -c i18n.commitEncoding=GB2312-ICV -c user.name=icv -c user.email=icv@example.org \
        commit -q --allow-empty -F "$work/message" || fail "git commit"
    git -C "$work/repo" log --encoding=UTF-8 --format=%s >"$work/log.txt"
    head -c 18 "$source_dir/examples/hello.utf8.txt" | cmp -s - <(head -c 18 "$work/log.txt") ||
        fail "git log: $(cat "$work/log.txt")"
fi

# The opt-in folder makes every name of the C library's EUC-CN ours: D7FA is
# U+E810 here and has no character in the C library's own table.
printf '\xd7\xfa' >"$work/d7fa.txt"
for name in GB2312 EUC-CN EUCCN CSGB2312 CN-GB; do
    iconv -f $name -t UTF-8 "$work/d7fa.txt" >/dev/null 2>&1 && fail "$name is ours without the opt-in"
    GCONV_PATH=$gconv_dir/standard-name:$gconv_dir iconv -f $name -t UTF-8 "$work/d7fa.txt" \
        >"$work/d7fa.out" || fail "$name with the opt-in"
    printf '\xee\xa0\x90' | cmp -s - "$work/d7fa.out" || fail "$name with the opt-in: wrong bytes"
    GCONV_PATH=$gconv_dir/standard-name:$gconv_dir iconv -f UTF-8 -t $name "$work/d7fa.out" |
        cmp -s - "$work/d7fa.txt" || fail "UTF-8 to $name with the opt-in"
done

# An installed prefix: the bridge finds the modules beside itself there too.
if cmake --install "$build_dir" --config "$config" --prefix "$work/prefix" >/dev/null; then
    GCONV_PATH=$work/prefix/$libdir iconv -f GB2312-ICV -t UTF-8 "$work/big.gb2312" \
        >"$work/big.installed"
    same "$work/big.installed" "$work/big.icv" "installed prefix"
    [ -f "$work/prefix/$libdir/standard-name/gconv-modules" ] || fail "no opt-in file installed"
    # A folder with the C library's own gconv-modules is refused, untouched.
    mkdir -p "$work/system/$libdir"
    printf 'module\tEUC-CN//\tINTERNAL\tEUC-CN\t1\n' >"$work/system/$libdir/gconv-modules"
    cp "$work/system/$libdir/gconv-modules" "$work/system.before"
    cmake --install "$build_dir" --config "$config" --prefix "$work/system" >/dev/null 2>&1 &&
        fail "installed over the C library's converter folder"
    same "$work/system/$libdir/gconv-modules" "$work/system.before" "the C library's gconv-modules"
    [ -e "$work/system/$libdir/GB2312-ICV.so" ] && fail "bridge copied into the C library's folder"
else
    fail "cmake --install"
fi

[ $failures -eq 0 ] && echo "all iconv command checks passed"
exit $((failures > 0))
