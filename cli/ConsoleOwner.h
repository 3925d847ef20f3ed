#pragma once

#include <chrono>
#include <cstdio>
#include <string>

#include "platform/CommandOwner.h"

// The command line as a command's owner: status lines on standard output, messages on standard
// error, questions asked on the terminal, or answered by default when there is none (or Yes for
// --yes). Ctrl-C asks the running command to stop. Progress goes to standard error, on one line
// written over and over, only when that is a terminal: a script's log gets no such line.
class ConsoleOwner : public CommandOwner {
 public:
  // canAsk: whether the input is a terminal someone can answer on.
  ConsoleOwner(std::FILE* in, std::FILE* out, std::FILE* err, bool canAsk, bool assumeYes);

  void LogStatus(std::string_view text) override;
  void ClearStatus() override {}
  void Tell(std::string_view text, Notice kind) override;
  using CommandOwner::Ask;
  // The details go first, to standard error, then the question.
  bool Ask(std::string_view question, bool defaultAnswer, std::string_view details) override;
  // Each conflict on the terminal, one question each; the defaults without one (or with --yes).
  bool ChooseConflicts(std::span<const SyncConflict> conflicts,
                       std::vector<ConflictChoice>& choices) override;
  bool FillInSettings() override;
  void Progress(std::string_view unit, long long done, long long total) override;
  bool Interrupted() override;

  // Makes Ctrl-C (SIGINT) and SIGTERM ask the command to stop instead of ending the process; an
  // earlier Ctrl-C is forgotten.
  static void CatchInterrupts();

  // After a command that failed: when nothing it said went to standard error, its last status
  // line goes there too ("quillmere: download: -ERR ..."), so a script's log says why.
  void RepeatFailure(std::string_view command);
  // Takes the progress line off the terminal before anything else is written there.
  void ClearProgress();

 private:
  std::FILE* m_in;
  std::FILE* m_out;
  std::FILE* m_err;
  bool m_canAsk;
  bool m_assumeYes;
  bool m_told = false;     // a message went to standard error
  std::string m_lastLine;  // the last status line, without its line end
  bool m_showProgress;     // standard error is a terminal
  bool m_progressShown = false;
  std::chrono::steady_clock::time_point m_progressAt;
};
