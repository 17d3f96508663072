#!/usr/bin/env python3
"""Python's gb2312 codec as an oracle: for every line of hex on standard
input, one line with a field per error handler named on the command line,
each "OUT:STOP", OUT the UTF-8 of the decoded text in hex and STOP -1, or,
where the strict handler stops, the offset of the illegal sequence (OUT is
then the text before it).

Usage: gb2312_codec_outcomes.py HANDLER... < INPUTS
"""
import sys


def outcome(data, handler):
    try:
        return data.decode("gb2312", handler), -1
    except UnicodeDecodeError as error:
        return data[: error.start].decode("gb2312"), error.start


def main():
    handlers = sys.argv[1:]
    for line in sys.stdin:
        data = bytes.fromhex(line.strip())
        fields = []
        for handler in handlers:
            text, stop = outcome(data, handler)
            fields.append(f"{text.encode('utf-8').hex()}:{stop}")
        print(" ".join(fields))


main()
