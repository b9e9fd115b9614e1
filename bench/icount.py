#!/usr/bin/env python3
"""Instructions per call of one function, from a callgrind output file.

    valgrind --tool=callgrind --callgrind-out-file=cg.out <benchmark> --benchmark_filter=X
    python3 bench/icount.py cg.out <function> [<function> ...]

Sums the inclusive instruction counts (Ir) of every call to the function,
from all callers, and divides by the number of calls. Instruction counts
are repeatable on a shared machine where times are not.
"""
import re
import sys


def parse(path, wanted):
    names = {}
    totals = {w: [0, 0] for w in wanted}  # calls, inclusive Ir

    def resolve(entry):
        m = re.match(r"\((\d+)\)(?: (.*))?", entry)
        if not m:
            return entry
        if m.group(2) is not None:
            names[m.group(1)] = m.group(2)
        return names.get(m.group(1), "")

    def base(name):
        return re.split(r"[('\s]", name, maxsplit=1)[0]

    pending = None
    pending_calls = 0
    with open(path) as f:
        lines = iter(f)
        for line in lines:
            line = line.rstrip("\n")
            if line.startswith(("fn=", "cfn=", "cfi=", "cfl=", "fl=", "fi=", "fe=", "ob=", "cob=")):
                key, entry = line.split("=", 1)
                name = resolve(entry)
                if key == "cfn":
                    pending = base(name)
            elif line.startswith("calls="):
                pending_calls = int(line[6:].split()[0])
                cost = next(lines).split()
                if pending in totals and len(cost) > 1:
                    totals[pending][0] += pending_calls
                    totals[pending][1] += int(cost[1])
    return totals


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    for name, (calls, ir) in parse(sys.argv[1], sys.argv[2:]).items():
        per = ir / calls if calls else 0
        print(f"{name}: {calls} calls, {ir} instructions, {per:,.0f} per call")
    return 0


if __name__ == "__main__":
    sys.exit(main())
