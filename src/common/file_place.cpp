#include "common/file_place.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace quambo {
namespace {

constexpr int kMostLinks = 40;  // links followed in a row, as the system does

FilePlace existingFile(const struct stat& info) {
  FilePlace place;
  place.kind = S_ISREG(info.st_mode) ? FilePlace::Kind::Plain : FilePlace::Kind::Stream;
  place.device = info.st_dev;
  place.inode = info.st_ino;
  return place;
}

// The folder part of a name, its last '/' included; empty for a name without one.
std::string folderPart(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

// Where a file made under `name`, which is not there, would go.
FilePlace newFile(const std::string& name) {
  std::string folder = folderPart(name);
  std::string entry = name.substr(folder.size());
  if (entry.empty() || entry == "." || entry == "..") return {};
  if (folder.empty()) folder = ".";
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return {};
  FilePlace place;
  place.kind = FilePlace::Kind::New;
  place.device = info.st_dev;
  place.inode = info.st_ino;
  place.entry = std::move(entry);
  return place;
}

}  // namespace

FilePlace placeOfName(const std::string& name) {
  std::string path = name;
  for (int link = 0; link <= kMostLinks; ++link) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) return existingFile(info);
    if (errno != ENOENT) return {};
    // Nothing there: the name itself, or a link pointing where nothing is yet
    // (opening it for writing makes the file at the link's target).
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return newFile(path);
    std::string target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length <= 0 || static_cast<std::size_t>(length) == target.size()) return {};
    target.resize(static_cast<std::size_t>(length));
    if (target.front() != '/') target.insert(0, folderPart(path));
    path = std::move(target);
  }
  return {};
}

FilePlace placeOfDescriptor(int descriptor) {
  struct stat info {};
  if (::fstat(descriptor, &info) != 0) return {};
  return existingFile(info);
}

bool isSameFile(const FilePlace& one, const FilePlace& other) {
  if (one.kind == FilePlace::Kind::Unknown || other.kind == FilePlace::Kind::Unknown) return false;
  if ((one.kind == FilePlace::Kind::New) != (other.kind == FilePlace::Kind::New)) return false;
  return one.device == other.device && one.inode == other.inode && one.entry == other.entry;
}

}  // namespace quambo
