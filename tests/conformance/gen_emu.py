"""Random cases for the emulator's conformance test.

A case is one invocation of QUAMBO on a memory image written as 256 DC
statements: the arguments, the files of the working folder (data files with
numbers in three bases, signs, separators, bad digits, Ctrl-Z, Escape and
binary bytes; files that are already there for the overwrite question; a
folder) and the bytes of standard input. The answers are chosen question by
question while the reference model runs the case, so that they fit what the
program does: mode lines with option letters in odd orders, lines without
R, S or Q, results to the console, a file or "*", new and existing names,
"No such file", abandon answers, keys for programs that read the keyboard,
the dump question, and the end of the input at any of them.

Every program is run by the model under a step limit first; a program that
does not stop within it is replaced, so that the binary, which has no such
limit, always comes to an end.
"""

from __future__ import annotations

import dataclasses
import random
from typing import Dict, List, Optional

import emu_model

STEP_LIMIT = 4000

OUTPUT_NAMES = ["out.txt", "res.txt", "old.txt", "Old2.TXT", "dump.txt", "a b.txt", "PRN",
                "./out.txt", "sub/out.txt", "sub/../res.txt", "prog.lst", "prog.asm",
                "prog.code"]
PRESENT_OUTPUTS = ["old.txt", "Old2.TXT"]  # already in the folder at the start
DATA_NAMES = ["d1.txt", "d2.txt", "d3.dat", "num"]
FOLDER = "sub"


@dataclasses.dataclass
class Case:
    seed: int
    image: bytes  # the 256 bytes of memory after the assembly
    args: List[str]  # the command line after the program name
    files: Dict[str, object]  # the working folder before the run
    stdin: bytes  # everything given on standard input
    expected: emu_model.Invocation  # what the model says


def source_of(image: bytes) -> bytes:
    return b"".join(b" DC %d\n" % byte for byte in image) + b" END\n"


# --- data -------------------------------------------------------------------

def number_text(rng: random.Random) -> bytes:
    base = rng.choice([10, 10, 16, 2])
    digits = {10: "0123456789", 16: "0123456789abcdefABCDEF", 2: "01"}[base]
    length = rng.choice([1, 1, 2, 3, 3, 5, 7])
    text = "".join(rng.choice(digits) for _ in range(length))
    if rng.random() < 0.1:
        text = rng.choice(["70000", "65535", "65536", "32768", "-32768", "300", "-300",
                           "255", "256", "128", "-128", "-0", "+5", "ff", "FF", "7f", "80",
                           "11111111", "100000000", "10"])
    elif rng.random() < 0.3:
        text = rng.choice("+-") + text
    if rng.random() < 0.08:  # a bad digit or a stray character inside
        spot = rng.randrange(len(text) + 1)
        text = text[:spot] + rng.choice("G2A9zZ.,#x+-") + text[spot:]
    return text.encode()


def separator(rng: random.Random) -> bytes:
    return rng.choice([b" ", b" ", b"\r\n", b"\n", b"\t", b"  ", b"\r", b"\x00",
                       b"\x01", b"\x1f", b" \r\n\t", b"\x0c", b"\x08"])


def data_text(rng: random.Random) -> bytes:
    out = bytearray()
    for _ in range(rng.randrange(0, 14)):
        roll = rng.random()
        if roll < 0.7:
            out += number_text(rng)
        elif roll < 0.76:
            out += rng.choice([b"-", b"+", b"- 5", b"+\n", b"-\x1a", b"-\x1b", b"1A\x1b",
                               b"12\x1b", b"102\x1a", b"5\x1a", b"+-3"])
        elif roll < 0.82:
            out += bytes([rng.choice([128, 200, 255, 127, 0x80 | rng.randrange(128)])])
        elif roll < 0.86:
            out += b"\x1a"
        elif roll < 0.89:
            out += b"\x1b"
        else:
            out += rng.choice([b"Hi", b"A", b"z", b"?", b"'", b"G"])
        if rng.random() < 0.85:
            out += separator(rng)
    if rng.random() < 0.3 and out:  # end inside a number
        out += number_text(rng)
    if rng.random() < 0.1:
        out += b"\x1a" + number_text(rng) + b"\r\n"
    if rng.random() < 0.05:
        out += rng.choice([b"-", b"+", b"A", b"\x1b"])  # the very last byte
    return bytes(out)


# --- programs ---------------------------------------------------------------

TWO_BYTE_BRANCHES = range(56, 73)
IO_OPS = list(range(19, 28))
STOPPERS = {1} | set(range(74, 256))


