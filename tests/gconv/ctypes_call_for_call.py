#!/usr/bin/env python3
"""The C library's iconv(3) through the bridge, called from Python with
ctypes as Python programs call it, against the module's own _icv_iconv:
random GB2312 text in random pieces and output room, the same results, the
same errors at the same positions, the same bytes.

Usage: ctypes_call_for_call.py GCONV_DIR MODULE_PATH
"""
import ctypes
import os
import random
import sys

EILSEQ, EINVAL = 84, 22
FAILED = ctypes.c_size_t(-1).value


def load(gconv_dir, module_path):
    # The C library reads GCONV_PATH once, and Python's start-up may already
    # have made it read its configuration: the variable goes in at exec.
    if "GCONV_PATH" not in os.environ:
        os.environ["GCONV_PATH"] = gconv_dir
        os.execv(sys.executable, [sys.executable] + sys.argv)
    libc = ctypes.CDLL("libc.so.6", use_errno=True)
    module = ctypes.CDLL(module_path, use_errno=True)
    pointer, size = ctypes.c_void_p, ctypes.c_size_t
    convert = [pointer, ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(size),
               ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(size)]
    libc.iconv_open.restype, libc.iconv_open.argtypes = pointer, [ctypes.c_char_p] * 2
    libc.iconv.restype, libc.iconv.argtypes = size, convert
    libc.iconv_close.argtypes = [pointer]
    module._icv_open.restype, module._icv_open.argtypes = pointer, []
    module._icv_iconv.restype, module._icv_iconv.argtypes = size, convert
    module._icv_close.argtypes = [pointer]
    return libc, module


def call(fn, cd, data, start, length, room):
    """One call on data[start:start+length] with `room` bytes of output."""
    source = ctypes.create_string_buffer(data[start:start + length], length or 1)
    target = ctypes.create_string_buffer(room or 1)
    in_cursor = ctypes.c_char_p(ctypes.addressof(source))
    out_cursor = ctypes.c_char_p(ctypes.addressof(target))
    in_left, out_left = ctypes.c_size_t(length), ctypes.c_size_t(room)
    ctypes.set_errno(0)
    value = fn(cd, ctypes.byref(in_cursor), ctypes.byref(in_left),
               ctypes.byref(out_cursor), ctypes.byref(out_left))
    error = ctypes.get_errno() if value == FAILED else 0
    return value, error, length - in_left.value, target.raw[:room - out_left.value]


def random_text(rng, characters):
    out = bytearray()
    for _ in range(characters):
        pick = rng.randrange(100)
        if pick < 30:
            out.append(rng.randrange(0x20, 0x7F))
        elif pick < 90:
            out += bytes([rng.randrange(0xA1, 0xF8), rng.randrange(0xA1, 0xFF)])
        elif pick < 95:
            out.append(rng.randrange(0x80, 0xA1))
        else:
            out += bytes([rng.randrange(0xA1, 0xF8), rng.randrange(0x21, 0x7F)])
    return bytes(out)


def size(rng, small):
    pick = rng.randrange(16)
    return 0 if pick == 0 else 256 + rng.randrange(4096) if pick == 1 else 1 + rng.randrange(small)


def main():
    libc, module = load(sys.argv[1], sys.argv[2])
    bridge = libc.iconv_open(b"UTF-8", b"GB2312-ICV")
    if bridge is None or bridge == ctypes.c_void_p(-1).value:
        sys.exit("iconv_open(UTF-8, GB2312-ICV) failed: errno %d" % ctypes.get_errno())
    rng = random.Random(2312)
    calls = 0
    for text in range(150):
        handle = module._icv_open()
        data = random_text(rng, 50 + rng.randrange(300))
        pos = 0
        while pos < len(data):
            length, room = min(len(data) - pos, size(rng, 24)), size(rng, 16)
            got = call(libc.iconv, bridge, data, pos, length, room)
            want = call(module._icv_iconv, handle, data, pos, length, room)
            calls += 1
            if got != want:
                sys.exit("text %d, byte %d, %d in, room %d: iconv %r, _icv_iconv %r"
                         % (text, pos, length, room, got, want))
            value, error, consumed, _ = got
            pos += consumed
            if value == FAILED and error == EILSEQ:
                pos += 1
            if value == FAILED and error == EINVAL and pos + length - consumed == len(data):
                break
        module._icv_close(handle)
    libc.iconv_close(bridge)
    print("%d calls alike" % calls)


if __name__ == "__main__":
    main()
