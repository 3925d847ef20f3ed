// The stores of the three ways and the mail clients under them, against scripted servers: the
// exact dialogues, what each way logs, and what a failure leaves on the server.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>

#include "tests/support/LoopbackPort.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/MemoryConnection.h"
#include "tests/support/MemoryFtpServer.h"
#include "tests/support/RecordingOwner.h"
#include "tests/support/ScriptedServer.h"
#include "transfer/MailMessage.h"
#include "transfer/Pop3Client.h"
#include "transfer/ServerStore.h"
#include "transfer/SmtpClient.h"

namespace {

using After = testsupport::ScriptedServer::After;
using Script = std::vector<testsupport::ScriptedServer::Step>;

// One machine's settings and network. Each call makes a store afresh, as each command does; a
// failure's words end up in the status log, as the commands put them there.
class TransferTest : public ::testing::Test {
 protected:
  // Both limits are 2 s, far above what a loopback server needs; tests that want a timeout set
  // replyLimit lower. Mail is the default way, with both mail hosts on loopback and each port
  // filled in per test.
  void SetUp() override {
    network.connectLimit = std::chrono::milliseconds(2000);
    network.replyLimit = std::chrono::milliseconds(2000);
    settings.method = SaveMethod::kMail;
    settings.user = "alice";
    settings.pass = "s3cret";
    settings.smtp = "127.0.0.1";
    settings.pop3 = "127.0.0.1";
  }
  // A settings error goes to the status log and the caller gets null, which tests that expect
  // success dereference directly.
  std::unique_ptr<ServerStore> Store() {
    Expected<std::unique_ptr<ServerStore>> store = MakeServerStore(owner, settings, network);
    if (!store) {
      owner.status += store.error().text + "\r\n";
      return nullptr;
    }
    return std::move(*store);
  }
  // Logs a failure's words as a command does; 0 done, -1 failed.
  int Outcome(const Error* error) {
    // Null is success. An error with empty text is still a failure but adds no line to the log.
    if (!error) return 0;
    if (!error->text.empty()) owner.status += error->text + "\r\n";
    return -1;
  }
  // A download as the command runs it: 0 fetched (the list in `fetched`), 1 no server copy, -1
  // failed; kDelete removes, kList only signs in.
  int Download(DownloadMode mode = DownloadMode::kRetrieve) {
    fetched = "<none>";
    std::unique_ptr<ServerStore> store = Store();
    if (!store) return -1;
    if (mode != DownloadMode::kRetrieve) {
      // kList signs in and out and does nothing more; kDelete removes the server copies. Either
      // way only success or failure comes back.
      const Expected<void> done = mode == DownloadMode::kList ? store->List() : store->Remove();
      return Outcome(done ? nullptr : &done.error());
    }
    const Expected<ServerCopy> copy = store->Fetch();
    if (!copy) return Outcome(&copy.error());
    // A fetch that succeeds without bytes means the server holds no copy: 1, not a failure.
    if (!copy->bytes) return 1;
    fetched = *copy->bytes;
    return 0;
  }
  // The SMTP side of an upload alone: the message of the list, sent.
  int Send(const std::string& list) {
    // The SMTP client is built straight from a context, so no store and no POP3 session take part:
    // only the message of the list goes out.
    StoreContext context(owner, settings, network);
    SmtpClient smtp(context);
    const Expected<void> sent = smtp.Send(mailmessage::Build(list));
    return Outcome(sent ? nullptr : &sent.error());
  }

  // Collects the status log and counts interrupt checks and progress calls, and can be told to ask
  // for a stop after a given number of checks.
  testsupport::RecordingOwner owner;
  TransferSettings settings;
  TransferNetwork network;
  std::string fetched;
};

// ---- Upload by mail: the SMTP side ----

const std::string kList = "Favorites\r\n\tNews\r\n\t\tPaper\x01http://paper.example/\r\n";

// The SMTP dialogue of a good upload; the message step is given the whole message.
Script SmtpScript(const std::string& message, const std::string& address = "alice@[127.0.0.1]",
                  const std::string& user64 = "YWxpY2U=") {
  return {
      {"", "220 mail.example ESMTP\r\n"},
      {"ehlo pelgo\r\n", "250-mail.example\r\n250 AUTH LOGIN PLAIN\r\n"},
      {"helo pelgo\r\n", "250 mail.example\r\n"},
      {"auth login\r\n", "334 VXNlcm5hbWU6\r\n"},
      {user64 + "\r\n", "334 UGFzc3dvcmQ6\r\n"},
      {"czNjcmV0\r\n", "235 2.7.0 Authentication successful\r\n"},
      {"mail from: <" + address + ">\r\n", "250 OK\r\n"},
      {"rcpt to: <" + address + ">\r\n", "250 OK\r\n"},
      {"data\r\n", "354 End data with <CR><LF>.<CR><LF>\r\n"},
      {message, "250 OK queued\r\n"},
      {"quit\r\n", "221 Bye\r\n"},
  };
}

// The replies the status log keeps: all but the reply to ehlo and the reply to the message itself.
const char* const kSmtpLog =
    "220 mail.example ESMTP\r\n250 mail.example\r\n334 VXNlcm5hbWU6\r\n334 UGFzc3dvcmQ6\r\n"
    "235 2.7.0 Authentication successful\r\n250 OK\r\n250 OK\r\n"
    "354 End data with <CR><LF>.<CR><LF>\r\n221 Bye\r\n";

TEST_F(TransferTest, MailUploadRunsTheSmtpDialogue) {
  // The field after "!@#$" is the list's size plus 5 in four hex digits: kList is 49 bytes, 49 + 5
  // = 54, hex 36.
  const std::string message = "Subject: favorites\r\n\r\n!@#$0036" + kList + "\r\n.\r\n";
  testsupport::ScriptedServer server(SmtpScript(message));
  network.smtpPort = server.port();
  EXPECT_EQ(Send(kList), 0);
  EXPECT_EQ(server.Received(), server.Expected());
  EXPECT_EQ(owner.status, kSmtpLog);
}

TEST_F(TransferTest, FavoritesMessageLayout) {
  // The 22 bytes of subject line and blank line, the 8 of "!@#$0005" and the 5 of the closing
  // "\r\n.\r\n" make the 35 bytes of an empty list's message.
  EXPECT_EQ(mailmessage::Build(""), "Subject: favorites\r\n\r\n!@#$0005\r\n.\r\n");
  EXPECT_EQ(mailmessage::Build("").size(), 35u);
  // At kMaxMailList bytes the field reads ffff and the message is 35 bytes past the list, so the
  // cap is 65,530, and 65,530 + 5 = 65,535 is the most four hex digits hold.
  const std::string largest(mailmessage::kMaxMailList, '\t');
  const std::string message = mailmessage::Build(largest);
  EXPECT_EQ(message.substr(22, 8), "!@#$ffff");
  EXPECT_EQ(message.size(), 65530u + 35u);
  // Offset 26 is just past "!@#$": 15 + 5 = 20, hex 14.
  EXPECT_EQ(mailmessage::Build(std::string(15, 'x')).substr(26, 4), "0014");

  // One byte more goes in base64 lines after a marker that a reader of the first form passes
  // over: it looks for "!@#$", which base64 can't hold.
  const std::string longer = mailmessage::Build(largest + "\t");
  // The second form's marker is "!@#&" and its field is eight hex digits of the list's own size,
  // without the 5: 65,531 is fffb.
  EXPECT_EQ(longer.substr(0, 36), "Subject: favorites\r\n\r\n!@#&0000fffb\r\n");
  EXPECT_EQ(longer.find("!@#$"), std::string::npos);
  EXPECT_EQ(longer.substr(longer.size() - 5), "\r\n.\r\n");
  // Walks the CRLF lines of the base64 form up to the closing dot line, which starts three bytes
  // before the end; every line fits in 76 bytes and none starts with a dot.
  for (std::size_t at = 0; at < longer.size();) {
    const std::size_t end = longer.find("\r\n", at);
    ASSERT_LE(end - at, 76u);
    ASSERT_NE(longer[at], '.') << "no line needs a dot stuffed before it";
    at = end + 2;
    if (at == longer.size() - 3) break;  // the closing "."
  }
  // Both forms read back to the list.
  for (const std::string& list : {kList, largest + "\t", std::string()}) {
    const std::string built = mailmessage::Build(list);
    // The body starts after the blank line and stops before the last three bytes, ".\r\n", so the
    // "\r\n" before the dot is part of what ReadList is given.
    const std::size_t body = built.find("\r\n\r\n") + 4;
    const Expected<std::string> read =
        mailmessage::ReadList(std::string_view(built).substr(body, built.size() - body - 3));
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, list);
  }
}

