/*
 * Carries out the command layer's exchanges with its user on a console. Status lines go to
 * standard output, while notices, questions, conflict prompts and the progress count go to
 * standard error, and answers are read from standard input. m_progressShown tracks whether a
 * progress line is on screen, and every other write to either stream clears it first so text does
 * not land after a half line. LogStatus keeps the last non-empty status line, which RepeatFailure
 * prints as the reason unless Tell has already reported something. The interrupt flag is set by
 * the signal handler that CatchInterrupts installs and read through Interrupted.
 */
#include "cli/ConsoleOwner.h"

#include <csignal>
#include <string>

#include "commands/Settings.h"
#include "platform/TerminalInput.h"

namespace {

// Written from a signal handler, so it is a volatile sig_atomic_t, the only type such a handler
// may store to safely.
volatile std::sig_atomic_t g_interrupted = 0;

void OnInterrupt(int) {
  g_interrupted = 1;
}

// fwrite with a length, so the text need not end in a NUL.
void Write(std::FILE* file, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), file);
}

}  // namespace

ConsoleOwner::ConsoleOwner(std::FILE* in, std::FILE* out, std::FILE* err, bool canAsk,
                           bool assumeYes)
    : m_in(in),
      m_out(out),
      m_err(err),
      m_canAsk(canAsk),
      m_assumeYes(assumeYes),
      m_showProgress(platform::IsTerminal(err)) {}

// The reset comes before the write, so calling this twice sends the erase sequence once.
void ConsoleOwner::ClearProgress() {
  if (!m_progressShown) return;
  m_progressShown = false;
  // Back to the line's start, and the line erased.
  Write(m_err, "\r\x1b[K");
  std::fflush(m_err);
}

// The flag is cleared first so an earlier interrupt does not end a new operation. SIGINT and
// SIGTERM share the same handler.
void ConsoleOwner::CatchInterrupts() {
  g_interrupted = 0;
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

// For example "Done.\r\n" becomes "Done.\n". A CR not followed by LF is kept.
void ConsoleOwner::LogStatus(std::string_view text) {
  // The log's lines end in CR LF; a terminal and a script want LF.
  std::string lines;
  lines.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    lines += text[i];
  }
  ClearProgress();
  Write(m_out, lines);
  std::fflush(m_out);
  // The last line that says something.
  std::string_view rest(lines);
  while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r')) rest.remove_suffix(1);
  // When the text holds no '\n', find_last_of returns npos and npos + 1 wraps to 0, so the whole
  // text is the last line. An all-blank text leaves the previous line in place.
  if (!rest.empty()) m_lastLine = rest.substr(rest.find_last_of('\n') + 1);
}

void ConsoleOwner::RepeatFailure(std::string_view command) {
  // Skipped when Tell has already explained something, so the same failure is not reported twice.
  if (m_told) return;
  ClearProgress();
  Write(m_err, "quillmere: ");
  Write(m_err, command);
  // With no status line seen, this prints "quillmere: upload failed". Otherwise it prints
  // "quillmere: upload: " followed by the last status line.
  Write(m_err, m_lastLine.empty() ? std::string_view(" failed") : std::string_view(": "));
  Write(m_err, m_lastLine);
  Write(m_err, "\n");
  std::fflush(m_err);
}

void ConsoleOwner::Tell(std::string_view text, Notice) {
  m_told = true;
  ClearProgress();
  Write(m_err, "quillmere: ");
  Write(m_err, text);
  Write(m_err, "\n");
  std::fflush(m_err);
}

// Answer order: --yes always wins, then a console that cannot ask takes the default, and only then
// is standard input read.
bool ConsoleOwner::Ask(std::string_view question, bool defaultAnswer, std::string_view details) {
  ClearProgress();
  if (!details.empty()) {
    Write(m_err, details);
    if (details.back() != '\n') Write(m_err, "\n");
  }
  Write(m_err, question);
  if (m_assumeYes) {
    Write(m_err, " yes (--yes)\n");
    return true;
  }
  if (!m_canAsk) {
    Write(m_err, defaultAnswer ? " yes" : " no");
    Write(m_err, " (the default: nobody can answer here; --yes answers yes)\n");
    return defaultAnswer;
  }
  Write(m_err, defaultAnswer ? " [Y/n] " : " [y/N] ");
  std::fflush(m_err);
  char line[64];
  // End of input or a read error takes the default. Only the first character counts, so "yes" is
  // Yes and an empty line takes the default.
  if (!std::fgets(line, sizeof line, m_in)) return defaultAnswer;
  if (line[0] == 'y' || line[0] == 'Y') return true;
  if (line[0] == 'n' || line[0] == 'N') return false;
  return defaultAnswer;
}

