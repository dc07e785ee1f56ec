#!/usr/bin/env python3
"""The standard security handler against the shared corpus, through pdf-roundtrip.

open     Every encrypted corpus file whose passwords the manifest gives opens as it should:
         without a password exactly when the user (or the owner) password is empty, else
         status 1; with the user password as the user and with the owner password as the
         owner. The copy saved in clear (--decrypt) passes pdf-verify --plain against the
         source opened with its password (qpdf finds no problem, same pages, same rendering in
         poppler and mupdf), and the copy saved encrypted again passes qpdf --check with the
         same file key as the source.
encrypt  Every unencrypted corpus file, encrypted at each level with a user and an owner
         password and a set of permissions (both varied over the files), passes pdf-verify.
         An empty owner password stands for the user password.
passwords  A few corpus files encrypted with the passwords that matter: at every level a user
         password alone (qpdf, poppler and mupdf refuse the file without a password and open
         it with the user password as the owner too), at 256-bit AES (revision 6) Latin,
         Cyrillic, Greek, CJK and a password that SASLprep changes (the readers, which do not
         prepare passwords, get its prepared form), passwords past 127 bytes of UTF-8 (the
         readers keep 127 bytes, the last inside a character; poppler's tools take no more
         than 32, so poppler renders qpdf's decrypted copy), and at the 8-bit levels an owner
         password whose "€" PDFDocEncoding and Windows-1252 place differently.

A file tagged "damaged" must only load or fail cleanly (no crash, no hang). The expectations
file overrides single files, with the reason: for "open" the outcomes are refused (status 1
with every password), unreadable (status 2) and mupdf-only (poppler cannot open the source with
its password, so the rendering is compared in mupdf only); for "encrypt" it is the expectations
file of the plain round trip (fail, load, load-or-fail).
Exit status 0 when every file met its expectation.
"""
import argparse
import os
import re
import sys
import tempfile

from corpus_common import (add_common_arguments, parse_common_arguments, read_expected,
                           read_manifest, run, run_checks)

TIMEOUT_SECONDS = 300
LEVELS = ["rc4-40", "rc4-128", "aes-128", "aes-256"]
PASSWORDS = [("user", "owner"), ("", "owner only"), ("hôtel", "âge"), ("open sesame", "master 2"),
             ("user only", "")]
# The files of the passwords check: a table-based file and one with object streams.
PASSWORD_FILES = ["pdf/plain-reportlab.pdf", "pdf/xrefstream-objstm-foxit.pdf"]
# (level, user, owner, the user and owner passwords as readers without SASLprep take them).
PASSWORD_CASES = (
    [(level, "only the user", "", "only the user", "only the user")
     for level in ["rc4-40", "rc4-128", "aes-128", "aes-256-r5", "aes-256"]]
    + [("aes-256", user, owner, user, owner) for user, owner in [
        ("hôtel Ünïcödé", "Ownér-€2"), ("пароль", "владелец"), ("κωδικός", "ιδιοκτήτης"),
        ("日本語のパスワード", "所有者パスワード")]]
    # A no-break space becomes a space, U+2168 becomes "IX" and the ligature "fi".
    + [("aes-256", "\u2168\u00a0\ufb01x", "", "IX fix", "IX fix")]
    + [(level, "hôtel", "Ownér-€2", "hôtel", "Ownér-€2")
       for level in ["rc4-40", "rc4-128", "aes-128"]]
    # Past 127 bytes of UTF-8 readers keep the first 127 bytes, the last inside a character:
    # 43 CJK characters, 32 emoji, 64 Cyrillic letters and a mix of scripts.
    + [("aes-256", user, owner, user, owner or user) for user, owner in [
        ("日" * 43, "所" * 43), ("🔑" * 32, "🗝" * 32), ("ж" * 64, "щ" * 64),
        ("pé" + "п日😀" * 13 + "日" * 3, "")]])
# poppler's tools take at most 32 bytes of a password (their buffers hold no more).
POPPLER_PASSWORD_BYTES = 32
PERMISSIONS = ["all", "none", "print,copy,accessibility", "print-high,fill-forms,annotate",
               "modify,assemble"]








def clean_exit(code):
    return isinstance(code, int) and 0 <= code <= 4


