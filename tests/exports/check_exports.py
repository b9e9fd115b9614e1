#!/usr/bin/env python3
"""Compares the symbols a shared library exports with the functions and
data the public C headers declare.

usage: check_exports.py CC NM LIBRARY HEADER... [--partial]

The headers are preprocessed with CC (short names left out, attributes
dropped), and every declaration that comes from one of them is collected.
The library's dynamic symbol table, as NM lists it, must hold exactly those
names; with
--partial (a build of some of the codec modules) it may hold fewer.
"""
import re
import subprocess
import sys


def declared_names(cc, headers):
    source = "".join(f'#include "{h}"\n' for h in headers)
    text = subprocess.run(
        [cc, "-E", "-x", "c", "-std=c11", "-DSONA_NO_SHORT_NAMES", "-D__attribute__(x)=", "-"],
        input=source, capture_output=True, text=True, check=True).stdout
    ours, kept = False, []
    for line in text.splitlines():
        marker = re.match(r'# \d+ "([^"]*)"', line)
        if marker:
            ours = marker.group(1) in headers
        elif ours:
            kept.append(line)
    code = " ".join(kept)
    code = re.sub(r"\{[^{}]*\}", ";", code)  # struct bodies
    code = re.sub(r'extern\s+"C"', "", code)
    names = set()
    for statement in code.split(";"):
        statement = statement.strip()
        if not statement or statement.startswith(("typedef", "static")):
            continue
        call = re.search(r"(\w+)\s*\(", statement)
        if call:
            names.add(call.group(1))
        elif statement.startswith("extern"):
            names.add(re.findall(r"\w+", statement)[-1])
    return names


def exported_names(nm, library):
    out = subprocess.run([nm, "-D", "--defined-only", library], capture_output=True,
                         text=True, check=True).stdout
    names = set()
    for line in out.splitlines():
        fields = line.split()
        if len(fields) == 3 and fields[1] != "A":  # "A": the version node
            names.add(fields[2].split("@")[0])
    return names


def main():
    args = [a for a in sys.argv[1:] if a and a != "--partial"]
    partial = "--partial" in sys.argv
    cc, nm, library, headers = args[0], args[1], args[2], args[3:]
    declared = declared_names(cc, headers)
    exported = exported_names(nm, library)
    extra = sorted(exported - declared)
    missing = sorted(declared - exported)
    print(f"{len(declared)} names declared, {len(exported)} exported")
    if extra:
        print("exported but not in the headers:", " ".join(extra))
    if missing and not partial:
        print("declared but not exported:", " ".join(missing))
    return 1 if extra or (missing and not partial) or not exported else 0


if __name__ == "__main__":
    sys.exit(main())
