// An allocation that fails ends the program with a report and status 1, not
// with an abort: an assembly of many names under a small address-space limit.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/run_binary.h"

namespace quambo::testing {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

TEST(OutOfMemory, IsReportedWithStatus1AndNoAbort) {
  if (kAddressSanitizer) {
    // The sanitizer maps terabytes of shadow memory at start-up, which no
    // address-space limit leaves room for; the normal build runs this test.
    GTEST_SKIP() << "an address-space limit cannot hold the address sanitizer's shadow memory";
  }
  const std::string folder = makeTemporaryFolder();
  std::string source;
  char line[32];
  for (int i = 0; i < 400000; ++i) {
    std::snprintf(line, sizeof line, "N%06d  EQU     1\n", i);
    source += line;
  }
  writeFile(folder + "/many.asm", source + "        END\n");
  int error[2];
  ASSERT_EQ(::pipe(error), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(error[1], 2);
    ::close(error[0]);
    const rlimit limit{32u << 20, 32u << 20};
    if (::chdir(folder.c_str()) != 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(126);
    ::execl(QUAMBO_BINARY, QUAMBO_BINARY, "many.asm", "/A", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(error[1]);
  std::string report;
  char bytes[256];
  for (ssize_t n = 0; (n = ::read(error[0], bytes, sizeof bytes)) > 0;) {
    report.append(bytes, static_cast<std::size_t>(n));
  }
  ::close(error[0]);
  int waitStatus = 0;
  ::waitpid(child, &waitStatus, 0);
  ASSERT_TRUE(WIFEXITED(waitStatus)) << "ended by signal " << WTERMSIG(waitStatus);
  EXPECT_EQ(WEXITSTATUS(waitStatus), 1);
  EXPECT_EQ(report, "quambo: out of memory\n");
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace quambo::testing
