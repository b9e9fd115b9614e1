#!/usr/bin/env python3
"""Writes out the README's code blocks that name a file in their first line
("/* host.c: ..." or "// host.cpp: ..."), so the tests build them as shown.

usage: extract_hosts.py README OUTDIR NAME...
Fails when a named file has no block.
"""
import pathlib
import re
import sys

readme, outdir, names = sys.argv[1], pathlib.Path(sys.argv[2]), sys.argv[3:]
blocks = re.findall(r"^```(?:c|cpp)\n(.*?)^```$", pathlib.Path(readme).read_text(), re.M | re.S)
found = {}
for block in blocks:
    first = re.match(r"(?:/\*|//) (\S+\.(?:c|cpp)):", block)
    if first:
        found[first.group(1)] = block
outdir.mkdir(parents=True, exist_ok=True)
for name in names:
    if name not in found:
        sys.exit(f"{readme}: no code block for {name}")
    path = outdir / name
    if not path.exists() or path.read_text() != found[name]:
        path.write_text(found[name])
