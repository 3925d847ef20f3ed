#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>

#include "tests/support/LoopbackServer.h"

namespace testsupport {

// A TCP proxy on 127.0.0.1 in front of a server on another loopback port, for every client in
// turn. Each connection passes its bytes through until one direction has carried `limit` bytes;
// then the proxy either cuts the connection (a server that closes mid-transfer) or stops
// passing anything on while keeping it open (a server that never ends its reply).
class CuttingProxy {
 public:
  enum class Direction { kToServer, kToClient };
  enum class Then { kCut, kStall };

  CuttingProxy(int serverPort, Direction direction, std::size_t limit, Then then)
      : m_serverPort(serverPort), m_direction(direction), m_limit(limit), m_then(then) {}

  int port() const { return m_server.port(); }
  int Cuts() const { return m_cuts; }

 private:
  void Serve(int client) {
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(m_serverPort));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(server);
      return;
    }
    std::size_t counted = 0;
    bool stalled = false;
    while (!m_server.Stopping()) {
      pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      if (::poll(fds, 2, 20) <= 0) continue;
      bool closed = false;
      if (stalled) {
        // Nothing passes any more; the proxy only notices that either side gave up.
        char sink[16384];
        for (const pollfd& fd : fds) {
          if ((fd.revents & (POLLIN | POLLHUP | POLLERR)) &&
              ::recv(fd.fd, sink, sizeof sink, 0) <= 0) {
            closed = true;
          }
        }
        if (closed) break;
        continue;
      }
      for (int i = 0; i < 2 && !closed; ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buffer[16384];
        const ssize_t got = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
          closed = true;
          break;
        }
        const bool counts = (i == 0) == (m_direction == Direction::kToServer);
        std::size_t pass = static_cast<std::size_t>(got);
        if (counts && counted + pass > m_limit) {
          pass = m_limit - counted;
          ++m_cuts;
          if (m_then == Then::kCut) {
            ::send(fds[1 - i].fd, buffer, pass, MSG_NOSIGNAL);
            closed = true;
            break;
          }
          stalled = true;
        }
        if (counts) counted += pass;
        ::send(fds[1 - i].fd, buffer, pass, MSG_NOSIGNAL);
        if (stalled) break;
      }
      if (closed) break;
    }
    ::close(server);
  }

  int m_serverPort;
  Direction m_direction;
  std::size_t m_limit;
  Then m_then;
  std::atomic<int> m_cuts{0};
  LoopbackServer m_server{[this](int fd) { Serve(fd); }, true};  // last: stops first
};

}  // namespace testsupport
