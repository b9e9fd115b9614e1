#!/usr/bin/env python3
"""The layers of the tree, from its includes and link lines: src/ (the
library) sees neither host/ nor tools/ nor python/; host/ sees the public
headers only; tools/ and python/ stand on host/, never on each other.

Usage: layering_test.py SOURCE_DIR
"""
import re
import sys
from pathlib import Path

ROOT = Path(sys.argv[1]).resolve()
SOURCES = (".c", ".cpp", ".h", ".hpp")

# Where each layer's includes may lead, and the layers of the targets its
# link lines may name.
LAYERS = {
    "src": {"sees": {"src", "include"}, "links": {"src"}},
    "host": {"sees": {"host", "include"}, "links": {"src", "host"}},
    "tools": {"sees": {"tools", "host", "include"}, "links": {"src", "host", "tools"}},
    "python": {"sees": {"python", "host", "include"}, "links": {"src", "host", "python"}},
}
SEARCHED = ["include", "src", "host", "tools", "python/src"]


def layer_of(path):
    top = path.relative_to(ROOT).parts[0]
    return top if top in LAYERS else None


def resolve(source, name):
    """The file an #include "name" in `source` reads: beside it first, then
    in the directories the build searches."""
    for base in [source.parent] + [ROOT / d for d in SEARCHED]:
        candidate = base / name
        if candidate.is_file():
            return candidate.resolve()
    return None


def include_faults():
    faults = []
    for layer, rule in LAYERS.items():
        for source in sorted((ROOT / layer).rglob("*")):
            if source.suffix not in SOURCES:
                continue
            for number, line in enumerate(source.read_text().splitlines(), 1):
                m = re.match(r'\s*#\s*include\s+"([^"]+)"', line)
                if not m:
                    continue
                target = resolve(source, m.group(1))
                if target is None:
                    continue  # generated at build time (codec_registry.inc)
                seen = layer_of(target) or target.relative_to(ROOT).parts[0]
                if seen not in rule["sees"]:
                    faults.append(f"{source.relative_to(ROOT)}:{number}: includes "
                                  f"{target.relative_to(ROOT)} ({seen})")
    return faults


def targets_and_links():
    """Each target the CMakeLists.txt of a layer defines, with the targets
    its target_link_libraries lines name."""
    defined, links = {}, {}
    for layer in LAYERS:
        for listfile in (ROOT / layer).rglob("CMakeLists.txt"):
            text = re.sub(r"#[^\n]*", "", listfile.read_text())
            for m in re.finditer(r"\b(?:add_library|add_executable|pybind11_add_module)\(\s*(\S+)",
                                 text):
                defined[m.group(1)] = layer
            # The libraries made in a loop over their kinds.
            for kind in re.findall(r"foreach\(kind IN ITEMS ([^)]*)\)", text):
                for k in kind.split():
                    defined[f"sona_{k}"] = layer
            for m in re.finditer(r"\btarget_link_libraries\(\s*(\S+)([^)]*)\)", text):
                links.setdefault(m.group(1), set()).update(m.group(2).split())
    return defined, links


def link_faults():
    defined, links = targets_and_links()
    faults = []
    for target, names in sorted(links.items()):
        layer = defined.get(target)
        if layer is None:
            continue
        for name in sorted(names):
            other = defined.get(name)
            if other and other not in LAYERS[layer]["links"]:
                faults.append(f"{target} ({layer}) links {name} ({other})")
    return faults, defined


def main():
    faults = include_faults()
    more, defined = link_faults()
    faults += more
    # The check must see the layers it guards.
    for needed in ("sona_host", "sona_tool_core", "sona_python", "sona_core"):
        if needed not in defined:
            faults.append(f"no target {needed} found: the check does not see the tree")
    for f in faults:
        print(f)
    print(f"{len(faults)} layering faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
