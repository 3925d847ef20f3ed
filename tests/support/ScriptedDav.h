/*
 * Answers HTTP requests on a loopback socket that LoopbackServer hands to Serve. Serve reads
 * request heads one after another on the same connection, skips each body by its Content-Length,
 * records "METHOD path" and replies with what the answer function returns. The test thread reads
 * the record through Requests, under the same mutex that Serve holds while appending.
 */
#pragma once

#include <sys/socket.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/LoopbackServer.h"

namespace testsupport {

// A WebDAV server on loopback that answers each request from a function of its method and path,
// over kept-alive connections, and records the requests ("PUT /f.txt.<...>.tmp").
class ScriptedDav {
 public:
  struct Answer {
    int status;
    std::string headers;  // extra header lines, each ending in CR LF
    std::string body;
  };
  explicit ScriptedDav(std::function<Answer(const std::string&, const std::string&)> answer)
      : m_answer(std::move(answer)) {}
  int port() const { return m_server.port(); }
  std::vector<std::string> Requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
  }

 private:
  void Serve(int fd) {
    std::string buffer;
    for (;;) {
      const std::size_t end = m_server.ReadUntil(fd, buffer, "\r\n\r\n");
      if (end == std::string::npos) return;
      const std::string head = buffer.substr(0, end);
      // Drops the head and its blank line, so the buffer starts at the body or at the next
      // request.
      buffer.erase(0, end + 4);
      const std::string method = head.substr(0, head.find(' '));
      const std::size_t pathStart = head.find(' ') + 1;
      const std::string path = head.substr(pathStart, head.find(' ', pathStart) - pathStart);
      std::size_t length = 0;
      if (const std::size_t at = head.find("Content-Length: "); at != std::string::npos) {
        // 16 is the length of "Content-Length: "; stoul stops at the CR, so "Content-Length:
        // 12\r\n" gives 12.
        length = std::stoul(head.substr(at + 16));
      }
      // A client that sent Expect holds its body back until this 25-byte interim reply arrives.
      if (head.find("Expect: 100-continue") != std::string::npos) {
        ::send(fd, "HTTP/1.1 100 Continue\r\n\r\n", 25, MSG_NOSIGNAL);
      }
      while (buffer.size() < length) {
        if (!m_server.WaitReadable(fd)) return;
        char chunk[65536];
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0) return;
        buffer.append(chunk, static_cast<std::size_t>(got));
      }
      // Bytes past the body stay in the buffer as the start of the next request on the kept-alive
      // connection.
      buffer.erase(0, length);
      {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(method + " " + path);
      }
      const Answer answer = m_answer(method, path);
      // A HEAD reply still states the body's length but carries no body.
      const std::string reply = "HTTP/1.1 " + std::to_string(answer.status) + " X\r\n" +
                                answer.headers +
                                "Content-Length: " + std::to_string(answer.body.size()) +
                                "\r\n\r\n" + (method == "HEAD" ? std::string() : answer.body);
      if (::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) < 0) return;
    }
  }

  std::function<Answer(const std::string&, const std::string&)> m_answer;
  mutable std::mutex m_mutex;
  std::vector<std::string> m_requests;
  // Declared last, so it is built after the members Serve uses and destroyed before them.
  LoopbackServer m_server{[this](int fd) { Serve(fd); }, true};
};

}  // namespace testsupport
