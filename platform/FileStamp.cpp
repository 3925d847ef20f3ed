/*
 * Reads a file's size, nanosecond change time and inode through stat, telling a file that is
 * simply absent from one whose folder is missing, and deletes files, taking an absent one as done.
 */
#include "platform/FileStamp.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

Expected<FileStamp> StampOf(const std::string& path) {
  FileStamp stamp;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    if (errno != ENOENT) return Fail(Error::Kind::kIo, path + ": " + std::strerror(errno));
    // Everything up to and including the last slash: "/data/out.txt" gives "/data/"; a name with
    // no slash gives an empty folder, which is taken as present.
    const std::string folder = path.substr(0, path.rfind('/') + 1);
    struct stat folderInfo {};
    if (folder.empty() ||
        (::stat(folder.c_str(), &folderInfo) == 0 && S_ISDIR(folderInfo.st_mode))) {
      return stamp;
    }
    return Fail(Error::Kind::kNotFound,
                "the folder " + folder +
                    " is not there (is the drive or the share mounted?): nothing was written");
  }
  if (!S_ISREG(info.st_mode)) return Fail(Error::Kind::kDamaged, path + " is no regular file");
  stamp.exists = true;
  stamp.size = static_cast<std::uintmax_t>(info.st_size);
  // Seconds scaled to nanoseconds plus the fraction: 2 s and 5 ns give 2000000005.
  stamp.changedNs =
      static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
  stamp.inode = static_cast<std::uintmax_t>(info.st_ino);
  return stamp;
}

Expected<void> RemoveFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return Fail(Error::Kind::kIo, "can't delete " + path + ": " + std::strerror(errno));
  }
  return {};
}

}  // namespace platform
