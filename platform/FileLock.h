#pragma once

#include <string>

#include "platform/Error.h"

namespace platform {

// An exclusive lock on a file, held for the life of the object: two runs of the program (the
// window and a scheduled command line, say) take turns with the working files instead of mixing
// them. The lock goes with the process, so a run that crashed leaves none behind.
class FileLock {
 public:
  // Tries once, without waiting. kBusy when another run holds the lock; kIo or kNotFound, with
  // the system's reason, when the lock file can't be made or locked (a read-only or full disk, a
  // folder that is not the user's).
  static Expected<FileLock> Take(const std::string& path);
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  ~FileLock();

 private:
  explicit FileLock(int fd) : m_fd(fd) {}
  int m_fd = -1;
};

}  // namespace platform
