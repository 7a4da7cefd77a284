#!/usr/bin/env python3
"""Checks that Windows programs carry a version resource of the given version.

    pe_version.py VERSION FILE...

Reads each file's VS_FIXEDFILEINFO (found by its signature) and its ProductVersion text, as
Explorer's file properties show them.
"""
import struct
import sys


def fixed_version(data):
    at = data.find(struct.pack('<I', 0xFEEF04BD))
    if at < 0:
        return None
    _, _, file_ms, file_ls, prod_ms, prod_ls = struct.unpack_from('<6I', data, at)
    parts = lambda ms, ls: (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    return parts(file_ms, file_ls), parts(prod_ms, prod_ls)


def string_value(data, key):
    # In the StringFileInfo block, a key and its value are UTF-16 texts, each ending in NUL and
    # aligned to four bytes.
    needle = (key + '\0').encode('utf-16-le')
    at = data.find(needle)
    if at < 0:
        return None
    at += len(needle)
    at += (4 - at % 4) % 4
    end = at
    while end + 1 < len(data) and data[end:end + 2] != b'\0\0':
        end += 2
    return data[at:end].decode('utf-16-le')


def main():
    version = sys.argv[1]
    want = tuple(int(p) for p in version.split('.')) + (0,)
    failed = False
    for path in sys.argv[2:]:
        with open(path, 'rb') as f:
            data = f.read()
        fixed = fixed_version(data)
        text = string_value(data, 'ProductVersion')
        if fixed is None or fixed[0][:4] != want or fixed[1][:4] != want or text != version:
            print(f'FAIL: {path}: version {fixed}, ProductVersion {text!r}; want {version}')
            failed = True
        else:
            print(f'{path}: {version}')
    sys.exit(1 if failed else 0)


main()