// Returns false only when the user quits; choices arrive already set to the defaults and are
// changed in place.
bool ConsoleOwner::ChooseConflicts(std::span<const SyncConflict> conflicts,
                                   std::vector<ConflictChoice>& choices) {
  // Without a terminal (or with --yes) the defaults stand: both versions kept, nothing lost.
  if (!m_canAsk || m_assumeYes) return true;
  ClearProgress();
  for (std::size_t i = 0; i < conflicts.size(); ++i) {
    const SyncConflict& conflict = conflicts[i];
    // The capital letter marks the choice already set for this conflict, which stays if the answer
    // is empty or unrecognised.
    const char* defaults = choices[i] == ConflictChoice::kKeepMine     ? "[M/s/b/q]"
                           : choices[i] == ConflictChoice::kTakeServer ? "[m/S/b/q]"
                                                                       : "[m/s/B/q]";
    std::string text = "Conflict " + std::to_string(i + 1) + " of " +
                       std::to_string(conflicts.size()) + ": " + conflict.path + ": " +
                       conflict.what + "\n  here:   " + conflict.mine +
                       "\n  server: " + conflict.theirs +
                       "\nKeep [m]ine, take the [s]erver's, keep [b]oth, or [q]uit without "
                       "changing anything? " +
                       defaults + " ";
    Write(m_err, text);
    std::fflush(m_err);
    char line[64];
    // At end of input this conflict and every later one keep their preset choices, and the sync
    // goes on.
    if (!std::fgets(line, sizeof line, m_in)) return true;
    switch (line[0]) {
      case 'm':
      case 'M':
        choices[i] = ConflictChoice::kKeepMine;
        break;
      case 's':
      case 'S':
        choices[i] = ConflictChoice::kTakeServer;
        break;
      case 'b':
      case 'B':
        choices[i] = ConflictChoice::kKeepBoth;
        break;
      case 'q':
      case 'Q':
        return false;
      default:
        break;
    }
  }
  return true;
}

// Reports every missing setting in one notice and returns false, so the command stops rather than
// asking for the settings.
bool ConsoleOwner::FillInSettings() {
  const TransferSettings settings = ReadTransferSettings();
  std::string missing;
  // Adds key to the list only when value is empty. Passing "" forces a key onto the list.
  const auto need = [&missing](const char* key, const std::string& value) {
    if (!value.empty()) return;
    if (!missing.empty()) missing += ", ";
    missing += key;
  };
  // With no Save Method set, the method itself is reported missing, along with user and pass.
  if (!settings.method) {
    need("Save Method (0, 1 or 2)", "");
    need(keys::kUser.name, settings.user);
    need(keys::kPass.name, settings.pass);
  } else {
    for (const StoreSetting setting : SettingsNeeded(*settings.method)) {
      need(SettingKey(setting).name, SettingValue(settings, setting));
    }
  }
  if (settings.encrypt && settings.passphrase.empty())
    need("passphrase (quillmere set passphrase)", "");
  Tell("the transfer settings are incomplete (missing: " + missing +
           "); set them with: quillmere set KEY VALUE",
       Notice::kError);
  return false;
}

// The first call always draws, because nothing is shown yet. For example, done 3 and total 10 with
// unit "links" draws "3 of 10 links ...", while a total of 0 or less leaves out "of".
void ConsoleOwner::Progress(std::string_view unit, long long done, long long total) {
  // Scripts read the status lines on standard output; the count goes to a terminal only, and
  // at most ten times a second.
  if (!m_showProgress) return;
  const auto now = std::chrono::steady_clock::now();
  // Calls within 100 ms of the last drawn line are dropped, so the count is drawn at most ten
  // times a second.
  if (m_progressShown && now - m_progressAt < std::chrono::milliseconds(100)) return;
  m_progressAt = now;
  std::string line = "\r" + std::to_string(done);
  if (total > 0) line += " of " + std::to_string(total);
  line += ' ';
  line += unit;
  line += " ...\x1b[K";
  Write(m_err, line);
  std::fflush(m_err);
  m_progressShown = true;
}

bool ConsoleOwner::Interrupted() {
  return g_interrupted != 0;
}
