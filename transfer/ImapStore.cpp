/*
 * Keeps the server copy as favorites messages in one IMAP mailbox, driven through a lazily created
 * curl session. Each public call starts a call on the session and then runs Scan, which uses
 * STATUS to learn whether the mailbox exists and its UIDVALIDITY, runs a UID SEARCH for candidate
 * subjects, and keeps only the UIDs whose Subject header passes mailmessage::IsFavorites, sorted
 * ascending. Fetch reads the newest of these. Replace checks the token, APPENDs the new message
 * and then deletes exactly the UIDs from its first Scan. Remove deletes them and List reports
 * counts. The token built from a Scan is the UIDVALIDITY, a colon, and the newest UID.
 */
#include "transfer/ImapStore.h"

#include <algorithm>
#include <cstdlib>

#include "transfer/CurlOptions.h"
#include "transfer/MailMessage.h"

namespace {

// The number after `name` in an IMAP response ("UIDVALIDITY 1797150053"); empty when none.
std::string NumberAfter(std::string_view text, std::string_view name) {
  // Searches repeat from just past each match, so "MESSAGES" with no digits after it does not stop
  // the search for a later "MESSAGES 12".
  std::size_t at = 0;
  while ((at = text.find(name, at)) != std::string_view::npos) {
    at += name.size();
    // At most one space is skipped: "UIDVALIDITY 1797150053" yields "1797150053".
    if (at < text.size() && text[at] == ' ') ++at;
    std::size_t end = at;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    // Up to 18 digits always fit a long long; a longer run is treated as no number.
    if (end > at && end - at <= 18) return std::string(text.substr(at, end - at));
    // With an empty name, find matches at offset 0, so only digits at the very start are read, and
    // only once.
    if (name.empty()) break;
  }
  return {};
}

// "1,4,9"
std::string UidSet(const std::vector<long long>& uids) {
  std::string set;
  for (const long long uid : uids) set += (set.empty() ? "" : ",") + std::to_string(uid);
  return set;
}

}  // namespace

std::string ImapStore::Mailbox::Token() const {
  // With no favorites message the token is empty, even when the mailbox exists.
  if (favorites.empty()) return {};
  // Validity "1797150053" and favorites {3, 7} give "1797150053:7".
  return validity + ":" + std::to_string(favorites.back());
}

ImapStore::ImapStore(StoreContext context, StoreAddress address)
    : m_context(std::move(context)), m_address(std::move(address)) {}

ImapStore::~ImapStore() = default;

platform::CurlSession& ImapStore::Connection() {
  // The session is created once and kept until Fetch with Session::kEnd resets it.
  if (!m_session) {
    m_session = std::make_unique<platform::CurlSession>(CurlOptionsFor(m_context, m_address));
  }
  return *m_session;
}

std::string ImapStore::BaseUrl() const {
  const bool v6 = m_address.host.find(':') != std::string::npos;
  return m_address.scheme + "://" + (v6 ? "[" + m_address.host + "]" : m_address.host) + ":" +
         std::to_string(m_address.port) + "/";
}

std::string ImapStore::MailboxUrl() const {
  return BaseUrl() + platform::EscapePath(m_address.path);
}

std::string ImapStore::Quoted() const {
  // The path is put between double quotes as it stands, with no escaping inside.
  return "\"" + m_address.path + "\"";
}

Expected<std::string> ImapStore::Command(const std::string& url, const std::string& command) {
  platform::CurlSession::Request request;
  request.url = url;
  // The IMAP command is sent as the request's custom method; the server's untagged reply comes
  // back as the body.
  request.method = command;
  Expected<platform::CurlSession::Response> response = Connection().Perform(request);
  if (!response) return Fail(response.error());
  return std::move(response->body);
}

