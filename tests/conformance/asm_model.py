"""Reference model of the QUAMBO command line, assembler, listing and code file.

Written from the documented behaviour alone, step by step, so that the C++
program can be compared against it byte for byte.  Everything works on bytes:
the source is read as bytes, the listing and the code file are produced as
bytes with CR LF line ends, standard output with LF line ends.

Entry point: run(args, files) where args are the command-line arguments
(without the program name) and files maps the names of the files present in
the working folder to their bytes.  The result is a Outcome record with the
standard output, the exit status and the files the run leaves behind (name ->
bytes), and the names it must not leave (absent).

Code without a mark follows the documented steps literally; every point the
model takes as the program settles it carries a "# Settled:" comment where it
is implemented (`grep -n "Settled:" tests/conformance/*_model.py`), and
README.md lists them all.
"""

import os

# ---------------------------------------------------------------------------
# Fixed texts

USAGE = b"Usage: QUAMBO SourceFile { ListFile | /C | /A | /T | /Q | /U | /R }"

# The exit statuses the command line's ends have.
STATUS_SUCCESS = 0
STATUS_FAILURE = 1  # errors in the source, a bad source, a file that cannot be opened
STATUS_USAGE = 2    # no arguments, an unknown switch
BANNER = b"QUAMBO Assembler - revision 4 (2007)"
TITLE = b"One Pass Macro Assembler (Revision 4 - 2007)"
MODE_QUESTION = (b"R(un or S(how mode?  H(ex or D(ecimal display?  "
                 b"C(ode or B(yte values?  Q(uit?")

CRLF = b"\r\n"

# Term kinds
NONE, IDENTIFIER, NUMBER, COMMENT, PLUS, MINUS, COMMA, STAR, STRING = range(9)
OPERAND_KINDS = {IDENTIFIER, NUMBER, STAR, STRING}
OPERATOR_KINDS = {PLUS, MINUS, COMMA}
FIELD_KINDS = OPERAND_KINDS | OPERATOR_KINDS

# Value kinds
CONSTANT, SYMBOLIC, CHARACTER_STRING, EXPRESSION = range(4)

# Statement errors, in reporting order (1..12), and the bounded-expansion error.
(ALPHANUMERIC_EXPECTED, UNKNOWN_SYMBOL, SYMBOL_TOO_LONG, LABEL_NOT_ALLOWED,
 LABEL_REQUIRED, LABEL_IS_MNEMONIC, ADDRESS_FIELD_REQUIRED,
 ADDRESS_FIELD_NOT_ALLOWED, BAD_NUMBER, ADDRESS_FIELD_UNDEFINED,
 WRONG_PARAMETER_COUNT, BAD_ADDRESS_FORMAT, MACRO_TOO_DEEP) = range(1, 14)

MESSAGES = {
    ALPHANUMERIC_EXPECTED: b"Alphanumeric symbol expected",
    UNKNOWN_SYMBOL: b"Unknown symbol encountered",
    SYMBOL_TOO_LONG: b"Alphameric symbol too long",
    LABEL_NOT_ALLOWED: b"Statement may not be labelled",
    LABEL_REQUIRED: b"Statement must be labelled",
    LABEL_IS_MNEMONIC: b"Labels may not duplicate mnemonics",
    ADDRESS_FIELD_REQUIRED: b"Addressfield must be present",
    ADDRESS_FIELD_NOT_ALLOWED: b"Addressfield must be absent",
    BAD_NUMBER: b"Unrecognisable number",
    ADDRESS_FIELD_UNDEFINED: b"Addressfield undefined",
    WRONG_PARAMETER_COUNT: b"Wrong number of parameters",
    BAD_ADDRESS_FORMAT: b"Bad address format",
    MACRO_TOO_DEEP: b"Macro nesting too deep",
}

INCOMPLETE_PROGRAM, UNRECOGNISED_CHARACTER = 1, 2
FATAL_MESSAGES = {INCOMPLETE_PROGRAM: b"Incomplete program",
                  UNRECOGNISED_CHARACTER: b"Unrecognised character"}

MAX_NESTED_EXPANSIONS = 255
MAX_EXPANDED_STATEMENTS = 100000

# ---------------------------------------------------------------------------
# Mnemonic table

