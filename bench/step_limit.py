#!/usr/bin/env python3
"""The step limit's cost: run-mode speed of a batch run with and without
--max-steps (a limit far above what the program runs, so both runs do the
same work). With --baseline OLD_BINARY (a build from before the limit), the
run-mode speed of the questions-on-a-pipe run of both binaries too: the cost
of the limit when it is absent.

The workload is the benchmark loop of generate.py at two sizes; the rate is
the difference of the instruction counts over the difference of the median
times, so start-up and the assembly drop out. The two variants take turns in
every round, so that both see the same machine.

    bench/step_limit.sh [--runs N] [--baseline OLD_BINARY]
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import generate  # noqa: E402

SIZES = (20, 200)            # outer rounds of 256 x 256 inner rounds
LIMIT = "1000000000000000"   # 10^15: never reached, but checked all the way


ANSWERS = b"r\n\n\n\nq\n"  # run mode, results and data on the console, Enter, quit


def timed_run(binary, folder, source, extra):
    """One run: a batch run with `extra` options, or, for extra None, the
    questions answered on a pipe."""
    command = [binary, source] + (["--run"] + extra if extra is not None else [])
    start = time.perf_counter()
    proc = subprocess.run(command, cwd=folder, capture_output=True,
                          input=ANSWERS if extra is None else b"")
    elapsed = time.perf_counter() - start
    if proc.returncode != 0 or (extra is not None and proc.stdout != b""):
        sys.exit("unexpected end of %s %s: status %d, stdout %r, stderr %r" % (
            source, extra, proc.returncode, proc.stdout[:80], proc.stderr[:200]))
    return elapsed


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--baseline", help="a quambo built before the step limit")
    opts = parser.parse_args(argv)
    opts.binary = os.path.abspath(opts.binary)  # the runs start in the workload's folder
    if opts.baseline:
        opts.baseline = os.path.abspath(opts.baseline)
    variants = {"without --max-steps": (opts.binary, []),
                "with --max-steps " + LIMIT: (opts.binary, ["--max-steps", LIMIT])}
    if opts.baseline:
        variants["questions on a pipe"] = (opts.binary, None)
        variants["questions on a pipe, baseline"] = (opts.baseline, None)
    with tempfile.TemporaryDirectory() as folder:
        sources = {}
        for n1 in SIZES:
            name = "loop%d.asm" % n1
            generate.write(os.path.join(folder, name), generate.loop_source(n1, 256, 256))
            sources[n1] = name
        times = {(v, n1): [] for v in variants for n1 in SIZES}
        for _ in range(opts.runs):
            for n1 in SIZES:
                for variant, (binary, extra) in variants.items():
                    times[(variant, n1)].append(timed_run(binary, folder, sources[n1], extra))
    small, large = SIZES
    extra_instructions = (generate.loop_instructions(large, 256, 256)
                          - generate.loop_instructions(small, 256, 256))
    rates = {}
    for variant in variants:
        span = (statistics.median(times[(variant, large)])
                - statistics.median(times[(variant, small)]))
        rates[variant] = extra_instructions / span
    print("%-40s %18s" % ("batch run, loop, no trace", "instructions/s"))
    for variant, rate in rates.items():
        print("%-40s %18s" % (variant, "{:,.0f}".format(rate)))
    values = list(rates.values())
    # The limit's cost against the run as users start it (see step_limit.md).
    print("%-40s %18.3f  (target at least 0.95)" % ("with / without", values[1] / values[0]))
    if opts.baseline:
        print("%-40s %18.3f" % ("pipe: this / baseline", values[2] / values[3]))
        print("%-40s %18.3f" % ("with --max-steps / baseline pipe", values[1] / values[3]))


if __name__ == "__main__":
    main(sys.argv[1:])
