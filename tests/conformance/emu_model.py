"""Reference model of one QUAMBO invocation after a clean assembly, with piped
standard input and standard output.

Written from the documented behaviour of the emulator, its questions and the
console, not from the C++ code, so that the two can be compared. Given the
memory image the assembler left, the command-line switches, the bytes of
standard input and the files of the working folder, `run_invocation` gives the
bytes written to standard output, the exit status and the files afterwards.

Standard input is a pipe and standard output is not a terminal:
  - no key is ever waiting between instructions, so Escape cannot interrupt
    a run from the pipe;
  - a key read takes the next byte, a line feed being Enter (13);
  - a line read takes the bytes up to the next line feed (a carriage return
    just before it is dropped; a last line without a line feed is taken
    whole) and is not echoed; a Ctrl-Z in it ends the
    line there and ends the console input from then on (a Ctrl-Z first in
    the line is the end of the input at once);
  - at the end of the input a program reading the keyboard gets Ctrl-Z (26),
    echoed like a typed key, and a question that still wants an answer writes
    a line end and ends the program with status 0;
  - clearing the screen, moving the cursor and clearing to the line end write
    nothing; show mode needs a real screen and is refused.

The input can also be given lazily: `more(kind, model)` is asked for further
bytes when a read finds none left, and returns bytes or None for the end of
the input. The generator uses this to answer each question as it comes; the
bytes it handed out, replayed as a fixed input, give the same run.

Code without a mark follows the documented steps literally; every point the
model takes as the program settles it carries a "# Settled:" comment where it
is implemented (`grep -n "Settled:" tests/conformance/*_model.py`), and
README.md lists them all.
"""

from __future__ import annotations

import dataclasses
from typing import Callable, Dict, List, Optional, Union

BANNER = b"QUAMBO Assembler - revision 4 (2007)\n"
MODE_QUESTION = (b"R(un or S(how mode?  H(ex or D(ecimal display?  "
                 b"C(ode or B(yte values?  Q(uit?")
SHOW_REFUSED = b"Show mode needs a terminal of at least 76 columns and 25 rows\n"
PRESS_RETURN = b"Press <RET> to continue"
DUMPING = b"Dumping current memory - \n"
OVERWRITE = b"File already exists - okay to overwrite? \n"
NO_SUCH_FILE = b"No such file. Try again\n"
IO_FAILURE_STATUS = 1

CTRL_Z = 26
ESCAPE = 27
ENTER = 13
LINE_FEED = 10
MAX_ANSWER = 255

MNEMONICS = (
    "NOP HLT CLA CMA INC DEC SHL SHR ASR CLX TAX INX DEX CLC CMC CLV PSH POP RET "
    "INI INH INB INA OTI OTC OTH OTB OTA LDA LDX LDI LSP LSI STA STX ADD ADX ADI "
    "ADC ACX ACI SUB SBX SBI SBC SCX SCI CMP CPX CPI ANA ANX ANI ORA ORX ORI BRN "
    "BZE BNZ BNG BPZ BCS BCC BVS BVC BLT BGE BLE BGT JLT JGE JLE JGT JSR").split()
assert len(MNEMONICS) == 74


def display_mnemonic(code: int) -> str:
    if code < 74:
        return MNEMONICS[code]
    if code == 83:
        return "MAC"
    return "???"


# Statuses of a run, in their documented order; the step limit of a batch run last.
RUNNING, HALTED, NO_MORE_DATA, INVALID_DATA, ILLEGAL_OPCODE, STEP_LIMIT_REACHED = range(6)
REPORTS = {
    NO_MORE_DATA: b"No more data",
    INVALID_DATA: b"Invalid data",
    ILLEGAL_OPCODE: b"Illegal opcode",
}

DIRECTORY = object()  # marks a folder among the files
LISTING = b"\0the listing the assembler wrote\0"  # stands for its contents, not modelled
FileTable = Dict[str, Union[bytes, object]]