_CODES = {
    "NOP": 0, "HLT": 1, "CLA": 2, "CMA": 3, "INC": 4, "DEC": 5, "SHL": 6,
    "SHR": 7, "ASR": 8, "CLX": 9, "TAX": 10, "INX": 11, "DEX": 12, "CLC": 13,
    "CMC": 14, "CLV": 15, "PSH": 16, "POP": 17, "RET": 18, "INI": 19,
    "INH": 20, "INB": 21, "INA": 22, "OTI": 23, "OTC": 24, "OTH": 25,
    "OTB": 26, "OTA": 27, "LDA": 28, "LDX": 29, "LDI": 30, "LSP": 31,
    "LSI": 32, "STA": 33, "STX": 34, "ADD": 35, "ADX": 36, "ADI": 37,
    "ADC": 38, "ACX": 39, "ACI": 40, "SUB": 41, "SBX": 42, "SBI": 43,
    "SBC": 44, "SCX": 45, "SCI": 46, "CMP": 47, "CPX": 48, "CPI": 49,
    "ANA": 50, "ANX": 51, "ANI": 52, "ORA": 53, "ORX": 54, "ORI": 55,
    "BRN": 56, "BZE": 57, "BNZ": 58, "BNG": 59, "BPZ": 60, "BCS": 61,
    "BCC": 62, "BVS": 63, "BVC": 64, "BLT": 65, "BGE": 66, "BLE": 67,
    "BGT": 68, "JLT": 69, "JGE": 70, "JLE": 71, "JGT": 72, "JSR": 73,
    "BEG": 76, "DC": 77, "DS": 78, "END": 79, "EQU": 80, "ORG": 81,
    "IF": 82, "MAC": 83,
}

_FILL_ORDER = (
    "ACI ACX ADC ADD ADI ADX ANA ANI ANX ASR BCC BCS BEG BGE BGT BLE BLT BNG "
    "BNZ BPZ BRN BVC BVS BZE CLA CLC CLV CLX CMA CMC CMP CPI CPX DC DEC DEX DS "
    "END EQU HLT IF INA INB INC INH INI INX JGE JGT JLE JLT JSR LDA LDI LDX LSI "
    "LSP MAC NOP ORA ORG ORI ORX OTA OTB OTC OTH OTI POP PSH RET SBC SBI SBX SCI "
    "SCX SHL SHR STA STX SUB TAX").split()


def pad8(text):
    """A name of 8 bytes, blank padded (text is bytes or str)."""
    if isinstance(text, str):
        text = text.encode("latin-1")
    return (text + b" " * 8)[:8]


BLANK_NAME = b" " * 8
OPCODE_TABLE = [(pad8("Error"), 74), (BLANK_NAME, 75)] + [
    (pad8(n), _CODES[n]) for n in _FILL_ORDER]
assert len(OPCODE_TABLE) == 84

BEG, DC, DS, END, EQU, ORG, IF, MAC = 76, 77, 78, 79, 80, 81, 82, 83
UNKNOWN_MNEMONIC, NO_MNEMONIC = 74, 75
ONE_BYTE = set(range(0, 28))
TWO_BYTE = set(range(28, 74))
FIELD_DIRECTIVES = {DC, DS, EQU, ORG, IF}
BARE_DIRECTIVES = {BEG, END}
MAC_NAME = pad8("MAC")
END_NAME = pad8("END")


def find_mnemonic(name):
    """Binary search over entries 1..83; 0 when the name is not there."""
    lo, hi = 1, 83
    while True:
        mid = (lo + hi) // 2
        entry = OPCODE_TABLE[mid][0]
        if name > entry:
            lo = mid + 1
        else:
            hi = mid - 1
        if name == entry:
            return mid
        if lo > hi:
            return 0


# ---------------------------------------------------------------------------
# Records


class Term:
    """One term of an address field; never changed after it is made."""
    __slots__ = ("name", "value", "text", "kind")

    def __init__(self, name, value, text, kind):
        self.name = name
        self.value = value
        self.text = text
        self.kind = kind


