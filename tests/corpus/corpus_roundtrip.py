#!/usr/bin/env python3
"""Loads and saves every unencrypted corpus file with pdf-roundtrip, then checks the result
with pdf-verify --plain (qpdf --check with no errors or warnings, same page count, same
rendering in poppler and mupdf).

Expectations per file come from the manifest's features: a file tagged "damaged" must only
load or fail cleanly (no crash, no hang); every other file must load, save and verify.
expected.tsv overrides that for single files, with the reason.
Exit status 0 when every file met its expectation.
"""
import argparse
import os
import sys

from corpus_common import (add_common_arguments, parse_common_arguments, read_expected,
                           read_manifest, run, run_checks)

TIMEOUT_SECONDS = 120


def check(row, args, expected):
    name = row["file"]
    source = os.path.join(args.shared, "corpus", name)
    output = os.path.join(args.work, os.path.basename(name))
    if os.path.exists(output):
        os.remove(output)
    outcome, reason = expected.get(name, ("load-or-fail" if "damaged" in row["features"].split(",")
                                          else "verify", ""))
    code, text = run([args.tool, source, output], timeout=TIMEOUT_SECONDS)
    if code == "timeout" or not isinstance(code, int) or code < 0 or code > 3:
        return name, "FAIL", f"crashed or hung (status {code}) {text.strip()[-300:]}"
    if outcome == "fail":
        ok = code != 0
        return name, "ok" if ok else "FAIL", f"load status {code}; expected to fail: {reason}"
    if code != 0:
        if outcome == "load-or-fail":
            return name, "ok", f"refused cleanly (status {code})"
        return name, "FAIL", f"load/save status {code}: {text.strip()[-300:]}"
    vcode, vtext = run([args.verify, "--plain", source, output], timeout=600)
    detail = " | ".join(line for line in vtext.splitlines() if "FAIL" in line)[:600]
    if vcode == 0:
        return name, "ok", "loaded, saved, verified"
    if outcome in ("load-or-fail", "load"):
        return name, "ok", f"loaded and saved; verify: {detail or vcode} ({reason or 'damaged source'})"
    return name, "FAIL", f"verify: {detail or vtext.strip()[-300:]}"


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    add_common_arguments(parser, "check only files whose name contains this text")
    args = parse_common_arguments(parser)

    expected = read_expected(args.expected)
    rows = [row for row in read_manifest(args.shared) if row["encrypted"] == "none"]
    if args.only:
        rows = [row for row in rows if args.only in row["file"]]
    return run_checks(rows, check, args, expected, "corpus files")


if __name__ == "__main__":
    sys.exit(main())