class ProgramEnd(Exception):
    """The program ends with this exit status."""

    def __init__(self, status: int):
        super().__init__(status)
        self.status = status


class StepLimit(Exception):
    """The model gave up: the program ran longer than the caller allowed."""


@dataclasses.dataclass
class Invocation:
    """What one invocation produced."""

    stdout: bytes
    status: int
    files: FileTable
    stdin_used: bytes  # every byte of standard input that was handed out
    steps: int  # instructions executed, over all runs
    runs: int  # runs that reached their first instruction
    events: List[str]  # what happened, for the generator's statistics
    executed: Dict[int, int]  # how often each opcode byte was executed


class Console:
    """Piped standard input and non-terminal standard output."""

    def __init__(self, data: bytes, more: Optional[Callable] = None):
        self.data = bytearray(data)
        self.pos = 0
        self.more = more
        self.input_over = False  # the pipe ended or a Ctrl-Z ended a line
        self.stdout = bytearray()
        self.letters: Optional[List[int]] = None  # rest of a line being read letter by letter
        self.model = None

    def write(self, text: bytes) -> None:
        self.stdout += text

    def _fill(self, kind: str) -> bool:
        """Makes at least one more byte available; False at the end of input."""
        if self.pos < len(self.data):
            return True
        if self.more is None:
            return False
        extra = self.more(kind, self.model)
        if extra is None:
            self.more = None
            return False
        self.data += extra
        return self.pos < len(self.data) or self._fill(kind)

    # Settled: a line answer is the bytes up to the next line feed, a carriage
    # return just before it dropped; a last line without a line feed is taken
    # whole; bytes are taken as they are (no editing keys); a Ctrl-Z ends the line
    # and the console input, and first in a line is the end of the input at once.
    def read_line(self, kind: str) -> Optional[bytes]:
        """One answer line, or None at the end of the console input."""
        if self.input_over:
            return None
        line = bytearray()
        while True:
            if not self._fill(kind):
                if not line:
                    self.input_over = True
                    return None
                break  # a last line without a line end is taken whole
            byte = self.data[self.pos]
            self.pos += 1
            if byte == LINE_FEED:
                if line.endswith(b"\r"):
                    del line[-1]
                break
            line.append(byte)
        cut = line.find(bytes([CTRL_Z]))
        if cut >= 0:
            self.input_over = True
            if cut == 0:
                return None
            del line[cut:]
        return bytes(line)

    def read_letter(self, kind: str) -> Optional[int]:
        """The next character of the line input, Enter included; None at the end."""
        while not self.letters:
            line = self.read_line(kind)
            if line is None:
                return None
            self.letters = list(line) + [ENTER]
        return self.letters.pop(0)

    def drop_rest_of_line(self) -> None:
        self.letters = None

    def read_key(self) -> Optional[int]:
        """One key for the running program; None at the end of the input."""
        if self.input_over or not self._fill("key"):
            self.input_over = True
            return None
        byte = self.data[self.pos]
        self.pos += 1
        return ENTER if byte == LINE_FEED else byte


class OutFile:
    """A results or dump destination: the console or a file in the table."""

    # Settled: a file is written beside its name and takes the name only when it
    # is put in place: when the results are flushed before the dump question, or
    # when the file is closed (the end of the run, or any end of the program).
    # Until then the name shows what it showed before (the old file, or
    # nothing), so a DATA answer naming the results file just made reads that.
    def __init__(self, model: "Model", name: Optional[str]):
        self.model = model
        self.name = name  # None: the console
        self.text = bytearray()  # made bytes again at the end
        self.placed = False
        if name is not None:
            model.unplaced.append(self)

    def write(self, text: bytes) -> None:
        if self.name is None:
            self.model.console.write(text)
        else:
            self.text += text

    def put_in_place(self) -> None:
        if self.name is not None and not self.placed:
            self.placed = True
            self.model.files[self.name] = self.text
            self.model.unplaced.remove(self)

    def end_line(self) -> None:
        self.write(b"\n" if self.name is None else b"\r\n")


