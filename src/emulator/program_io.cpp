#include "emulator/program_io.h"

#include <string>

#include "common/flags.h"
#include "common/instruction_set.h"
#include "common/text_format.h"
#include "console/file_prompts.h"

namespace quambo {
namespace {

// The input and output opcodes, from the instruction table.
constexpr std::uint8_t kIni = opcodeOf("INI");
constexpr std::uint8_t kInh = opcodeOf("INH");
constexpr std::uint8_t kInb = opcodeOf("INB");
constexpr std::uint8_t kIna = opcodeOf("INA");
constexpr std::uint8_t kOti = opcodeOf("OTI");
constexpr std::uint8_t kOtc = opcodeOf("OTC");
constexpr std::uint8_t kOth = opcodeOf("OTH");
constexpr std::uint8_t kOtb = opcodeOf("OTB");
constexpr std::uint8_t kOta = opcodeOf("OTA");

// Show mode: the input question on row 2.
void showInputQuestion(Console& console, std::string_view what) {
  console.moveCursor(1, 2);
  console.clearToLineEnd();
  console.write("Input  (");
  console.write(what);
  console.write(") ? ");
}

void clearInputRow(Console& console) {
  console.moveCursor(1, 2);
  console.clearToLineEnd();
}

// Show mode: the label of a numeric output on row 3.
void showOutputLabel(Console& console, int base) {
  console.moveCursor(1, 3);
  console.write("Output (base ");
  console.write(std::to_string(base));
  console.write(") ");
  console.clearToLineEnd();
}

void readCharacter(ProgramIo& io, MachineState& state) {
  if (io.options.showMode) showInputQuestion(io.console, "char");
  readDataChar(io, state, io.inaCharacter);
  loadAccumulator(state, static_cast<std::uint8_t>(io.inaCharacter));
  if (io.options.showMode) clearInputRow(io.console);
}

// The text of an output instruction: at most a blank and eight digits.
std::string outputText(std::uint8_t opcode, std::uint8_t a) {
  switch (opcode) {
    case kOti:
      return " " + std::string(DecimalText(a < 128 ? int{a} : int{a} - 256).view());
    case kOtc:
      return " " + std::string(DecimalText(a).view());
    case kOth:
      return " " + std::string(hexByte(a));
    case kOtb:
      return " " + std::string(binaryByte(a));
    default:
      return std::string(1, static_cast<char>(a));
  }
}

void writeOutput(ProgramIo& io, MachineState& state) {
  const std::uint8_t opcode = state.currentOpcode;
  if (io.options.showMode) {
    if (opcode == kOta) {
      io.console.moveCursor(1, 3);
      io.console.write("Output (Char) ");
      io.console.clearToLineEnd();
    } else {
      showOutputLabel(io.console, opcode == kOth ? 16 : opcode == kOtb ? 2 : 10);
    }
  }
  const std::string text = outputText(opcode, state.accumulator);
  // The text and, traced, its line end must fit in the results' budget; if
  // not, the instruction is undone and the run stops before it.
  const std::size_t size = text.size() + (io.options.runTrace ? 2 : 0);
  if (size > state.outputLeft) {
    state.status = RunStatus::OutputLimit;
    state.programCounter = static_cast<std::uint8_t>(state.programCounter - 1);
    ++state.stepsLeft;
    return;
  }
  state.outputLeft -= size;
  io.results.write(text);
  if (io.options.runTrace) io.results.endLine();
}

}  // namespace

void readDataChar(ProgramIo& io, MachineState& state, int& character) {
  if (io.endOfData) {
    state.status = RunStatus::NoMoreData;
    return;
  }
  int c = 0;
  if (io.prompts.inputIsConsole) {
    // The end of the console input counts as a typed Ctrl-Z.
    c = io.console.readKey();
    if (c == kEndOfInput) c = kKeyCtrlZ;
    if (c == kKeyEnter) {
      io.console.write('\n');
    } else {
      io.console.write(static_cast<char>(c));
    }
  } else {
    c = io.dataFile.get();
    if (c < 0) c = kKeyCtrlZ;  // the end of the file delivers Ctrl-Z
  }
  if (c == kKeyCtrlZ) io.endOfData = true;
  if (c == kKeyEscape) state.status = RunStatus::Halted;
  character = c;
}

// number = separators [ "+" | "-" ] hex-digit { hex-digit }, each digit below the base.
void readNumber(ProgramIo& io, MachineState& state, int base) {
  if (io.options.showMode) showInputQuestion(io.console, "base " + std::to_string(base));
  // Only the value modulo 256 is kept, so unsigned wrapping arithmetic gives
  // the same byte as a 16-bit signed number would.
  unsigned value = 0;
  bool negative = false;
  int c = 0;
  do {
    readDataChar(io, state, c);
  } while (c <= ' ' && !io.endOfData && state.status == RunStatus::Running);

  if (state.status == RunStatus::Running) {
    if (io.endOfData) {
      state.status = RunStatus::NoMoreData;  // Ctrl-Z where a number should begin
    } else {
      if (c == '+' || c == '-') {
        negative = c == '-';
        readDataChar(io, state, c);
      }
      if (!isHexDigit(c)) state.status = RunStatus::InvalidData;
      // Every hexadecimal digit is taken, then checked against the base; the
      // character after the number is consumed with it.
      while (state.status == RunStatus::Running && isHexDigit(c)) {
        const int digit = hexDigitValue(c);
        value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
        if (digit >= base) state.status = RunStatus::InvalidData;
        readDataChar(io, state, c);
      }
    }
  }
  if (negative) value = 0u - value;
  loadAccumulator(state, static_cast<std::uint8_t>(value & 0xFF));
  if (io.options.showMode) clearInputRow(io.console);
}

void performInputOutput(ProgramIo& io, MachineState& state) {
  switch (state.currentOpcode) {
    case kIni:
      readNumber(io, state, 10);
      break;
    case kInh:
      readNumber(io, state, 16);
      break;
    case kInb:
      readNumber(io, state, 2);
      break;
    case kIna:
      readCharacter(io, state);
      break;
    default:
      writeOutput(io, state);
      break;
  }
}

}  // namespace quambo
