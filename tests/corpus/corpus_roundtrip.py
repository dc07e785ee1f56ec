#!/usr/bin/env python3
"""Loads and saves every unencrypted corpus file with pdf-roundtrip, then checks the result
with pdf-verify --plain (qpdf --check with no errors or warnings, same page count, same
rendering in poppler and mupdf).

Each file is also saved with its objects gathered into new object streams (generate) and,
when it has object streams, with them kept (preserve), both with a cross-reference stream and
without the objects no reference leads to, in clear and encrypted at every level; those copies
are checked with pdf-verify too, rendering their first page only (the rendering of every page
is the plain round trip's) to keep the run short.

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
OBJECT_STREAM_MODES = ["preserve", "generate"]
# Levels as pdf-roundtrip names them, with the level pdf-verify expects.
LEVELS = [("rc4-40", "rc4-40"), ("rc4-128", "rc4-128"), ("aes-128", "aes-128"),
          ("aes-256-r5", "aes-256"), ("aes-256", "aes-256")]
USER, OWNER = "user pw", "owner pw"


def check(task, args, expected):
    row, mode, level = task
    name = row["file"]
    source = os.path.join(args.shared, "corpus", name)
    stem, extension = os.path.splitext(os.path.basename(name))
    label = name if mode is None else f"{name} [{mode}, {level[0] if level else 'clear'}]"
    output = os.path.join(args.work, stem + ("" if mode is None else
                                             f".{mode}.{level[0] if level else 'clear'}")
                          + extension)
    if os.path.exists(output):
        os.remove(output)
    outcome, reason = expected.get(name, ("load-or-fail" if "damaged" in row["features"].split(",")
                                          else "verify", ""))
    command = [args.tool, source, output]
    verify = [args.verify, "--plain", source, output]
    if mode is not None:
        command[1:1] = ["--object-streams", mode, "--unreferenced", "leave-out"]
        verify += ["--pages", "1"]
    if level is not None:
        command[1:1] = ["--encrypt", level[0], "--user", USER, "--owner", OWNER]
        verify = [args.verify, source, output, "--level", level[1], "--user", USER, "--owner",
                  OWNER, "--pages", "1"]
    code, text = run(command, timeout=TIMEOUT_SECONDS)
    if code == "timeout" or not isinstance(code, int) or code < 0 or code > 4:
        return label, "FAIL", f"crashed or hung (status {code}) {text.strip()[-300:]}"
    if outcome == "fail":
        ok = code != 0
        return label, "ok" if ok else "FAIL", f"load status {code}; expected to fail: {reason}"
    if code != 0:
        if outcome == "load-or-fail":
            return label, "ok", f"refused cleanly (status {code})"
        return label, "FAIL", f"load/save status {code}: {text.strip()[-300:]}"
    vcode, vtext = run(verify, timeout=600)
    detail = " | ".join(line for line in vtext.splitlines() if "FAIL" in line)[:600]
    if vcode == 0:
        return label, "ok", "loaded, saved, verified"
    if outcome in ("load-or-fail", "load"):
        return label, "ok", f"loaded and saved; verify: {detail or vcode} ({reason or 'damaged source'})"
    return label, "FAIL", f"verify: {detail or vtext.strip()[-300:]}"


def has_object_streams(shared, name):
    with open(os.path.join(shared, "corpus", name), "rb") as handle:
        return b"/ObjStm" in handle.read()


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    add_common_arguments(parser, "check only files whose name contains this text")
    args = parse_common_arguments(parser)

    expected = read_expected(args.expected)
    rows = [row for row in read_manifest(args.shared) if row["encrypted"] == "none"]
    if args.only:
        rows = [row for row in rows if args.only in row["file"]]
    tasks = [(row, None, None) for row in rows]
    # Kept object streams change nothing in a file that has none (the unit tests hold that
    # its bytes are those of the plain save): only files with object streams are kept so.
    tasks += [(row, mode, level) for row in rows for mode in OBJECT_STREAM_MODES
              for level in [None] + LEVELS
              if mode != "preserve" or has_object_streams(args.shared, row["file"])]
    return run_checks(tasks, check, args, expected, "round trips")


if __name__ == "__main__":
    sys.exit(main())
