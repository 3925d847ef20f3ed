/*
 * Returns the running program's path read from the /proc/self/exe link, or empty when it can't be
 * read.
 */
#include "platform/ProgramFolder.h"

#include <unistd.h>

#include <climits>
#include <vector>

namespace platform {

std::string ExecutablePath() {
  std::vector<char> buffer(PATH_MAX + 1);
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) return {};
  return std::string(buffer.data(), static_cast<size_t>(n));
}

}  // namespace platform
