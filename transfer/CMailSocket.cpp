#include "transfer/CMailSocket.h"

#include <algorithm>

#include "platform/CommandOwner.h"
#include "platform/NetworkWords.h"
#include "platform/TcpClient.h"
#include "transfer/TransferSettings.h"

namespace {

// A status line is logged as the reply buffer of one read showed it: at most this many bytes.
constexpr std::size_t kReadChunk = 64 * 1024;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// An SMTP reply goes on after a line of three digits and a hyphen.
bool IsContinuationLine(std::string_view line) {
  return line.size() >= 4 && IsDigit(line[0]) && IsDigit(line[1]) && IsDigit(line[2]) &&
         line[3] == '-';
}

// The one place that decides whether a reply is complete. A status reply ends with its first line
// that isn't an SMTP continuation line; its lines end in LF, with or without CR before it. A
// multi-line POP3 reply whose status line begins "+OK" ends with CR LF "." CR LF and nothing
// else: a bare LF before a "." is a byte of the message (RFC 1939). The frame remembers how far
// it has looked, so a reply that trickles in byte by byte is still scanned once.
class ReplyFrame {
 public:
  explicit ReplyFrame(bool multiLine) : m_multiLine(multiLine) {}

  // The length of the complete reply at the start of buffer, or npos while it is incomplete.
  std::size_t End(std::string_view buffer) {
    if (m_inContent) return FindTerminator(buffer);
    for (;;) {
      const std::size_t lf = buffer.find('\n', m_lineStart);
      if (lf == std::string_view::npos) return std::string_view::npos;
      std::string_view line = buffer.substr(m_lineStart, lf - m_lineStart);
      const bool crlf = !line.empty() && line.back() == '\r';
      if (crlf) line.remove_suffix(1);
      const bool first = m_lineStart == 0;
      m_lineStart = lf + 1;
      if (first && m_multiLine && line.starts_with("+OK")) {
        m_inContent = true;
        m_contentStart = m_lineStart;
        // The status line's own CR LF may be the one before the ".".
        m_searchFrom = crlf ? m_lineStart - 2 : m_lineStart;
        return FindTerminator(buffer);
      }
      if (m_multiLine || !IsContinuationLine(line)) {
        m_contentStart = m_contentEnd = m_lineStart;
        return m_lineStart;
      }
    }
  }
  // The lines between a multi-line reply's status line and its "." line.
  std::size_t ContentStart() const { return m_contentStart; }
  std::size_t ContentEnd() const { return m_contentEnd; }

 private:
  std::size_t FindTerminator(std::string_view buffer) {
    const std::size_t at = buffer.find("\r\n.\r\n", m_searchFrom);
    if (at == std::string_view::npos) {
      if (buffer.size() >= 4) m_searchFrom = std::max(m_searchFrom, buffer.size() - 4);
      return std::string_view::npos;
    }
    m_contentEnd = std::max(at + 2, m_contentStart);
    return at + 5;
  }

  bool m_multiLine;
  bool m_inContent = false;
  std::size_t m_lineStart = 0;
  std::size_t m_searchFrom = 0;
  std::size_t m_contentStart = 0;
  std::size_t m_contentEnd = 0;
};

}  // namespace

CMailSocket::CMailSocket() : m_end(platform::StreamConnection::Clock::now() + m_totalLimit) {
  SetListBound(kMaxListBytes);
}

void CMailSocket::SetListBound(std::size_t listBytes) {
  m_listBound = listBytes;
  // The list in lines of 76 base64 characters and CR LF, and room for the headers around it.
  m_maxRetrieval = (listBytes / 57 + 1) * 78 + kMaxReply;
}
CMailSocket::~CMailSocket() = default;

void CMailSocket::SetTimeLimits(std::chrono::milliseconds connect, std::chrono::milliseconds reply,
                                std::chrono::milliseconds total) {
  m_connectLimit = connect;
  m_replyLimit = reply;
  m_totalLimit = total;
  StartClock();
}

void CMailSocket::StartClock() {
  m_end = platform::StreamConnection::Clock::now() + m_totalLimit;
}

platform::StreamConnection::Clock::time_point CMailSocket::Deadline() const {
  return std::min(platform::StreamConnection::Clock::now() + m_replyLimit, m_end);
}

void CMailSocket::Close() {
  m_connection.reset();
  m_pending.clear();
}

std::string_view CMailSocket::Content() const {
  return std::string_view(m_reply).substr(m_contentStart, m_contentEnd - m_contentStart);
}

void CMailSocket::LogStatus(std::string_view text) {
  if (m_pOwner) m_pOwner->LogStatus(text);
}

void CMailSocket::LogReply() {
  LogStatus(std::string_view(m_reply.c_str()).substr(0, kLoggedReply));
}

