#!/usr/bin/python3
"""Reads the version resource back from the built qvm-configurator.exe or
its console twin qvm-configurator.com, as Explorer's Properties show it:
the numbers and the texts must name the project's version, the product
and the file.
Usage: version-resource.py PROGRAM VERSION"""
import os
import sys

import pefile


def main(path, version):
    pe = pefile.PE(path, fast_load=True)
    pe.parse_data_directories([pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    if not getattr(pe, "VS_FIXEDFILEINFO", None):
        return f"{path}: no version resource"
    fixed = pe.VS_FIXEDFILEINFO[0]
    numbers = (fixed.FileVersionMS >> 16, fixed.FileVersionMS & 0xFFFF, fixed.FileVersionLS >> 16,
               fixed.FileVersionLS & 0xFFFF)
    texts = {}
    for info in pe.FileInfo[0]:
        for table in getattr(info, "StringTable", []):
            texts.update({k.decode(): v.decode() for k, v in table.entries.items()})

    expected = {
        "FileVersion": version,
        "ProductVersion": version,
        "ProductName": "QVM Configurator",
        "FileDescription": "QVM Configurator via Modbus RTU",
        "OriginalFilename": os.path.basename(path),
    }
    faults = [f"{key} is {texts.get(key)!r}, not {value!r}" for key, value in expected.items()
              if texts.get(key) != value]
    if numbers != tuple(int(n) for n in f"{version}.0".split(".")):
        faults.append(f"the file version numbers are {numbers}, not {version}.0")
    for key in ("CompanyName", "LegalCopyright"):
        if not texts.get(key):
            faults.append(f"{key} is empty")
    if faults:
        return f"{path}: " + "; ".join(faults)
    print(f"version resource: {path}: {texts['ProductName']} {texts['FileVersion']}, {texts['LegalCopyright']}")
    return None


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2]))
