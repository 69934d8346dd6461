#!/usr/bin/env python3
"""QUAMBO benchmark driver: generates the workloads, runs QUAMBO, its peers
from the cc65 package and the floors built in bench/, and prints one table.

Normally started by bench/run.sh, which builds everything first:

    bench/run.sh [--runs N] [--only SECTION,...] [--keep] [--full-peers]

Sections: startup, run, trace, asm, scaling, memory, show, session. Every figure is
the median of several runs; rates of the emulator are taken from the
difference of two program sizes, so start-up and assembly drop out.
"""

import argparse
import os
import pty
import re
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import fcntl
import time

sys.dont_write_bytecode = True  # leave no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import generate  # noqa: E402

# The answers of one run-mode run, results and input on the console: the mode,
# the results question, the data question, the final wait, and quit.
RUN_ANSWERS = "r\n\n\n\nq\n"
PRESS_RETURN = "Press <RET> to continue"
MODE_QUESTION = "Q(uit?"


class Unavailable(Exception):
    """A measurement that could not be made; the reason goes to the table."""


# --------------------------------------------------------------------------
# Tools and process runs
# --------------------------------------------------------------------------

class Tools:
    def __init__(self, build):
        self.build = os.path.abspath(build)
        self.quambo = os.path.join(self.build, "src", "quambo")
        bench = os.path.join(self.build, "bench")
        self.spawn_timer = os.path.join(bench, "bench_spawn")
        self.dispatch = os.path.join(bench, "bench_dispatch_floor")
        self.write_floor = os.path.join(bench, "bench_write_floor")
        self.hello = os.path.join(bench, "bench_hello")
        self.session = os.path.join(bench, "bench_session")
        for path in (self.quambo, self.spawn_timer, self.dispatch, self.write_floor, self.hello,
                     self.session):
            if not os.access(path, os.X_OK):
                sys.exit(f"bench: {path} is missing; run bench/run.sh, which builds it")
        self.sim65 = shutil.which("sim65")
        self.cl65 = shutil.which("cl65")
        self.ca65 = shutil.which("ca65")
        self.tmux = shutil.which("tmux")


def spawn(tools, command, runs=1, stdin=None, stdin_pipe=None, stdout=None, cwd=None,
          remove=None, timeout=120):
    """Runs `command` `runs` times under bench_spawn; a list of per-run dicts."""
    args = [tools.spawn_timer, "--runs", str(runs), "--timeout", str(timeout)]
    if stdin:
        args += ["--stdin", stdin]
    if stdin_pipe:
        args += ["--stdin-pipe", stdin_pipe]
    if stdout:
        args += ["--stdout", stdout]
    if cwd:
        args += ["--cwd", cwd]
    if remove:
        args += ["--remove", remove]
    args += ["--"] + list(command)
    out = subprocess.run(args, check=True, capture_output=True, text=True).stdout
    results = []
    for line in out.splitlines():
        f = line.split()
        results.append({"wall": float(f[3]), "user": float(f[5]), "sys": float(f[7]),
                        "maxrss_kb": int(f[9]), "status": " ".join(f[11:])})
    return results


def median_wall(results):
    return statistics.median(r["wall"] for r in results)


def check_status(results, what):
    bad = [r["status"] for r in results if r["status"] != "0"]
    if bad:
        raise Unavailable(f"{what}: exit status {bad[0]}")


def write_file(path, text):
    with open(path, "w", newline="") as f:
        f.write(text)


def read_file(path):
    with open(path, "rb") as f:
        return f.read().decode("latin-1")


# --------------------------------------------------------------------------
# The table
# --------------------------------------------------------------------------

class Row:
    def __init__(self, workload, quambo="", peer="", floor="", vs_peer="", vs_floor="",
                 target="", met=""):
        self.cells = [workload, quambo, peer, floor, vs_peer, vs_floor, target, met]


HEADER = ["workload", "QUAMBO", "peer", "floor", "vs peer", "vs floor", "target", "met"]


def print_table(rows, out):
    widths = [max(len(h), *(len(r.cells[i]) for r in rows)) for i, h in enumerate(HEADER)]

    def line(cells):
        return "| " + " | ".join(c.ljust(w) for c, w in zip(cells, widths)) + " |"

    print(line(HEADER), file=out)
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|", file=out)
    for r in rows:
        print(line(r.cells), file=out)


def yes_no(ok):
    return "yes" if ok else "NO"


def fmt_rate(value, unit, scale=1e6, digits=1):
    return f"{value / scale:.{digits}f} {unit}"


# --------------------------------------------------------------------------
# Run mode
# --------------------------------------------------------------------------

# Instructions of one outer round at N2 = N3 = 256.
INNER_BLOCK = generate.loop_instructions(2, 256, 256) - generate.loop_instructions(1, 256, 256)


def loop_files(tmp, name, n1, n2=256, n3=256):
    path = os.path.join(tmp, f"{name}.asm")
    write_file(path, generate.loop_source(n1, n2, n3))
    return path


def assemble_loop(tools, tmp, name, n1, n2=256, n3=256):
    """Assembles a loop program with /A and checks its code file byte by byte."""
    source = loop_files(tmp, name, n1, n2, n3)
    out = os.path.join(tmp, f"{name}.stdout")
    check_status(spawn(tools, [tools.quambo, source, "/A"], stdout=out, cwd=tmp, timeout=30),
                 "quambo /A")
    code = os.path.join(tmp, f"{name}.code")
    expected = generate.code_file_text(generate.loop_image(n1, n2, n3))
    if not os.path.exists(code) or read_file(code) != expected:
        raise Unavailable("the code file differs from the program's image")
    return source


def run_pipe_seconds(tools, tmp, source, runs, answers=RUN_ANSWERS, remove=None, switches=()):
    answers_file = os.path.join(tmp, "answers.txt")
    write_file(answers_file, answers)
    out = os.path.join(tmp, "run.stdout")
    results = spawn(tools, [tools.quambo, os.path.basename(source), *switches], runs=runs,
                    stdin_pipe=answers_file, stdout=out, cwd=tmp, remove=remove, timeout=120)
    check_status(results, "quambo run")
    if PRESS_RETURN not in read_file(out):
        raise Unavailable("the run did not reach the final wait")
    return median_wall(results)


