#!/usr/bin/env python3
"""Writes an Orlaven.cfg from named values, for the demo, the benchmarks and
the end-to-end tests (the program's own writer is src/config/config_file.cpp).

Usage: write-config.py FILE --primary A.B.C.D --backup A.B.C.D
                       [--interval MINUTES] [--correction SECONDS]
                       [--error-range SECONDS] [--password TEXT]

Byte layout, little-endian, no gaps:

   0  7F 00 03 01   primary server   127.0.3.1 (first octet first)
   4  7F 00 03 02   backup server    127.0.3.2
   8  3C 00 00 00   interval         u32, minutes (60)
  12  FB FF FF FF   correction       i32, seconds (-5)
  16  00 00 00 00   error range      u32, seconds
  20  06            password length  one byte below 255; else FF and a u16
                                     below FFFE; else FF FFFF and a u32
  21  C3 DC C2 EB   password bytes   GBK (here 密码, then "Ab")

Both servers must be loopback addresses (127.0.0.0/8): whatever runs with
the file sends its queries there, and tests must never reach the network.
The password is given as UTF-8 text and stored as GBK.
"""
import argparse
import ipaddress
import struct
import sys


def address(text):
    try:
        a = ipaddress.IPv4Address(text)
    except ValueError as e:
        raise argparse.ArgumentTypeError(str(e))
    if not a.is_loopback:
        raise argparse.ArgumentTypeError(f"{text} is not a loopback address (127.0.0.0/8)")
    return a.packed


def ranged(low, high):
    def parse(text):
        v = int(text)
        if not low <= v <= high:
            raise argparse.ArgumentTypeError(f"{v} is outside {low}..{high}")
        return v
    return parse


def length_prefix(n):
    if n < 0xFF:
        return struct.pack("<B", n)
    if n < 0xFFFE:
        return struct.pack("<BH", 0xFF, n)
    return struct.pack("<BHI", 0xFF, 0xFFFF, n)


def encode(primary, backup, interval, correction, error_range, password):
    text = password.encode("gbk")
    return (primary + backup + struct.pack("<IiI", interval, correction, error_range)
            + length_prefix(len(text)) + text)


def main(argv):
    p = argparse.ArgumentParser(description="Writes an Orlaven.cfg from named values.")
    p.add_argument("file")
    p.add_argument("--primary", type=address, required=True)
    p.add_argument("--backup", type=address, required=True)
    p.add_argument("--interval", type=ranged(0, 0xFFFFFFFF), default=60, help="minutes (default 60)")
    p.add_argument("--correction", type=ranged(-0x80000000, 0x7FFFFFFF), default=0, help="seconds")
    p.add_argument("--error-range", type=ranged(0, 0xFFFFFFFF), default=0, help="seconds")
    p.add_argument("--password", default="", help="UTF-8 text, stored as GBK")
    a = p.parse_args(argv)
    data = encode(a.primary, a.backup, a.interval, a.correction, a.error_range, a.password)
    with open(a.file, "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
