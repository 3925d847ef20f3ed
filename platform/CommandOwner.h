#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

// A folder or link that both sides of a two-way sync changed since they last agreed, in ways
// that don't go together: the user chooses which stays.
struct SyncConflict {
  std::string path;    // names below the root joined by "/": "News/Daily"
  std::string what;    // what happened, in the user's words
  std::string mine;    // this machine's version (an address, or what became of it)
  std::string theirs;  // the server copy's version
};
enum class ConflictChoice { kKeepMine, kTakeServer, kKeepBoth };

// Whoever runs a command: the main window or the command line. It is all a command needs of
// them: a status log, messages that want the user's attention, questions with a default answer,
// progress, the settings a transfer lacks, and a way to be interrupted. The model and the
// transfer engine report through it too; tests give them a recording one.
class CommandOwner {
 public:
  enum class Notice { kInformation, kError };

  virtual ~CommandOwner() = default;

  // Appends the text to the status log; the text brings its own line ends.
  virtual void LogStatus(std::string_view text) = 0;
  virtual void ClearStatus() = 0;
  // A message that needs the user's attention: a box in the window, standard error on the
  // command line.
  virtual void Tell(std::string_view text, Notice kind) = 0;
  // A question answered Yes (true) or No. Where nobody can answer, the default answer. The details,
  // when there are any, are the whole of what the question sums up (every link it names, one a
  // line): the window offers them beside the question, the command line prints them first.
  virtual bool Ask(std::string_view question, bool defaultAnswer, std::string_view details) = 0;
  bool Ask(std::string_view question, bool defaultAnswer) {
    return Ask(question, defaultAnswer, {});
  }
  // What to do with each conflict. choices comes in with one default per conflict (keep both:
  // nothing lost) and goes out with the user's; false when the user would rather not choose now
  // (the sync then changes nothing). Where nobody can answer, the defaults stand.
  virtual bool ChooseConflicts(std::span<const SyncConflict> conflicts,
                               std::vector<ConflictChoice>& choices) = 0;
  // The settings a transfer needs are missing: the window lets the user fill them in; true when
  // the user confirmed (the command then looks again), false to abandon the command.
  virtual bool FillInSettings() = 0;
  // Progress of long work: done of total units (total 0 when unknown).
  virtual void Progress(std::string_view unit, long long done, long long total) = 0;
  // Called often while a command waits on the network or works through many items; the window
  // answers its events here. True once the user asked to stop.
  virtual bool Interrupted() = 0;
};