def operand_for(rng: random.Random, op: int, here: int) -> int:
    if op in TWO_BYTE_BRANCHES or op == 73:
        if rng.random() < 0.8:
            return (here + 2 + rng.randrange(0, 6)) & 255  # forward, nearby
        return rng.randrange(256)
    if op in (30, 32, 37, 40, 43, 46, 49, 52, 55):  # immediate
        return rng.choice([0, 1, 2, 127, 128, 129, 255, 254, rng.randrange(256)])
    return rng.choice([rng.randrange(192, 256), rng.randrange(256), 255, 0])


def instruction(rng: random.Random, here: int, allow_stop: bool) -> List[int]:
    while True:
        roll = rng.random()
        if roll < 0.18:
            op = rng.choice(IO_OPS)
        elif roll < 0.2:
            op = rng.randrange(74, 256)  # an illegal byte
        else:
            op = rng.randrange(74)
        if allow_stop or op not in STOPPERS:
            break
    if op < 28 or op > 73:
        return [op]
    return [op, operand_for(rng, op, here)]


class Program:
    def __init__(self, rng: random.Random):
        self.rng = rng
        fill = rng.random()
        if fill < 0.5:
            self.memory = [255] * 256
        elif fill < 0.8:
            self.memory = [rng.randrange(256) for _ in range(256)]
        else:
            self.memory = [rng.randrange(74) for _ in range(256)]
        self.at = 0

    def put(self, *code: int) -> int:
        start = self.at
        for byte in code:
            self.memory[self.at & 255] = byte & 255
            self.at = (self.at + 1) & 255
        return start

    def body(self, count: int, allow_stop: bool = False) -> None:
        for _ in range(count):
            self.put(*instruction(self.rng, self.at, allow_stop))

    def image(self) -> bytes:
        return bytes(self.memory)


def long_program(rng: random.Random) -> bytes:
    """Nested counted loops writing a few thousand outputs: enough to fill the
    output buffers many times over, with trace even more."""
    prog = Program(rng)
    if rng.random() < 0.4:  # a long data file read to its end
        loop = prog.at
        prog.put(rng.choice([19, 19, 19, 22]), rng.choice([23, 24, 25, 26, 27]), 56, loop)
        return prog.image()
    counter = rng.randrange(240, 256)
    prog.put(30, rng.randrange(3, 12), 33, counter)
    outer = prog.at
    prog.put(30, rng.choice([0, 0, rng.randrange(256)]))
    inner = prog.at
    prog.put(rng.choice([23, 24, 25, 26, 27]), rng.choice([4, 5]), 58, inner)
    prog.put(28, counter, 5, 33, counter, 58, outer)
    prog.put(rng.choice([1, 83, 19, 22]))
    return prog.image()


def make_program(rng: random.Random) -> bytes:
    prog = Program(rng)
    kind = rng.choice(["io_loop", "io_loop", "io_loop", "inputs", "straight", "counter",
                       "subroutine", "wrap", "random", "nothing"])
    if kind == "nothing":
        return prog.image()
    if kind == "random":
        prog.body(rng.randrange(1, 40), allow_stop=True)
        return prog.image()
    if rng.random() < 0.5:
        prog.body(rng.randrange(0, 4))
    if kind == "io_loop":
        loop = prog.at
        prog.put(rng.choice([19, 19, 20, 21, 22]))
        prog.body(rng.randrange(0, 4))
        for _ in range(rng.randrange(0, 3)):
            prog.put(rng.choice(range(23, 28)))
        if rng.random() < 0.3:
            prog.put(rng.choice([57, 58, 59, 60, 61, 62, 65, 66]), loop)
            prog.body(rng.randrange(0, 3), allow_stop=True)
        prog.put(56, loop)
    elif kind == "inputs":
        loop = prog.at
        for _ in range(rng.randrange(1, 5)):
            prog.put(rng.choice([19, 20, 21, 22, 22]))
            prog.put(rng.choice([23, 24, 25, 26, 27, 4, 2]))
        prog.put(56, loop)
    elif kind == "straight":
        prog.body(rng.randrange(1, 30))
        prog.put(rng.choice([1, 1, 83, 74, 255, 200]))
    elif kind == "counter":
        counter = rng.randrange(240, 256)
        prog.put(30, rng.randrange(1, 12), 33, counter)
        loop = prog.at
        prog.body(rng.randrange(0, 6))
        prog.put(rng.choice([23, 24, 25, 26]))
        prog.put(28, counter, 5, 33, counter, 58, loop)
        prog.put(rng.choice([1, 1, 0, 83]))
    elif kind == "subroutine":
        sub = rng.randrange(150, 200)
        prog.put(73, sub)
        prog.put(rng.choice([23, 24, 25, 26, 27]))
        prog.put(rng.choice([1, 1, 56]), 0)
        prog.at = sub
        prog.body(rng.randrange(0, 5))
        prog.put(rng.choice([18, 18, 18, 17, 16]), 18)
    elif kind == "wrap":
        start = rng.randrange(240, 254)
        prog.put(56, start)
        prog.at = start
        prog.body(rng.randrange(1, 8))
        prog.put(rng.choice([30, 73, 28, 35, 56]), rng.randrange(256))
        prog.body(rng.randrange(0, 4), allow_stop=True)
    return prog.image()


