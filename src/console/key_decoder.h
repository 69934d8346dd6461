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
// sequence the decoder does not know is dropped whole. KeyQueue and nextKey
// below are what a console uses: it feeds the queue the bytes its keyboard
// sends and hands the keys out one by one.

#include <deque>
#include <string>
#include <string_view>

#include "console/console.h"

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

// The keys decoded and not yet read, with the decoder that makes them.
class KeyQueue {
 public:
  // Bytes as the keyboard sent them.
  void feed(std::string_view bytes) {
    for (const char byte : bytes) decodeKeyByte(decoder_, static_cast<unsigned char>(byte), keys_);
  }
  // Nothing more came within kEscapeWaitMilliseconds of an unfinished sequence.
  void timeOut() { decodeKeyTimeout(decoder_, keys_); }
  // A sequence is begun and not finished: wait briefly for the rest.
  bool sequencePending() const { return keySequencePending(decoder_); }
  bool hasKey() const { return !keys_.empty(); }
  std::size_t size() const { return keys_.size(); }  // keys decoded and not yet read
  // A key is there or on its way (what keyPressed answers).
  bool keyWaiting() const { return hasKey() || sequencePending(); }
  // The oldest key; only when hasKey().
  int take() {
    const int key = keys_.front();
    keys_.pop_front();
    return key;
  }

 private:
  KeyDecoder decoder_;    // the keyboard's sequences being decoded
  std::deque<int> keys_;  // decoded keys not yet read
};

// The next key, waiting for it. `wait(milliseconds)` waits for keyboard bytes at
// most that long (-1: no limit), feeds what came to the queue, and returns false
// only when the time ran out with nothing; `ended()` is true once no byte will
// ever come again. Returns kEndOfInput once the keyboard has ended
// and every key it sent has been read.
template <class Wait, class Ended>
int nextKey(KeyQueue& queue, Wait&& wait, Ended&& ended) {
  for (;;) {
    if (queue.hasKey()) return queue.take();
    const bool pending = queue.sequencePending();
    if (ended()) {
      if (!pending) return kEndOfInput;
      queue.timeOut();
      continue;
    }
    // After an Escape (alone, or the start of an extended key's sequence) the
    // rest of a sequence comes at once: wait only briefly for it.
    if (!wait(pending ? kEscapeWaitMilliseconds : -1)) queue.timeOut();
  }
}

}  // namespace quambo
