/*
 * Confines file work to a base folder and the subfolders entered below it, resolving each name
 * against a descriptor rather than a full path. The base is opened lazily on first use, and
 * m_pathLength tracks the by-name path length at each level so length checks need no string
 * building. Enter and Leave move the current level, and every file operation first goes through
 * Folder, which checks the name, opens the current level and checks the path length. Failures come
 * back as Error values with readable text.
 */
#include "platform/FolderWriter.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/SystemError.h"
#include "platform/Trash.h"

namespace platform {
namespace {

// Folders kept open along the current path; deeper chains are reopened from above on demand.
constexpr size_t kOpenLevels = 16;

Error NameRefused() {
  return Error(Error::Kind::kIo, "the name can't be a file name here");
}

Error PathTooLong() {
  return Error(Error::Kind::kIo, "the path is too long");
}

}  // namespace

FolderWriter::FolderWriter(std::string baseFolder)
    : m_base(std::move(baseFolder)), m_chain(kOpenLevels) {}

bool FolderWriter::IsSingleName(std::string_view name) {
  // The pattern is a string_view of explicit length 5 so the embedded NUL is among the refused
  // characters; a plain literal would end at it.
  return !name.empty() && name != "." && name != ".." && name.size() <= kMaxName &&
         name.find_first_of(std::string_view("/\\\0\r\n", 5)) == std::string_view::npos;
}

Expected<int> FolderWriter::Here() {
  // The base is tried only once: a failure is kept in m_baseError and returned on every later call
  // without retrying.
  if (!m_baseTried) {
    m_baseTried = true;
    if (m_base.empty()) {
      m_baseError = Error(Error::Kind::kNotFound, "the folder to write into is not known");
    } else if (m_base.size() > kMaxPath) {
      m_baseError = PathTooLong();
    } else if (m_chain.OpenTop(m_base) < 0) {
      m_baseError = SystemError(m_base + " can't be opened", errno);
    } else {
      // Pushed only on success, so m_pathLength is never empty once the chain has a top, which
      // later back() calls rely on.
      m_pathLength.push_back(m_base.size());
    }
  }
  if (!m_chain.HasTop()) return Fail(m_baseError);
  const int fd = m_chain.Fd();
  // A level can fail to open here even though the base opened earlier; errno is read right after
  // Fd so the message carries its reason.
  if (fd < 0) return Fail(SystemError(CurrentPath() + " can't be opened", errno));
  return fd;
}

Expected<int> FolderWriter::Folder(std::string_view fileName) {
  if (!IsSingleName(fileName)) return Fail(NameRefused());
  Expected<int> here = Here();
  if (!here) return here;
  // For example, a current path of 11 bytes and the name "a.url" need 11 + 1 + 5 = 17 bytes, well
  // under kMaxPath.
  if (m_pathLength.back() + 1 + fileName.size() > kMaxPath) return Fail(PathTooLong());
  return here;
}

bool FolderWriter::Fits(std::string_view name) const {
  // Before the base has been opened, the base name's length stands in for the current level.
  const size_t here = m_pathLength.empty() ? m_base.size() : m_pathLength.back();
  return here + 1 + name.size() <= kMaxPath;
}

Expected<FolderWriter::Entered> FolderWriter::Enter(std::string_view name, bool create) {
  const Expected<int> parent = Folder(name);
  if (!parent) return Fail(parent.error());
  const std::string folder(name);
  bool made = false;
  if (create) {
    // Only a folder made by this call counts as kMade; EEXIST falls through so the existing entry
    // is opened below.
    made = ::mkdirat(*parent, folder.c_str(), 0777) == 0;
    if (!made && errno != EEXIST) return Fail(SystemError("the folder can't be made", errno));
  }
  // An existing folder is simply used; a link or a file of that name makes the open fail.
  if (m_chain.Enter(folder) < 0) {
    if (errno == ENOTDIR || errno == ELOOP) return Entered::kOccupied;
    return Fail(SystemError("the folder can't be opened", errno));
  }
  // A current path of 11 bytes entering "Bar" records 11 + 1 + 3 = 15 for the new level.
  m_pathLength.push_back(m_pathLength.back() + 1 + folder.size());
  return made ? Entered::kMade : Entered::kExisting;
}

void FolderWriter::Leave() {
  // At the base level this does nothing, so the base length stays in m_pathLength.
  if (m_chain.Depth() == 0) return;
  m_chain.Leave();
  m_pathLength.pop_back();
}

Expected<void> FolderWriter::CanName(std::string_view fileName) {
  const Expected<int> folder = Folder(fileName);
  if (!folder) return Fail(folder.error());
  return {};
}

Expected<bool> FolderWriter::CreateFile(std::string_view fileName, std::string_view bytes) {
  const Expected<int> folder = Folder(fileName);
  if (!folder) return Fail(folder.error());
  const int error = CreateFileAt(*folder, std::string(fileName), bytes);
  // EEXIST means another entry holds the name; it is reported as false rather than as an error.
  if (error == EEXIST) return false;
  if (error != 0) return Fail(SystemError("the shortcut can't be saved", error));
  return true;
}

ReadAt FolderWriter::ReadFile(std::string_view fileName, std::string& bytes, std::size_t maxSize) {
  const Expected<int> folder = Folder(fileName);
  // Any name or folder failure becomes kFailed here, and the reason is not passed on.
  if (!folder) return ReadAt::kFailed;
  return ReadFileAt(*folder, std::string(fileName), bytes, maxSize);
}

Expected<void> FolderWriter::ReplaceFile(std::string_view fileName, std::string_view bytes,
                                         const std::function<Expected<void>()>& before) {
  const Expected<int> folder = Folder(fileName);
  if (!folder) return Fail(folder.error());
  Expected<void> ready;
  const int error = ReplaceFileAt(*folder, std::string(fileName), bytes, [&] {
    if (before) ready = before();
    // EIO makes ReplaceFileAt give up without taking the name; the error from before is returned
    // ahead of any system error.
    if (!ready) errno = EIO;
    return ready.has_value();
  });
  if (!ready) return ready;
  if (error != 0) return Fail(SystemError("the shortcut can't be saved", error));
  return {};
}

Expected<void> FolderWriter::MoveToTrash(std::string_view fileName) {
  const Expected<int> folder = Folder(fileName);
  if (!folder) return Fail(folder.error());
  const std::string name(fileName);
  // The fd-relative name picks the file, and the by-name path goes alongside it.
  return MoveToTrashAt(*folder, name, CurrentPath() + "/" + name);
}

FolderWriter::Kind FolderWriter::KindOf(std::string_view name) {
  const Expected<int> folder = Folder(name);
  if (!folder) return Kind::kOther;
  struct stat st {};
  // With AT_SYMLINK_NOFOLLOW a link is examined itself, so it is neither a folder nor a file and
  // ends as kOther.
  if (::fstatat(*folder, std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? Kind::kMissing : Kind::kOther;
  }
  if (S_ISDIR(st.st_mode)) return Kind::kFolder;
  return S_ISREG(st.st_mode) ? Kind::kFile : Kind::kOther;
}

Expected<std::vector<std::string>> FolderWriter::FileNames() {
  const Expected<int> here = Here();
  if (!here) return Fail(here.error());
  // A fresh descriptor is opened because closedir closes the descriptor handed to fdopendir, and
  // the chain's own must stay open.
  const int fd = ::openat(*here, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
  if (!dir) {
    // errno is saved before close, which can overwrite it.
    const int error = errno;
    if (fd >= 0) ::close(fd);
    return Fail(SystemError(CurrentPath() + " can't be read", error));
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool file = entry->d_type == DT_REG;
    // Some file systems leave d_type unknown, so those entries are checked with fstatat instead.
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st {};
      file = ::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
             S_ISREG(st.st_mode);
    }
    if (file) names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

Expected<bool> FolderWriter::MoveTo(std::string_view name, FolderWriter& destination,
                                    std::string_view newName) {
  const Expected<int> from = Folder(name);
  if (!from) return Fail(from.error());
  const Expected<int> to = destination.Folder(newName);
  if (!to) return Fail(to.error());
  const std::string oldName(name);
  const std::string target(newName);
  // With RENAME_NOREPLACE the rename fails with EEXIST instead of replacing what holds the new
  // name.
  if (::renameat2(*from, oldName.c_str(), *to, target.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno == EEXIST) return false;
  // A file system without the flag: look first, then rename (the moment between is short).
  if (errno == EINVAL || errno == ENOSYS) {
    struct stat st {};
    // Anything that holds the name, including a dangling link, counts as taken.
    if (::fstatat(*to, target.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return false;
    if (::renameat(*from, oldName.c_str(), *to, target.c_str()) == 0) return true;
  }
  return Fail(SystemError("it can't be moved", errno));
}

std::string FolderWriter::CurrentPath() const {
  std::string path = m_base;
  // A base of "/f" with levels A and B yields "/f/A/B".
  for (size_t i = 1; i <= m_chain.Depth(); ++i) {
    path += '/';
    path += m_chain.Name(i);
  }
  return path;
}

}  // namespace platform
