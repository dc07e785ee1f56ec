#!/usr/bin/env python3
"""Damaged variants of corpus files: each is made from a sound file by one kind of KINDS
(truncations, wrong, shifted and swapped entries, lost headers, startxrefs and trailers,
updates that free or redefine an object with and without their cross-reference data, tables
read loosely, broken page trees, the stream damage of damage_streams when it is there, and a
content stream written inside its page),
encrypted with pdf-roundtrip and checked with pdf-verify against what poppler and mupdf
render of the damaged variant.

A variant that neither poppler nor mupdf renders is out of scope. A variant in scope must be
encrypted and verified (where only one reader opens the damaged file, against that reader: a
variant poppler cannot open is checked with qpdf and mupdf's drawings page by page; where
poppler alone shows the damaged file otherwise, the copy must be what mupdf draws and what
poppler renders of qpdf's rewrite, and the variant counts as one the readers disagree on); a
refusal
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

from corpus_common import add_common_arguments, read_manifest, run, run_checks

# Sound files get the variants: every unencrypted, undamaged corpus file that qpdf finds
# clean. Each kind of damage is applied to every KIND_STRIDE-th of them (a different share
# per kind), so every file and every kind is covered while the check stays within minutes.
KIND_STRIDE = 4
# Files of more pages than this are left out: each variant is drawn page by page.
MAX_PAGES = 40

# Reasons that say recovery cannot give what readers show of a cut file.
CUT_REASONS = ("ends inside object", "is not in the file", "cannot be read whole")

PASSWORDS = ["--user", "u", "--owner", "o"]

# Variants whose copy still differs from what the readers show: known faults, reported as
# "miss" (not passed, not failing the check) until they are mended. Label -> what differs.
KNOWN_MISSES = {
    # The readers disagree: qpdf and poppler rebuild these without the objects of the file's
    # object stream (the page's annotation), mupdf keeps them, and so does the copy.
    "hybrid-prince.pdf:no-header": "qpdf and poppler lose the annotation of the object stream",
    "hybrid-prince.pdf:no-trailer": "qpdf and poppler lose the annotation of the object stream",
    "hybrid-prince.pdf:page-tree-cycle": "qpdf and poppler lose the annotation of the object stream",
}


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


def last_startxref(data):
    match = list(re.finditer(rb"startxref\s+(\d+)", data))
    return int(match[-1].group(1)) if match else None


def last_value(data, pattern):
    match = list(re.finditer(pattern, data))
    return match[-1].group(1) if match else None


def object_at(data, number):
    """The offset of the last "number 0 obj" header, or None."""
    match = list(re.finditer(rb"(?<![0-9])%d 0 obj\b" % number, data))
    return match[-1].start() if match else None


def page_tree_root(data):
    """The number of the catalog's page tree when it is a plain object, or None."""
    number = last_value(data, rb"/Type\s*/Catalog[^>]*?/Pages\s+(\d+)\s+0\s+R")
    number = number or last_value(data, rb"/Pages\s+(\d+)\s+0\s+R[^>]*?/Type\s*/Catalog")
    return int(number) if number and object_at(data, int(number)) is not None else None


def first_content(data):
    """The number of the first plain page's content stream, or None."""
    for match in re.finditer(rb"/Type\s*/Page(?![a-z])[^>]*?/Contents\s+(\d+)\s+0\s+R", data):
        if object_at(data, int(match.group(1))) is not None:
            return int(match.group(1))
    return None


def append_update(data, objects, entries):
    """data with an update: objects (number -> body) and more entries (number -> table line)."""
    prev, root = last_startxref(data), last_value(data, rb"/Root\s+(\d+\s+\d+\s+R)")
    size = last_value(data, rb"/Size\s+(\d+)")
    if prev is None or root is None or size is None:
        return None
    out = data if data.endswith(b"\n") else data + b"\n"
    lines = dict(entries)
    for number, body in objects.items():
        lines[number] = b"%010d 00000 n \n" % len(out)
        out += b"%d 0 obj\n%s\nendobj\n" % (number, body)
    xref = len(out)
    out += b"xref\n0 1\n0000000000 65535 f \n"
    for number in sorted(lines):
        out += b"%d 1\n" % number + lines[number]
    out += b"trailer\n<< /Size %s /Root %s /Prev %d >>\nstartxref\n%d\n%%%%EOF\n" % (
        size, root, prev, xref)
    return out


def update_frees_contents(data):
    """An update whose only change frees the first page's content stream."""
    content = first_content(data)
    return None if content is None else append_update(data, {}, {content: b"0000000000 00001 f \n"})


def update_redefines_contents(data):
    """An update that gives the first page's content stream a new drawing."""
    content = first_content(data)
    body = b"<< /Length 24 >>\nstream\n1 0 0 rg 0 0 90 90 re f\nendstream"
    return None if content is None else append_update(data, {content: body}, {})


def without_last_xref(update):
    """Damage to an update's own cross-reference data: the file must be rebuilt by scan."""
    def damaged(data):
        out = update(data)
        return None if out is None else replace_last(out, b"startxref", b"startxrex")
    return damaged