class PtySession:
    """quambo on a pseudo-terminal of 80 x 25, answered prompt by prompt."""

    def __init__(self, command, cwd, columns=80, rows=25):
        pid, fd = pty.fork()
        if pid == 0:
            os.chdir(cwd)
            os.environ["TERM"] = "xterm"
            os.execv(command[0], command)
        self.pid, self.fd = pid, fd
        fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        self.output = b""
        self.seen = 0

    def expect(self, text, timeout=120):
        """Waits until `text` appears after the last match; the time it appeared."""
        needle = text.encode()
        deadline = time.monotonic() + timeout
        while True:
            at = self.output.find(needle, self.seen)
            if at >= 0:
                self.seen = at + len(needle)
                return time.monotonic()
            left = deadline - time.monotonic()
            if left <= 0:
                raise Unavailable(f"pty: no {text!r} within {timeout} s")
            ready, _, _ = select.select([self.fd], [], [], left)
            if ready:
                try:
                    chunk = os.read(self.fd, 65536)
                except OSError:
                    chunk = b""
                if not chunk:
                    raise Unavailable(f"pty: the program ended before {text!r}")
                self.output += chunk

    def send(self, text):
        os.write(self.fd, text.encode())

    def close(self):
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                os.close(self.fd)
                return os.waitstatus_to_exitcode(status)
            try:
                if select.select([self.fd], [], [], 0.05)[0]:
                    os.read(self.fd, 65536)
            except OSError:
                pass
        os.kill(self.pid, signal.SIGKILL)
        os.waitpid(self.pid, 0)
        os.close(self.fd)
        raise Unavailable("pty: the program did not end after q")


def run_pty_seconds(tools, tmp, source, runs):
    """Seconds from the data answer to the final wait, median of `runs`."""
    times = []
    for _ in range(runs):
        session = PtySession([tools.quambo, os.path.basename(source)], tmp)
        try:
            session.expect(MODE_QUESTION, timeout=30)
            session.send("r\r")
            session.expect("RESULTS", timeout=10)
            session.send("\r")
            session.expect("DATA", timeout=10)
            session.expect("? ", timeout=10)
            start = time.monotonic()
            session.send("\r")
            stop = session.expect(PRESS_RETURN)
            session.send("\r")
            session.expect(MODE_QUESTION, timeout=10)
            session.send("q\r")
        finally:
            status = session.close()
        if status != 0:
            raise Unavailable(f"pty run: exit status {status}")
        times.append(stop - start)
    return statistics.median(times)


def sim65_rate(tools, tmp, small, big, runs):
    if not (tools.sim65 and tools.cl65):
        raise Unavailable("cc65 is not installed (apt-get install cc65)")
    walls = {}
    for n1 in (small, big):
        s = os.path.join(tmp, f"loop6502_{n1}.s")
        binary = os.path.join(tmp, f"loop6502_{n1}.bin")
        write_file(s, generate.loop_source_6502(n1, 256, 256))
        subprocess.run([tools.cl65, "-t", "sim65c02", "-o", binary, s], check=True, cwd=tmp,
                       capture_output=True)
        results = spawn(tools, [tools.sim65, binary], runs=runs, timeout=300)
        check_status(results, "sim65")
        walls[n1] = median_wall(results)
    return (big - small) * INNER_BLOCK / (walls[big] - walls[small])


def floor_rate(tools, tmp, n1, variant, runs):
    code = os.path.join(tmp, f"floor_{n1}.code")
    write_file(code, generate.code_file_text(generate.loop_image(n1, 256, 256)))
    out = subprocess.run([tools.dispatch, variant, code, str(runs)], check=True,
                         capture_output=True, text=True).stdout
    fields = dict(line.split(" ", 1) for line in out.splitlines())
    count = int(fields["instructions"])
    if count != generate.loop_instructions(n1, 256, 256):
        raise Unavailable("the floor's instruction count differs from the formula")
    return count / float(fields["seconds"]), fields


def section_run(tools, tmp, runs, rows, notes):
    small = 8
    try:
        assemble_loop(tools, tmp, "loop_small", small)
        # One run of the small program tells roughly how fast QUAMBO is, so that
        # the large one takes about a second and a half.
        rough = (generate.loop_instructions(small, 256, 256)
                 / run_pipe_seconds(tools, tmp, os.path.join(tmp, "loop_small.asm"), 1))
        big = max(24, min(256, small + round(1.5 * rough / INNER_BLOCK)))
        assemble_loop(tools, tmp, "loop_big", big)
        notes.append(f"run mode: {len(generate.loop_opcodes())} different opcodes; loops of "
                     f"{small} and {big} outer rounds of 256 x 256 "
                     f"({generate.loop_instructions(small, 256, 256)} and "
                     f"{generate.loop_instructions(big, 256, 256)} instructions)")
        quambo_error = None
    except Unavailable as e:
        quambo_error, big = str(e), 256

    try:
        peer = sim65_rate(tools, tmp, small, big, runs)
        peer_text = fmt_rate(peer, "M/s")
    except Unavailable as e:
        peer, peer_text = None, f"n/a ({e})"
    # The floors run the same instruction stream, sized like QUAMBO's larger run.
    switch, _ = floor_rate(tools, tmp, big, "switch", runs)
    floor, _ = floor_rate(tools, tmp, big, "goto", runs)

    for mode in ("pipe", "pty"):
        name = f"run, no trace, stdin {'a pipe' if mode == 'pipe' else 'a terminal'}"
        target = "≥5x peer, ≥0.90x goto floor"
        if quambo_error:
            rows.append(Row(name, f"n/a ({quambo_error})", peer_text,
                            fmt_rate(floor, "M/s"), target=target, met="NO"))
            continue
        try:
            measure = run_pipe_seconds if mode == "pipe" else run_pty_seconds
            t_small = measure(tools, tmp, os.path.join(tmp, "loop_small.asm"), runs)
            t_big = measure(tools, tmp, os.path.join(tmp, "loop_big.asm"), runs)
            rate = (big - small) * INNER_BLOCK / (t_big - t_small)
        except Unavailable as e:
            rows.append(Row(name, f"n/a ({e})", peer_text, fmt_rate(floor, "M/s"),
                            target=target, met="NO"))
            continue
        vs_peer = rate / peer if peer else None
        vs_floor = rate / floor
        met = (vs_peer is None or vs_peer >= 5.0) and vs_floor >= 0.90
        rows.append(Row(name, fmt_rate(rate, "M/s"), peer_text, fmt_rate(floor, "M/s"),
                        f"{vs_peer:.2f}x" if vs_peer else "n/a", f"{vs_floor:.2f}x", target,
                        yes_no(met) + ("" if peer else " (floor only)")))
    rows.append(Row("  (reference) switch floor", "", "", fmt_rate(switch, "M/s"),
                    vs_floor=f"{switch / floor:.2f}x of goto"))
    if not quambo_error:
        step_limit_row(tools, tmp, small, big, runs, rows)


