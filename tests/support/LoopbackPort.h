#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace testsupport {

// A socket bound to 127.0.0.1 at a port the system picks, listening when backlog > 0; the port
// goes into port.
inline int BindLoopback(int& port, int backlog) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  if (backlog > 0) ::listen(fd, backlog);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return fd;
}

// A port on 127.0.0.1 where nobody listens (bound, then released): for refused connections, or
// for a server started later.
inline int UnusedLoopbackPort() {
  int port = 0;
  ::close(BindLoopback(port, 0));
  return port;
}

// That many different ports free on 127.0.0.1 and on 127.0.0.2 alike (a server of the tests may
// listen on both), each held until all are found, so none is handed out twice. Someone may still
// take one before the server that is to use it starts: the caller checks that its servers came up.
inline std::vector<int> FreeLoopbackPorts(std::size_t count) {
  std::vector<int> ports, held;
  while (ports.size() < count) {
    int port = 0;
    const int fd = BindLoopback(port, 0);
    held.push_back(fd);
    // The same port on the second loopback address, bound and let go.
    const int other = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1);
    const bool free =
        port > 0 && ::bind(other, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(other);
    if (free) ports.push_back(port);
  }
  for (const int fd : held) ::close(fd);
  return ports;
}

}  // namespace testsupport