class ParsedLine:
    __slots__ = ("label", "mnemonic", "terms", "comment", "value",
                 "value_kind", "defined")

    def __init__(self):
        self.label = BLANK_NAME
        self.mnemonic = BLANK_NAME
        self.terms = []
        self.comment = b" " * 55
        self.value = 0
        self.value_kind = SYMBOLIC
        self.defined = False

    def copy(self):
        other = ParsedLine()
        other.label = self.label
        other.mnemonic = self.mnemonic
        other.terms = list(self.terms)
        other.comment = self.comment
        other.value = self.value
        other.value_kind = self.value_kind
        other.defined = self.defined
        return other


class SymbolEntry:
    __slots__ = ("name", "defined", "references", "value")

    def __init__(self, name):
        self.name = name
        self.defined = False
        self.references = []  # (address, sign), most recent first
        self.value = 0


class MacroDefinition:
    __slots__ = ("name", "formals", "body")

    def __init__(self, name):
        self.name = name
        self.formals = []
        self.body = []


class Fatal(Exception):
    def __init__(self, code):
        super().__init__(code)
        self.code = code


# Settled: LF, CR LF and a lone CR each end a line; a last line without a
# line end is still a line.
def split_lines(data):
    """LF, CR LF and a lone CR each end a line; a last unterminated line counts."""
    lines = []
    start = 0
    i = 0
    n = len(data)
    while i < n:
        c = data[i]
        if c == 10:
            lines.append(data[start:i])
            i += 1
            start = i
        elif c == 13:
            lines.append(data[start:i])
            i += 1
            if i < n and data[i] == 10:
                i += 1
            start = i
        else:
            i += 1
    if start < n:
        lines.append(data[start:])
    return lines


def is_letter(c):
    return 65 <= c <= 90 or 97 <= c <= 122


def is_digit(c):
    return 48 <= c <= 57


def is_hex_digit(c):
    return is_digit(c) or 65 <= c <= 70 or 97 <= c <= 102


def digit_value(c):
    if is_digit(c):
        return c - 48
    if 65 <= c <= 70:
        return c - 55
    return c - 87


def wrap16(v):
    return ((v + 32768) % 65536) - 32768


BEGIN_CHARS = set(b" \"$'*+,-;")


# ---------------------------------------------------------------------------
# The assembler


