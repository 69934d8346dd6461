#!/usr/bin/env python3
"""Workload generators for the QUAMBO benchmarks.

Every workload is made here, on the fly, into a temporary folder; none is
checked in. Each QUAMBO source has a twin for the peer tools of the cc65
package where the benchmark compares with one: a 65C02 program for sim65 and
a 6502 source for ca65 of the same number of lines and the same shape.

Run as a script to write one workload:

    generate.py loop N1 N2 N3 OUT.asm [OUT6502.s]
    generate.py asm LINES OUT.asm [OUT6502.s] [--no-macros]
    generate.py equ NAMES OUT.asm
    generate.py macros COUNT OUT.asm
    generate.py class COUNT FOLDER
"""

import sys

# The machine's mnemonics in code order (0 to 73); 28 and up carry an operand.
OPCODE_NAMES = (
    "NOP HLT CLA CMA INC DEC SHL SHR ASR CLX TAX INX DEX CLC CMC CLV PSH POP RET INI "
    "INH INB INA OTI OTC OTH OTB OTA LDA LDX LDI LSP LSI STA STX ADD ADX ADI ADC ACX "
    "ACI SUB SBX SBI SBC SCX SCI CMP CPX CPI ANA ANX ANI ORA ORX ORI BRN BZE BNZ BNG "
    "BPZ BCS BCC BVS BVC BLT BGE BLE BGT JLT JGE JLE JGT JSR").split()
FIRST_TWO_BYTE = 28
OPCODES = {name: code for code, name in enumerate(OPCODE_NAMES)}
TWO_BYTE = set(OPCODE_NAMES[FIRST_TWO_BYTE:])
QUAMBO_EOL = "\r\n"


# --------------------------------------------------------------------------
# The loop program: three nested loops; the inner one runs 28 instructions of
# 29 different opcodes (loads, stores, indexed, stack, JSR and RET, logic,
# shifts, arithmetic, comparisons and five kinds of branch).
# --------------------------------------------------------------------------

# Instructions of one round of the inner loop, the subroutine's included.
INNER_INSTRUCTIONS = 28


def loop_statements(n1, n2, n3):
    """The loop program as (label, mnemonic, operand, comment); counts 1 to 256.
    The conditional branches inside the inner loop go to the next statement, so
    that taken or not the program runs the same number of instructions."""
    for n in (n1, n2, n3):
        if not 1 <= n <= 256:
            raise ValueError("loop counts run from 1 to 256")
    c1, c2, c3 = (n % 256 for n in (n1, n2, n3))
    table = [("TABLE" if k == 0 else "", "DC", str(v), "eight values read indexed" if k == 0
              else "") for k, v in enumerate((9, 200, 37, 128, 1, 77, 255, 64))]
    return [
        ("", "LDI", str(c1), "outer count (0 stands for 256)"),
        ("", "STA", "COUNT1", ""),
        ("OUTER", "LDI", str(c2), "middle count"),
        ("", "STA", "COUNT2", ""),
        ("MIDDLE", "LDI", str(c3), "inner count"),
        ("", "LSI", "0", "the stack starts empty"),
        ("INNER", "STA", "COUNT3", "the inner loop: 28 instructions"),
        ("", "ANI", "7", ""),
        ("", "TAX", "", "X := the count's low three bits"),
        ("", "LDX", "TABLE", "indexed load, add and store"),
        ("", "ADX", "TABLE", ""),
        ("", "STX", "BUF", ""),
        ("", "PSH", "", ""),
        ("", "JSR", "SUBR", "six instructions, RET included"),
        ("", "POP", "", ""),
        ("", "ORA", "SUM", ""),
        ("", "CMA", "", ""),
        ("", "SHR", "", ""),
        ("", "ADC", "SUM", "full flags: C, Z, N and V"),
        ("", "STA", "SUM", ""),
        ("", "SBI", "3", ""),
        ("", "CPI", "40", ""),
        ("", "BCC", "NEXT1", "branches to the next line: the same count either way"),
        ("NEXT1", "BLT", "NEXT2", ""),
        ("NEXT2", "BZE", "NEXT3", ""),
        ("NEXT3", "LDA", "COUNT3", ""),
        ("", "DEC", "", ""),
        ("", "BNZ", "INNER", ""),
        ("", "LDA", "COUNT2", ""),
        ("", "DEC", "", ""),
        ("", "STA", "COUNT2", ""),
        ("", "BNZ", "MIDDLE", ""),
        ("", "LDA", "COUNT1", ""),
        ("", "DEC", "", ""),
        ("", "STA", "COUNT1", ""),
        ("", "BNZ", "OUTER", ""),
        ("", "HLT", "", ""),
        ("SUBR", "INX", "", "the subroutine"),
        ("", "SHL", "", ""),
        ("", "CLC", "", ""),
        ("", "SUB", "STEP", ""),
        ("", "BVS", "BACK", ""),
        ("BACK", "RET", "", ""),
    ] + table + [
        ("BUF", "DS", "8", "written indexed"),
        ("COUNT1", "DC", "0", "data: the three counters, the sum and its step"),
        ("COUNT2", "DC", "0", ""),
        ("COUNT3", "DC", "0", ""),
        ("SUM", "DC", "0", ""),
        ("STEP", "DC", "3", ""),
    ]


