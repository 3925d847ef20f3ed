#include "platform/TerminalInput.h"

#include <termios.h>
#include <unistd.h>

namespace platform {

Expected<std::string> ReadLineUnechoed(std::FILE* in, std::FILE* out, std::string_view prompt,
                                       std::size_t maxBytes) {
  const int fd = ::fileno(in);
  termios shown{};
  const bool terminal = fd >= 0 && ::tcgetattr(fd, &shown) == 0;
  if (terminal) {
    termios hidden = shown;
    hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    hidden.c_lflag |= ECHONL;  // the line end still shows, so the next prompt starts a new line
    ::tcsetattr(fd, TCSAFLUSH, &hidden);
  }
  // Only now: whatever is typed after the prompt is not shown.
  if (!prompt.empty()) {
    std::fwrite(prompt.data(), 1, prompt.size(), out);
    std::fflush(out);
  }
  std::string line;
  bool ended = false;
  bool tooLong = false;
  for (int c; (c = std::fgetc(in)) != EOF;) {
    if (c == '\n') {
      ended = true;
      break;
    }
    if (line.size() == maxBytes) {
      tooLong = true;  // read on to the line's end, so nothing of it is left for the shell
      continue;
    }
    line += static_cast<char>(c);
  }
  if (terminal) ::tcsetattr(fd, TCSAFLUSH, &shown);
  if (tooLong) {
    return Fail(Error::Kind::kTooLarge,
                "the line is longer than " + std::to_string(maxBytes) + " bytes");
  }
  if (!ended && line.empty()) return Fail(Error::Kind::kNotFound, "the input ended before a line");
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

bool IsTerminal(std::FILE* stream) {
  return ::isatty(::fileno(stream)) == 1;
}

}  // namespace platform
