/*
 * Copies and deletes folder trees with explicit stacks, plus thin wrappers over lstat, stat,
 * mkdir, mkdtemp, rename and rmdir. CopyFolderContents pops folder pairs off a work list, copies
 * files through CopyFile and CopyBytes, recreates links through CopyLink, and sets each made
 * folder's mode and times once copying ends. RemoveTree visits each folder twice: once to unlink
 * its other entries and push its subfolders, once to rmdir it.
 */
#include "platform/FileTree.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace platform {
namespace fs = std::filesystem;
namespace {

std::string Describe(const fs::path& path, int err) {
  return path.string() + ": " + std::strerror(err);
}

Error Failed(const fs::path& path, int err) {
  // Only ENOENT maps to kNotFound; every other errno, EACCES and EEXIST included, becomes kIo.
  return Error(err == ENOENT ? Error::Kind::kNotFound : Error::Kind::kIo, Describe(path, err));
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    // A write cut short by a signal is retried; a short write advances past what was written and
    // loops for the rest, and zero bytes written counts as failure so the loop can't spin.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Copies the bytes between two open files; the kernel does it when it can.
bool CopyBytes(int in, int out, off_t size) {
  off_t copied = 0;
  while (copied < size) {
    // With a null offset sendfile reads from and advances in's own file offset, so the read
    // fallback below picks up exactly where it stopped.
    const ssize_t n = ::sendfile(out, in, nullptr, static_cast<size_t>(size - copied));
    if (n < 0 && errno == EINTR) continue;
    // EINVAL or ENOSYS: sendfile can't serve this pair of files, so plain reads and writes take
    // over.
    if (n < 0 && (errno == EINVAL || errno == ENOSYS)) break;
    if (n < 0) return false;
    if (n == 0) return true;  // the file shrank meanwhile
    copied += n;
  }
  // Otherwise the fallback reads until end of file, so a file that grew after fstat is copied
  // whole.
  if (copied == size) return true;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (!WriteAll(out, buffer, static_cast<size_t>(n))) return false;
  }
}

// A regular file, with its permissions and times. O_NOFOLLOW: a file swapped for a link while we
// walk is not followed out of the tree.
bool CopyFile(const fs::path& from, const fs::path& to, std::string& error) {
  const int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) {
    error = Describe(from, errno);
    return false;
  }
  struct stat st {};
  if (::fstat(in, &st) != 0) {
    error = Describe(from, errno);
    ::close(in);
    return false;
  }
  // O_EXCL makes an existing target an error rather than overwriting it; the mode comes from the
  // source with the file-type bits masked off.
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
  if (out < 0) {
    error = Describe(to, errno);
    ::close(in);
    return false;
  }
  bool ok = CopyBytes(in, out, st.st_size);
  if (!ok) error = Describe(to, errno);
  // The results of fchmod and futimens do not change ok: only the bytes and the final close decide
  // success.
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  ::fchmod(out, st.st_mode & 07777);  // the umask narrowed what open gave
  ::futimens(out, times);
  if (::close(out) != 0 && ok) {
    error = Describe(to, errno);
    ok = false;
  }
  ::close(in);
  return ok;
}

bool CopyLink(const fs::path& from, const fs::path& to, std::string& error) {
  std::error_code ec;
  const fs::path target = fs::read_symlink(from, ec);
  if (!ec) fs::create_symlink(target, to, ec);
  if (ec) {
    error = Describe(from, ec.value());
    return false;
  }
  struct stat st {};
  if (::lstat(from.c_str(), &st) == 0) {
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, to.c_str(), times, AT_SYMLINK_NOFOLLOW);
  }
  return true;
}

struct FolderPair {
  fs::path from, to;
};

}  // namespace

bool PathExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool IsSymbolicLink(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Expected<void> MakeFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0) return Fail(Failed(path, errno));
  return {};
}

Expected<void> MakeFolders(const std::string& path) {
  // Each missing folder on the way is made private, as the state folders of the desktop are.
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string prefix = path.substr(0, slash);
    // EEXIST is let through since the folder may have appeared meanwhile; a file of that name is
    // caught by the IsFolder check after the loop.
    if (!prefix.empty() && !IsFolder(prefix) && ::mkdir(prefix.c_str(), 0700) != 0 &&
        errno != EEXIST) {
      return Fail(Failed(prefix, errno));
    }
    if (slash == std::string::npos) break;
  }
  if (!IsFolder(path)) return Fail(Failed(path, ENOTDIR));
  return {};
}

Expected<std::string> MakeFolderBeside(const std::string& path, const char* purpose) {
  const fs::path p(path);
  // Appended piece by piece: GCC 12 at -O3 sees a false overlap in "." + std::string&&.
  std::string name = ".";
  name += p.filename().string();
  name += '.';
  name += purpose;
  name += "-XXXXXX";
  std::string pattern = (p.parent_path() / name).string();
  // mkdtemp fills in the six X's in place and makes the folder mode 0700.
  if (!::mkdtemp(pattern.data())) return Fail(Failed(p.parent_path(), errno));
  return pattern;
}