def loop_instructions(n1, n2, n3):
    """Instructions the loop program executes, HLT included."""
    return 3 + n1 * (6 + n2 * (6 + INNER_INSTRUCTIONS * n3))


def loop_opcodes():
    """The different opcodes the loop program executes."""
    return sorted({m for _, m, _, _ in loop_statements(1, 1, 1) if m in OPCODES})


def statement_line(label, mnemonic, operand="", comment=""):
    text = f"{label:<8} {mnemonic:<4} {operand}"
    if comment:
        text = f"{text:<30}; {comment}"
    return text.rstrip()


def loop_source(n1, n2, n3):
    lines = [f"; three nested loops of {n1}, {n2} and {n3} rounds: "
             f"{loop_instructions(n1, n2, n3)} instructions"]
    lines += [statement_line(*s) for s in loop_statements(n1, n2, n3)]
    lines.append(statement_line("", "END"))
    return QUAMBO_EOL.join(lines) + QUAMBO_EOL


def loop_layout(n1, n2, n3):
    """The labels' addresses and the address past the last instruction."""
    labels, address, code_end = {}, 0, 0
    for label, mnemonic, operand, _ in loop_statements(n1, n2, n3):
        if label:
            labels[label] = address
        if mnemonic == "DS":
            address += int(operand)
        else:
            address += 2 if mnemonic in TWO_BYTE else 1
        if mnemonic in OPCODES:
            code_end = address
    return labels, code_end


def loop_code_end(n1, n2, n3):
    """The address past the loop program's last instruction (its data follow)."""
    return loop_layout(n1, n2, n3)[1]


def loop_image(n1, n2, n3):
    """The 256 bytes the assembler must make of loop_source."""
    labels, _ = loop_layout(n1, n2, n3)
    image = [255] * 256
    address = 0
    for _, mnemonic, operand, _ in loop_statements(n1, n2, n3):
        if mnemonic == "DS":
            address += int(operand)
            continue
        value = labels.get(operand, None)
        if value is None and operand:
            value = int(operand)
        if mnemonic == "DC":
            image[address] = value
            address += 1
            continue
        image[address] = OPCODES[mnemonic]
        address += 1
        if mnemonic in TWO_BYTE:
            image[address] = value
            address += 1
    return image


def code_file_text(image):
    """The code file's format: 16 lines of 16 right-aligned 4-column fields, CR LF."""
    rows = []
    for row in range(16):
        rows.append("".join(f"{b:4d}" for b in image[row * 16:row * 16 + 16]))
    return "\r\n".join(rows) + "\r\n"


# The 65C02 twin of each statement, one instruction for one (LSI, which 65C02
# code cannot do in one instruction, becomes a CLD; BLT becomes BMI).
TWIN_6502 = {
    "LDI": "lda #{}", "STA": "sta {}", "LSI": "cld", "ANI": "and #{}", "TAX": "tax",
    "LDX": "lda {},x", "ADX": "adc {},x", "STX": "sta {},x", "PSH": "pha", "JSR": "jsr {}",
    "POP": "pla", "ORA": "ora {}", "CMA": "eor #$FF", "SHR": "lsr a", "ADC": "adc {}",
    "SBI": "sbc #{}", "CPI": "cmp #{}", "BCC": "bcc {}", "BLT": "bmi {}", "BZE": "beq {}",
    "LDA": "lda {}", "DEC": "dec a", "BNZ": "bne {}", "INX": "inx", "SHL": "asl a",
    "CLC": "clc", "SUB": "sbc {}", "BVS": "bvs {}", "RET": "rts",
}


