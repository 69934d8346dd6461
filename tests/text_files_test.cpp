// Checked files: replacing an existing file, whatever its old length, mode or
// links; a new file beside the old one that takes its place only when whole;
// opens interrupted by a signal.

#include "common/text_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <functional>
#include <thread>

#include "common/pending_signal.h"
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

// The names in a folder, apart from . and ..
std::vector<std::string> folderNames(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// While a file is written, its name shows the old file whole; the new one lies
// beside it, takes the name at the close (or at a flush) and leaves nothing else.
TEST(OutputFile, TheNameShowsTheOldFileUntilTheNewOneIsWhole) {
  const std::string folder = makeTemporaryFolder();
  const std::string path = folder + "/out.lst";
  writeFile(path, "old");
  OutputFile file;
  ASSERT_TRUE(file.create(path));
  EXPECT_EQ(path + ".quambo-" + std::to_string(::getpid()) + ".part", file.partName());
  file.write(std::string(70000, 'n'));  // more than one block: some of it is on the disk
  EXPECT_EQ("old", readFile(path));
  file.close();
  EXPECT_EQ(std::string(70000, 'n'), readFile(path));
  EXPECT_EQ(std::vector<std::string>{"out.lst"}, folderNames(folder));

  // A flush puts the file in place; what follows goes to it there.
  OutputFile flushed;
  ASSERT_TRUE(flushed.create(path));
  flushed.write("first ");
  flushed.flush();
  EXPECT_EQ("first ", readFile(path));
  EXPECT_EQ("", flushed.partName());
  flushed.write("second");
  flushed.close();
  EXPECT_EQ("first second", readFile(path));

  // A new name, and one so long that the new file's name must be cut to fit.
  const std::string longPath = folder + "/" + std::string(255, 'l');
  for (const std::string& name : {folder + "/new.lst", longPath, longPath}) {
    OutputFile fresh;
    ASSERT_TRUE(fresh.create(name));
    EXPECT_FALSE(fresh.partName().empty());
    fresh.write("fresh");
    fresh.close();
    EXPECT_EQ("fresh", readFile(name));
  }
  EXPECT_EQ(3u, folderNames(folder).size());
}

// A new file gets the mode the file-creation mask gives; a replaced one keeps
// the old file's group.
TEST(OutputFile, ANewFileTakesTheMaskAndAReplacedOneItsGroup) {
  const std::string folder = makeTemporaryFolder();
  const mode_t mask = ::umask(027);
  {
    OutputFile file;
    ASSERT_TRUE(file.create(folder + "/masked.lst"));
    file.close();
  }
  ::umask(mask);
  struct stat info {};
  ASSERT_EQ(0, ::stat((folder + "/masked.lst").c_str(), &info));
  EXPECT_EQ(mode_t{0640}, info.st_mode & 0777);

  if (::geteuid() == 0) {  // only the superuser can give a file any group
    const std::string path = folder + "/grouped.lst";
    writeFile(path, "old");
    ASSERT_EQ(0, ::chown(path.c_str(), 0, 4321));
    ASSERT_EQ(0, ::chmod(path.c_str(), 02664));
    OutputFile file;
    ASSERT_TRUE(file.create(path));
    EXPECT_FALSE(file.partName().empty());
    file.close();
    ASSERT_EQ(0, ::stat(path.c_str(), &info));
    EXPECT_EQ(gid_t{4321}, info.st_gid);
    EXPECT_EQ(mode_t{0664}, info.st_mode & 07777);  // a write clears the set-group bit
  }
}

// With no descriptor left, no new file can be made: create fails with the
// reason, and the old file is neither removed nor cut.
TEST(OutputFile, NoDescriptorLeftTheOldFileStaysWhole) {
  const std::string folder = makeTemporaryFolder();
  const std::string path = folder + "/dump.txt";
  writeFile(path, "keep");
  struct rlimit before {};
  ASSERT_EQ(0, ::getrlimit(RLIMIT_NOFILE, &before));
  struct rlimit limit = before;
  limit.rlim_cur = 64;
  ASSERT_EQ(0, ::setrlimit(RLIMIT_NOFILE, &limit));
  std::vector<int> taken;
  for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;) taken.push_back(fd);
  OutputFile file;
  const bool created = file.create(path);
  const int error = errno;
  for (const int fd : taken) ::close(fd);
  ::setrlimit(RLIMIT_NOFILE, &before);
  EXPECT_FALSE(created);
  EXPECT_EQ(EMFILE, error);
  EXPECT_EQ("keep", readFile(path));
  EXPECT_EQ(std::vector<std::string>{"dump.txt"}, folderNames(folder));
}

