#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Error.h"
#include "platform/FolderChain.h"
#include "platform/WholeFile.h"

namespace platform {

// Creates folders and names files below one base folder, one level at a time. Each level is
// opened relative to the one above it and never through a symbolic link, so whatever the names
// and whatever already lies on disk, nothing is reached outside the base. The base itself may be
// a symbolic link (a relocated Favorites folder often is).
//
// Names are taken only when they can name exactly one entry of a folder: not empty, not "." or
// "..", no '/', no '\' (the separator of a Windows peer, which would become part of a name
// here), no NUL, no CR or LF (no list line could carry them), at most 255 bytes; and only while
// the whole path stays shorter than 4096 bytes. Nothing is ever shortened into another name.
// Files in the current folder are made, read, replaced and trashed relative to it. A failure
// says why in the user's words.
class FolderWriter {
 public:
  explicit FolderWriter(std::string baseFolder);
  FolderWriter(const FolderWriter&) = delete;
  FolderWriter& operator=(const FolderWriter&) = delete;

  // Goes down into the named subfolder of the current folder, making it first when create is set
  // and it is missing. kOccupied (and on failure): the writer stays where it was.
  enum class Entered {
    kExisting,
    kMade,
    kOccupied,  // something that is no folder (a file, a symbolic link) has the name
  };
  Expected<Entered> Enter(std::string_view name, bool create);
  // Back up to the folder the last successful Enter came from.
  void Leave();
  // Whether the name, taken in the current folder, stays within the path limit.
  bool Fits(std::string_view name) const;
  // Whether a file of that name can be had in the current folder: a taken name, within the path
  // limit, the folder open.
  Expected<void> CanName(std::string_view fileName);
  // A new file of that name with the bytes: true, or false when something has the name already
  // (then nothing is written). A file that can't be written whole is removed again.
  Expected<bool> CreateFile(std::string_view fileName, std::string_view bytes);
  ReadAt ReadFile(std::string_view fileName, std::string& bytes, std::size_t maxSize);
  // Replaces the file of that name by a new one with the bytes, written whole beside it; before,
  // when given, runs once the new file is complete, just before it takes the name, and its
  // failure leaves the old file as it was (and is what this returns).
  Expected<void> ReplaceFile(std::string_view fileName, std::string_view bytes,
                             const std::function<Expected<void>()>& before = {});
  // Moves the file of that name in the current folder to the desktop's trash, relative to the
  // open folder: what the name leads to there is what goes.
  Expected<void> MoveToTrash(std::string_view fileName);

  // What the name stands for in the current folder (a symbolic link is kOther, never followed).
  enum class Kind { kMissing, kFolder, kFile, kOther };
  Kind KindOf(std::string_view name);
  // The names of the regular files in the current folder.
  Expected<std::vector<std::string>> FileNames();
  // Gives the entry of that name (a file or a whole folder) the new name in the destination's
  // current folder, in one step and never over anything: false when the new name is taken.
  Expected<bool> MoveTo(std::string_view name, FolderWriter& destination, std::string_view newName);

  // The current folder's path by name ("base/A/B"), for messages and tests.
  std::string CurrentPath() const;
  static bool IsSingleName(std::string_view name);

  static constexpr size_t kMaxName = 255;
  static constexpr size_t kMaxPath = 4095;  // bytes, without the terminating NUL

 private:
  Expected<int> Here();
  Expected<int> Folder(std::string_view fileName);

  std::string m_base;
  FolderChain m_chain;
  Error m_baseError;  // why the base can't be opened, once it was tried
  bool m_baseTried = false;
  std::vector<size_t> m_pathLength;  // of the path by name up to each level, the base first
};

}  // namespace platform