TEST_F(TransferTest, MailDomainIsTheSmtpHostAfterItsFirstDot) {
  const struct {
    const char* smtp;
    const char* domain;
  } cases[] = {
      {"smtp.example.org", "example.org"},
      {"localhost", "localhost"},
      {"192.168.1.20", "168.1.20"},
      {"mail.", ""},
      {"", ""},
  };
  // MailDomain keeps what follows the first dot, the whole host when it has none, and nothing when
  // the dot is last or the host is empty; an IPv4 address is cut like any name.
  for (const auto& c : cases) EXPECT_EQ(SmtpClient::MailDomain(c.smtp), c.domain) << c.smtp;
}

// A port after the host is dropped, an IPv4 host becomes a bracketed literal, an IPv6 host a
// literal tagged "IPv6:", and a user name that already holds "@" is the address as it stands.
TEST_F(TransferTest, SenderAddressKeepsAnAddressAndWritesAddressLiterals) {
  const struct {
    const char* user;
    const char* smtp;
    const char* address;
  } cases[] = {
      {"alice", "smtp.example.org", "alice@example.org"},
      {"alice", "smtp.example.org:587", "alice@example.org"},
      {"alice", "127.0.0.1", "alice@[127.0.0.1]"},
      {"alice", "127.0.0.1:2525", "alice@[127.0.0.1]"},
      {"alice", "[::1]:25", "alice@[IPv6:::1]"},
      {"alice@example.org", "smtp.example.org", "alice@example.org"},
      {"bob@home", "127.0.0.1", "bob@home"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SmtpClient::SenderAddress(c.user, c.smtp), c.address) << c.user << " " << c.smtp;
  }
}

TEST_F(TransferTest, UserWithAtSignIsTheAddress) {
  settings.user = "bob@home";
  // Mail from and rcpt to carry the user name itself, and step 4 sends the line given as the third
  // argument.
  testsupport::ScriptedServer server(
      SmtpScript(mailmessage::Build(""), "bob@home", "Ym9iQGhvbWU="));
  network.smtpPort = server.port();
  EXPECT_EQ(Send(""), 0);
  EXPECT_EQ(server.Received(), server.Expected());
}

TEST_F(TransferTest, NegativeSmtpReplyEndsTheDialogueWithoutQuit) {
  const struct {
    std::size_t step;  // the step of SmtpScript whose reply is replaced
    const char* reply;
    int result;
    // Counts the client's lines that reach the server, the greeting not being one: a refusal at
    // step 3 leaves ehlo, helo and auth login, and nothing after, quit included.
    std::size_t linesSent;
  } cases[] = {
      {3, "535 5.7.8 Authentication failed\r\n", -1, 3},  // auth login refused: no user, no pass
      {5, "535 5.7.8 Authentication failed\r\n", -1, 5},
      {7, "554 5.7.1 Relay access denied\r\n", -1, 7},
      {9, "554 5.3.4 Message too big\r\n", -1, 9},              // the message itself refused
      {9, "452 4.3.1 Insufficient system storage\r\n", -1, 9},  // and a temporary refusal too
      {3, "450 4.3.2 Try again later\r\n", 0, 10},  // elsewhere a 4xx doesn't stop the dialogue
      {10, "554 5.0.0 no\r\n", 0, 10},              // the message was accepted: it is sent
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    Script script = SmtpScript(mailmessage::Build(kList));
    // Only the chosen step's reply changes; the expected lines stay those of the whole dialogue,
    // and the check below takes the first linesSent of them.
    script[c.step].reply = c.reply;
    testsupport::ScriptedServer server(script);
    network.smtpPort = server.port();
    EXPECT_EQ(Send(kList), c.result);
    const std::vector<std::string> sent = server.Received();
    const std::vector<std::string> expected = server.Expected();
    EXPECT_EQ(sent, std::vector<std::string>(expected.begin(), expected.begin() + c.linesSent));
    // Whatever the outcome, the words of the replaced reply reach the status log.
    EXPECT_NE(owner.status.find(c.reply), std::string::npos);
  }
}

TEST_F(TransferTest, NoSmtpServerIsAConnectionFailure) {
  // Nothing listens on this port, so the connection is refused at once.
  network.smtpPort = testsupport::UnusedLoopbackPort();
  EXPECT_EQ(Send(kList), -1);
  EXPECT_EQ(owner.status, "connection fail\r\n");
}

