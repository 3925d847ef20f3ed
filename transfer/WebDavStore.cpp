/*
 * Keeps the server copy as one file on a WebDAV server, over one curl session made on first use.
 * Send builds each request and turns a 401 into a sign-in refusal. Stat uses HEAD to learn whether
 * a file is there, its size, and a token from ETag or Last-Modified with the size. Replace
 * compares that token with the one it is given, PUTs to a temporary name beside the file, checks
 * it by Stat, MOVEs it over the file and returns the new token for the next Replace to expect.
 * Each public call begins with BeginCall.
 */
#include "transfer/WebDavStore.h"

#include "transfer/CurlOptions.h"

namespace {

// The value of a header, its name compared without regard to case.
std::string Header(const platform::CurlSession::Response& response, std::string_view name) {
  // A line matches only when the colon follows the name at once, so "ETag : x" is not found; the
  // first match wins, and an absent header gives "".
  for (const std::string& line : response.headers) {
    if (line.size() <= name.size() || line[name.size()] != ':') continue;
    bool same = true;
    for (std::size_t i = 0; same && i < name.size(); ++i) {
      const auto lower = [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
      };
      same = lower(line[i]) == lower(name[i]);
    }
    if (!same) continue;
    std::string value = line.substr(name.size() + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.erase(0, 1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
    return value;
  }
  return {};
}

std::string Token(const platform::CurlSession::Response& response) {
  std::string etag = Header(response, "ETag");
  // Dropping "W/" makes the weak and strong forms of one ETag one token: W/"abc" with size 120
  // gives "abc" in quotes plus "|120"; with no ETag and Last-Modified L, "120|L". A token made
  // here is never empty.
  if (etag.starts_with("W/")) etag.erase(0, 2);
  const std::string size = std::to_string(response.size);
  if (!etag.empty()) return etag + "|" + size;
  return size + "|" + Header(response, "Last-Modified");
}

// The words of a status a WebDAV server answers with, for the user.
Error StatusError(long status, const std::string& what) {
  using Kind = Error::Kind;
  const std::string code = "HTTP " + std::to_string(status);
  switch (status) {
    case 301:
    case 302:
    case 307:
    case 308:
      return {Kind::kOther, "the server sends this address elsewhere (" + code +
                                "): write the address it names (often https:// or one ending in "
                                "a slash less or more) in the settings"};
    case 401:
      return {Kind::kRefused, "the server refused the sign-in (" + code +
                                  "): check the user name and the password (Nextcloud wants an "
                                  "app password)"};
    case 403:
      // Signed in already: a refusal here is no sign-in failure.
      return {Kind::kOther, "the server does not allow to " + what + " (" + code + ")"};
    case 404:
    case 409:
      return {Kind::kNotFound,
              "the folder is not on the server, and could not be made (" + code + ")"};
    case 405:
      return {Kind::kOther, "the server does not take WebDAV requests there (" + code +
                                "): is the address the WebDAV address?"};
    case 412:
      return {Kind::kChanged, "the server copy has changed since it was downloaded"};
    case 507:
      return {Kind::kIo, "the server's disk is full (" + code + "): nothing was changed"};
    default:
      return {Kind::kOther, "the server could not " + what + " (" + code + ")"};
  }
}

bool Ok(long status) {
  return status >= 200 && status < 300;
}

}  // namespace

WebDavStore::WebDavStore(StoreContext context, StoreAddress address)
    : m_context(std::move(context)), m_address(std::move(address)) {}

WebDavStore::~WebDavStore() = default;

platform::CurlSession& WebDavStore::Connection() {
  // Kept across requests until Fetch with kEnd resets it; the next call then makes a new one.
  if (!m_session) {
    m_session = std::make_unique<platform::CurlSession>(CurlOptionsFor(m_context, m_address));
  }
  return *m_session;
}

std::string WebDavStore::Url(const std::string& path) const {
  // A colon in the host marks IPv6, which goes in brackets; the port is always written, default or
  // not.
  const bool v6 = m_address.host.find(':') != std::string::npos;
  return m_address.scheme + "://" + (v6 ? "[" + m_address.host + "]" : m_address.host) + ":" +
         std::to_string(m_address.port) + platform::EscapePath(path);
}

Expected<WebDavStore::Response> WebDavStore::Send(const std::string& method,
                                                  const std::string& path,
                                                  std::vector<std::string> headers,
                                                  std::optional<std::string_view> upload) {
  platform::CurlSession::Request request;
  request.url = Url(path);
  request.noBody = method == "HEAD";
  // HEAD, GET and PUT with a body leave method unset, so noBody and upload alone shape them;
  // MKCOL, MOVE and DELETE are named.
  if (method != "HEAD" && method != "GET" && !(method == "PUT" && upload)) request.method = method;
  request.headers = std::move(headers);
  request.upload = upload;
  Expected<Response> response = Connection().Perform(request);
  // Every caller gets a 401 as kRefused without a check of its own.
  if (response && response->status == 401) return Fail(StatusError(401, ""));
  return response;
}

Expected<WebDavStore::Found> WebDavStore::Stat(const std::string& path) {
  Expected<Response> head = Send("HEAD", path);
  if (!head) return Fail(head.error());
  // A missing file is no error; List reads its empty token as "no copy".
  if (head->status == 404) return Found{};
  if (!Ok(head->status)) return Fail(StatusError(head->status, "say whether the copy is there"));
  return Found{Token(*head), head->size};
}

Expected<void> WebDavStore::MakeFolders() {
  const std::string& path = m_address.path;
  // Starts past the leading slash: "/a/b/f.txt" sends MKCOL "/a/" then "/a/b/", never the file
  // itself.
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    Expected<Response> made = Send("MKCOL", path.substr(0, slash + 1));
    if (!made) return Fail(made.error());
    // 405: the folder is there already.
    if (!Ok(made->status) && made->status != 405) {
      return Fail(StatusError(made->status, "make the folder " + path.substr(0, slash + 1)));
    }
  }
  return {};
}

Expected<ServerCopy> WebDavStore::Fetch(Session session) {
  Connection().BeginCall();
  Expected<Response> got = Send("GET", m_address.path);
  if (!got) return Fail(got.error());
  ServerCopy copy;
  if (got->status == 404) {
    m_context.LogStatus(NoCopyLine(m_address));
  } else if (!Ok(got->status)) {
    return Fail(StatusError(got->status, "hand out the copy"));
  } else {
    // The size comes from the body, so the token has the form Stat builds from HEAD and the next
    // Replace can compare the two.
    got->size = static_cast<long long>(got->body.size());
    copy.token = Token(*got);
    copy.bytes = std::move(got->body);
    m_context.LogStatus(DownloadedLine(m_address));
  }
  if (session == Session::kEnd) m_session.reset();
  return copy;
}

Expected<std::string> WebDavStore::Replace(std::string_view bytes,
                                           const std::string& expectedToken) {
  Connection().BeginCall();
  Expected<Found> found = Stat(m_address.path);
  if (!found) return Fail(found.error());
  // A copy changed, made or removed since the fetch gives another token, and the replacement stops
  // before any upload.
  if (found->token != expectedToken) {
    return Fail(Error::Kind::kChanged, "the server copy has changed since it was downloaded");
  }
  const std::string temporary = TemporaryNameBeside(m_address.path);
  Expected<Response> put = Send("PUT", temporary, {}, bytes);
  // A 409 or 404 is read as a missing parent folder: MakeFolders makes each level, then the PUT is
  // tried once more.
  if (put && (put->status == 409 || put->status == 404)) {
    if (Expected<void> made = MakeFolders(); !made) return Fail(made.error());
    put = Send("PUT", temporary, {}, bytes);
  }
  const auto dropTemporary = [&] { (void)Send("DELETE", temporary); };
  if (!put) {
    // A cancelled call sends no DELETE, so the temporary may stay on the server.
    if (!put.error().Is(Error::Kind::kCancelled)) dropTemporary();
    return Fail(put.error());
  }
  if (!Ok(put->status)) {
    dropTemporary();
    return Fail(StatusError(put->status, "store the new copy"));
  }
  // A server may say it stored what it dropped: the new copy is looked at before it replaces
  // the old one.
  Expected<Found> stored = Stat(temporary);
  // The temporary must be there, with a token, and hold exactly the bytes' length. When Stat
  // itself fails, no DELETE is sent.
  if (!stored || stored->token.empty() || stored->size != static_cast<long long>(bytes.size())) {
    if (stored) dropTemporary();
    if (!stored) return Fail(stored.error());
    return Fail(Error::Kind::kDamaged,
                "the server said it stored the new copy, but does not hold it whole: nothing was "
                "replaced");
  }
  Expected<Response> moved =
      Send("MOVE", temporary, {"Destination: " + Url(m_address.path), "Overwrite: T"});
  if (!moved || !Ok(moved->status)) {
    dropTemporary();
    if (!moved) return Fail(moved.error());
    return Fail(StatusError(moved->status, "put the new copy in place of the old one"));
  }
  // The file is read again after the move, and its token is what the next Replace must be given.
  Expected<Found> now = Stat(m_address.path);
  if (!now) return Fail(now.error());
  if (now->size != static_cast<long long>(bytes.size())) {
    return Fail(Error::Kind::kDamaged,
                "the server said it put the new copy in place, but holds another one");
  }
  m_context.LogStatus(UploadedLine(m_address));
  return now->token;
}

Expected<void> WebDavStore::Remove() {
  Connection().BeginCall();
  Expected<Response> removed = Send("DELETE", m_address.path);
  if (!removed) return Fail(removed.error());
  if (removed->status == 404) {
    m_context.LogStatus(NoCopyLine(m_address));
    return {};
  }
  if (!Ok(removed->status)) return Fail(StatusError(removed->status, "delete the copy"));
  m_context.LogStatus("Deleted the server copy at " + m_address.text + "\r\n");
  return {};
}

Expected<void> WebDavStore::List() {
  Connection().BeginCall();
  Expected<Found> found = Stat(m_address.path);
  if (!found) return Fail(found.error());
  const std::string name = m_address.path.substr(m_address.path.rfind('/') + 1);
  m_context.LogStatus(found->token.empty() ? NoCopyLine(m_address)
                                           : name + " at " + m_address.text + ": " +
                                                 std::to_string(found->size) + " bytes\r\n");
  return {};
}