def tail(text, n=300):
    return " ".join(text.split())[-n:]


def file_key(path, password):
    code, text = run(["qpdf", "--password=" + password, "--show-encryption-key",
                      "--show-encryption", path])
    match = re.search(r"Encryption key = (\w+)", text)
    return match.group(1) if match else None


def same_mupdf_rendering(source, password, output, pages="5", output_password=""):
    """Renders the first pages of both files with mutool and compares the pixels."""
    with tempfile.TemporaryDirectory() as folder:
        for tag, path, pw in (("s", source, password), ("o", output, output_password)):
            command = ["mutool", "draw", "-r", "36", "-o", os.path.join(folder, tag + "-%04d.pnm")]
            command += (["-p", pw] if pw else []) + [path, "1-" + pages]
            run(command)
        names = sorted(os.listdir(folder))
        source_pages = [n for n in names if n.startswith("s-")]
        output_pages = [n for n in names if n.startswith("o-")]
        if not source_pages or len(source_pages) != len(output_pages):
            return False
        for s, o in zip(source_pages, output_pages):
            with open(os.path.join(folder, s), "rb") as a, open(os.path.join(folder, o), "rb") as b:
                if a.read() != b.read():
                    return False
        return True


def counts_as(password, user, row):
    """Whether a password opens a file as its user: when its bytes that count (32 for RC4 and
    AES-128, 127 for AES-256) are the user password's."""
    if user == "-":
        return False
    if row["encrypted"].startswith("aes-256"):
        return password.encode("utf-8")[:127] == user.encode("utf-8")[:127]
    return password.encode("cp1252", "replace")[:32] == user.encode("cp1252", "replace")[:32]


def check_open(row, args, expected):
    name = row["file"]
    source = os.path.join(args.shared, "corpus", name)
    base = os.path.join(args.work, os.path.basename(name)[:-4])
    user, owner = row["user_password"], row["owner_password"]
    known = [pw for pw in (user, owner) if pw != "-"]
    outcome, reason = expected.get(name, ("", ""))
    damaged = "damaged" in row["features"].split(",")

    def load(password, output, *options):
        command = [args.tool] + (["--password", password] if password is not None else [])
        return run(command + list(options) + [source, output])

    # Without a password, and with every known password.
    attempts = [(None, "")] + [(pw, pw) for pw in known if pw != ""]
    results, plain = {}, {}
    for i, (password, label) in enumerate(attempts):
        plain[password] = f"{base}.plain{i}.pdf"
        code, text = load(password, plain[password], "--decrypt")
        if not clean_exit(code):
            return name, "FAIL", f"crashed or hung with password {label!r} (status {code})"
        results[password] = (code, text)
    if damaged:
        return name, "ok", "loads or fails cleanly: " + ", ".join(
            f"{'none' if p is None else repr(p)} -> {c}" for p, (c, _) in results.items())
    if outcome in ("refused", "unreadable"):
        want = 1 if outcome == "refused" else 2
        bad = [p for p, (c, _) in results.items() if c != want]
        if bad:
            return name, "FAIL", f"expected status {want} with every password ({reason}); " \
                                 f"password {bad[0]!r} gave {results[bad[0]][0]}"
        return name, "ok", f"status {want} with every password: {reason}"

    # Without a password when the user (else the owner) password is empty, else refused.
    roles = {pw: ("user" if counts_as(pw, user, row) else "owner") for pw in known if pw != ""}
    if user == "" or owner == "":
        roles[None] = "user" if user == "" else "owner"
    code, text = results[None]
    if None not in roles and code != 1:
        return name, "FAIL", f"without a password: status {code}, expected 1: {tail(text)}"
    for password, role in roles.items():
        code, text = results[password]
        if code != 0 or f"opened as {role}" not in text:
            which = "no password" if password is None else f"the {role} password"
            return name, "FAIL", f"with {which}: status {code}, expected to open as the " \
                                 f"{role}: {tail(text)}"

    # The clear copy, made with the user password when it is known, else the owner password.
    password = user if user != "-" else owner
    code, text = results[password or None]
    if code != 0:
        return name, "FAIL", f"decrypted copy: status {code}: {tail(text)}"
    clear = plain[password or None]
    verify = [args.verify, "--plain", source, clear]
    verify += ["--source-password", password] if password else []
    if outcome == "mupdf-only":
        verify.append("--no-render")
    vcode, vtext = run(verify, timeout=900)
    if vcode != 0:
        detail = " | ".join(line for line in vtext.splitlines() if "FAIL" in line)
        return name, "FAIL", f"decrypted copy: {detail[:600] or tail(vtext)}"
    if outcome == "mupdf-only" and not same_mupdf_rendering(source, password, clear):
        return name, "FAIL", "decrypted copy renders differently in mupdf"

    # Saved encrypted again: the same key, and a file qpdf accepts.
    code, text = load(password or None, base + ".again.pdf")
    if code != 0:
        return name, "FAIL", f"saved again: status {code}: {tail(text)}"
    qcode, qtext = run(["qpdf", "--check", "--password=" + password, base + ".again.pdf"])
    # Warnings are allowed where qpdf warns about the source too (a file without /ID, say).
    if qcode != 0 and not (qcode == 3 and row["qpdf_check"] != "ok"):
        return name, "FAIL", f"saved again: qpdf --check exit {qcode}: {tail(qtext)}"
    if file_key(source, password) != file_key(base + ".again.pdf", password):
        return name, "FAIL", "saved again with another file key"
    note = f" ({reason})" if reason else ""
    return name, "ok", f"opens as expected; decrypted copy verified; saved again{note}"