TEST_F(TransferTest, SilentSmtpServerEndsTheUploadInTime) {
  // With a 300 ms reply limit, each attempt must end well inside the 3 s allowed below.
  network.replyLimit = std::chrono::milliseconds(300);
  // The second script answers helo with "25" and no line end, so a partial reply followed by
  // silence times out just as no reply does.
  const Script cases[] = {
      {{"", "", After::kHang}},  // no greeting
      {{"", "220 hi\r\n"},
       {"ehlo pelgo\r\n", "250 hi\r\n"},
       {"helo pelgo\r\n", "25", After::kHang}},
  };
  for (const auto& script : cases) {
    testsupport::ScriptedServer server(script);
    network.smtpPort = server.port();
    owner.status.clear();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Send(kList), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    const std::string line = "server did not answer in time\r\n";
    ASSERT_GE(owner.status.size(), line.size());
    EXPECT_EQ(owner.status.substr(owner.status.size() - line.size()), line);
    // The timeout line appears once, at the very end.
    EXPECT_EQ(owner.status.find(line), owner.status.size() - line.size()) << "one line only";
    EXPECT_GT(owner.interruptChecks, 0) << "the window repaints while the dialogue waits";
  }
}

// ---- Download by POP3 ----

std::string Top(const std::string& subject, const std::string& date = "Date: Mon, 1 Jan 2024\r\n") {
  // A TOP reply of headers only; an empty subject or date leaves that header out, which the status
  // log shows as "no subject" or "no date".
  return "+OK\r\nReturn-Path: <alice@0.0.1>\r\n" + date + subject + ".\r\n";
}

// The RETR reply of a favorites message in the first form, its length field worked out as Build
// does; the 8-byte buffer takes the four hex digits and the NUL.
std::string Retr(const std::string& list) {
  char field[8];
  std::snprintf(field, sizeof field, "%04zx", list.size() + 5);
  return "+OK 120 octets\r\nX-Peer: 127.0.0.1\r\nSubject: favorites\r\n\r\n!@#$" +
         std::string(field) + list + "\r\n.\r\n";
}

// Greeting, capabilities, user, password and stat, with the stat reply given so each test sets the
// message count.
Script Pop3Login(const std::string& stat) {
  return {
      {"", "+OK Dovecot ready.\r\n"},
      {"capa\r\n", "+OK\r\nTOP\r\nUSER\r\n.\r\n"},
      {"user alice\r\n", "+OK\r\n"},
      {"pass s3cret\r\n", "+OK Logged in.\r\n"},
      {"stat\r\n", stat},
  };
}

