#!/usr/bin/env python3
"""Drives the real sealdoc-cli on files of the shared corpus: every level with two permission
sets checked by pdf-verify, passwords a level cannot hold, warnings, output naming, sources
replaced in place (and links that must not be), file modes, refusals, parallel workers, exit
statuses, the JSON report, dry runs, Ctrl-C, the info command, and that passwords never leak.

Usage: cli_test.py --cli PATH --shared DIR --work DIR --producer TEXT [unittest options]
"""
import argparse
import concurrent.futures
import json
import os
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
            user_file = self.path("u.txt", user + "\n")
            owner_file = self.path("o.txt", owner + "\n")
            done = self.run_cli("encrypt", "--user-password-file", user_file, "--owner-password-file",
                                owner_file, "-o", out, "--report", report, *options, good,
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
              ["print-high", "follows print"]]),
            (user_only + ["--level", "rc4-40", "--allow", "assemble"],
             [["owner password is empty"], ["assemble", "follows modify"]]),
            (both + ["--level", "rc4-40", "--allow", "print,print-high,copy,accessibility"], []),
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
        self.assertIn("1 of 5 files encrypted, 4 refused.", done.stderr)
        self.assertEqual(self.listing(out), ["good.pdf"])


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
            results.append(([(f["source"], os.path.basename(f["output"]), f["status"], f["pages"],
                              f["bytes_in"], f["reason"]) for f in data["files"]], self.listing(out)))
        self.assertEqual(results[0], results[1])
        files, written = results[0]
        names = [os.path.relpath(f[0], root) for f in files]
        self.assertEqual(names, ["f%d.pdf" % i for i in range(6)] +
                         ["sub/broken.pdf", "sub/enc.pdf", "sub/g.PDF", "sub/deeper/h.pdf"])
        self.assertEqual([f[2] for f in files], ["encrypted"] * 6 + ["refused"] * 2 + ["encrypted"] * 2)
        self.assertEqual(written, sorted(["f%d-x.pdf" % i for i in range(6)] + ["g-x.pdf", "h-x.pdf"]))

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
                                           "failed": 0, "cancelled": 0})
        ok, refused = data["files"]
        self.assertEqual(set(ok), {"source", "output", "pages", "status", "reason", "bytes_in",
                                   "bytes_out", "milliseconds"})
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
        self.assertEqual(p.returncode, 1, stderr)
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
            (["-o", out, "--same-folder", good], "choose one place"),
            ([good], "choose where the encrypted files go"),
            (["-o", os.path.join(self.dir, "nowhere"), good], "does not exist"),
            (["-o", out, "-j", "0", good], "--jobs needs a number"),
            (["-o", out, "--jobs"], "--jobs needs a value"),
            (["-o", out, "--user-password-file", os.path.join(self.dir, "none.txt"), good],
             "cannot be read"),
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
        blank = self.path("blank.txt", " \t\n")
        done = self.run_cli("encrypt", "-o", out, "--user-password-file", blank, good, passwords=False)
        self.assertEqual(done.returncode, 2)
        self.assertIn("You must choose a password.", done.stderr)
        self.assertEqual(self.listing(out), [])
        self.assertEqual(self.run_cli("frobnicate", passwords=False).returncode, 2)

    def test_help_and_version(self):
        for args in ([], ["--help"], ["help"], ["encrypt", "--help"], ["info", "-h"], ["help", "info"]):
            done = self.run_cli(*args, passwords=False)
            self.assertEqual(done.returncode, 0, args)
            self.assertIn("Usage", done.stdout, args)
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
        self.assertEqual(second["loaded"], False)
        self.assertIn("password does not open", second["reason"])
        done = self.run_cli("info", corpus(REPORTLAB), passwords=False)
        self.assertEqual(done.returncode, 0)
        self.assertIn("Pages:       4", done.stdout)
        self.assertIn("Encryption:  none", done.stdout)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--shared", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--producer", required=True)
    ARGS, rest = parser.parse_known_args()
    ARGS.cli = os.path.abspath(ARGS.cli)
    os.makedirs(ARGS.work, exist_ok=True)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