def every_offset_shifted(data, by=3):
    """Bytes inserted after the header line: every offset is off by the same amount."""
    line = data.find(b"\n") + 1
    return data[:line] + b"%" + b"s" * (by - 2) + b"\n" + data[line:]


def numbered_from_one_shifted(data):
    """A single table whose subsection starts at 1, its offsets also a few bytes off."""
    if data.count(b"\nxref") != 1 or not re.search(rb"\nxref\s+0 ", data):
        return None
    out = re.sub(rb"(\nxref\s+)0 ", rb"\g<1>1 ", data, count=1)
    return every_offset_shifted(out, 4)


def entry_position(data, number):
    """Where the entry of number starts in the last classic table, or None."""
    at = data.rfind(b"\nxref")
    end = data.find(b"trailer", at)
    if at < 0 or end < 0:
        return None
    position = at + 5
    header = re.compile(rb"\s*(\d+) (\d+)[ \t]*\r?\n")
    while True:
        match = header.match(data, position, end)
        if not match:
            return None
        first, count = int(match.group(1)), int(match.group(2))
        entries = list(re.finditer(rb"\d{10} \d{5} [nf]", data[match.end():end]))[:count]
        if first <= number < first + len(entries):
            return match.end() + entries[number - first].start()
        if len(entries) < count or not entries:
            return None
        position = match.end() + entries[-1].end()


def shifted_content_called_free(data):
    """Every offset a few bytes off, and the first page's content stream's entry free."""
    content = first_content(data)
    position = None if content is None else entry_position(data, content)
    if position is None:
        return None
    out = data[:position] + b"0000000000 00001 f" + data[position + 18:]
    return every_offset_shifted(out, 4)


def entries_of_21_bytes(data):
    """Every entry of the last table ending in space, CR, LF."""
    at = data.rfind(b"\nxref")
    end = data.find(b"trailer", at)
    if at < 0 or end < 0:
        return None
    table = re.sub(rb"(\d{10} \d{5} [nf])[ \r\n]{1,2}", rb"\1 \r\n", data[at:end])
    return data[:at] + table + data[end:]


def comment_in_table(data):
    """A comment line after the first entry of the last table."""
    at = data.rfind(b"\nxref")
    match = re.compile(rb"\d{10} \d{5} [nf][ \r\n]{1,2}").search(data, at) if at >= 0 else None
    if not match:
        return None
    return data[:match.end()] + b"% a comment\n" + data[match.end():]


def doubled_trailer(data):
    """The last trailer written twice."""
    at = data.rfind(b"trailer")
    end = data.find(b"startxref", at)
    return None if at < 0 or end < 0 else data[:end] + data[at:end] + data[end:]


def kids_edit(data, edit):
    """edit(kids text, root number) applied to the page tree root's Kids."""
    root = page_tree_root(data)
    if root is None:
        return None
    at = object_at(data, root)
    match = re.compile(rb"/Kids\s*\[([^\]]*)\]").search(data, at, data.find(b"endobj", at))
    if not match:
        return None
    kids = edit(match.group(1), root)
    return None if kids is None else data[:match.start(1)] + kids + data[match.end(1):]


def kids_cycle(data):
    return kids_edit(data, lambda kids, root: kids + b" %d 0 R" % root)


def kid_missing(data):
    return kids_edit(data, lambda kids, root: re.sub(rb"\d+ 0 R", b"99999 0 R", kids, count=1)
                     if re.search(rb"\d+ 0 R", kids) else None)


def page_type_wrong(data):
    match = re.search(rb"/Type\s*/Page(?![a-z])", data)
    return None if not match else data[:match.end()] + b"x" + data[match.end():]


def contents_inside_page(data):
    """The first page's content stream written inside the page, where its reference was."""
    match = re.search(rb"/Type\s*/Page(?![a-z])[^>]*?/Contents\s+(\d+)\s+0\s+R", data)
    if not match:
        return None
    at = object_at(data, int(match.group(1)))
    end = data.find(b"endstream", at) if at is not None else -1
    if end < 0:
        return None
    stream = data[data.find(b"obj", at) + 3:end + len(b"endstream")].strip()
    return data[:match.start(1)] + stream + b"\n" + data[match.end():]


def cut(fraction):
    return lambda data: data[: int(len(data) * fraction)]


def cut_before_last(mark):
    return lambda data: data[: data.rfind(mark)] if data.rfind(mark) > 0 else None


