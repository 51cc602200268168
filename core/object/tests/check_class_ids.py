#!/usr/bin/env python3
"""Checks, from outside the code, every CDID_ constant that libzephCore.so
exports: each holds zlib's CRC-32 of the upper-cased class name, except the
classes that keep older fixed ids."""
import ctypes
import subprocess
import sys
import zlib

FIXED = {
    "XoAnimatedGeometry": 0x7199BAC8,
    "XoAVPlayer": 0xC2CC802B,
    "XoBox": 0xA5CFF37E,
    "XoProcess": 0x55FA7F04,
    "XoShaderProgram": 0x78B46DC1,
    "XoBasicSpectator": 0x74160EC4,
}

lib_path = sys.argv[1]
lib = ctypes.CDLL(lib_path)
symbols = subprocess.run(["nm", "-D", "--defined-only", lib_path], check=True,
                         capture_output=True, text=True).stdout.split()
names = sorted(s[len("CDID_"):] for s in symbols if s.startswith("CDID_"))
if "XoBasic" not in names:
    sys.exit("CDID_XoBasic is not exported")
bad = 0
for name in names:
    value = ctypes.c_uint32.in_dll(lib, "CDID_" + name).value
    expected = FIXED.get(name, zlib.crc32(name.upper().encode()))
    getter = getattr(lib, "GetClassDesc_" + name, None)
    if value != expected or getter is None:
        print(f"{name}: 0x{value:08X}, expected 0x{expected:08X}")
        bad += 1
assert ctypes.c_uint32.in_dll(lib, "CDID_XoBasic").value == 0xD25780E9
print(f"{len(names)} class ids checked, {bad} wrong")
sys.exit(1 if bad else 0)
