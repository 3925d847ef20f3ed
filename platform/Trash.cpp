#include "platform/Trash.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>

#include "platform/FileTree.h"
#include "platform/SystemError.h"

namespace platform {
namespace {

// The parts of a trash folder, as freedesktop.org lays them out.
struct TrashFolder {
  std::string path;  // ".../Trash"
  int files = -1;
  int info = -1;
  ~TrashFolder() {
    if (files >= 0) ::close(files);
    if (info >= 0) ::close(info);
  }
};

Error Refused(const std::string& item, const std::string& why) {
  return Error(Error::Kind::kIo, "the trash can't take " + item + ": " + why);
}

Error RefusedBySystem(const std::string& item, int err) {
  return SystemError("the trash can't take " + item, err);
}

// Makes the folder when it is missing (private), and accepts it only as a real folder.
bool HaveFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return false;
  }
  return true;
}

// Opens files/ and info/ of the trash at path, making them when they are missing.
bool OpenTrash(TrashFolder& trash) {
  if (!HaveFolder(trash.path + "/files") || !HaveFolder(trash.path + "/info")) return false;
  trash.files = ::open((trash.path + "/files").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  trash.info = ::open((trash.path + "/info").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return trash.files >= 0 && trash.info >= 0;
}

std::string HomeTrashPath() {
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/') {
    return std::string(data) + "/Trash";
  }
  const char* home = std::getenv("HOME");
  if (!home || *home != '/') return {};
  return std::string(home) + "/.local/share/Trash";
}

// The top of the file system that holds the folder (the real folder, links resolved).
std::string TopOfFileSystem(const std::string& folder, dev_t device) {
  char real[PATH_MAX];
  if (!::realpath(folder.c_str(), real)) return {};
  std::string top = real;
  while (top != "/") {
    const std::size_t slash = top.rfind('/');
    const std::string parent = slash == 0 ? "/" : top.substr(0, slash);
    struct stat st {};
    if (::stat(parent.c_str(), &st) != 0 || st.st_dev != device) break;
    top = parent;
  }
  return top;
}

// The trash at the top of another file system: the administrator's ".Trash" (a real folder with
// the sticky bit) holds one per user, else the user's own ".Trash-UID".
bool FindTopTrash(const std::string& top, TrashFolder& trash) {
  const std::string uid = std::to_string(::getuid());
  const std::string base = top == "/" ? std::string() : top;
  struct stat st {};
  const std::string shared = base + "/.Trash";
  if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
    trash.path = shared + "/" + uid;
    if (HaveFolder(trash.path) && ::lstat(trash.path.c_str(), &st) == 0 &&
        st.st_uid == ::getuid() && OpenTrash(trash)) {
      return true;
    }
  }
  trash.path = base + "/.Trash-" + uid;
  return HaveFolder(trash.path) && ::lstat(trash.path.c_str(), &st) == 0 &&
         st.st_uid == ::getuid() && OpenTrash(trash);
}

// The path as the note keeps it: every byte but the unreserved ones and "/" as %XX.
std::string PercentEncoded(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : path) {
    const auto b = static_cast<unsigned char>(c);
    const bool plain = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
                       std::string_view("/-_.!~*'()").find(c) != std::string_view::npos;
    if (plain) {
      out += c;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

// The name in the trash for the nth try: the item's own, then "name.2", "name.3" ...; cut short
// where the note's name would be too long, never inside a UTF-8 sequence.
std::string TrashName(const std::string& name, int attempt) {
  const std::string suffix = attempt == 1 ? std::string() : "." + std::to_string(attempt);
  constexpr std::size_t kRoom = NAME_MAX - (sizeof ".trashinfo" - 1);
  std::size_t keep = name.size();
  if (keep + suffix.size() > kRoom) {
    keep = kRoom - suffix.size();
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  }
  return name.substr(0, keep) + suffix;
}

bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::string Note(const std::string& pathByName) {
  const std::time_t now = std::time(nullptr);
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", std::localtime(&now));
  return "[Trash Info]\nPath=" + PercentEncoded(pathByName) + "\nDeletionDate=" + date + "\n";
}

std::string Absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[PATH_MAX];
  return ::getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + path : path;
}

}  // namespace

bool CanMoveToTrash(const std::string& path) {
  struct stat st {};
  // A link to nothing is refused, as it always was: nothing shows where it led.
  return ::stat(path.c_str(), &st) == 0;
}

Expected<void> MoveToTrashAt(int folderFd, const std::string& name, const std::string& pathByName) {
  const std::string item = Absolute(pathByName);
  struct stat st {};
  if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return Fail(RefusedBySystem(item, errno));
  }
  TrashFolder trash;
  trash.path = HomeTrashPath();
  if (trash.path.empty()) return Fail(Refused(item, "there is no home folder for the trash"));
  if (const Expected<void> made = MakeFolders(trash.path); !made) {
    return Fail(Error::Kind::kIo,
                "the trash " + trash.path + " can't be used: " + made.error().text);
  }
  if (!OpenTrash(trash)) {
    return Fail(SystemError("the trash " + trash.path + " can't be used", errno));
  }
  struct stat home {};
  if (::fstat(trash.files, &home) != 0) return Fail(RefusedBySystem(item, errno));
  if (home.st_dev != st.st_dev) {
    const std::size_t slash = item.rfind('/');
    const std::string top = TopOfFileSystem(slash == 0 ? "/" : item.substr(0, slash), st.st_dev);
    TrashFolder other;
    if (top.empty() || !FindTopTrash(top, other)) {
      return Fail(Refused(item, "it is on another file system than the trash " + trash.path +
                                    ", and no trash can be made on its own"));
    }
    std::swap(trash.path, other.path);
    std::swap(trash.files, other.files);
    std::swap(trash.info, other.info);
  }

  const std::string note = Note(item);
  for (int attempt = 1; attempt < 10000; ++attempt) {
    const std::string inTrash = TrashName(name, attempt);
    const std::string noteName = inTrash + ".trashinfo";
    // The note claims the name first, as freedesktop.org asks: no two items take the same one.
    const int fd = ::openat(trash.info, noteName.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return Fail(RefusedBySystem(item, errno));
    const bool written = WriteAll(fd, note);
    int err = written ? 0 : errno;
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err == 0 &&
        ::renameat2(folderFd, name.c_str(), trash.files, inTrash.c_str(), RENAME_NOREPLACE) == 0) {
      return {};
    }
    if (err == 0) err = errno;
    ::unlinkat(trash.info, noteName.c_str(), 0);
    if (err == EEXIST) continue;  // an item without its note has that name
    return Fail(RefusedBySystem(item, err));
  }
  return Fail(Refused(item, "every name in the trash is taken"));
}

Expected<void> MoveToTrash(const std::string& path) {
  std::string item = path;
  while (item.size() > 1 && item.back() == '/') item.pop_back();
  const std::size_t slash = item.rfind('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : item.substr(0, slash);
  const std::string name = slash == std::string::npos ? item : item.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return Fail(Refused(path, "it names no item"));
  if (!CanMoveToTrash(item)) {
    struct stat st {};
    return Fail(::lstat(item.c_str(), &st) == 0 ? Refused(path, "it is a link to nothing")
                                                : RefusedBySystem(path, errno));
  }
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Fail(RefusedBySystem(path, errno));
  Expected<void> moved = MoveToTrashAt(fd, name, item);
  ::close(fd);
  return moved;
}

}  // namespace platform
