#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

// The folders along one path below a top folder, each opened relative to the one above it and
// never through a symbolic link, so whatever the names, nothing outside the top is reached. The
// top stays open; of the folders below it only the deepest keepOpen do, and the ones above them
// are opened again by name when the path comes back up to them, so a path of any depth stays far
// inside the process's descriptor limit.
class FolderChain {
 public:
  explicit FolderChain(std::size_t keepOpen) : m_keepOpen(keepOpen) {}
  ~FolderChain();
  FolderChain(const FolderChain&) = delete;
  FolderChain& operator=(const FolderChain&) = delete;

  // Opens the top folder (a symbolic link to a folder is followed here, and only here); the
  // chain is then that folder alone. Its descriptor, or -1 with errno set.
  int OpenTop(const std::string& path);
  bool HasTop() const { return m_depth > 0; }
  // Opens the named folder inside the deepest one and makes it the deepest. Its descriptor, or -1
  // with errno set (ENOTDIR or ELOOP: something that is no folder has the name), the chain as it
  // was.
  int Enter(const std::string& name);
  // Closes the deepest folder; the top stays.
  void Leave();
  // The deepest folder, opened again when it was closed; -1 with errno set when it can't be.
  int Fd();
  // Folders below the top.
  std::size_t Depth() const { return m_depth > 0 ? m_depth - 1 : 0; }
  // The name of the folder that many levels below the top (from 1).
  const std::string& Name(std::size_t level) const { return m_levels[level].name; }
  // Closes every folder, the top too.
  void Close();

 private:
  struct Level {
    std::string name;
    int fd = -1;  // -1 while closed
  };
  int FdAt(std::size_t index);

  std::size_t m_keepOpen;
  std::vector<Level> m_levels;  // kept when the path comes up, so their names keep their room
  std::size_t m_depth = 0;      // levels in use, the top included
};

}  // namespace platform