def loop_source_6502(n1, n2, n3):
    """The same loop for sim65, instruction for instruction; the HLT is the
    return to the C start-up code, which ends the simulation."""
    code, data = [], []
    for label, mnemonic, operand, _ in loop_statements(n1, n2, n3):
        name = label.lower() + ":" if label else ""
        if mnemonic == "HLT":
            code += ["        lda #0", "        tax", "        rts"]
        elif mnemonic == "DC":
            data.append(f"{name:<8}.byte {operand}")
        elif mnemonic == "DS":
            data.append(f"{name:<8}.res {operand}")
        else:
            text = TWIN_6502[mnemonic].format(operand.lower())
            code.append(f"{name:<8}{text}")
    return "\n".join([
        f"; three nested loops of {n1}, {n2} and {n3} rounds",
        '        .setcpu "65C02"',
        "        .export _main",
        '        .segment "DATA"',
        *data,
        '        .segment "CODE"',
        "_main:",
        *code,
        "",
    ])


# --------------------------------------------------------------------------
# The assembly workload: blocks that use every feature of the language.
# --------------------------------------------------------------------------

MACROS_QUAMBO = [
    "; macros with parameters",
    "ADDTO    MAC  DEST,SRC              ; add SRC into DEST",
    "         LDA  DEST",
    "         ADD  SRC",
    "         STA  DEST",
    "         END",
    "SAY      MAC  TEXT,LEN              ; a counted string",
    "         DC   LEN",
    "         DC   TEXT",
    "         END",
]

MACROS_6502 = [
    "; macros with parameters",
    ".macro ADDTO DEST, SRC              ; add SRC into DEST",
    "         lda DEST",
    "         adc SRC",
    "         sta DEST",
    ".endmacro",
    ".macro SAY TEXT, LEN                ; a counted string",
    "         .byte LEN",
    "         .byte TEXT",
    ".endmacro",
]

# Blocks of a source reuse the names of their backward labels every this many
# blocks (a redefinition is no error; ca65 takes them with .set); forward
# labels and EQU names are new in every block.
BACKWARD_LABEL_POOL = 1000

# One assembly expands at most 100,000 macro body lines. Every block calls
# SAY (two lines) and every eighth block ADDTO (three), 2.375 lines a block:
# 95,000 at 1,000,000 lines, so that every source, however long, has the same
# mix and assembles without error.
ADDTO_EVERY = 8


def block_quambo(i, macros):
    b = f"B{i % BACKWARD_LABEL_POOL:07d}"
    f = f"F{i:07d}"
    e = f"E{i:07d}"
    call1 = f"         ADDTO {f},{e}          ; macro call, forward and backward" \
        if macros and i % ADDTO_EVERY == 0 \
        else f"         ADD  {e}                  ; in place of a macro call"
    call2 = "         SAY  'HI THERE',8         ; macro call with a string" if macros \
        else "         DC   'HI THERE'           ; in place of a macro call"
    return [
        f"; block {i}: labels before and after use, constants, strings, macros",
        "         ORG  16                    ; every block starts here",
        f"{b}                            ; a label defined before its uses",
        "         LDI  'A'",
        f"         LDA  {f}+2            ; forward: completed at the block's end",
        f"         ADD  {b}              ; backward",
        "         STA  *+3",
        "         LDI  0FFH",
        "         ANI  101%",
        "         ORI  $1F",
        f"{e} EQU  {b}+5-1             ; a constant from an expression",
        f"         ADI  {e}",
        call1,
        "         CPI  ';'                   ; a string holding a semicolon",
        f"         BNZ  {b}",
        call2,
        "         DC   'HELLO, WORLD'        ; twelve characters",
        "         DS   2",
        f"         LDX  {e}",
        "         SHL",
        f"         JSR  {f}",
        f"         SUB  {f}",
        f"         CMP  {e}",
        f"         BRN  {f}",
        f"{f} DC   {e}-3                 ; the forward label's definition",
    ]