class Assembler:
    def __init__(self, source, source_arg, quiet, reserved):
        self.lines = split_lines(source)
        self.next_line = 0
        self.source_arg = source_arg
        self.quiet = quiet
        self.reserved = reserved
        self.listing = bytearray()
        # reader
        self.buf = [0]
        self.read_position = 0
        self.line_length = 0
        self.line_number = 0
        self.current = 32
        self.at_end = False
        # scanned symbol
        self.kind = NONE
        self.name = bytearray(BLANK_NAME)
        self.value = 0
        self.start = 0
        self.comment_text = b" " * 55
        self.store_count = 1
        # errors
        self.errors = set()
        self.errors_found = False
        self.quiet_count = 0
        # pass state
        self.memory = bytearray([255] * 256)
        self.lc = 0
        self.assemble_next = True
        self.end_seen = False
        self.line = ParsedLine()
        self.symbols = {}
        self.symbol_order = []  # creation order, oldest first
        self.macros = []  # most recent first
        self.depth = 0
        self.expanded = 0
        self.out(TITLE + CRLF + CRLF)

    # -- listing helpers --------------------------------------------------
    def out(self, data):
        self.listing += data

    def list_hex_byte(self, value, blanks):
        if self.quiet:
            return
        self.out(b"%02X" % value + b" " * max(blanks, 1))

    def list_statement(self, blanks):
        if self.quiet:
            return
        line = self.line
        parts = [b" " * max(blanks, 1), line.label, line.mnemonic]
        total = 0
        for t in line.terms:
            parts.append(t.text)
            total += len(t.text)
        if total < 25:
            parts.append(b" " * (25 - total))
        parts.append(line.comment)
        parts.append(CRLF)
        self.out(b"".join(parts))

    def quiet_prefix(self):
        self.out(self.source_arg + b" (" + b"%2d" % self.line_number + b", 0) ")
        self.quiet_count += 1
        if self.quiet_count < 10:
            self.out(b"(ALT-%d) " % self.quiet_count)

    def write_error_message(self, text):
        if self.quiet:
            self.quiet_prefix()
        self.out(text + CRLF)

    def report_line_errors(self):
        if not self.errors:
            return
        self.errors_found = True
        if not self.quiet:
            self.out(CRLF + b"The following line contains errors" + CRLF)
            self.list_statement(13)
        for e in sorted(self.errors):
            self.write_error_message(MESSAGES[e])
        if not self.quiet:
            self.out(CRLF)
        self.errors = set()

    def fatal(self, code):
        raise Fatal(code)

    # -- reader -------------------------------------------------------------
    def read_char(self):
        if self.read_position == self.line_length:
            self.line_number += 1
            if self.next_line >= len(self.lines):
                self.fatal(INCOMPLETE_PROGRAM)
            text = self.lines[self.next_line][:128]
            self.next_line += 1
            self.buf = [0] + list(text) + [32]
            self.line_length = len(text) + 1
            self.read_position = 0
        self.read_position += 1
        c = self.buf[self.read_position]
        self.at_end = self.read_position == self.line_length
        if c == 9:
            c = 32
        self.current = c

    # -- scanner ------------------------------------------------------------
    def store(self, c):
        if self.store_count <= 8:
            self.name[self.store_count - 1] = c
            self.store_count += 1
        else:
            self.errors.add(SYMBOL_TOO_LONG)

    def scan_symbol(self):
        self.value = 0
        self.name = bytearray(BLANK_NAME)
        self.store_count = 1
        # Settled: every code up to 32 is white space.
        while self.current <= 32 and not self.at_end:
            self.read_char()
        self.start = self.read_position
        c = self.current
        # Settled: a byte above 127 where a symbol begins is unrecognised.
        if not (is_letter(c) or is_hex_digit(c) or c in BEGIN_CHARS):
            self.fatal(UNRECOGNISED_CHARACTER)
        if c == 32:
            self.kind = NONE
        elif c in (34, 39):
            self.scan_string()
        elif c == 36:  # $
            self.kind = NUMBER
            self.read_char()
            self.name[0] = 36
            self.store_count = 2
            while is_hex_digit(self.current):
                self.value = wrap16(self.value * 16 + digit_value(self.current))
                self.store(self.current)
                self.read_char()
        elif c == 42:
            self.kind = STAR
            self.read_char()
        elif c == 43:
            self.kind = PLUS
            self.read_char()
        elif c == 44:
            self.kind = COMMA
            self.read_char()
        elif c == 45:
            self.kind = MINUS
            self.read_char()
        elif is_digit(c):
            self.kind = NUMBER
            self.scan_number()
        elif c == 59:
            self.kind = COMMENT
            text = bytearray(b" " * 55)
            count = 1
            while not self.at_end:
                if count <= 55:
                    text[count - 1] = self.current
                    count += 1
                self.read_char()
            self.comment_text = bytes(text)
        else:  # a letter
            self.kind = IDENTIFIER
            while is_letter(self.current) or is_digit(self.current):
                c = self.current
                if 97 <= c <= 122:
                    c -= 32
                self.store(c)
                self.read_char()

    def scan_number(self):
        while is_hex_digit(self.current):
            self.store(self.current)
            self.read_char()
        if self.current in (72, 104):
            base = 16
            self.read_char()
        elif self.current == 37:
            base = 2
            self.read_char()
        else:
            base = 10
        value = 0
        for i in range(self.store_count - 1):
            d = digit_value(self.name[i])
            value = wrap16(value * base + d)
            if (base == 10 and d > 9) or (base == 2 and d > 1):
                self.errors.add(BAD_NUMBER)
        self.value = value

    def scan_string(self):
        quote = self.current
        self.read_char()
        self.kind = STRING
        self.value = self.current
        while True:
            if self.at_end:
                break
            if self.current == quote:
                self.read_char()
                if self.current != quote:
                    break
                self.read_char()
            else:
                self.read_char()

    # -- parser -------------------------------------------------------------
    def parse_statement(self):
        while True:
            self.errors = set()
            line = self.line
            line.label = BLANK_NAME
            line.mnemonic = BLANK_NAME
            line.comment = b" " * 55
            line.value = 0
            line.value_kind = SYMBOLIC
            line.terms = []
            line.defined = False
            self.read_char()
            # Settled: only a blank or a tab (read as a blank) in the first column means
            # "no label"; any other control character there starts a label.
            if self.current not in (32, 59):
                self.scan_symbol()
                if self.kind == IDENTIFIER:
                    line.label = bytes(self.name)
                else:
                    self.errors.add(ALPHANUMERIC_EXPECTED)
            self.parse_fields()
            if self.errors:
                self.report_line_errors()
                continue
            return

    def parse_fields(self):
        line = self.line
        self.scan_symbol()
        if self.kind == COMMENT:
            line.comment = self.comment_text
            return
        if self.kind == NONE:
            return
        if self.kind == IDENTIFIER:
            line.mnemonic = bytes(self.name)
        else:
            self.errors.add(ALPHANUMERIC_EXPECTED)
        self.scan_symbol()
        if self.kind == COMMENT:
            line.comment = self.comment_text
            return
        if self.kind == NONE:
            return
        self.parse_address_field()
        if self.kind == COMMENT:
            line.comment = self.comment_text

    def parse_address_field(self):
        line = self.line
        expected = OPERAND_KINDS
        count = 0
        while self.kind in FIELD_KINDS:
            if self.kind not in expected:
                self.errors.add(BAD_ADDRESS_FORMAT)
            count += 1
            # Settled: more than 15 terms is "Bad address format"; the first 15 are kept
            # and the rest of the line is still scanned.
            if count > 15:
                self.errors.add(BAD_ADDRESS_FORMAT)
            else:
                length = min(self.read_position - self.start, 55)
                text = bytes(self.buf[self.start:self.start + length])
                line.terms.append(Term(bytes(self.name), self.value, text,
                                       self.kind))
            expected = FIELD_KINDS - expected
            self.scan_symbol()
        if len(line.terms) % 2 == 0:
            self.errors.add(BAD_ADDRESS_FORMAT)

    # -- symbol table ---------------------------------------------------------
    def find_or_add(self, name):
        entry = self.symbols.get(name)
        if entry is not None:
            return entry, True
        entry = SymbolEntry(name)
        self.symbols[name] = entry
        self.symbol_order.append(entry)
        return entry, False

    def use_symbol(self, name, sign):
        entry, existed = self.find_or_add(name)
        if existed and entry.defined:
            return entry.value, True
        entry.references.insert(0, (self.lc, sign))
        return 0, entry.defined

    def define_label(self, name, value):
        if find_mnemonic(name) != 0 and self.reserved:
            self.errors.add(LABEL_IS_MNEMONIC)
            return
        entry, existed = self.find_or_add(name)
        if existed:
            for address, sign in entry.references:
                self.memory[address] = (self.memory[address] + sign * value
                                        + 256) % 256
        entry.defined = True
        entry.value = value
        entry.references = []

    def list_symbol_table(self):
        if not self.quiet:
            self.out(CRLF + b"Symbol Table" + CRLF + b"-" * 12 + CRLF)
        for entry in reversed(self.symbol_order):
            if entry.defined:
                if not self.quiet:
                    self.out(entry.name + b" %02X %5d" % (entry.value,
                                                          entry.value) + CRLF)
            else:
                self.errors_found = True
                if not self.quiet:
                    self.out(entry.name + b" " + b"+" * 19 + b" undefined" + CRLF)
                else:
                    self.out(self.source_arg + b" (" + b"%2d" % self.line_number
                             + b", 0)")
                    self.quiet_count += 1
                    if self.quiet_count < 10:
                        self.out(b" (ALT-%d) " % self.quiet_count)
                    self.out(entry.name + b" not defined" + CRLF)
        if not self.quiet:
            self.out(CRLF)

    # -- evaluation -------------------------------------------------------------
    def term_value(self, term, sign):
        kind = term.kind
        if kind == NUMBER:
            return term.value % 256, True, CONSTANT
        if kind == STAR:
            return self.lc, True, CONSTANT
        if kind == STRING:
            if len(term.text) == 3:
                return term.value, True, CONSTANT
            return term.value, True, CHARACTER_STRING
        # identifier (a copy of an operator can never land here: see below)
        code = OPCODE_TABLE[find_mnemonic(term.name)][1] if self.reserved else 74
        if code < 74:
            return code, True, SYMBOLIC
        value, defined = self.use_symbol(term.name, sign)
        return value, defined, SYMBOLIC

    def evaluate(self):
        line = self.line
        terms = line.terms
        if not terms:
            return 0
        value, defined, kind = self.term_value(terms[0], 1)
        i = 1
        while i < len(terms) - 1:
            kind = EXPRESSION
            sign = -1 if terms[i].kind == MINUS else 1
            v, d, _ = self.term_value(terms[i + 1], sign)
            value = (v * sign + value + 256) % 256
            defined = defined and d
            i += 2
        line.value = value
        line.defined = defined
        line.value_kind = kind
        return value

    # -- statements -------------------------------------------------------------
    def label_with(self, value):
        if self.line.label != BLANK_NAME:
            self.define_label(self.line.label, value)

    def undefined_check(self):
        if not self.line.defined:
            self.errors.add(ADDRESS_FIELD_UNDEFINED)

    def assemble_source(self):
        while not self.end_seen:
            self.parse_statement()
            if self.line.mnemonic == MAC_NAME:
                self.define_macro()
            else:
                self.assemble_statement()
        self.list_symbol_table()
        self.list_macro_table()

    def check_statement(self, code):
        line = self.line
        if code in (BEG, END, ORG, IF) and line.label != BLANK_NAME:
            self.errors.add(LABEL_NOT_ALLOWED)
        if code == EQU and line.label == BLANK_NAME:
            self.errors.add(LABEL_REQUIRED)
        if (code in TWO_BYTE or code in FIELD_DIRECTIVES) and not line.terms:
            self.errors.add(ADDRESS_FIELD_REQUIRED)
        if (code in BARE_DIRECTIVES or code in ONE_BYTE) and line.terms:
            self.errors.add(ADDRESS_FIELD_NOT_ALLOWED)
        if code == UNKNOWN_MNEMONIC:
            self.errors.add(UNKNOWN_SYMBOL)

    def assemble_statement(self):
        self.errors = set()
        if not self.assemble_next:
            self.assemble_next = True
            return
        line = self.line
        macro = self.find_macro(line.mnemonic)
        if macro is not None:
            self.expand_macro(macro)
            return
        code = OPCODE_TABLE[find_mnemonic(line.mnemonic)][1]
        self.check_statement(code)
        if code == UNKNOWN_MNEMONIC:
            if not self.quiet:
                self.out(b"??" + b" " * 10)
        elif code == NO_MNEMONIC:
            self.label_with(self.lc)
            self.list_hex_byte(self.lc, 10)
        elif code == BEG:
            self.lc = 0
            self.list_hex_byte(self.lc, 10)
        elif code == DC:
            self.label_with(self.lc)
            self.list_hex_byte(self.lc, 4)
            byte = self.evaluate()
            self.memory[self.lc] = byte
            self.list_hex_byte(byte, 4)
            self.lc = (self.lc + 1) % 256
            if line.value_kind == CHARACTER_STRING:
                text = line.terms[0].text
                for i in range(3, len(text)):
                    self.memory[self.lc] = text[i - 1]
                    self.lc = (self.lc + 1) % 256
        elif code == DS:
            self.label_with(self.lc)
            self.list_hex_byte(self.lc, 10)
            self.lc = (self.lc + self.evaluate() + 256) % 256
            self.undefined_check()
        elif code == END:
            self.end_seen = True
            self.list_hex_byte(self.lc, 10)
        elif code == EQU:
            v = self.evaluate()
            self.define_label(line.label, v)
            self.undefined_check()
            self.list_hex_byte(self.lc, 10)
        elif code == ORG:
            self.lc = self.evaluate()
            self.undefined_check()
            self.list_hex_byte(self.lc, 10)
        elif code == IF:
            self.assemble_next = self.evaluate() != 0
            self.undefined_check()
            if not self.quiet:
                self.out(b" " * 12)
        else:  # instructions and 83
            self.label_with(self.lc)
            self.list_hex_byte(self.lc, 4)
            self.memory[self.lc] = code
            self.list_hex_byte(code, 1)
            self.lc = (self.lc + 1) % 256
            if code in TWO_BYTE:
                byte = self.evaluate()
                self.memory[self.lc] = byte
                self.list_hex_byte(byte, 1)
                self.lc = (self.lc + 1) % 256
            elif not self.quiet:
                self.out(b" " * 3)
        self.list_statement(1)
        self.report_line_errors()

    # -- macros -----------------------------------------------------------------
    def find_macro(self, name):
        for m in self.macros:
            if m.name == name:
                return m
        return None

    def define_macro(self):
        self.list_statement(13)
        line = self.line
        macro = MacroDefinition(line.label)
        for j, term in enumerate(line.terms, start=1):
            if j % 2 == 1:
                macro.formals.append(term)
            elif term.kind != COMMA:
                self.errors.add(UNKNOWN_SYMBOL)
        self.macros.insert(0, macro)
        self.report_line_errors()
        self.parse_statement()
        while self.line.mnemonic != END_NAME:
            if self.line.mnemonic == MAC_NAME:
                self.define_macro()
                self.parse_statement()
                continue
            self.list_statement(13)
            macro.body.append(self.line.copy())
            self.parse_statement()
        self.list_statement(13)

    def find_formal(self, macro, name):
        for k in range(len(macro.formals), 0, -1):
            if macro.formals[k - 1].name == name:
                return k
        return 0

    def expand_macro(self, macro):
        # Settled: expansion is bounded (255 in progress, 100,000 body statements in
        # an assembly, a call reserving its whole body); a call past a bound is listed
        # like a call with "Macro nesting too deep", no label, no parameter checks.
        if (self.depth >= MAX_NESTED_EXPANSIONS
                or self.expanded + len(macro.body) > MAX_EXPANDED_STATEMENTS):
            self.list_statement(13)
            self.errors.add(MACRO_TOO_DEEP)
            self.report_line_errors()
            return
        self.depth += 1
        self.expanded += len(macro.body)
        line = self.line
        if line.label != BLANK_NAME:
            self.define_label(line.label, self.lc)
        self.list_statement(13)
        actuals = []
        for j, term in enumerate(line.terms, start=1):
            if j % 2 == 1:
                actuals.append(term)
            elif term.kind != COMMA:
                self.errors.add(UNKNOWN_SYMBOL)
        if len(actuals) != len(macro.formals):
            self.errors.add(WRONG_PARAMETER_COUNT)
            for k in range(len(actuals), len(macro.formals)):
                actuals.append(macro.formals[k])
        self.report_line_errors()
        for body_line in macro.body:
            self.line = body_line.copy()
            self.substitute(macro, actuals)
            self.assemble_statement()
        self.depth -= 1

    def substitute(self, macro, actuals):
        line = self.line
        k = self.find_formal(macro, line.label)
        if k > 0:
            line.label = actuals[k - 1].name
        k = self.find_formal(macro, line.mnemonic)
        if k > 0:
            line.mnemonic = actuals[k - 1].name
        for t, term in enumerate(line.terms):
            k = self.find_formal(macro, term.name)
            if k > 0:
                line.terms[t] = actuals[k - 1]

    def list_macro_table(self):
        if not self.macros or self.quiet:
            return
        self.out(CRLF + b"Macro Table" + CRLF + b"-" * 11 + CRLF)
        for m in self.macros:
            self.out(CRLF + CRLF)
            self.out(m.name + b": " + b"".join(b"  " + f.name for f in m.formals)
                     + CRLF)
            for body_line in m.body:
                self.line = body_line.copy()
                self.list_statement(1)


