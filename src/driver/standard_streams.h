#pragma once
// Checked writes straight to standard output and standard error, for what the
// driver writes outside the console: the help text, usage errors and the
// diagnostics of a failed assembly.

#include <string_view>

namespace quambo {

inline constexpr int kStandardOutput = 1;  // the descriptor of standard output
inline constexpr int kStandardError = 2;   // and of standard error

// Writes all of `text` to the descriptor; a failure stops the program with a
// report naming the stream and the system's reason.
void writeToStream(int descriptor, std::string_view text);

}  // namespace quambo
