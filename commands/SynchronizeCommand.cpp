// Synchronize, and the merge it shares with the bookmarks import: what the merge tells becomes
// status lines here, and a question before any address is replaced.
#include <array>
#include <optional>

#include "commands/CommandSupport.h"
#include "commands/TreePaths.h"
#include "model/DiskTarget.h"
#include "model/DryRunTarget.h"
#include "model/MergedFolders.h"
#include "platform/CommandOwner.h"
#include "platform/Counted.h"

namespace commands {
namespace {

// Lines of files left alone or not written beyond this many are counted, not listed: a server
// copy of a million names that can't be written here is not a million lines.
constexpr std::size_t kListedAtMost = 100;
// The status text is handed over in pieces of about this size, never a line at a time.
constexpr std::size_t kStatusPiece = 1 << 20;

// A link is a file of its name with ".url" on disk; that is the name the user finds.
std::string FileOf(const SyncChange& change) {
  std::string path = NodePath(change.node);
  if (change.IsLink()) path += ".url";
  return path;
}

std::string Why(const SyncChange& change) {
  const std::string system(change.system);
  switch (change.reason) {
    case SyncReason::kNameRefused:
      return change.IsLink() ? "the name can't be a file name here"
                             : "the name can't be a folder name here";
    case SyncReason::kSomethingElse:
      return "something else of that name is there";
    case SyncReason::kPathTooLong:
      return "the path is too long";
    case SyncReason::kUnsavableAddress:
      return "the shortcut can't be saved";
    case SyncReason::kTooLarge:
      return "it is too large to be a shortcut";
    case SyncReason::kNotAFile:
      return "it is not a shortcut file";
    case SyncReason::kNotAShortcut:
      return "it is not a shortcut this program can read";
    case SyncReason::kUnreadable:
      return "the file of its name can't be read";
    case SyncReason::kEncoding:
      return "the new address can't be written in its encoding";
    case SyncReason::kChanged:
      return "it changed since the Favorites folder was read";
    case SyncReason::kTrashRefused:
      return "its old content can't be moved to the trash; " + system;
    case SyncReason::kOldInTrash:
      return system + "; the old one is in the trash";
    case SyncReason::kAddressKept:
      return "you chose to keep its address " + std::string(change.oldUrl) +
             " (the server copy has " + std::string(change.url) + ")";
    case SyncReason::kSystem:
      return system;
    case SyncReason::kNone:
      break;
  }
  return "it can't be written";
}

// Passes the progress on and asks whether the user wants to stop.
class Paced : public SyncReport {
 public:
  Paced(CommandOwner& owner, const FavoritesTree& source)
      : m_owner(owner), m_total(static_cast<long long>(source.NodeCount())) {}
  bool Stop(std::size_t visited) override {
    m_owner.Progress("favorites", static_cast<long long>(visited), m_total);
    return m_owner.Interrupted();
  }

 protected:
  CommandOwner& m_owner;

 private:
  long long m_total;
};

// The addresses a merge would replace, for the question before it writes.
class Replacements : public Paced {
 public:
  using Paced::Paced;
  void Add(const SyncChange& change) override {
    if (change.kind != SyncChange::Kind::kAddressReplaced) return;
    ++count;
    list += NodePath(change.node) + ": " + std::string(change.oldUrl) + " -> " +
            std::string(change.url) + "\n";
  }

  std::size_t count = 0;
  std::string list;  // one line each: "News/Daily: http://old/ -> http://new/"
};

// What the merge did (or, in a dry run, would do), as status lines: every replaced address (and
// in a dry run every folder and link it would create), the first kListedAtMost files left alone
// or not written, and one line of counts.
class StatusLines : public Paced {
 public:
  StatusLines(CommandOwner& owner, const FavoritesTree& source, bool dryRun)
      : Paced(owner, source), m_dryRun(dryRun) {}

