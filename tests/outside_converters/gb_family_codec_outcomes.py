#!/usr/bin/env python3
"""Python's gbk or gb18030 codec as an oracle: for every line of hex on
standard input, one line "OUT:STOP". Decoding (the input is in the codec's
bytes), OUT is the UTF-8 of the decoded text in hex; encoding (the input is
UTF-8), OUT is the codec's bytes in hex. STOP is -1, or, where the strict
handler stops, the byte offset in the input of what it stopped at (OUT is then
what came before it). Whether it stopped at a sequence cut short by the end of
the input is not told: these codecs call any byte at the end that they would
need more bytes to judge incomplete, 0xFF included.

With a third argument, decoding uses that error handler ("replace") in
place of the strict one.

Usage: gb_family_codec_outcomes.py CODEC decode|encode [HANDLER] < INPUTS
"""
import sys


def decode(data, codec, handler="strict"):
    try:
        return data.decode(codec, handler).encode("utf-8"), -1
    except UnicodeDecodeError as error:
        return data[: error.start].decode(codec).encode("utf-8"), error.start


def encode(data, codec):
    text = data.decode("utf-8")
    try:
        return text.encode(codec), -1
    except UnicodeEncodeError as error:
        before = text[: error.start]
        return before.encode(codec), len(before.encode("utf-8"))


def main():
    codec, direction = sys.argv[1], sys.argv[2]
    handler = sys.argv[3] if len(sys.argv) > 3 else "strict"
    lines = []
    for line in sys.stdin:
        data = bytes.fromhex(line.strip())
        if direction == "decode":
            out, stop = decode(data, codec, handler)
        else:
            out, stop = encode(data, codec)
        lines.append(f"{out.hex()}:{stop}")
    sys.stdout.write("\n".join(lines) + "\n")


main()