class Model:
    def __init__(self, image: bytes, args: List[str], console: Console,
                 files: FileTable, step_limit: Optional[int]):
        assert len(image) == 256
        self.memory = bytearray(image)
        self.trace = any(a in ("/T", "/t") for a in args[1:])
        self.console = console
        console.model = self
        self.files = files
        self.unplaced: List[OutFile] = []  # output files not yet under their names
        self.step_limit = step_limit
        self.steps = 0
        self.runs = 0
        self.events: List[str] = []
        self.executed: Dict[int, int] = {}
        self.question = ""  # the question being answered, for the generator

    # --- questions -------------------------------------------------------

    def answer_line(self, kind: str) -> bytes:
        self.question = kind
        line = self.console.read_line(kind)
        if line is None:
            self.console.write(b"\n")
            self.events.append("eof@" + kind)
            raise ProgramEnd(0)
        return line

    # Settled: only file name answers are cut to 255 characters; the mode
    # question reads its whole line.
    def file_answer(self, kind: str) -> bytes:
        """A file name answer: the first 255 characters of the line."""
        return self.answer_line(kind)[:MAX_ANSWER]

    # Settled: a file name with a NUL byte in it names no file.
    def resolve(self, name: str) -> Optional[str]:
        """The folder table's key of a relative path, or None when the path
        runs through something that is not a folder (or names a folder with a
        trailing slash that is not one). A NUL byte names no file."""
        if "\0" in name or name == "":
            return None
        # The cases live in a folder of their own; no answer may leave it.
        assert not name.startswith("/"), "an absolute path: " + repr(name)
        parts: List[str] = []
        pieces = name.split("/")
        for i, piece in enumerate(pieces):
            last = i == len(pieces) - 1
            if piece in ("", "."):
                continue
            if piece == "..":
                if not parts:
                    return None  # outside the working folder: not generated
                parts.pop()
                continue
            if not last and self.files.get("/".join(parts + [piece])) is not DIRECTORY:
                return None
            parts.append(piece)
        key = "/".join(parts)
        if pieces[-1] in ("", ".", ".."):
            return key if key == "" or self.files.get(key) is DIRECTORY else None
        return key

    # Settled: the existence test of an output question is an open for reading,
    # so a folder does not exist.
    def readable_file(self, name: bytes) -> Optional[str]:
        """The key of the regular file a name opens for reading, or None."""
        key = self.resolve(name.decode("latin-1"))
        if key is not None and isinstance(self.files.get(key), (bytes, bytearray)):
            return key
        return None

    # Settled: creating a file under a folder's name (or a name with a NUL) fails;
    # ask_output_file then ends the program with status 1.
    def creatable_file(self, name: str) -> Optional[str]:
        """The key of the file a name creates, or None when it cannot be created."""
        key = self.resolve(name)
        if key is None or key == "" or self.files.get(key) is DIRECTORY:
            return None
        if name.split("/")[-1] in ("", ".", ".."):
            return None
        return key

    def ask_output_file(self, word: bytes) -> OutFile:
        self.console.write(b"\n")
        while True:
            self.console.write(b"What " + word + b" file (or <RET> for CONSOLE: * for PRN: "
                               b"<?-RET> abandon)? ")
            answer = self.file_answer("dump" if word == b"Codefile" else "results")
            if answer == b"":
                return OutFile(self, None)
            if answer[:1] == b"*":
                answer = b"PRN"
            elif abandons(answer):
                self.events.append("abandon")
                raise ProgramEnd(0)
            elif self.readable_file(answer) is not None:
                self.console.write(b"\n" + OVERWRITE)
                while True:
                    self.question = "overwrite"
                    letter = self.console.read_letter("overwrite")
                    if letter is None:
                        self.console.write(b"\n")
                        self.events.append("eof@overwrite")
                        raise ProgramEnd(0)
                    if letter in b"YyNn":
                        break
                self.console.write(b"\n")
                self.console.drop_rest_of_line()
                if letter in b"Nn":
                    self.events.append("overwrite-no")
                    continue
                self.events.append("overwrite-yes")
            key = self.creatable_file(answer.decode("latin-1"))
            if key is None:
                self.events.append("create-fails")
                raise ProgramEnd(IO_FAILURE_STATUS)
            return OutFile(self, key)

    def ask_input_file(self) -> Optional[str]:
        """The data file's name, or None for the keyboard."""
        self.console.write(b"\n")
        while True:
            self.console.write(b"What DATA file (<RET> for CON, <?-RET> to abandon)? ")
            answer = self.file_answer("data")
            if answer == b"":
                return None
            if abandons(answer):
                self.events.append("abandon")
                raise ProgramEnd(0)
            key = self.readable_file(answer)
            if key is not None:
                return key
            self.events.append("no-such-file")
            self.console.write(b"\n" + NO_SUCH_FILE)

    # --- one run ---------------------------------------------------------

    def run_emulator(self) -> None:
        self.console.write(MODE_QUESTION)
        while True:
            self.question = "mode"
            letter = self.console.read_letter("mode")
            if letter is None:
                self.console.write(b"\n")
                self.events.append("eof@mode")
                raise ProgramEnd(0)
            if letter in b"QqRrSs":
                break
        self.console.write(b"\n")
        if letter in b"Qq":
            self.events.append("quit")
            raise ProgramEnd(0)
        # Settled: S without a screen writes the refusal, drops the rest of the
        # line and asks the mode question again.
        if letter in b"Ss":
            self.events.append("show-refused")
            self.console.write(SHOW_REFUSED)
            self.console.drop_rest_of_line()
            return
        self.console.drop_rest_of_line()
        results = self.ask_output_file(b"RESULTS")
        data_name = self.ask_input_file()
        run = Run(self, results, data_name)
        self.runs += 1
        self.events.append("keyboard-run" if data_name is None else "data-run")
        run.execute()
        if run.status == HALTED:
            self.events.append("escape" if run.opcode in (19, 20, 21, 22) else "halt")
        if run.status != HALTED:
            run.report_termination()
        results.put_in_place()
        self.console.write(PRESS_RETURN)
        self.answer_line("ret")

    def invoke(self) -> int:
        self.console.write(BANNER)
        try:
            while True:
                self.run_emulator()
        except ProgramEnd as end:
            for file in list(self.unplaced):
                file.put_in_place()
            return end.status


