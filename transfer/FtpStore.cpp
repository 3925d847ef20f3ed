/*
 * Keeps the server copy as a single file on an FTP server, reached through one lazily opened
 * connection that later calls reuse. Each public call first runs Find, which opens the connection
 * if needed and returns the file actually holding the copy (the current name, else the former one)
 * with its token. Fetch downloads the copy. Replace stores the bytes under a random temporary name
 * and renames it over the file, but only while the token still matches the one the caller
 * downloaded. Failures after sign-in go through Failed, which logs any reason and turns the error
 * into the caller's fixed failure line.
 */
#include "transfer/FtpStore.h"

#include <random>

#include "platform/CommandOwner.h"
#include "platform/NetworkWords.h"

namespace {

constexpr std::string_view kDownloadDone = "Download from ftp server successfully\r\n";
constexpr std::string_view kDownloadFailed = "Download from ftp server failed\r\n";
constexpr std::string_view kUploadDone = "Upload to ftp server successfully\r\n";
constexpr std::string_view kUploadFailed = "Upload to ftp server failed\r\n";

// A name beside file that no other run picks: "favorites.txt.3f9c0a1b2d4e5f60.tmp".
std::string TemporaryName(const std::string& file) {
  std::random_device random;
  // Each draw of the device is an unsigned int; the first is shifted into the high half so the two
  // make one 64-bit value, printed below as exactly 16 hex digits.
  const unsigned long long value =
      (static_cast<unsigned long long>(random()) << 32) ^ static_cast<unsigned long long>(random());
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", value);
  return file + suffix;
}

}  // namespace

FtpStore::FtpStore(StoreContext context, Address address)
    : m_context(std::move(context)), m_address(std::move(address)) {}

FtpStore::~FtpStore() = default;

// The token joins name, size and change time with bars, so a file "list.txt" of 1234 bytes changed
// at C gives "list.txt|1234|C"; a file with the same size and time but found under another name
// gets a different token.
std::string FtpStore::Token(const std::string& file,
                            const platform::FtpConnection::FileInfo& info) {
  // A missing file gives the empty token, and the other methods read that as "no copy on the
  // server".
  if (!info.exists) return {};
  // An unknown size leaves its field empty ("list.txt||C"), so only the change time tells such
  // versions apart.
  return file + "|" + (info.sizeKnown ? std::to_string(info.size) : "") + "|" + info.changed;
}

Expected<platform::FtpConnection*> FtpStore::Connection() {
  // The open connection is reused until a Fetch with Session::kEnd resets it; the next call then
  // signs in again.
  if (m_connection) return m_connection.get();
  const TransferNetwork& network = m_context.Network();
  platform::FtpConnection::Options options;
  options.connect = network.connectLimit;
  options.reply = network.replyLimit;
  options.total = network.totalLimit;
  options.maxDownload = network.maxListBytes;
  options.trust = m_context.TrustFor(m_address.host);
  CommandOwner& owner = m_context.Owner();
  // These callbacks hold references to the owner and to this store, so both must outlive the
  // connection they are given to.
  options.interrupted = [&owner] { return owner.Interrupted(); };
  options.progress = [&owner](long long done, long long total) {
    owner.Progress("bytes", done, total);
  };
  options.log = [&owner](std::string_view line) { owner.LogStatus(line); };
  options.trustCertificate = [this](const platform::CertificateCheck& check) {
    return m_context.TrustCertificate(m_address.host, check);
  };
  // The sign-in happens here, so a refused or unreachable error at this point is a real sign-in
  // failure, unlike in Failed.
  Expected<std::unique_ptr<platform::FtpConnection>> opened = platform::FtpConnection::Open(
      m_address.host, m_address.port, m_address.user, m_address.pass, options);
  if (!opened) return Fail(opened.error());
  m_connection = std::move(*opened);
  return m_connection.get();
}

Unexpected FtpStore::Failed(const Error& error, std::string_view failedLine) {
  // Until it signed in, the session's own words say it all.
  if (!m_connection || error.Is(Error::Kind::kCancelled)) return Fail(error);
  switch (error.kind) {
    case Error::Kind::kTooLarge:
      m_context.LogStatus(ServerCopyTooLarge(m_context.Network().maxListBytes) + "\r\n");
      break;
    case Error::Kind::kTimeout:
    case Error::Kind::kDamaged:
      m_context.LogStatus(error.text + "\r\n");
      break;
    default:
      break;
  }
  // Every failure line passed in ends with "\r\n"; those two bytes are cut so the error text is
  // the bare sentence.
  std::string_view line = failedLine;
  line.remove_suffix(2);
  // Signed in already: what fails now is told as a status line, never as a sign-in failure.
  const bool signInKind = error.Is(Error::Kind::kUnreachable) || error.Is(Error::Kind::kRefused);
  // Once signed in, unreachable and refused become kOther, so a later failure is never mistaken
  // for a failed sign-in.
  return Fail(signInKind ? Error::Kind::kOther : error.kind, std::string(line));
}

Expected<FtpStore::Found> FtpStore::Find() {
  Expected<platform::FtpConnection*> connection = Connection();
  if (!connection) return Fail(connection.error());
  Found found{m_address.file, {}, {}};
  Expected<platform::FtpConnection::FileInfo> info = (*connection)->Stat(m_address.file);
  if (!info) return Fail(info.error());
  // The former name is asked about only when the current file is missing and a former name is set;
  // if that second Stat fails, the whole Find fails.
  if (!info->exists && !m_address.formerly.empty()) {
    Expected<platform::FtpConnection::FileInfo> former = (*connection)->Stat(m_address.formerly);
    if (!former) return Fail(former.error());
    if (former->exists) {
      found.file = m_address.formerly;
      info = former;
    }
  }
  // When both names are missing, the current name is kept along with its missing info, so the
  // token comes out empty.
  found.info = *info;
  found.token = Token(found.file, found.info);
  return found;
}

