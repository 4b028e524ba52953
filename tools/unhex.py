#!/usr/bin/env python3
"""Turns every NAME.hex file in the given folders into the binary file NAME.

Binary seeds of the fuzz targets and tests are kept in the repository as
hex text (any white space between the digits is ignored).
"""
import pathlib
import sys

for folder in sys.argv[1:]:
    for path in pathlib.Path(folder).glob("*.hex"):
        data = bytes.fromhex("".join(path.read_text().split()))
        path.with_suffix("").write_bytes(data)
        path.unlink()
