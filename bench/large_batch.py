#!/usr/bin/env python3
"""A large batch through sealdoc-cli under a low limit on open files: how many descriptors the
run holds at most (sampled from /proc while it runs), its time and its peak memory, and
whether every file was encrypted. The descriptors in use must not grow with the batch.

Usage: bench/large_batch.py --cli BUILD/bin/sealdoc-cli --work DIR
                            [--files 20000,100000] [--nofile 256] [--jobs 2] [--level L]

The level is sealdoc-cli's (aes-256 by default): the key derivation of 256-bit AES takes most
of a small file's time, so a quick look at the descriptors may take aes-128.
"""

import argparse
import json
import os
import resource
import shutil
import subprocess
import sys
import threading
import time

# A one-page document with a little text: small, so that the batch is about the files.
PAGE = b"BT /F1 12 Tf 20 100 Td (sealdoc) Tj ET"


def small_pdf():
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
        b"<< /Length %d >>\nstream\n%s\nendstream" % (len(PAGE), PAGE),
    ]
    out = b"%PDF-1.4\n"
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n%s\nendobj\n" % (number, body)
    table = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, table)
    return out


def watch_descriptors(pid, peak, done):
    folder = "/proc/%d/fd" % pid
    while not done.is_set():
        try:
            peak[0] = max(peak[0], len(os.listdir(folder)))
        except OSError:
            pass
        time.sleep(0.02)


def run(args, count):
    base = os.path.join(args.work, str(count))
    shutil.rmtree(base, ignore_errors=True)
    src = os.path.join(base, "src")
    os.makedirs(src)
    data = small_pdf()
    for i in range(count):
        with open(os.path.join(src, "%06d.pdf" % i), "wb") as f:
            f.write(data)
    password = os.path.join(base, "pw.txt")
    with open(password, "w") as f:
        f.write("bench-pw\n")

    def limits():
        resource.setrlimit(resource.RLIMIT_NOFILE, (args.nofile, args.nofile))

    cmd = [args.cli, "encrypt", "-q", "-j", str(args.jobs), "--level", args.level, "--user-password-file", password,
           "--owner-password-file", password, "-o", os.path.join(base, "out"), "--report",
           os.path.join(base, "report.json"), src]
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    started = time.monotonic()
    p = subprocess.Popen(cmd, stderr=subprocess.PIPE, preexec_fn=limits)
    peak, done = [0], threading.Event()
    watcher = threading.Thread(target=watch_descriptors, args=(p.pid, peak, done))
    watcher.start()
    stderr = p.communicate()[1]
    done.set()
    watcher.join()
    seconds = time.monotonic() - started
    memory = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss  # KiB, the largest child
    with open(os.path.join(base, "report.json"), encoding="utf-8") as f:
        summary = json.load(f)["summary"]
    print("%7d files, %s, ulimit -n %d: exit %d, %d encrypted, %d descriptors at most, %.1f s "
          "(%.2f ms a file), peak memory %.1f MB" % (
              count, args.level, args.nofile, p.returncode, summary["encrypted"], peak[0], seconds,
              1000 * seconds / count, max(memory, before.ru_maxrss) / 1024))
    if p.returncode != 0:
        sys.stderr.write(stderr.decode(errors="replace")[-2000:])
    shutil.rmtree(base, ignore_errors=True)
    return p.returncode == 0 and summary["encrypted"] == count


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--files", default="20000,100000")
    parser.add_argument("--nofile", type=int, default=256)
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--level", default="aes-256")
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    ok = True
    for count in (int(n) for n in args.files.split(",")):
        ok = run(args, count) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
