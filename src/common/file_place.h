#pragma once
// Where a file name leads, so that two names, or a name and an open stream, can
// be told to be one file whatever their text: "out.txt", "./out.txt",
// "dir/../out.txt", an absolute path, a hard link or a symbolic link to it.
// A name that is not there yet leads to the folder it would be made in and
// its last component there, so that two names of a file still to be made are
// told apart from two different new files too.

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace quambo {

struct FilePlace {
  enum class Kind : std::uint8_t {
    Unknown,  // cannot be looked at (no such folder, no permission, a loop of links)
    Plain,    // an existing plain file
    Stream,   // an existing device, pipe, socket or folder: nothing is replaced by writing it
    New,  // no file yet: a file made under the name goes in `device`/`inode`'s folder as `entry`
  };
  Kind kind = Kind::Unknown;  // what the name leads to
  dev_t device = 0;           // Plain, Stream: the file's device; New: the folder's
  ino_t inode = 0;            // Plain, Stream: the file's inode; New: the folder's
  std::string entry;          // New: the name the file would have in that folder
};

// Where `name` leads: the file it names (following every symbolic link), or,
// when there is none, where a file made under it would go (a dangling link
// leads to its target's place).
FilePlace placeOfName(const std::string& name);

// The file an open descriptor is (standard input or output, an open file).
FilePlace placeOfDescriptor(int descriptor);

// True when both lead to one existing file, or to one name of a file not made yet.
bool isSameFile(const FilePlace& one, const FilePlace& other);

}  // namespace quambo
