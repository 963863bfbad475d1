#!/usr/bin/env python3
"""Sets the maildir library's figures beside Python's mailbox.Maildir and the
plain system-call loops, and checks the goals.

  compare_maildir.py BUILD/bin/bench_maildir [--repetitions N]

The C++ figures come from bench_maildir (Google Benchmark, JSON output); the
Python ones are measured here with the same work:

  addEntry            Maildir.add() of 10,000 messages of 4 KB
  findRealKey         Maildir._lookup() of known keys (its table of contents)
  changeEntryFlags    get_message(), set_subdir("cur"), set_flags("S") and
                      replacing the message, for the first 1,000 of 10,000
                      entries (mailbox has no call that only renames, and
                      each replacement re-reads the folder)
  entryList           keys() of a fresh Maildir on a 100,000-entry folder

mailbox syncs every file it writes to the disk (fsync), and so does this
library when it adds a message (the file's data, then the directory), as
the plain adding loop does. Both are measured: mailbox as shipped
("py+sync/s", which the goals are checked against) and with that sync left
out ("python/s"); "vs py" and "vs nosync" give our rate over each. Where even
the plain loop is not 5x the sync-free rate, the file system sets that
limit, and the row says so. PlainAddNoSync shows what the syncs cost.

Goals: at least 5x Python's rate everywhere but addEntry, which waits for
the disk as mailbox does and has to be ahead of it; addEntry and
changeEntryFlags within 1.3x of the plain loop; cached findRealKey at or
above 1,000,000 look-ups a second. Folders go below $MAILDIR_BENCH_DIR or the temporary
directory.
"""

import argparse
import contextlib
import json
import mailbox
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

MESSAGES = 10000
LARGE = 100000
FLAG_OPS = 1000


def message_4k():
    data = b"From: bench@example.org\nSubject: a message of four kilobytes\n\n"
    while len(data) < 4096:
        data += b"The quick brown fox jumps over the lazy dog, again and again.\n"
    return data[:4096]


def scratch():
    return tempfile.mkdtemp(prefix="maildir-pybench-", dir=os.environ.get("MAILDIR_BENCH_DIR"))


@contextlib.contextmanager
def mailbox_sync(enabled):
    """mailbox as shipped (enabled) or with its per-file fsync left out."""
    shipped = mailbox._sync_flush
    if not enabled:
        mailbox._sync_flush = lambda f: f.flush()
    try:
        yield
    finally:
        mailbox._sync_flush = shipped


def median_rate(fn, repetitions):
    """Items a second, the median of several runs; fn returns (items, seconds)."""
    rates = []
    for _ in range(repetitions):
        items, seconds = fn()
        rates.append(items / seconds)
    return statistics.median(rates)


def py_add():
    base = scratch()
    try:
        md = mailbox.Maildir(os.path.join(base, "f"), factory=None, create=True)
        data = message_4k()
        start = time.perf_counter()
        for _ in range(MESSAGES):
            md.add(data)
        return MESSAGES, time.perf_counter() - start
    finally:
        shutil.rmtree(base)


def with_filled_folder(work):
    """Runs work(md, keys) on a fresh folder of MESSAGES one-byte entries."""
    base = scratch()
    try:
        md = mailbox.Maildir(os.path.join(base, "f"), factory=None, create=True)
        keys = [md.add(b"x") for _ in range(MESSAGES)]
        return work(md, keys)
    finally:
        shutil.rmtree(base)


def py_lookup():
    def work(md, keys):
        md._refresh()
        lookups = 200000
        start = time.perf_counter()
        for i in range(lookups):
            md._lookup(keys[i % MESSAGES])
        return lookups, time.perf_counter() - start
    return with_filled_folder(work)


def py_flags():
    # Each replacement makes mailbox re-read the whole folder, so the work
    # grows with the square of the count; the rate of the first FLAG_OPS
    # changes in the full folder stands for all of them (it only falls later,
    # as "cur" fills).
    def work(md, keys):
        start = time.perf_counter()
        for key in keys[:FLAG_OPS]:
            msg = md.get_message(key)
            msg.set_subdir("cur")
            msg.set_flags("S")
            md[key] = msg
        return FLAG_OPS, time.perf_counter() - start
    return with_filled_folder(work)


