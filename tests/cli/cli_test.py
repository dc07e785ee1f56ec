#!/usr/bin/env python3
"""Drives the real sealdoc-cli on files of the shared corpus: every level with two permission
sets checked by pdf-verify, passwords a level cannot hold, warnings, output naming, sources
replaced in place (and links that must not be), file modes, refusals, parallel workers, exit
statuses, the JSON report, dry runs, Ctrl-C and termination requests, file-size limits, full
devices, outputs another run holds, the info command, and that passwords never leak.

Usage: cli_test.py --cli PATH --shared DIR --work DIR --producer TEXT [unittest options]

Without the shared folder (its corpus and pdf-verify) the test says so on one line and passes,
unless the environment variable CI is "true": there a missing folder is a failure.
"""
import argparse
import concurrent.futures
import fcntl
import json
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import time
import unittest

ARGS = None
USER_PW = "Us3r-pw-7f1c"
OWNER_PW = "0wn3r-pw-92ad"
CREATOR = "ZUD Ideruredid"
ENCRYPTED_TEXT = "is already encrypted. Please remove pdf security first to re-encrypt."

# Small, clean corpus files (read in place or copied into the work folder).
REPORTLAB = "plain-reportlab.pdf"  # 4 pages, classic table
FOXIT = "xrefstream-objstm-foxit.pdf"  # cross-reference stream and object streams
WORD = "hybrid-word365.pdf"  # hybrid file
BIG = "linearized-3heights-117pages.pdf"  # 1.8 MB, for Ctrl-C
ENC_EMPTY = "enc-rc4-40-emptypw-no-id.pdf"  # encrypted, opens without a password
ENC_USER = "enc-aes128-userpw-cpdf.pdf"  # encrypted, needs a password


def corpus(name):
    return os.path.join(ARGS.shared, "corpus", "pdf", name)


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def show_encryption(path, password):
    """qpdf's view of an output's encryption, as "key = value" pairs."""
    p = subprocess.run(["qpdf", "--show-encryption", "--password=" + password, path],
                       capture_output=True, text=True)
    return dict(l.split(" = ", 1) for l in p.stdout.splitlines() if " = " in l)


class CliCase(unittest.TestCase):
    """Each test gets an empty folder and password files; every run's output is kept so that
    the leak check at the end of each test sees all of it."""

    def setUp(self):
        self.dir = os.path.join(ARGS.work, self.id().split(".")[-1])
        shutil.rmtree(self.dir, ignore_errors=True)
        os.makedirs(self.dir)
        self.user_file = self.path("user.txt", USER_PW + "\n")
        self.owner_file = self.path("owner.txt", "  " + OWNER_PW + "\r\n")
        self.seen = []

    def tearDown(self):
        for text in self.seen:
            self.assertNotIn(USER_PW, text)
            self.assertNotIn(OWNER_PW, text)

    def path(self, name, text=None, copy_of=None):
        full = os.path.join(self.dir, name)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        if text is not None:
            with open(full, "w", encoding="utf-8") as f:
                f.write(text)
        if copy_of is not None:
            shutil.copyfile(copy_of, full)
        return full

    def folder(self, name):
        full = os.path.join(self.dir, name)
        os.makedirs(full, exist_ok=True)
        return full

    def run_cli(self, *args, stdin=None, passwords=True):
        cmd = [ARGS.cli] + list(args)
        if passwords:
            cmd[2:2] = ["--user-password-file", self.user_file, "--owner-password-file", self.owner_file]
        done = subprocess.run(cmd, input=stdin, capture_output=True, text=True, timeout=600,
                              errors="replace")
        self.seen += [done.stdout, done.stderr]
        return done

    def report(self, done):
        data = json.loads(done.stdout)
        self.seen.append(json.dumps(data))
        return data

    def verify(self, jobs):
        """Runs pdf-verify on (source, output, arguments) in parallel; all must pass."""
        tool = os.path.join(ARGS.shared, "tools", "pdf-verify")

        def one(job):
            source, output, extra = job
            p = subprocess.run([tool, source, output] + extra, capture_output=True, text=True)
            return output, p.returncode, p.stdout + p.stderr

        with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
            for output, code, text in pool.map(one, jobs):
                self.assertEqual(code, 0, "%s: %s" % (output, text[-1500:]))

    def listing(self, folder):
        return sorted(os.listdir(folder))

    def tree(self, folder):
        """Every file below folder, hidden ones included, as sorted relative paths."""
        return sorted(os.path.relpath(os.path.join(d, n), folder)
                      for d, _, names in os.walk(folder) for n in names)


class EncryptLevels(CliCase):
    def test_each_level_with_two_permission_sets_verifies(self):
        cases = [
            ("rc4-40", "none"), ("rc4-40", "print,copy,annotate"),
            ("rc4-128", "none"), ("rc4-128", "print,print-high,modify,fill-forms"),
            ("aes-128", "none"), ("aes-128", "all"),
            ("aes-256", "none"), ("aes-256", "copy,annotate,accessibility,assemble"),
        ]
        sources = [corpus(REPORTLAB), corpus(FOXIT), corpus(WORD)]
        jobs = []
        for n, (level, allow) in enumerate(cases):
            out = self.folder("out%d" % n)
            done = self.run_cli("encrypt", "-q", "--level", level, "--allow", allow, "-o", out, *sources)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertEqual(done.stdout, "")
            for s in sources:
                extra = ["--level", level, "--user", USER_PW, "--owner", OWNER_PW, "--allow", allow,
                         "--pages", "2"]
                if n % 2:
                    extra += ["--creator", CREATOR, "--producer", ARGS.producer]
                jobs.append((s, os.path.join(out, os.path.basename(s)), extra))
        self.verify(jobs)

    def test_password_sources_and_no_stamp(self):
        # Only an owner password, from standard input; the user password stays empty. The
        # default level is 256-bit AES at revision 6.
        out = self.folder("owner-only")
        done = self.run_cli("encrypt", "-q", "--owner-password-file", "-", "-o", out, "--no-stamp",
                            "--report", "-", corpus(REPORTLAB), stdin=" %s \n" % OWNER_PW,
                            passwords=False)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(self.report(done)["level"], "aes-256")
        self.assertEqual(show_encryption(os.path.join(out, REPORTLAB), OWNER_PW)["R"], "6")
        # Both from standard input: the user password is the first line.
        both = self.folder("both-stdin")
        done = self.run_cli("encrypt", "-q", "--user-password-file", "-", "--owner-password-file", "-",
                            "-o", both, "--level", "aes-256", corpus(REPORTLAB),
                            stdin="%s\n%s\n" % (USER_PW, OWNER_PW), passwords=False)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.verify([
            (corpus(REPORTLAB), os.path.join(out, REPORTLAB),
             ["--level", "aes-256", "--user", "", "--owner", OWNER_PW, "--no-render",
              "--creator", "ReportLab PDF Library - www.reportlab.com"]),
            (corpus(REPORTLAB), os.path.join(both, REPORTLAB),
             ["--level", "aes-256", "--user", USER_PW, "--owner", OWNER_PW, "--no-render"]),
        ])

    def test_password_given_as_text_leaves_the_process_title(self):
        # The owner password is read from a pipe kept open, so the process waits after reading
        # its arguments; its command line must no longer show the user password.
        out = self.folder("out")
        cmd = [ARGS.cli, "encrypt", "-q", "--user-password", USER_PW, "--owner-password-file", "-",
               "-o", out, corpus(REPORTLAB)]
        p = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
        try:
            title = b""
            for _ in range(100):
                time.sleep(0.05)
                with open("/proc/%d/cmdline" % p.pid, "rb") as f:
                    title = f.read()
                if USER_PW.encode() not in title:
                    break
            self.assertNotIn(USER_PW.encode(), title)
        finally:
            stdout, stderr = p.communicate(OWNER_PW + "\n", timeout=120)
        self.seen += [stdout, stderr]
        self.assertEqual(p.returncode, 0, stderr)
        self.verify([(corpus(REPORTLAB), os.path.join(out, REPORTLAB),
                      ["--level", "aes-256", "--user", USER_PW, "--owner", OWNER_PW, "--no-render"])])


