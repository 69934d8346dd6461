"""Random QUAMBO assembler sources for the conformance driver.

generate_case(rng) returns (args, source_name, source_bytes): small sources
that mix correct and faulty statements of every kind — labels used before and
after their definition, redefinitions, every directive, every notation of
numbers with their faults, strings, comments, tabs, control characters, bytes
above 127, long lines, line ends of every kind, macros with every kind of
parameter use, nesting, recursion and runaway expansion, IF skips, a location
counter that wraps, over-long address fields and missing END.

Run it alone to see samples:  python3 gen_asm.py --seed 3 --count 2
"""

import argparse
import random

ONE_BYTE = ("NOP HLT CLA CMA INC DEC SHL SHR ASR CLX TAX INX DEX CLC CMC CLV "
            "PSH POP RET INI INH INB INA OTI OTC OTH OTB OTA").split()
TWO_BYTE = ("LDA LDX LDI LSP LSI STA STX ADD ADX ADI ADC ACX ACI SUB SBX SBI "
            "SBC SCX SCI CMP CPX CPI ANA ANX ANI ORA ORX ORI BRN BZE BNZ BNG "
            "BPZ BCS BCC BVS BVC BLT BGE BLE BGT JLT JGE JLE JGT JSR").split()
DIRECTIVES = "BEG DC DS END EQU ORG IF MAC".split()
UNKNOWN = ["FOO", "LD", "DCX", "ERROR", "ZZZ", "Error", "LDAX", "ABCDEFGH",
           "ABCDEFGHI"]
LABELS = ["X", "Y", "Z", "LOOP", "A1", "START", "P", "Q", "CNT", "N",
          "LONGNAM8", "LONGNAME9", "loop", "x", "B2B"]
MNEMONIC_LABELS = ["LDA", "END", "NOP", "EQU", "MAC", "IF", "DC", "TAX", "ACI"]


