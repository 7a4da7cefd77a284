#!/usr/bin/env python3
"""Checks the application manifest that Windows reads from each program file.

    pe_manifest.py FILE...

Finds the manifest as the loader does (resource type 24, RT_MANIFEST, name 1) through the
file's resource directory, and checks what it asks for: asInvoker, the supported systems from
Vista to 11, DPI and long-path awareness. Prints each manifest's requests.
"""
import struct
import sys
import xml.etree.ElementTree as ET

RT_MANIFEST = 24
SUPPORTED_OS = {
    '{e2011457-1546-43c5-a5fe-008deee3d3f0}': 'Vista',
    '{35138b9a-5d96-4fbd-8e2d-a2440225f93a}': '7',
    '{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}': '8',
    '{1f676c76-80e1-4239-95bb-83d0f6d0da78}': '8.1',
    '{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}': '10 and 11',
}


def manifest_of(data):
    pe = struct.unpack_from('<I', data, 0x3C)[0]
    if data[pe:pe + 4] != b'PE\0\0':
        raise ValueError('no PE header')
    sections, = struct.unpack_from('<H', data, pe + 6)
    optional_size, = struct.unpack_from('<H', data, pe + 20)
    optional = pe + 24
    magic, = struct.unpack_from('<H', data, optional)
    directories = optional + (96 if magic == 0x10B else 112)
    resource_rva, _ = struct.unpack_from('<II', data, directories + 2 * 8)
    table = optional + optional_size
    if resource_rva == 0:
        return None  # no resources at all

    def offset(rva):
        for i in range(sections):
            _, vsize, vaddr, raw_size, raw_at = struct.unpack_from('<8sIIII', data, table + 40 * i)
            if vaddr <= rva < vaddr + max(vsize, raw_size):
                return raw_at + rva - vaddr
        raise ValueError(f'RVA {rva:#x} in no section')

    root = offset(resource_rva)

    def entries(directory):
        named, ids = struct.unpack_from('<HH', data, directory + 12)
        for i in range(named + ids):
            name, target = struct.unpack_from('<II', data, directory + 16 + 8 * i)
            yield name, target

    def find(directory, wanted):
        for name, target in entries(directory):
            if wanted is None or name == wanted:
                return target
        return None

    level = root
    for wanted in (RT_MANIFEST, 1, None):  # type, name, any language
        target = find(level, wanted)
        if target is None:
            return None
        level = root + (target & 0x7FFFFFFF)
    rva, size = struct.unpack_from('<II', data, level)
    at = offset(rva)
    return data[at:at + size]


def local(tag):
    return tag.rsplit('}', 1)[-1]


def main():
    failed = False
    for path in sys.argv[1:]:
        with open(path, 'rb') as f:
            text = manifest_of(f.read())
        problems = []
        if text is None:
            problems.append('no manifest')
        else:
            found = {local(e.tag): e for e in ET.fromstring(text).iter()}
            level = found.get('requestedExecutionLevel')
            if level is None or level.get('level') != 'asInvoker':
                problems.append('not asInvoker')
            systems = {e.get('Id') for e in ET.fromstring(text).iter() if local(e.tag) == 'supportedOS'}
            missing = [name for guid, name in SUPPORTED_OS.items() if guid not in systems]
            if missing:
                problems.append('not supported: ' + ', '.join(missing))
            for setting in ('dpiAware', 'longPathAware'):
                if setting not in found or (found[setting].text or '').strip().lower() != 'true':
                    problems.append(f'not {setting}')
        if problems:
            print(f'FAIL: {path}: ' + '; '.join(problems))
            failed = True
        else:
            print(f'{path}: asInvoker, Windows Vista to 11, DPI aware, long-path aware')
    sys.exit(1 if failed else 0)


main()