  void Appended(const FavoriteNode* copy) override { m_trail.added.push_back(copy); }
  void Add(const SyncChange& change) override {
    ++m_counts[static_cast<std::size_t>(change.kind)];
    if (IsDiskRefusal(change.reason)) ++m_diskRefusals;
    // What lies on disk there is not what the tree says.
    if (change.kind == SyncChange::Kind::kAddressReplaced ||
        change.kind == SyncChange::Kind::kLeftAlone ||
        change.kind == SyncChange::Kind::kNotWritten) {
      m_trail.unsure.push_back(change.node->parent);
    }
    switch (change.kind) {
      case SyncChange::Kind::kFolderAdded:
        if (m_dryRun) Line("would create folder " + NodePath(change.node));
        break;
      case SyncChange::Kind::kLinkAdded:
        if (m_dryRun) {
          Line("would create link " + NodePath(change.node) + "\t" + std::string(change.url));
        }
        break;
      case SyncChange::Kind::kAddressReplaced:
        Line((m_dryRun ? "would replace the address of " : "Address of ") + NodePath(change.node) +
             (m_dryRun ? ": " : " replaced: ") + std::string(change.oldUrl) + " -> " +
             std::string(change.url) + (m_dryRun ? "" : " (the old shortcut is in the trash)"));
        break;
      case SyncChange::Kind::kLeftAlone:
        if (++m_unlisted <= kListedAtMost) {
          Line((m_dryRun ? "would leave " : "Left ") + FileOf(change) + " alone: " + Why(change));
        }
        break;
      case SyncChange::Kind::kNotWritten:
        if (++m_unlisted <= kListedAtMost) {
          Line((m_dryRun ? "would not write " : "Not written: ") + NodePath(change.node) + ": " +
               Why(change));
        }
        break;
    }
  }

  std::size_t Count(SyncChange::Kind kind) const {
    return m_counts[static_cast<std::size_t>(kind)];
  }
  const MergeTrail& Trail() const { return m_trail; }
  // Whether the disk refused everything there was to write: nothing was written, and something
  // was not because the disk said no (not because of its name or what lies there).
  bool DiskRefusedAll() const {
    return m_diskRefusals > 0 && Count(SyncChange::Kind::kFolderAdded) +
                                         Count(SyncChange::Kind::kLinkAdded) +
                                         Count(SyncChange::Kind::kAddressReplaced) ==
                                     0;
  }

  // The last lines: how many more were not listed, the counts, and whether it was stopped.
  void Finish(bool through) {
    if (m_unlisted > kListedAtMost) {
      Line("... and " + std::to_string(m_unlisted - kListedAtMost) +
           " more left alone or not written, not listed one by one.");
    }
    if (!m_dryRun) {
      std::string counts =
          "Favorites folder: " +
          platform::Counted(Count(SyncChange::Kind::kFolderAdded), "folder", "folders") + " and " +
          platform::Counted(Count(SyncChange::Kind::kLinkAdded), "link", "links") + " added, " +
          platform::Counted(Count(SyncChange::Kind::kAddressReplaced), "address", "addresses") +
          " replaced";
      if (const std::size_t alone = Count(SyncChange::Kind::kLeftAlone)) {
        counts += ", " + platform::Counted(alone, "file", "files") + " left alone";
      }
      if (const std::size_t failed = Count(SyncChange::Kind::kNotWritten)) {
        counts += ", " + std::to_string(failed) + " not written";
      }
      Line(counts + (through ? "." : "; stopped before the end."));
    } else if (!through) {
      Line("stopped before the end");
    }
    Flush();
  }

 private:
  void Line(const std::string& line) {
    m_text += line;
    m_text += "\r\n";
    if (m_text.size() >= kStatusPiece) Flush();
  }
  void Flush() {
    if (!m_text.empty()) m_owner.LogStatus(m_text);
    m_text.clear();
  }

