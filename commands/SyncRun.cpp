// One sync both ways: fetch, scan, merge against the base, ask what must be asked, change the
// Favorites folder, replace the server copy while it is still the one fetched, write the base.
// What the model hands back as values becomes status lines and questions here.
#include "commands/SyncRun.h"

#include <ctime>
#include <map>

#include "model/FavoritesList.h"
#include "model/SyncBase.h"
#include "model/SyncMerge.h"
#include "platform/Counted.h"

namespace commands {
namespace {

// Lines of changes that could not be made, beyond this many, are counted, not listed.
constexpr std::size_t kListedAtMost = 100;
// The status text is handed over in pieces of about this size.
constexpr std::size_t kStatusPiece = 1 << 20;
// The mass-deletion guard: more than this share of a side's links, and more than this many.
constexpr std::size_t kGuardShare = 20;  // 1/20 = 5%
// This works with kGuardShare in TooMany. Each side's deletions are judged against that side's own
// link count.
constexpr std::size_t kGuardLinks = 10;

// Turns a refusal from the folder target into the words after "Not changed here: ". link picks the
// file or folder wording. A reason not listed falls back to the system's text, or to a general
// phrase when that is empty.
std::string Why(const SyncWhy& why, bool link) {
  switch (why.reason) {
    case SyncReason::kNameRefused:
      return link ? "the name can't be a file name here" : "the name can't be a folder name here";
    case SyncReason::kSomethingElse:
      return "something else of that name is there";
    case SyncReason::kPathTooLong:
      return "the path is too long";
    case SyncReason::kUnsavableAddress:
      return "the shortcut can't be saved";
    case SyncReason::kEncoding:
      return "the new address can't be written in its encoding";
    case SyncReason::kChanged:
      return "it changed since the Favorites folder was read";
    case SyncReason::kTrashRefused:
      return "its old content can't be moved to the trash; " + why.system;
    case SyncReason::kOldInTrash:
      return why.system + "; the old one is in the trash";
    default:
      break;
  }
  return why.system.empty() ? "it can't be changed" : why.system;
}

// Gathers status lines and hands them over in large pieces.
class Lines {
 public:
  explicit Lines(CommandOwner& owner) : m_owner(owner) {}
  // Flushing in the destructor means every early return in RunSync still logs the lines gathered
  // so far.
  ~Lines() { Flush(); }
  void Add(const std::string& line) {
    m_text += line;
    m_text += "\r\n";
    // Once 1 MiB of text has gathered, it goes out at once, so a sync with very many changes does
    // not hold all its lines until the end.
    if (m_text.size() >= kStatusPiece) Flush();
  }
  // RunSync flushes before asking the owner anything, so the log is current when a question
  // appears.
  void Flush() {
    if (!m_text.empty()) m_owner.LogStatus(m_text);
    m_text.clear();
  }

 private:
  CommandOwner& m_owner;
  std::string m_text;
};

// The counts appear in the order added, deleted, moved, replaced. Only the replaced count goes
// through Counted, which picks "address" or "addresses".
std::string CountsLine(const char* side, int added, int deleted, int moved, int changed) {
  return std::string(side) + ": " + std::to_string(added) + " added, " + std::to_string(deleted) +
         " deleted, " + std::to_string(moved) + " moved, " +
         platform::Counted(static_cast<std::size_t>(changed), "address", "addresses") + " replaced";
}

// What the Favorites folder's changes say, line by line, and their counts.
class LocalLines : public LocalChangeReport {
 public:
  // Receives each change ApplySyncPlan reports. It adds to the summary's local counts, writes
  // lines, counts done and failed changes, and passes progress and interruption between the owner
  // and the apply.
  LocalLines(CommandOwner& owner, Lines& lines, bool dryRun, SyncSummary& summary)
      : m_owner(owner), m_lines(lines), m_dryRun(dryRun), m_summary(summary) {}

