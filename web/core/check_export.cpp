// The page's way into the exercise check (src/exercise): the same check as
// `quambo --check EXERCISE SOURCE --report json`, on texts instead of files.
#include <emscripten.h>

#include <string>

#include "exercise/report.h"

namespace {

std::string checkReply;  // the text handed to the page last

}  // namespace

extern "C" {

// Checks the source's text against the exercise's text (TOML, as in an
// exercise file; a data_file is read from the page's folder) and returns the
// JSON report of `--report json` for that source, one line with its line end:
// {"tests": [...], "score", "output", "extra_data"}. An exercise that cannot
// be read gives {"error": "exercise.toml:LINE:COL: error: MESSAGE"}. The
// text stays valid until the next call.
EMSCRIPTEN_KEEPALIVE const char* quambo_check(const char* exerciseText, const char* sourceName,
                                              const char* sourceText) {
  checkReply = quambo::checkAsJson(exerciseText, "exercise.toml", sourceName, sourceText);
  return checkReply.c_str();
}

}  // extern "C"