# A step limit far above what the loop runs: both runs do the same work, and
# the limit is still counted all the way.
NEVER_REACHED = "1000000000000000"


def step_limit_row(tools, tmp, small, big, runs, rows):
    """The loop as a batch run with and without --max-steps, in turns."""
    name = "batch run with --max-steps, vs without"
    target = "≥0.95x"
    variants = {"with": ["--max-steps", NEVER_REACHED], "without": []}
    times = {(v, n1): [] for v in variants for n1 in (small, big)}
    out = os.path.join(tmp, "batch.stdout")
    try:
        for _ in range(runs):
            for n1, base in ((small, "loop_small.asm"), (big, "loop_big.asm")):
                for variant, extra in variants.items():
                    result = spawn(tools, [tools.quambo, base, "--run", *extra], stdout=out,
                                   cwd=tmp)
                    check_status(result, "quambo --run")
                    if os.path.getsize(out) != 0:
                        raise Unavailable("the batch run wrote results")
                    times[(variant, n1)].append(result[0]["wall"])
    except Unavailable as e:
        rows.append(Row(name, f"n/a ({e})", target=target, met="NO"))
        return
    rate = {v: (big - small) * INNER_BLOCK / (statistics.median(times[(v, big)])
                                              - statistics.median(times[(v, small)]))
            for v in variants}
    ratio = rate["with"] / rate["without"]
    rows.append(Row(name, f"{fmt_rate(rate['with'], 'M/s')} / {fmt_rate(rate['without'], 'M/s')}",
                    "", "", "", f"{ratio:.2f}x", target, yes_no(ratio >= 0.95)))


# --------------------------------------------------------------------------
# Run mode with trace
# --------------------------------------------------------------------------

TRACE_LINE = re.compile(r"^ OPCODE = [0-9A-F]{2}  \(.{3}\)  PC = [0-9A-F]{2}  A = [0-9A-F]{2}  "
                        r"X = [0-9A-F]{2}  SP = [0-9A-F]{2}   Z = [01] N = [01] C = [01] "
                        r"V = [01]\r\n$")


def section_trace(tools, tmp, runs, rows, notes):
    small, big = 1, 6
    name = "run with trace (/T), results to a file"
    lines_small = generate.loop_instructions(small, 256, 256)
    lines_big = generate.loop_instructions(big, 256, 256)
    floor_out = subprocess.run([tools.write_floor, "trace", os.path.join(tmp, "floor_trace.txt"),
                                str(lines_big), str(runs)],
                               check=True, capture_output=True, text=True).stdout
    floor = lines_big / float(dict(l.split(" ", 1) for l in floor_out.splitlines())["seconds"])
    os.remove(os.path.join(tmp, "floor_trace.txt"))
    notes.append(f"trace: {lines_small} and {lines_big} trace lines of 81 bytes; "
                 "the floor writes the bytes of the larger count in 64 KiB blocks")
    try:
        walls = {}
        for n1 in (small, big):
            source = assemble_loop(tools, tmp, f"trace_{n1}", n1)
            trace = os.path.join(tmp, "trace.txt")
            answers = "r\ntrace.txt\n\n\nq\n"
            walls[n1] = run_pipe_seconds(tools, tmp, source, runs, answers, remove=trace,
                                         switches=["/T"])
            size = os.path.getsize(trace)
            expected = generate.loop_instructions(n1, 256, 256) * 81
            if size != expected:
                raise Unavailable(f"trace file of {size} bytes, {expected} expected")
            with open(trace, "rb") as f:
                first = f.readline().decode("latin-1")
            if not TRACE_LINE.match(first):
                raise Unavailable(f"unexpected trace line {first!r}")
            os.remove(trace)
        rate = (lines_big - lines_small) / (walls[big] - walls[small])
        rows.append(Row(name, fmt_rate(rate, "M lines/s", digits=2), "",
                        fmt_rate(floor, "M lines/s", digits=2), "", f"{rate / floor:.2f}x",
                        "≥0.60x floor", yes_no(rate / floor >= 0.60)))
    except Unavailable as e:
        rows.append(Row(name, f"n/a ({e})", "", fmt_rate(floor, "M lines/s", digits=2),
                        target="≥0.60x floor", met="NO"))


# --------------------------------------------------------------------------
# Assembly
# --------------------------------------------------------------------------

def first_listed_error(listing):
    """The first message of the first error block of a listing, and its line."""
    with open(listing, "rb") as f:
        lines = iter(f)
        for number, line in enumerate(lines, 1):
            if line.startswith(b"The following line contains errors"):
                statement = next(lines, b"").decode("latin-1").split()
                message = next(lines, b"").decode("latin-1").strip()
                return f"{message!r} from listing line {number}: {' '.join(statement)[:40]}"
    return "no error block in the listing"


