#include "console/key_decoder.h"

#include "console/console.h"

namespace quambo {
namespace {

constexpr char kEscapeByte = 27;
// A sequence longer than this is no key the terminal sends: it is dropped.
constexpr std::size_t kLongestSequence = 16;

void pushExtended(std::deque<int>& keys, int scanCode) {
  keys.push_back(0);
  keys.push_back(scanCode);
}

// One byte that is not part of a sequence.
void pushPlain(std::deque<int>& keys, unsigned char byte) {
  if (byte == 127) {
    keys.push_back(8);  // the Backspace key sends DEL; a PC keyboard gives 8
  } else if (byte == 0) {
    pushExtended(keys, 3);  // Ctrl-@ is an extended key on a PC keyboard
  } else {
    keys.push_back(byte);
  }
}

// The first number of a sequence's parameters ("5" in ESC [ 5 ~, "1" in ESC [ 1 ; 5 A).
int firstParameter(const std::string& parameters) {
  int value = 0;
  for (const char c : parameters) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
    if (value > 1000) break;
  }
  return value;
}

// The scan code of a finished sequence; 0 for a sequence that is no known key.
// `introducer` is '[' (CSI) or 'O' (SS3); `parameters` are the bytes between it
// and the final byte. Modifiers (Shift, Ctrl, Alt in the parameters) are ignored.
int scanCodeOf(char introducer, const std::string& parameters, char final) {
  switch (final) {
    case 'A':
      return kScanUp;
    case 'B':
      return kScanDown;
    case 'C':
      return kScanRight;
    case 'D':
      return kScanLeft;
    case 'H':
      return kScanHome;
    case 'F':
      return kScanEnd;
    case 'P':
      return kScanF1;
    case 'Q':
      return kScanF1 + 1;
    case 'R':
      return kScanF1 + 2;
    case 'S':
      return kScanF1 + 3;
    default:
      break;
  }
  if (introducer == '[' && final == '~') {
    const int number = firstParameter(parameters);
    switch (number) {
      case 1:
      case 7:
        return kScanHome;
      case 2:
        return kScanInsert;
      case 3:
        return kScanDelete;
      case 4:
      case 8:
        return kScanEnd;
      case 5:
        return kScanPageUp;
      case 6:
        return kScanPageDown;
      case 23:
        return kScanF11;
      case 24:
        return kScanF12;
      default:
        break;
    }
    if (number >= 11 && number <= 15) return kScanF1 + (number - 11);      // F1 to F5
    if (number >= 17 && number <= 21) return kScanF1 + 5 + (number - 17);  // F6 to F10
  }
  return 0;
}

// The Linux console sends F1 to F5 as ESC [ [ A to ESC [ [ E.
int linuxConsoleFunctionKey(char final) {
  if (final >= 'A' && final <= 'E') return kScanF1 + (final - 'A');
  return 0;
}

void finishSequence(KeyDecoder& decoder, char final, std::deque<int>& keys) {
  const std::string& s = decoder.sequence;
  int scanCode = 0;
  if (s.size() == 3 && s[2] == '[') {
    scanCode = linuxConsoleFunctionKey(final);
  } else {
    scanCode = scanCodeOf(s[1], s.substr(2), final);
  }
  if (scanCode != 0) pushExtended(keys, scanCode);
  decoder.sequence.clear();
}

}  // namespace

void decodeKeyByte(KeyDecoder& decoder, unsigned char byte, std::deque<int>& keys) {
  std::string& s = decoder.sequence;
  if (s.empty()) {
    if (byte == kEscapeByte) {
      s.push_back(kEscapeByte);
    } else {
      pushPlain(keys, byte);
    }
    return;
  }
  if (s.size() == 1) {
    // Escape, then: a sequence introducer, another Escape, or any other key
    // (Alt with that key sends it after an Escape).
    if (byte == '[' || byte == 'O') {
      s.push_back(static_cast<char>(byte));
    } else if (byte == kEscapeByte) {
      keys.push_back(kKeyEscape);
    } else {
      keys.push_back(kKeyEscape);
      s.clear();
      pushPlain(keys, byte);
    }
    return;
  }
  // Inside a sequence: parameter and intermediate bytes (0x20 to 0x3F) go on it,
  // a final byte (0x40 to 0x7E) ends it.
  // NOLINTBEGIN(bugprone-branch-clone): CSI and SS3 sequences grow by rules of their own
  if (s.size() == 2 && s[1] == '[' && byte == '[') {
    s.push_back('[');
  } else if (byte >= 0x40 && byte <= 0x7E) {
    finishSequence(decoder, static_cast<char>(byte), keys);
  } else if (byte >= 0x20 && byte <= 0x3F && s[1] == '[' && s.size() < kLongestSequence) {
    s.push_back(static_cast<char>(byte));
  } else if (byte >= 0x20 && byte <= 0x3F && s[1] == 'O' && s.size() < 4) {
    s.push_back(static_cast<char>(byte));  // a modifier digit: ESC O 5 P
  } else if (byte >= 0x20 && byte <= 0x3F) {
    s.clear();  // far too long for a key: dropped
  } else {
    // A control byte or a byte above 126 breaks the sequence off: what came so
    // far was typed as it is, and the byte starts afresh.
    decodeKeyTimeout(decoder, keys);
    decodeKeyByte(decoder, byte, keys);
  }
  // NOLINTEND(bugprone-branch-clone)
}

void decodeKeyTimeout(KeyDecoder& decoder, std::deque<int>& keys) {
  const std::string s = decoder.sequence;
  decoder.sequence.clear();
  if (s.empty()) return;
  keys.push_back(kKeyEscape);
  for (std::size_t i = 1; i < s.size(); ++i) pushPlain(keys, static_cast<unsigned char>(s[i]));
}

}  // namespace quambo
