#!/usr/bin/env python3
"""Writes the repeatable outputs of pdf-roundtrip for every corpus file, so that two builds can
be compared byte for byte (a change meant to leave the written files alone must give the same
folder).

Every file in clear is saved as it is and encrypted at codes 0 to 4; every encrypted file is
saved encrypted again and decrypted. The random source and the file identifier are fixed.

Usage: bench/roundtrip_outputs.py --tool BUILD/bin/pdf-roundtrip --out DIR [--corpus DIR]
       then: diff -r DIR_BEFORE DIR_AFTER   (or bench/roundtrip_outputs.py --compare A B)
"""

import argparse
import csv
import filecmp
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FIXED = ["--seed", "7", "--id", "00112233445566778899aabbccddeeff"]


def runs(row, source):
    """(output name, arguments) of every save made of one corpus file."""
    stem = os.path.splitext(os.path.basename(row["file"]))[0]
    if row["encrypted"] == "none":
        yield stem + ".plain.pdf", []
        for code in range(5):
            yield "%s.level%d.pdf" % (stem, code), ["--encrypt", str(code), "--user", "u",
                                                    "--owner", "o", "--allow", "print,copy"]
        return
    password = row["owner_password"] or row["user_password"]
    yield stem + ".resaved.pdf", ["--password", password]
    yield stem + ".decrypted.pdf", ["--password", password, "--decrypt"]


def write_outputs(tool, corpus, out):
    os.makedirs(out, exist_ok=True)
    written = refused = 0
    with open(os.path.join(corpus, "manifest.tsv"), newline="") as manifest:
        for row in csv.DictReader(manifest, delimiter="\t"):
            source = os.path.join(corpus, row["file"])
            for name, arguments in runs(row, source):
                target = os.path.join(out, name)
                result = subprocess.run([tool] + FIXED + arguments + [source, target],
                                        capture_output=True)
                # A refusal is part of the behaviour too: its exit code is kept instead.
                if result.returncode != 0:
                    with open(target + ".refused", "w") as note:
                        note.write("%d\n" % result.returncode)
                    refused += 1
                else:
                    written += 1
    print("%d outputs written, %d refusals noted, in %s" % (written, refused, out))


def compare(first, second):
    names = sorted(set(os.listdir(first)) | set(os.listdir(second)))
    differing = [n for n in names
                 if not (os.path.exists(os.path.join(first, n))
                         and os.path.exists(os.path.join(second, n))
                         and filecmp.cmp(os.path.join(first, n), os.path.join(second, n),
                                         shallow=False))]
    for name in differing:
        print("differs: " + name)
    print("%d files compared, %d differ" % (len(names), len(differing)))
    return 1 if differing else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tool")
    parser.add_argument("--out")
    parser.add_argument("--corpus", default=os.path.join(ROOT, "..", "shared", "corpus"))
    parser.add_argument("--compare", nargs=2, metavar=("BEFORE", "AFTER"))
    args = parser.parse_args()
    if args.compare:
        return compare(*args.compare)
    if not args.tool or not args.out:
        parser.error("--tool and --out are needed (or --compare BEFORE AFTER)")
    write_outputs(args.tool, args.corpus, args.out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
