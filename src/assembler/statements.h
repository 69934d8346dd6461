#pragma once
// The single pass: statements one at a time from the parser, macro definitions
// to the macro processor, and every other statement assembled into Memory at
// the location counter and listed with its errors.

namespace quambo {

struct Assembler;

// The whole source up to END, then the symbol and macro tables.
void assembleSource(Assembler& assembler);

// Assembles the current line: honours a pending IF skip, expands a macro call,
// or checks, carries out and lists the statement.
void assembleStatement(Assembler& assembler);

// The label and address-field checks of the current statement, by its code.
void checkStatement(Assembler& assembler);

}  // namespace quambo
