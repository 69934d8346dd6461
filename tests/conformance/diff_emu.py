#!/usr/bin/env python3
"""Differential test of the emulator in run mode: QUAMBO against the model.

Each case (gen_emu.py) is run by the binary in a fresh temporary folder with
its standard input piped in; its standard output, exit status and every file
the folder holds afterwards are compared byte for byte with the reference
model (emu_model.py). The first difference of a failing case is shown, and
with --keep the case is written out as a folder that can be replayed by hand.

    python3 tests/conformance/diff_emu.py --binary build/src/quambo --cases 300 --seed 1
"""

from __future__ import annotations

import argparse
import concurrent.futures
import os
import random
import subprocess
import sys
import tempfile
from typing import Dict, List, Optional, Tuple

sys.dont_write_bytecode = True  # leave no __pycache__ in the tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import emu_model  # noqa: E402
import gen_emu  # noqa: E402

TIMEOUT = 20


def lay_out(folder: str, files: Dict[str, object]) -> None:
    os.makedirs(folder, exist_ok=True)
    for name in sorted(files):
        path = os.path.join(folder, name)
        if files[name] is emu_model.DIRECTORY:
            os.makedirs(path, exist_ok=True)
    for name, content in files.items():
        if content is not emu_model.DIRECTORY:
            with open(os.path.join(folder, name), "wb") as out:
                out.write(content)


def read_folder(folder: str) -> Dict[str, object]:
    found: Dict[str, object] = {}
    for root, dirs, names in os.walk(folder):
        for name in dirs:
            found[os.path.relpath(os.path.join(root, name), folder)] = emu_model.DIRECTORY
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as data:
                found[os.path.relpath(path, folder)] = data.read()
    return found


def first_difference(expected: bytes, actual: bytes) -> str:
    at = next((i for i, (e, a) in enumerate(zip(expected, actual)) if e != a),
              min(len(expected), len(actual)))
    line = expected.count(b"\n", 0, at) + 1
    start = max(0, at - 60)
    return ("first difference at byte %d (line %d) of %d expected / %d actual bytes\n"
            "  expected: %r\n  actual:   %r" % (at, line, len(expected), len(actual),
                                                expected[start:at + 60], actual[start:at + 60]))


def expected_files(case: gen_emu.Case) -> Dict[str, object]:
    return dict(case.expected.files)


def run_binary(binary: str, case: gen_emu.Case, folder: str) -> Tuple[bytes, int, Dict[str, object]]:
    lay_out(folder, case.files)
    proc = subprocess.run([binary] + case.args, input=case.stdin, cwd=folder,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT)
    return proc.stdout, proc.returncode, read_folder(folder)


def compare(binary: str, seed: int) -> Optional[str]:
    case = gen_emu.generate(seed)
    with tempfile.TemporaryDirectory(prefix="diffemu") as folder:
        try:
            stdout, status, files = run_binary(binary, case, folder)
        except subprocess.TimeoutExpired:
            return "case %d: the binary did not stop within %d s" % (seed, TIMEOUT)
        except OSError as error:
            return "case %d: the binary could not be run: %s" % (seed, error)
    problems: List[str] = []
    if stdout != case.expected.stdout:
        problems.append("standard output: " + first_difference(case.expected.stdout, stdout))
    if status != case.expected.status:
        problems.append("exit status: expected %d, got %d" % (case.expected.status, status))
    want = expected_files(case)
    for name in sorted(set(want) | set(files)):
        if want.get(name) is emu_model.LISTING and isinstance(files.get(name), bytes):
            continue  # the listing: the assembler's concern
        if name not in files:
            problems.append("file %s: missing" % name)
        elif name not in want:
            problems.append("file %s: not expected" % name)
        elif want[name] is emu_model.DIRECTORY or files[name] is emu_model.DIRECTORY:
            if want[name] is not files[name]:
                problems.append("file %s: a folder on one side only" % name)
        elif want[name] != files[name]:
            problems.append("file %s: %s" % (name, first_difference(want[name], files[name])))
    if not problems:
        return None
    return "case %d (args %s, stdin %r):\n  %s" % (
        seed, " ".join(case.args), case.stdin[:300], "\n  ".join(problems))


