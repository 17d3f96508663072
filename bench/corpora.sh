#!/usr/bin/env bash
# Builds the benchmark's real-text inputs in GB2312 (EUC-CN) from Debian's
# Chinese fortunes and Chinese manual pages, in GBK and GB18030 from the
# traditional-Chinese manual pages and Unicode's Chinese names of emoji and
# symbols (CLDR's annotations), installing those packages with apt-get when
# they are missing. Nothing it makes is committed.
# Usage: bench/corpora.sh [OUT_DIR]   (default build/corpora)
#   fortunes.gb2312   the Chinese fortunes, tang and song poems
#   manpages.gb2312   the Chinese manual pages (roff source)
#   hanzi.gb2312      the two-byte characters of both, ASCII taken out
#   ascii95.gb2312    English manual pages with Chinese phrases, 95 % ASCII
#   manpages_tw.gbk   the traditional-Chinese manual pages (roff source), with
#                     a third of their hanzi outside GB2312
#   emoji.gb18030     CLDR's Chinese annotations (XML): hanzi, and emoji as
#                     four-byte codes of the supplementary planes
#   fourbyte.gb18030  the four-byte codes of emoji.gb18030 alone
# Cells where the peers differ are taken out, so that every peer's output can
# be compared: A1A4, A1AA and D7FA-D7FE (this module and the C library differ
# deliberately) and A3A7 (ICU gives U+00B4, the others U+FF07); in GBK and
# GB18030, the codes listed in FAMILY_DIFFERING below.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/corpora}
mkdir -p "$out"

fortunes=(/usr/share/games/fortunes/chinese /usr/share/games/fortunes/tang300
          /usr/share/games/fortunes/song100)
manpages=/usr/share/man/zh_CN
manpages_tw=/usr/share/man/zh_TW
annotations=/usr/share/unicode/cldr/common
if [ ! -f "${fortunes[0]}" ] || [ ! -d "$manpages/man1" ] || [ ! -d "$manpages_tw/man1" ] ||
    [ ! -d "$annotations/annotations" ]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq fortunes-zh manpages-zh \
        unicode-cldr-core >/dev/null
fi

# The C library's converter writes GB2312 as EUC-CN; -c leaves out what it
# cannot write (and then exits 1, which is expected here).
to_gb2312() { iconv -f UTF-8 -t GB2312 -c || [ $? -eq 1 ]; }

cat "${fortunes[@]}" | to_gb2312 >"$out/fortunes.raw"
find "$manpages" -name '*.gz' | sort | xargs zcat | to_gb2312 >"$out/manpages.raw"
find /usr/share/man/man1 /usr/share/man/man5 /usr/share/man/man8 -maxdepth 1 -name '*.gz' \
    | sort | head -n 400 | xargs zcat >"$out/english.raw" 2>/dev/null || true
# The C library's GBK and GB18030 write what they can of the UTF-8 texts.
find "$manpages_tw" -name '*.gz' | sort | xargs zcat | { iconv -f UTF-8 -t GBK -c || [ $? -eq 1 ]; } \
    >"$out/manpages_tw.raw"
cat "$annotations"/annotations/zh*.xml "$annotations"/annotationsDerived/zh*.xml |
    { iconv -f UTF-8 -t GB18030 -c || [ $? -eq 1 ]; } >"$out/emoji.raw"

python3 - "$out" <<'PY'
import re, sys
out = sys.argv[1]
PAIR = re.compile(rb'[\xa1-\xf7][\xa1-\xfe]|[\x00-\x7f]|[\x80-\xff]', re.S)
DELIBERATE = {b'\xa1\xa4', b'\xa1\xaa', b'\xd7\xfa', b'\xd7\xfb', b'\xd7\xfc', b'\xd7\xfd',
              b'\xd7\xfe', b'\xa3\xa7'}

def characters(data):
    return PAIR.findall(data)

def clean(data):
    # Well-formed pairs and ASCII only, the deliberate cells left out.
    return b''.join(c for c in characters(data)
                    if (len(c) == 2 and c not in DELIBERATE) or c[0] < 0x80)

def save(name, data):
    with open(f'{out}/{name}', 'wb') as f:
        f.write(data)

fortunes = clean(open(f'{out}/fortunes.raw', 'rb').read())
manpages = clean(open(f'{out}/manpages.raw', 'rb').read())
save('fortunes.gb2312', fortunes)
save('manpages.gb2312', manpages)
save('hanzi.gb2312', b''.join(c for c in characters(fortunes + manpages) if len(c) == 2))

# English roff lines (ASCII only), with a Chinese phrase from the fortunes
# appended to a line whenever the share of ASCII would rise above 95 %.
english = [l for l in open(f'{out}/english.raw', 'rb').read().split(b'\n')
           if l and all(b < 0x80 for b in l)]
phrases = [p for p in re.findall(rb'(?:[\xa1-\xf7][\xa1-\xfe]){2,12}', fortunes)]
text, hanzi_bytes, p = [], 0, 0
total = 0
for line in english:
    if total >= 2_000_000:
        break
    if hanzi_bytes < 0.05 * (total + len(line)):
        phrase = phrases[p % len(phrases)]
        p += 1
        line = line + b' ' + phrase
        hanzi_bytes += len(phrase)
    text.append(line)
    total += len(line) + 1
save('ascii95.gb2312', b'\n'.join(text) + b'\n')

# GBK and GB18030: codes where the peers read or write differently, taken
# out. 80 (GB18030 has no such byte; the GBK peers agree on U+20AC); A3A0
# (U+E5E5 here and in the C library, U+3000 in encoding_rs); the 18 codes that
# the 2022 revision moved out of private use (ICU still reads the private-use
# values of 2005); FE51-FE53, FE6C, FE76 and FE91 (the C library reads
# characters of the supplementary planes where the others read private use);
# A8BC and 81 35 F4 37 (U+1E3F and U+E7C7, which Python's codec swaps).
FAMILY_DIFFERING = {bytes.fromhex(code) for code in (
    '80 a3a0 a6d9 a6da a6db a6dc a6dd a6de a6df a6ec a6ed a6f3 fe59 fe61 fe66 fe67 fe6d fe7e '
    'fe90 fea0 fe51 fe52 fe53 fe6c fe76 fe91 a8bc 8135f437').split()}
FAMILY = re.compile(rb'[\x81-\xfe][\x30-\x39][\x81-\xfe][\x30-\x39]|[\x81-\xfe][\x40-\xfe]|[\x00-\xff]',
                    re.S)

def family_clean(data):
    return b''.join(c for c in FAMILY.findall(data) if c not in FAMILY_DIFFERING)

save('manpages_tw.gbk', family_clean(open(f'{out}/manpages_tw.raw', 'rb').read()))
emoji = family_clean(open(f'{out}/emoji.raw', 'rb').read())
save('emoji.gb18030', emoji)
save('fourbyte.gb18030', b''.join(c for c in FAMILY.findall(emoji) if len(c) == 4))
PY
rm -f "$out"/*.raw
for f in "$out"/*.gb2312 "$out"/*.gbk "$out"/*.gb18030; do
    printf '%-28s %9d bytes\n' "$f" "$(stat -c %s "$f")"
done