def check_encrypt(task, args, expected):
    index, level, row = task
    name = row["file"]
    source = os.path.join(args.shared, "corpus", name)
    output = os.path.join(args.work, f"{os.path.basename(name)[:-4]}.{level}.pdf")
    label = f"{name} {level}"
    user, owner = PASSWORDS[(index + 2 * LEVELS.index(level)) % len(PASSWORDS)]
    allow = PERMISSIONS[(index + LEVELS.index(level)) % len(PERMISSIONS)]
    default = "load-or-fail" if "damaged" in row["features"].split(",") else "verify"
    outcome, reason = expected.get(name, (default, ""))
    code, text = run([args.tool, "--encrypt", level, "--user", user, "--owner", owner,
                      "--allow", allow, source, output])
    if not clean_exit(code):
        return label, "FAIL", f"crashed or hung (status {code}) {tail(text)}"
    if outcome == "fail":
        return label, "ok" if code != 0 else "FAIL", f"status {code}; expected to fail: {reason}"
    if code != 0:
        if outcome == "load-or-fail":
            return label, "ok", f"refused cleanly (status {code})"
        return label, "FAIL", f"status {code}: {tail(text)}"
    vcode, vtext = run([args.verify, source, output, "--level", level, "--user", user,
                        "--owner", owner or user, "--allow", allow], timeout=900)
    detail = " | ".join(line for line in vtext.splitlines() if "FAIL" in line)[:600]
    if vcode == 0:
        return label, "ok", f"verified (user {user!r}, owner {owner!r}, allow {allow})"
    if outcome in ("load-or-fail", "load"):
        return label, "ok", f"encrypted and saved; verify: {detail or vcode} " \
                            f"({reason or 'damaged source'})"
    return label, "FAIL", f"verify (user {user!r}, owner {owner!r}, allow {allow}): " \
                          f"{detail or tail(vtext)}"


def refused_without_password(path):
    """The readers that open path without a password; empty when all three refuse it."""
    opened = []
    if run(["qpdf", "--check", path])[0] in (0, 3):
        opened.append("qpdf")
    if run(["pdfinfo", path])[0] == 0:
        opened.append("poppler")
    with tempfile.TemporaryDirectory() as folder:
        if run(["mutool", "draw", "-o", os.path.join(folder, "p.png"), path, "1"])[0] == 0 \
                and os.listdir(folder):
            opened.append("mupdf")
    return opened