def compare_batch(binary: str, seed: int) -> Optional[str]:
    """The same program as a batch run (--run) on one data file, with a step
    limit (so that every program ends), against the model's batch run."""
    case = gen_emu.generate(seed)
    rng = random.Random(seed * 7919 + 1)
    trace = rng.random() < 0.3
    names = [n for n in gen_emu.DATA_NAMES if isinstance(case.files.get(n), bytes)]
    data = case.files[names[0]] if names else gen_emu.data_text(rng)
    max_steps = rng.choice([rng.randrange(1, 40), rng.randrange(1, 3000), 3000])
    dump_wanted = rng.random() < 0.7
    args = ["prog.asm"] + (["/T"] if trace else []) + [
        "--run", "--data", "data.txt", "--results=r.txt", "--max-steps", str(max_steps)]
    if dump_wanted:
        args += ["--dump", "d.txt"]
    want = emu_model.run_batch(case.image, trace, data, max_steps, dump_wanted)
    with tempfile.TemporaryDirectory(prefix="diffbatch") as folder:
        lay_out(folder, {"prog.asm": gen_emu.source_of(case.image), "data.txt": data})
        try:
            proc = subprocess.run([binary] + args, cwd=folder, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            return "batch case %d: the binary did not stop within %d s" % (seed, TIMEOUT)
        files = read_folder(folder)
    problems: List[str] = []
    if proc.stdout != b"":
        problems.append("standard output is not empty: %r" % proc.stdout[:100])
    if proc.returncode != want.status:
        problems.append("exit status: expected %d, got %d" % (want.status, proc.returncode))
    results = files.get("r.txt")
    if results != want.results:
        problems.append("results: " + first_difference(want.results, results or b""))
    dump = files.get("d.txt")
    if dump != want.dump:
        problems.append("dump: " + ("missing" if dump is None else "not expected"
                                    if want.dump is None else first_difference(want.dump, dump)))
    if not problems:
        return None
    return "batch case %d (args %s, data %r):\n  %s" % (
        seed, " ".join(args), data[:200], "\n  ".join(problems))


def compare_both(binary: str, seed: int) -> Optional[str]:
    failures = [f for f in (compare(binary, seed), compare_batch(binary, seed)) if f]
    return "\n".join(failures) if failures else None


def keep(seed: int, where: str) -> str:
    """Writes the case out as a folder: args, stdin, in/, expected/."""
    case = gen_emu.generate(seed)
    folder = os.path.join(where, "case_%d" % seed)
    lay_out(os.path.join(folder, "in"), case.files)
    with open(os.path.join(folder, "args"), "w") as out:
        out.write("\n".join(case.args) + "\n")
    with open(os.path.join(folder, "stdin"), "wb") as out:
        out.write(case.stdin)
    expected = os.path.join(folder, "expected")
    lay_out(expected, {k: v for k, v in expected_files(case).items()
                       if v is not emu_model.LISTING and
                       (k not in case.files or case.files[k] != v)})
    with open(os.path.join(expected, "stdout"), "wb") as out:
        out.write(case.expected.stdout)
    with open(os.path.join(expected, "status"), "w") as out:
        out.write("%d\n" % case.expected.status)
    return folder


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True, help="the quambo binary")
    parser.add_argument("--cases", type=int, default=300, help="number of cases")
    parser.add_argument("--seed", type=int, default=1, help="seed of the first case")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--show", type=int, default=3, help="failures to show in full")
    parser.add_argument("--keep", metavar="FOLDER", help="write failing cases out here")
    options = parser.parse_args()
    binary = os.path.abspath(options.binary)
    seeds = range(options.seed, options.seed + options.cases)
    failures: List[Tuple[int, str]] = []
    with concurrent.futures.ProcessPoolExecutor(options.jobs) as pool:
        for seed, failure in zip(seeds, pool.map(compare_both, [binary] * len(seeds), seeds,
                                                  chunksize=8)):
            if failure:
                failures.append((seed, failure))
    for seed, failure in failures[:options.show]:
        print(failure)
        if options.keep:
            print("  kept in", keep(seed, options.keep))
    if len(failures) > options.show:
        print("... and %d more failing cases: %s" % (
            len(failures) - options.show, " ".join(str(s) for s, _ in failures[options.show:][:40])))
    print("%d passed, %d failed" % (options.cases - len(failures), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
