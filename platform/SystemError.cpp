/*
 * Turns an errno into an Error: ENOENT becomes kNotFound, any other code kIo.
 */
#include "platform/SystemError.h"

#include <cerrno>
#include <cstring>

namespace platform {

Error SystemError(const std::string& what, int err) {
  return Error(err == ENOENT ? Error::Kind::kNotFound : Error::Kind::kIo,
               what + ": " + std::strerror(err));
}

}  // namespace platform
