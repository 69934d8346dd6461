// Checked files: replacing an existing file, whatever its old length, mode or links.

#include "common/text_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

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
    throw ProgramExit::orderlyStop();  // an orderly stop from deep inside, before the close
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

// An existing file is replaced by a new one of the same name; what a user set
// on it, or made of it, stays as it was.
TEST(OutputFile, ReplacingKeepsTheFilesModeAndItsLinks) {
  const std::string folder = makeTemporaryFolder();
  auto replace = [](const std::string& path) {
    OutputFile file;
    if (!file.create(path)) return false;
    file.write("new");
    file.close();
    return true;
  };
  auto modeOf = [](const std::string& path) {
    struct stat info {};
    EXPECT_EQ(0, ::lstat(path.c_str(), &info)) << path;
    return info.st_mode;
  };

  // The mode, also bits the file-creation mask would take away.
  for (const mode_t mode : {mode_t{0600}, mode_t{0666}, mode_t{0640}}) {
    const std::string path = folder + "/mode.lst";
    writeFile(path, "old contents");
    ASSERT_EQ(0, ::chmod(path.c_str(), mode));
    ASSERT_TRUE(replace(path));
    EXPECT_EQ("new", readFile(path));
    EXPECT_EQ(mode, modeOf(path) & 0777) << std::oct << mode;
  }

  // A second name of the file sees the new contents.
  writeFile(folder + "/first.lst", "old contents");
  ASSERT_EQ(0, ::link((folder + "/first.lst").c_str(), (folder + "/second.lst").c_str()));
  ASSERT_TRUE(replace(folder + "/second.lst"));
  EXPECT_EQ("new", readFile(folder + "/first.lst"));

  // A symbolic link stays a link, and its target gets the new contents.
  writeFile(folder + "/target.lst", "old contents");
  ASSERT_EQ(0, ::symlink("target.lst", (folder + "/link.lst").c_str()));
  ASSERT_TRUE(replace(folder + "/link.lst"));
  EXPECT_TRUE(S_ISLNK(modeOf(folder + "/link.lst")));
  EXPECT_EQ("new", readFile(folder + "/target.lst"));

  // An attribute attached to the file (an access list, a label) stays with it.
  const std::string tagged = folder + "/tagged.lst";
  writeFile(tagged, "old contents");
  if (::setxattr(tagged.c_str(), "user.quambo", "kept", 4, 0) == 0) {
    ASSERT_TRUE(replace(tagged));
    EXPECT_EQ("new", readFile(tagged));
    char value[8] = {};
    EXPECT_EQ(4, ::getxattr(tagged.c_str(), "user.quambo", value, sizeof value));
  }

  // A file its owner made read-only is not replaced (the superuser may write any file).
  writeFile(folder + "/locked.lst", "old contents");
  ASSERT_EQ(0, ::chmod((folder + "/locked.lst").c_str(), 0444));
  if (::geteuid() != 0) {
    EXPECT_FALSE(replace(folder + "/locked.lst"));
    EXPECT_EQ("old contents", readFile(folder + "/locked.lst"));
  }
  EXPECT_EQ(mode_t{0444}, modeOf(folder + "/locked.lst") & 0777);
}

}  // namespace
}  // namespace quambo