bool RenamePath(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool RemoveEmptyFolder(const std::string& path) {
  return ::rmdir(path.c_str()) == 0;
}

bool CopyFolderAttributes(const std::string& from, const std::string& to) {
  struct stat st {};
  if (::stat(from.c_str(), &st) != 0) return false;
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  return ::chmod(to.c_str(), st.st_mode & 07777) == 0 &&
         ::utimensat(AT_FDCWD, to.c_str(), times, 0) == 0;
}

Expected<CopyCounts> CopyFolderContents(const std::string& from, const std::string& to,
                                        const std::function<bool(const CopyCounts&)>& goOn) {
  constexpr std::size_t kAskEvery = 64;
  // Counts down across all folders, so goOn is asked on every 64th entry overall, not per folder.
  std::size_t untilAsked = kAskEvery;
  bool stopped = false;
  CopyCounts copied;
  std::string error;
  std::vector<FolderPair> pending{{from, to}};
  // Folders are made writable for the copy and given their own attributes at the end, innermost
  // first, so filling a folder does not change its time again.
  std::vector<FolderPair> made;
  bool ok = true;
  while (ok && !pending.empty()) {
    // Moved out before pop_back, which destroys the element, and before pushes below that may
    // reallocate pending.
    const FolderPair folder = std::move(pending.back());
    pending.pop_back();
    std::error_code ec;
    fs::directory_iterator it(folder.from, ec);
    if (ec) {
      error = Describe(folder.from, ec.value());
      ok = false;
      break;
    }
    for (; ok && it != fs::directory_iterator(); it.increment(ec)) {
      if (goOn && --untilAsked == 0) {
        untilAsked = kAskEvery;
        if (!goOn(copied)) {
          stopped = true;
          ok = false;
          break;
        }
      }
      const fs::path source = it->path();
      const fs::path target = folder.to / source.filename();
      const fs::file_type type = it->symlink_status(ec).type();
      // A failed type lookup leaves the loop; ec is then reported below as this folder's error.
      if (ec) break;
      if (type == fs::file_type::symlink) {
        ok = CopyLink(source, target, error);
        copied.links += ok ? 1 : 0;
      } else if (type == fs::file_type::directory) {
        // 0700 keeps the new folder writable for its own entries; its real mode is copied only in
        // the final pass.
        if (::mkdir(target.c_str(), 0700) != 0) {
          error = Describe(target, errno);
          ok = false;
        } else {
          made.push_back({source, target});
          pending.push_back({source, target});
          ++copied.folders;
        }
      } else if (type == fs::file_type::regular) {
        ok = CopyFile(source, target, error);
        copied.files += ok ? 1 : 0;
      }
    }
    if (ok && ec) {
      error = Describe(folder.from, ec.value());
      ok = false;
    }
  }
  // Every child is recorded after its parent, so the reverse order sets a folder's time only after
  // everything inside it is written; this pass also runs after a failure or a stop, and the
  // destination top folder is not in the list.
  for (auto it = made.rbegin(); it != made.rend(); ++it) {
    CopyFolderAttributes(it->from.string(), it->to.string());
  }
  if (stopped) return Fail(Error::Kind::kCancelled, "stopped");
  if (!ok) return Fail(Error::Kind::kIo, error);
  return copied;
}

bool RemoveTree(const std::string& path) {
  struct Entry {
    fs::path path;
    bool listed;
  };
  // listed false means not yet looked at; true means its entries are handled and it is due for
  // rmdir.
  std::vector<Entry> pending{{path, false}};
  bool ok = true;
  while (!pending.empty()) {
    Entry& top = pending.back();
    if (top.listed) {
      // Everything below has been handled: the folder is as empty as it will get.
      if (::rmdir(top.path.c_str()) != 0) ok = false;
      pending.pop_back();
      continue;
    }
    top.listed = true;
    // Copied because push_back below may reallocate pending and leave top dangling.
    const fs::path folder = top.path;
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) {
      pending.pop_back();
      if (errno != ENOENT) ok = false;
      continue;
    }
    // A non-folder, a symbolic link to a folder included since lstat does not follow it, is
    // unlinked as is.
    if (!S_ISDIR(st.st_mode)) {
      if (::unlink(folder.c_str()) != 0) ok = false;
      pending.pop_back();
      continue;
    }
    ::chmod(folder.c_str(), (st.st_mode & 07777) | S_IRWXU);  // a read-only folder can't be emptied
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
      const fs::file_type type = it->symlink_status(ec).type();
      if (ec) break;
      if (type == fs::file_type::directory) {
        // Subfolders wait on the stack above this folder, so each is removed before this one comes
        // back with listed true.
        pending.push_back({it->path(), false});
      } else if (::unlink(it->path().c_str()) != 0) {
        ok = false;
      }
    }
    if (ec) ok = false;
  }
  return ok;
}

}  // namespace platform
