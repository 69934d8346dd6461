// System calls the browser build's C library declares but does not provide.
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

extern "C" ssize_t llistxattr(const char*, char*, std::size_t) {
  // The page's file system keeps no extended attributes: there are none to list.
  return 0;
}

extern "C" int renameat2(int, const char*, int, const char*, unsigned) {
  errno = EINVAL;  // no swap of two names in one step here
  return -1;
}

// The page's random source: getentropy (the browser's crypto), 256 bytes at a time.
extern "C" ssize_t getrandom(void* buffer, std::size_t length, unsigned) {
  const std::size_t part = length < 256 ? length : 256;
  if (getentropy(buffer, part) != 0) return -1;
  return static_cast<ssize_t>(part);
}
