#pragma once
// The in-process entries that the fuzz targets (fuzz/) drive with arbitrary
// bytes, and that tests/regressions_test.cpp replays every kept input through.
// Each call starts from nothing and leaves nothing behind, so they can run
// again and again in one process. An orderly stop of the program (a
// ProgramExit) is a normal end; anything else escapes to the caller.

#include <string_view>

namespace quambo::testing {

// The whole assembler on `bytes`: the first byte chooses the options (bit 0
// quiet mode, bit 1 clears mnemonicsReserved as "/R" does, bit 2 makes the
// diagnostics and writes them as on standard error to /dev/null, bit 3 in
// colour), the rest is the source, assembled from an in-memory file into an
// in-memory listing.
void assembleBytes(std::string_view bytes);

// Emulator runs on a test screen. The bytes are, in order: one byte of
// options (see fuzz_entries.cpp), the 256 bytes of memory (missing ones are
// 255), a two-byte length and that many bytes of data file, and the keys the
// user types. The run is bounded: after a fixed number of key tests the
// keyboard delivers Escape, so every run ends.
void runEmulatorBytes(std::string_view bytes);

// The console's key decoder and line input on a byte stream: the first byte
// chooses where the decoder's wait runs out and whether Ctrl-Z ends the input,
// the rest are the bytes the terminal sends.
void decodeConsoleBytes(std::string_view bytes);

}  // namespace quambo::testing