Expected<ImapStore::Mailbox> ImapStore::Scan() {
  Mailbox mailbox;
  // STATUS tells whether the mailbox is there (a missing one fails to SELECT as if the sign-in
  // had), and its UIDVALIDITY.
  Expected<std::string> status =
      Command(BaseUrl(), "STATUS " + Quoted() + " (UIDVALIDITY MESSAGES)");
  // A refusal whose text does not start with "sign-in refused" means the STATUS itself was
  // refused, so an empty mailbox with exists false is returned.
  if (!status) {
    // The command refused, after a good sign-in: no such mailbox yet.
    if (status.error().Is(Error::Kind::kRefused) &&
        !status.error().text.starts_with("sign-in refused")) {
      return mailbox;
    }
    return Fail(status.error());
  }
  mailbox.exists = true;
  mailbox.validity = NumberAfter(*status, "UIDVALIDITY");
  // atoll of an empty string gives 0, so a reply without MESSAGES is taken as an empty mailbox and
  // skips the search.
  mailbox.messages = std::atoll(NumberAfter(*status, "MESSAGES").c_str());
  if (mailbox.messages == 0) return mailbox;
  Expected<std::string> found = Command(MailboxUrl(), "UID SEARCH SUBJECT favorites");
  if (!found) return Fail(found.error());
  std::vector<long long> candidates;
  for (std::string_view rest = *found; !rest.empty();) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.starts_with("* SEARCH")) continue;
    // Eight characters is "* SEARCH"; the UIDs follow, separated by spaces.
    line.remove_prefix(8);
    // The candidates are capped at 10000. A token that is not 1 to 18 digits ends the line's
    // parse.
    while (!line.empty() && candidates.size() < 10000) {
      while (!line.empty() && (line.front() == ' ' || line.front() == '\r')) line.remove_prefix(1);
      std::size_t digits = 0;
      while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
      if (digits == 0 || digits > 18) break;
      candidates.push_back(std::atoll(std::string(line.substr(0, digits)).c_str()));
      line.remove_prefix(digits);
    }
  }
  // Sorting puts UIDs in ascending order, so favorites.back() is the newest message.
  std::sort(candidates.begin(), candidates.end());
  // A subject that only holds the word is not a favorites message: each one's header decides.
  for (const long long uid : candidates) {
    platform::CurlSession::Request header;
    header.url =
        MailboxUrl() + ";UID=" + std::to_string(uid) + ";SECTION=HEADER.FIELDS%20(SUBJECT)";
    // Each candidate costs one header fetch, made in the order of the sorted list.
    Expected<platform::CurlSession::Response> got = Connection().Perform(header);
    if (!got) return Fail(got.error());
    if (mailmessage::IsFavorites(got->body)) mailbox.favorites.push_back(uid);
  }
  return mailbox;
}

Expected<ServerCopy> ImapStore::Fetch(Session session) {
  Connection().BeginCall();
  Expected<Mailbox> mailbox = Scan();
  if (!mailbox) return Fail(mailbox.error());
  ServerCopy copy;
  if (mailbox->favorites.empty()) {
    m_context.LogStatus(NoCopyLine(m_address));
  } else {
    platform::CurlSession::Request get;
    // UIDVALIDITY goes into the URL along with the UID, so the fetch is tied to the validity that
    // Scan read.
    get.url = MailboxUrl() + ";UIDVALIDITY=" + mailbox->validity +
              ";UID=" + std::to_string(mailbox->favorites.back());
    Expected<platform::CurlSession::Response> got = Connection().Perform(get);
    if (!got) return Fail(got.error());
    Expected<std::string> list = mailmessage::ReadList(got->body);
    if (!list) return Fail(list.error());
    copy.bytes = std::move(*list);
    copy.token = mailbox->Token();
    m_context.LogStatus(DownloadedLine(m_address));
  }
  // The session is dropped only after a successful Fetch with Session::kEnd.
  if (session == Session::kEnd) m_session.reset();
  return copy;
}

Expected<void> ImapStore::Delete(const std::vector<long long>& uids) {
  // An empty set would be no valid UID list, so nothing is sent.
  if (uids.empty()) return {};
  const std::string set = UidSet(uids);
  if (Expected<std::string> marked =
          Command(MailboxUrl(), "UID STORE " + set + " +FLAGS.SILENT (\\Deleted)");
      !marked) {
    return Fail(marked.error());
  }
  // UID EXPUNGE (UIDPLUS) removes these alone, never a message the user marked elsewhere.
  if (Expected<std::string> expunged = Command(MailboxUrl(), "UID EXPUNGE " + set); !expunged) {
    return Fail(expunged.error());
  }
  return {};
}