def assemble_seconds(tools, tmp, source, runs, timeout=120, allow_errors=False):
    """Median wall time of `quambo source /A`, the peak memory of the runs, and,
    when `allow_errors` lets a failed assembly be timed too, its first error."""
    out = os.path.join(tmp, "asm.stdout")
    first = spawn(tools, [tools.quambo, os.path.basename(source), "/A"], stdout=out, cwd=tmp,
                  timeout=timeout)
    check_status(first, "quambo /A")
    error = None
    if "Assembled correctly" not in read_file(out):
        if not (allow_errors and "Errors in assembler source code" in read_file(out)):
            raise Unavailable("not \"Assembled correctly\": " + read_file(out).strip()[-60:])
        error = first_listed_error(os.path.splitext(source)[0] + ".lst")
    results = first
    if runs > 1 and first[0]["wall"] < 20:
        results += spawn(tools, [tools.quambo, os.path.basename(source), "/A"], runs=runs - 1,
                         stdout=out, cwd=tmp, timeout=timeout)
        check_status(results, "quambo /A")
    return median_wall(results), max(r["maxrss_kb"] for r in results), error


def ca65_seconds(tools, tmp, source, runs, cap):
    """Median wall time of `ca65 -l`; None and the cap when it runs out of time."""
    base = os.path.splitext(source)[0]
    command = [tools.ca65, "-l", base + ".ca65.lst", "-o", base + ".o", source]
    results = spawn(tools, command, runs=1, cwd=tmp, timeout=cap)
    if results[0]["status"] == "timeout":
        return None
    check_status(results, "ca65")
    if runs > 1 and results[0]["wall"] < 5:
        results += spawn(tools, command, runs=runs - 1, cwd=tmp, timeout=cap)
    return median_wall(results)


def section_asm(tools, tmp, runs, rows, notes, full_peers):
    sizes = (25_000, 1_000_000)
    per_line, failures = {}, []
    cap = 600 if full_peers else 30
    for lines in sizes:
        source = os.path.join(tmp, f"asm_{lines}.asm")
        source_6502 = os.path.join(tmp, f"asm_{lines}.s")
        q, s = generate.assembly_sources(lines)
        write_file(source, q)
        write_file(source_6502, s)
        name = f"assembly with listing, {lines:,} lines"
        # The rate is a target for the large source; the small one's time is
        # mostly start-up and is there for the time per line.
        target = "≥3.0 M lines/s" if lines == 1_000_000 else ""
        peer, peer_text = None, ""
        if tools.ca65:
            t = ca65_seconds(tools, tmp, source_6502, min(runs, 3), cap)
            if t is None:
                peer_text = f"<{lines / cap / 1e6:.3f} M lines/s (over {cap} s)"
            else:
                peer = lines / t
                peer_text = fmt_rate(peer, "M lines/s", digits=3)
        else:
            peer_text = "n/a (apt-get install cc65)"
        try:
            # Three times as many runs: on a shared machine one run of the same
            # assembly may take up to twice as long as another.
            t, rss, error = assemble_seconds(tools, tmp, source, 3 * runs, allow_errors=True)
            notes.append(f"assembly of {lines:,} lines: peak memory {rss / 1024:.1f} MB")
            if error:
                failures.append(f"{lines:,} lines: the assembly FAILED, first error {error}")
            per_line[lines] = t / lines
            rate = lines / t
            vs_peer = ""
            if peer:
                vs_peer = f"{rate / peer:.1f}x"
            elif peer_text.startswith("<"):
                vs_peer = f">{rate / (lines / cap):.0f}x"
            met = "" if not target else yes_no(rate >= 3e6 and not error)
            rows.append(Row(name, fmt_rate(rate, "M lines/s", digits=3)
                            + (" (FAILED, see notes)" if error else ""), peer_text, "", vs_peer,
                            "", target, met))
        except Unavailable as e:
            rows.append(Row(name, f"n/a ({e})", peer_text, target=target, met="NO"))
        for ext in (".lst", ".ca65.lst", ".o", ".code"):
            path = os.path.join(tmp, f"asm_{lines}{ext}")
            if os.path.exists(path):
                os.remove(path)
    if 25_000 in per_line and 1_000_000 in per_line:
        ratio = per_line[1_000_000] / per_line[25_000]
        rows.append(Row("assembly, time per line 1,000,000 / 25,000",
                        f"{per_line[1_000_000] * 1e9:.0f} / {per_line[25_000] * 1e9:.0f} ns",
                        "", "", "", f"{ratio:.2f}x", "≤1.2x",
                        yes_no(ratio <= 1.2 and not failures)))
    else:
        rows.append(Row("assembly, time per line 1,000,000 / 25,000", "n/a", target="≤1.2x",
                        met="NO"))
    notes.extend(failures)
    notes.append("assembly: every source has 2 macros, 45,000 calls expanding 95,000 lines per"
                 " million lines at every size, and 2 new names per 25 lines; ca65 is stopped"
                 " after %d s" % cap)


def section_scaling(tools, tmp, runs, rows, notes):
    cases = [
        ("EQU names", generate.equ_source, 10_000, 100_000),
        ("macros", generate.macro_source, 1_000, 10_000),
    ]
    for what, make, small, big in cases:
        name = f"{big:,} {what}: time per item, {big:,} / {small:,}"
        try:
            per_item, errors = {}, []
            for n in (small, big):
                source = os.path.join(tmp, f"scale_{n}.asm")
                write_file(source, make(n))
                t, _, error = assemble_seconds(tools, tmp, source, min(runs, 3), timeout=120,
                                               allow_errors=True)
                if error:
                    errors.append(f"{n:,} {what}: the assembly FAILED, first error {error}")
                per_item[n] = t / n
            ratio = per_item[big] / per_item[small]
            notes.extend(errors)
            rows.append(Row(name, f"{per_item[big] * 1e6:.2f} / {per_item[small] * 1e6:.2f} µs"
                            + (" (FAILED, see notes)" if errors else ""),
                            "", "", "", f"{ratio:.2f}x", "≤2x (not quadratic)",
                            yes_no(ratio <= 2.0 and not errors)))
        except Unavailable as e:
            rows.append(Row(name, f"n/a ({e})", target="≤2x (not quadratic)", met="NO"))
    notes.append("scaling: a quadratic table makes the ratio about 10 (ten times the items)")


