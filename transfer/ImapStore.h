#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/CurlSession.h"
#include "transfer/ServerStore.h"
#include "transfer/StoreAddress.h"
#include "transfer/StoreContext.h"

// The server copy as the favorites message (in the mail way's form) in a mailbox of an IMAP
// server, "Quillmere" unless the address names another; TLS from the first byte (imaps://) or
// STARTTLS, required (imap://). A replacement APPENDs the new message (CREATEing the mailbox when
// it is missing) and only then deletes the favorites messages that were there before it (UID
// STORE \Deleted and UID EXPUNGE of those alone): no other message is touched, and a replacement
// that fails leaves the old copy. The token is the mailbox's UIDVALIDITY and the newest favorites
// message's UID.
class ImapStore : public ServerStore {
 public:
  ImapStore(StoreContext context, StoreAddress address);
  ~ImapStore() override;

  Expected<ServerCopy> Fetch(Session session) override;
  Expected<std::string> Replace(std::string_view bytes, const std::string& expectedToken) override;
  Expected<void> Remove() override;
  Expected<void> List() override;
  bool TellsSignInFailuresInABox() const override { return true; }

 private:
  struct Mailbox {
    bool exists = false;
    std::string validity;
    long long messages = 0;
    std::vector<long long> favorites;  // UIDs of the favorites messages, oldest first
    std::string Token() const;
  };
  platform::CurlSession& Connection();
  std::string BaseUrl() const;
  std::string MailboxUrl() const;
  std::string Quoted() const;
  Expected<std::string> Command(const std::string& url, const std::string& command);
  Expected<Mailbox> Scan();
  // Marks the messages deleted and expunges those alone.
  Expected<void> Delete(const std::vector<long long>& uids);

  StoreContext m_context;
  StoreAddress m_address;
  std::unique_ptr<platform::CurlSession> m_session;
};