class Passwords(CliCase):
    def test_a_password_the_level_cannot_hold_is_refused_before_anything_is_written(self):
        good = self.path("in/good.pdf", copy_of=corpus(REPORTLAB))
        out = self.folder("out")
        report = os.path.join(self.dir, "report.json")
        cases = [
            # level option, user password, owner password, parts of the message
            (["--level", "rc4-40"], "пароль", OWNER_PW,
             ["user password", "40-bit RC4", '"п"', "256-bit AES", "--level aes-256"]),
            (["--level", "rc4-128"], USER_PW, "日本語",
             ["owner password", "128-bit RC4", '"日"', "256-bit AES"]),
            (["--level", "aes-128"], "Grüße пароль", "",
             ["user password", "128-bit AES", '"п"', "256-bit AES"]),
            ([], "bell\x07inside", OWNER_PW, ["user password", "256-bit AES", "U+0007"]),
        ]
        for options, user, owner, parts in cases:
            files = ["--user-password-file", self.path("u.txt", user + "\n")]
            if owner:
                files += ["--owner-password-file", self.path("o.txt", owner + "\n")]
            done = self.run_cli("encrypt", *files, "-o", out, "--report", report, *options, good,
                                passwords=False)
            self.assertEqual(done.returncode, 2, (options, done.stderr))
            for part in parts:
                self.assertIn(part, done.stderr, options)
            self.assertIn("sealdoc-cli encrypt --help", done.stderr)
            self.assertEqual(self.listing(out), [], options)
            self.assertFalse(os.path.exists(report), options)
        # The same Cyrillic and CJK passwords are taken at the default level.
        done = self.run_cli("encrypt", "-q", "--user-password-file", self.path("u.txt", "пароль\n"),
                            "--owner-password-file", self.path("o.txt", "日本語\n"), "-o", out, good,
                            passwords=False)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.verify([(good, os.path.join(out, "good.pdf"),
                      ["--level", "aes-256", "--user", "пароль", "--owner", "日本語", "--no-render"])])

    def test_a_byte_order_mark_is_not_part_of_the_password(self):
        # From a file written by an editor that starts UTF-8 with a mark, and from standard
        # input, where only the first line can carry it.
        bom = "\ufeff"
        user_file = self.path("user-bom.txt", bom + USER_PW + "\r\n")
        out = self.folder("out")
        done = self.run_cli("encrypt", "-q", "--user-password-file", user_file, "--owner-password-file",
                            "-", "-o", out, corpus(REPORTLAB), stdin=bom + OWNER_PW + "\n",
                            passwords=False)
        self.assertEqual(done.returncode, 0, done.stderr)
        both = self.folder("both")
        done = self.run_cli("encrypt", "-q", "--user-password-file", "-", "--owner-password-file", "-",
                            "-o", both, corpus(REPORTLAB), stdin="%s%s\n%s\n" % (bom, USER_PW, OWNER_PW),
                            passwords=False)
        self.assertEqual(done.returncode, 0, done.stderr)
        extra = ["--level", "aes-256", "--user", USER_PW, "--owner", OWNER_PW, "--no-render"]
        self.verify([(corpus(REPORTLAB), os.path.join(out, REPORTLAB), extra),
                     (corpus(REPORTLAB), os.path.join(both, REPORTLAB), extra)])


WEAK_RC4_40 = ["--level rc4-40 is broken by today's tools", "only for old readers"]


class Warnings(CliCase):
    def test_weaker_protection_than_asked_is_said_once_on_stderr_and_in_the_report(self):
        sources = [corpus(REPORTLAB), corpus(FOXIT)]
        user_only = ["--user-password-file", self.user_file]
        both = user_only + ["--owner-password-file", self.owner_file]
        cases = [
            # passwords and options, parts of each warning in order
            (user_only + ["--allow", "print"], [["owner password is empty", "every permission"]]),
            (user_only + ["--allow", "all"], []),
            (both + ["--allow", "print"], []),
            (both + ["--level", "rc4-40", "--allow", "print,fill-forms,accessibility"],
             [["fill-forms", "follows annotate"], ["accessibility", "follows copy"],
              ["print-high", "follows print"], WEAK_RC4_40]),
            (user_only + ["--level", "rc4-40", "--allow", "assemble"],
             [["owner password is empty"], ["assemble", "follows modify"], WEAK_RC4_40]),
            (both + ["--level", "rc4-40", "--allow", "print,print-high,copy,accessibility"],
             [WEAK_RC4_40]),
            (both + ["--level", "rc4-128"], [["--level rc4-128 is broken", "only for old readers"]]),
            (both + ["--level", "aes-128"], []),
        ]
        for n, (options, expected) in enumerate(cases):
            out = self.folder("out%d" % n)
            done = self.run_cli("encrypt", "-q", "--report", "-", "-o", out, *options, *sources,
                                passwords=False)
            self.assertEqual(done.returncode, 0, (options, done.stderr))
            lines = [l[len("sealdoc-cli: warning: "):] for l in done.stderr.splitlines()
                     if l.startswith("sealdoc-cli: warning: ")]
            self.assertEqual(len(lines), len(done.stderr.splitlines()), done.stderr)
            self.assertEqual(len(lines), len(expected), (options, done.stderr))
            for line, parts in zip(lines, expected):
                for part in parts:
                    self.assertIn(part, line, options)
            self.assertEqual(self.report(done)["warnings"], lines, options)

    def test_what_a_copy_no_longer_is_is_said_once_per_file(self):
        signed = self.path("in/signed.pdf")
        with open(signed, "wb") as f:
            f.write(minimal_pdf("/Title (form)", "/AcroForm << /Fields [5 0 R] >> ",
                                ["<< /FT /Sig /T (Signature1) /V << /Type /Sig /Contents <00> >> >>"]))
        pdfa = corpus("plain-ghostscript-pdfa.pdf")
        expected = {pdfa: [['"%s" declares PDF/A' % pdfa, "an encrypted copy is not PDF/A"]],
                    signed: [['"%s" has signed signature fields' % signed, "do not validate"]],
                    corpus(REPORTLAB): []}
        out = self.folder("out")
        done = self.run_cli("encrypt", "-q", "--report", "-", "-o", out, *expected)
        self.assertEqual(done.returncode, 0, done.stderr)
        lines = [l[len("sealdoc-cli: warning: "):] for l in done.stderr.splitlines()
                 if l.startswith("sealdoc-cli: warning: ")]
        self.assertEqual(len(lines), len(done.stderr.splitlines()), done.stderr)
        records = {r["source"]: r for r in self.report(done)["files"]}
        for source, warnings in expected.items():
            said = [l for l in lines if '"%s"' % source in l]
            self.assertEqual(said, records[source]["warnings"], source)
            self.assertEqual(len(said), len(warnings), (source, done.stderr))
            for line, parts in zip(said, warnings):
                for part in parts:
                    self.assertIn(part, line)
        # The PDF/A copy's packet claims no conformance and dates itself as the dictionary.
        copy = os.path.join(out, os.path.basename(pdfa))
        meta = subprocess.run(["pdfinfo", "-meta", "-upw", USER_PW, copy], capture_output=True,
                              text=True).stdout
        self.assertIn("xmpmeta", meta)
        self.assertNotIn("pdfaid", meta)
        dates = re.findall(r"<xmp:(?:ModifyDate|MetadataDate)>([^<]*)<", meta)
        self.assertEqual(len(dates), 2, meta)
        self.assertEqual(dates[0], dates[1])
        self.assertFalse(dates[0].startswith("2023"), meta)  # the source's own date was 2023
        self.verify([(pdfa, copy, ["--level", "aes-256", "--user", USER_PW, "--owner", OWNER_PW,
                                   "--creator", CREATOR])])

    def test_print_high_alone_allows_printing_at_full_quality(self):
        out = self.folder("out")
        done = self.run_cli("encrypt", "-q", "--allow", "print-high", "--report", "-", "-o", out,
                            corpus(REPORTLAB))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(self.report(done)["allow"], ["print", "print-high"])
        self.verify([(corpus(REPORTLAB), os.path.join(out, REPORTLAB),
                      ["--level", "aes-256", "--user", USER_PW, "--owner", OWNER_PW,
                       "--allow", "print,print-high", "--no-render"])])


