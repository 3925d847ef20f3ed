#pragma once

#include <memory>
#include <vector>

#include "transfer/Pop3Client.h"
#include "transfer/ServerStore.h"
#include "transfer/StoreContext.h"

// The mail way: the server copy is the newest favorites message in the user's mailbox. A
// replacement sends the new message first and deletes the older favorites messages (those seen
// before it was sent, never the new one) only once the SMTP server accepted it; so a failed
// upload leaves the copy as it was, and a mailbox with several favorites messages gives the
// newest. The token is the SHA-256 of the list the newest message carries.
class MailStore : public ServerStore {
 public:
  explicit MailStore(StoreContext context);

  Expected<ServerCopy> Fetch(Session session) override;
  Expected<std::string> Replace(std::string_view bytes, const std::string& expectedToken) override;
  Expected<void> Remove() override;
  Expected<void> List() override;

 private:
  // Signs in and finds the favorites messages; the copy of the newest.
  Expected<ServerCopy> Scan();

  StoreContext m_context;
  Pop3Client m_pop3;
  std::vector<int> m_seen;  // the favorites messages of the open POP3 session, oldest first
  std::string m_token;      // the token of the copy the open session saw
};
