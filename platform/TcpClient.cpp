/*
 * Implements the blocking client. Connect resolves the host and tries each address with a
 * nonblocking socket, and every later wait goes through WaitFor, which polls in slices and
 * consults the wait hook between them. StartTls builds an OpenSSL context and session around the
 * connected socket, hands certificate checks to a TlsVerification kept inside the Tls state, and
 * drives the handshake until it completes or a wait fails. Once m_tls is set, Send and Receive go
 * through SSL_write and SSL_read and use WaitForTls to turn the library's wants into poll waits;
 * otherwise they use send and recv directly. Close drops the TLS state before the socket.
 */
#include "platform/TcpClient.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <memory>
#include <mutex>

#include "platform/NetworkWords.h"
#include "platform/TlsVerification.h"

namespace platform {

namespace {

// Slices of a wait: short enough that the window repaints smoothly between them.
constexpr std::chrono::milliseconds kSlice{50};

// Deleter that frees the getaddrinfo list on every return from Connect.
struct AddrInfoFree {
  void operator()(addrinfo* info) const { ::freeaddrinfo(info); }
};

// OpenSSL writes to the socket with write(), which raises SIGPIPE when the server has gone; the
// program wants the error instead.
void IgnoreBrokenPipes() {
  // Runs at most once per process, on the first StartTls; a handler the program already installed
  // (anything but the default) is left as it is.
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction current {};
    if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
      std::signal(SIGPIPE, SIG_IGN);
    }
  });
}

Unexpected TimedOut() {
  return Fail(Error::Kind::kTimeout, std::string(kNoAnswerText));
}
Unexpected Lost() {
  return Fail(Error::Kind::kUnreachable, std::string(kConnectionLostText));
}
Unexpected Cancelled() {
  return Fail(Error::Kind::kCancelled, std::string(kCancelledText));
}

// Reports the oldest queued OpenSSL error and empties the queue, so a stale entry can't be blamed
// for a later failure; the text is cut to fit 256 bytes.
std::string LibraryError() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "the TLS handshake failed";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

}  // namespace

// Owns the OpenSSL context and session of one connection; the destructor frees the session before
// the context it came from.
struct TcpClient::Tls {
  // The context's verify callback finds this verification through it, in the handshake and in any
  // later one the server asks for: it lives as long as the context.
  explicit Tls(const std::string& host, const TlsTrust& trust) : verification(host, trust) {}
  TlsVerification verification;
  SSL_CTX* ctx = nullptr;
  SSL* ssl = nullptr;
  ~Tls() {
    if (ssl) {
      SSL_shutdown(ssl);  // one try, without waiting: the connection closes anyway
      SSL_free(ssl);
    }
    if (ctx) SSL_CTX_free(ctx);
  }
};

TcpClient::TcpClient() = default;

TcpClient::~TcpClient() {
  Close();
}

void TcpClient::Close() {
  // The TLS state goes first, so its shutdown still has the socket to write to.
  m_tls.reset();
  if (m_fd >= 0) {
    ::close(m_fd);
    m_fd = -1;
  }
}

Expected<void> TcpClient::WaitFor(short events, Clock::time_point deadline) {
  for (;;) {
    const auto now = Clock::now();
    if (now >= deadline) return TimedOut();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    pollfd entry{m_fd, events, 0};
    // Each poll waits at most one slice; the extra millisecond keeps a remainder under 1 ms,
    // truncated to 0, from becoming a zero timeout that returns at once and spins. With 120 ms
    // left the poll waits 51 ms, with 30 ms left 31 ms.
    const int ready = ::poll(&entry, 1, static_cast<int>(std::min(left, kSlice).count()) + 1);
    if (ready > 0) return {};
    // EINTR is not a failure: it falls through to the hook and polls again.
    if (ready < 0 && errno != EINTR) return Lost();
    // The hook runs only after a slice ends without readiness or is interrupted, so a cancel takes
    // effect within about one slice.
    if (m_waitHook && m_waitHook()) return Cancelled();
  }
}

