/*
 * Takes an exclusive, non-waiting flock on a lock file it creates when needed, and ties the lock
 * to one descriptor that moves between FileLock objects and is closed by whichever object holds it
 * last.
 */
#include "platform/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/SystemError.h"

namespace platform {

Expected<FileLock> FileLock::Take(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Fail(SystemError("the lock file " + path + " can't be made", errno));
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // errno is saved first, since close may change it.
    const int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return Fail(Error::Kind::kBusy, "another run holds " + path);
    return Fail(SystemError("the lock file " + path + " can't be locked", err));
  }
  return FileLock(fd);
}

// The moved-from object is left with -1, so its destructor closes nothing.
FileLock::FileLock(FileLock&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = std::exchange(other.m_fd, -1);
  }
  return *this;
}

FileLock::~FileLock() {
  if (m_fd >= 0) ::close(m_fd);  // closing releases the lock
}

}  // namespace platform