Expected<std::string> ImapStore::Replace(std::string_view bytes, const std::string& expectedToken) {
  Connection().BeginCall();
  Expected<Mailbox> mailbox = Scan();
  if (!mailbox) return Fail(mailbox.error());
  // A copy that appeared, vanished or was replaced since the download changes the token, and the
  // replacement is refused before anything is written.
  if (mailbox->Token() != expectedToken) {
    return Fail(Error::Kind::kChanged, "the server copy has changed since it was downloaded");
  }
  if (!mailbox->exists) {
    // CREATE is sent only when STATUS said the mailbox is missing.
    if (Expected<std::string> made = Command(BaseUrl(), "CREATE " + Quoted()); !made) {
      return Fail(made.error());
    }
  }
  // The mail way's message without the line that ends an SMTP DATA block.
  std::string message = mailmessage::Build(bytes);
  // Three bytes are cut, so "...\r\n.\r\n" ends as "...\r\n": the line break stays and only the
  // dot line goes.
  if (message.ends_with("\r\n.\r\n")) message.resize(message.size() - 3);
  platform::CurlSession::Request append;
  append.url = MailboxUrl();
  append.upload = message;
  Expected<platform::CurlSession::Response> appended = Connection().Perform(append);
  if (!appended) return Fail(appended.error());
  std::string validity = mailbox->validity;
  std::string uid;
  // "OK [APPENDUID 1797150053 7]" (UIDPLUS): the mailbox's UIDVALIDITY and the new UID.
  for (const std::string& line : appended->headers) {
    // For a line with "[APPENDUID 1797150053 7]", rest is "1797150053 7]"; the number before the
    // space becomes the validity and the digits after it ("7") become the UID. A later matching
    // line overwrites an earlier one.
    const std::size_t at = line.find("[APPENDUID ");
    if (at == std::string::npos) continue;
    const std::string_view rest = std::string_view(line).substr(at + 11);
    const std::size_t space = rest.find(' ');
    if (space == std::string_view::npos) continue;
    validity = NumberAfter(rest.substr(0, space), "");
    uid = NumberAfter(rest.substr(space + 1), "");
  }
  if (uid.empty()) {
    // No UIDPLUS answer: the newest favorites message now is the one just added.
    Expected<Mailbox> now = Scan();
    if (!now) return Fail(now.error());
    validity = now->validity;
    uid = now->favorites.empty() ? std::string() : std::to_string(now->favorites.back());
  }
  // Only the UIDs from the first Scan are deleted, and the new message is never among them. If the
  // deletion fails, the call still succeeds and reports the new token.
  if (Expected<void> deleted = Delete(mailbox->favorites); !deleted) {
    m_context.LogStatus(
        "the new favorites message is in, but the older ones could not all be deleted; a "
        "download takes the newest\r\n");
  }
  m_context.LogStatus(UploadedLine(m_address));
  // An empty token tells the caller the new message's UID could not be learned.
  return uid.empty() ? std::string() : validity + ":" + uid;
}

Expected<void> ImapStore::Remove() {
  Connection().BeginCall();
  Expected<Mailbox> mailbox = Scan();
  if (!mailbox) return Fail(mailbox.error());
  if (mailbox->favorites.empty()) {
    // Nothing to delete is reported, not treated as an error.
    m_context.LogStatus(NoCopyLine(m_address));
    return {};
  }
  if (Expected<void> deleted = Delete(mailbox->favorites); !deleted) return deleted;
  m_context.LogStatus("Deleted the server copy at " + m_address.text + "\r\n");
  return {};
}

Expected<void> ImapStore::List() {
  Connection().BeginCall();
  Expected<Mailbox> mailbox = Scan();
  if (!mailbox) return Fail(mailbox.error());
  // A mailbox that exists but holds no favorites message is reported with its counts below, not as
  // missing.
  if (!mailbox->exists) {
    m_context.LogStatus("no mailbox " + m_address.path + " yet at " + m_address.text + "\r\n");
    return {};
  }
  m_context.LogStatus(m_address.path + " at " + m_address.text + ": " +
                      std::to_string(mailbox->messages) + " messages, " +
                      std::to_string(mailbox->favorites.size()) + " favorites messages\r\n");
  return {};
}