// Writes `total` bytes of numbered text to `file` in every way the program
// does (pieces of odd sizes, single characters, short and long runs of one
// character, and long pieces of one block or several), and returns them.
std::string writeMixed(OutputFile& file, std::size_t total) {
  std::string written;
  for (std::size_t piece = 0; written.size() < total; ++piece) {
    const std::string text = "line " + std::to_string(piece) + std::string(piece % 97, '.');
    switch (piece % 5) {
      case 0:
        file.writeLine(text);
        written += text + "\r\n";
        break;
      case 1:
        file.put('#');
        file.fill('-', piece % 13);
        written += '#' + std::string(piece % 13, '-');
        break;
      case 2:  // a run long enough to cross the buffer's end now and then
        file.fill('=', piece % 211);
        written += std::string(piece % 211, '=');
        break;
      case 3:
        // Now and then a long piece, as the traced run writes, or one that
        // may still fit in the buffer; far enough apart that whole blocks of
        // small pieces go out between them.
        if (piece % 5000 == 3) {
          const std::size_t size = (piece / 5000 % 2 == 0 ? 331776 : 70000) + piece % 7;
          const std::string lines(size, static_cast<char>('a' + piece % 26));
          file.write(lines);
          written += lines;
        }
        break;
      default:
        file.write(text);
        written += text;
    }
  }
  return written;
}

// A large file comes out byte for byte however it was written, with
// everything written so far under its name after a flush.
TEST(OutputFile, ALargeFileComesOutWholeAndAFlushShowsEverythingSoFar) {
  const std::string folder = makeTemporaryFolder();
  const std::string path = folder + "/big.lst";
  writeFile(path, std::string(9000000, 'o'));  // longer than the new file: nothing of it may stay
  OutputFile file;
  ASSERT_TRUE(file.create(path));
  std::string written = writeMixed(file, 2000000);
  file.flush();
  EXPECT_TRUE(readFile(path) == written) << "the flushed file differs from what was written";
  written += writeMixed(file, 3000000);
  file.close();
  EXPECT_TRUE(readFile(path) == written) << "the file differs from what was written";
  EXPECT_EQ(std::vector<std::string>{"big.lst"}, folderNames(folder));
}

// A stop from deep inside, before the close, leaves everything written before
// it under the name: a short file, and one of many blocks.
TEST(OutputFile, AFileLeftByAStopHoldsOnlyWhatWasWritten) {
  const std::string path = makeTemporaryFolder() + "/out.lst";
  for (const std::size_t total : {std::size_t{1}, std::size_t{2000000}}) {
    writeFile(path, std::string(100000, 'x'));
    std::string written;
    try {
      OutputFile file;
      ASSERT_TRUE(file.create(path));
      written = writeMixed(file, total);
      throw ProgramExit::orderlyStop();
    } catch (const ProgramExit&) {
    }
    EXPECT_TRUE(readFile(path) == written) << "the file left differs from what was written";
  }
}

// A file whose writing fails (here past the file-size limit, with the signal
// for it ignored as the program does) never takes the old one's place, and
// leaves nothing beside it; the failure is reported, wherever it comes.
TEST(OutputFile, AFileThatCouldNotBeWrittenLeavesTheOldOneUntouched) {
  const std::string folder = makeTemporaryFolder();
  const std::string path = folder + "/out.lst";
  writeFile(path, "old and whole");
  struct rlimit before {};
  ASSERT_EQ(0, ::getrlimit(RLIMIT_FSIZE, &before));
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = before;
  limit.rlim_cur = 4096;
  ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &limit));
  const std::vector<std::pair<const char*, std::function<void(OutputFile&)>>> ways = {
      {"in the close", [](OutputFile& file) { file.write(std::string(5000, 'x')); }},
      {"in a long piece", [](OutputFile& file) { file.write(std::string(200000, 'x')); }},
      {"in a block of lines",
       [](OutputFile& file) {
         for (int line = 0; line < 2000; ++line) file.writeLine(std::string(98, 'x'));
       }},
      {"in a flush", [](OutputFile& file) {
         file.write(std::string(5000, 'x'));
         file.flush();
       }}};
  for (const auto& [where, write] : ways) {
    ProgramExit stop;
    try {
      OutputFile file;
      ASSERT_TRUE(file.create(path));
      write(file);
      file.close();
    } catch (const ProgramExit& exit) {
      stop = exit;
    }
    EXPECT_EQ(1, stop.status) << where;
    EXPECT_NE(std::string::npos, stop.report.find("cannot write '" + path + "': File too large"))
        << where << ": " << stop.report;
    EXPECT_EQ("old and whole", readFile(path)) << where;
    EXPECT_EQ(std::vector<std::string>{"out.lst"}, folderNames(folder)) << where;
  }
  ::setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, previous);
}

std::atomic<int> interruptions{0};
void countInterruption(int) {
  interruptions.fetch_add(1);
}