def make_large(path):
    for sub in ("cur", "new", "tmp"):
        os.makedirs(os.path.join(path, sub), exist_ok=True)
    for i in range(LARGE):
        name = "%d.R%d.benchhost" % (1700000000000 + i, i % 1000)
        target = os.path.join(path, "cur", name + ":2,S") if i % 4 else os.path.join(path, "new", name)
        with open(target, "wb") as f:
            f.write(b"x\n")


def py_list(large):
    def run():
        start = time.perf_counter()
        md = mailbox.Maildir(large, factory=None, create=False)
        keys = md.keys()
        elapsed = time.perf_counter() - start
        assert len(keys) == LARGE
        return LARGE, elapsed
    return run


def cxx_rates(binary, repetitions):
    out = subprocess.run(
        [binary, "--benchmark_format=json", "--benchmark_repetitions=%d" % repetitions,
         "--benchmark_enable_random_interleaving=true"],
        check=True, capture_output=True, text=True).stdout
    runs = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("run_type") == "aggregate" or "error_occurred" in b:
            continue
        runs.setdefault(b["run_name"].split("/")[0], []).append(b["items_per_second"])
    return {name: statistics.median(rates) for name, rates in runs.items()}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--repetitions", type=int, default=5)
    args = parser.parse_args()

    print("running %s ..." % args.binary, file=sys.stderr, flush=True)
    cxx = cxx_rates(args.binary, args.repetitions)
    print("running Python's mailbox ...", file=sys.stderr, flush=True)

    large_base = scratch()
    try:
        make_large(os.path.join(large_base, "large"))
        with mailbox_sync(False):
            py = {
                "addEntry": median_rate(py_add, args.repetitions),
                "findRealKey": median_rate(py_lookup, args.repetitions),
                "changeEntryFlags": median_rate(py_flags, args.repetitions),
                "entryList": median_rate(py_list(os.path.join(large_base, "large")), args.repetitions),
            }
        with mailbox_sync(True):
            # Only adding and replacing messages write files.
            py_synced = dict(py)
            py_synced["addEntry"] = median_rate(py_add, 1)
            py_synced["changeEntryFlags"] = median_rate(py_flags, 1)
    finally:
        shutil.rmtree(large_base)

    # operation, ours, plain loop, goal over the plain loop, goal over py+sync
    rows = [
        ("addEntry", "AddEntry", "PlainAdd", 1.3, 1),
        ("findRealKey", "FindRealKeyCached", "PlainLookup", None, 5),
        ("changeEntryFlags", "ChangeEntryFlags", "PlainRename", 1.3, 5),
        ("entryList", "EntryList", "PlainReaddir", None, 5),
    ]
    print("%-18s %14s %14s %14s %14s %9s %10s %9s  %s"
          % ("operation", "ours/s", "python/s", "py+sync/s", "plain/s", "vs py", "vs nosync", "t/plain", "goals"))
    failed = False
    for op, ours_name, plain_name, plain_goal, py_goal in rows:
        ours = cxx.get(ours_name, 0.0)
        plain = cxx.get(plain_name, 0.0)
        python = py[op]
        vs_nosync = ours / python if python else float("inf")
        vs_py = ours / py_synced[op] if py_synced[op] else float("inf")
        slowdown = plain / ours if ours else float("inf")
        if py_goal > 1:
            goals = ["%dx python %s" % (py_goal, "met" if vs_py >= py_goal else "MISSED")]
        else:
            goals = ["ahead of python " + ("met" if vs_py > 1 else "MISSED")]
        if py_goal > 1 and vs_nosync < 5:
            goals.append("without its sync %.1fx (plain loop %.1fx)" % (vs_nosync, plain / python if python else float("inf")))
        if plain_goal:
            goals.append("<=%.1fx plain %s" % (plain_goal, "met" if slowdown <= plain_goal else "MISSED"))
        if op == "findRealKey":
            goals.append(">=1M/s " + ("met" if ours >= 1e6 else "MISSED"))
        failed = failed or any("MISSED" in g for g in goals)
        print("%-18s %14.0f %14.0f %14.0f %14.0f %8.1fx %9.1fx %8.2fx  %s"
              % (op, ours, python, py_synced[op], plain, vs_py, vs_nosync, slowdown, ", ".join(goals)))
    if "PlainAddNoSync" in cxx:
        print("plain adding without its syncs: %.0f/s" % cxx["PlainAddNoSync"])
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