class Generator:
    def __init__(self, rng):
        self.rng = rng
        self.macros = []  # (name, formal count)
        self.labels = list(rng.sample(LABELS, 6))

    def chance(self, p):
        return self.rng.random() < p

    def pick(self, seq):
        return self.rng.choice(seq)

    # -- pieces -------------------------------------------------------------
    def blanks(self):
        r = self.rng.random()
        if r < 0.7:
            return " " * self.rng.randint(1, 3)
        if r < 0.85:
            return "\t"
        if r < 0.95:
            return " \t "
        if r < 0.995:
            return self.pick(["\x01", "\x00", "\x1f", " \x0b", "\x0c", "\x1a"])
        return "\x7f"

    def case(self, word):
        if self.chance(0.15):
            return "".join(c.lower() if self.chance(0.5) else c for c in word)
        return word

    def number(self):
        r = self.rng.random()
        if r < 0.35:
            return str(self.rng.randint(0, 300))
        if r < 0.45:
            return "0" + "%X" % self.rng.randint(0, 255) + self.pick("Hh")
        if r < 0.52:
            return "".join(self.pick("01") for _ in range(self.rng.randint(1, 9))) + "%"
        if r < 0.62:
            return "$" + "".join(self.pick("0123456789ABCDEFabcdef")
                                 for _ in range(self.rng.randint(0, 9)))
        if r < 0.68:
            return self.pick(["65535", "70000", "99999999", "123456789",
                              "4294967297", "00000000000005"])
        if r < 0.75:
            return self.pick(["12AB", "102%", "1F", "9E", "2%", "0FFFFFFFFFH",
                              "12X", "0ffh", "7fH", "1", "0"])
        if r < 0.8:
            return "1234567890ABCDEFH"
        return str(self.rng.randint(0, 9))

    def string(self):
        q = self.pick("'\"")
        r = self.rng.random()
        if r < 0.2:
            body = ""
        elif r < 0.5:
            body = self.pick("ABCxyz 19;+,*")
        elif r < 0.7:
            body = "".join(self.pick("AB ;'\"\t,+x\x80\xe9") for _ in
                           range(self.rng.randint(2, 8)))
            body = body.replace(q, q + q)
        elif r < 0.8:
            body = "HELLO" * self.rng.randint(10, 14)
        else:
            body = self.pick(["A" + q + q + "B", q + q, "it" + q + q + "s"])
        if self.chance(0.1):
            return q + body  # unterminated
        return q + body + q

    def identifier(self):
        r = self.rng.random()
        if r < 0.6:
            return self.case(self.pick(self.labels))
        if r < 0.75:
            return self.case(self.pick(ONE_BYTE + TWO_BYTE))
        if r < 0.85:
            return self.pick(DIRECTIVES)
        if r < 0.9 and self.macros:
            return self.pick(self.macros)[0]
        return self.pick(LABELS + ["F", "FFH", "H1"])

    def operand(self):
        r = self.rng.random()
        if r < 0.4:
            return self.identifier()
        if r < 0.75:
            return self.number()
        if r < 0.88:
            return self.string()
        return "*"

    def operator(self):
        return self.pick("+-,") if self.chance(0.95) else self.pick(["+", " - ", " , "])

    def field(self, terms=None):
        if terms is None:
            r = self.rng.random()
            if r < 0.55:
                terms = 1
            elif r < 0.85:
                terms = self.rng.randint(2, 4)
            elif r < 0.95:
                terms = self.rng.randint(5, 8)
            else:
                terms = self.rng.randint(8, 10)  # 15 to 19 terms
        parts = [self.operand()]
        for _ in range(terms - 1):
            parts.append(self.operator())
            parts.append(self.operand())
        if self.chance(0.04):  # faults of form
            f = self.rng.random()
            if f < 0.3:
                parts.append(self.operator())
            elif f < 0.6:
                parts.insert(0, self.operator())
            elif f < 0.8:
                parts.append(" " + self.operand())
            else:
                parts.append("+-")
        sep = "" if self.chance(0.7) else " "
        return sep.join(parts)

    def comment(self):
        n = self.rng.choice([0, 3, 10, 20, 54, 55, 56, 70])
        text = "".join(self.pick("abc XYZ;'\"\t+()!\xe9\x01") for _ in range(n))
        return ";" + text

    # -- statements -----------------------------------------------------------
    def statement(self, mnemonic=None, label=None, field=None, in_body=False):
        rng = self.rng
        parts = []
        if label is None and self.chance(0.3):
            label = self.case(self.pick(self.labels)) if self.chance(0.9) else \
                self.pick(MNEMONIC_LABELS + ["5", "'A'", "+", "$1"])
        if label:
            parts.append(label)
        parts.append(self.blanks())
        if mnemonic is None:
            r = rng.random()
            if r < 0.35:
                mnemonic = self.case(self.pick(TWO_BYTE))
            elif r < 0.55:
                mnemonic = self.case(self.pick(ONE_BYTE))
            elif r < 0.75:
                mnemonic = self.pick(["DC", "DC", "DS", "EQU", "EQU", "ORG",
                                      "IF", "BEG", "END"])
            elif r < 0.85 and self.macros:
                mnemonic = self.pick(self.macros)[0]
            elif r < 0.9:
                mnemonic = self.pick(UNKNOWN)
            elif r < 0.95:
                mnemonic = ""
            else:
                mnemonic = self.pick(["5", "'X'", "+", "$", "*"])
        if mnemonic:
            parts.append(mnemonic)
        if field is None:
            want = mnemonic.upper() in TWO_BYTE + ["DC", "DS", "EQU", "ORG", "IF"]
            if (want and not self.chance(0.05)) or (not want and self.chance(0.1)):
                field = self.field()
            elif mnemonic and any(m[0] == mnemonic for m in self.macros):
                field = self.field()
        if field:
            parts.append(self.blanks())
            parts.append(field)
        if self.chance(0.25):
            parts.append(self.blanks())
            parts.append(self.comment())
        return "".join(parts)

    def macro_definition(self, name=None):
        rng = self.rng
        if name is None:
            r = rng.random()
            if r < 0.7:
                name = "M" + str(len(self.macros) + 1)
            elif r < 0.8:
                name = ""  # a blank name
            elif r < 0.9:
                name = self.pick(["LDA", "NOP", "DC", "ADD2", "INC"])
            elif self.macros:
                name = self.pick(self.macros)[0]  # redefinition hides
            else:
                name = "MX"
        formals = rng.sample(["A", "B", "OP", "V", "X", "LBL", "P1", "P2"],
                             rng.randint(0, 4))
        if self.chance(0.1):
            formals.append(self.pick(["'S'", "*", "5", "$", "A"]))
        header_field = ",".join(formals)
        if self.chance(0.05) and formals:
            header_field = "+".join(formals)
        lines = [name + self.blanks() + "MAC" +
                 (self.blanks() + header_field if header_field else "")]
        for _ in range(rng.randint(0, 5)):
            r = rng.random()
            if r < 0.25 and formals:
                f = self.pick(formals)
                lines.append(self.blanks() + self.pick(TWO_BYTE[:8]) + " " + f
                             + self.pick(["", "+1", "-" + self.pick(formals)]))
            elif r < 0.35 and formals:
                lines.append(self.pick(formals) + self.blanks() + "NOP")
            elif r < 0.45 and formals:
                lines.append(self.blanks() + self.pick(formals) + " " +
                             self.pick(formals))
            elif r < 0.5 and self.macros:
                m = self.pick(self.macros)
                lines.append(self.blanks() + m[0] + " " +
                             ",".join(self.operand() for _ in range(m[1])))
            elif r < 0.55:
                lines.extend(self.inner_definition())
            elif r < 0.6:
                lines.append(self.blanks() + "IF " + self.pick(["0", "1"] + formals))
            else:
                lines.append(self.statement(in_body=True))
        end = self.blanks() + "END"
        if self.chance(0.1):
            end = "LBL END 5 ;ignored"
        lines.append(end)
        self.macros.append((name, len(formals)))
        return lines

    def inner_definition(self):
        name = "IN" + str(self.rng.randint(1, 9))
        body = [self.blanks() + "NOP", self.blanks() + "DC " + self.number()]
        self.macros.append((name, 0))
        return [name + " MAC"] + body[: self.rng.randint(0, 2)] + [" END"]

    def macro_call(self):
        if not self.macros:
            return self.statement()
        name, count = self.pick(self.macros)
        n = count
        if self.chance(0.2):
            n = max(0, count + self.pick([-1, 1, 2]))
        actuals = [self.pick(["LDA", "5", "*", "'Q'", "X", "Y", "STA", "NOP",
                              "0FFH", "$10", "LOOP", "MAC", "END"])
                   if self.chance(0.7) else self.operand() for _ in range(n)]
        sep = ","
        if self.chance(0.05):
            sep = "+"
        label = self.pick(self.labels) if self.chance(0.2) else ""
        return label + self.blanks() + name + (
            self.blanks() + sep.join(actuals) if actuals else "")

    def directed_block(self):
        """A few lines that show one particular behaviour."""
        rng = self.rng
        kind = rng.randint(0, 13)
        if kind == 0:  # recursion ended by IF
            n = rng.randint(1, 6)
            return ["CNT EQU %d" % n, "R MAC", "CNT EQU CNT-1", " IF CNT",
                    " R", " DC CNT", " END", " R"]
        if kind == 1:  # unbounded recursion
            return ["RR MAC", " NOP", " RR", " END", "L1 RR"]
        if kind == 2:  # location counter wraps
            return [" ORG %d" % rng.randint(245, 255)] + \
                [" " + self.pick(ONE_BYTE + TWO_BYTE[:3]) +
                 (" 1" if self.chance(0.3) else "") for _ in range(6)] + \
                [" DC 'ABCDEFGHIJ'"]
        if kind == 3:  # forward references
            return [" LDA FW+5", " DC 3-FW", " STA FW+FW", "FW EQU %d" % rng.randint(0, 255),
                    " LDA FW"]
        if kind == 4:  # IF skipping
            return [" IF 0", self.statement(), " IF 0", " IF 0", self.statement(),
                    " IF 1", self.statement(), " IF 256", self.statement()]
        if kind == 5:  # a long field
            n = rng.randint(14, 19)
            return [" DC " + "+".join(str(i) for i in range(1, n // 2 + 2)),
                    " LDA " + ",".join("X" for _ in range(n // 2 + 1)) + " ;c"]
        if kind == 6:  # EQU without label, labels named like mnemonics
            return [" EQU 5", "LDA EQU 3", "END NOP", " DC LDA", " LDA END"]
        if kind == 7:  # long line
            return [" DC " + "1+" * 70 + "1", ";" + "x" * 140,
                    " LDA 5 " + " " * 130 + "junk"]
        if kind == 8:  # redefinition
            return ["X EQU 1", " LDA X", "X EQU 2", " LDA X", "X NOP"]
        if kind == 9:  # formal substitution in label, mnemonic and terms
            return ["SW MAC OP,V,LB", "LB OP V", " DC V+1", " END",
                    " SW LDA,5,HERE", " SW NOP", " SW DC,'AB',THERE,9"]
        if kind == 10:  # blank-named macro
            return [" MAC A", " DC A", " END", "", "LAB", ";c", " NOP"]
        if kind == 11:  # lots of quiet messages
            return [" " + self.pick(UNKNOWN) for _ in range(rng.randint(8, 13))]
        if kind == 12:  # expansion total bound
            return ["B0 MAC", " DS 1", " DS 1", " DS 1", " DS 1", " DS 1", " DS 1",
                    " DS 1", " DS 1", " DS 1", " DS 1", " END"] + self.bomb()
        return ["NM MAC", "IM MAC", " NOP", " END", " DC 1", " END", " NM", " IM"]

    def bomb(self):
        lines = []
        for level in range(1, 5):
            lines.append("B%d MAC" % level)
            lines.extend([" B%d" % (level - 1)] * 10)
            lines.append(" END")
        lines.append(" B4")
        lines.append(" B0")
        return lines

    SOUP = ["LDA", "X", "Y", "M1", "END", "DC", "EQU", "IF", "MAC", " ", " ", " ",
            "\t", "'", '"', ";", "+", "-", ",", "*", "$", "%", "H", "h", "0", "1",
            "9", "F", "a", "12", "0FF", "\x01", "\x00", "\xe9", "ABCDEFGHI", "''"]

    def soup_line(self):
        """A line made of random pieces: scanner corners nobody thought of."""
        return "".join(self.pick(self.SOUP) for _ in range(self.rng.randint(0, 12)))

    def mutate(self, line):
        """The line with a few characters inserted, deleted or doubled."""
        chars = list(line)
        for _ in range(self.rng.randint(1, 3)):
            at = self.rng.randint(0, len(chars))
            r = self.rng.random()
            if r < 0.4:
                chars.insert(at, self.pick(self.SOUP))
            elif r < 0.7 and at < len(chars):
                del chars[at]
            elif at < len(chars):
                chars.insert(at, chars[at])
        return "".join(chars)

    def source_lines(self):
        rng = self.rng
        lines = []
        if self.chance(0.15):
            for _ in range(rng.randint(1, 20)):
                lines.append(self.soup_line() if self.chance(0.6) else self.statement())
            lines.append(" END")
            return lines
        for _ in range(rng.randint(1, 14)):
            r = rng.random()
            if r < 0.55:
                lines.append(self.statement())
            elif r < 0.68:
                lines.extend(self.macro_definition())
            elif r < 0.8:
                lines.append(self.macro_call())
            elif r < 0.84:
                lines.extend(self.directed_block())
            elif r < 0.88:
                lines.append(self.pick(["", " ", "\t", ";" + "c" * 60, "LONE",
                                        "  \t  ", "\x01"]))
            elif r < 0.9:
                lines.append(self.pick([" LDA (5)", " DC !", "\xe9A NOP",
                                        " LDA %1", " NOP ~", "#"]))
            else:
                lines.append(self.statement(mnemonic=self.pick(["DC", "EQU", "DS",
                                                                "ORG", "IF"])))
        if self.chance(0.1):
            lines = [self.mutate(l) if self.chance(0.3) else l for l in lines]
        if not self.chance(0.08):
            label = "" if self.chance(0.95) else "E"
            lines.append(label + self.blanks() + "END" +
                         (" 5" if self.chance(0.05) else ""))
            if self.chance(0.3):
                lines.append(" GARBAGE ( after end")
        return lines


def encode(lines, rng):
    out = bytearray()
    for i, line in enumerate(lines):
        out += line.encode("latin-1")
        last = i == len(lines) - 1
        if last and rng.random() < 0.1:
            break
        r = rng.random()
        out += b"\n" if r < 0.6 else b"\r\n" if r < 0.9 else b"\r"
    return bytes(out)


ARG_SETS = [
    ["/A"], ["/A"], ["/A"], ["/A", "/Q"], ["/A", "/Q"], ["/A", "/R"],
    ["/Q", "/R", "/A"], [], ["/Q"], ["/a", "/U"], ["-A", "/q"], ["/U"],
    ["out.txt", "/A"], ["/C", "/T", "/A"], ["/r", "/A", "-a"], ["/R"], ["/Q", "/R"],
    ["-q", "-A"], ["-R", "-c", "/A"], ["/A", "/X"], ["-", "/A"],
]


def generate_case(rng):
    gen = Generator(rng)
    lines = gen.source_lines()
    source = encode(lines, rng)
    r = rng.random()
    if r < 0.9:
        name = "prog.asm"
    else:
        name = rng.choice(["prog", "a.b.c", "P.SRC", "prog.", "prog.code",
                           "prog.lst", "dir.x\\q"])
    args = [name] + list(rng.choice(ARG_SETS))
    return args, name, source


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--count", type=int, default=1)
    opts = parser.parse_args()
    rng = random.Random(opts.seed)
    for _ in range(opts.count):
        args, name, source = generate_case(rng)
        print("args:", args)
        print(source.decode("latin-1").replace("\r\n", "\\r\\n\n")
              .replace("\r", "\\r\n"))
        print("-" * 40)


if __name__ == "__main__":
    main()