class Naming(CliCase):
    def test_output_names(self):
        report = self.path("in/Report.PDF", copy_of=corpus(REPORTLAB))
        out = self.folder("out")
        cases = [
            (["-o", out, "--suffix", "-Output"], os.path.join(out, "Report-Output.pdf")),
            (["--same-folder", "--suffix", "-Output"], self.path("in/Report-Output.pdf")),
            (["--same-folder", "--prefix", "enc_"], self.path("in/enc_Report.pdf")),
            (["-o", out, "--prefix", " \tp_ ", "--suffix", " _s\t"], os.path.join(out, "p_Report_s.pdf")),
            (["-o", out + "/"], os.path.join(out, "Report.pdf")),
        ]
        for options, expected in cases:
            done = self.run_cli("encrypt", "-q", "--report", "-", *options, report)
            self.assertEqual(done.returncode, 0, "%s: %s" % (options, done.stderr))
            record = self.report(done)["files"][0]
            self.assertEqual(os.path.normpath(record["output"]), expected, options)
            self.assertTrue(os.path.isfile(expected), options)

    def test_sources_are_replaced_only_in_place(self):
        original = self.path("in/plain.pdf", copy_of=corpus(REPORTLAB))
        before = read_bytes(original)
        done = self.run_cli("encrypt", "--same-folder", original)
        self.assertEqual(done.returncode, 2)
        self.assertIn("--in-place", done.stderr)
        # An output folder that is the source's own folder: refused per file.
        done = self.run_cli("encrypt", "-o", os.path.dirname(original), original)
        self.assertEqual(done.returncode, 1)
        self.assertIn("would replace the document itself", done.stderr)
        self.assertEqual(read_bytes(original), before)

        # In place, each source keeps its own name, whatever the letter case of ".pdf".
        upper = self.path("in/Report.PDF", copy_of=corpus(FOXIT))
        done = self.run_cli("encrypt", "-q", "--in-place", "--report", "-", original, upper)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual([f["output"] for f in self.report(done)["files"]], [original, upper])
        self.assertEqual(self.listing(os.path.dirname(original)), ["Report.PDF", "plain.pdf"])
        extra = ["--level", "aes-256", "--user", USER_PW, "--owner", OWNER_PW, "--no-render"]
        self.verify([(corpus(REPORTLAB), original, extra), (corpus(FOXIT), upper, extra)])

    def test_read_only_sources_and_existing_outputs_are_kept_when_asked(self):
        read_only = self.path("in/read-only.pdf", copy_of=corpus(REPORTLAB))
        os.chmod(read_only, 0o444)
        before = read_bytes(read_only)
        done = self.run_cli("encrypt", "--in-place", read_only)
        self.assertEqual(done.returncode, 1)
        self.assertIn('"%s" was not replaced: it is read-only' % read_only, done.stderr)
        self.assertEqual(read_bytes(read_only), before)
        done = self.run_cli("encrypt", "-q", "--in-place", "--force", read_only)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertNotEqual(read_bytes(read_only), before)
        self.assertEqual(os.stat(read_only).st_mode & 0o777, 0o444)

        # By default an existing output is replaced; with --no-clobber it stays and only its
        # source fails, while the others are done.
        sources = [self.path("src/a.pdf", copy_of=corpus(REPORTLAB)),
                   self.path("src/b.pdf", copy_of=corpus(FOXIT))]
        out = self.folder("out")
        existing = self.path("out/a.pdf", "kept\n")
        done = self.run_cli("encrypt", "-q", "-n", "-o", out, "--report", "-", *sources)
        self.assertEqual(done.returncode, 1)
        self.assertEqual([f["status"] for f in self.report(done)["files"]], ["refused", "encrypted"])
        self.assertIn('its output "%s" exists already' % existing, done.stderr)
        self.assertEqual(read_bytes(existing), b"kept\n")
        done = self.run_cli("encrypt", "-q", "-o", out, *sources)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertNotEqual(read_bytes(existing), b"kept\n")

    def test_links_are_never_replaced_in_place(self):
        real = self.path("in/real.pdf", copy_of=corpus(REPORTLAB))
        link = os.path.join(self.dir, "in", "link.pdf")
        os.symlink(real, link)
        hard = self.path("in/hard.pdf", copy_of=corpus(FOXIT))
        os.link(hard, os.path.join(self.folder("elsewhere"), "same.pdf"))
        before = {p: read_bytes(p) for p in (real, hard)}
        done = self.run_cli("encrypt", "--in-place", "--report", "-", link, hard)
        self.assertEqual(done.returncode, 1)
        files = self.report(done)["files"]
        self.assertEqual([f["status"] for f in files], ["refused", "refused"])
        self.assertIn('"%s" was not encrypted: it is a symbolic link to "%s"' % (link, real),
                      files[0]["reason"])
        self.assertIn("leave \"%s\" in clear" % real, files[0]["reason"])
        self.assertIn('"%s" was not encrypted: it has 2 names (hard links)' % hard, files[1]["reason"])
        for f in files:
            self.assertIn(f["reason"], done.stderr)
        self.assertTrue(os.path.islink(link))
        self.assertEqual({p: read_bytes(p) for p in before}, before)

    def test_file_modes_are_not_widened(self):
        in_place = self.path("in/private.pdf", copy_of=corpus(REPORTLAB))
        copied = self.path("in/other.pdf", copy_of=corpus(REPORTLAB))
        for p in (in_place, copied):
            os.chmod(p, 0o600)
        out = self.folder("out")
        self.assertEqual(self.run_cli("encrypt", "-q", "--in-place", in_place).returncode, 0)
        self.assertEqual(self.run_cli("encrypt", "-q", "-o", out, copied).returncode, 0)
        self.assertEqual(os.stat(in_place).st_mode & 0o7777, 0o600)
        self.assertEqual(os.stat(os.path.join(out, "other.pdf")).st_mode & 0o077, 0)

    def test_two_sources_with_one_output_name(self):
        first = self.path("a/doc.pdf", copy_of=corpus(REPORTLAB))
        second = self.path("b/doc.pdf", copy_of=corpus(FOXIT))
        out = self.folder("out")
        done = self.run_cli("encrypt", "-q", "-o", out, "--report", "-", first, second)
        self.assertEqual(done.returncode, 1)
        files = self.report(done)["files"]
        self.assertEqual([f["status"] for f in files], ["encrypted", "refused"])
        self.assertIn('is already the output of "%s"' % first, files[1]["reason"])
        self.assertIn(second, done.stderr)
        self.assertEqual(self.listing(out), ["doc.pdf"])
        self.assertEqual(files[0]["pages"], 4)