# ---------------------------------------------------------------------------
# Driver


def make_file_name(name, extension):
    i = len(name) - 1
    while i >= 0 and name[i] not in (ord("."), ord("/"), ord("\\")):
        i -= 1
    if i >= 0 and name[i] == ord("."):
        name = name[:i]
    if extension.startswith(b"."):
        extension = extension[1:]
    return name + b"." + extension


def code_file_text(memory):
    out = bytearray()
    for row in range(16):
        for col in range(16):
            out += b"%4d" % memory[16 * row + col]
        out += CRLF
    return bytes(out)


class Outcome:
    def __init__(self):
        self.stdout = bytearray()
        self.status = 0
        self.files = {}    # name -> bytes the run leaves
        self.absent = set()  # names that must not exist

    def say(self, text):
        self.stdout += text + b"\n"


def _same_file(a, b):
    return os.path.normpath(a.decode("latin-1")) == os.path.normpath(
        b.decode("latin-1"))


def _switches_together(word):
    return (len(word) >= 3 and word[:1] in (b"/", b"-")
            and all(chr(c).upper() in "ACQRTUW" for c in word[1:]))


def _extension(name):
    i = len(name) - 1
    while i >= 0 and name[i] not in (ord("."), ord("/"), ord("\\")):
        i -= 1
    return name[i + 1:] if i >= 0 and name[i] == ord(".") else b""