// a is taken by value, so the caller's script stays as it was.
Script Concat(Script a, const Script& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The log of a sign-in: the greeting, the user reply and the password reply; the capa and stat
// replies are not logged.
const char* const kLoginLog = "+OK Dovecot ready.\r\n+OK\r\n+OK Logged in.\r\n";
const char* const kDate = "Date: Mon, 1 Jan 2024\r\n";

TEST_F(TransferTest, DownloadTakesTheNewestFavoritesMessage) {
  const std::string older = "Favorites\r\n\tOld\r\n";
  // Every message's headers are read with TOP before any RETR, and when two are favorites messages
  // the RETR goes to the higher number, 3.
  const struct {
    const char* name;
    Script scan;
  } cases[] = {
      {"third of three",
       {{"top 1 0\r\n", Top("Subject: hello\r\n")},
        {"top 2 0\r\n", Top("", "")},
        {"top 3 0\r\n", Top("Subject: favorites\r\n")},
        {"retr 3\r\n", Retr(kList), After::kGoOn, 5}}},
      {"second and third",
       {{"top 1 0\r\n", Top("Subject: hello\r\n")},
        {"top 2 0\r\n", Top("Subject: favorites\r\n")},
        {"top 3 0\r\n", Top("Subject: favorites\r\n")},
        {"retr 3\r\n", Retr(kList)}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Script script = Concat(Pop3Login("+OK 3 4711\r\n"), c.scan);
    script.push_back({"quit\r\n", "+OK Logging out.\r\n"});
    testsupport::ScriptedServer server(script);
    network.pop3Port = server.port();
    EXPECT_EQ(Download(), 0);
    EXPECT_EQ(server.Received(), server.Expected());
    EXPECT_EQ(fetched, kList);
  }
}

TEST_F(TransferTest, DownloadStatusLogShowsLoginSubjectsDatesAndQuit) {
  Script script =
      Concat(Pop3Login("+OK 3 4711\r\n"), {{"top 1 0\r\n", Top("Subject: hello\r\n")},
                                           {"top 2 0\r\n", Top("", "")},
                                           {"top 3 0\r\n", Top("Subject: favorites\r\n")},
                                           {"retr 3\r\n", Retr(kList)},
                                           {"quit\r\n", "+OK Logging out.\r\n"}});
  testsupport::ScriptedServer server(script);
  network.pop3Port = server.port();
  // This line is absent from the expected log, so the download's log replaces what an earlier
  // command left.
  owner.status = "from the last command\r\n";
  EXPECT_EQ(Download(), 0);
  // Each TOP adds its subject and date, or "no subject" and "no date"; the RETR reply adds
  // nothing, and the quit reply ends the log.
  EXPECT_EQ(owner.status, std::string(kLoginLog) + "Subject: hello\r\n" + kDate +
                              "no subject\r\nno date\r\nSubject: favorites\r\n" + kDate +
                              "+OK Logging out.\r\n");
}

// Each favorites message, 1 and 3, gets a DELE and message 2 is left; the DELE replies enter the
// log before the quit reply.
TEST_F(TransferTest, RemoveDeletesEveryFavoritesMessage) {
  Script script =
      Concat(Pop3Login("+OK 3 900\r\n"), {{"top 1 0\r\n", Top("Subject: favorites\r\n")},
                                          {"top 2 0\r\n", Top("Subject: hello\r\n")},
                                          {"top 3 0\r\n", Top("Subject: favorites\r\n")},
                                          {"dele 1\r\n", "+OK Marked to be deleted.\r\n"},
                                          {"dele 3\r\n", "+OK Marked to be deleted.\r\n"},
                                          {"quit\r\n", "+OK Logging out, messages deleted.\r\n"}});
  testsupport::ScriptedServer server(script);
  network.pop3Port = server.port();
  EXPECT_EQ(Download(DownloadMode::kDelete), 0);
  EXPECT_EQ(server.Received(), server.Expected());
  EXPECT_EQ(owner.status, std::string(kLoginLog) + "Subject: favorites\r\n" + kDate +
                              "Subject: hello\r\n" + kDate + "Subject: favorites\r\n" + kDate +
                              "+OK Marked to be deleted.\r\n+OK Marked to be deleted.\r\n"
                              "+OK Logging out, messages deleted.\r\n");
}

TEST_F(TransferTest, DownloadResultsWithoutAFavoritesMessage) {
  // In list mode the client quits right after STAT, whatever the count. A refused password is -1
  // with an explanation after the quit reply; a 5xx to the user line ends the dialogue with no
  // quit at all. A refused QUIT after a fetch still gives 1, and a TOP refused at message 1 ends
  // the scan there, whatever count STAT claimed.
  const struct {
    const char* name;
    Script script;
    bool listOnly;
    int result;
    std::string log;
  } cases[] = {
      {"list mode with a full mailbox",
       Concat(Pop3Login("+OK 9 10000\r\n"), {{"quit\r\n", "+OK Bye\r\n"}}), true, 0,
       std::string(kLoginLog) + "+OK Bye\r\n"},
      {"empty mailbox", Concat(Pop3Login("+OK 0 0\r\n"), {{"quit\r\n", "+OK Bye\r\n"}}), false, 1,
       std::string(kLoginLog) + "+OK Bye\r\n"},
      {"no favorites message",
       Concat(Pop3Login("+OK 1 10\r\n"),
              {{"top 1 0\r\n", Top("Subject: hi\r\n")}, {"quit\r\n", "+OK Bye\r\n"}}),
       false, 1, std::string(kLoginLog) + "Subject: hi\r\n" + kDate + "+OK Bye\r\n"},
      {"wrong password: a failure, not an empty mailbox",
       {{"", "+OK ready\r\n"},
        {"capa\r\n", "-ERR unknown command\r\n"},
        {"user alice\r\n", "+OK\r\n"},
        {"pass s3cret\r\n", "-ERR [AUTH] Authentication failed.\r\n"},
        {"quit\r\n", "+OK Logging out\r\n"}},
       false,
       -1,
       "+OK ready\r\n+OK\r\n-ERR [AUTH] Authentication failed.\r\n+OK Logging out\r\nthe POP3 "
       "server refused the sign-in: check the user name and the password\r\n"},
      {"5xx to the user line",
       {{"", "+OK ready\r\n"}, {"capa\r\n", "-ERR what?\r\n"}, {"user alice\r\n", "500 what?\r\n"}},
       false,
       -1,
       "+OK ready\r\n500 what?\r\n"},
      {"negative quit: a fetch changed nothing",
       Concat(Pop3Login("+OK 0 0\r\n"), {{"quit\r\n", "554 no\r\n"}}), false, 1,
       std::string(kLoginLog) + "554 no\r\n"},
      {"a count of 2^31 and a server that has none of them",
       Concat(Pop3Login("+OK 2147483648 0\r\n"),
              {{"top 1 0\r\n", "-ERR No such message\r\n"}, {"quit\r\n", "+OK Bye\r\n"}}),
       false, 1, std::string(kLoginLog) + "no subject\r\nno date\r\n+OK Bye\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ScriptedServer server(c.script);
    network.pop3Port = server.port();
    EXPECT_EQ(Download(c.listOnly ? DownloadMode::kList : DownloadMode::kRetrieve), c.result);
    // Received equal to Expected means the client sent exactly the scripted lines and no more.
    EXPECT_EQ(server.Received(), server.Expected());
    EXPECT_EQ(owner.status, c.log);
    EXPECT_EQ(fetched, "<none>");
  }
}

TEST_F(TransferTest, DownloadFailuresHandNothingOver) {
  // A 300 ms reply limit keeps the two silent cases short.
  network.replyLimit = std::chrono::milliseconds(300);
  const std::string retr = Retr(kList);
  const struct {
    const char* name;
    Script script;
    const char* lastLine;
  } cases[] = {
      {"no server", {}, "connection fail\r\n"},
      {"silent server", {{"", "", After::kHang}}, "server did not answer in time\r\n"},
      {"retrieval stops half-way",
       Concat(Pop3Login("+OK 1 10\r\n"),
              {{"top 1 0\r\n", Top("Subject: favorites\r\n")},
               {"retr 1\r\n", retr.substr(0, retr.size() / 2), After::kHang}}),
       "server did not answer in time\r\n"},
      {"connection closed during the retrieval",
       Concat(Pop3Login("+OK 1 10\r\n"),
              {{"top 1 0\r\n", Top("Subject: favorites\r\n")},
               {"retr 1\r\n", retr.substr(0, retr.size() - 4), After::kClose}}),
       "connection lost\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<testsupport::ScriptedServer> server;
    // An empty script means no server at all: the port is one nothing listens on.
    if (c.script.empty()) {
      network.pop3Port = testsupport::UnusedLoopbackPort();
    } else {
      server = std::make_unique<testsupport::ScriptedServer>(c.script);
      network.pop3Port = server->port();
    }
    EXPECT_EQ(Download(), -1);
    EXPECT_EQ(fetched, "<none>");
    const std::string line = c.lastLine;
    ASSERT_GE(owner.status.size(), line.size());
    EXPECT_EQ(owner.status.substr(owner.status.size() - line.size()), line);
  }
}

// ---- A replacement by mail: send first, then delete the older messages ----

// The POP3 session of an upload: the mailbox holds two favorites messages, the second the copy.
Script Pop3Fetch(const std::string& copy) {
  return Concat(Pop3Login("+OK 3 900\r\n"), {{"top 1 0\r\n", Top("Subject: favorites\r\n")},
                                             {"top 2 0\r\n", Top("Subject: hello\r\n")},
                                             {"top 3 0\r\n", Top("Subject: favorites\r\n")},
                                             {"retr 3\r\n", Retr(copy)}});
}

TEST_F(TransferTest, MailReplacementSendsFirstAndThenDeletesTheMessagesSeenBefore) {
  const std::string older = "Favorites\r\n\tOld\r\n";
  testsupport::ScriptedServer pop3(
      Concat(Pop3Fetch(older), {{"noop\r\n", "+OK\r\n"},
                                {"dele 1\r\n", "+OK Marked to be deleted.\r\n"},
                                {"dele 3\r\n", "+OK Marked to be deleted.\r\n"},
                                {"quit\r\n", "+OK Logging out.\r\n"}}));
  testsupport::ScriptedServer smtp(SmtpScript(mailmessage::Build(kList)));
  network.pop3Port = pop3.port();
  network.smtpPort = smtp.port();
  std::unique_ptr<ServerStore> store = Store();
  // kKeep leaves the POP3 session open after the fetch, for Replace to use.
  const Expected<ServerCopy> copy = store->Fetch(ServerStore::Session::kKeep);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->bytes, older);
  // The fetch alone touches no SMTP server.
  EXPECT_EQ(smtp.Connections(), 0);
  // Replace sends the new list by SMTP first, then on the kept session sends NOOP, deletes the two
  // favorites messages the fetch saw, and quits.
  const Expected<std::string> token = store->Replace(kList, copy->token);
  ASSERT_TRUE(token) << token.error().text;
  // A successful replacement returns a token other than the one it was given.
  EXPECT_NE(*token, copy->token);
  EXPECT_EQ(pop3.Received(), pop3.Expected());
  EXPECT_EQ(smtp.Received(), smtp.Expected());
  // The kept session serves both the fetch and the deletions.
  EXPECT_EQ(pop3.Connections(), 1) << "one POP3 sign-in for the fetch and the deletions";
}

TEST_F(TransferTest, MailReplacementThatIsNotSentDeletesNothing) {
  network.replyLimit = std::chrono::milliseconds(500);
  const std::string older = "Favorites\r\n\tOld\r\n";
  Script refused = SmtpScript(mailmessage::Build(kList));
  // Step 9 is the message itself.
  refused[9].reply = "554 5.3.4 Message too big\r\n";
  const struct {
    const char* name;
    std::optional<Script> smtp;  // none: no SMTP server at all
    const char* lastLine;
  } cases[] = {
      {"SMTP server down", std::nullopt, "connection fail\r\n"},
      {"message refused", refused, "554 5.3.4 Message too big\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    owner.status.clear();
    // The POP3 script ends at NOOP; with Received equal to Expected below, no DELE or QUIT reached
    // the mailbox.
    testsupport::ScriptedServer pop3(Concat(Pop3Fetch(older), {{"noop\r\n", "+OK\r\n"}}));
    network.pop3Port = pop3.port();
    std::unique_ptr<testsupport::ScriptedServer> smtp;
    if (c.smtp) {
      smtp = std::make_unique<testsupport::ScriptedServer>(*c.smtp);
      network.smtpPort = smtp->port();
    } else {
      network.smtpPort = testsupport::UnusedLoopbackPort();
    }
    std::unique_ptr<ServerStore> store = Store();
    const Expected<ServerCopy> copy = store->Fetch(ServerStore::Session::kKeep);
    ASSERT_TRUE(copy);
    const Expected<std::string> replaced = store->Replace(kList, copy->token);
    EXPECT_EQ(Outcome(replaced ? nullptr : &replaced.error()), -1);
    // No DELE, no QUIT: nothing in the mailbox is marked, let alone deleted.
    EXPECT_EQ(pop3.Received(), pop3.Expected());
    EXPECT_NE(owner.status.find(c.lastLine), std::string::npos) << owner.status;
  }
}

TEST_F(TransferTest, MailReplacementOfACopyThatChangedSendsNothing) {
  testsupport::ScriptedServer pop3(
      Concat(Pop3Fetch("Favorites\r\n\tNewer\r\n"), {{"quit\r\n", "+OK Logging out.\r\n"}}));
  testsupport::ScriptedServer smtp(SmtpScript(mailmessage::Build(kList)));
  network.pop3Port = pop3.port();
  network.smtpPort = smtp.port();
  // A replacement without a fetch looks at the mailbox itself.
  const Expected<std::string> token = Store()->Replace(kList, "the token of an older copy");
  ASSERT_FALSE(token);
  // With no fetch before it, Replace reads the mailbox first, finds a copy that doesn't match the
  // token, and fails with kChanged.
  EXPECT_TRUE(token.error().Is(Error::Kind::kChanged));
  // The SMTP server is never even connected to.
  EXPECT_EQ(smtp.Connections(), 0);
  EXPECT_EQ(pop3.Received(), pop3.Expected());
}

// ---- Other ways ----

TEST_F(TransferTest, SaveMethodThatNamesNoWayMakesNoStore) {
  // 3 names the store address since it came.
  for (const int value : {-1, 4, 7}) EXPECT_FALSE(SaveMethodFrom(value)) << value;
  // An out-of-range value gives no method, and MakeServerStore refuses the settings.
  settings.method = SaveMethodFrom(4);
  const Expected<std::unique_ptr<ServerStore>> store = MakeServerStore(owner, settings, network);
  ASSERT_FALSE(store);
  EXPECT_TRUE(store.error().Is(Error::Kind::kSettings));
}

TEST_F(TransferTest, UnreachableFtpServerIsASignInFailureForABox) {
  settings.ftp = "127.0.0.1";
  network.ftpPort = testsupport::UnusedLoopbackPort();
  // Both FTP ways behave alike here.
  for (const SaveMethod method : {SaveMethod::kFtp, SaveMethod::kTestAccount}) {
    settings.method = method;
    owner.status = "before\r\n";
    std::unique_ptr<ServerStore> store = Store();
    // These ways tell sign-in failures in a box, so their error text doesn't go to the status log,
    // which stays "before".
    EXPECT_TRUE(store->TellsSignInFailuresInABox());
    const Expected<ServerCopy> copy = store->Fetch();
    ASSERT_FALSE(copy);
    EXPECT_TRUE(copy.error().Is(Error::Kind::kUnreachable));
    EXPECT_NE(copy.error().text, "");
    // A fresh store for the replacement; the empty token means no copy was seen.
    const Expected<std::string> replaced = Store()->Replace(kList, "");
    ASSERT_FALSE(replaced);
    EXPECT_TRUE(replaced.error().Is(Error::Kind::kUnreachable));
    EXPECT_EQ(owner.status, "before\r\n");
  }
}

TEST_F(TransferTest, SilentFtpServerFailsInTimeInTheSameWords) {
  settings.method = SaveMethod::kFtp;
  settings.ftp = "127.0.0.1";
  // The greeting gets the reply limit, as a mail server's does, not the connection's limit.
  network.connectLimit = std::chrono::milliseconds(200);
  network.replyLimit = std::chrono::milliseconds(1000);
  testsupport::ScriptedServer server(Script{{"", "", After::kHang}});
  network.ftpPort = server.port();
  const auto start = std::chrono::steady_clock::now();
  const Expected<ServerCopy> copy = Store()->Fetch();
  ASSERT_FALSE(copy);
  // At least 900 ms: the greeting waited out replyLimit (1,000 ms), not connectLimit (200 ms).
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // Not libcurl's "Operation timed out after 1000 milliseconds with 0 bytes received".
  EXPECT_EQ(copy.error().text, "server did not answer in time");
}

}  // namespace

namespace {

// ---- AUTH as real servers want it ----

TEST_F(TransferTest, AuthFallsBackAsTheServerAsks) {
  const std::string message = mailmessage::Build(kList);
  // A 503 makes the client say EHLO again and retry LOGIN; a 504, or a 535 whose text names the
  // mechanism, makes it switch to AUTH PLAIN with one base64 argument.
  const struct {
    const char* name;
    Script auth;  // replaces the steps from "auth login" to the password
  } cases[] = {
      {"503: AUTH only after EHLO",
       {{"auth login\r\n", "503 5.5.1 AUTH command used when not advertised\r\n"},
        {"ehlo pelgo\r\n", "250-mail.example\r\n250 AUTH LOGIN\r\n"},
        {"auth login\r\n", "334 VXNlcm5hbWU6\r\n"},
        {"YWxpY2U=\r\n", "334 UGFzc3dvcmQ6\r\n"},
        {"czNjcmV0\r\n", "235 2.7.0 Authentication successful\r\n"}}},
      {"504: no LOGIN",
       {{"auth login\r\n", "504 5.5.4 Unrecognized authentication type\r\n"},
        {"AUTH PLAIN AGFsaWNlAHMzY3JldA==\r\n", "235 2.7.0 Authentication successful\r\n"}}},
      {"535 naming the mechanism",
       {{"auth login\r\n",
         "535 5.7.8 Error: authentication failed: Invalid authentication mechanism\r\n"},
        {"AUTH PLAIN AGFsaWNlAHMzY3JldA==\r\n", "235 2.7.0 Authentication successful\r\n"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Script script = SmtpScript(message);
    // Removes steps 3 to 5, auth login, user and password, and puts the case's steps in their
    // place.
    script.erase(script.begin() + 3, script.begin() + 6);
    script.insert(script.begin() + 3, c.auth.begin(), c.auth.end());
    testsupport::ScriptedServer server(script);
    network.smtpPort = server.port();
    EXPECT_EQ(Send(kList), 0) << owner.status;
    EXPECT_EQ(server.Received(), server.Expected());
  }
}

// ---- STARTTLS ----

// A connection in memory whose switch to TLS succeeds: the dialogue after it is what is tested.
class TlsMemoryConnection : public testsupport::MemoryConnection {
 public:
  using MemoryConnection::MemoryConnection;
  // Reports the switch to TLS as done without any handshake, so the replies that follow come from
  // the same list.
  platform::TlsOutcome StartTls(const std::string&, const platform::TlsTrust&,
                                Clock::time_point) override {
    platform::TlsOutcome outcome;
    outcome.established = true;
    return outcome;
  }
};

TEST_F(TransferTest, AfterStartTlsTheClientSaysEhloAgain) {
  // One reply per client step, in order, from the greeting to the quit reply.
  auto connection = std::make_unique<TlsMemoryConnection>(std::vector<std::string>{
      "220 mail.example ESMTP\r\n", "250-mail.example\r\n250 STARTTLS\r\n",
      "220 2.0.0 Ready to start TLS\r\n", "250-mail.example\r\n250 AUTH LOGIN\r\n",
      "334 VXNlcm5hbWU6\r\n", "334 UGFzc3dvcmQ6\r\n", "235 2.7.0 Authentication successful\r\n",
      "250 OK\r\n", "250 OK\r\n", "354 go ahead\r\n", "250 OK queued\r\n", "221 Bye\r\n"});
  // Taken before std::move hands the connection to Send; record->sent collects what the client
  // writes.
  const auto record = connection->record();
  StoreContext context(owner, settings, network);
  SmtpClient smtp(context);
  ASSERT_TRUE(smtp.Send(mailmessage::Build(kList), std::move(connection))) << owner.status;
  // RFC 3207: the session starts afresh after TLS, with EHLO.
  EXPECT_EQ(record->sent.substr(0, 60),
            "ehlo pelgo\r\nstarttls\r\nehlo pelgo\r\nauth login\r\nYWxpY2U=\r\nczNj");
  // HELO is never sent, before TLS or after.
  EXPECT_EQ(record->sent.find("helo"), std::string::npos);
}

// ---- TLS required but not offered ----

TEST_F(TransferTest, SubmissionPortWithoutStartTlsSendsNothing) {
  testsupport::ScriptedServer server(
      Script{{"", "220 mail.example ESMTP\r\n"},
             {"ehlo pelgo\r\n", "250-mail.example\r\n250 AUTH LOGIN\r\n"}});
  network.smtpPort = server.port();
  // With the submission port equal to the SMTP port, this connection must get STARTTLS before
  // anything is sent.
  network.submissionPort = server.port();
  EXPECT_EQ(Send(kList), -1);
  // The client stops after EHLO's reply: no auth, no message, not even quit.
  EXPECT_EQ(server.Received(), std::vector<std::string>{"ehlo pelgo\r\n"});
  EXPECT_EQ(owner.status, "220 mail.example ESMTP\r\nthe server offers no STARTTLS, which port " +
                              std::to_string(server.port()) + " requires: nothing was sent\r\n");
}

// ---- Names from the settings ----

TEST_F(TransferTest, NamesThatCantBeSentAreRefusedBeforeAnyConnection) {
  const std::string lineBreak =
      "the user name or the password holds a line break or a NUL byte, which no server may be "
      "sent: correct it in the settings";
  const std::string testAccount =
      "the user name names your file on the test account and may not hold \"/\", \"\\\", \"..\", "
      "line breaks or NUL bytes: correct it in the settings";
  const struct {
    SaveMethod method;
    std::string user, pass;
    // Refers to lineBreak or testAccount, which outlive the array.
    const std::string& text;
  } cases[] = {
      {SaveMethod::kMail, "alice", "s3cret\r\ndele 1", lineBreak},
      {SaveMethod::kMail, "al\nice", "s3cret", lineBreak},
      {SaveMethod::kFtp, "alice", std::string("s3\0cret", 7), lineBreak},
      {SaveMethod::kTestAccount, "/../../../home/victim/", "s3cret", testAccount},
      {SaveMethod::kTestAccount, "a\\b", "s3cret", testAccount},
      {SaveMethod::kTestAccount, "..", "s3cret", testAccount},
      {SaveMethod::kTestAccount, "alice", "s3cret\r\nDELE favorites.txt", lineBreak},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user + " " + c.pass);
    settings.method = c.method;
    settings.user = c.user;
    settings.pass = c.pass;
    // Refused in MakeServerStore, before any connection is tried.
    const Expected<std::unique_ptr<ServerStore>> store = MakeServerStore(owner, settings, network);
    ASSERT_FALSE(store);
    EXPECT_TRUE(store.error().Is(Error::Kind::kSettings));
    EXPECT_EQ(store.error().text, c.text);
  }
  // A user name with a slash is fine on the user's own server, and so is a password with one on
  // the test account: neither names a file there.
  settings.user = "alice/home";
  settings.pass = "s3cret";
  settings.method = SaveMethod::kFtp;
  EXPECT_TRUE(MakeServerStore(owner, settings, network));
  settings.user = "alice";
  settings.pass = "a/../b\\c";
  settings.method = SaveMethod::kTestAccount;
  EXPECT_TRUE(MakeServerStore(owner, settings, network));
}

// ---- The FTP ways: whole or not at all ----

class FtpStoreTest : public TransferTest {
 protected:
  void SetUp() override {
    // The base settings first, then the FTP way pointed at the in-memory server.
    TransferTest::SetUp();
    settings.method = SaveMethod::kFtp;
    settings.ftp = "127.0.0.1";
    network.ftpPort = server.port();
  }
  // Built before SetUp runs, so its port is ready for network.ftpPort.
  testsupport::MemoryFtpServer server;
};

TEST_F(FtpStoreTest, ReplacementGoesThroughATemporaryAndARename) {
  server.Put("favorites.txt", "Favorites\r\n\tOld\r\n");
  std::unique_ptr<ServerStore> store = Store();
  const Expected<ServerCopy> copy = store->Fetch(ServerStore::Session::kKeep);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->bytes, "Favorites\r\n\tOld\r\n");
  const Expected<std::string> token = store->Replace(kList, copy->token);
  ASSERT_TRUE(token) << owner.status;
  EXPECT_NE(*token, copy->token);
  // Only favorites.txt remains, holding the new list, so the temporary file is gone.
  EXPECT_EQ(server.Files(), (std::map<std::string, std::string>{{"favorites.txt", kList}}));
  EXPECT_EQ(owner.status,
            "Download from ftp server successfully\r\nUpload to ftp server successfully\r\n");
}

TEST_F(FtpStoreTest, ServerThatRenamesOntoNoFileGetsTheCopyReplacedAllTheSame) {
  server.Put("favorites.txt", "Favorites\r\n\tOld\r\n");
  // Renames onto an existing file fail on this server, yet the replacement still ends with the new
  // list in place.
  server.RefuseRenamesOntoFiles();
  std::unique_ptr<ServerStore> store = Store();
  const Expected<ServerCopy> copy = store->Fetch(ServerStore::Session::kKeep);
  ASSERT_TRUE(copy);
  ASSERT_TRUE(store->Replace(kList, copy->token)) << owner.status;
  EXPECT_EQ(server.Files(), (std::map<std::string, std::string>{{"favorites.txt", kList}}));
}

TEST_F(FtpStoreTest, UploadCutMidTransferLeavesTheOldCopy) {
  server.Put("favorites.txt", "Favorites\r\n\tOld\r\n");
  // The server cuts uploads short, so the 200,000-byte list below can't get through.
  server.CutStoresAfter(10);
  const std::string large = "Favorites\r\n" + std::string(200000, '\t') + "\r\n";
  std::unique_ptr<ServerStore> store = Store();
  const Expected<ServerCopy> copy = store->Fetch(ServerStore::Session::kKeep);
  ASSERT_TRUE(copy);
  const Expected<std::string> token = store->Replace(large, copy->token);
  ASSERT_FALSE(token);
  EXPECT_EQ(Outcome(&token.error()), -1);
  // The old copy is still there and no temporary is left behind.
  EXPECT_EQ(server.Files(),
            (std::map<std::string, std::string>{{"favorites.txt", "Favorites\r\n\tOld\r\n"}}))
      << "the old copy, and no temporary left";
  const std::string end = "Upload to ftp server failed\r\n";
  EXPECT_EQ(owner.status.substr(owner.status.size() - end.size()), end);
}

TEST_F(FtpStoreTest, ReplacementOfACopyThatChangedChangesNothing) {
  server.Put("favorites.txt", "Favorites\r\n\tOld\r\n");
  std::unique_ptr<ServerStore> store = Store();
  const Expected<ServerCopy> copy = store->Fetch(ServerStore::Session::kKeep);
  ASSERT_TRUE(copy);
  // Another machine's upload meanwhile.
  server.Put("favorites.txt", "Favorites\r\n\tTheirs, longer\r\n");
  const Expected<std::string> token = store->Replace(kList, copy->token);
  ASSERT_FALSE(token);
  EXPECT_TRUE(token.error().Is(Error::Kind::kChanged));
  EXPECT_EQ(server.Get("favorites.txt"), "Favorites\r\n\tTheirs, longer\r\n");
  store.reset();  // the server takes one client at a time
  // No copy at all: the empty token; one there now is a change too.
  server.Remove("favorites.txt");
  // With no file, the fetch succeeds with no bytes and the empty token.
  const Expected<ServerCopy> none = Store()->Fetch();
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->bytes);
  EXPECT_EQ(none->token, "");
  server.Put("favorites.txt", "Favorites\r\n");
  // A copy that appeared after "no copy" was seen counts as a change, so nothing is replaced.
  EXPECT_FALSE(Store()->Replace(kList, ""));
  server.Remove("favorites.txt");
  // With the file gone again, the empty token matches and the upload goes through.
  EXPECT_TRUE(Store()->Replace(kList, ""));
  EXPECT_EQ(server.Get("favorites.txt"), kList);
}

TEST_F(FtpStoreTest, RemoveDeletesTheCopy) {
  server.Put("favorites.txt", kList);
  server.Put("other.txt", "x");
  EXPECT_EQ(Download(DownloadMode::kDelete), 0);
  EXPECT_EQ(server.Files(), (std::map<std::string, std::string>{{"other.txt", "x"}}));
  // A second removal finds no copy and still succeeds.
  EXPECT_EQ(Download(DownloadMode::kDelete), 0) << "no copy: nothing to do";
}

TEST_F(FtpStoreTest, TestAccountFileIsNamedByAHashOfThePassword) {
  settings.method = SaveMethod::kTestAccount;
  const std::string name = TestAccountFile("alice", "s3cret");
  EXPECT_TRUE(name.starts_with("Quillmere/favorites-alice-")) << name;
  EXPECT_TRUE(name.ends_with(".txt"));
  EXPECT_EQ(name.find("s3cret"), std::string::npos);
  EXPECT_EQ(name, TestAccountFile("alice", "s3cret")) << "the same name every time";
  EXPECT_NE(name, TestAccountFile("alice", "s3cret2"));
  EXPECT_NE(name, TestAccountFile("bob", "s3cret"));
  // The former name is "favorites", the user name and the password run together, which is why the
  // new name uses a hash.
  EXPECT_EQ(FormerTestAccountFile("alice", "s3cret"), "Quillmere/favoritesalices3cret.txt");

  // A copy under the former name is found once, and the next upload moves it to the new one.
  server.Put("Quillmere/favoritesalices3cret.txt", "Favorites\r\n\tOld\r\n");
  std::unique_ptr<ServerStore> store = Store();
  const Expected<ServerCopy> copy = store->Fetch(ServerStore::Session::kKeep);
  ASSERT_TRUE(copy) << copy.error().text;
  EXPECT_EQ(copy->bytes, "Favorites\r\n\tOld\r\n");
  ASSERT_TRUE(store->Replace(kList, copy->token));
  store.reset();
  // Only the new name remains, so the file under the former name is gone.
  EXPECT_EQ(server.Files(), (std::map<std::string, std::string>{{name, kList}}));
  EXPECT_EQ(Download(), 0);
  EXPECT_EQ(fetched, kList);
}

// A POP3 server whose mailbox claims 2^31 - 1 messages and answers every TOP at once.
class EndlessMailbox {
 public:
  int port() const { return m_server.port(); }
  int Tops() const { return m_tops; }

 private:
  // Answers one connection: each CRLF line gets its reply, TOP a non-favorites header, STAT a
  // count of 2^31 - 1, CAPA a refusal, anything else +OK, and Serve returns after QUIT.
  void Serve(int fd) {
    const auto send = [fd](const std::string& text) {
      ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    };
    send("+OK ready\r\n");
    std::string buffer;
    // ReadUntil gives the position of the next "\r\n" in buffer, reading more as needed, or npos,
    // which ends the loop; the line and its two bytes are then taken off the front.
    for (std::size_t end; (end = m_server.ReadUntil(fd, buffer, "\r\n")) != std::string::npos;) {
      const std::string line = buffer.substr(0, end);
      buffer.erase(0, end + 2);
      // rfind at 0 tests for the "top " prefix.
      if (line.rfind("top ", 0) == 0) {
        ++m_tops;
        send("+OK\r\nSubject: hello\r\nDate: Mon, 1 Jan 2024\r\n.\r\n");
      } else if (line == "stat") {
        send("+OK 2147483647 0\r\n");
      } else if (line == "capa") {
        send("-ERR no\r\n");
      } else {
        send("+OK\r\n");
        if (line == "quit") return;
      }
    }
  }

  // Declared before m_server, so it is built before the server can call Serve and destroyed after
  // it; atomic, as Tops() reads it outside Serve.
  std::atomic<int> m_tops{0};
  testsupport::LoopbackServer m_server{[this](int fd) { Serve(fd); }};
};

TEST_F(TransferTest, EndlessMailboxIsScannedToACapAndCanBeCancelled) {
  {
    EndlessMailbox server;
    network.pop3Port = server.port();
    // No favorites message within the cap gives 1, as an empty mailbox does.
    EXPECT_EQ(Download(), 1);
    EXPECT_EQ(server.Tops(), Pop3Client::kMaxMessagesExamined);
    const std::string end =
        "no favorites message among the first 10000 messages: the rest are not examined\r\n+OK\r\n";
    EXPECT_EQ(owner.status.substr(owner.status.size() - end.size()), end);
    // Replies arrive at once, yet the client checks for an interrupt at least once per message
    // examined.
    EXPECT_GE(owner.interruptChecks, Pop3Client::kMaxMessagesExamined)
        << "the window is heard between replies that come at once";
  }
  {
    EndlessMailbox server;
    network.pop3Port = server.port();
    owner.interruptChecks = 0;
    // The owner asks to stop at the 100th interrupt check, so fewer than 100 TOPs go out and the
    // download fails.
    owner.interruptAfter = 100;
    EXPECT_EQ(Download(), -1);
    EXPECT_LT(server.Tops(), 100);
    const std::string end = "transfer cancelled\r\n";
    EXPECT_EQ(owner.status.substr(owner.status.size() - end.size()), end);
    EXPECT_EQ(owner.status.find(end), owner.status.size() - end.size()) << "one line";
  }
}

TEST_F(TransferTest, CancelWhileWaitingEndsTheTransfer) {
  // A 30 s reply limit, so only the cancel can end this wait soon.
  network.replyLimit = std::chrono::seconds(30);
  testsupport::ScriptedServer server(Script{{"", "", After::kHang}});
  network.pop3Port = server.port();
  // The third interrupt check cancels; with no greeting received, the cancel line is all the log
  // holds.
  owner.interruptAfter = 3;
  EXPECT_EQ(Download(), -1);
  EXPECT_EQ(owner.status, "transfer cancelled\r\n");
  EXPECT_EQ(fetched, "<none>");
}

TEST_F(TransferTest, WholeTransferHasATimeLimit) {
  // Every reply comes within the reply limit, but the whole never ends in time.
  network.totalLimit = std::chrono::milliseconds(300);
  Script script = Pop3Login("+OK 1 10\r\n");
  script.push_back({"top 1 0\r\n", Top("Subject: favorites\r\n")});
  // A 5,000-byte list makes the RETR reply long enough that the whole transfer outruns its 300 ms
  // limit.
  script.push_back({"retr 1\r\n", Retr(std::string(5000, 'x')), After::kGoOn, 2000});
  testsupport::ScriptedServer server(script);
  network.pop3Port = server.port();
  EXPECT_EQ(Download(), -1);
  // The limit is given in whole seconds, so 300 ms appears as 1 s.
  const std::string end = "transfer stopped at its time limit of 1 s\r\n";
  EXPECT_EQ(owner.status.substr(owner.status.size() - end.size()), end);
}

}  // namespace