class Refusals(CliCase):
    def test_bad_files_are_reported_and_the_run_goes_on(self):
        good = self.path("in/good.pdf", copy_of=corpus(REPORTLAB))
        text = self.path("in/notes.pdf", "just text\n")
        missing = os.path.join(self.dir, "in", "missing.pdf")
        out = self.folder("out")
        sources = [corpus(ENC_EMPTY), corpus(ENC_USER), text, missing, good]
        done = self.run_cli("encrypt", "-o", out, *sources)
        self.assertEqual(done.returncode, 1)
        lines = done.stderr.splitlines()
        for path, why in [(corpus(ENC_EMPTY), ENCRYPTED_TEXT), (corpus(ENC_USER), ENCRYPTED_TEXT),
                          (text, "could not be read as a PDF"), (missing, "does not exist")]:
            self.assertEqual(len([l for l in lines if '"%s"' % path in l and why in l]), 1,
                             "%s: %s" % (path, done.stderr))
        self.assertIn("1 of 5 files encrypted and verified, 4 refused.", done.stderr)
        self.assertEqual(self.listing(out), ["good.pdf"])

    def test_damaged_files_are_repaired_and_said_so_or_refused_with_the_reason(self):
        out = self.folder("out")
        repaired = corpus("damaged-hybrid-word2019.pdf")
        # A copy of a sound file cut inside an object its pages use: no copy can show them.
        cut = self.path("in/cut.pdf")
        with open(corpus(REPORTLAB), "rb") as f:
            data = f.read()
        with open(cut, "wb") as f:
            f.write(data[: len(data) * 3 // 4])
        done = self.run_cli("encrypt", "-o", out, "--report", "-", repaired, cut)
        self.assertEqual(done.returncode, 1, done.stderr)
        files = {f["source"]: f for f in self.report(done)["files"]}
        self.assertEqual(files[repaired]["status"], "encrypted")
        self.assertTrue(files[repaired]["repaired"])
        self.assertTrue(files[repaired]["repairs"])
        self.assertIn("sealdoc-cli: repaired: " + repaired + ": " + files[repaired]["repairs"][0],
                      done.stderr)
        self.assertFalse(files[cut]["repaired"])
        # A refusal names what is wrong, not only that the file could not be read.
        self.assertRegex(files[cut]["reason"], r"could not be read as a PDF: .+")
        self.verify([(repaired, os.path.join(out, "damaged-hybrid-word2019.pdf"),
                      ["--level", "aes-256", "--user", USER_PW, "--owner", OWNER_PW])])


class Runs(CliCase):
    def make_tree(self):
        root = self.folder("tree")
        for i, name in enumerate([REPORTLAB, FOXIT, WORD, REPORTLAB, FOXIT, WORD]):
            self.path("tree/f%d.pdf" % i, copy_of=corpus(name))
        self.path("tree/sub/g.PDF", copy_of=corpus(FOXIT))
        self.path("tree/sub/deeper/h.pdf", copy_of=corpus(WORD))
        self.path("tree/.hidden/i.pdf", copy_of=corpus(WORD))
        self.path("tree/sub/enc.pdf", copy_of=corpus(ENC_EMPTY))
        self.path("tree/sub/broken.pdf", "%PDF-1.4\nnothing else\n")
        self.path("tree/readme.txt", "not listed\n")
        os.symlink(root, os.path.join(root, "sub", "loop"))
        return root

    def test_jobs_one_and_two_give_the_same_outcomes(self):
        root = self.make_tree()
        results = []
        for jobs in ("1", "2"):
            out = self.folder("out" + jobs)
            done = self.run_cli("encrypt", "-q", "-r", "-j", jobs, "-o", out, "--suffix", "-x",
                                "--report", "-", root)
            self.assertEqual(done.returncode, 1, done.stderr)
            data = self.report(done)
            results.append(([(f["source"], os.path.relpath(f["output"], out), f["status"], f["pages"],
                              f["bytes_in"], f["reason"]) for f in data["files"]], self.tree(out)))
        self.assertEqual(results[0], results[1])
        files, written = results[0]
        names = [os.path.relpath(f[0], root) for f in files]
        self.assertEqual(names, ["f%d.pdf" % i for i in range(6)] +
                         ["sub/broken.pdf", "sub/enc.pdf", "sub/g.PDF", "sub/deeper/h.pdf"])
        self.assertEqual([f[2] for f in files], ["encrypted"] * 6 + ["refused"] * 2 + ["encrypted"] * 2)
        # Each file keeps its folder below the listed one.
        self.assertEqual(written, sorted(["f%d-x.pdf" % i for i in range(6)] +
                                         ["sub/g-x.pdf", "sub/deeper/h-x.pdf"]))

    def test_report_file_and_its_records(self):
        root = self.make_tree()
        out = self.folder("out")
        report = os.path.join(self.dir, "report.json")
        done = self.run_cli("encrypt", "-o", out, "--report", report, "--level", "rc4-128",
                            "--allow", "print", root + "/f0.pdf", root + "/sub/enc.pdf")
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stdout, "")
        with open(report, encoding="utf-8") as f:
            data = json.load(f)
        self.seen.append(json.dumps(data))
        self.assertEqual(data["level"], "rc4-128")
        self.assertEqual(data["allow"], ["print"])
        self.assertEqual(data["summary"], {"files": 2, "encrypted": 1, "ready": 0, "refused": 1,
                                           "failed": 0, "cancelled": 0, "skipped": 0, "decrypted": 0})
        ok, refused = data["files"]
        self.assertEqual(set(ok), {"source", "output", "pages", "status", "reason", "bytes_in",
                                   "bytes_out", "milliseconds", "verified", "repaired",
                                   "repairs", "warnings", "protection_before", "protection"})
        self.assertEqual((ok["repaired"], ok["repairs"], ok["warnings"]), (False, [], []))
        self.assertEqual((ok["protection_before"], ok["protection"]), ("", ""))
        self.assertEqual((ok["verified"], refused["verified"]), (True, False))
        self.assertEqual((ok["status"], ok["pages"], ok["reason"]), ("encrypted", 4, ""))
        self.assertEqual(ok["bytes_in"], os.path.getsize(root + "/f0.pdf"))
        self.assertEqual(ok["bytes_out"], os.path.getsize(os.path.join(out, "f0.pdf")))
        self.assertGreaterEqual(ok["milliseconds"], 0)
        self.assertEqual((refused["status"], refused["bytes_out"]), ("refused", 0))
        self.assertIn(ENCRYPTED_TEXT, refused["reason"])

    def test_dry_run_writes_nothing(self):
        root = self.make_tree()
        out = self.folder("out")
        before = {p: read_bytes(os.path.join(root, p)) for p in ("f0.pdf", "sub/g.PDF")}
        done = self.run_cli("encrypt", "--dry-run", "-r", "-o", out, root, passwords=False)
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertEqual(self.listing(out), [])
        lines = done.stdout.splitlines()
        self.assertEqual(len(lines), 10)
        self.assertIn("ready    %s/f0.pdf -> %s/f0.pdf (4 pages)" % (root, out), lines)
        self.assertTrue(any(l.startswith("refused") and ENCRYPTED_TEXT in l for l in lines))
        done = self.run_cli("encrypt", "--dry-run", "--in-place", root + "/f0.pdf", root + "/sub/g.PDF")
        self.assertEqual(done.returncode, 0, done.stderr)
        for p, data in before.items():
            self.assertEqual(read_bytes(os.path.join(root, p)), data)
        self.assertEqual(self.listing(root + "/sub"), ["broken.pdf", "deeper", "enc.pdf", "g.PDF", "loop"])

    def test_ctrl_c_finishes_the_file_in_progress_and_leaves_no_partial_output(self):
        src = self.folder("big")
        for i in range(30):
            self.path("big/f%02d.pdf" % i, copy_of=corpus(BIG))
        out = self.folder("out")
        report = os.path.join(self.dir, "report.json")
        cmd = [ARGS.cli, "encrypt", "-q", "-j", "1", "--user-password-file", self.user_file,
               "-o", out, "--report", report, src]
        p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        deadline = time.monotonic() + 120
        while not os.listdir(out) and time.monotonic() < deadline and p.poll() is None:
            time.sleep(0.005)
        p.send_signal(signal.SIGINT)
        stdout, stderr = p.communicate(timeout=300)
        self.seen += [stdout, stderr]
        self.assertEqual(p.returncode, 130, stderr)
        with open(report, encoding="utf-8") as f:
            files = json.load(f)["files"]
        statuses = [f["status"] for f in files]
        done = statuses.count("encrypted")
        self.assertGreaterEqual(done, 1)
        self.assertEqual(statuses, ["encrypted"] * done + ["cancelled"] * (30 - done))
        self.assertGreater(30 - done, 0, "the run ended before Ctrl-C arrived")
        # Exactly the finished files are there, each complete.
        self.assertEqual(self.listing(out), ["f%02d.pdf" % i for i in range(done)])
        for name in self.listing(out):
            check = subprocess.run(["qpdf", "--check", "--password=" + USER_PW, os.path.join(out, name)],
                                   capture_output=True, text=True)
            self.assertEqual(check.returncode, 0, name + check.stdout[-500:])


class CommandLine(CliCase):
    def test_exit_statuses_and_usage_errors(self):
        good = self.path("in/good.pdf", copy_of=corpus(REPORTLAB))
        out = self.folder("out")
        self.assertEqual(self.run_cli("encrypt", "-q", "-o", out, good).returncode, 0)
        self.assertEqual(self.run_cli("encrypt", "-q", "-o", out, good, corpus(ENC_USER)).returncode, 1)
        os.remove(os.path.join(out, "good.pdf"))
        usage = [
            ([], "name at least one PDF file or folder"),
            (["-o", out, "--bogus", good], "unknown option --bogus"),
            (["-o", out, "--level", "aes-512", good], "--level must be"),
            (["-o", out, "--level", "aes-256-r5", good], "--level must be"),
            (["-o", out, "--allow", "print,everything", good], "unknown permission"),
            (["-o", out, "--allow", "none,copy", good], "cannot be combined"),
            ([good], "choose where the encrypted files go"),
            (["-o", self.user_file, good], "exists and is not a folder"),
            (["-o", out, "-j", "0", good], "--jobs needs a number"),
            (["-o", out, "--jobs"], "--jobs needs a value"),
            (["-o", out, "--alow", "print", good], "unknown option --alow; did you mean --allow?"),
            (["-o", out, "--o", "x", good], "option --o is ambiguous: --owner-password-file"),
            (["-o", out, "-rqx", good], "unknown option -x"),
        ]
        for options, message in usage:
            done = self.run_cli("encrypt", *options)
            self.assertEqual(done.returncode, 2, options)
            self.assertIn(message, done.stderr, options)
            self.assertIn("sealdoc-cli encrypt --help", done.stderr, options)
        # No password at all, and no terminal to ask on.
        done = self.run_cli("encrypt", "-o", out, good, passwords=False, stdin="")
        self.assertEqual(done.returncode, 2)
        self.assertIn("You must choose a password.", done.stderr)
        self.assertEqual(self.listing(out), [])
        self.assertEqual(self.run_cli("frobnicate", passwords=False).returncode, 2)
        # A folder without PDF files.
        empty = self.folder("empty")
        done = self.run_cli("encrypt", "-o", out, empty)
        self.assertEqual(done.returncode, 1)
        self.assertIn('no PDF files found in "%s"' % empty, done.stderr)

    def test_conflicting_options_name_both(self):
        good = self.path("in/good.pdf", copy_of=corpus(REPORTLAB))
        out = self.folder("out")
        cases = [
            (["--in-place", "-o", out], ["--in-place", "-o/--output-dir"]),
            (["--in-place", "--prefix", "p"], ["--in-place", "--prefix"]),
            (["--in-place", "--suffix", "s"], ["--in-place", "--suffix"]),
            (["-o", out, "--same-folder", "--suffix", "s"], ["-o/--output-dir", "--same-folder"]),
            (["--in-place", "--no-clobber"], ["--in-place", "--no-clobber"]),
            (["-o", out, "--force"], ["--force", "--in-place"]),
            (["-o", out, "--level", "aes-128", "--level", "rc4-40"], ["--level", "twice"]),
            (["-o", out, "-o", self.folder("other")], ["-o/--output-dir", "twice"]),
            (["-o", out, "--user-password", "first-secret", "--user-password", "second-secret"],
             ["--user-password", "twice"]),
        ]
        for options, parts in cases:
            done = self.run_cli("encrypt", *options, good, passwords=("--user-password" not in options))
            self.assertEqual(done.returncode, 2, options)
            for part in parts:
                self.assertIn(part, done.stderr, options)
            self.assertNotIn("secret", done.stderr)
        self.assertEqual(self.listing(out), [])
        # Combined short options and prefixes of long ones are read as getopt reads them.
        done = self.run_cli("encrypt", "-rqj1", "--lev=aes-128", "--output-d", out, good)
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        self.assertEqual(show_encryption(os.path.join(out, "good.pdf"), USER_PW)["R"], "4")
        os.remove(os.path.join(out, "good.pdf"))
        # The same value twice is no conflict.
        done = self.run_cli("encrypt", "-q", "-o", out, "--level", "aes-128", "--level=aes-128", good)
        self.assertEqual(done.returncode, 0, done.stderr)

    def test_password_file_errors_name_the_file_and_the_reason(self):
        good = self.path("in/good.pdf", copy_of=corpus(REPORTLAB))
        out = self.folder("out")
        unreadable = self.path("locked.txt", USER_PW + "\n")
        os.chmod(unreadable, 0)
        cases = [
            (self.path("empty.txt", ""), "is empty"),
            (self.path("blank.txt", " \t\n" + USER_PW + "\n"), "is empty"),
            (self.folder("a-folder"), "is a folder"),
            (os.path.join(self.dir, "none.txt"), "cannot be read: no such file or directory"),
        ]
        if os.geteuid() != 0:  # root reads any file
            cases.append((unreadable, "cannot be read: permission denied"))
        for path, reason in cases:
            done = self.run_cli("encrypt", "-o", out, "--user-password-file", path, good,
                                passwords=False)
            self.assertEqual(done.returncode, 2, path)
            self.assertIn('password file "%s" %s' % (path, reason), done.stderr)
            self.assertNotIn("You must choose a password.", done.stderr)
        self.assertEqual(self.listing(out), [])

    def test_messages_name_the_real_cause(self):
        good = self.path("in/good.pdf", copy_of=corpus(REPORTLAB))
        self.path("nested/deep/a.pdf", copy_of=corpus(REPORTLAB))
        a_file = self.path("a-file", "not a folder\n")
        out = os.path.join(self.dir, "out")
        pw = ["--user-password", "u-pw", "--owner-password", "o-pw"]
        # (arguments, standard input, exit status, what the message must say)
        cases = [
            (["encrypt", "-o", os.path.join(a_file, "out"), good],
             None, 2, 'the output folder "%s" cannot be used: not a directory' % os.path.join(a_file, "out")),
            (["encrypt", "-o", out, os.path.join(a_file, "x.pdf")],
             None, 1, 'Document "%s" could not be opened: Not a directory' % os.path.join(a_file, "x.pdf")),
            (["encrypt", "-o", out, os.path.join(self.dir, "none.pdf")], None, 1, "does not exist"),
            (["encrypt", "-o", out, "--report", os.path.join(a_file, "r.json"), good],
             None, 2, "its folder cannot be made: not a directory"),
            (["encrypt", "-o", out, self.folder("nested")],
             None, 1, "it has PDF files in subfolders: add -r"),
            (["encrypt", "-o", out, corpus(ENC_USER)], None, 1, "--skip-encrypted"),
            (["encrypt", "-o", out, "--flat", good], None, 2, "--flat needs -r/--recursive"),
            (["info", a_file], None, 1, "could not be read as a PDF: no %PDF- header"),
            (["info", os.path.join(a_file, "x.pdf")], None, 1, "could not be opened: Not a directory"),
            (["info", corpus(ENC_USER)], None, 1, "--password or --password-file opens it"),
        ]
        stdin_cases = [
            ("u-pw\n", "standard input ended before line 2, the owner password"),
            ("u-pw\n \n", "line 2 of standard input, the owner password, is empty"),
            ("", "standard input ended before line 1, the user password"),
        ]
        for text, message in stdin_cases:
            cases.append((["encrypt", "--user-password-file", "-", "--owner-password-file", "-",
                           "-o", out, good], text, 2, message))
        if os.geteuid() != 0:  # root enters any folder and reads any file
            private = self.folder("private")
            locked = self.path("locked.pdf", copy_of=corpus(REPORTLAB))
            os.chmod(locked, 0)
            os.chmod(private, 0)
            self.addCleanup(os.chmod, private, 0o700)
            cases += [
                (["encrypt", "-o", os.path.join(private, "out"), good],
                 None, 2, "cannot be used: permission denied"),
                (["encrypt", "-o", out, locked], None, 1, "could not be opened: Permission denied"),
                (["info", locked], None, 1, "could not be opened: Permission denied"),
            ]
        for args, stdin, status, message in cases:
            extra = pw if args[0] == "encrypt" and stdin is None else []
            done = self.run_cli(args[0], *extra, *args[1:], stdin=stdin, passwords=False)
            self.assertEqual(done.returncode, status, (args, done.stderr))
            self.assertIn(message, done.stderr, args)
        # Two spellings of one file are one source.
        done = self.run_cli("encrypt", "-o", out, good,
                            os.path.join(self.dir, "in", ".", "good.pdf"))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("1 of 1 file encrypted", done.stderr)

    def test_help_and_version(self):
        for args in (["--help"], ["help"], ["encrypt", "--help"], ["info", "-h"], ["help", "info"]):
            done = self.run_cli(*args, passwords=False)
            self.assertEqual(done.returncode, 0, args)
            self.assertIn("Usage", done.stdout, args)
        # No arguments at all: the usage, as a wrong command line.
        done = self.run_cli(passwords=False)
        self.assertEqual((done.returncode, done.stdout), (2, ""))
        self.assertIn("Usage", done.stderr)
        self.assertIn("--user-password-file", self.run_cli("encrypt", "--help", passwords=False).stdout)
        done = self.run_cli("--version", passwords=False)
        self.assertTrue(done.stdout.startswith("sealdoc-cli "), done.stdout)

    def test_info(self):
        out = self.folder("out")
        self.assertEqual(self.run_cli("encrypt", "-q", "-o", out, "--level", "aes-256", "--allow",
                                      "print,copy", corpus(REPORTLAB)).returncode, 0)
        encrypted = os.path.join(out, REPORTLAB)
        done = self.run_cli("info", "--json", "--password-file", self.user_file, encrypted,
                            corpus(ENC_USER), passwords=False)
        self.assertEqual(done.returncode, 1)
        first, second = self.report(done)["files"]
        self.assertEqual((first["pages"], first["encrypted"], first["creator"], first["producer"]),
                         (4, True, CREATOR, ARGS.producer))
        enc = first["encryption"]
        self.assertEqual((enc["cipher"], enc["key_length"]), ("AES-256", 256))
        self.assertEqual([k for k, v in enc["permissions"].items() if v], ["print", "copy"])
        self.assertEqual(enc["opened_with"], "user")
        self.assertEqual(second["loaded"], False)
        self.assertIn("password does not open", second["reason"])
        done = self.run_cli("info", corpus(REPORTLAB), passwords=False)
        self.assertEqual(done.returncode, 0)
        self.assertIn("Pages:       4", done.stdout)
        self.assertIn("Encryption:  none", done.stdout)
        # Without a password a file still tells its encryption; the run says what opens it.
        done = self.run_cli("info", encrypted, passwords=False)
        self.assertEqual(done.returncode, 1)
        self.assertIn("Encryption:  AES-256, revision 6", done.stdout)
        self.assertIn("Permissions: print, copy\n", done.stdout)
        self.assertIn("--password or --password-file opens it", done.stdout)
        # Opened, the run says which password did it; a password file with spaces around the
        # password opens the file as the run that protected it from that file trimmed it.
        owner = self.path("owner-line.txt", "  " + OWNER_PW + " \r\n")
        done = self.run_cli("info", "--password-file", owner, encrypted, passwords=False)
        self.assertEqual(done.returncode, 0)
        self.assertIn("Opened with: the owner password\n", done.stdout)
        done = self.run_cli("info", "--json", encrypted, passwords=False)
        (only,) = self.report(done)["files"]
        self.assertEqual((only["loaded"], only["needs_password"], only["encryption"]["revision"]),
                         (False, True, 6))


def minimal_pdf(info, catalog="", more=()):
    """A one-page PDF with the given Info dictionary entries (raw PDF values), catalog entries
    and further objects (numbered from 5)."""
    objects = ["<< /Type /Catalog /Pages 2 0 R %s>>" % catalog,
               "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
               "<< %s >>" % info] + list(more)
    out = b"%PDF-1.4\n"
    offsets = []
    for n, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % n + body.encode("latin-1") + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for o in offsets:
        out += b"%010d 00000 n \n" % o
    out += b"trailer\n<< /Size %d /Root 1 0 R /Info 4 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (
        len(objects) + 1, xref)
    return out


