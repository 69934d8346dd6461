// Where names lead: two names are one file when they lead to one existing
// file, or, for a file not made yet, to one folder and one last component,
// whatever their text and the links on the way.
#include "common/file_place.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/run_binary.h"

namespace quambo {
namespace {

using testing::makeTemporaryFolder;
using testing::writeFile;

TEST(FilePlace, NamesAreOneFileByWhereTheyLeadNotByTheirText) {
  const std::string folder = makeTemporaryFolder();
  const std::string at = folder + "/";
  writeFile(at + "data.txt", "12 34");
  ASSERT_EQ(0, ::link((at + "data.txt").c_str(), (at + "hard.txt").c_str()));
  ASSERT_EQ(0, ::mkdir((at + "dir").c_str(), 0755));
  ASSERT_EQ(0, ::symlink("out.txt", (at + "to-out.txt").c_str()));    // out.txt is not there
  ASSERT_EQ(0, ::symlink("to-out.txt", (at + "chain.txt").c_str()));  // a link to that link
  ASSERT_EQ(0, ::symlink((at + "out.txt").c_str(), (at + "abs.txt").c_str()));
  ASSERT_EQ(0, ::symlink("../out.txt", (at + "dir/up.txt").c_str()));  // relative to its folder
  ASSERT_EQ(0, ::symlink("loop-b", (at + "loop-a").c_str()));
  ASSERT_EQ(0, ::symlink("loop-a", (at + "loop-b").c_str()));
  const struct {
    const char* one;
    const char* other;
    bool same;
  } cases[] = {
      {"out.txt", "./out.txt", true},
      {"out.txt", "dir/../out.txt", true},
      {"out.txt", "dir/./../out.txt", true},
      {"out.txt", "dir/out.txt", false},
      {"out.txt", "Out.txt", false},
      {"out.txt", "to-out.txt", true},
      {"out.txt", "chain.txt", true},
      {"out.txt", "abs.txt", true},
      {"out.txt", "dir/up.txt", true},
      {"data.txt", "hard.txt", true},
      {"data.txt", "./data.txt", true},
      {"data.txt", "out.txt", false},
      {"loop-a", "loop-a", false},  // cannot be looked at: one with nothing
      {"missing/x.txt", "missing/x.txt", false},
      {"dir/", "dir/", true},  // an existing folder
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.one) + " and " + c.other);
    EXPECT_EQ(c.same, isSameFile(placeOfName(at + c.one), placeOfName(at + c.other)));
  }
  EXPECT_EQ(FilePlace::Kind::New, placeOfName(at + "chain.txt").kind);
  EXPECT_EQ(FilePlace::Kind::Plain, placeOfName(at + "hard.txt").kind);
  EXPECT_EQ(FilePlace::Kind::Stream, placeOfName("/dev/null").kind);
  const int fd = ::open((at + "hard.txt").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_LE(0, fd);
  EXPECT_TRUE(isSameFile(placeOfDescriptor(fd), placeOfName(at + "data.txt")));
  ::close(fd);
}

}  // namespace
}  // namespace quambo
