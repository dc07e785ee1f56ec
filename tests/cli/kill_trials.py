#!/usr/bin/env python3
"""sealdoc-cli killed with SIGKILL at random points of a run, in place and into an output
folder, on a file system with unnamed temporary files and on one without them (a preloaded
library makes O_TMPFILE fail, as on NFS, CIFS or vfat).

After each kill: every source is whole (the original, or in place its encrypted copy), every
output present opens with the password. After the next run over the same folders: no file of
the program's (a hidden temporary, a lock file) is left in any of them. Prints, per case, the
files left right after the kills and after the next runs.

Usage: kill_trials.py --cli PATH --shim PATH --shared DIR --work DIR [--trials N] [--seed N]
"""
import argparse
import os
import random
import shutil
import signal
import subprocess
import sys
import time

PASSWORD = "Kill-trial-pw-41"
# Small files for many saves, and a large one for saves that take a while.
SOURCES = ["plain-reportlab.pdf", "xrefstream-objstm-foxit.pdf", "hybrid-word365.pdf",
           "linearized-3heights-117pages.pdf"]
COPIES = 6  # of each source per trial


def stray(folder):
    """The hidden files below folder: temporaries and lock files, never the user's here."""
    return sorted(os.path.relpath(os.path.join(d, n), folder)
                  for d, _, names in os.walk(folder) for n in names if n.startswith("."))


def opens(path):
    """Whether qpdf finds the file sound, opened with the password where it has one."""
    return subprocess.run(["qpdf", "--check", "--password=" + PASSWORD, path],
                          capture_output=True).returncode in (0, 3)


def prepare(args, trial_dir):
    shutil.rmtree(trial_dir, ignore_errors=True)
    src = os.path.join(trial_dir, "src")
    os.makedirs(src)
    originals = {}
    for i in range(COPIES):
        for name in SOURCES:
            target = os.path.join(src, "%d-%s" % (i, name))
            shutil.copyfile(os.path.join(args.shared, "corpus", "pdf", name), target)
            with open(target, "rb") as f:
                originals[target] = f.read()
    return src, originals


def command(args, src, out):
    placement = ["--in-place"] if out is None else ["-o", out]
    return [args.cli, "encrypt", "-q", "-j", "2", "--user-password-file", args.password_file,
            "--owner-password-file", args.password_file] + placement + [src]


def run_case(args, name, in_place, shim, rng):
    env = dict(os.environ)
    if shim:
        env["LD_PRELOAD"] = args.shim
        # A sanitizer build would refuse to start with a library loaded before its runtime.
        env["ASAN_OPTIONS"] = ":".join(
            filter(None, [env.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
    left_after_kill = []
    failures = []
    for trial in range(args.trials):
        trial_dir = os.path.join(args.work, name.replace(" ", "-"), str(trial))
        src, originals = prepare(args, trial_dir)
        out = None if in_place else os.path.join(trial_dir, "out")
        cmd = command(args, src, out)
        p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        time.sleep(rng.uniform(0, args.run_seconds))
        p.send_signal(signal.SIGKILL)
        p.wait()
        folders = [src] + ([out] if out and os.path.isdir(out) else [])
        left_after_kill.append(sum(len(stray(f)) for f in folders))
        for path, before in originals.items():
            if in_place:
                whole = opens(path)
            else:
                with open(path, "rb") as f:
                    whole = f.read() == before
            if not whole:
                failures.append("%s trial %d: source %s lost" % (name, trial, path))
        if out and os.path.isdir(out):
            for output in os.listdir(out):
                if not output.startswith(".") and not opens(os.path.join(out, output)):
                    failures.append("%s trial %d: output %s does not open" % (name, trial, output))
        # The next run over the same folders removes what the killed one left.
        subprocess.run(cmd + ["--skip-encrypted"], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, env=env, timeout=600)
        for folder in folders:
            for left in stray(folder):
                failures.append("%s trial %d: %s left in %s" % (name, trial, left, folder))
        shutil.rmtree(trial_dir, ignore_errors=True)
    print("%-28s %d trials: files left after the kills: %d (at most %d in one), "
          "after the next runs: %d" % (name, args.trials, sum(left_after_kill),
                                       max(left_after_kill), len([f for f in failures if " left in " in f])))
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--shim", required=True)
    parser.add_argument("--shared", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--trials", type=int, default=6)
    parser.add_argument("--seed", type=int, default=None)
    args = parser.parse_args()
    seed = args.seed if args.seed is not None else random.randrange(1 << 30)
    print("seed %d" % seed)
    rng = random.Random(seed)
    os.makedirs(args.work, exist_ok=True)
    os.environ["XDG_RUNTIME_DIR"] = os.path.join(os.path.abspath(args.work), "runtime")
    os.makedirs(os.environ["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
    args.password_file = os.path.join(args.work, "password.txt")
    with open(args.password_file, "w") as f:
        f.write(PASSWORD + "\n")

    # How long a whole run takes: the kills fall anywhere inside it.
    src, _ = prepare(args, os.path.join(args.work, "timing"))
    started = time.monotonic()
    subprocess.run(command(args, src, os.path.join(args.work, "timing", "out")),
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=600)
    args.run_seconds = max(0.05, time.monotonic() - started)
    shutil.rmtree(os.path.join(args.work, "timing"))

    failures = []
    for in_place in (True, False):
        for shim in (False, True):
            name = ("in place" if in_place else "into a folder") + (
                ", no O_TMPFILE" if shim else "")
            failures += run_case(args, name, in_place, shim, rng)
    for failure in failures:
        print("FAIL " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
