#include "transfer/MailStore.h"

#include "platform/CommandOwner.h"
#include "platform/Sha256.h"
#include "transfer/MailMessage.h"
#include "transfer/SmtpClient.h"

MailStore::MailStore(StoreContext context) : m_context(std::move(context)), m_pop3(m_context) {}

Expected<ServerCopy> MailStore::Scan() {
  m_seen.clear();
  m_token.clear();
  if (Expected<void> signedIn = m_pop3.SignIn(); !signedIn) return Fail(signedIn.error());
  const Expected<int> count = m_pop3.Count();
  if (!count) return Fail(count.error());
  Expected<std::vector<int>> favorites = m_pop3.FindFavorites(*count);
  if (!favorites) return Fail(favorites.error());
  m_seen = std::move(*favorites);
  ServerCopy copy;
  if (m_seen.empty()) return copy;
  Expected<std::string> list = m_pop3.Retrieve(m_seen.back());
  if (!list) {
    m_pop3.Close();
    return Fail(list.error());
  }
  m_token = platform::Sha256Hex(*list);
  copy.token = m_token;
  copy.bytes = std::move(*list);
  return copy;
}

Expected<ServerCopy> MailStore::Fetch(Session session) {
  // A mail dialogue fills the log: each one starts it afresh, as it always has.
  m_context.Owner().ClearStatus();
  Expected<ServerCopy> copy = Scan();
  if (!copy || session == Session::kKeep) return copy;
  // Nothing was marked: whatever becomes of QUIT, the copy came whole.
  (void)m_pop3.Quit();
  return copy;
}

Expected<std::string> MailStore::Replace(std::string_view bytes, const std::string& expectedToken) {
  // The session a Fetch kept open saw the mailbox as it is for this replacement; without one (or
  // when the server ended it while the user thought it over) the mailbox is looked at again.
  if (!m_pop3.StillOpen()) {
    if (Expected<ServerCopy> copy = Scan(); !copy) return Fail(copy.error());
  }
  if (m_token != expectedToken) {
    (void)m_pop3.Quit();
    return Fail(Error::Kind::kChanged, "the server copy has changed since it was downloaded");
  }
  const std::string message = mailmessage::Build(bytes);
  SmtpClient smtp(m_context);
  if (Expected<void> sent = smtp.Send(message); !sent) {
    // Nothing was marked: the older messages stay, and so does the copy.
    m_pop3.Close();
    return Fail(sent.error());
  }
  const std::string token = platform::Sha256Hex(bytes);
  // The older favorites messages go now; the POP3 session does not see the new one.
  for (const int n : m_seen) {
    if (!m_pop3.Delete(n)) break;
  }
  if (Expected<void> quit = m_pop3.Quit(); !quit) {
    m_context.LogStatus(
        "the new favorites message was sent, but the older ones could not all be deleted; a "
        "download takes the newest\r\n");
  }
  m_seen.clear();
  m_token = token;
  return token;
}

Expected<void> MailStore::Remove() {
  if (!m_pop3.IsOpen()) {
    m_context.Owner().ClearStatus();
    m_seen.clear();
    if (Expected<void> signedIn = m_pop3.SignIn(); !signedIn) return signedIn;
    const Expected<int> count = m_pop3.Count();
    if (!count) return Fail(count.error());
    Expected<std::vector<int>> favorites = m_pop3.FindFavorites(*count);
    if (!favorites) return Fail(favorites.error());
    m_seen = std::move(*favorites);
  }
  for (const int n : m_seen) {
    if (Expected<void> deleted = m_pop3.Delete(n); !deleted) {
      m_pop3.Close();  // without QUIT nothing is deleted: all or none
      return deleted;
    }
  }
  m_seen.clear();
  return m_pop3.Quit();
}

Expected<void> MailStore::List() {
  m_context.Owner().ClearStatus();
  if (Expected<void> signedIn = m_pop3.SignIn(); !signedIn) return signedIn;
  if (const Expected<int> count = m_pop3.Count(); !count) return Fail(count.error());
  return m_pop3.Quit();
}
