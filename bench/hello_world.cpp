// The start-up floor: a hello world that does the file work of `quambo SRC /A`
// and nothing else: reads the source and replaces the listing and the code file
// with a line each, the way QUAMBO replaces a file of the user's own: a new
// file beside it, written and closed, then swapped with the old one in one
// step and the old one removed (a rename where there is none yet). Built with
// the same compiler, flags and dynamic linking as quambo.
//
//   bench_hello SOURCE LISTING CODE

#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

namespace {

bool replace(const char* name, std::string_view text) {
  const std::string part = std::string(name) + ".hello.part";
  const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (::close(fd) != 0 || !written) return false;
  if (::renameat2(AT_FDCWD, part.c_str(), AT_FDCWD, name, RENAME_EXCHANGE) == 0)
    return ::unlink(part.c_str()) == 0;
  return ::rename(part.c_str(), name) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  constexpr std::string_view kHello = "Hello, world!\r\n";
  if (argc != 4) {
    std::cerr << "usage: bench_hello SOURCE LISTING CODE\n";
    return 2;
  }
  const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::perror(argv[1]);
    return 1;
  }
  char block[1 << 16];
  while (::read(fd, block, sizeof block) > 0) {
  }
  ::close(fd);
  for (const char* name : {argv[2], argv[3]}) {
    if (!replace(name, kHello)) {
      std::perror(name);
      return 1;
    }
  }
  std::cout << kHello;
  return 0;
}
