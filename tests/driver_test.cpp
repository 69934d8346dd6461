// File names derived from the source name, and the command line.
#include <gtest/gtest.h>

#include <string>

#include "driver/command_line.h"

namespace quambo {
namespace {

TEST(MakeFileName, ReplacesTheExtensionOnlyAfterTheLastDotOrBackslash) {
  struct Case {
    const char* source;   // the source name
    const char* listing;  // with ".lst"
    const char* code;     // with ".code"
  };
  const Case cases[] = {
      {"prog.asm", "prog.lst", "prog.code"},
      {"prog", "prog.lst", "prog.code"},
      {"a.b.c", "a.b.lst", "a.b.code"},
      {"prog.", "prog.lst", "prog.code"},
      {"dir.old\\prog", "dir.old\\prog.lst", "dir.old\\prog.code"},
      {"dir.old\\prog.asm", "dir.old\\prog.lst", "dir.old\\prog.code"},
      {"dir.v2/prog", "dir.lst", "dir.code"},  // '/' is no separator here
      {".hidden", ".lst", ".code"},
      {"", ".lst", ".code"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.listing, makeFileName(c.source, ".lst")) << c.source;
    EXPECT_EQ(c.code, makeFileName(c.source, ".code")) << c.source;
  }
  EXPECT_EQ("prog.lst", makeFileName("prog.asm", "lst"));
}

}  // namespace
}  // namespace quambo
