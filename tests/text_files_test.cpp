// Checked files: replacing an existing file, whatever its old length.

#include "common/text_files.h"

#include <gtest/gtest.h>

#include "common/program_exit.h"
#include "support/run_binary.h"

namespace quambo {
namespace {

using testing::makeTemporaryFolder;
using testing::readFile;
using testing::writeFile;

TEST(OutputFile, ReplacingALongerFileLeavesNothingOfIt) {
  const std::string path = makeTemporaryFolder() + "/out.lst";
  writeFile(path, std::string(100000, 'x'));
  OutputFile file;
  ASSERT_TRUE(file.create(path));
  file.writeLine("new");
  file.close();
  EXPECT_EQ("new\r\n", readFile(path));
}

TEST(OutputFile, AFileLeftByAStopHoldsOnlyWhatWasWritten) {
  const std::string path = makeTemporaryFolder() + "/out.lst";
  writeFile(path, std::string(100000, 'x'));
  try {
    OutputFile file;
    ASSERT_TRUE(file.create(path));
    file.writeLine("begun");
    throw ProgramExit{0, "", 0};  // an orderly stop from deep inside, before the close
  } catch (const ProgramExit&) {
  }
  EXPECT_EQ("begun\r\n", readFile(path));
}

TEST(OutputFile, ReplacingAShorterFileWritesItWhole) {
  const std::string path = makeTemporaryFolder() + "/out.code";
  writeFile(path, "old");
  OutputFile file;
  ASSERT_TRUE(file.create(path));
  file.write(std::string(70000, 'y'));
  file.close();
  EXPECT_EQ(std::string(70000, 'y'), readFile(path));
}

}  // namespace
}  // namespace quambo