Expected<void> TcpClient::WaitForTls(int sslResult, Clock::time_point deadline) {
  // Turns the library's reason for stopping into a poll wait; SSL_ERROR_SYSCALL with EINTR returns
  // done so the caller repeats the TLS call.
  switch (SSL_get_error(m_tls->ssl, sslResult)) {
    case SSL_ERROR_WANT_READ:
      return WaitFor(POLLIN, deadline);
    case SSL_ERROR_WANT_WRITE:
      return WaitFor(POLLOUT, deadline);
    case SSL_ERROR_SYSCALL:
      ERR_clear_error();
      if (errno == EINTR) return {};
      return Lost();
    default:  // the peer closed, or the stream is broken
      ERR_clear_error();
      return Lost();
  }
}

Expected<void> TcpClient::Connect(const std::string& host, int port, Clock::time_point deadline) {
  // Any earlier connection, TLS included, is dropped before the new one.
  Close();
  const Unexpected unreachable = Fail(Error::Kind::kUnreachable, "connection fail");
  // Empty hosts and ports outside 1..65535 are refused without a lookup.
  if (host.empty() || port <= 0 || port > 65535) return unreachable;

  addrinfo hints{};
  // Both IPv4 and IPv6 addresses are accepted, tried in the order the resolver lists them.
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) {
    return unreachable;
  }
  const std::unique_ptr<addrinfo, AddrInfoFree> list(found);

  // Holds the outcome of the latest wait, so a cancel can be told apart from a plain failure after
  // the loop.
  Expected<void> last = unreachable;
  for (const addrinfo* a = list.get(); a; a = a->ai_next) {
    // Nonblocking, so connect returns at once and the wait below is bounded by the deadline and
    // the hook.
    m_fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (m_fd < 0) continue;
    bool connected = ::connect(m_fd, a->ai_addr, a->ai_addrlen) == 0;
    if (!connected && errno == EINPROGRESS) {
      last = WaitFor(POLLOUT, deadline);
      if (last) {
        int error = 0;
        socklen_t length = sizeof error;
        // Once the socket is writable, SO_ERROR holds the result of the connect; any nonzero value
        // means this address failed.
        connected = ::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
        if (!connected) last = unreachable;
      }
    }
    if (connected) {
      // The dialogue is a strict exchange of short lines; don't let them wait for more.
      const int on = 1;
      ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      return {};
    }
    Close();
    // A cancel or a passed deadline ends the search; otherwise the next address is tried under the
    // same deadline.
    if ((!last && last.error().Is(Error::Kind::kCancelled)) || Clock::now() >= deadline) break;
  }
  // A connection that could not be made is a connection failure, however it ended, unless the
  // user stopped it.
  if (!last && last.error().Is(Error::Kind::kCancelled)) return last;
  return unreachable;
}

