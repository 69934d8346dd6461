#pragma once
// Turns the bytes a terminal sends for the keyboard into the keys readKey
// delivers, as a PC keyboard would give them: a plain key is its character, an
// extended key (arrows, Home, End, PgUp, PgDn, Ins, Del, F1 to F12) is two keys,
// 0 and then its scan code.
//
// The terminal sends an extended key as an escape sequence beginning with the
// Escape byte (27), and Escape alone sends that one byte. Which of the two was
// typed is only known by what follows: the bytes of one sequence come together,
// so when nothing follows within a short wait (kEscapeWaitMilliseconds) the
// reader calls decodeKeyTimeout, and a lone Escape becomes the Escape key.
//
// Pure: bytes and timeouts in, keys out. Any byte stream is accepted; a
// sequence the decoder does not know is dropped whole.

#include <deque>
#include <string>

namespace quambo {

inline constexpr int kEscapeWaitMilliseconds = 30;

// PC scan codes of the extended keys (the second of their two keys).
inline constexpr int kScanHome = 71;
inline constexpr int kScanUp = 72;
inline constexpr int kScanPageUp = 73;
inline constexpr int kScanLeft = 75;
inline constexpr int kScanRight = 77;
inline constexpr int kScanEnd = 79;
inline constexpr int kScanDown = 80;
inline constexpr int kScanPageDown = 81;
inline constexpr int kScanInsert = 82;
inline constexpr int kScanDelete = 83;
inline constexpr int kScanF1 = 59;  // F1 to F10 are 59 to 68
inline constexpr int kScanF11 = 133;
inline constexpr int kScanF12 = 134;

struct KeyDecoder {
  std::string sequence;  // bytes of an escape sequence begun and not finished yet
};

// Takes one byte from the terminal; every key it completes is appended to `keys`.
void decodeKeyByte(KeyDecoder& decoder, unsigned char byte, std::deque<int>& keys);

// Nothing more came within the wait: the unfinished sequence is taken as the keys
// it is made of (a lone Escape is the Escape key).
void decodeKeyTimeout(KeyDecoder& decoder, std::deque<int>& keys);

// True while a sequence is unfinished: the reader waits briefly for more bytes.
inline bool keySequencePending(const KeyDecoder& decoder) {
  return !decoder.sequence.empty();
}

}  // namespace quambo