  void Changed(const LocalChange& change) override {
    // Every failure is counted, but only the first kListedAtMost get a line; Finish sums up the
    // rest in one line.
    if (!change.done) {
      ++m_failed;
      if (m_failed <= kListedAtMost) {
        m_lines.Add("Not changed here: " + change.path + ": " + Why(change.why, change.link));
      }
      return;
    }
    ++m_done;
    const std::string url(change.url);
    switch (change.kind) {
      case LocalChange::Kind::kFolderMade:
        ++m_summary.localAdded;
        // Made folders and links get a line only in a dry run. A real sync reports them only in
        // the counts.
        if (m_dryRun) m_lines.Add("would make the folder here: " + change.path);
        break;
      case LocalChange::Kind::kLinkMade:
        ++m_summary.localAdded;
        if (m_dryRun) m_lines.Add("would add here: " + change.path + "\t" + url);
        break;
      case LocalChange::Kind::kAddressChanged:
        ++m_summary.localChanged;
        m_lines.Add((m_dryRun ? "would replace the address here: " : "Address replaced here: ") +
                    change.path + ": " + std::string(change.oldUrl) + " -> " + url +
                    (m_dryRun ? "" : " (the old shortcut is in the trash)"));
        break;
      case LocalChange::Kind::kMoved:
        // A move that only puts something out of the way is listed but not counted as moved.
        if (!change.aside) ++m_summary.localMoved;
        m_lines.Add((m_dryRun ? "would move here: " : "Moved here: ") + change.path + " -> " +
                    change.newPath + (change.aside ? " (out of the way)" : ""));
        break;
      case LocalChange::Kind::kTrashed: {
        // Adds change.links when it is above zero, otherwise one. A folder holding 12 links adds
        // 12, and an empty one adds 1.
        m_summary.localDeleted += static_cast<int>(change.links > 0 ? change.links : 1);
        std::string what = change.link ? change.path
                                       : "the folder " + change.path + " with " +
                                             platform::Counted(change.links, "link", "links");
        m_lines.Add(m_dryRun ? "would delete here: " + what
                             : "Deleted here: " + what + " (in the trash)");
        break;
      }
    }
  }
  bool Stop(std::size_t visited) override {
    // The total is passed as 0. A true return from Interrupted ends the apply, which RunSync sees
    // as changed.stopped.
    m_owner.Progress("favorites", static_cast<long long>(visited), 0);
    return m_owner.Interrupted();
  }
  // Called only after the real apply, once every change has been reported.
  void Finish() {
    if (m_failed > kListedAtMost) {
      m_lines.Add("... and " + std::to_string(m_failed - kListedAtMost) +
                  " more not changed here, not listed one by one.");
    }
  }
  std::size_t Failed() const { return m_failed; }
  std::size_t Done() const { return m_done; }