class Outputs(CliCase):
    def test_recursive_runs_keep_each_files_folder_unless_flat(self):
        first = self.path("in/2024/jan/a.pdf", copy_of=corpus(REPORTLAB))
        second = self.path("in/2023/jan/a.pdf", copy_of=corpus(FOXIT))
        out = os.path.join(self.dir, "new", "out")  # missing, with a missing parent
        done = self.run_cli("encrypt", "-q", "-r", "-o", out, os.path.join(self.dir, "in"))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(self.tree(out), ["2023/jan/a.pdf", "2024/jan/a.pdf"])
        extra = ["--level", "aes-256", "--user", USER_PW, "--owner", OWNER_PW, "--no-render"]
        self.verify([(first, os.path.join(out, "2024/jan/a.pdf"), extra),
                     (second, os.path.join(out, "2023/jan/a.pdf"), extra)])
        # Relative to the folder each file was found under.
        deeper = self.folder("deeper")
        done = self.run_cli("encrypt", "-q", "-r", "-o", deeper, os.path.join(self.dir, "in", "2024"))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(self.tree(deeper), ["jan/a.pdf"])
        # --flat: every output in the folder itself, so the second a.pdf collides.
        flat = os.path.join(self.dir, "flat")
        done = self.run_cli("encrypt", "-q", "-r", "--flat", "-o", flat, "--report", "-",
                            os.path.join(self.dir, "in"))
        self.assertEqual(done.returncode, 1)
        self.assertEqual([f["status"] for f in self.report(done)["files"]], ["encrypted", "refused"])
        self.assertEqual(self.tree(flat), ["a.pdf"])

    def test_a_dash_reads_standard_input_and_writes_standard_output(self):
        source = corpus(REPORTLAB)
        with open(source, "rb") as pdf:
            done = subprocess.run([ARGS.cli, "encrypt", "--user-password-file", self.user_file,
                                   "--owner-password-file", self.owner_file, "-q", "-o", "-",
                                   "--report", self.path("r.json"), "-"],
                                  stdin=pdf, capture_output=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        copy = self.path("copy.pdf")
        with open(copy, "wb") as f:
            f.write(done.stdout)
        self.verify([(source, copy, ["--level", "aes-256", "--user", USER_PW, "--owner", OWNER_PW,
                                     "--creator", CREATOR, "--no-render"])])
        with open(self.path("r.json")) as f:
            record = json.load(f)["files"][0]
        self.assertEqual((record["source"], record["output"]), ("-", "-"))
        # Into a folder, standard input's document is named stdin.pdf.
        out = self.folder("out")
        with open(source, "rb") as pdf:
            self.assertEqual(subprocess.run([ARGS.cli, "encrypt", "-q", "--user-password-file",
                                             self.user_file, "-o", out, "-"], stdin=pdf).returncode, 0)
        self.assertEqual(self.listing(out), ["stdin.pdf"])
        cases = [
            (["-o", "-", source, corpus(FOXIT)], "name one PDF file, not several"),
            (["-o", "-", "--report", "-", source], "cannot both use standard output"),
            (["--same-folder", "--suffix", "-x", "-"], "use -o DIR or -o -"),
        ]
        for options, message in cases:
            done = self.run_cli("encrypt", *options, stdin="")
            self.assertEqual(done.returncode, 2, options)
            self.assertIn(message, done.stderr, options)

    def test_skip_encrypted_lets_a_second_run_end_well(self):
        for n, options in enumerate([["--in-place"], ["--same-folder", "--suffix", "-enc"]]):
            src = self.folder("in%d" % n)
            self.path("in%d/a.pdf" % n, copy_of=corpus(REPORTLAB))
            self.path("in%d/b.pdf" % n, copy_of=corpus(FOXIT))
            first = self.run_cli("encrypt", "-q", *options, src)
            self.assertEqual(first.returncode, 0, first.stderr)
            # The same folder again: without the option the encrypted files are refused.
            self.assertEqual(self.run_cli("encrypt", "-q", *options, src).returncode, 1, options)
            done = self.run_cli("encrypt", *options, "--skip-encrypted", "--report", "-", src)
            self.assertEqual(done.returncode, 0, (options, done.stderr))
            data = self.report(done)
            statuses = [(os.path.basename(f["source"]), f["status"]) for f in data["files"]]
            if n == 0:
                self.assertEqual(statuses, [("a.pdf", "skipped"), ("b.pdf", "skipped")])
                self.assertIn("0 of 2 files encrypted and verified, 2 skipped (already encrypted).", done.stderr)
            else:
                # Earlier outputs are skipped, and never written over: their sources are
                # skipped as well.
                self.assertEqual(statuses, [("a-enc.pdf", "skipped"), ("a.pdf", "skipped"),
                                            ("b-enc.pdf", "skipped"), ("b.pdf", "skipped")])
            self.assertEqual(data["summary"]["skipped"], 2 if n == 0 else 4)
            self.assertNotIn("refused", done.stderr)

    def test_outputs_another_run_holds_are_refused(self):
        a = self.path("in/a.pdf", copy_of=corpus(REPORTLAB))
        b = self.path("in/b.pdf", copy_of=corpus(FOXIT))
        out = self.folder("out")
        # Another run holds a.pdf: a run locks the byte of the user's lock files that the
        # output's identity (its folder's device and inode, and its name) gives.
        folder = os.stat(out)
        key = 0xcbf29ce484222325
        for byte in (folder.st_dev.to_bytes(8, "little") + folder.st_ino.to_bytes(8, "little") +
                     b"a.pdf"):
            key = ((key ^ byte) * 0x100000001b3) % (1 << 64)
        lock_file = os.path.join(os.environ["XDG_RUNTIME_DIR"], "sealdoc",
                                 "outputs.%d.lock" % (key >> 58))
        os.makedirs(os.path.dirname(lock_file), mode=0o700, exist_ok=True)
        with open(lock_file, "a+") as held:
            fcntl.lockf(held, fcntl.LOCK_EX | fcntl.LOCK_NB, 1, key & ((1 << 62) - 1))
            done = self.run_cli("encrypt", "-q", "-o", out, "--report", "-", a, b)
        self.assertEqual(done.returncode, 1)
        files = self.report(done)["files"]
        self.assertEqual([f["status"] for f in files], ["refused", "encrypted"])
        self.assertIn('its output "%s/a.pdf" is being written by another run' % out, files[0]["reason"])
        self.assertIn("is being written by another run", done.stderr)
        # The locks leave no file in the output folder.
        self.assertEqual(self.tree(out), ["b.pdf"])


class Reprotection(CliCase):
    def test_passwords_rotated_in_place_then_protection_removed(self):
        src = self.folder("in")
        self.path("in/a.pdf", copy_of=corpus(REPORTLAB))
        self.path("in/b.pdf", copy_of=corpus(FOXIT))
        self.assertEqual(self.run_cli("encrypt", "-q", "--in-place", src).returncode, 0)
        # New passwords, with the old owner password's file as the run wrote it (the spaces
        # around it were trimmed when it protected the files).
        new_user, new_owner = self.path("new-user.txt", "reader 2\n"), self.path("new-owner.txt", "owner 2\n")
        done = self.run_cli("encrypt", "--in-place", "--level", "aes-128",
                            "--user-password-file", new_user, "--owner-password-file", new_owner,
                            "--source-password-file", self.owner_file, "--report", "-", src,
                            passwords=False)
        self.assertEqual(done.returncode, 0, done.stderr)
        data = self.report(done)
        self.assertEqual([(os.path.basename(f["source"]), f["status"], f["protection_before"],
                           f["protection"]) for f in data["files"]],
                         [(n, "encrypted", "aes-256", "re-protected: aes-256 \u2192 aes-128")
                          for n in ("a.pdf", "b.pdf")])
        self.assertIn("re-protected: %s: aes-256 \u2192 aes-128" % os.path.join(src, "a.pdf"),
                      done.stderr)
        for name in ("a.pdf", "b.pdf"):
            self.assertEqual(show_encryption(os.path.join(src, name), "owner 2")["R"], "4")
        # The old owner password opens nothing any more; the new user password opens the
        # files only for reading: both are refused and nothing changes.
        before = read_bytes(os.path.join(src, "a.pdf"))
        for password, reason in ((OWNER_PW, "does not open it"), ("reader 2", "only for reading")):
            done = self.run_cli("decrypt", "--in-place", "--source-password", password, src,
                                passwords=False)
            self.assertEqual(done.returncode, 1, done.stderr)
            self.assertIn(reason, done.stderr)
        self.assertEqual(read_bytes(os.path.join(src, "a.pdf")), before)
        # Decrypted in place with the new owner password; a second run finds nothing to do.
        for run, status in ((1, "decrypted"), (2, "skipped")):
            done = self.run_cli("decrypt", "--in-place", "--source-password-file", new_owner,
                                "--report", "-", src, passwords=False)
            self.assertEqual(done.returncode, 0, done.stderr)
            data = self.report(done)
            self.assertEqual(data["action"], "decrypt")
            self.assertEqual([f["status"] for f in data["files"]], [status, status], run)
        for name in ("a.pdf", "b.pdf"):
            # qpdf --requires-password: 2 for a file that is not encrypted.
            check = subprocess.run(["qpdf", "--requires-password", os.path.join(src, name)])
            self.assertEqual(check.returncode, 2, name)

    def test_usage_errors_of_protected_files(self):
        good = self.path("good.pdf", copy_of=corpus(REPORTLAB))
        out = self.folder("out")
        usage = [
            (["decrypt", "-o", out, good], "decrypt needs the owner password"),
            (["decrypt", "--source-password", "x", "--level", "aes-128", "-o", out, good],
             "unknown option --level"),
            (["decrypt", "--source-password", "x", good], "choose where the decrypted files go"),
            (["encrypt", "--user-password", "u", "--source-password", "x", "--skip-encrypted",
              "-o", out, good], "cannot be combined"),
            (["encrypt", "--user-password", "u", "--object-streams", "some", "-o", out, good],
             "--object-streams takes preserve, generate or disable"),
        ]
        for options, message in usage:
            done = self.run_cli(*options, passwords=False, stdin="")
            self.assertEqual(done.returncode, 2, options)
            self.assertIn(message, done.stderr, options)
        self.assertEqual(self.listing(out), [])


class Reports(CliCase):
    def test_a_report_path_that_is_a_file_of_the_run_is_refused(self):
        victim = self.path("in/victim.pdf", copy_of=corpus(REPORTLAB))
        other = self.path("in/other.pdf", copy_of=corpus(FOXIT))
        before = read_bytes(victim)
        out = self.folder("out")
        cases = [
            # "--report victim.pdf victim.pdf": the path named twice, once as the report.
            (["-o", out, "--report", victim, victim], "is a source of the run"),
            # A glob after --report: the first PDF becomes the report.
            (["-o", out, "--report", other, victim], "is a PDF document"),
            (["-o", out, "--report", os.path.join(out, "victim.pdf"), victim],
             'is the output of "%s"' % victim),
            # Another spelling of the same file.
            (["-o", out, "--report", os.path.join(self.dir, "in", ".", "victim.pdf"), victim],
             "is a source of the run"),
        ]
        for options, reason in cases:
            done = self.run_cli("encrypt", *options)
            self.assertEqual(done.returncode, 2, options)
            self.assertIn(reason, done.stderr, options)
            self.assertEqual(read_bytes(victim), before)
            self.assertEqual(read_bytes(other)[:5], b"%PDF-")
        self.assertEqual(self.listing(out), [])
        self.assertEqual(self.listing(os.path.dirname(victim)), ["other.pdf", "victim.pdf"])

    def test_the_report_is_written_whole_through_a_temporary_file(self):
        out = self.folder("out")
        folder = self.folder("reports")
        report = os.path.join(folder, "run.json")
        self.path("reports/run.json", "an earlier report\n")
        done = self.run_cli("encrypt", "-q", "-o", out, "--report", report, corpus(REPORTLAB))
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(report, encoding="utf-8") as f:
            self.assertEqual(json.load(f)["summary"]["encrypted"], 1)
        self.assertEqual(self.listing(folder), ["run.json"])
        # A missing folder is made for the report, as -o makes the output folder.
        report = os.path.join(self.dir, "no", "such", "r.json")
        done = self.run_cli("encrypt", "-q", "-o", out, "--report", report, corpus(REPORTLAB))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertTrue(os.path.isfile(report))

    def test_a_report_target_that_is_not_a_regular_file_is_written_into_or_refused(self):
        out = self.folder("out")
        self.path("reports/real.json", "an earlier report\n")
        os.symlink("real.json", os.path.join(self.dir, "reports", "link.json"))
        fifo = os.path.join(self.dir, "reports", "fifo")
        os.mkfifo(fifo)
        null_before = os.stat("/dev/null")
        # (report path, exit status, where the report must be read, or the refusal's words)
        cases = [
            ("/dev/null", 0, None),
            ("/dev/stdout", 0, "stdout"),
            (os.path.join(self.dir, "reports", "link.json"), 0, os.path.join(self.dir, "reports", "real.json")),
            (fifo, 0, "fifo"),
            (os.path.join(self.dir, "reports"), 2, "is a folder"),
        ]
        for report, status, where in cases:
            reader = None
            if where == "fifo":
                reader = subprocess.Popen(["cat", fifo], stdout=subprocess.PIPE, text=True)
            done = self.run_cli("encrypt", "-q", "-o", out, "--report", report, corpus(REPORTLAB))
            self.assertEqual(done.returncode, status, (report, done.stderr))
            if where == "stdout":
                self.assertEqual(self.report(done)["summary"]["encrypted"], 1)
            elif where == "fifo":
                self.assertEqual(json.loads(reader.communicate(timeout=60)[0])["summary"]["encrypted"], 1)
            elif where and status == 0:
                with open(where, encoding="utf-8") as f:
                    self.assertEqual(json.load(f)["summary"]["encrypted"], 1)
            elif where:
                self.assertIn(where, done.stderr)
            shutil.rmtree(out, ignore_errors=True)
        self.assertEqual(os.stat("/dev/null").st_rdev, null_before.st_rdev)
        self.assertTrue(os.path.islink(os.path.join(self.dir, "reports", "link.json")))
        self.assertEqual(self.listing(os.path.join(self.dir, "reports")), ["fifo", "link.json", "real.json"])

    def test_output_lost_on_a_full_device_is_an_error(self):
        out = self.folder("out")
        runs = [
            (["info", corpus(REPORTLAB)], False),
            (["info", "--json", corpus(REPORTLAB)], False),
            (["encrypt", "--dry-run", "-o", out, corpus(REPORTLAB)], False),
            (["encrypt", "-q", "-o", out, "--report", "-", corpus(REPORTLAB)], True),
        ]
        for args, passwords in runs:
            cmd = [ARGS.cli] + args
            if passwords:
                cmd[2:2] = ["--user-password-file", self.user_file]
            with open("/dev/full", "w") as full:
                done = subprocess.run(cmd, stdout=full, stderr=subprocess.PIPE, text=True, timeout=120)
            self.seen.append(done.stderr)
            self.assertEqual(done.returncode, 1, (args, done.stderr))
            self.assertIn("standard output could not be written: No space left on device", done.stderr)


class Hostile(CliCase):
    def test_a_file_size_limit_fails_the_large_file_and_the_run_goes_on(self):
        big = self.path("in/big.pdf", copy_of=corpus(BIG))
        small = self.path("in/small.pdf", copy_of=corpus(REPORTLAB))
        out = self.folder("out")
        limit = 512 * 1024  # far below the large output, far above the small one

        def limited():
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

        cmd = [ARGS.cli, "encrypt", "-q", "--user-password-file", self.user_file, "-o", out,
               "--report", "-", big, small]
        done = subprocess.run(cmd, capture_output=True, text=True, timeout=300, preexec_fn=limited)
        self.seen += [done.stdout, done.stderr]
        self.assertEqual(done.returncode, 1, done.stderr)
        files = self.report(done)["files"]
        self.assertEqual([f["status"] for f in files], ["failed", "encrypted"])
        self.assertIn('"%s" could not be saved' % big, files[0]["reason"])
        self.assertEqual(self.tree(out), ["small.pdf"])

    def start_big_run(self, count=20):
        for i in range(count):
            self.path("big/f%02d.pdf" % i, copy_of=corpus(BIG))
        out = self.folder("out")
        cmd = [ARGS.cli, "encrypt", "-q", "-j", "1", "--user-password-file", self.user_file,
               "-o", out, os.path.join(self.dir, "big")]
        p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        # Wait until the run is under way: its first output (or a named temporary, where the
        # system has no unnamed files) is there.
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline and p.poll() is None:
            if os.listdir(out):
                break
            time.sleep(0.001)
        return p, out

    def test_a_termination_request_or_a_second_ctrl_c_ends_the_run_at_once(self):
        # Every signal that would end the process ends the run as a termination request does:
        # a closed terminal, a user signal, a timer, a closed pipe.
        for signals, status in [([signal.SIGTERM], 143), ([signal.SIGINT, signal.SIGINT], 130),
                                ([signal.SIGHUP], 129), ([signal.SIGUSR1], 138),
                                ([signal.SIGALRM], 142), ([signal.SIGPIPE], 141)]:
            p, out = self.start_big_run()
            started = time.monotonic()
            for sig in signals:
                p.send_signal(sig)
                time.sleep(0.05)
            stdout, stderr = p.communicate(timeout=60)
            self.seen += [stdout, stderr]
            self.assertEqual(p.returncode, status, stderr)
            self.assertLess(time.monotonic() - started, 10)
            left = self.listing(out)
            # No temporary or lock file, only complete outputs, and not all of them.
            self.assertEqual([n for n in left if n.startswith(".")], [], stderr)
            self.assertLess(len(left), 20)
            for name in left:
                check = subprocess.run(["qpdf", "--check", "--password=" + USER_PW,
                                        os.path.join(out, name)], capture_output=True, text=True)
                self.assertEqual(check.returncode, 0, name)
            shutil.rmtree(out)
            shutil.rmtree(os.path.join(self.dir, "big"))

    def test_a_name_that_is_not_utf8_is_refused_with_the_reason(self):
        folder = self.folder("in").encode()
        with open(os.path.join(folder, b"caf\xe9.pdf"), "wb") as f:
            f.write(read_bytes(corpus(REPORTLAB)))
        out = self.folder("out")
        done = self.run_cli("encrypt", "-o", out, self.dir + "/in")
        self.assertEqual(done.returncode, 1)
        self.assertIn("is not valid UTF-8 text", done.stderr)
        self.assertIn("rename it to encrypt it", done.stderr)
        self.assertEqual(self.listing(out), [])

    def test_c1_control_characters_never_reach_the_terminal(self):
        # U+009B is the one-byte Control Sequence Introducer: "\u009b2J" clears some screens.
        creator = "<FEFF009B0032004A0041>"  # UTF-16: U+009B "2J" "A"
        doc = self.path("in/doc.pdf")
        with open(doc, "wb") as f:
            f.write(minimal_pdf("/Creator %s /Producer (p)" % creator))
        named = self.path("in/n\u0085x\u009b1m.pdf", "not a PDF\n")
        for args in (["info", doc, named], ["info", "--json", doc]):
            done = self.run_cli(*args, passwords=False)
            for text in (done.stdout, done.stderr):
                self.assertFalse(any(0x80 <= ord(c) <= 0x9F for c in text), (args, text))
        done = self.run_cli("info", doc, passwords=False)
        self.assertIn("Creator:     ?2JA", done.stdout)
        done = self.run_cli("info", "--json", doc, passwords=False)
        self.assertEqual(self.report(done)["files"][0]["creator"], "\u009b2JA")
        done = self.run_cli("encrypt", "-o", self.folder("out"), named)
        self.assertEqual(done.returncode, 1)
        self.assertIn("n?x?1m.pdf", done.stderr)
        self.assertFalse(any(0x80 <= ord(c) <= 0x9F for c in done.stderr))


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--shared", default="")
    parser.add_argument("--work", required=True)
    parser.add_argument("--producer", required=True)
    ARGS, rest = parser.parse_known_args()
    if not ARGS.shared or not os.path.isdir(os.path.join(ARGS.shared, "corpus")):
        where = ARGS.shared or "(not given)"
        if os.environ.get("CI") == "true":
            print("cli_test.py: the shared folder %s with the corpus is missing" % where)
            sys.exit(1)
        print("cli_test.py: skipped: no shared folder with the corpus at %s" % where)
        sys.exit(0)
    ARGS.cli = os.path.abspath(ARGS.cli)
    os.makedirs(ARGS.work, exist_ok=True)
    # The runs' output locks live in a runtime folder of the test's own.
    runtime = os.path.join(os.path.abspath(ARGS.work), "runtime")
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    os.chmod(runtime, 0o700)
    os.environ["XDG_RUNTIME_DIR"] = runtime
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
