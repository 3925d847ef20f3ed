#include "platform/DirectoryWalker.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/DirectoryListing.h"

namespace platform {
namespace {

// Folders kept open along the current path; the ones above are opened again when needed.
constexpr std::size_t kOpenLevels = 32;
constexpr std::size_t kListBuffer = 32 * 1024;
// Most shortcut files fit with room to spare: one read tells the whole file.
constexpr std::size_t kFileBuffer = 64 * 1024;
// Entries between two questions whether to stop: a few milliseconds of work on a cold disk.
constexpr std::size_t kAskEvery = 256;

bool IsReadFailure(int error) {
  return error == EACCES || error == EPERM || error == EIO;
}

}  // namespace

struct DirectoryWalker::Level {
  struct Entry {
    std::size_t name;  // offset in names
    unsigned length;
    unsigned char type;
  };
  void* handle = nullptr;
  std::string names;  // the entries' names, each ended by a NUL
  std::vector<Entry> entries;
  std::vector<std::pair<std::size_t, void*>> subfolders;  // name offset, handle
  std::size_t next = 0;                                   // the next subfolder to walk
};

DirectoryWalker::DirectoryWalker(std::size_t maxFileSize)
    : m_maxFileSize(maxFileSize),
      m_chain(kOpenLevels),
      m_listBuffer(kListBuffer),
      m_fileBuffer(kFileBuffer) {}

DirectoryWalker::~DirectoryWalker() = default;

bool DirectoryWalker::List(int fd, Level& level) {
  level.names.clear();
  level.entries.clear();
  level.subfolders.clear();
  level.next = 0;
  bool ok = true;
  for (;;) {
    const ssize_t n = ::getdents64(fd, m_listBuffer.data(), m_listBuffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    for (ssize_t at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(m_listBuffer.data() + at);
      at += entry->d_reclen;
      const char* name = entry->d_name;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      const std::size_t length = std::strlen(name);
      level.entries.push_back({level.names.size(), static_cast<unsigned>(length), entry->d_type});
      level.names.append(name, length + 1);
    }
  }
  const char* names = level.names.data();
  std::sort(level.entries.begin(), level.entries.end(),
            [names](const Level::Entry& a, const Level::Entry& b) {
              return NameBefore({names + a.name, a.length}, {names + b.name, b.length});
            });
  return ok;
}

bool DirectoryWalker::ReadFile(int folderFd, const char* name, std::string_view& content) {
  const int fd = ::openat(folderFd, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (IsReadFailure(errno)) ++m_trouble.files;
    return false;  // gone meanwhile, or a link to nothing: not a file
  }
  ssize_t n;
  do {
    n = ::read(fd, m_fileBuffer.data(), m_fileBuffer.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    if (errno != EISDIR && errno != EAGAIN) ++m_trouble.files;
    ::close(fd);
    return false;
  }
  // A regular file gives less than asked only at its end.
  if (static_cast<std::size_t>(n) < m_fileBuffer.size()) {
    ::close(fd);
    content = std::string_view(m_fileBuffer.data(), static_cast<std::size_t>(n));
    return true;
  }
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok && static_cast<std::size_t>(st.st_size) > m_maxFileSize) {
    ++m_trouble.tooLarge;
    ok = false;
  }
  if (ok) {
    m_largeFile.assign(m_fileBuffer.data(), static_cast<std::size_t>(n));
    std::size_t done = m_largeFile.size();
    m_largeFile.resize(std::min(m_maxFileSize, static_cast<std::size_t>(st.st_size)) + 1);
    for (;;) {
      if (done == m_largeFile.size()) {  // grew past the limit meanwhile
        ++m_trouble.tooLarge;
        ok = false;
        break;
      }
      n = ::read(fd, m_largeFile.data() + done, m_largeFile.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        ++m_trouble.files;
        ok = false;
      }
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    m_largeFile.resize(done);
    content = m_largeFile;
  }
  ::close(fd);
  return ok;
}

bool DirectoryWalker::Walk(const std::string& folder, void* top, Visitor& visitor) {
  m_trouble = {};
  m_stopped = false;
  if (m_chain.OpenTop(folder) < 0) {
    if (errno != ENOENT && errno != ENOTDIR) ++m_trouble.folders;
    return false;
  }
  std::size_t untilAsked = kAskEvery;
  // Lists the deepest folder of the chain and hands its entries over in order; its subfolders
  // are walked after it. False when the visitor asked to stop.
  auto visit = [&](void* handle) {
    if (m_depth == m_levels.size()) m_levels.emplace_back();
    Level& level = m_levels[m_depth++];
    level.handle = handle;
    const int fd = m_chain.Fd();
    if (!List(fd, level)) ++m_trouble.folders;
    for (const Level::Entry& entry : level.entries) {
      if (--untilAsked == 0) {
        untilAsked = kAskEvery;
        if (visitor.Stop()) return false;
      }
      const char* name = level.names.data() + entry.name;
      unsigned char type = entry.type;
      if (type == DT_UNKNOWN) {
        struct stat st {};
        if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        type = S_ISDIR(st.st_mode)   ? DT_DIR
               : S_ISREG(st.st_mode) ? DT_REG
               : S_ISLNK(st.st_mode) ? DT_LNK
                                     : DT_UNKNOWN;
      }
      if (type == DT_DIR) {
        if (void* sub = visitor.Folder(level.handle, name)) {
          level.subfolders.emplace_back(entry.name, sub);
        }
      } else if (type == DT_REG || type == DT_LNK) {
        std::string_view content;
        if (visitor.WantsFile(level.handle, name) && ReadFile(fd, name, content)) {
          visitor.File(level.handle, name, content);
        }
      }
    }
    return true;
  };

  m_stopped = !visit(top);
  while (!m_stopped && m_depth > 0) {
    Level& level = m_levels[m_depth - 1];
    if (level.next == level.subfolders.size()) {
      --m_depth;
      m_chain.Leave();
      continue;
    }
    const auto [nameAt, handle] = level.subfolders[level.next++];
    m_name.assign(level.names.data() + nameAt);
    if (m_chain.Enter(m_name) < 0) {
      ++m_trouble.folders;
      continue;
    }
    m_stopped = !visit(handle);
  }
  m_depth = 0;
  m_chain.Close();
  return true;
}

}  // namespace platform