# --- answers ----------------------------------------------------------------

class Answers:
    """Chooses each answer when the model asks for more input."""

    def __init__(self, rng: random.Random, data_names: List[str], trace: bool,
                 long_run: bool = False):
        self.rng = rng
        self.data_names = data_names
        self.long_run = long_run  # the first run goes ahead, with the first data file
        self.lines_given = 0  # answer lines handed out so far
        # Without trace a run writes too little to fill the results file's
        # buffer, so the results may also go over a data file: what the data
        # file then holds while it is read does not depend on the buffering.
        if trace:
            self.output_names = [n for n in OUTPUT_NAMES if n not in data_names]
        else:
            self.output_names = OUTPUT_NAMES + data_names
        self.max_runs = rng.choice([1, 1, 2, 2, 3, 4])
        self.mode_lines = 0
        self.keys_left = rng.choice([0, 5, 20, 60])
        self.line_end = b"\r\n" if rng.random() < 0.15 else b"\n"
        self.eof_chance = rng.choice([0.0, 0.0, 0.02, 0.06])

    def line(self, text: bytes) -> bytes:
        if self.rng.random() < 0.03:
            return text + b"\r\n"
        return text + self.line_end

    def __call__(self, kind: str, model: emu_model.Model) -> Optional[bytes]:
        rng = self.rng
        if kind != "key":
            self.lines_given += 1
            if self.lines_given > 60:
                return None  # a bound on every loop of questions
        if kind != "key" and rng.random() < self.eof_chance and not self.long_run:
            return None
        if kind == "key":
            return self.key(model)
        if kind == "mode":
            return self.mode(model)
        if kind == "results":
            return self.output(model, dump=False)
        if kind == "dump":
            return self.output(model, dump=True)
        if kind == "overwrite":
            return self.line(rng.choice([b"y", b"Y", b"n", b"N", b"x", b"", b"YES", b"no",
                                         b"maybe", b"  n", b"?y", b"q", b"y\x1a", b"x\x1ay",
                                         b"\x1a"]))
        if kind == "data" and self.long_run:
            self.long_run = False  # once: the name may be one that does not open
            return self.line(self.data_names[0].encode() if self.data_names else b"")
        if kind == "data":
            roll = rng.random()
            if roll < 0.35 or not self.data_names:
                return self.line(b"")
            if roll < 0.8:
                return self.line(rng.choice(self.data_names).encode())
            if roll < 0.88:
                return self.line(rng.choice([b"missing.txt", FOLDER.encode(), b"D1.TXT", b"sub/",
                                             b"sub/d1.txt", b"PRN", b"out.txt",
                                             b"d1.txt ", b"*", b"d1.txt\x00", b"d1\x08.txt",
                                             b"\x1bd1.txt"]))
            if roll < 0.94:
                return self.line(rng.choice([b"?", b"/", b"?d1.txt", b"/  "]))
            return self.line(rng.choice(self.data_names).encode() + b"\x1a")
        if kind == "ret":
            return self.line(rng.choice([b"", b"", b"", b"x", b"q", b"r", b"r\x1a", b"\x1a"]))
        raise AssertionError(kind)

    def mode(self, model: emu_model.Model) -> Optional[bytes]:
        rng = self.rng
        self.mode_lines += 1
        if self.long_run and self.mode_lines == 1:
            return self.line(b"r")
        if model.runs >= self.max_runs or self.mode_lines > 3 * self.max_runs + 2:
            return rng.choice([self.line(b"q"), self.line(b"Q"), self.line(b"dq"), None])
        roll = rng.random()
        if roll < 0.45:
            text = rng.choice([b"r", b"R", b"hr", b"dbr", b"r", b"Rq", b"cbhdR", b" r",
                               b"xr", b"rs", b"BHr"])
        elif roll < 0.6:
            text = rng.choice([b"x", b"", b"hdcb", b"123", b"  "])  # no R, S or Q
        elif roll < 0.7:
            text = rng.choice([b"s", b"hs", b"S", b"sr", b"dS"])
        elif roll < 0.75:
            text = b"x" * rng.choice([254, 255, 256, 300]) + b"r"
        elif roll < 0.8:
            text = rng.choice([b"r\x1a", b"\x1ar", b"x\x1ar"])
        elif roll < 0.85:
            text = rng.choice([b"q", b"Q"])
        else:
            text = rng.choice([b"r", b"R"])
        return self.line(text)

    def output(self, model: emu_model.Model, dump: bool) -> Optional[bytes]:
        rng = self.rng
        roll = rng.random()
        if roll < 0.3:
            answer = b""
        elif roll < 0.42:
            answer = rng.choice([b"*", b"*x", b"**"])
        elif roll < 0.85:
            answer = rng.choice(self.output_names).encode()
        elif roll < 0.92:
            answer = rng.choice([b"?", b"/", b"?x", b"/ "])
        elif roll < 0.95:
            answer = rng.choice([b"nodir/r.txt", FOLDER.encode(), b"sub/r.txt",
                                 b"L" * rng.choice([255, 256, 300])])
        else:
            answer = rng.choice(OUTPUT_NAMES).encode() + b"\x1a"
        if rng.random() < 0.03:  # editing keys and a NUL: no editing in a piped line
            # Never right after a leading '/': that would name a file in the root
            # folder, outside the case's own folder.
            spot = 0 if answer[:1] == b"/" else rng.randrange(len(answer) + 1)
            answer = answer[:spot] + rng.choice([b"\x08", b"\x7f", b"\x1b", b"\x00"]) + answer[spot:]
        return self.line(answer)

    def key(self, model: emu_model.Model) -> Optional[bytes]:
        rng = self.rng
        if self.keys_left <= 0:
            return rng.choice([None, b"\x1a", b"\x1b"])
        self.keys_left -= 1
        roll = rng.random()
        if roll < 0.6:
            return number_text(rng) + rng.choice([b"\n", b" ", b"\r", b"\r\n"])
        if roll < 0.8:
            return bytes([rng.randrange(32, 127)])
        return bytes([rng.choice([0, 8, 9, 10, 13, 26, 27, 127, 128, 255, 3, 0x1b])])