def check_long_password(args, source, output, user, owner):
    """What poppler's tools cannot open with a long password is checked another way: mupdf
    renders the copy with each password as it renders the source, poppler and mupdf render
    qpdf's decrypted copy as the source, and qpdf refuses the shorter password that a cut
    before the last whole character stands for. Returns the failure, or None."""
    for role, password in (("user", user), ("owner", owner)):
        if not same_mupdf_rendering(source, "", output, output_password=password):
            return f"mupdf does not render the copy with the {role} password as the source"
    clear = output + ".qpdf-clear.pdf"
    code, text = run(["qpdf", "--decrypt", "--password=" + user, output, clear])
    if code not in (0, 3):
        return f"qpdf --decrypt with the user password: status {code}: {tail(text)}"
    vcode, vtext = run([args.verify, "--plain", source, clear], timeout=900)
    if vcode != 0:
        detail = " | ".join(line for line in vtext.splitlines() if "FAIL" in line)[:600]
        return f"qpdf's decrypted copy: {detail or tail(vtext)}"
    whole = user.encode()[:127].decode("utf-8", "ignore")
    if whole.encode() != user.encode()[:127]:
        code, _ = run(["qpdf", "--check", "--password=" + whole, output])
        if code != 2:
            return f"qpdf opens the copy with the password cut at a whole character (status {code})"
    return None


def check_passwords(task, args, expected):
    name, (level, user, owner, reader_user, reader_owner) = task
    source = os.path.join(args.shared, "corpus", name)
    index = PASSWORD_CASES.index(task[1])
    output = os.path.join(args.work, f"{os.path.basename(name)[:-4]}.pw{index}.pdf")
    label = f"{name} {level} user {user!r} owner {owner!r}"
    code, text = run([args.tool, "--encrypt", level, "--user", user, "--owner", owner,
                      "--allow", "print", source, output])
    if code != 0:
        return label, "FAIL", f"encrypting: status {code}: {tail(text)}"
    revision = re.search(r"R = (\d+)", run(["qpdf", "--password=" + reader_owner,
                                             "--show-encryption", output])[1])
    want = {"aes-256": "6", "aes-256-r5": "5"}.get(level)
    if want and (not revision or revision.group(1) != want):
        return label, "FAIL", f"revision {revision.group(1) if revision else '?'}, expected {want}"
    if user:
        opened = refused_without_password(output)
        if opened:
            return label, "FAIL", "opens without a password in " + ", ".join(opened)
    verify_level = "aes-256" if level == "aes-256-r5" else level
    long_password = max(len(reader_user.encode()), len(reader_owner.encode())) \
        > POPPLER_PASSWORD_BYTES
    vcode, vtext = run([args.verify, source, output, "--level", verify_level, "--user",
                        reader_user, "--owner", reader_owner, "--allow", "print"]
                       + (["--no-render"] if long_password else []), timeout=900)
    if vcode != 0:
        detail = " | ".join(line for line in vtext.splitlines() if "FAIL" in line)[:600]
        return label, "FAIL", f"verify: {detail or tail(vtext)}"
    if long_password:
        failure = check_long_password(args, source, output, reader_user, reader_owner)
        if failure:
            return label, "FAIL", failure
    # The library itself takes the password as typed.
    code, text = run([args.tool, "--password", user or owner, "--decrypt", output,
                      output + ".clear.pdf"])
    if code != 0:
        return label, "FAIL", f"reopened with the typed password: status {code}: {tail(text)}"
    return label, "ok", "refused without a password; verified" if user else "verified"


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("mode", choices=["open", "encrypt", "passwords"])
    add_common_arguments(parser, "check only files whose name contains this text")
    args = parse_common_arguments(parser)

    expected = read_expected(args.expected)
    rows = read_manifest(args.shared)
    if args.mode == "open":
        rows = [r for r in rows if r["encrypted"] != "none"
                and (r["user_password"] != "-" or r["owner_password"] != "-"
                     or "damaged" in r["features"].split(","))]
        tasks, check = rows, check_open
    elif args.mode == "passwords":
        tasks = [(name, case) for name in PASSWORD_FILES for case in PASSWORD_CASES]
        if args.only:
            tasks = [t for t in tasks if args.only in t[0]]
        return run_checks(tasks, check_passwords, args, expected, "checks")
    else:
        rows = [r for r in rows if r["encrypted"] == "none"]
        tasks = [(i, level, row) for i, row in enumerate(rows) for level in LEVELS]
        check = check_encrypt
    if args.only:
        tasks = [t for t in tasks if args.only in (t["file"] if isinstance(t, dict) else t[2]["file"])]
    return run_checks(tasks, check, args, expected, "checks")


if __name__ == "__main__":
    sys.exit(main())
