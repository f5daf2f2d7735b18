#!/usr/bin/env python3
"""Cuts real data into a driver tree: COUNT files in directories of 100 under ROOT, each
directory with a text INI file among them. Most files are 1 KiB to 64 KiB, spread evenly on a
log scale; one in a hundred is 256 KiB to 2 MiB. Each file is the next slice of DATA (taken
round again when it runs out), so every file holds real bytes and the tree is the same for the
same DATA.

Usage: driver_tree.py DATA ROOT COUNT"""

import os
import sys

GOLDEN = 0.6180339887498949
KINDS = ['DLL', 'SYS', 'DRV', 'EXE', 'FON', 'HLP']


def size_of(i):
    u = (i * GOLDEN) % 1.0
    return int(256 * 1024 * 2 ** (3 * u)) if i % 100 == 99 else int(1024 * 2 ** (6 * u))


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    with open(sys.argv[1], 'rb') as f:
        data = f.read()
    root, count = sys.argv[2], int(sys.argv[3])
    at = 0
    for i in range(count):
        folder = os.path.join(root, 'D%04d' % (i // 100))
        if i % 100 == 0:
            os.makedirs(folder)
        if i % 100 == 50:
            # The directory's INI file, text as the installer would read it.
            path = os.path.join(folder, 'DRIVER.INI')
            text = '[driver]\r\nname=D%04d\r\nfiles=100\r\nfirst=F%05d.%s\r\n' % (i // 100, i - 50, KINDS[0])
            with open(path, 'w', newline='') as f:
                f.write(text)
            continue
        size = size_of(i)
        if at + size > len(data):
            at = 0
        with open(os.path.join(folder, 'F%05d.%s' % (i, KINDS[i % len(KINDS)])), 'wb') as f:
            f.write(data[at:at + size])
        at += size


if __name__ == '__main__':
    main()
