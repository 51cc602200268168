#!/usr/bin/env python3
"""Prints the value of one key of an INI file as Python's configparser reads it.

usage: ini_value.py FILE SECTION KEY
Exit status 0 with the value on stdout, 3 when the section or key is missing,
2 when configparser cannot read the file at all.
"""
import configparser
import sys


def main():
    path, section, key = sys.argv[1:4]
    parser = configparser.ConfigParser(interpolation=None)
    try:
        with open(path, encoding="utf-8") as f:
            parser.read_file(f)
    except (configparser.Error, UnicodeDecodeError) as e:
        print(e, file=sys.stderr)
        return 2
    if not parser.has_option(section, key):
        return 3
    sys.stdout.write(parser.get(section, key))
    return 0


if __name__ == "__main__":
    sys.exit(main())