// Opens a named pipe in this thread while another thread interrupts the open
// with a signal three times (each time once this thread waits in it), then
// opens the other end.
template <class Open>
bool openThroughInterruptions(const std::string& pipe, int otherEnd, Open open) {
  struct sigaction action {};
  struct sigaction previous {};
  action.sa_handler = countInterruption;  // no SA_RESTART: the wait ends with EINTR
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGWINCH, &action, &previous);
  interruptions = 0;
  const pthread_t self = ::pthread_self();
  const std::string waiting = "/proc/self/task/" + std::to_string(::gettid()) + "/syscall";
  auto waitsInOpen = [&] {
    std::ifstream in(waiting);
    long number = -1;
    in >> number;
    return number == SYS_openat;
  };
  std::atomic<bool> done{false};  // the open returned (a fault: it should wait)
  std::thread interrupter([&] {
    for (int sent = 0; sent < 3 && !done; ++sent) {
      while (!waitsInOpen() && !done) std::this_thread::yield();
      ::pthread_kill(self, SIGWINCH);
      while (interruptions.load() == sent) std::this_thread::yield();
    }
    while (!waitsInOpen() && !done) std::this_thread::yield();
    if (!done) ::close(::open(pipe.c_str(), otherEnd));
  });
  const bool opened = open();
  done = true;
  interrupter.join();
  ::sigaction(SIGWINCH, &previous, nullptr);
  EXPECT_EQ(3, interruptions.load());
  return opened;
}

TEST(OpenInterruptedBySignal, IsTriedAgain) {
  const std::string pipe = makeTemporaryFolder() + "/pipe";
  ASSERT_EQ(0, ::mkfifo(pipe.c_str(), 0600));
  InputFile in;
  EXPECT_TRUE(openThroughInterruptions(pipe, O_WRONLY, [&] { return in.open(pipe); }));
  in.close();
  OutputFile out;
  EXPECT_TRUE(openThroughInterruptions(pipe, O_RDONLY, [&] { return out.create(pipe); }));
  EXPECT_EQ("", out.partName());  // a pipe is written as it is
}

// A signal that ends the program, arriving while a block goes out to a pipe
// in parts, leaves every byte in the pipe once: what went out before the
// signal is not written again by the close on the way out.
TEST(OutputFile, ASignalPartWayThroughAWriteWritesNothingTwice) {
  const std::string pipe = makeTemporaryFolder() + "/pipe";
  ASSERT_EQ(0, ::mkfifo(pipe.c_str(), 0600));
  struct sigaction action {};
  struct sigaction previous {};
  action.sa_handler = countInterruption;  // no SA_RESTART: the wait ends
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGWINCH, &action, &previous);
  interruptions = 0;

  std::atomic<bool> stopped{false};   // the ProgramExit came
  std::atomic<bool> narrowed{false};  // the pipe holds one page
  std::string received;
  std::thread reader([&] {
    const int fd = ::open(pipe.c_str(), O_RDONLY);
    // One page, so that the first block the file writes goes out in part.
    ::fcntl(fd, F_SETPIPE_SZ, 4096);
    narrowed = true;
    while (!stopped) std::this_thread::yield();  // the pipe stays full until then
    char block[4096];
    for (ssize_t n; (n = ::read(fd, block, sizeof block)) > 0;) received.append(block, n);
    ::close(fd);
  });
  const pthread_t self = ::pthread_self();
  const std::string waiting = "/proc/self/task/" + std::to_string(::gettid()) + "/syscall";
  auto waitsInWrite = [&] {
    std::ifstream in(waiting);
    long number = -1;
    in >> number;
    return number == SYS_write;
  };
  // Every time the writer waits for room in the pipe, a signal, with the
  // program told to end: the first cuts the write short, the second ends it.
  std::thread interrupter([&] {
    while (!stopped) {
      if (!waitsInWrite()) continue;
      pendingSignal = SIGTERM;
      const int before = interruptions.load();
      ::pthread_kill(self, SIGWINCH);
      while (interruptions.load() == before) std::this_thread::yield();
    }
  });
  std::string written;
  {
    OutputFile out;
    ASSERT_TRUE(out.create(pipe));
    while (!narrowed) std::this_thread::yield();
    try {
      for (int i = 0; i < 66; ++i) {  // a block, far more than the pipe holds
        const std::string line(1000, static_cast<char>('a' + i % 26));
        written += line;
        out.write(line);
      }
      ADD_FAILURE() << "the signal did not end the write";
    } catch (const ProgramExit& exit) {
      EXPECT_EQ(SIGTERM, exit.signal);
    }
    stopped = true;
    interrupter.join();
  }  // the close on the way out writes what had not gone out
  reader.join();
  pendingSignal = 0;
  ::sigaction(SIGWINCH, &previous, nullptr);
  EXPECT_EQ(written.size(), received.size());
  EXPECT_TRUE(received == written) << "bytes written twice or lost";
}

}  // namespace
}  // namespace quambo
