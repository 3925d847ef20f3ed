/*
 * Keeps the server copy as one file over SFTP through a libcurl session. That session is created
 * on first use and, after a Fetch with Session::kEnd, is dropped. Replace uploads to a temporary
 * beside the file and renames it into place. Find therefore treats the newest such temporary as
 * the copy when the file itself is missing, since a replacement may have stopped between the two
 * steps. Tokens are built from the name, size and modification time of whichever file stands for
 * the copy, and Replace compares them to refuse a copy that changed meanwhile.
 */
#include "transfer/SftpStore.h"

#include <algorithm>

#include "platform/NetworkWords.h"
#include "transfer/CurlOptions.h"

namespace {

// An argument of an SFTP command, quoted as libcurl reads it.
std::string Quoted(const std::string& path) {
  // A backslash goes before every quote and backslash, so a"b becomes "a\"b" with its surrounding
  // quotes.
  std::string quoted = "\"";
  for (const char c : path) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

std::string FolderOf(const std::string& path) {
  // With no '/', rfind gives npos, and npos + 1 wraps to 0: the folder is then empty, and NameOf
  // returns the whole path.
  return path.substr(0, path.rfind('/') + 1);
}

std::string NameOf(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

std::string Token(const std::string& path, const platform::CurlSession::Response& stat) {
  // The name is part of the token, so a temporary that stands for the copy never shares a token
  // with the file in place, even with equal size and time.
  return NameOf(path) + "|" + std::to_string(stat.size) + "|" + std::to_string(stat.fileTime);
}

}  // namespace

SftpStore::SftpStore(StoreContext context, StoreAddress address)
    : m_context(std::move(context)), m_address(std::move(address)) {}

SftpStore::~SftpStore() = default;

platform::CurlSession& SftpStore::Connection() {
  if (!m_session) {
    m_session = std::make_unique<platform::CurlSession>(CurlOptionsFor(m_context, m_address));
  }
  return *m_session;
}

std::string SftpStore::Url(const std::string& path) const {
  // A colon in the host means an IPv6 literal, which a URL must enclose in brackets.
  const bool v6 = m_address.host.find(':') != std::string::npos;
  return "sftp://" + (v6 ? "[" + m_address.host + "]" : m_address.host) + ":" +
         std::to_string(m_address.port) + platform::EscapePath(path);
}

std::string SftpStore::CommandPath(const std::string& path) {
  // The quoted commands take paths without the "/~/" prefix that the URL uses for the home folder,
  // so "/~/q/f.txt" becomes "q/f.txt".
  return path.starts_with("/~/") ? path.substr(3) : path;
}

Expected<platform::CurlSession::Response> SftpStore::Quote(std::vector<std::string> commands,
                                                           const std::string& thenStat) {
  platform::CurlSession::Request request;
  // The commands run before a bodiless request for thenStat, so the response describes that path
  // after them; Replace builds its new token from it.
  request.url = Url(thenStat);
  request.noBody = true;
  request.quote = std::move(commands);
  return Connection().Perform(request);
}

Expected<SftpStore::Found> SftpStore::Find() {
  platform::CurlSession& session = Connection();
  platform::CurlSession::Request stat;
  stat.url = Url(m_address.path);
  stat.noBody = true;
  Expected<platform::CurlSession::Response> found = session.Perform(stat);
  // The found path is empty when there is no copy; every caller tests that emptiness.
  if (found) return Found{m_address.path, Token(m_address.path, *found), found->size};
  if (!found.error().Is(Error::Kind::kNotFound)) return Fail(found.error());
  // No copy: unless a replacement stopped between deleting the old copy and renaming the new one
  // into its place. Its temporary is the copy then.
  platform::CurlSession::Request names;
  const std::string folder = FolderOf(m_address.path);
  names.url = Url(folder);
  names.listNames = true;
  Expected<platform::CurlSession::Response> listed = session.Perform(names);
  if (!listed) {
    // A missing folder means no copy at all, not a failure.
    if (listed.error().Is(Error::Kind::kNotFound)) return Found{};
    return Fail(listed.error());
  }
  Found newest;
  long long newestTime = -1;
  std::string_view rest = listed->body;
  // At most 10000 names are read, which bounds the stats made on a large folder.
  for (int looked = 0; !rest.empty() && looked < 10000; ++looked) {
    std::size_t end = rest.find('\n');
    std::string_view name = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!name.empty() && name.back() == '\r') name.remove_suffix(1);
    if (!IsTemporaryOf(name, NameOf(m_address.path))) continue;
    stat.url = Url(folder + std::string(name));
    Expected<platform::CurlSession::Response> temporary = session.Perform(stat);
    // Temporaries that cannot be stat'ed are skipped. Because the test is "<", one with the same
    // time as the newest so far replaces it, so the last listed of equal times wins.
    if (!temporary || temporary->fileTime < newestTime) continue;
    newestTime = temporary->fileTime;
    newest = Found{folder + std::string(name), Token(folder + std::string(name), *temporary),
                   temporary->size};
  }
  return newest;
}

Expected<ServerCopy> SftpStore::Fetch(Session session) {
  Connection().BeginCall();
  Expected<Found> found = Find();
  if (!found) return Fail(found.error());
  ServerCopy copy;
  if (found->path.empty()) {
    m_context.LogStatus(NoCopyLine(m_address));
  } else if (found->size > static_cast<long long>(kMaxListBytes)) {
    return Fail(Error::Kind::kTooLarge,
                std::string(kServerCopyTooLargeLine.substr(0, kServerCopyTooLargeLine.size() - 2)));
  } else {
    platform::CurlSession::Request get;
    get.url = Url(found->path);
    Expected<platform::CurlSession::Response> got = Connection().Perform(get);
    // A copy that vanished between Find and the download counts as none: the copy returned has no
    // bytes and an empty token.
    if (!got && got.error().Is(Error::Kind::kNotFound)) {
      m_context.LogStatus(NoCopyLine(m_address));  // gone since it was looked at
    } else if (!got) {
      return Fail(got.error());
    } else {
      copy.bytes = std::move(got->body);
      copy.token = found->token;
      m_context.LogStatus(DownloadedLine(m_address));
    }
  }
  if (session == Session::kEnd) m_session.reset();
  return copy;
}

Expected<std::string> SftpStore::Replace(std::string_view bytes, const std::string& expectedToken) {
  Connection().BeginCall();
  Expected<Found> found = Find();
  if (!found) return Fail(found.error());
  // An empty expected token with a copy present, or a copy found while one is expected and
  // changed, fails here before anything is written.
  if (found->token != expectedToken) {
    return Fail(Error::Kind::kChanged, "the server copy has changed since it was downloaded");
  }
  const std::string temporary = TemporaryNameBeside(m_address.path);
  platform::CurlSession::Request put;
  put.url = Url(temporary);
  put.upload = bytes;
  put.createFolders = true;
  if (Expected<platform::CurlSession::Response> stored = Connection().Perform(put); !stored) {
    // The old copy is untouched; what part of the new one arrived goes again.
    if (!stored.error().Is(Error::Kind::kCancelled)) {
      (void)Quote({"*rm " + Quoted(CommandPath(temporary))}, FolderOf(m_address.path));
    }
    // SFTP names no reason for a write the server refused: libcurl's words alone say little.
    if ((stored.error().Is(Error::Kind::kOther) || stored.error().Is(Error::Kind::kIo)) &&
        !stored.error().text.starts_with(platform::kConnectionLostText)) {
      return Fail(Error::Kind::kIo,
                  "the server did not take the new copy (is its disk full, or the folder not "
                  "writable?), so the copy there is as it was: " +
                      stored.error().text);
    }
    return Fail(stored.error());
  }
  const std::string from = Quoted(CommandPath(temporary));
  const std::string to = Quoted(CommandPath(m_address.path));
  Expected<platform::CurlSession::Response> renamed =
      Quote({"rename " + from + " " + to}, m_address.path);
  // The retry with "rm" comes only when the old copy sits at the file's own path; when a temporary
  // stood for it there is nothing at that path to remove.
  if (!renamed && !renamed.error().Is(Error::Kind::kCancelled) && found->path == m_address.path) {
    // A server that renames onto no existing name: the old copy goes first, in the same
    // request, so only a moment passes without it.
    renamed = Quote({"rm " + to, "rename " + from + " " + to}, m_address.path);
  }
  if (!renamed) {
    // Whether the old copy is gone decides whether the temporary may go.
    platform::CurlSession::Request stat;
    stat.url = Url(m_address.path);
    stat.noBody = true;
    Expected<platform::CurlSession::Response> still = Connection().Perform(stat);
    // While the old copy is still there, or its state is unknown, the temporary is removed and the
    // copy stays as it was.
    if (still || !still.error().Is(Error::Kind::kNotFound)) {
      (void)Quote({"*rm " + from}, FolderOf(m_address.path));
      return Fail(renamed.error());
    }
    // The old copy is gone, so the temporary is kept: it now holds the only copy, and Find will
    // take it for the copy.
    m_context.LogStatus("the new copy is on the server as " + temporary + "\r\n");
    return Fail(renamed.error());
  }
  // A temporary that stood for the copy has been replaced now.
  if (found->path != m_address.path && !found->path.empty()) {
    (void)Quote({"*rm " + Quoted(CommandPath(found->path))}, m_address.path);
  }
  m_context.LogStatus(UploadedLine(m_address));
  // The token is built from the stat that ran after the rename, so it matches what the next Find
  // returns.
  return Token(m_address.path, *renamed);
}

Expected<void> SftpStore::Remove() {
  Connection().BeginCall();
  Expected<Found> found = Find();
  if (!found) return Fail(found.error());
  if (found->path.empty()) {
    m_context.LogStatus(NoCopyLine(m_address));
    return {};
  }
  Expected<platform::CurlSession::Response> removed =
      Quote({"rm " + Quoted(CommandPath(found->path))}, FolderOf(m_address.path));
  if (!removed) return Fail(removed.error());
  m_context.LogStatus("Deleted the server copy at " + m_address.text + "\r\n");
  return {};
}

Expected<void> SftpStore::List() {
  Connection().BeginCall();
  Expected<Found> found = Find();
  if (!found) return Fail(found.error());
  m_context.LogStatus(found->path.empty() ? NoCopyLine(m_address)
                                          : NameOf(found->path) + " at " + m_address.text + ": " +
                                                std::to_string(found->size) + " bytes\r\n");
  return {};
}