def abandons(answer: bytes) -> bool:
    """'?' first abandons; so does '/' with nothing but blanks after it. Any
    other answer starting with '/' is an absolute path name."""
    return answer[:1] == b"?" or (answer[:1] == b"/" and answer[1:].strip(b" \t") == b"")


class Run:
    """One run of the machine: registers, flags and the run's files."""

    def __init__(self, model: Model, results: OutFile, data_name: Optional[str]):
        self.model = model
        self.memory = model.memory
        self.results = results
        # The data file as it is when opened.
        # Settled: the data file is read as it was when opened. What it holds when
        # the same run's traced results go over it depends on how much of them has
        # been written out, so the generator never sends traced results there
        # (gen_emu.py, Answers).
        self.data = bytes(model.files[data_name]) if data_name is not None else None
        self.data_pos = 0
        self.a = self.x = self.sp = self.pc = 0
        self.z = self.n = self.c = self.v = False
        self.opcode = self.operand = 0
        self.status = RUNNING
        self.end_of_data = False
        self.ina_char = 0  # the character last delivered to INA in this run
        self.ina_delivered = False  # an INA of this run has delivered a character
        self.max_steps: Optional[int] = None  # a batch run's --max-steps

    # --- machine ---------------------------------------------------------

    def execute(self) -> None:
        model = self.model
        while self.status == RUNNING:
            # The batch run's limit: before the fetch, once that many have run.
            if self.max_steps is not None and model.steps >= self.max_steps:
                self.status = STEP_LIMIT_REACHED
                return
            if model.step_limit is not None and model.steps >= model.step_limit:
                raise StepLimit()
            model.steps += 1
            self.opcode = self.memory[self.pc]
            self.operand = self.memory[(self.pc + 1) & 255]
            model.executed[self.opcode] = model.executed.get(self.opcode, 0) + 1
            if model.trace:
                self.write_trace_line()
            self.step()

    def set_zn(self, value: int) -> None:
        self.z = value == 0
        self.n = value >= 128

    def load(self, value: int) -> None:
        self.a = value & 255
        self.v = False
        self.set_zn(self.a)

    def add(self, a: int, b: int) -> int:
        total = a + b
        result = total & 255
        self.c = total > 255
        self.set_zn(result)
        self.v = (a > 127 and b > 127 and result <= 127) or (a <= 127 and b <= 127 and result > 127)
        return result

    def subtract(self, a: int, b: int) -> int:
        self.c = a < b
        result = (a + 256 - b) % 256
        self.set_zn(result)
        self.v = (a > 127 and b < 128 and result <= 127) or (a <= 127 and b >= 128 and result > 127)
        return result

    def step(self) -> None:
        mem = self.memory
        op = self.opcode
        self.pc = (self.pc + 1) & 255
        if op > 73:
            self.status = ILLEGAL_OPCODE
            return
        if op >= 28:
            operand = mem[self.pc]
            indexed = (operand + self.x) & 255
            self.pc = (self.pc + 1) & 255  # a taken transfer replaces it below
            self.two_byte(op, operand, indexed)
            return
        if op == 0:
            pass
        elif op == 1:
            self.status = HALTED
        elif op == 2:
            self.a = 0
        elif op == 3:
            self.load(255 - self.a)
        elif op == 4:
            self.a = (self.a + 1) & 255
            self.set_zn(self.a)
        elif op == 5:
            self.a = (self.a - 1) & 255
            self.set_zn(self.a)
        elif op == 6:
            self.c = self.a >= 128
            self.load(self.a << 1)
        elif op == 7:
            self.c = bool(self.a & 1)
            self.load(self.a >> 1)
        elif op == 8:
            self.c = bool(self.a & 1)
            self.load((self.a >> 1) | (self.a & 128))
        elif op == 9:
            self.x = 0
        elif op == 10:
            self.x = self.a
        elif op == 11:
            self.x = (self.x + 1) & 255
            self.set_zn(self.x)
        elif op == 12:
            self.x = (self.x - 1) & 255
            self.set_zn(self.x)
        elif op == 13:
            self.c = False
        elif op == 14:
            self.c = not self.c
        elif op == 15:
            self.v = False
        elif op == 16:
            self.sp = (self.sp - 1) & 255
            mem[self.sp] = self.a
        elif op == 17:
            value = mem[self.sp]
            self.sp = (self.sp + 1) & 255
            self.load(value)
        elif op == 18:
            self.pc = mem[self.sp]
            self.sp = (self.sp + 1) & 255
        elif op in (19, 20, 21):
            self.read_number({19: 10, 20: 16, 21: 2}[op])
        elif op == 22:
            char = self.read_data_char()
            if char is not None:
                self.ina_char = char
                self.ina_delivered = True
            elif not self.ina_delivered:
                self.model.events.append("ina-nothing-before")
            self.load(self.ina_char)
        else:
            self.write_output(op)

    def two_byte(self, op: int, operand: int, indexed: int) -> None:
        mem = self.memory
        direct = mem[operand]
        by_index = mem[indexed]
        if op == 28:
            self.load(direct)
        elif op == 29:
            self.load(by_index)
        elif op == 30:
            self.load(operand)
        elif op == 31:
            self.sp = direct
        elif op == 32:
            self.sp = operand
        elif op == 33:
            mem[operand] = self.a
        elif op == 34:
            mem[indexed] = self.a
        elif 35 <= op <= 49:
            kind = (op - 35) // 3  # ADD, ADC, SUB, SBC, CMP
            value = (direct, by_index, operand)[(op - 35) % 3]
            if kind in (1, 3):
                value += int(self.c)
            if kind <= 1:
                self.a = self.add(self.a, value)
            elif kind <= 3:
                self.a = self.subtract(self.a, value)
            else:
                self.subtract(self.a, value)
        elif 50 <= op <= 52:
            self.load(self.a & (direct, by_index, operand)[op - 50])
        elif 53 <= op <= 55:
            self.load(self.a | (direct, by_index, operand)[op - 53])
        # Settled: JSR takes its target before the push, which may overwrite it.
        elif op == 73:
            self.sp = (self.sp - 1) & 255
            mem[self.sp] = self.pc  # already past the operand
            self.pc = operand
        else:
            z, n, c, v = self.z, self.n, self.c, self.v
            taken = {
                56: True, 57: z, 58: not z, 59: n, 60: not n, 61: c, 62: not c,
                63: v, 64: not v, 65: n != v, 66: n == v, 67: z or n != v,
                68: (not z) and n == v, 69: c, 70: not c, 71: c or z,
                72: (not c) and (not z),
            }[op]
            if taken:
                self.pc = operand

    # --- program input ---------------------------------------------------

    def read_data_char(self) -> Optional[int]:
        """The next input character; None when the end of the data was already met."""
        if self.end_of_data:
            self.status = NO_MORE_DATA
            return None
        if self.data is None:
            key = self.model.console.read_key()
            if key is None:
                key = CTRL_Z
            self.model.console.write(b"\n" if key == ENTER else bytes([key]))
            char = key
        elif self.data_pos < len(self.data):
            char = self.data[self.data_pos]
            self.data_pos += 1
        else:
            char = CTRL_Z
        if char == CTRL_Z:
            self.end_of_data = True
        if char == ESCAPE:
            self.status = HALTED
        return char

    @staticmethod
    def is_hex_digit(char: int) -> bool:
        return chr(char) in "0123456789ABCDEFabcdef"

    def read_number(self, base: int) -> None:
        value = 0
        negative = False
        char = 0
        while True:
            got = self.read_data_char()
            if got is not None:
                char = got
            if char > 32 or self.end_of_data or self.status != RUNNING:
                break
        if self.status == RUNNING and self.end_of_data:
            self.status = NO_MORE_DATA
        if self.status == RUNNING:
            if char in b"+-":
                negative = char == ord("-")
                got = self.read_data_char()
                if got is not None:
                    char = got
            if not self.is_hex_digit(char):
                self.status = INVALID_DATA
            while self.status == RUNNING and self.is_hex_digit(char):
                digit = int(chr(char), 16)
                value = (value * base + digit) & 0xFFFF
                if digit >= base:
                    self.status = INVALID_DATA
                got = self.read_data_char()
                if got is not None:
                    char = got
        if negative:
            value = -value
        self.load(value % 256)

    # --- program output --------------------------------------------------

    def write_output(self, op: int) -> None:
        a = self.a
        if op == 23:
            text = b" %d" % (a if a < 128 else a - 256)
        elif op == 24:
            text = b" %d" % a
        elif op == 25:
            text = b" %02X" % a
        elif op == 26:
            text = b" " + format(a, "08b").encode()
        else:
            text = bytes([a])
        self.results.write(text)
        if self.model.trace:
            self.results.end_line()

    # --- reports ---------------------------------------------------------

    def write_trace_line(self) -> None:
        def hexbyte(value: int) -> bytes:
            return b"%02X  " % value

        line = (b" OPCODE = " + hexbyte(self.opcode) + b"(" +
                display_mnemonic(self.opcode).encode() + b")  " +
                b"PC = " + hexbyte(self.pc) + b"A = " + hexbyte(self.a) +
                b"X = " + hexbyte(self.x) + b"SP = " + hexbyte(self.sp) +
                b" Z = %d N = %d C = %d V = %d" % (self.z, self.n, self.c, self.v))
        assert len(line) == 79
        self.results.write(line)
        self.results.end_line()

    def report_termination(self) -> None:
        model = self.model
        model.events.append(REPORTS[self.status].decode())
        self.results.write(REPORTS[self.status] + b" at %d" % ((self.pc - 1) & 255))
        self.results.end_line()
        self.write_trace_line()
        model.console.write(DUMPING)
        # Settled: the results written so far are in their file before the dump
        # question, so a dump into the results file (or "*" for both) replaces them.
        self.results.put_in_place()
        dump = model.ask_output_file(b"Codefile")
        for row in range(16):
            dump.write(b"".join(b"%4d" % self.memory[row * 16 + col] for col in range(16)))
            dump.end_line()
        for row in range(16):
            dump.write(b"".join(b"%02X  " % self.memory[row * 16 + col] for col in range(16)))
            dump.end_line()
        dump.put_in_place()