  bool m_dryRun;
  std::array<std::size_t, SyncChange::kKinds> m_counts{};
  std::size_t m_unlisted = 0;      // files left alone or not written
  std::size_t m_diskRefusals = 0;  // of them, because the disk said no
  std::string m_text;
  MergeTrail m_trail;  // what the local tree can't tell of the disk by itself
};

// Asks once about the addresses the merge would replace, before anything is written: Yes
// replaces them (the old shortcuts go to the trash), No keeps them and writes the rest. Null when
// the user stopped the look-ahead.
std::optional<DiskTarget::Addresses> AskAboutAddresses(Session& session,
                                                       const FavoritesTree& source,
                                                       const std::string& favorites) {
  CommandOwner& owner = session.Owner();
  Replacements replacements(owner, source);
  DryRunTarget lookAhead(favorites);
  if (!session.Manager().PlanMerge(source, lookAhead, replacements)) return std::nullopt;
  if (replacements.count == 0) return DiskTarget::Addresses::kReplace;
  const bool one = replacements.count == 1;
  const std::string question =
      platform::Counted(replacements.count, "link", "links") +
      " in the Favorites folder would take the server copy's address instead of " +
      (one ? "its own. Replace its address?" : "their own. Replace their addresses?") +
      " (Yes: the old shortcuts go to the trash. No: they keep their addresses; everything else "
      "is written.)";
  return owner.Ask(question, true, replacements.list) ? DiskTarget::Addresses::kReplace
                                                      : DiskTarget::Addresses::kKeep;
}

}  // namespace

Outcome MergeIntoFavorites(Session& session, const FavoritesTree& source, SyncOptions options) {
  FavoritesManager& manager = session.Manager();
  CommandOwner& owner = session.Owner();
  const Expected<std::string> favorites = FavoritesFolderToWrite(session, options.dryRun);
  if (!favorites) {
    owner.Tell(favorites.error().text, CommandOwner::Notice::kError);
    return Outcome::kFailed;
  }
  StatusLines lines(owner, source, options.dryRun);
  if (options.dryRun) {
    DryRunTarget target(*favorites);
    lines.Finish(manager.PlanMerge(source, target, lines));
    return Outcome::kDone;
  }
  const std::optional<DiskTarget::Addresses> addresses =
      AskAboutAddresses(session, source, *favorites);
  if (!addresses || owner.Interrupted()) {
    owner.LogStatus("Stopped before anything was written.\r\n");
    return Outcome::kFailed;
  }
  DiskTarget target(*favorites, *addresses);
  const bool through = manager.MergeIntoLocal(source, target, &lines);
  lines.Finish(through);
  // The local tree is what is on disk now, whatever the merge managed to write: the merge knows
  // what it made, and only the folders it can't account for are read again.
  ScanReport left;
  if (SettleMergedFolders(manager.LocalTree(), *favorites, lines.Trail(), left)) {
    SayLeftOut(owner, left);
  } else {
    RefreshLocal(session);
  }
  // A disk that took none of what there was to write is no success.
  return through && !lines.DiskRefusedAll() ? Outcome::kDone : Outcome::kFailed;
}

Outcome Synchronize(Session& session, SyncOptions options) {
  CommandOwner& owner = session.Owner();
  FavoritesManager& manager = session.Manager();
  if (options.from == SyncOptions::From::kLastDownload) {
    manager.LoadServerCopy(session.GetPlaces().WorkingFile(Places::kServerFile));
  }
  if (manager.ServerTree().Empty()) {
    owner.Tell("Please download favorites from server first.", CommandOwner::Notice::kInformation);
    return Outcome::kFailed;
  }
  // Synchronize transfers nothing, but asks for complete settings all the same.
  if (!CheckTransferSettings(session)) return Outcome::kDeclined;
  // The check boxes belong to the copy the view showed: they are never paired with another one.
  if (manager.TakeChangedServerCopy()) {
    owner.LogStatus(
        "The server copy has changed since it was shown, so nothing was synchronized. The server "
        "view now shows the new copy: check its boxes again, then synchronize.\r\n");
    return Outcome::kFailed;
  }
  for (const std::string& path : options.exclude) {
    if (!ExcludePath(manager.ServerTree(), path)) {
      owner.Tell("the server copy has no folder or link " + path, CommandOwner::Notice::kError);
      return Outcome::kFailed;
    }
  }
  ReadLocalTreeIfNone(session);
  if (manager.LocalTree().Empty()) return Outcome::kFailed;
  return MergeIntoFavorites(session, manager.ServerTree(), options);
}

}  // namespace commands
