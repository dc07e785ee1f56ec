#!/usr/bin/env python3
"""Damaged variants of corpus files: each is made from an undamaged file (truncated at several
points, offsets made wrong, table entries swapped, header removed, junk prepended, startxref
removed, trailer removed, cross-reference stream broken), encrypted with pdf-roundtrip and
checked with pdf-verify against what poppler and mupdf render of the damaged variant.

A variant that neither poppler nor mupdf renders is out of scope. A variant in scope must be
encrypted and verified (where only one reader opens the damaged file, against that reader: a
variant poppler cannot open is checked with qpdf and mupdf's drawings page by page); a refusal
passes only for damage that leaves readers showing what no copy can keep (a file cut inside
an object the document uses), and only with a reason.
Exit status 0 when every variant met its expectation; 0 with one line when the shared folder
is absent.
"""
import argparse
import os
import re
import subprocess
import sys

from corpus_common import add_common_arguments, run, run_checks

SOURCES = [
    "pdf/plain-reportlab.pdf",          # classic table, several pages
    "pdf/plain-qt.pdf",                 # classic table, indirect lengths
    "pdf/incremental-freed-reused.pdf", # incremental updates, freed and reused numbers
    "pdf/plain-pdftex.pdf",             # cross-reference stream, object streams
    "pdf/xrefstream-objstm-foxit.pdf",  # cross-reference stream with predictor
    "pdf/hybrid-word365.pdf",           # hybrid file
]

# Reasons that say recovery cannot give what readers show of a cut file.
CUT_REASONS = ("ends inside object", "is not in the file", "cannot be read whole")

PASSWORDS = ["--user", "u", "--owner", "o"]


def replace_last(data, old, new):
    at = data.rfind(old)
    return None if at < 0 else data[:at] + new + data[at + len(old):]


def table_entries(data):
    """(position, offset) of each in-use entry of the last classic table."""
    at = data.rfind(b"\nxref")
    if at < 0:
        return []
    end = data.find(b"trailer", at)
    return [(at + m.start(), int(m.group(1)))
            for m in re.finditer(rb"(\d{10}) \d{5} n", data[at:end])]


def swap_entries(data):
    """The first two in-use entries of the last table swapped."""
    entries = table_entries(data)
    if len(entries) < 3:
        return None
    (a, _), (b, _) = entries[1], entries[2]
    out = bytearray(data)
    out[a:a + 10], out[b:b + 10] = data[b:b + 10], data[a:a + 10]
    return bytes(out)


def shifted_entries(data):
    """Every in-use entry of the last table 5 bytes off."""
    entries = table_entries(data)
    if not entries:
        return None
    out = bytearray(data)
    for position, offset in entries:
        out[position:position + 10] = b"%010d" % (offset + 5)
    return bytes(out)


def broken_xref_stream(data):
    """The data of the last cross-reference stream overwritten with junk."""
    at = data.rfind(b"/XRef")
    if at < 0:
        return None
    start = data.find(b"stream", at)
    if start < 0:
        return None
    start += 7
    out = bytearray(data)
    out[start:start + 16] = b"\x13" * 16
    return bytes(out)


