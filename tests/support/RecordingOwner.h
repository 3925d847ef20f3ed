#pragma once

#include <algorithm>
#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/CommandOwner.h"

namespace testsupport {

// A command owner that records what it is told and answers questions from a queue (the default
// answer once the queue is empty).
class RecordingOwner : public CommandOwner {
 public:
  void LogStatus(std::string_view text) override {
    status.append(text);
    ++statusCalls;
  }
  void ClearStatus() override { status.clear(); }
  void Tell(std::string_view text, Notice kind) override {
    told.push_back({std::string(text), kind});
  }
  using CommandOwner::Ask;
  bool Ask(std::string_view question, bool defaultAnswer, std::string_view details) override {
    asked.emplace_back(question);
    askedDetails.emplace_back(details);
    if (answers.empty()) return defaultAnswer;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
  }
  // Records the conflicts; answers with conflictAnswer for each when set, else the defaults.
  bool ChooseConflicts(std::span<const SyncConflict> list,
                       std::vector<ConflictChoice>& choices) override {
    conflicts.insert(conflicts.end(), list.begin(), list.end());
    if (conflictAnswer) choices.assign(list.size(), *conflictAnswer);
    return !declineConflicts;
  }
  bool FillInSettings() override {
    ++fillIns;
    return false;
  }
  void Progress(std::string_view, long long done, long long) override {
    ++progressCalls;
    lastProgress = done;
  }
  bool Interrupted() override {
    const auto now = std::chrono::steady_clock::now();
    if (interruptChecks > 0) longestWithoutCheck = std::max(longestWithoutCheck, now - lastCheck);
    lastCheck = now;
    ++interruptChecks;
    return interruptAfter >= 0 && interruptChecks > interruptAfter;
  }

  struct Told {
    std::string text;
    Notice kind;
  };
  std::string status;
  std::vector<Told> told;
  std::vector<std::string> asked;
  std::vector<std::string> askedDetails;
  std::vector<SyncConflict> conflicts;           // every conflict offered, in order
  std::optional<ConflictChoice> conflictAnswer;  // the answer to each; none: the defaults
  bool declineConflicts = false;  // the user would rather not choose now  // the details of each
                                  // question, in step with asked
  std::deque<bool> answers;
  int fillIns = 0;
  int progressCalls = 0;
  long long lastProgress = 0;
  long long interruptChecks = 0;
  long long interruptAfter = -1;  // Interrupted() turns true after this many checks (-1: never)
  int statusCalls = 0;
  // The longest a command went between two checks of Interrupted(): how long a Cancel waits.
  std::chrono::steady_clock::duration longestWithoutCheck{};
  std::chrono::steady_clock::time_point lastCheck;
};

}  // namespace testsupport
