// The page's way into the exercises (src/exercise): the same reader and the
// same check as `quambo --check EXERCISE SOURCE --report json`, on texts
// instead of files.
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

// The exercise's title, statement (Markdown) and starter source, read by the
// reader the check uses: {"title", "statement", "starter", "error"}, `error`
// as quambo_check gives it ("" when the exercise is fine). The text stays
// valid until the next call.
EMSCRIPTEN_KEEPALIVE const char* quambo_exercise_fields(const char* exerciseText) {
  checkReply = quambo::exerciseFieldsAsJson(exerciseText, "exercise.toml");
  return checkReply.c_str();
}

}  // extern "C"