def variants(data):
    """name -> damaged bytes (None when the damage does not apply to this file)."""
    startxref = data.rfind(b"startxref")
    made = {
        "truncated-25": data[: len(data) // 4],
        "truncated-50": data[: len(data) // 2],
        "truncated-75": data[: len(data) * 3 // 4],
        "truncated-95": data[: len(data) * 95 // 100],
        "truncated-before-startxref": data[:startxref] if startxref > 0 else None,
        "offsets-wrong": shifted_entries(data),
        "entries-swapped": swap_entries(data),
        "no-header": data[data.find(b"\n") + 1:],
        "junk-before-header": b"Content-Type: application/pdf\r\n" + bytes(range(256)) * 2 + data,
        "no-startxref": replace_last(data, b"startxref", b"startxrex"),
        "no-trailer": replace_last(data, b"trailer", b"trailex"),
        "xref-stream-broken": broken_xref_stream(data),
        "body-moved": data[: data.find(b"\n") + 1] + b"%" + b"x" * 200 + b"\n"
        + data[data.find(b"\n") + 1:],
    }
    return {name: damaged for name, damaged in made.items() if damaged is not None}


def readers_render(path):
    """(poppler renders page 1, mupdf renders page 1)."""
    code, _ = run(["pdftoppm", "-r", "10", "-f", "1", "-l", "1", "-png", path,
                   path + ".poppler"], timeout=120)
    poppler = code == 0
    code, _ = run(["mutool", "draw", "-r", "10", "-o", path + ".mupdf.png", path, "1"],
                  timeout=120)
    return poppler, code == 0 and os.path.exists(path + ".mupdf.png")


def mupdf_pages(path, password=None):
    """The pages mupdf draws of path as raw gray images, or None when it draws none."""
    pattern = path + ".page%d.pgm"
    command = ["mutool", "draw", "-r", "36", "-c", "gray", "-o", pattern]
    if password:
        command += ["-p", password]
    code, _ = run(command + [path], timeout=300)
    pages = []
    while os.path.exists(pattern % (len(pages) + 1)):
        with open(pattern % (len(pages) + 1), "rb") as handle:
            pages.append(handle.read())
        os.remove(pattern % len(pages))
    return pages if code == 0 and pages else None


def verify_with_mupdf_only(damaged, output):
    """What pdf-verify checks, where poppler cannot open the damaged file: qpdf finds the
    copy clean with both passwords, and mupdf draws every page of it as of the damaged file.
    Empty when all holds, else what failed."""
    for password in ("o", "u"):
        code, text = run(["qpdf", "--check", f"--password={password}", output], timeout=300)
        if code != 0:
            return f"qpdf --check with password {password}: {text.strip()[-300:]}"
    source, copy = mupdf_pages(damaged), mupdf_pages(output, "u")
    if source is None or copy is None:
        return "mupdf draws no pages"
    if len(source) != len(copy):
        return f"mupdf draws {len(source)} pages of the source, {len(copy)} of the copy"
    differing = [n + 1 for n, (a, b) in enumerate(zip(source, copy)) if a != b]
    return f"mupdf draws pages {differing} differently" if differing else ""


def check(task, args, expected):
    source, name = task
    label = f"{os.path.basename(source)}:{name}"
    base = os.path.join(args.work, os.path.basename(source)[:-4] + "." + name)
    damaged, output = base + ".pdf", base + ".out.pdf"
    poppler, mupdf = readers_render(damaged)
    if not poppler and not mupdf:
        return label, "skip", "neither poppler nor mupdf renders it"
    code, text = run([args.tool, "--encrypt", "aes-128", *PASSWORDS, damaged, output],
                     timeout=120)
    if not isinstance(code, int) or code < 0:
        return label, "FAIL", f"crashed or hung (status {code})"
    reason = next((line[8:] for line in text.splitlines() if line.startswith("reason: ")), "")
    if code != 0:
        if name.startswith("truncated") and any(r in reason for r in CUT_REASONS):
            return label, "ok", f"refused: {reason}"
        return label, "FAIL", f"refused (status {code}): {reason or text.strip()[-300:]}"
    if not poppler:
        problem = verify_with_mupdf_only(damaged, output)
        if problem:
            return label, "FAIL", f"poppler cannot open the source; {problem}"
        return label, "ok", "encrypted; verified with qpdf and mupdf (poppler cannot open it)"
    extra = [] if mupdf else ["--no-mupdf"]
    vcode, vtext = run([args.verify, damaged, output, "--level", "aes-128", *PASSWORDS, *extra],
                       timeout=600)
    if vcode == 0:
        return label, "ok", "encrypted and verified" + ("" if mupdf else " (poppler only)")
    detail = " | ".join(line for line in vtext.splitlines() if "FAIL" in line)[:600]
    return label, "FAIL", f"verify: {detail or vtext.strip()[-300:]}"


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    add_common_arguments(parser, "check only variants whose label contains this text",
                         expected=False)
    args = parser.parse_args()
    if not os.path.isdir(os.path.join(args.shared, "corpus")):
        print(f"skipped: no shared corpus at {args.shared}")
        return 0
    args.verify = os.path.join(args.shared, "tools", "pdf-verify")
    os.makedirs(args.work, exist_ok=True)

    tasks = []
    for source in SOURCES:
        with open(os.path.join(args.shared, "corpus", source), "rb") as handle:
            data = handle.read()
        for name, damaged in variants(data).items():
            label = f"{os.path.basename(source)}:{name}"
            if args.only and args.only not in label:
                continue
            path = os.path.join(args.work, os.path.basename(source)[:-4] + "." + name + ".pdf")
            with open(path, "wb") as handle:
                handle.write(damaged)
            tasks.append((source, name))
    return run_checks(tasks, check, args, {}, "damaged variants")


if __name__ == "__main__":
    sys.exit(main())