def section_memory(tools, tmp, runs, rows, notes):
    name = "peak memory, 1,000,000 lines without macros (/A)"
    source = os.path.join(tmp, "mem_1000000.asm")
    q, _ = generate.assembly_sources(1_000_000, macros=False)
    write_file(source, q)
    try:
        _, rss, _ = assemble_seconds(tools, tmp, source, 1)
        rows.append(Row(name, f"{rss / 1024:.1f} MB", "", "", "", "", "<20 MB",
                        yes_no(rss / 1024 < 20)))
    except Unavailable as e:
        rows.append(Row(name, f"n/a ({e})", target="<20 MB", met="NO"))
    for ext in (".lst", ".code"):
        path = os.path.join(tmp, "mem_1000000" + ext)
        if os.path.exists(path):
            os.remove(path)


def startup_row(tools, tmp, rows, lines, what, limit):
    """`quambo SRC /A` of a generated source of `lines` lines against the hello
    world doing the same file work on the same source, in turns: 30 rounds of
    10 runs each, so that both see the same machine."""
    name = f"start-up: /A of {what}"
    target = f"≤{limit}x floor"
    base = f"startup_{lines}"
    source = os.path.join(tmp, base + ".asm")
    q, _ = generate.assembly_sources(lines)
    write_file(source, q)
    out = os.path.join(tmp, base + ".stdout")
    quambo, hello = [], []
    hello_work = [tools.hello, base + ".asm", base + ".hello.lst", base + ".hello.code"]
    try:
        # One run to check the assembly; the timed runs of both programs write to
        # /dev/null, so that neither pays for a file of its own.
        check_status(spawn(tools, [tools.quambo, base + ".asm", "/A"], stdout=out, cwd=tmp),
                     "quambo /A")
        if "Assembled correctly" not in read_file(out):
            raise Unavailable("not \"Assembled correctly\"")
        for _ in range(30):
            r = spawn(tools, [tools.quambo, base + ".asm", "/A"], runs=10, cwd=tmp)
            check_status(r, "quambo /A")
            quambo += [x["wall"] for x in r]
            r = spawn(tools, hello_work, runs=10, cwd=tmp)
            check_status(r, "bench_hello")
            hello += [x["wall"] for x in r]
        q_med, h_med = statistics.median(quambo), statistics.median(hello)
        ratio = q_med / h_med
        rows.append(Row(name, f"{q_med * 1e3:.3f} ms", "", f"{h_med * 1e3:.3f} ms (hello)", "",
                        f"{ratio:.2f}x", target, yes_no(ratio <= limit)))
    except Unavailable as e:
        rows.append(Row(name, f"n/a ({e})", target=target, met="NO"))


def section_startup(tools, tmp, runs, rows, notes):
    startup_row(tools, tmp, rows, 100, "a 100-line source", 1.1)
    # A student's program of a realistic size: the generated mix of labels,
    # forward references, strings and macro calls, 1,700 lines long.
    startup_row(tools, tmp, rows, 1700, "a 1,700-line student program", 1.5)


# --------------------------------------------------------------------------
# Show mode in tmux
# --------------------------------------------------------------------------

class Tmux:
    """A private tmux server with one window of 80 x 25 running quambo."""

    def __init__(self, tools, tmp, command):
        self.tmux = tools.tmux
        self.socket = f"quambo-bench-{os.getpid()}"
        self.run("-f", "/dev/null", "new-session", "-d", "-x", "80", "-y", "25", "-s", "bench",
                 "-c", tmp, command)

    def run(self, *args):
        return subprocess.run([self.tmux, "-L", self.socket] + list(args), check=True,
                              capture_output=True, text=True).stdout

    def screen(self):
        return self.run("capture-pane", "-p", "-t", "bench").split("\n")

    def keys(self, *keys):
        self.run("send-keys", "-t", "bench", *keys)

    def wait_for(self, text, timeout, row=None, poll=0.01, on_poll=None):
        deadline = time.monotonic() + timeout
        while True:
            lines = self.screen()
            # A question longer than the 80 columns wraps onto the next row.
            shown = lines[row - 1] if row is not None and len(lines) >= row else "".join(lines)
            if text in shown:
                return time.monotonic(), lines
            if on_poll:
                on_poll(lines)
            if time.monotonic() > deadline:
                raise Unavailable(f"tmux: no {text!r} within {timeout} s")
            time.sleep(poll)

    def close(self):
        subprocess.run([self.tmux, "-L", self.socket, "kill-server"], capture_output=True)
        path = os.path.join(os.environ.get("TMUX_TMPDIR", "/tmp"), f"tmux-{os.getuid()}",
                            self.socket)
        if os.path.exists(path):
            os.remove(path)


LEGEND = [
    "   1 1 0001     2 2 0010     3 3 0011     4 4 0100     5 5 0101   PRESS  ",
    "   6 6 0110     7 7 0111     8 8 1000     9 9 1001    10 A 1010 <ESC>  TO",
    "  11 B 1011    12 C 1100    13 D 1101    14 E 1110    15 F 1111 INTERRUPT",
]


def code_cells(image):
    """Cells of the code walk from address 0: opcode cells in the code form."""
    cells, address = {}, 0
    while address <= 255 and image[address] < len(generate.OPCODE_NAMES):
        code = image[address]
        cells[address] = " " + generate.OPCODE_NAMES[code]
        if code >= generate.FIRST_TWO_BYTE:
            cells[(address + 1) % 256] = f"  {image[(address + 1) % 256]:02X}"
            address += 2
        else:
            address += 1
    return cells


def program_cells(n1, n2, n3):
    """The code cells of the loop program's instructions (its data, all of them read
    or written while it runs, show their values)."""
    end = generate.loop_code_end(n1, n2, n3)
    return {a: c for a, c in code_cells(generate.loop_image(n1, n2, n3)).items() if a < end}


def grid_rows(cells):
    rows = ["    " + "".join(f"  {i:02X}" for i in range(16)) + "     "]
    for r in range(16):
        rows.append(f"  {r * 16:02X}" + "".join(cells[r * 16 + c] for c in range(16))
                    + f"   {r * 16 + 15:02X}")
    return rows


