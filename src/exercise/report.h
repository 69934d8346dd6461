#pragma once
// The reports of a check, in the five forms of "--report". A hidden test
// shows its name and whether it passed, and nothing of its data, its results
// or what the program did, in every form.

#include <string>
#include <string_view>
#include <vector>

#include "driver/command_line.h"
#include "exercise/check.h"
#include "exercise/exercise.h"

namespace quambo {

// The report of these sources' checks, in their order, as standard output
// gets it (LF line ends).
std::string checkReport(ReportForm form, const Exercise& exercise,
                        const std::vector<SourceCheck>& checks);

// One source's report in the autograder result layout on one line of JSON:
// {"tests": [{"name", "score", "max_score", "status", "output",
// "extra_data"}], "score", "output", "extra_data"}. The json form is this
// line for each source.
std::string jsonReport(const Exercise& exercise, const SourceCheck& check);

// The page's check: the exercise's text and one source's text in, the JSON
// report out; for an exercise that cannot be read, {"error": "NAME:LINE:COL:
// error: MESSAGE"}.
std::string checkAsJson(std::string_view exerciseText, std::string_view exerciseName,
                        std::string_view sourceName, std::string_view sourceText);

// What the page shows of an exercise before any check, as JSON on one line:
// {"title", "statement", "starter", "error"}, the texts empty and `error`
// "NAME:LINE:COL: error: MESSAGE" when the exercise cannot be read, else "".
std::string exerciseFieldsAsJson(std::string_view exerciseText, std::string_view exerciseName);

}  // namespace quambo
