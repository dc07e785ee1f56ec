#!/usr/bin/env python3
"""sealdoc-cli.exe under Wine on files with non-ASCII names in a non-ASCII folder: every level
into an output folder, beside the sources with a suffix, and in place; each output checked
with qpdf with the user and the owner password, and the sources that must stay unchanged
compared byte for byte.

Usage: windows_smoke.py --cli EXE --wine WINE64 --shared DIR --work DIR

Without the shared corpus the files are small PDFs made here, and the test says so on one
line. The paths are given to the program as Windows spells them (Z:\\...), the drive Wine
maps to the root of this machine.
"""
import argparse
import hashlib
import os
import shutil
import subprocess
import sys
import time

USER_PW = "Us3r-pw-7f1c"
OWNER_PW = "0wn3r-pw-92ad"
LEVELS = ["rc4-40", "rc4-128", "aes-128", "aes-256"]
# Corpus files: a classic table, a cross-reference stream with object streams, a hybrid file.
CORPUS = ["plain-reportlab.pdf", "xrefstream-objstm-foxit.pdf", "hybrid-word365.pdf"]
NAMES = ["Überprüfung_résumé_日本語.pdf", "Ĳssel-Ørsted_Ελληνικά.pdf", "Отчёт 2024.PDF"]
FOLDER = "Ordner_façade_データ"


def small_pdf(text):
    """A one-page PDF with a classic cross-reference table."""
    content = b"BT /F1 12 Tf 20 100 Td (" + text.encode() + b") Tj ET"
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
        b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
    ]
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return bytes(out)


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


class Smoke:
    def __init__(self, args):
        self.args = args
        self.failures = []
        self.sources = {}  # name -> bytes

    def fail(self, text):
        self.failures.append(text)
        print("FAIL: " + text)

    def place(self, folder):
        """The sources, copied into folder (made); their paths."""
        os.makedirs(folder, exist_ok=True)
        paths = []
        for name, data in self.sources.items():
            path = os.path.join(folder, name)
            with open(path, "wb") as f:
                f.write(data)
            paths.append(path)
        return paths

    def run(self, level, options, paths):
        command = [self.args.wine, self.args.cli, "encrypt", "--level", level, "--user-password",
                   USER_PW, "--owner-password", OWNER_PW, "-q"] + options
        command += [windows_path(p) for p in paths]
        env = dict(os.environ, WINEDEBUG="-all")
        done = subprocess.run(command, capture_output=True, env=env, timeout=300)
        if done.returncode != 0:
            self.fail("%s %s: exit status %d\n%s" % (level, options, done.returncode,
                                                     done.stderr.decode("utf-8", "replace")))
        return done

    def check_output(self, what, path, encrypted_from):
        if not os.path.isfile(path):
            self.fail("%s: %s was not written" % (what, path))
            return
        for password in (USER_PW, OWNER_PW):
            check = subprocess.run(["qpdf", "--check", "--password=" + password, path],
                                   capture_output=True)
            if check.returncode != 0:
                self.fail("%s: qpdf --check --password=%s %s\n%s" % (
                    what, password, path, check.stdout.decode() + check.stderr.decode()))
        needs = subprocess.run(["qpdf", "--requires-password", path], capture_output=True)
        if needs.returncode != 0:  # 0: a password is needed to open it
            self.fail("%s: %s opens without a password" % (what, path))
        if digest(path) == hashlib.sha256(encrypted_from).hexdigest():
            self.fail("%s: %s is the source unchanged" % (what, path))

    def main(self):
        corpus = os.path.join(self.args.shared, "corpus", "pdf")
        if all(os.path.isfile(os.path.join(corpus, name)) for name in CORPUS):
            for name, source in zip(NAMES, CORPUS):
                with open(os.path.join(corpus, source), "rb") as f:
                    self.sources[name] = f.read()
        else:
            print("corpus part skipped: %s not found; small PDFs made here are used" % corpus)
            for number, name in enumerate(NAMES):
                self.sources[name] = small_pdf("Seite %d" % (number + 1))

        work = os.path.join(self.args.work, FOLDER)
        shutil.rmtree(self.args.work, ignore_errors=True)
        for level in LEVELS:
            # Into an output folder: the sources stay as they were.
            sources = self.place(os.path.join(work, level, "quelle"))
            out = os.path.join(work, level, "ausgabe é")
            self.run(level, ["-o", windows_path(out)], sources)
            for path in sources:
                name = os.path.basename(path)
                if digest(path) != hashlib.sha256(self.sources[name]).hexdigest():
                    self.fail("%s: source %s changed" % (level, path))
                output = os.path.join(out, os.path.splitext(name)[0] + ".pdf")
                self.check_output(level + " -o", output, self.sources[name])

            # Beside the sources with a suffix.
            sources = self.place(os.path.join(work, level, "daneben"))
            self.run(level, ["--same-folder", "--suffix", "_geschützt"], sources)
            for path in sources:
                name = os.path.basename(path)
                if digest(path) != hashlib.sha256(self.sources[name]).hexdigest():
                    self.fail("%s: source %s changed" % (level, path))
                output = os.path.splitext(path)[0] + "_geschützt.pdf"
                self.check_output(level + " --same-folder", output, self.sources[name])

            # In place: each source is replaced under its own name, and nothing else is left.
            folder = os.path.join(work, level, "ersetzt")
            sources = self.place(folder)
            self.run(level, ["--in-place"], sources)
            for path in sources:
                self.check_output(level + " --in-place", path,
                                  self.sources[os.path.basename(path)])
            left = sorted(set(os.listdir(folder)) - set(self.sources))
            if left:
                self.fail("%s --in-place left %s" % (level, left))

        if self.failures:
            print("%d failures" % len(self.failures))
            return 1
        print("sealdoc-cli.exe: %d levels, 3 ways, %d files each: every output checked" % (
            len(LEVELS), len(self.sources)))
        return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--wine", required=True)
    parser.add_argument("--shared", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    start = time.monotonic()
    status = Smoke(args).main()
    print("%.0f s" % (time.monotonic() - start))
    return status


if __name__ == "__main__":
    sys.exit(main())