 private:
  CommandOwner& m_owner;
  Lines& m_lines;
  bool m_dryRun;
  SyncSummary& m_summary;
  std::size_t m_failed = 0;
  std::size_t m_done = 0;
};

// A dry run's Favorites folder: everything would work.
class NoFolder : public SyncFolderTarget {
 public:
  // Every step reports success without touching the disk, so a dry run walks the whole plan as if
  // it all worked.
  bool MakeFolder(Folder, std::string_view, SyncWhy&) override { return true; }
  bool MakeLink(Folder, std::string_view, std::string_view, SyncWhy&) override { return true; }
  bool ChangeAddress(Folder, std::string_view, std::string_view, std::string_view,
                     SyncWhy&) override {
    return true;
  }
  bool Move(Folder, std::string_view, bool, std::string_view, Folder, std::string_view,
            SyncWhy&) override {
    return true;
  }
  bool Trash(Folder, std::string_view, bool, std::string_view, SyncWhy&) override { return true; }
};

// What the server copy gains and loses, from the plan, as lines and counts.
void ServerLines(const SyncPlan& plan, Lines& lines, bool dryRun, SyncSummary& summary) {
  // Both loops skip index 0, and a parent of 0 marks a top-level node.
  const std::span<const SideNode> server = plan.Server();
  const std::span<const PlannedNode> planned = plan.Planned();
  for (std::uint32_t j = 1; j < server.size(); ++j) {
    const SideNode& node = server[j];
    // Nodes whose role is not kSynced are neither counted nor listed.
    if (node.role != SideNode::Role::kSynced) continue;
    const std::string path = SidePath(server, j);
    // No planned place means the node is deleted from the server copy.
    if (node.planned == kNoIndex) {
      const SideNode& parent = server[node.parent];
      // Each deleted link counts, even inside a deleted folder. A deleted folder counts, and gets
      // a line, only when its parent stays. Deleting folder A holding three links and an empty
      // subfolder B adds 4 and lists only A.
      const bool parentGoes =
          node.parent != 0 && parent.planned == kNoIndex && parent.role == SideNode::Role::kSynced;
      if (node.node->IsLink()) ++summary.serverDeleted;
      if (parentGoes) continue;
      if (!node.node->IsLink()) ++summary.serverDeleted;
      lines.Add(dryRun ? "would delete on the server: " + path
                       : "Deleted from the server copy: " + path + " (kept in the history)");
      continue;
    }
    const PlannedNode& now = planned[node.planned];
    // The node counts as moved when its planned parent maps back to a different server node or its
    // name changed, so a rename in place counts as a move.
    const bool moved =
        planned[now.parent].server != node.parent || now.node->Name() != node.node->Name();
    if (moved) {
      ++summary.serverMoved;
      lines.Add((dryRun ? "would move on the server: " : "Moved on the server: ") + path + " -> " +
                PlannedPath(planned, node.planned));
    }
    // A link that is both moved and given a new address adds to both counts and gets two lines.
    if (node.node->IsLink() && now.node->Url() != node.node->Url()) {
      ++summary.serverChanged;
      lines.Add((dryRun ? "would replace the address on the server: "
                        : "Address replaced on the server: ") +
                PlannedPath(planned, node.planned) + ": " + std::string(node.node->Url()) + " -> " +
                std::string(now.node->Url()));
    }
  }
  for (std::uint32_t p = 1; p < planned.size(); ++p) {
    // Planned nodes with no server counterpart are additions. They are always counted but listed
    // only in a dry run.
    if (planned[p].server != kNoIndex) continue;
    ++summary.serverAdded;
    if (!dryRun) continue;
    const FavoriteNode* node = planned[p].node;
    lines.Add(node->IsLink() ? "would add on the server: " + PlannedPath(planned, p) + "\t" +
                                   std::string(node->Url())
                             : "would make the folder on the server: " + PlannedPath(planned, p));
  }
}

// kAsk, and any other value, fall to kKeepBoth, the same choice the dialog starts from.
ConflictChoice ChoiceFor(OnConflict onConflict) {
  switch (onConflict) {
    case OnConflict::kLocal:
      return ConflictChoice::kKeepMine;
    case OnConflict::kServer:
      return ConflictChoice::kTakeServer;
    default:
      return ConflictChoice::kKeepBoth;
  }
}

std::string Resolution(ConflictChoice choice) {
  switch (choice) {
    case ConflictChoice::kKeepMine:
      return "this machine's version kept";
    case ConflictChoice::kTakeServer:
      return "the server's version taken";
    case ConflictChoice::kKeepBoth:
      break;
  }
  return "both kept";
}

// Both limits must be passed. 11 deleted of 200 trips the guard (11 > 10 and 11 × 20 = 220 > 200);
// 11 of 220 does not (220 is not above 220), and neither does 10 of 50.
bool TooMany(std::size_t deleted, std::size_t total) {
  return deleted > kGuardLinks && deleted * kGuardShare > total;
}

// The paths of the links each side would lose, one a line, for the guard's details.
std::string LostLinks(const SyncPlan& plan) {
  std::string details;
  // Only synced links with no planned place are listed, not folders, each prefixed by its side.
  // The text becomes the details of the guard's question.
  const auto side = [&](std::span<const SideNode> nodes, const char* where) {
    for (std::uint32_t i = 1; i < nodes.size(); ++i) {
      const SideNode& node = nodes[i];
      if (node.role == SideNode::Role::kSynced && node.planned == kNoIndex && node.node->IsLink()) {
        details += where + SidePath(nodes, i) + "\n";
      }
    }
  };
  side(plan.Local(), "here: ");
  side(plan.Server(), "server: ");
  return details;
}

// What a conflict says, to know it again in a try that starts over.
std::string Signature(const SyncConflict& conflict) {
  // Joins the path, what happened and both versions with newlines. Two conflicts that read the
  // same share one remembered answer.
  return conflict.path + '\n' + conflict.what + '\n' + conflict.mine + '\n' + conflict.theirs;
}

// The local time, "2026-12-11 14:05:09": to the second, so the window tells a sync another run
// made from the one before it.
std::string Now() {
  const std::time_t now = std::time(nullptr);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
  return stamp;
}

}  // namespace

SyncConflict ConflictInWords(const MergeConflict& c) {
  SyncConflict words;
  words.path = c.path;
  // Adds " at <path>" only when that side's version sits somewhere other than the conflict's path.
  // With no address, the text starts with "at ".
  const auto where = [](const std::string& url, const std::string& path, const std::string& at) {
    std::string text = url;
    if (path != at) text += (text.empty() ? "at " : " at ") + path;
    return text;
  };
  // Built for every kind, but read only by the two folder-deleted cases that have changes inside.
  const std::string inside =
      platform::Counted(c.changedInside, "link in it was", "links in it were") +
      " added or changed";
  switch (c.kind) {
    case MergeConflict::Kind::kTwoAddresses:
      words.what = c.added ? "added on both sides with different addresses"
                           : "its address was changed on both sides";
      words.mine = where(c.mineUrl, c.minePath, c.path);
      words.theirs = where(c.theirsUrl, c.theirsPath, c.path);
      break;
    case MergeConflict::Kind::kDeletedHere:
      words.what = c.folder ? "folder deleted here, moved on the server"
                            : "deleted here, changed on the server";
      words.mine = "deleted";
      words.theirs = where(c.theirsUrl, c.theirsPath, c.path);
      break;
    case MergeConflict::Kind::kDeletedThere:
      words.what = c.folder ? "folder deleted on the server, moved here"
                            : "deleted on the server, changed here";
      words.mine = where(c.mineUrl, c.minePath, c.path);
      words.theirs = "deleted";
      break;
    case MergeConflict::Kind::kFolderDeletedHere:
      words.what = c.changedInside > 0 ? "folder deleted here; on the server " + inside
                                       : "folder deleted here, moved on the server";
      words.mine = "deleted";
      words.theirs = "the folder as the server copy has it";
      break;
    case MergeConflict::Kind::kFolderDeletedThere:
      words.what = c.changedInside > 0 ? "folder deleted on the server; here " + inside
                                       : "folder deleted on the server, moved here";
      words.mine = "the folder as this machine has it";
      words.theirs = "deleted";
      break;
  }
  return words;
}

Outcome RunSync(SyncSides& sides, CommandOwner& owner, const SyncBothWaysOptions& options,
                std::span<const std::string> exclusions, SyncSummary* summaryOut) {
  SyncSummary ignored;
  // Callers may pass null; the counts then go to a local that is dropped.
  SyncSummary& summary = summaryOut ? *summaryOut : ignored;
  // The user's choices, by what the conflict says: a try that starts again asks nothing twice.
  std::map<std::string, ConflictChoice> answered;
  // Cleared once, before the first try, not at the start of each try.
  summary = {};
  // Only a kChanged refusal from Replace continues this loop; every other path returns. So
  // kSyncTries bounds how often the server copy is fetched.
  for (int attempt = 1; attempt <= kSyncTries; ++attempt) {
    // What this machine changed in an earlier try stays counted; the server's counts are this
    // try's.
    summary.serverAdded = summary.serverDeleted = summary.serverMoved = summary.serverChanged = 0;
    summary.conflicts = 0;
    // Stamped at the start of each try, so a sync that starts again reports the time of its last
    // try.
    summary.when = Now();
    // The server copy, whole, and kept before anything changes.
    Expected<ServerCopy> fetched = sides.Fetch();
    if (!fetched) {
      sides.TellStoreFailure(fetched.error());
      return Outcome::kFailed;
    }
    // bytes may be absent. When present, they must end on a whole line, or the sync stops before
    // keeping or changing anything.
    if (fetched->bytes && !IsWholeList(*fetched->bytes)) {
      owner.LogStatus(
          "The server copy ends in the middle of a line: it was cut off on its way, so nothing "
          "was synced.\r\n");
      return Outcome::kFailed;
    }
    // Each try keeps its own fetch, so a retry keeps the copy fetched again; KeepInHistory skips
    // one identical to the newest. A dry run keeps nothing.
    if (fetched->bytes && !options.dryRun) sides.KeepInHistory(*fetched->bytes);
    // A stop here ends the run as a failure after the fetch and the history step.
    if (!sides.Reached(SyncStep::kFetched)) return Outcome::kFailed;

    FavoritesTree server;
    if (fetched->bytes) LoadText(server, *fetched->bytes);
    FavoritesTree local;
    const ScanReport scan = sides.ScanLocal(local);
    if (scan.stopped) {
      owner.LogStatus("Sync stopped while reading the Favorites folder: nothing was changed.\r\n");
      return Outcome::kFailed;
    }
    FavoritesTree base;
    const std::optional<std::string> baseBytes = sides.ReadBase();
    if (baseBytes) LoadText(base, *baseBytes);
    // A base that reads but holds no entries counts as no base for the notes below, yet is still
    // passed to the merge.
    const bool hasBase = baseBytes && base.Root() && base.Root()->firstChild;

    // Only a missing or unreadable base holds back an automatic run; an empty one does not.
    if (options.automatic && !baseBytes) {
      owner.LogStatus(
          "The first sync of this machine with this server waits for you: sync by hand once, "
          "after a look at the preview.\r\n");
      return Outcome::kDeclined;
    }
    MergeInput input;
    input.base = &base;
    input.local = &local;
    input.server = &server;
    input.exclusions = exclusions;
    // An empty or unreadable Favorites folder shows no deletions while the server copy holds
    // something; neither does a missing or empty server copy while the folder holds something.
    const bool localHolds = local.Root() && local.Root()->firstChild;
    const bool serverHolds = server.Root() && server.Root()->firstChild;
    // When both sides are empty, both flags are true. An incomplete scan turns local deletions off
    // even when the folder holds links.
    input.localDeletionsCount = scan.Complete() && (localHolds || !serverHolds);
    input.serverDeletionsCount = serverHolds || !localHolds;
    Lines lines(owner);
    if (hasBase && !input.localDeletionsCount) {
      lines.Add(std::string(scan.Complete() ? "The Favorites folder is empty"
                                            : "The Favorites folder could not be read whole") +
                ", so nothing is deleted from the server copy this time.");
    }
    if (hasBase && !input.serverDeletionsCount) {
      lines.Add("The server copy is empty or missing, so nothing is deleted here this time.");
    }
    // This first merge finds the conflicts. When there are any, the merge runs again below with
    // the choices filled in.
    SyncPlan plan = MergeThreeWays(input);

    // Conflicts: chosen once, here or by the option; the defaults keep both.
    if (!plan.Conflicts().empty()) {
      summary.conflicts = static_cast<int>(plan.Conflicts().size());
      ConflictChoices chosen;
      std::vector<SyncConflict> words;
      std::vector<ConflictChoice> choices;
      std::vector<std::uint64_t> keys;
      for (const MergeConflict& conflict : plan.Conflicts()) {
        SyncConflict said = ConflictInWords(conflict);
        // A conflict answered in an earlier try takes that answer and is neither asked nor listed
        // again.
        const auto before = answered.find(Signature(said));
        if (before != answered.end()) {
          chosen[conflict.key] = before->second;
          continue;
        }
        words.push_back(std::move(said));
        keys.push_back(conflict.key);
        // Under kAsk each choice starts as kKeepBoth, which stands whenever the dialog is not
        // shown, as in a dry run.
        choices.push_back(options.onConflict == OnConflict::kAsk ? ConflictChoice::kKeepBoth
                                                                 : ChoiceFor(options.onConflict));
      }
      // A background run never shows the dialog. Unanswered conflicts under kAsk end it before
      // anything changes, while earlier answers and a fixed option let it go on.
      if (options.automatic && options.onConflict == OnConflict::kAsk && !words.empty()) {
        for (const SyncConflict& conflict : words) {
          lines.Add("Conflict at " + conflict.path + ": " + conflict.what + ".");
        }
        lines.Add("Nothing was changed: " +
                  platform::Counted(words.size(), "conflict waits", "conflicts wait") +
                  " for your choice. Sync by hand to choose.");
        return Outcome::kDeclined;
      }
      if (options.onConflict == OnConflict::kAsk && !words.empty() && !options.dryRun) {
        // Flushed first so the log is current while the user chooses. A cancelled dialog returns
        // before the folder or the server is touched.
        lines.Flush();
        if (!owner.ChooseConflicts(words, choices)) {
          lines.Add("Nothing was changed: the conflicts wait for your choice.");
          return Outcome::kDeclined;
        }
      }
      for (std::size_t i = 0; i < keys.size(); ++i) {
        chosen[keys[i]] = choices[i];
        // Recorded so that a retry after a kChanged refusal reuses these answers.
        answered[Signature(words[i])] = choices[i];
      }
      for (std::size_t i = 0; i < words.size(); ++i) {
        lines.Add("Conflict at " + words[i].path + ": " + words[i].what + "; " +
                  Resolution(choices[i]) + ".");
      }
      input.choices = &chosen;
      // The plan is rebuilt with the choices, and the guard and all the counts below use this
      // second plan.
      plan = MergeThreeWays(input);
    }

    // The mass-deletion guard.
    const bool localGuard = TooMany(plan.LocalLinksDeleted(), plan.LocalLinks());
    const bool serverGuard = TooMany(plan.ServerLinksDeleted(), plan.ServerLinks());
    // A dry run only reports that the guard would trip. The line gives both sides' numbers even
    // when only one side tripped it.
    if ((localGuard || serverGuard) && options.dryRun) {
      lines.Add("A sync would ask first: it deletes " + std::to_string(plan.LocalLinksDeleted()) +
                " of the " + platform::Counted(plan.LocalLinks(), "link", "links") + " here and " +
                std::to_string(plan.ServerLinksDeleted()) + " of the " +
                platform::Counted(plan.ServerLinks(), "link", "links") + " of the server copy.");
    } else if (localGuard || serverGuard) {
      const std::string question =
          "This sync would delete " + std::to_string(plan.LocalLinksDeleted()) + " of the " +
          platform::Counted(plan.LocalLinks(), "link", "links") + " in the Favorites folder and " +
          std::to_string(plan.ServerLinksDeleted()) + " of the " +
          platform::Counted(plan.ServerLinks(), "link", "links") +
          " of the server copy. Sync anyway? (What is deleted here goes to the trash; what is "
          "deleted from the server stays in the history of server copies.)";
      lines.Flush();
      if (options.automatic) {
        // The automatic line reuses the question's first sentence without the offer, so its
        // numbers match what a run by hand would ask.
        lines.Add(question.substr(0, question.find(" Sync anyway?")) +
                  ": nothing was changed. Sync by hand to confirm.");
        return Outcome::kDeclined;
      }
      // assumeYes skips the question. Otherwise a refusal ends the run with nothing changed.
      if (!options.assumeYes && !owner.Ask(question, false, LostLinks(plan))) {
        lines.Add("Nothing was changed.");
        return Outcome::kDeclined;
      }
    }

    if (options.dryRun) {
      NoFolder nowhere;
      LocalLines local(owner, lines, true, summary);
      // The dry run goes through the same apply as a real one, against NoFolder, so its local
      // lines and counts come from the same code.
      ApplySyncPlan(plan, nowhere, local);
      ServerLines(plan, lines, true, summary);
      lines.Add(CountsLine("Favorites folder (dry run, nothing changed)", summary.localAdded,
                           summary.localDeleted, summary.localMoved, summary.localChanged));
      lines.Add(CountsLine("Server copy (dry run, nothing changed)", summary.serverAdded,
                           summary.serverDeleted, summary.serverMoved, summary.serverChanged));
      return Outcome::kDone;
    }

    // The Favorites folder first: a sync cut off later is finished by the next one.
    LocalLines localLines(owner, lines, false, summary);
    FavoritesTree now;
    // now receives the tree as the folder ends up, which BaseAfterSync needs when not everything
    // went as planned.
    const LocalOutcome changed = ApplySyncPlan(plan, sides.Folder(), localLines, &now);
    localLines.Finish();
    if (changed.stopped) {
      lines.Add(
          "Sync stopped before the end: the server copy was not replaced. The next sync "
          "finishes it.");
      return Outcome::kFailed;
    }
    if (!sides.Reached(SyncStep::kLocalChanged)) return Outcome::kFailed;

    // Built from the merged result, not from what the disk accepted, so the server copy gets the
    // whole merge even where local changes failed.
    std::string list = BuildText(plan.Result());
    if (list.size() > kMaxListBytes) {
      lines.Add("The merged list is larger than " + BoundInWords(kMaxListBytes) +
                ": the server copy was not replaced.");
      return Outcome::kFailed;
    }
    // Replace is skipped when the merged text equals the fetched bytes. A missing server copy is
    // always written.
    const bool serverChanges = !fetched->bytes || list != *fetched->bytes;
    if (serverChanges) {
      const Expected<std::string> replaced = sides.Replace(list, fetched->token);
      if (!replaced) {
        // kChanged means the server copy is no longer the one fetched. The next try fetches, keeps
        // and merges again.
        if (replaced.error().Is(Error::Kind::kChanged) && attempt < kSyncTries) {
          lines.Add("The server copy changed while this sync ran: starting again.");
          continue;
        }
        if (replaced.error().Is(Error::Kind::kChanged)) {
          lines.Add("The server copy kept changing while this sync ran (" +
                    std::to_string(kSyncTries) +
                    " tries), so it was not replaced. Sync again later.");
        } else {
          // Flushed so that the store's own failure message follows the lines already gathered.
          lines.Flush();
          sides.TellStoreFailure(replaced.error());
          lines.Add("The server copy was not replaced; the next sync finishes this one.");
        }
        return Outcome::kFailed;
      }
    }
    if (!sides.Reached(SyncStep::kReplaced)) return Outcome::kFailed;

    // The base last: what both sides now hold alike.
    std::string baseList;
    // When the apply went as planned and nothing was excluded, the merged list is what both sides
    // hold. Otherwise the base is worked out from the result, the folder as it is now, the old
    // base and the exclusions.
    if (changed.AsPlanned() && !plan.HasExclusions()) {
      baseList = list;
    } else {
      baseList = BuildText(BaseAfterSync(plan.Result(), now, &base, exclusions));
    }
    // A failed base write is reported but does not fail the sync, since both sides are already
    // changed.
    if (!sides.WriteBase(baseList)) {
      lines.Add(
          "The base of this sync can't be written to the state folder: the next sync compares "
          "with the earlier one.");
    }
    // The server lines are added only now, after the apply and the base write, just ahead of the
    // two count lines.
    ServerLines(plan, lines, false, summary);
    lines.Add(CountsLine("Favorites folder", summary.localAdded, summary.localDeleted,
                         summary.localMoved, summary.localChanged));
    lines.Add(serverChanges ? CountsLine("Server copy", summary.serverAdded, summary.serverDeleted,
                                         summary.serverMoved, summary.serverChanged)
                            : "Server copy: unchanged");
    // Counts local changes that went through and whether the server copy was rewritten; local
    // failures do not count.
    summary.changedSomething = serverChanges || localLines.Done() > 0;
    // Called only here, after every step, so DiskSides holds a copy only for a sync that got this
    // far.
    sides.Synced(list);
    // A disk that took none of what there was to change is no success.
    return localLines.Failed() > 0 && localLines.Done() == 0 ? Outcome::kFailed : Outcome::kDone;
  }
  // Reached only when kSyncTries is below one, since the last try returns on kChanged instead of
  // continuing.
  return Outcome::kFailed;
}

}  // namespace commands
