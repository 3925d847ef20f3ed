#pragma once

#include <string>

#include "platform/Error.h"

namespace platform {

// A step the system refused, in the user's words: "<what>: <the system's reason>" ("the folder
// can't be made: Read-only file system"). A missing file or folder is kNotFound, anything else
// kIo.
Error SystemError(const std::string& what, int err);

}  // namespace platform
