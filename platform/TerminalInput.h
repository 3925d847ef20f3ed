#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/Error.h"

namespace platform {

// One line of the input, without its line end, after the prompt (if any) is written to `out`.
// When the input is a terminal its echo is off from before the prompt until the line is read, so
// a passphrase is not shown on the screen (and the terminal is as it was after, even when the
// read is interrupted). kNotFound at the end of the input before any line; kTooLarge for a line
// longer than maxBytes.
// Whether the stream is a terminal (someone watching it, not a file or a pipe).
bool IsTerminal(std::FILE* stream);

Expected<std::string> ReadLineUnechoed(std::FILE* in, std::FILE* out, std::string_view prompt,
                                       std::size_t maxBytes);

}  // namespace platform