# Exit statuses of a batch run.
BATCH_STATUS = {HALTED: 0, NO_MORE_DATA: 3, INVALID_DATA: 3, ILLEGAL_OPCODE: 3,
                STEP_LIMIT_REACHED: 4}


@dataclasses.dataclass
class BatchRun:
    """What a batch run (--run) leaves: its results, its dump and its status."""

    results: bytes
    dump: Optional[bytes]  # None: no dump was written
    status: int


def run_batch(image: bytes, trace: bool, data: bytes, max_steps: int,
              dump_wanted: bool) -> BatchRun:
    """`quambo prog.asm [/T] --run --data FILE --results FILE [--dump FILE]
    --max-steps N`: one run in run mode with no questions, the data file read
    byte for byte, the results exactly as a run-mode results file holds them,
    and after a stop with a report the 32 lines of the dump."""
    model = Model(image, ["prog.asm"] + (["/T"] if trace else []), Console(b""),
                  {"data": data}, None)
    results = OutFile(model, "results")
    run = Run(model, results, "data")
    run.max_steps = max_steps
    run.execute()
    dump = None
    if run.status != HALTED:
        if run.status == STEP_LIMIT_REACHED:
            # PC is on the instruction that would run next; the trace line shows its byte.
            results.write(b"Step limit reached at %d" % run.pc)
            results.end_line()
            run.opcode = run.memory[run.pc]
            run.write_trace_line()
        else:
            results.write(REPORTS[run.status] + b" at %d" % ((run.pc - 1) & 255))
            results.end_line()
            run.write_trace_line()
        if dump_wanted:
            dump = b"".join(
                b"".join(b"%4d" % run.memory[row * 16 + col] for col in range(16)) + b"\r\n"
                for row in range(16)) + b"".join(
                b"".join(b"%02X  " % run.memory[row * 16 + col] for col in range(16)) + b"\r\n"
                for row in range(16))
    results.put_in_place()
    return BatchRun(bytes(model.files["results"]), dump, BATCH_STATUS[run.status])


def code_file(image: bytes) -> bytes:
    """The code file the assembler writes for this memory image."""
    return b"".join(b"".join(b"%4d" % image[row * 16 + col] for col in range(16)) + b"\r\n"
                    for row in range(16))


def run_invocation(image: bytes, args: List[str], stdin: bytes, files: FileTable,
                   more: Optional[Callable] = None,
                   step_limit: Optional[int] = None) -> Invocation:
    """One whole invocation: `files` is the folder before it (not changed)."""
    console = Console(stdin, more)
    model = Model(image, args, console, dict(files), step_limit)
    status = model.invoke()
    for name, content in model.files.items():
        if isinstance(content, bytearray):
            model.files[name] = bytes(content)
    return Invocation(stdout=bytes(console.stdout), status=status, files=model.files,
                      stdin_used=bytes(console.data), steps=model.steps, runs=model.runs,
                      events=model.events, executed=model.executed)