def block_6502(i, macros):
    b = f"B{i % BACKWARD_LABEL_POOL:07d}"
    f = f"F{i:07d}"
    e = f"E{i:07d}"
    call1 = f"         ADDTO {f}, {e}         ; macro call, forward and backward" \
        if macros and i % ADDTO_EVERY == 0 \
        else f"         adc {e}                   ; in place of a macro call"
    call2 = '         SAY "HI THERE", 8         ; macro call with a string' if macros \
        else '         .byte "HI THERE"          ; in place of a macro call'
    return [
        f"; block {i}: labels before and after use, constants, strings, macros",
        "         .org $0210                ; every block starts here",
        f"{b} .set *                     ; a label defined before its uses",
        "         lda #'A'",
        f"         lda {f}+2             ; forward: completed at the block's end",
        f"         adc {b}               ; backward",
        "         sta *+3",
        "         lda #$FF",
        "         and #%101",
        "         ora #$1F",
        f"{e} = {b}+5-1                ; a constant from an expression",
        f"         adc #<{e}",
        call1,
        "         cmp #';'                  ; a string holding a semicolon",
        f"         bne {b}",
        call2,
        '         .byte "HELLO, WORLD"      ; twelve characters',
        "         .res 2",
        f"         lda {e},x",
        "         asl a",
        f"         jsr {f}",
        f"         sbc {f}",
        f"         cmp {e}",
        f"         jmp {f}",
        f"{f}: .byte <({e}-3)            ; the forward label's definition",
    ]


def assembly_sources(lines, macros=True):
    """A QUAMBO source of exactly `lines` lines, END included, and its 6502 twin
    of the same number of lines (ca65 needs no END)."""
    if lines < 30:
        raise ValueError("an assembly workload has at least 30 lines")
    head_q = ["; generated assembly workload: %d lines" % lines]
    head_6 = ["; generated assembly workload: %d lines" % lines]
    if macros:
        head_q += MACROS_QUAMBO
        head_6 += MACROS_6502
    else:
        head_q += ["; (no macros)"] * len(MACROS_QUAMBO)
        head_6 += ["; (no macros)"] * len(MACROS_6502)
    body_q, body_6 = [], []
    room = lines - len(head_q) - 1  # END is the last line
    i = 0
    while len(body_q) + 25 <= room:
        body_q += block_quambo(i, macros)
        body_6 += block_6502(i, macros)
        i += 1
    while len(body_q) < room:
        body_q.append("; filler")
        body_6.append("; filler")
    q = head_q + body_q + ["         END"]
    s = head_6 + body_6 + ["; end"]
    assert len(q) == lines and len(s) == lines
    return QUAMBO_EOL.join(q) + QUAMBO_EOL, "\n".join(s) + "\n"


def equ_source(names):
    """`names` distinct EQU names, each defined from one far back in the table."""
    out = [f"; {names} distinct EQU names"]
    out.append("E0000000 EQU  1")
    for k in range(1, names):
        out.append(f"E{k:07d} EQU  E{k // 2:07d}+1          ; from a name far back")
    out.append("         END")
    return QUAMBO_EOL.join(out) + QUAMBO_EOL


def macro_source(count):
    """`count` macros, each defined, called at once and called again later from
    a newer place; plain statements between make every lookup miss once."""
    out = [f"; {count} macros"]
    for k in range(1, count + 1):
        out += [
            f"M{k:07d} MAC  P,Q                   ; macro {k}",
            "         LDA  P",
            "         STA  Q",
            "         END",
            f"         M{k:07d} 5,6",
            f"         M{max(1, k // 2):07d} 7,8            ; an older macro",
            "         LDA  9                     ; no macro of this name",
        ]
    out.append("         END")
    return QUAMBO_EOL.join(out) + QUAMBO_EOL


# --------------------------------------------------------------------------
# A class's answers to one exercise: "multiply two numbers", five tests. Most
# answers are right, in three shapes (a loop that adds, one that shifts, a
# subroutine), some are wrong, some loop without end until the step limit,
# and some do not assemble, as in a real class.
# --------------------------------------------------------------------------

CLASS_EXERCISE = """title = "The product of two numbers"
statement = "Read two numbers in decimal and write their product modulo 256, unsigned."
starter = "        INI\\n        HLT\\n        END\\n"
max_steps = 100000

[[test]]
name = "small"
data = "6 7 "
results = " 42"

[[test]]
name = "by zero"
data = "9 0 "
results = " 0"

[[test]]
name = "by one"
data = "1 200 "
results = " 200"

[[test]]
name = "wraps"
data = "20 20 "
results = " 144"

[[test]]
name = "large"
data = "255 255 "
results = " 1"
hidden = true
"""

