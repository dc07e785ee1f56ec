#!/usr/bin/env python3
"""The PDF library's layers point one way: objects < security < document < metadata < facade.

A file of a layer may include headers and use symbols of its own layer and of the layers below
it, never of one above. Two checks:

includes  every "#include "pdf/<layer>/..."" in the sources of pdf/ names a layer no higher than
          the including file's;
symbols   every symbol an object file of the library leaves undefined, and that the library
          defines, is defined in the object's layer or below (by nm: what each object defines
          and what it needs), so that a lower layer never links against a higher one.

Each breach is printed with the two files. Exit status 0 when there is none.

Usage: library_layers.py --sources PDF_DIR --objects OBJECT...
"""
import argparse
import os
import re
import subprocess
import sys

LAYERS = ["objects", "security", "document", "metadata", "facade"]
RANK = {name: rank for rank, name in enumerate(LAYERS)}
INCLUDE = re.compile(r'^\s*#\s*include\s+"pdf/([^/"]+)/([^"]+)"')
SOURCE_ENDINGS = (".h", ".cpp")


def layer_of_source(sources, path):
    return os.path.relpath(path, sources).split(os.sep)[0]


def include_breaches(sources):
    breaches = []
    for folder, _, names in sorted(os.walk(sources)):
        for name in sorted(names):
            if not name.endswith(SOURCE_ENDINGS):
                continue
            path = os.path.join(folder, name)
            layer = layer_of_source(sources, path)
            if layer not in RANK:
                breaches.append("pdf/%s is in no known layer (%s)" %
                                (os.path.relpath(path, sources), ", ".join(LAYERS)))
                continue
            with open(path, encoding="utf-8", errors="replace") as text:
                for number, line in enumerate(text, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    target = match.group(1)
                    if target not in RANK or RANK[target] > RANK[layer]:
                        breaches.append("pdf/%s:%d includes pdf/%s/%s, a higher layer" % (
                            os.path.relpath(path, sources), number, target, match.group(2)))
    return breaches


def source_of_object(path):
    """pdf/<layer>/<file> of an object file CMake placed under .../<layer>/<file>.o."""
    layer = os.path.basename(os.path.dirname(path))
    name = os.path.basename(path)
    return layer, "pdf/%s/%s" % (layer, name[:-2] if name.endswith(".o") else name)


def symbol_table(path):
    """(defined, needed) external symbols of one object file, mangled."""
    output = subprocess.run(["nm", "--format=posix", path], check=True, capture_output=True,
                            text=True).stdout
    defined, needed = set(), set()
    for line in output.splitlines():
        fields = line.split()
        if len(fields) < 2:
            continue
        name, kind = fields[0], fields[1]
        if kind in ("U", "w", "v"):
            needed.add(name)
        elif kind.isupper() or kind == "u":
            defined.add(name)
    return defined, needed


def demangled(names):
    if not names:
        return {}
    output = subprocess.run(["c++filt"], input="\n".join(names), check=True,
                            capture_output=True, text=True).stdout.splitlines()
    return dict(zip(names, output))


def symbol_breaches(objects):
    tables = {}
    breaches = []
    for path in objects:
        layer, source = source_of_object(path)
        if layer not in RANK:
            breaches.append("%s is in no known layer (%s)" % (source, ", ".join(LAYERS)))
            continue
        tables[source] = (layer, *symbol_table(path))
    definers = {}
    for source, (layer, defined, _) in tables.items():
        for name in defined:
            definers.setdefault(name, []).append((RANK[layer], source))
    found = []
    for source, (layer, _, needed) in sorted(tables.items()):
        for name in sorted(needed):
            where = definers.get(name)
            if where and min(where)[0] > RANK[layer]:
                found.append((source, name, min(where)[1]))
    names = demangled(sorted({name for _, name, _ in found}))
    for source, name, definer in found:
        breaches.append("%s uses %s, defined only in %s, a higher layer" %
                        (source, names.get(name, name), definer))
    return breaches


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--sources", required=True, help="the library's folder (pdf/)")
    parser.add_argument("--objects", nargs="+", required=True,
                        help="the library's object files, each in a folder named by its layer")
    arguments = parser.parse_args()
    breaches = include_breaches(arguments.sources) + symbol_breaches(arguments.objects)
    for breach in breaches:
        print(breach)
    print("%d breaches of the layer order %s" % (len(breaches), " < ".join(LAYERS)))
    return 1 if breaches else 0


if __name__ == "__main__":
    sys.exit(main())
