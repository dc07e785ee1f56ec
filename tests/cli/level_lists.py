#!/usr/bin/env python3
"""The levels that sealdoc-cli's help names (made from the level table) are the levels that the
bash completion offers after --level and that the manual page describes, in the same order."""

import argparse
import re
import subprocess
import sys


def help_levels(cli):
    text = subprocess.run([cli, "encrypt", "--help"], capture_output=True, text=True,
                          check=True).stdout
    block = text.split("  --level L", 1)[1].split("store passwords as 8-bit text", 1)[0]
    # A level's line starts with its name in the name column.
    return [m.group(1) for m in re.finditer(r"^ {21}(\S+) ", block, re.M)]


def completion_levels(completion):
    script = ('source "$1"; COMP_WORDS=(sealdoc-cli encrypt --level ""); COMP_CWORD=3; '
              '_sealdoc_cli; echo "${COMPREPLY[*]}"')
    out = subprocess.run(["bash", "-c", script, "bash", completion], capture_output=True,
                         text=True, check=True).stdout
    return out.split()


def manual_levels(manual):
    text = open(manual, encoding="utf-8").read()
    block = text.split(".BI \\-\\-level", 1)[1].split(".RE", 1)[0]
    return [name.replace("\\-", "-") for name in re.findall(r"^\.B (\S+)$", block, re.M)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--completion", required=True)
    parser.add_argument("--manual", required=True)
    args = parser.parse_args()
    expected = help_levels(args.cli)
    found = {"completion": completion_levels(args.completion),
             "manual page": manual_levels(args.manual)}
    print("help:", " ".join(expected))
    failed = False
    for where, levels in found.items():
        print(where + ":", " ".join(levels))
        if levels != expected:
            print("%s lists other levels than the help" % where)
            failed = True
    return 1 if failed or not expected else 0


if __name__ == "__main__":
    sys.exit(main())
