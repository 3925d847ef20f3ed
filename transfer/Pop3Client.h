#pragma once

#include <string>
#include <vector>

#include "platform/Error.h"
#include "transfer/CMailSocket.h"
#include "transfer/StoreContext.h"

// The POP3 side of the mail way: signs in, finds the favorites messages, retrieves and deletes
// them, and logs the server's replies as the user has always seen them (the greeting, USER, PASS,
// the Subject and Date of every message examined, DELE, QUIT).
class Pop3Client {
 public:
  explicit Pop3Client(StoreContext& context);

  // Connects (securing as the port and the server say) and signs in. kRefused when the server
  // refuses the password.
  Expected<void> SignIn();
  // Opens a dialogue over a connection made elsewhere and signs in (tests, the fuzzer).
  Expected<void> SignIn(std::unique_ptr<platform::StreamConnection> connection);
  // The number of messages, from STAT.
  Expected<int> Count();
  // The favorites messages among the first kMaxMessagesExamined of count, oldest first; one TOP
  // each. A message the server won't show ends the scan: none after it exist either.
  Expected<std::vector<int>> FindFavorites(int count);
  // The list in message n.
  Expected<std::string> Retrieve(int n);
  // Marks message n deleted; QUIT deletes it.
  Expected<void> Delete(int n);
  // Ends the session; the messages marked go then.
  Expected<void> Quit();

  // Whether a session kept open is still there (NOOP, not logged); its time limit starts anew.
  bool StillOpen();
  bool IsOpen() const { return m_socket.IsOpen(); }
  void Close() { m_socket.Close(); }

  static constexpr int kMaxMessagesExamined = 10000;

 private:
  Expected<void> SignInOver();
  // Sends a line whose reply is logged; fails on a negative one ("-ERR", or 5xx from a server
  // that is no POP3 server), when judge is set.
  Expected<void> Command(const std::string& line, bool judge);

  StoreContext& m_context;
  CMailSocket m_socket;
};
