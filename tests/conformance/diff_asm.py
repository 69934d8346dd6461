#!/usr/bin/env python3
"""Differential test of the QUAMBO assembler against the reference model.

Generates sources with gen_asm.py, runs the binary on each one in a fresh
temporary folder (standard input empty) and compares its standard output,
exit status, listing and code file byte for byte with what asm_model.py
says.  The first difference of every failing case is shown.

    python3 tests/conformance/diff_asm.py --binary build/src/quambo --cases 300 --seed 1

Case i of a seed is always the same source, so --first i --cases 1 repeats
one case; --save DIR keeps the folders of the failing cases.
"""

import argparse
import functools
import multiprocessing
import os
import random
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import asm_model  # noqa: E402
import gen_asm  # noqa: E402


def visible(data, at):
    begin = max(0, at - 70)
    piece = data[begin:at + 70]
    return repr(piece)[1:]


def first_difference(what, expected, actual):
    at = 0
    limit = min(len(expected), len(actual))
    while at < limit and expected[at] == actual[at]:
        at += 1
    line = expected[:at].count(b"\n") + 1
    return ("%s differs at byte %d (line %d; model %d bytes, binary %d bytes)\n"
            "  model:  %s\n  binary: %s" % (what, at, line, len(expected),
                                            len(actual), visible(expected, at),
                                            visible(actual, at)))


def run_case(binary, seed, index, save_dir=None):
    rng = random.Random("%d-%d" % (seed, index))
    args, name, source = gen_asm.generate_case(rng)
    bargs = [a.encode("latin-1") for a in args]
    expected = asm_model.run(bargs, {name.encode("latin-1"): source})
    folder = tempfile.mkdtemp(prefix="diffasm-")
    try:
        with open(os.path.join(folder, name), "wb") as f:
            f.write(source)
        try:
            proc = subprocess.run([binary] + args, cwd=folder,
                                  stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  timeout=60)
        except subprocess.TimeoutExpired:
            return index, args, source, ["binary timed out"]
        except OSError as error:
            return index, args, source, ["binary could not run: %s" % error]
        problems = []
        if proc.stdout != bytes(expected.stdout):
            problems.append(first_difference("stdout", bytes(expected.stdout),
                                             proc.stdout))
        if proc.returncode != expected.status:
            problems.append("status: model %d, binary %d (stderr %r)" % (
                expected.status, proc.returncode, proc.stderr[:200]))
        present = set(os.fsencode(n) for n in os.listdir(folder))
        for fname, data in sorted(expected.files.items()):
            if fname not in present:
                problems.append("file %r missing" % fname)
                continue
            with open(os.path.join(folder, os.fsdecode(fname)), "rb") as f:
                actual = f.read()
            if actual != data:
                problems.append(first_difference("file %r" % fname, data, actual))
        for fname in sorted(present - set(expected.files)):
            problems.append("file %r not expected" % fname)
        if problems and save_dir:
            target = os.path.join(save_dir, "case-%d-%d" % (seed, index))
            shutil.rmtree(target, ignore_errors=True)
            os.makedirs(target)
            with open(os.path.join(target, name), "wb") as f:
                f.write(source)
            with open(os.path.join(target, "args"), "w") as f:
                f.write("\n".join(args) + "\n")
            for fname, data in expected.files.items():
                with open(os.path.join(target, "model-" + os.fsdecode(fname)
                                       .replace("\\", "_")), "wb") as f:
                    f.write(data)
            with open(os.path.join(target, "model-stdout"), "wb") as f:
                f.write(bytes(expected.stdout))
        return index, args, source, problems
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True, help="path of the quambo binary")
    parser.add_argument("--cases", type=int, default=300)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--first", type=int, default=0, help="index of the first case")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--show", type=int, default=3,
                        help="how many failing cases to show in full")
    parser.add_argument("--save", help="folder for the failing cases")
    opts = parser.parse_args()
    binary = os.path.abspath(opts.binary)
    if not os.access(binary, os.X_OK):
        sys.exit("no binary at %s" % binary)
    failed = 0
    shown = 0
    indices = range(opts.first, opts.first + opts.cases)
    work = functools.partial(run_case, binary, opts.seed, save_dir=opts.save)
    with multiprocessing.Pool(opts.jobs) as pool:
        for index, args, source, problems in pool.imap(work, indices, chunksize=4):
            if not problems:
                continue
            failed += 1
            if shown < opts.show:
                shown += 1
                print("=== case %d (seed %d): args %s" % (index, opts.seed, args))
                if len(source) < 3000:
                    print("source: %r" % source)
                for p in problems:
                    print(p)
                sys.stdout.flush()
    passed = opts.cases - failed
    print("%d passed, %d failed" % (passed, failed))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
