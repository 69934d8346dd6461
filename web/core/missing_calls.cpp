// System calls the browser build's C library declares but does not provide.
#include <sys/types.h>

#include <cerrno>
#include <cstddef>

extern "C" ssize_t llistxattr(const char*, char*, std::size_t) {
  // The page's file system keeps no extended attributes: there are none to list.
  return 0;
}