Expected<void> CMailSocket::Connect(CommandOwner* owner, const std::string& host, int port) {
  Close();
  m_pOwner = owner;
  auto client = std::make_unique<platform::TcpClient>();
  client->SetWaitHook([this] { return m_pOwner && m_pOwner->Interrupted(); });
  const auto deadline = std::min(platform::StreamConnection::Clock::now() + m_connectLimit, m_end);
  Expected<void> connected = client->Connect(host, port, deadline);
  if (!connected) {
    // A connection that could not be made in time is no connection either.
    if (connected.error().Is(Error::Kind::kCancelled)) return connected;
    return Fail(Error::Kind::kUnreachable, "connection fail");
  }
  m_connection = std::move(client);
  return {};
}

Expected<void> CMailSocket::ReadGreeting() {
  // The greeting is shown, not judged.
  if (Expected<void> read = ReadReply(Reply::kStatus); !read) return read;
  LogReply();
  return {};
}

void CMailSocket::Adopt(CommandOwner* owner,
                        std::unique_ptr<platform::StreamConnection> connection) {
  Close();
  m_pOwner = owner;
  m_connection = std::move(connection);
}

Expected<void> CMailSocket::OpenDialogue(CommandOwner* owner,
                                         std::unique_ptr<platform::StreamConnection> connection) {
  Adopt(owner, std::move(connection));
  return ReadGreeting();
}

platform::TlsOutcome CMailSocket::StartTls(const std::string& host,
                                           const platform::TlsTrust& trust) {
  platform::TlsOutcome outcome;
  if (!m_connection) return outcome;
  // Bytes that came before the switch were not protected; a server has no reason to send any.
  m_pending.clear();
  outcome = m_connection->StartTls(host, trust, Deadline());
  if (!outcome.established) Close();
  return outcome;
}

bool CMailSocket::Cancelled() {
  return m_pOwner && m_pOwner->Interrupted();
}

Expected<void> CMailSocket::Send(std::string_view bytes) {
  // A large block goes in pieces, so the window hears Cancel and shows progress between them.
  constexpr std::size_t kPiece = 256 * 1024;
  for (std::size_t at = 0; at < bytes.size() || at == 0; at += kPiece) {
    if (at > 0) {
      if (Cancelled()) return Failed(Error::Kind::kCancelled, platform::kCancelledText);
      if (m_pOwner) {
        m_pOwner->Progress("bytes", static_cast<long long>(at),
                           static_cast<long long>(bytes.size()));
      }
    }
    if (Expected<void> sent = m_connection->Send(bytes.substr(at, kPiece), Deadline()); !sent) {
      return Failed(std::move(sent.error()));
    }
    if (bytes.empty()) break;
  }
  return {};
}

Unexpected CMailSocket::Failed(Error why) {
  if (why.Is(Error::Kind::kTimeout) && platform::StreamConnection::Clock::now() >= m_end) {
    why.text = platform::TimeLimitText(m_totalLimit);
  }
  Close();
  return Fail(std::move(why));
}

Unexpected CMailSocket::Failed(Error::Kind kind, std::string_view text) {
  Close();
  return Fail(kind, std::string(text));
}

Expected<void> CMailSocket::Exchange(std::string_view bytes, Reply kind) {
  m_reply.clear();
  m_contentStart = m_contentEnd = 0;
  if (!m_connection)
    return Fail(Error::Kind::kUnreachable, std::string(platform::kConnectionLostText));
  if (Cancelled()) return Failed(Error::Kind::kCancelled, platform::kCancelledText);
  if (Expected<void> sent = Send(bytes); !sent) return sent;
  return ReadReply(kind);
}

Expected<void> CMailSocket::ReadReply(Reply kind) {
  m_reply.clear();
  m_contentStart = m_contentEnd = 0;
  if (!m_connection)
    return Fail(Error::Kind::kUnreachable, std::string(platform::kConnectionLostText));
  ReplyFrame frame(kind != Reply::kStatus);
  const bool retrieval = kind == Reply::kRetrieval;
  const std::size_t limit = retrieval ? m_maxRetrieval : kMaxReply;
  const auto deadline = Deadline();
  auto reported = platform::StreamConnection::Clock::now();
  std::size_t end = frame.End(m_pending);
  while (end == std::string::npos) {
    if (m_pending.size() > limit) {
      return Failed(Error::Kind::kTooLarge,
                    retrieval ? ServerCopyTooLarge(m_listBound) : "server reply too long");
    }
    const std::size_t room = std::min(kReadChunk, limit + 1 - m_pending.size());
    if (Expected<void> got = m_connection->Receive(m_pending, room, deadline); !got) {
      return Failed(std::move(got.error()));
    }
    end = frame.End(m_pending);
    const auto now = platform::StreamConnection::Clock::now();
    if (retrieval && m_pOwner && now - reported >= std::chrono::milliseconds(100)) {
      reported = now;
      m_pOwner->Progress("bytes", static_cast<long long>(m_pending.size()), 0);
    }
  }
  if (retrieval && m_pOwner) {
    const auto whole = static_cast<long long>(end);
    m_pOwner->Progress("bytes", whole, whole);
  }
  if (end == m_pending.size()) {
    m_reply = std::move(m_pending);
    m_pending.clear();
  } else {
    m_reply.assign(m_pending, 0, end);
    m_pending.erase(0, end);
  }
  m_contentStart = frame.ContentStart();
  m_contentEnd = frame.ContentEnd();
  return {};
}
