/*
 * Writes a sync into the Favorites folder on disk through one FolderWriter that stands in the
 * current folder: EnterFolder steps into a named folder or makes it, LeaveFolder steps back out,
 * and SaveLink writes the shortcut "name.url" where the writer stands. Every failure fills SyncWhy
 * with a reason and, for the disk's own refusals, the system's text. SaveLink first tries to
 * create the file without overwriting anything. Only when a file of that name is already there is
 * it read and judged by JudgeExisting, and only a shortcut with another address is rewritten, with
 * its old version moved to the trash.
 */
#include "model/DiskTarget.h"

#include <optional>

#include "platform/ShortcutFile.h"

namespace {

// Records the reason and system text in why and hands back result, so each failure path records
// and returns in one statement.
SyncTarget::Result Because(SyncWhy& why, SyncReason reason, SyncTarget::Result result,
                           std::string system = {}) {
  why.reason = reason;
  why.system = std::move(system);
  return result;
}

// The disk's refusal: a name or path it can't have, something else of that name, or the system's
// reason.
SyncTarget::Result Refused(SyncWhy& why, const Error& error) {
  return Because(why, SyncReason::kSystem, SyncTarget::Result::kFailed, error.text);
}

}  // namespace

DiskTarget::DiskTarget(const std::string& favoritesFolder, Addresses addresses)
    : m_writer(favoritesFolder), m_addresses(addresses) {}

SyncTarget::Result DiskTarget::EnterFolder(std::string_view name, bool create, SyncWhy& why) {
  if (!platform::FolderWriter::IsSingleName(name)) {
    return Because(why, SyncReason::kNameRefused, Result::kFailed);
  }
  // Fits is asked before Enter, so a name too long for the path fails as kPathTooLong before any
  // call that could make a folder.
  if (!m_writer.Fits(name)) return Because(why, SyncReason::kPathTooLong, Result::kFailed);
  const Expected<platform::FolderWriter::Entered> entered = m_writer.Enter(name, create);
  if (!entered) return Refused(why, entered.error());
  switch (*entered) {
    case platform::FolderWriter::Entered::kMade:
      return Result::kCreated;
    case platform::FolderWriter::Entered::kExisting:
      return Result::kExisted;
    // kOccupied leaves the switch and ends in the kSomethingElse failure below it.
    case platform::FolderWriter::Entered::kOccupied:
      break;
  }
  return Because(why, SyncReason::kSomethingElse, Result::kFailed);
}

void DiskTarget::LeaveFolder() {
  m_writer.Leave();
}

// Both the bare name and the name with ".url" must be single names. fileName is filled even when
// the answer is false.
bool IsLinkFileName(std::string_view name, std::string& fileName, SyncWhy& why) {
  fileName.assign(name);
  fileName += ".url";
  if (platform::FolderWriter::IsSingleName(name) &&
      platform::FolderWriter::IsSingleName(fileName)) {
    return true;
  }
  Because(why, SyncReason::kNameRefused, SyncTarget::Result::kFailed);
  return false;
}

// The read outcome is judged first: a file that is too large or not regular is left alone, while a
// missing or unreadable one is a failure. Then the content is parsed. For example, a file holding
// address A judged against A gives kExisted, and judged against B gives kReplaced with oldUrl set
// to A.
SyncTarget::Result JudgeExisting(platform::ReadAt read, const std::string& content,
                                 std::string_view url, std::string& oldUrl, SyncWhy& why) {
  switch (read) {
    case platform::ReadAt::kRead:
      break;
    case platform::ReadAt::kTooLarge:
      return Because(why, SyncReason::kTooLarge, SyncTarget::Result::kLeftAlone);
    case platform::ReadAt::kNotRegular:
      return Because(why, SyncReason::kNotAFile, SyncTarget::Result::kLeftAlone);
    case platform::ReadAt::kMissing:
    case platform::ReadAt::kFailed:
      return Because(why, SyncReason::kUnreadable, SyncTarget::Result::kFailed);
  }
  if (!platform::ParseShortcutUrl(content, oldUrl)) {
    // A failed parse must not leave a partial address in oldUrl.
    oldUrl.clear();
    return Because(why, SyncReason::kNotAShortcut, SyncTarget::Result::kLeftAlone);
  }
  return oldUrl == url ? SyncTarget::Result::kExisted : SyncTarget::Result::kReplaced;
}

SyncTarget::Result DiskTarget::SaveLink(std::string_view name, std::string_view url,
                                        std::string& oldUrl, SyncWhy& why) {
  std::string fileName;
  if (!IsLinkFileName(name, fileName, why)) return Result::kFailed;
  if (!m_writer.Fits(fileName)) return Because(why, SyncReason::kPathTooLong, Result::kFailed);
  if (const Expected<void> named = m_writer.CanName(fileName); !named) {
    return Refused(why, named.error());
  }
  // The new shortcut is built from an empty base; an address it can't hold fails here, before the
  // disk is touched.
  if (!platform::WithShortcutUrl({}, url, m_content)) {
    return Because(why, SyncReason::kUnsavableAddress, Result::kFailed);
  }
  // The common case is a new file: made in place, never over anything.
  const Expected<bool> created = m_writer.CreateFile(fileName, m_content);
  if (!created) return Refused(why, created.error());
  // A false result means a file of that name was already there, so it is read and judged instead.
  if (*created) return Result::kCreated;

  // The read is capped at kMaxShortcutSize; a larger file comes back as kTooLarge and is left
  // alone.
  const platform::ReadAt read = m_writer.ReadFile(fileName, m_existing, platform::kMaxShortcutSize);
  const Result judged = JudgeExisting(read, m_existing, url, oldUrl, why);
  if (judged != Result::kReplaced) return judged;
  if (m_addresses == Addresses::kKeep) {
    return Because(why, SyncReason::kAddressKept, Result::kLeftAlone);
  }
  // The new content is built on the existing file's bytes rather than on an empty base.
  if (!platform::WithShortcutUrl(m_existing, url, m_content)) {
    return Because(why, SyncReason::kEncoding, Result::kLeftAlone);
  }
  // The old shortcut goes to the trash only once its successor is complete beside it.
  std::optional<Expected<void>> trashed;
  const Expected<void> replaced = m_writer.ReplaceFile(fileName, m_content, [&] {
    trashed = m_writer.MoveToTrash(fileName);
    return *trashed;
  });
  if (replaced) return Result::kReplaced;
  // trashed is empty when ReplaceFile failed before running its callback, so the old file never
  // reached the trash and the disk's own error is reported.
  if (!trashed) return Refused(why, replaced.error());
  // The trash refused the old file: nothing is replaced, and the trash's text explains why.
  if (!*trashed) {
    return Because(why, SyncReason::kTrashRefused, Result::kLeftAlone, trashed->error().text);
  }
  // The old shortcut is already in the trash, but its successor did not take its place.
  return Because(why, SyncReason::kOldInTrash, Result::kFailed, replaced.error().text);
}