def expected_show_screen(n1, n2, n3, final):
    """Rows 5 to 25 after the run halted: the code as decoded while it ran, the
    data cells (all of them read or written) in the value form."""
    image = generate.loop_image(n1, n2, n3)
    memory = [int(b) for b in final["memory"].split()]
    state = dict(kv.split("=") for kv in final["state"].split())
    code = program_cells(n1, n2, n3)
    hlt = (int(state["PC"]) - 1) % 256
    cells = {a: f"  {memory[a]:02X}" for a in range(256)}
    cells.update(code)
    a = int(state["A"])
    bits = f"{a:08b}"
    signed = a if a < 128 else a - 256
    register = (f"HLT      : PC =  {hlt:02X} A =  {a:02X} ({bits}{signed:5d}) "
                f"X =  {int(state['X']):02X} SP =  {int(state['SP']):02X}"
                f" Z={state['Z']} N={state['N']} C={state['C']} V={state['V']}")
    return [register] + grid_rows(cells) + LEGEND


def check_screen_structure(lines, code, problems, image=None):
    """A picture taken while the program runs: header, labels, code cells and legend
    must be whole; every data cell must hold a whole value or name; the register
    line must be whole and, given the program's image, of one step."""
    if len(lines) < 25:
        problems.append("short capture")
        return
    header = grid_rows({a: "    " for a in range(256)})[0]
    if lines[5].rstrip() != header.rstrip():
        problems.append("header row")
    for r in range(16):
        row = lines[6 + r]
        if not (row.startswith(f"  {r * 16:02X}") and row[68:73] == f"   {r * 16 + 15:02X}"[:5]):
            problems.append(f"labels of grid row {r}")
            continue
        for c in range(16):
            address = r * 16 + c
            cell = row[4 + c * 4:8 + c * 4]
            if address in code and cell != code[address]:
                problems.append(f"code cell {address}: {cell!r}")
            elif not re.fullmatch(r"  [0-9A-F]{2}| [A-Z?]{3}", cell):
                problems.append(f"cell {address}: {cell!r}")
    if [l.rstrip() for l in lines[22:25]] != [l.rstrip() for l in LEGEND]:
        problems.append("legend")
    m = re.match(r"^([A-Z?]{3}) (  ([0-9A-F]{2})| {4}) : PC =  ([0-9A-F]{2}) A =  ([0-9A-F]{2}) "
                 r"\(([01]{8})( *-?\d+)\) X =  [0-9A-F]{2} SP =  [0-9A-F]{2} Z=[01] N=[01] "
                 r"C=[01] V=[01]", lines[4])
    if not m:
        problems.append(f"register line {lines[4]!r}")
        return
    # The fields of one line must belong to one step: the instruction named is
    # the one at PC with its operand, and A's bits and signed value are A's.
    name, _, operand, pc, a = m.group(1), m.group(2), m.group(3), int(m.group(4), 16), \
        int(m.group(5), 16)
    if image is not None:
        code = image[pc]
        want_name = generate.OPCODE_NAMES[code] if code < len(generate.OPCODE_NAMES) else "???"
        want_operand = (f"{image[(pc + 1) % 256]:02X}" if code >= generate.FIRST_TWO_BYTE
                        and code < len(generate.OPCODE_NAMES) else None)
        if name != want_name or operand != want_operand:
            problems.append(f"register line names another instruction than PC's {lines[4]!r}")
    if m.group(6) != f"{a:08b}" or int(m.group(7)) != (a if a < 128 else a - 256):
        problems.append(f"register line shows two values of A {lines[4]!r}")


def show_seconds(tools, tmp, n1, n2, n3, check=None):
    """Runs the loop program fast in show mode; seconds from the last answer to
    the final wait, and the final screen."""
    source = assemble_loop(tools, tmp, "show", n1, n2, n3)
    session = Tmux(tools, tmp, f"{tools.quambo} {os.path.basename(source)}")
    try:
        session.wait_for(MODE_QUESTION, 10)
        session.keys("s", "Enter")
        session.wait_for("F(ast", 10)
        session.keys("f")
        session.wait_for("RESULTS", 10)
        start = time.monotonic()
        session.keys("Enter")
        stop, lines = session.wait_for(PRESS_RETURN, 300, row=1, on_poll=check)
        session.keys("Enter")
        session.wait_for(MODE_QUESTION, 10)
        session.keys("q", "Enter")
        return stop - start, lines
    finally:
        session.close()


class MiniTerminal:
    """Just enough of a terminal for the show screen's text: cursor moves, clearing,
    text with the wrap at the right edge and the scroll at the bottom; colours and
    modes are ignored."""

    CSI = re.compile(rb"\x1b\[([0-9;?]*)([@-~])")

    def __init__(self, columns, rows):
        self.columns, self.rows = columns, rows
        self.cells = [[" "] * columns for _ in range(rows)]
        self.row = self.column = 0
        self.wrap_pending = False
        self.pending = b""  # an escape sequence cut by the end of the last write

    def lines(self):
        return ["".join(r) for r in self.cells]

    def feed(self, data):
        data, self.pending = self.pending + data, b""
        i = 0
        while i < len(data):
            b = data[i]
            if b == 0x1B:
                m = self.CSI.match(data, i)
                if not m:
                    if re.fullmatch(rb"\x1b(\[[0-9;?]*)?", data[i:]):
                        self.pending = data[i:]  # the rest comes with the next write
                        return
                    i += 1
                    continue
                self.control(m.group(1).decode(), chr(m.group(2)[0]))
                i = m.end()
                continue
            i += 1
            if b == 13:
                self.column, self.wrap_pending = 0, False
            elif b == 10:
                self.line_feed()
            elif b == 8:
                self.column, self.wrap_pending = max(0, self.column - 1), False
            elif b >= 32:
                if self.wrap_pending:
                    self.column, self.wrap_pending = 0, False
                    self.line_feed()
                self.cells[self.row][self.column] = chr(b)
                if self.column == self.columns - 1:
                    self.wrap_pending = True
                else:
                    self.column += 1

    def line_feed(self):
        self.wrap_pending = False
        if self.row == self.rows - 1:
            self.cells = self.cells[1:] + [[" "] * self.columns]
        else:
            self.row += 1

    def control(self, params, final):
        if params.startswith("?"):
            return
        numbers = [int(p) if p else 0 for p in params.split(";")] if params else []
        if final == "H":
            row = numbers[0] if numbers else 1
            column = numbers[1] if len(numbers) > 1 else 1
            self.row = min(max(row, 1), self.rows) - 1
            self.column = min(max(column, 1), self.columns) - 1
            self.wrap_pending = False
        elif final == "G":
            column = numbers[0] if numbers else 1
            self.column = min(max(column, 1), self.columns) - 1
            self.wrap_pending = False
        elif final == "J" and numbers and numbers[0] == 2:
            self.cells = [[" "] * self.columns for _ in range(self.rows)]
        elif final == "K":
            for c in range(self.column, self.columns):
                self.cells[self.row][c] = " "


