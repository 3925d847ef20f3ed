#pragma once

#include <cstdint>
#include <string>

#include "platform/Error.h"

namespace platform {

// What names one version of a file: its size, its time of change to the nanosecond and its
// inode (a file renamed into place is a new inode even when size and time agree).
struct FileStamp {
  bool exists = false;
  std::uintmax_t size = 0;
  long long changedNs = 0;
  std::uintmax_t inode = 0;
};

// The file's stamp (exists false when there is none). kNotFound when its folder is missing,
// kDamaged when it is no regular file, kIo when it can't be looked at.
Expected<FileStamp> StampOf(const std::string& path);
// Deletes the file; done when there is none.
Expected<void> RemoveFile(const std::string& path);

}  // namespace platform