_ADDING = """; {name}: the product by adding the first number, the second's times.
        INI                     ; the first number
        STA     FIRST
        INI                     ; the second, the count
        STA     COUNT
        CLA
        STA     PROD
LOOP    LDA     COUNT
        BZE     DONE
        DEC
        STA     COUNT
        LDA     PROD
        ADD     FIRST
        STA     PROD
        BRN     LOOP
DONE    LDA     PROD
        OTC
        HLT
FIRST   DS      1
COUNT   DS      1
PROD    DS      1
        END
"""

_SHIFTING = """; {name}: the product by shifting and adding, bit by bit of the second.
        INI
        STA     A
        INI
        STA     B
        CLA
        STA     P
        LDI     8
        STA     N
NEXT    LDA     B
        SHR                     ; the lowest bit into C
        STA     B
        BCC     SKIP
        LDA     P
        ADD     A
        STA     P
SKIP    LDA     A
        SHL
        STA     A
        LDA     N
        DEC
        STA     N
        BNZ     NEXT
        LDA     P
        OTC
        HLT
A       DS      1
B       DS      1
P       DS      1
N       DS      1
        END
"""

_SUBROUTINE = """; {name}: the product in a subroutine, with a macro to read a number.
READ    MAC     CELL
        INI
        STA     CELL
        END
        LSI     0               ; the stack below address 0
        READ    X1
        READ    Y1
        JSR     MUL
        OTC
        HLT
MUL     CLA
        STA     R1
AGAIN   LDA     Y1
        BZE     BACK
        DEC
        STA     Y1
        LDA     R1
        ADD     X1
        STA     R1
        BRN     AGAIN
BACK    LDA     R1
        RET
X1      DS      1
Y1      DS      1
R1      DS      1
        END
"""

_WRONG = """; {name}: the sum, not the product.
        INI
        STA     FIRST
        INI
        ADD     FIRST
        OTC
        HLT
FIRST   DS      1
        END
"""

_ENDLESS = """; {name}: counts down a count it never stores, so it never ends.
        INI
        STA     FIRST
        INI
        STA     COUNT
LOOP    LDA     COUNT
        DEC
        BNZ     LOOP
        OTC
        HLT
FIRST   DS      1
COUNT   DS      1
        END
"""

_BROKEN = """; {name}: a mistyped mnemonic and a label never defined.
        INI
        STA     FIRST
        INII
        BRN     DOEN
        HLT
FIRST   DS      1
        END
"""


def class_sources(count):
    """`count` answers, name to text, in a fixed mix: of every 20, 14 right
    (in the three shapes), 3 wrong, 2 endless, 1 with errors."""
    shapes = [_ADDING, _SHIFTING, _SUBROUTINE] * 5
    shapes = shapes[:14] + [_WRONG] * 3 + [_ENDLESS] * 2 + [_BROKEN]
    sources = {}
    for i in range(count):
        name = f"student{i:03d}.asm"
        sources[name] = shapes[i % len(shapes)].format(name=name)
    return sources


def write(path, text):
    with open(path, "w", newline="") as f:
        f.write(text)


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    kind = argv[1]
    if kind == "loop" and len(argv) in (6, 7):
        n1, n2, n3 = (int(a) for a in argv[2:5])
        write(argv[5], loop_source(n1, n2, n3))
        if len(argv) == 7:
            write(argv[6], loop_source_6502(n1, n2, n3))
    elif kind == "asm" and len(argv) >= 4:
        rest = [a for a in argv[3:] if a != "--no-macros"]
        q, s = assembly_sources(int(argv[2]), macros="--no-macros" not in argv)
        write(rest[0], q)
        if len(rest) > 1:
            write(rest[1], s)
    elif kind == "equ" and len(argv) == 4:
        write(argv[3], equ_source(int(argv[2])))
    elif kind == "macros" and len(argv) == 4:
        write(argv[3], macro_source(int(argv[2])))
    elif kind == "class" and len(argv) == 4:
        import os
        os.makedirs(argv[3], exist_ok=True)
        write(os.path.join(argv[3], "exercise.toml"), CLASS_EXERCISE)
        for name, text in class_sources(int(argv[2])).items():
            write(os.path.join(argv[3], name), text)
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