def strace_writes(path):
    """The data of each write to standard output, in order, from `strace -xx`."""
    writes = []
    pattern = re.compile(r'^write\(1, "((?:\\x[0-9a-f]{2})*)"')
    with open(path) as f:
        for line in f:
            m = pattern.match(line)
            if m:
                writes.append(bytes.fromhex(m.group(1).replace("\\x", "")))
    return writes


def show_flush_check(tools, tmp, n1, n2, n3, final):
    """Runs the show mode fast on a pseudo-terminal under strace, replays the output
    write by write and checks the picture after every write made while the program
    ran: the picture the terminal holds whenever the output was flushed."""
    strace = shutil.which("strace")
    if not strace:
        raise Unavailable("strace is not installed")
    source = assemble_loop(tools, tmp, "flush", n1, n2, n3)
    log = os.path.join(tmp, "flush.strace")
    session = PtySession([strace, "-o", log, "-e", "trace=write", "-e", "signal=none", "-xx",
                          "-s", "4194304", tools.quambo, os.path.basename(source)], tmp,
                         columns=80, rows=25)
    try:
        session.expect(MODE_QUESTION, timeout=30)
        session.send("s\r")
        session.expect("F(ast", timeout=10)
        session.send("f")
        session.expect("RESULTS", timeout=10)
        session.expect("? ", timeout=10)
        session.send("\r")
        session.expect(PRESS_RETURN, timeout=300)
        session.send("\r")
        session.expect(MODE_QUESTION, timeout=10)
        session.send("q\r")
    finally:
        session.close()
    writes = strace_writes(log)
    os.remove(log)
    terminal = MiniTerminal(80, 25)
    code = program_cells(n1, n2, n3)
    running, checked, problems, written = False, 0, [], 0
    for data in writes:
        terminal.feed(data)
        lines = terminal.lines()
        if PRESS_RETURN.encode() in data:
            break
        if not running:
            running = lines[22].rstrip() == LEGEND[0].rstrip()  # the first whole picture
            continue
        checked += 1
        written += len(data)
        check_screen_structure(lines, code, problems, generate.loop_image(n1, n2, n3))
    want = [l.rstrip() for l in expected_show_screen(n1, n2, n3, final)]
    if [l.rstrip() for l in terminal.lines()[4:25]] != want:
        problems.append("final picture")
    return checked, problems, written


def show_final(tools, tmp, n1, n2, n3):
    """The state the loop program ends in, told by the switch floor, which runs the
    same image."""
    code_path = os.path.join(tmp, "show_floor.code")
    write_file(code_path, generate.code_file_text(generate.loop_image(n1, n2, n3)))
    out = subprocess.run([tools.dispatch, "switch", code_path, "1"], check=True,
                         capture_output=True, text=True).stdout
    return dict(line.split(" ", 1) for line in out.splitlines())


def section_show(tools, tmp, runs, rows, notes):
    name = "show mode, fast, tmux 80x25"
    target = "bytes/step (lower is better); ≥150,000 instr/s, picture right"
    if not tools.tmux:
        rows.append(Row(name, "n/a (apt-get install tmux)", target=target, met="NO"))
        return
    try:
        # A short run tells how long a long one would take; the long one is
        # sized to about four seconds.
        t, _ = show_seconds(tools, tmp, 1, 4, 256)
        rough = generate.loop_instructions(1, 4, 256) / max(t, 0.01)
        n2 = max(8, min(256, round(4 * rough / (6 + generate.INNER_INSTRUCTIONS * 256))))
        count = generate.loop_instructions(1, n2, 256)
        final = show_final(tools, tmp, 1, n2, 256)
        code = program_cells(1, n2, 256)
        problems, captures = [], [0]

        image = generate.loop_image(1, n2, 256)

        def check(lines):
            captures[0] += 1
            check_screen_structure(lines, code, problems, image)

        rates = []
        screen_ok = True
        for run in range(min(runs, 3)):
            seconds, lines = show_seconds(tools, tmp, 1, n2, 256, check)
            rates.append(count / seconds)
            expected = expected_show_screen(1, n2, 256, final)
            got = [l.rstrip() for l in lines[4:25]]
            want = [l.rstrip() for l in expected]
            if got != want:
                screen_ok = False
                bad = next(i for i in range(len(want)) if i >= len(got) or got[i] != want[i])
                problems.append(f"final screen row {bad + 5}: {got[bad] if bad < len(got) else ''!r}"
                                f" instead of {want[bad]!r}")
        rate = statistics.median(rates)
        notes.append(f"show: {count} instructions a run; {captures[0]} pictures captured from "
                     f"tmux while running, each checked: {len(problems)} wrong"
                     + (f" (first: {problems[0]})" if problems else "")
                     + "; tmux may show a picture half-way through a write")
        try:
            flushes, flush_problems, written = show_flush_check(
                tools, tmp, 1, 16, 256, show_final(tools, tmp, 1, 16, 256))
            per_step = written / generate.loop_instructions(1, 16, 256)
            notes.append(f"show: the picture after each of {flushes} writes of a fast run "
                         f"(replayed from strace): {len(flush_problems)} wrong"
                         + (f" (first: {flush_problems[0]})" if flush_problems else ""))
        except Unavailable as e:
            flush_problems, per_step = [str(e)], None
            notes.append(f"show: the picture after each write not checked: {e}")
        ok = rate >= 1.5e5 and screen_ok and not flush_problems
        rows.append(Row(name, (f"{per_step:.2f} bytes/step, " if per_step is not None else "")
                        + f"{rate:,.0f} instr/s, picture "
                        + ("right" if screen_ok and not flush_problems else "WRONG"), "", "", "",
                        "", target, yes_no(ok)))
    except Unavailable as e:
        rows.append(Row(name, f"n/a ({e})", target=target, met="NO"))