def _looks_like_source(word, source_arg, files):
    extension = _extension(word).lower()
    own = _extension(source_arg).lower()
    return word in files and extension != b"" and extension in (b"asm", own)


def _put_listing(out, listing_name, listing):
    # Settled: a lone '-' as the listing's name is standard output.
    if listing_name == b"-":
        out.stdout += listing
    else:
        out.files[listing_name] = listing


def run(args, files, unwritable=()):
    """Runs the program on args (bytes) with the given folder contents.

    files: name (bytes) -> bytes for every regular file present.
    unwritable: names (bytes) that cannot be created (a missing folder).
    """
    out = Outcome()
    out.files = dict(files)
    if not args or args[0] in (b"/?", b"-?"):
        out.say(USAGE)
        out.status = STATUS_SUCCESS if args else STATUS_USAGE
        return out
    source_arg = args[0]
    listing_name = make_file_name(source_arg, b".lst")
    code_name = make_file_name(source_arg, b".code")
    quiet = assemble_only = wait = False
    reserved = True
    for a in args[1:]:
        # A switch is '/' or '-' and one letter, in either case.
        letter = a[1:].upper() if len(a) == 2 and a[:1] in (b"/", b"-") else None
        if letter is None:
            # Settled: a word that would destroy a file as the listing is refused
            # (a report on standard error, nothing written): one that begins with
            # '-' (but a lone '-', standard output), switches run together (/AQ),
            # and an existing file ending in .asm or in the source's extension.
            if a != b"-" and (a[:1] == b"-" or _switches_together(a)
                              or _looks_like_source(a, source_arg, files)):
                out.status = STATUS_USAGE
                return out
            listing_name = a
        elif letter == b"C":
            pass
        elif letter == b"Q":
            quiet = True
        elif letter == b"T":
            pass
        elif letter == b"A":
            assemble_only = True
        elif letter == b"U":
            wait = True
        elif letter == b"R":
            reserved = False
        elif letter == b"W":
            pass
        elif letter == b"?":
            out.say(USAGE)
            return out
        else:
            # An unknown switch: a report on standard error, nothing written.
            out.status = STATUS_USAGE
            return out
    source = files.get(source_arg)
    if source is None:
        out.say(b"Source file " + source_arg + b" not found")
        out.status = STATUS_FAILURE
        return out
    # Settled: a listing that is the source itself is refused (names compared).
    if _same_file(listing_name, source_arg) or listing_name in unwritable:
        out.say(b"Cannot open listing file")
        out.status = STATUS_FAILURE
        return out
    out.say(BANNER)
    asm = Assembler(source, source_arg, quiet, reserved)
    try:
        asm.assemble_source()
    except Fatal as fatal:
        if quiet:
            asm.quiet_prefix()
        asm.out(FATAL_MESSAGES[fatal.code] + CRLF)
        _put_listing(out, listing_name, bytes(asm.listing))
        out.say(b"Bad source file")
        out.status = STATUS_FAILURE
        if code_name not in out.files:
            out.absent.add(code_name)
        return out
    if assemble_only and not asm.errors_found:
        asm.out(b"Assembled correctly" + CRLF)
    _put_listing(out, listing_name, bytes(asm.listing))
    if assemble_only and not asm.errors_found:
        out.say(b"Assembled correctly")
    # Settled: so is a code file that is the source itself.
    if _same_file(code_name, source_arg) or code_name in unwritable:
        out.say(b"Cannot open listing file")
        out.status = STATUS_FAILURE
        return out
    out.files[code_name] = code_file_text(asm.memory)
    if asm.errors_found:
        out.status = STATUS_FAILURE
        if not quiet:
            out.say(b"Errors in assembler source code")
        if wait:
            out.say(b"Assembly failed - Any key to continue")
            # The input is empty: the wait meets its end and writes a line end.
            out.stdout += b"\n"
        return out
    if assemble_only:
        return out
    # The emulator starts; with no input its mode question gets a line end and
    # the program stops.
    # Settled: with no input the mode question gets a line end; status 0.
    out.stdout += MODE_QUESTION + b"\n"
    return out