Expected<ServerCopy> FtpStore::Fetch(Session session) {
  Expected<Found> found = Find();
  if (!found) return Failed(found.error(), kDownloadFailed);
  ServerCopy copy;
  // An empty token means no copy: the empty ServerCopy is returned as success, after the usual
  // failure line is logged.
  if (found->token.empty()) {
    // No copy yet: said as a download that found nothing has always said it.
    m_context.LogStatus(kDownloadFailed);
  } else if (found->info.sizeKnown && found->info.size > m_context.Network().maxListBytes) {
    // A file announced too large is not even asked for.
    return Failed(Error(Error::Kind::kTooLarge, ""), kDownloadFailed);
  } else {
    // m_connection is set here, because Find succeeded only after Connection opened it.
    Expected<std::string> bytes = m_connection->Get(found->file);
    if (bytes) {
      copy.bytes = std::move(*bytes);
      copy.token = found->token;
      m_context.LogStatus(kDownloadDone);
    } else if (bytes.error().Is(Error::Kind::kNotFound)) {
      m_context.LogStatus(kDownloadFailed);  // gone since it was asked about, or never there
    } else {
      return Failed(bytes.error(), kDownloadFailed);
    }
  }
  // This reset happens only on success; every failure path returns earlier and leaves the
  // connection open.
  if (session == Session::kEnd) m_connection.reset();
  return copy;
}

Expected<std::string> FtpStore::Replace(std::string_view bytes, const std::string& expectedToken) {
  Expected<Found> found = Find();
  if (!found) return Failed(found.error(), kUploadFailed);
  // The compare also catches a copy that appeared or vanished since the download, because an empty
  // token then differs from a non-empty one.
  if (found->token != expectedToken) {
    m_context.LogStatus(kUploadFailed);
    return Fail(Error::Kind::kChanged, "the server copy has changed since it was downloaded");
  }
  // Stored aside and renamed over the copy: a reader finds the old copy or the new, never half.
  const std::string temporary = TemporaryName(m_address.file);
  // The temporary file sits beside the target under the current name, even when the old copy was
  // found under the former name.
  if (Expected<void> stored = m_connection->Put(bytes, temporary); !stored) {
    const Unexpected failed = Failed(stored.error(), kUploadFailed);
    // Failed is called before the cleanup; after a cancel the temporary file is left where it is,
    // and no further command is sent.
    if (!stored.error().Is(Error::Kind::kCancelled) && m_connection) {
      (void)m_connection->Delete(temporary);
    }
    return failed;
  }
  Expected<void> renamed = m_connection->Rename(temporary, m_address.file);
  bool oldCopyGone = false;
  // The retry is tried only when the old copy exists under the current name; if the old copy sits
  // under the former name, no file blocks the rename and there is nothing to delete first.
  if (!renamed && !renamed.error().Is(Error::Kind::kCancelled) && found->file == m_address.file &&
      !found->token.empty()) {
    // A server that renames onto no existing name: the old copy goes first, for a moment only.
    oldCopyGone = m_connection->Delete(m_address.file).has_value();
    // The second rename is tried only if the delete worked; otherwise the first rename's error
    // stands.
    if (oldCopyGone) renamed = m_connection->Rename(temporary, m_address.file);
  }
  if (!renamed) {
    m_context.LogStatus(renamed.error().text + "\r\n");
    if (oldCopyGone) {
      // The new copy is whole under the temporary name: it stays there rather than nowhere.
      m_context.LogStatus("the new copy is on the server as " + temporary + "\r\n");
    } else {
      (void)m_connection->Delete(temporary);
    }
    return Failed(renamed.error(), kUploadFailed);
  }
  // The copy an older version kept under another name has moved to its new name now.
  if (found->file != m_address.file) (void)m_connection->Delete(found->file);
  // The token comes from a fresh Stat of the renamed file; if that Stat fails, the upload still
  // counts as done but the token returned is empty.
  Expected<platform::FtpConnection::FileInfo> info = m_connection->Stat(m_address.file);
  m_context.LogStatus(kUploadDone);
  return info ? Token(m_address.file, *info) : std::string();
}

Expected<void> FtpStore::Remove() {
  Expected<Found> found = Find();
  if (!found) return Fail(found.error());
  // Both names are deleted whichever one Find chose, so an old copy left under the former name
  // goes too; an empty former name is skipped.
  for (const std::string& file : {m_address.file, m_address.formerly}) {
    if (file.empty()) continue;
    Expected<void> deleted = m_connection->Delete(file);
    // A name already missing is not an error, so removing an absent copy succeeds.
    if (!deleted && !deleted.error().Is(Error::Kind::kNotFound)) return deleted;
  }
  return {};
}

Expected<void> FtpStore::List() {
  Expected<Found> found = Find();
  if (!found) return Fail(found.error());
  // The size printed is whatever the Stat gave, whether or not it was known.
  m_context.LogStatus(found->token.empty() ? "no " + found->file + " on the ftp server\r\n"
                                           : found->file + " on the ftp server: " +
                                                 std::to_string(found->info.size) + " bytes\r\n");
  return {};
}
