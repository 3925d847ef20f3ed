/*
 * Keeps descriptors for the folders along one path, each opened relative to its parent with
 * O_NOFOLLOW; Enter pushes a level and may close one higher up, Leave pops, and Fd reopens a
 * closed level by name from the nearest open one.
 */
#include "platform/FolderChain.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Saves errno so a failed open's reason still reaches the caller after this cleanup.
void CloseKeepingErrno(int& fd) {
  if (fd < 0) return;
  const int saved = errno;
  ::close(fd);
  errno = saved;
  fd = -1;
}

}  // namespace

FolderChain::~FolderChain() {
  Close();
}

void FolderChain::Close() {
  for (std::size_t i = 0; i < m_depth; ++i) CloseKeepingErrno(m_levels[i].fd);
  m_depth = 0;
}

int FolderChain::OpenTop(const std::string& path) {
  Close();
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (m_levels.empty()) m_levels.emplace_back();
  m_levels[0].name = path;
  m_levels[0].fd = fd;
  m_depth = 1;
  return fd;
}

int FolderChain::FdAt(std::size_t index) {
  if (m_levels[index].fd >= 0) return m_levels[index].fd;
  // Example: 0 open, 1 and 2 closed, index 2 asked: 1 is opened from 0, 2 from 1, then 1 is closed
  // again and only 2 is stored.
  std::size_t open = index;
  while (m_levels[open].fd < 0) --open;  // the top is always open
  int fd = m_levels[open].fd;
  for (std::size_t i = open + 1; i <= index; ++i) {
    const int next = ::openat(fd, m_levels[i].name.c_str(), kFolderFlags);
    if (i - 1 != open) CloseKeepingErrno(fd);
    if (next < 0) return -1;
    fd = next;
  }
  m_levels[index].fd = fd;
  return fd;
}

int FolderChain::Fd() {
  if (m_depth == 0) {
    errno = EBADF;
    return -1;
  }
  return FdAt(m_depth - 1);
}

int FolderChain::Enter(const std::string& name) {
  const int parent = Fd();
  if (parent < 0) return -1;
  const int fd = ::openat(parent, name.c_str(), kFolderFlags);
  if (fd < 0) return -1;
  if (m_depth == m_levels.size()) m_levels.emplace_back();
  Level& level = m_levels[m_depth++];
  level.name = name;
  level.fd = fd;
  // The folder keepOpen levels further up is closed: reopened from above if the path comes back.
  if (m_depth > m_keepOpen + 1) CloseKeepingErrno(m_levels[m_depth - 1 - m_keepOpen].fd);
  return fd;
}

void FolderChain::Leave() {
  if (m_depth <= 1) return;
  CloseKeepingErrno(m_levels[--m_depth].fd);
}

}  // namespace platform
