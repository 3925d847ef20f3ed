#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Error.h"
#include "transfer/CMailSocket.h"
#include "transfer/StoreContext.h"

// The SMTP side of the mail way: sends one favorites message to the user's own address, signing
// in as real servers accept it, and logs the server's replies as the user has always seen them.
class SmtpClient {
 public:
  explicit SmtpClient(StoreContext& context);

  // The whole dialogue, from the connection to QUIT, over the connection given (tests, the
  // fuzzer) or one of its own. Done once the server accepted the message; kUnreachable when no
  // dialogue could be opened, kRefused (with the reply logged) when the server refused a step or
  // the message; kTooLarge, nothing sent, for a message over the size the server announced.
  Expected<void> Send(std::string_view message,
                      std::unique_ptr<platform::StreamConnection> connection = nullptr);

  // The mail domain from the "smtp" setting: what follows its first dot, else all of it.
  static std::string MailDomain(const std::string& smtpHost);
  // The address the message goes from and to: a user name holding "@" is an address already;
  // for a server named by its address, user@[address] (RFC 5321 address literal); else
  // user@domain of the server's name.
  static std::string SenderAddress(const std::string& user, const std::string& smtpHost);
  // The message size limit in an EHLO reply ("250-SIZE 26214400"); 0 when it names none.
  static std::uintmax_t AnnouncedSizeLimit(std::string_view ehloReply);

 private:
  Expected<void> Dialogue(std::string_view message, bool startTls);
  // Sends a line and logs its reply: kRefused for a reply beginning with 5, the connection kept.
  Expected<void> Command(const std::string& line);
  Expected<void> Authenticate();
  // Says EHLO and notes the message size the server announces with it.
  Expected<void> Ehlo();

  StoreContext& m_context;
  CMailSocket m_socket;
  std::uintmax_t m_sizeLimit = 0;  // the largest message the server takes (EHLO SIZE); 0: unsaid
};
