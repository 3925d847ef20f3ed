#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Error.h"

namespace platform {

// Runs another program without a shell: its arguments as given, the input on its standard
// input, its standard output and error kept. Bounded: a run that outlasts its time, writes more
// than its limit, or is cancelled is killed (with what it started).
struct ProcessLimits {
  std::chrono::milliseconds total{std::chrono::minutes(5)};
  std::size_t maxOutput = std::size_t{1} << 20;  // standard output; error keeps its first 64 KiB
  std::function<bool()> interrupted;             // looked at every 50 ms; true kills the run
};
struct ProcessResult {
  int exitCode = -1;  // the program's exit status; -1 when a signal ended it
  std::string output;
  std::string errors;
};

// kNotFound when there is no such program on the PATH; kTooLarge, kTimeout, kCancelled; kIo when
// it can't be started.
Expected<ProcessResult> RunProcess(const std::string& program, const std::vector<std::string>& args,
                                   std::string_view input, const ProcessLimits& limits);

}  // namespace platform