def section_session(tools, tmp, runs, rows, notes):
    """The debugging session (bench_session) on the loop program: 12 million
    steps with the history kept, so the default budget has dropped its oldest;
    then jumps across 10 million steps and back."""
    import json
    image = os.path.join(tmp, "loop.img")
    with open(image, "wb") as f:
        f.write(bytes(generate.loop_image(256, 256, 256)))
    results = []
    for _ in range(runs):
        done = subprocess.run([tools.session, image], capture_output=True, text=True, timeout=120)
        if done.returncode != 0:
            rows.append(Row("session", f"n/a ({done.stderr.strip()})", met="NO"))
            return
        results.append(json.loads(done.stdout))
    rate = statistics.median(r["stepsPerSecond"] for r in results)
    per_step = statistics.median(r["bytesPerStep"] for r in results)
    jump = statistics.median(r["jumpMilliseconds"] for r in results)
    rows.append(Row("session: steps with history (loop)", fmt_rate(rate, "M/s"),
                    target="≥ 20 M/s (the page's)", met=yes_no(rate >= 20e6)))
    rows.append(Row("session: history per step", f"{per_step:.2f} bytes",
                    target="≤ 13.4 (10 M steps in 128 MiB)", met=yes_no(per_step <= 13.4)))
    rows.append(Row("session: jump across 10 M steps", f"{jump:.3f} ms",
                    target="≤ 100 ms (the page's)", met=yes_no(jump <= 100)))
    notes.append(f"session: {results[0]['stepsKept']:,} steps kept of {results[0]['steps']:,} "
                 "in the default budget; the jump is the slowest of 21 each way")


def section_check(tools, tmp, runs, rows, notes):
    """A class's answers checked against an exercise: 300 sources, five tests
    each (generate.class_sources), `quambo --check` with the JSON report, on
    8 processors and on one."""
    folder = os.path.join(tmp, "class")
    os.makedirs(folder, exist_ok=True)
    write_file(os.path.join(folder, "exercise.toml"), generate.CLASS_EXERCISE)
    sources = sorted(generate.class_sources(300))
    for name, text in generate.class_sources(300).items():
        write_file(os.path.join(folder, name), text)
    seconds = {}
    for jobs in (8, 1):
        command = [tools.quambo, "--check", "exercise.toml", *sources, "--report", "json",
                   "-j", str(jobs)]
        results = spawn(tools, command, runs=runs * 3, stdout="/dev/null", cwd=folder)
        # Status 1: some of the class's sources do not assemble.
        bad = [r["status"] for r in results if r["status"] != "1"]
        if bad:
            rows.append(Row("check: 300 sources, 5 tests each", f"n/a (status {bad[0]})", met="NO"))
            return
        seconds[jobs] = median_wall(results)
    rows.append(Row("check: 300 sources, 5 tests each, -j 8", f"{seconds[8] * 1e3:.1f} ms",
                    target="≤ 1 s", met=yes_no(seconds[8] <= 1.0)))
    notes.append(f"check: {seconds[1] * 1e3:.1f} ms with -j 1; of every 20 sources 14 right, "
                 "3 wrong, 2 run to the step limit of 100,000 in most tests, 1 does not assemble")


# --------------------------------------------------------------------------

SECTIONS = ["startup", "run", "trace", "asm", "scaling", "memory", "show", "session", "check"]


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(os.path.dirname(__file__), "..",
                                                        "build-release"))
    parser.add_argument("--runs", type=int, default=5, help="runs per figure (median)")
    parser.add_argument("--only", default=",".join(SECTIONS),
                        help="comma-separated sections: " + ", ".join(SECTIONS))
    parser.add_argument("--keep", action="store_true", help="keep the temporary folder")
    parser.add_argument("--full-peers", action="store_true",
                        help="let ca65 finish on 1,000,000 lines (minutes) instead of 30 s")
    args = parser.parse_args()
    tools = Tools(args.build)
    only = [s.strip() for s in args.only.split(",") if s.strip()]
    for s in only:
        if s not in SECTIONS:
            sys.exit(f"bench: unknown section {s}")

    tmp = tempfile.mkdtemp(prefix="quambo-bench-")
    rows, notes = [], []
    started = time.monotonic()
    load_before = os.getloadavg()[0]
    try:
        for s in SECTIONS:
            if s not in only:
                continue
            print(f"bench: {s} ...", file=sys.stderr, flush=True)
            t = time.monotonic()
            if s == "asm":
                section_asm(tools, tmp, args.runs, rows, notes, args.full_peers)
            else:
                globals()[f"section_{s}"](tools, tmp, args.runs, rows, notes)
            print(f"bench: {s} took {time.monotonic() - t:.0f} s", file=sys.stderr, flush=True)
    finally:
        if args.keep:
            print(f"bench: workloads kept in {tmp}", file=sys.stderr)
        else:
            shutil.rmtree(tmp, ignore_errors=True)
    print()
    print_table(rows, sys.stdout)
    print()
    for n in notes:
        print("- " + n)
    print(f"- load average {load_before:.1f} before and {os.getloadavg()[0]:.1f} after the "
          f"bench on {os.cpu_count()} cores; other work on the machine slows every figure")
    print(f"- medians of {args.runs} runs (3x as many for the assembly; 3 for "
          f"scaling and show; 300 for start-up); "
          f"whole bench {time.monotonic() - started:.0f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