TlsOutcome TcpClient::StartTls(const std::string& host, const TlsTrust& trust,
                               Clock::time_point deadline) {
  TlsOutcome outcome;
  // Refuses a closed client and a stream already in TLS.
  if (m_fd < 0 || m_tls) {
    outcome.error = "no connection";
    return outcome;
  }
  IgnoreBrokenPipes();
  auto tls = std::make_unique<Tls>(host, trust);
  // Taken before the move below; it stays valid because the Tls object itself does not move.
  const TlsVerification& verification = tls->verification;
  tls->ctx = SSL_CTX_new(TLS_client_method());
  // Refuses protocol versions older than TLS 1.2.
  if (!tls->ctx || SSL_CTX_set_min_proto_version(tls->ctx, TLS1_2_VERSION) != 1) {
    outcome.error = LibraryError();
    return outcome;
  }
  if (Expected<void> prepared = tls->verification.Prepare(tls->ctx); !prepared) {
    outcome.error = prepared.error().text;
    return outcome;
  }
  if (!(tls->ssl = SSL_new(tls->ctx)) || SSL_set_fd(tls->ssl, m_fd) != 1) {
    outcome.error = LibraryError();
    return outcome;
  }
  // Server Name Indication takes names only.
  if (!IsIpAddress(host)) SSL_set_tlsext_host_name(tls->ssl, host.c_str());
  // Installed before the handshake because WaitForTls reads the session through m_tls.
  m_tls = std::move(tls);
  for (;;) {
    const int result = SSL_connect(m_tls->ssl);
    if (result == 1) break;
    const int error = SSL_get_error(m_tls->ssl, result);
    // Only a read or write want is waited for; any other error ends the handshake as a lost
    // connection.
    const Expected<void> waited = error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE
                                      ? WaitForTls(result, deadline)
                                      : Lost();
    if (waited) continue;
    // Read before Close, which destroys the verification with the TLS state. Describe prefers the
    // certificate's reason; otherwise a lost connection gives the library's text, a timeout or
    // cancel the wait's own text.
    outcome.certificate = verification.Check();
    outcome.error = verification.Describe(
        waited.error().Is(Error::Kind::kUnreachable) ? LibraryError() : waited.error().text);
    Close();
    return outcome;
  }
  outcome.established = true;
  outcome.certificate = verification.Check();
  // With SSL_VERIFY_PEER a failed verification aborts the handshake, so reaching here means the
  // certificate was accepted.
  outcome.certificate.trusted = true;
  return outcome;
}

Expected<void> TcpClient::Send(std::string_view bytes, Clock::time_point deadline) {
  if (m_fd < 0) return Lost();
  while (!bytes.empty()) {
    if (m_tls) {
      // SSL_write takes an int length, so at most 1 MiB goes per call; a partial write leaves the
      // rest for the next pass.
      const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20));
      const int sent = SSL_write(m_tls->ssl, bytes.data(), chunk);
      if (sent > 0) {
        bytes.remove_prefix(static_cast<size_t>(sent));
        continue;
      }
      if (Expected<void> ready = WaitForTls(sent, deadline); !ready) return ready;
      continue;
    }
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE on the plain socket as well.
    const ssize_t sent = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      bytes.remove_prefix(static_cast<size_t>(sent));
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (Expected<void> ready = WaitFor(POLLOUT, deadline); !ready) return ready;
      continue;
    }
    // A zero count or any other error is taken as a lost connection.
    return Lost();
  }
  return {};
}

Expected<void> TcpClient::Receive(std::string& out, std::size_t maxBytes,
                                  Clock::time_point deadline) {
  if (m_fd < 0) return Lost();
  // A zero limit returns done without touching the socket or out.
  if (maxBytes == 0) return {};
  for (;;) {
    const size_t before = out.size();
    // Room is made in out first and trimmed back to what arrived, so after a failed read out is as
    // it was.
    out.resize(before + maxBytes);
    if (m_tls) {
      // Capped at 1 MiB because SSL_read takes an int length.
      const int got = SSL_read(m_tls->ssl, out.data() + before,
                               static_cast<int>(std::min<std::size_t>(maxBytes, 1 << 20)));
      out.resize(before + static_cast<size_t>(std::max(got, 0)));
      if (got > 0) return {};
      if (Expected<void> ready = WaitForTls(got, deadline); !ready) return ready;
      continue;
    }
    const ssize_t got = ::recv(m_fd, out.data() + before, maxBytes, 0);
    out.resize(before + static_cast<size_t>(std::max<ssize_t>(got, 0)));
    if (got > 0) return {};
    // Zero from recv means the server closed its side.
    if (got == 0) return Lost();
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return Lost();
    if (Expected<void> ready = WaitFor(POLLIN, deadline); !ready) return ready;
  }
}

}  // namespace platform
