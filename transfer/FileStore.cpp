/*
 * Keeps the server copy as a plain file, identified by a token built from its size, change time in
 * nanoseconds and inode, with an empty token meaning no file. Fetch reads the file between two
 * token looks and retries up to three times when they differ. Replace refuses unless the current
 * token equals the one the caller fetched, writes the whole file, and returns the new token for
 * the next Replace. Remove and List report a missing file in the log rather than failing.
 */
#include "transfer/FileStore.h"

#include <cerrno>
#include <cstring>

#include "platform/FileStamp.h"
#include "platform/WholeFile.h"

FileStore::FileStore(StoreContext context, StoreAddress address)
    : m_context(std::move(context)), m_address(std::move(address)) {}

Expected<std::string> FileStore::Token() const {
  Expected<platform::FileStamp> stamp = platform::StampOf(m_address.path);
  if (!stamp) return Fail(stamp.error());
  // An empty token stands for a missing file. A Replace that expects an empty token therefore
  // writes only where no file exists yet.
  if (!stamp->exists) return std::string();
  return std::to_string(stamp->size) + "|" + std::to_string(stamp->changedNs) + "|" +
         std::to_string(stamp->inode);
}

Expected<ServerCopy> FileStore::Fetch(Session) {
  ServerCopy copy;
  // Read between two looks at the file: a copy replaced meanwhile is read again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    Expected<std::string> before = Token();
    if (!before) return Fail(before.error());
    if (before->empty()) {
      m_context.LogStatus(NoCopyLine(m_address));
      return ServerCopy{};
    }
    std::string bytes;
    switch (platform::ReadRegularFile(m_address.path, bytes, kMaxListBytes)) {
      case platform::ReadAt::kRead:
        break;
      case platform::ReadAt::kMissing:
        // The file vanished after the first look, so the next attempt's token reports the missing
        // copy.
        continue;
      case platform::ReadAt::kTooLarge:
        return Fail(Error::Kind::kTooLarge, "server copy larger than 64 MiB: refused");
      case platform::ReadAt::kNotRegular:
        return Fail(Error::Kind::kDamaged, m_address.path + " is no regular file");
      case platform::ReadAt::kFailed:
        return Fail(Error::Kind::kIo, m_address.path + " can't be read");
    }
    Expected<std::string> after = Token();
    if (!after) return Fail(after.error());
    // If the size, time or inode moved during the read, the bytes are read again. A third mismatch
    // ends in kChanged.
    if (*after != *before) continue;
    copy.bytes = std::move(bytes);
    copy.token = *after;
    m_context.LogStatus(DownloadedLine(m_address));
    return copy;
  }
  return Fail(Error::Kind::kChanged, m_address.path + " kept changing while it was read");
}

Expected<std::string> FileStore::Replace(std::string_view bytes, const std::string& expectedToken) {
  Expected<std::string> now = Token();
  if (!now) return Fail(now.error());
  if (*now != expectedToken) {
    return Fail(Error::Kind::kChanged, "the server copy has changed since it was downloaded");
  }
  if (const int error = platform::ReplaceFileWhole(m_address.path, bytes); error != 0) {
    // A full disk gets its own wording; any other errno uses strerror.
    const std::string why = error == ENOSPC ? "the disk is full" : std::strerror(error);
    return Fail(Error::Kind::kIo,
                m_address.path + " can't be written (" + why + "): the copy there is as it was");
  }
  // The token is read again after the write so the caller holds the token of the file just
  // written.
  Expected<std::string> token = Token();
  if (!token) return Fail(token.error());
  m_context.LogStatus(UploadedLine(m_address));
  return *token;
}

Expected<void> FileStore::Remove() {
  Expected<std::string> now = Token();
  if (!now) return Fail(now.error());
  // Nothing to delete is not a failure; the missing copy is only logged.
  if (now->empty()) {
    m_context.LogStatus(NoCopyLine(m_address));
    return {};
  }
  if (Expected<void> removed = platform::RemoveFile(m_address.path); !removed) return removed;
  m_context.LogStatus("Deleted the server copy at " + m_address.text + "\r\n");
  return {};
}

Expected<void> FileStore::List() {
  Expected<platform::FileStamp> stamp = platform::StampOf(m_address.path);
  if (!stamp) return Fail(stamp.error());
  m_context.LogStatus(!stamp->exists
                          ? NoCopyLine(m_address)
                          : m_address.path + ": " + std::to_string(stamp->size) + " bytes\r\n");
  return {};
}
