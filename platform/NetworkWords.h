#pragma once

#include <chrono>
#include <string>
#include <string_view>

// The words every transfer uses for how it stopped, by any way and any protocol, so a user reads
// the same line whether mail or FTP ran out of time.
namespace platform {

inline constexpr std::string_view kNoAnswerText = "server did not answer in time";
inline constexpr std::string_view kCancelledText = "transfer cancelled";
inline constexpr std::string_view kConnectionLostText = "connection lost";

// A transfer that its whole time limit ended.
inline std::string TimeLimitText(std::chrono::milliseconds limit) {
  return "transfer stopped at its time limit of " + std::to_string((limit.count() + 999) / 1000) +
         " s";
}

}  // namespace platform
