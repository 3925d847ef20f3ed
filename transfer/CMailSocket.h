#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Error.h"
#include "platform/StreamConnection.h"
#include "transfer/TransferSettings.h"

class CommandOwner;

// The line engine under the SMTP and POP3 clients: it sends what it is given and reads each reply
// whole, however the server splits it, bounding every wait by the reply limit and the whole by
// its own. It decides nothing from what it sends or reads: framing a reply is all it knows of
// the protocols. A failure ends the dialogue (the connection is dropped) and says why.
class CMailSocket {
 public:
  // How a reply ends: a status reply with its first line that is no SMTP continuation ("250-");
  // a POP3 multi-line reply that begins "+OK" with CR LF "." CR LF, any other with its first
  // line; a retrieval as a multi-line one, with room for the largest favorites message.
  enum class Reply { kStatus, kMultiLine, kRetrieval };

  CMailSocket();
  ~CMailSocket();
  CMailSocket(const CMailSocket&) = delete;
  CMailSocket& operator=(const CMailSocket&) = delete;

  // Drops the previous connection and connects: kUnreachable "connection fail" when there is
  // none, kCancelled when the user stopped the wait.
  Expected<void> Connect(CommandOwner* owner, const std::string& host, int port);
  // Reads and logs the server's greeting.
  Expected<void> ReadGreeting();
  // Takes a connection made elsewhere (scripted servers, the fuzzer) in place of Connect.
  void Adopt(CommandOwner* owner, std::unique_ptr<platform::StreamConnection> connection);
  // Adopt, then ReadGreeting.
  Expected<void> OpenDialogue(CommandOwner* owner,
                              std::unique_ptr<platform::StreamConnection> connection);
  // Switches the connection to TLS. When that fails the connection is dropped; nothing is logged.
  platform::TlsOutcome StartTls(const std::string& host, const platform::TlsTrust& trust);

  // Sends the bytes (a command line, or the whole message) and reads the reply into LastReply().
  // The user is heard first: a server that answers at once must not keep the window deaf.
  Expected<void> Exchange(std::string_view bytes, Reply kind);
  // The reply to the last exchange, whole.
  const std::string& LastReply() const { return m_reply; }
  // The lines of a multi-line reply between its status line and its final ".".
  std::string_view Content() const;
  // Logs the reply as it came, its first kLoggedReply bytes.
  void LogReply();
  void LogStatus(std::string_view text);

  bool IsOpen() const { return m_connection != nullptr; }
  void Close();
  // The limits are seams for tests; the defaults suit real servers. The whole limit runs from
  // this call, and again from each StartClock().
  void SetTimeLimits(std::chrono::milliseconds connect, std::chrono::milliseconds reply,
                     std::chrono::milliseconds total = std::chrono::hours(1));
  void StartClock();

  static constexpr std::size_t kMaxReply = 1 << 20;  // no reply this program needs comes near it
  // A retrieval carries at most a list of listBytes in base64 lines (kMaxListBytes until set).
  void SetListBound(std::size_t listBytes);

 private:
  Expected<void> ReadReply(Reply kind);
  // The deadline of the next wait: the reply limit or the end of the whole transfer.
  platform::StreamConnection::Clock::time_point Deadline() const;
  Expected<void> Send(std::string_view bytes);
  bool Cancelled();
  // Drops the connection: the dialogue is over. A wait that ran into the whole limit says so.
  Unexpected Failed(Error why);
  Unexpected Failed(Error::Kind kind, std::string_view text);

  CommandOwner* m_pOwner = nullptr;  // whose status log receives the replies logged
  std::unique_ptr<platform::StreamConnection> m_connection;
  std::string m_pending;  // bytes received beyond the last reply
  std::string m_reply;
  std::size_t m_contentStart = 0;  // after the status line of a multi-line reply
  std::size_t m_contentEnd = 0;    // where its terminating "." line starts
  std::chrono::milliseconds m_connectLimit{15000};
  std::chrono::milliseconds m_replyLimit{30000};
  std::chrono::milliseconds m_totalLimit{std::chrono::hours(1)};
  platform::StreamConnection::Clock::time_point m_end;  // the whole transfer's deadline
  std::size_t m_listBound = kMaxListBytes;
  std::size_t m_maxRetrieval = 0;  // the message of a list of m_listBound, with its headers
};
