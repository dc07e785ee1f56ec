"""What the corpus checks share: the manifest, the expected-outcome files, running a tool,
running the checks in parallel and reporting them."""
import concurrent.futures
import csv
import os
import subprocess


def add_common_arguments(parser, only_help, expected=True):
    """The options every corpus check takes: the tool, the shared folder, the expectations
    file (where the check reads one), the work folder, the threads and a name filter."""
    parser.add_argument("--tool", required=True, help="the pdf-roundtrip program")
    parser.add_argument("--shared", required=True)
    if expected:
        parser.add_argument("--expected")
    parser.add_argument("--work", required=True)
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--only", help=only_help)


def parse_common_arguments(parser):
    """The parsed arguments, with args.verify set to pdf-verify and the work folder made."""
    args = parser.parse_args()
    args.verify = os.path.join(args.shared, "tools", "pdf-verify")
    os.makedirs(args.work, exist_ok=True)
    return args


def read_manifest(shared):
    """The rows of ../shared/corpus/manifest.tsv as dictionaries."""
    path = os.path.join(shared, "corpus", "manifest.tsv")
    with open(path, encoding="utf-8", newline="") as handle:
        return list(csv.DictReader(handle, delimiter="\t", quoting=csv.QUOTE_NONE))


def read_expected(path):
    """file -> (outcome, reason) from a tab-separated file; '#' starts a comment line."""
    expected = {}
    if path and os.path.exists(path):
        with open(path, encoding="utf-8") as handle:
            for line in handle:
                line = line.rstrip("\n")
                if not line or line.startswith("#"):
                    continue
                name, outcome, reason = (line.split("\t") + ["", ""])[:3]
                expected[name] = (outcome, reason)
    return expected


def run(command, timeout=300):
    """(exit status, output text), or ("timeout", "") when the command did not finish."""
    try:
        done = subprocess.run(command, capture_output=True, timeout=timeout)
        return done.returncode, (done.stdout + done.stderr).decode("utf-8", "replace")
    except subprocess.TimeoutExpired:
        return "timeout", ""


def run_checks(tasks, check, args, expected, noun):
    """Runs check(task, args, expected) -> (label, verdict, detail) over the tasks with
    args.jobs threads, prints one line per result and a summary; the exit status."""
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        results = list(pool.map(lambda task: check(task, args, expected), tasks))
    failures = 0
    for label, verdict, detail in sorted(results):
        print(f"{verdict:4}  {label}: {detail}")
        failures += verdict == "FAIL"
    print(f"{len(results) - failures} of {len(results)} {noun} met their expectation")
    return 1 if failures else 0
