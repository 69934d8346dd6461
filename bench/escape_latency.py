#!/usr/bin/env python3
"""Escape latency: how long after the Escape key a run-mode run of an endless
loop stops, on a pseudo-terminal of 80 x 25, as a user sees it.

    bench/escape_latency.py [--build DIR] [--runs N]

Each round answers the mode question (r), the RESULTS and DATA questions
(Enter, Enter), lets the loop run for 200 ms, then writes Escape to the
terminal and times until "Press <RET> to continue" has arrived. The figure is
the median of the rounds, with the best and the worst; the target is 50 ms.
bench/run.sh runs it after the main table.
"""

import argparse
import fcntl
import os
import pty
import select
import statistics
import struct
import sys
import tempfile
import termios
import time

TARGET_MS = 50
LOOP = "LOOP    BRN     LOOP\n        END\n"
MODE_QUESTION = b"Q(uit?"
RESULTS_QUESTION = b"What RESULTS file"
DATA_QUESTION = b"What DATA file"
CONTINUE = b"Press <RET> to continue"


class Terminal:
    """QUAMBO on a pseudo-terminal; `seen` holds everything it wrote."""

    def __init__(self, binary, folder):
        self.pid, self.master = pty.fork()
        if self.pid == 0:
            os.chdir(folder)
            os.execv(binary, [binary, "prog.asm"])
        fcntl.ioctl(self.master, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        self.seen = b""

    def wait_for(self, text, after, seconds=15.0):
        """Waits until `text` appears past offset `after`; returns the time it did."""
        deadline = time.monotonic() + seconds
        while self.seen.find(text, after) < 0:
            left = deadline - time.monotonic()
            if left <= 0:
                raise RuntimeError("no %r on the terminal" % text)
            ready, _, _ = select.select([self.master], [], [], left)
            if ready:
                self.seen += os.read(self.master, 65536)
        return time.monotonic()

    def type(self, text):
        os.write(self.master, text)

    def close(self):
        os.close(self.master)
        os.waitpid(self.pid, 0)


def measure(binary, runs):
    with tempfile.TemporaryDirectory(prefix="quambo-escape-") as folder:
        with open(os.path.join(folder, "prog.asm"), "w") as source:
            source.write(LOOP)
        terminal = Terminal(binary, folder)
        times = []
        try:
            terminal.wait_for(MODE_QUESTION, 0)
            for _ in range(runs):
                start = len(terminal.seen)
                terminal.type(b"r\r")
                terminal.wait_for(RESULTS_QUESTION, start)
                terminal.type(b"\r")
                terminal.wait_for(DATA_QUESTION, start)
                terminal.type(b"\r")
                time.sleep(0.2)  # deep in the loop by now
                running = len(terminal.seen)
                sent = time.monotonic()
                terminal.type(b"\x1b")
                times.append((terminal.wait_for(CONTINUE, running) - sent) * 1000)
                after = len(terminal.seen)
                terminal.type(b"\r")
                terminal.wait_for(MODE_QUESTION, after)
            terminal.type(b"q\r")
        finally:
            terminal.close()
        return times


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(os.path.dirname(__file__), "..",
                                                        "build-release"))
    parser.add_argument("--runs", type=int, default=11, help="rounds (median)")
    arguments = parser.parse_args()
    binary = os.path.abspath(os.path.join(arguments.build, "src", "quambo"))
    times = measure(binary, arguments.runs)
    median = statistics.median(times)
    verdict = "ok" if median <= TARGET_MS else "SLOW"
    print("| Escape in run mode | ms from the key to the report | %.1f (best %.1f, worst %.1f) "
          "| <= %d | %s |" % (median, min(times), max(times), TARGET_MS, verdict))
    return 0 if median <= TARGET_MS else 1


if __name__ == "__main__":
    sys.exit(main())