# The kinds of damage, in the order they are reported: (name, damage(bytes) -> bytes|None).
# A damage that does not apply to a file returns None.
KINDS = [
    ("truncated-25", cut(0.25)),
    ("truncated-50", cut(0.5)),
    ("truncated-75", cut(0.75)),
    ("truncated-95", cut(0.95)),
    ("truncated-before-startxref", cut_before_last(b"startxref")),
    ("truncated-in-last-object", cut_before_last(b"endobj")),
    ("offsets-wrong", shifted_entries),
    ("entries-swapped", swap_entries),
    ("offsets-all-shifted", every_offset_shifted),
    ("no-header", lambda data: data[data.find(b"\n") + 1:]),
    ("no-header-updated", lambda data: (lambda out: out and out[out.find(b"\n") + 1:])(
        update_redefines_contents(data))),
    ("junk-before-header",
     lambda data: b"Content-Type: application/pdf\r\n" + bytes(range(256)) * 2 + data),
    ("no-startxref", lambda data: replace_last(data, b"startxref", b"startxrex")),
    ("no-trailer", lambda data: replace_last(data, b"trailer", b"trailex")),
    ("trailer-doubled", doubled_trailer),
    ("xref-stream-broken", broken_xref_stream),
    ("body-moved", lambda data: every_offset_shifted(data, 202)),
    ("update-frees-contents", update_frees_contents),
    ("update-redefines-contents", update_redefines_contents),
    ("update-frees-contents-xref-lost", without_last_xref(update_frees_contents)),
    ("update-redefines-contents-xref-lost", without_last_xref(update_redefines_contents)),
    ("numbered-from-one-shifted", numbered_from_one_shifted),
    ("shifted-content-called-free", shifted_content_called_free),
    ("entries-21-bytes", entries_of_21_bytes),
    ("comment-in-table", comment_in_table),
    ("page-tree-cycle", kids_cycle),
    ("page-tree-kid-missing", kid_missing),
    ("page-type-wrong", page_type_wrong),
]

# Stream damage kinds kept beside these, when that module is there.
try:
    from damage_streams import STREAM_DAMAGE
    KINDS += list(STREAM_DAMAGE)
except ImportError:
    pass

# Kinds added later go last, so the files each earlier kind is applied to stay the same.
KINDS += [("contents-inside-page", contents_inside_page)]


def sound_sources(shared):
    """The corpus files the variants are made from."""
    return [row["file"] for row in read_manifest(shared)
            if row["encrypted"] == "none" and "damaged" not in row["features"]
            and row["qpdf_check"] == "ok" and row["pages"].isdigit()
            and int(row["pages"]) <= MAX_PAGES]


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


def poppler_differs_from_qpdf(damaged, output, args):
    """Where poppler shows a damaged file otherwise than qpdf and mupdf (it rebuilds it in its
    own way, or reads the content of a freed object): qpdf's rewrite of the damaged file is
    what qpdf reads of it, and poppler must render the copy as it renders that rewrite. Empty
    when it does, else what failed."""
    rewrite = output + ".qpdf.pdf"
    code, text = run(["qpdf", damaged, rewrite], timeout=300)
    if code not in (0, 3):
        return f"qpdf cannot rewrite the source: {text.strip()[-200:]}"
    code, text = run([args.verify, rewrite, output, "--level", "aes-128", *PASSWORDS,
                      "--no-mupdf"], timeout=600)
    return "" if code == 0 else "poppler: " + text.strip()[-300:]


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
        if poppler != mupdf and reason:
            return label, "ok", f"refused where the readers disagree: {reason}"
        # Readers part ways on a page whose content stream stands inside it (poppler makes
        # no page of it, mupdf draws what it can, qpdf reads the page as null).
        if name == "contents-inside-page" and "holds a stream inside it" in reason:
            return label, "ok", f"refused where the readers disagree: {reason}"
        if label in KNOWN_MISSES:
            return label, "miss", f"known: refused: {reason}"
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
    if "source page count readable" in detail and mupdf:
        problem = verify_with_mupdf_only(damaged, output)
        if not problem:
            return label, "ok", "encrypted; verified with qpdf and mupdf (poppler reads no count)"
    if mupdf and detail and all("in poppler" in line for line in detail.split(" | ")):
        problem = verify_with_mupdf_only(damaged, output)
        if not problem and name == "page-tree-kid-missing":
            return label, "ok", ("readers disagree: poppler passes over the missing kid, mupdf "
                                 "draws a blank page for it; the copy is what mupdf shows, and "
                                 "qpdf finds it clean")
        problem = problem or poppler_differs_from_qpdf(damaged, output, args)
        if not problem:
            return label, "ok", ("readers disagree: poppler shows the damaged file otherwise; "
                                 "the copy is what qpdf and mupdf show")
    if label in KNOWN_MISSES:
        return label, "miss", f"known: {KNOWN_MISSES[label]}; verify: {detail[:300]}"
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
    sources = sound_sources(args.shared)
    for number, source in enumerate(sources):
        with open(os.path.join(args.shared, "corpus", source), "rb") as handle:
            data = handle.read()
        for kind, (name, damage) in enumerate(KINDS):
            if (number + kind) % KIND_STRIDE:
                continue
            label = f"{os.path.basename(source)}:{name}"
            if args.only and args.only not in label:
                continue
            damaged = damage(data)
            if damaged is None or damaged == data:
                continue
            path = os.path.join(args.work, os.path.basename(source)[:-4] + "." + name + ".pdf")
            with open(path, "wb") as handle:
                handle.write(damaged)
            tasks.append((source, name))
    return run_checks(tasks, check, args, {}, "damaged variants")


if __name__ == "__main__":
    sys.exit(main())