def generate(seed: int) -> Case:
    rng = random.Random(seed)
    args = ["prog.asm"]
    if rng.random() < 0.5:
        args.append(rng.choice(["/T", "/t"]))
    for switch in ("/C", "/q", "/R", "/U"):
        if rng.random() < 0.08:
            args.insert(rng.randrange(1, len(args) + 1), switch)
    files: Dict[str, object] = {}
    data_names = rng.sample(DATA_NAMES, rng.randrange(0, 3))
    for name in data_names:
        files[name] = data_text(rng)
    for name in PRESENT_OUTPUTS:
        if rng.random() < 0.5:
            files[name] = b"keep\r\n"
    if rng.random() < 0.3:
        files[FOLDER] = emu_model.DIRECTORY
    if rng.random() < 0.1:
        data_names.append(rng.choice(["prog.code", "prog.asm", "./" + (data_names or ["x"])[0]]))
    long_run = rng.random() < 0.02
    if long_run and data_names and data_names[0] in DATA_NAMES and rng.random() < 0.5:
        files[data_names[0]] = b"".join(b"%d" % rng.randrange(-300, 70000) + separator(rng)
                                        for _ in range(4000))
    while True:
        image = long_program(rng) if long_run else make_program(rng)
        files["prog.asm"] = source_of(image)
        after_assembly = dict(files)
        after_assembly["prog.code"] = emu_model.code_file(image)
        after_assembly["prog.lst"] = emu_model.LISTING
        answers = Answers(rng, data_names, trace=any(a in ("/T", "/t") for a in args),
                          long_run=long_run)
        try:
            expected = emu_model.run_invocation(image, args, b"", after_assembly, more=answers,
                                                step_limit=STEP_LIMIT * (10 if long_run else 1))
        except emu_model.StepLimit:
            continue
        break
    return Case(seed, image, args, files, expected.stdin_used, expected)
