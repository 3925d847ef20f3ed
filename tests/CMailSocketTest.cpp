/*
 * Tests the mail line engine, CMailSocket, and the POP3 client on top of it, with no network: a
 * MemoryConnection plays the server's bytes in the pieces given and then ends as closed, timed out
 * or failed. Its record keeps what the client sent and how many reads were made. RecordingOwner
 * collects the status text that gets logged. Each fixture opens a dialogue on a greeting, and for
 * POP3 also the sign-in replies, then clears the status so each test sees only its own logging.
 * Splits replays a reply cut at every point, to show that no result depends on where reads end.
 */
#include <gtest/gtest.h>

#include <climits>

#include "tests/support/LoopbackPort.h"
#include "tests/support/MemoryConnection.h"
#include "tests/support/RecordingOwner.h"
#include "transfer/CMailSocket.h"
#include "transfer/MailMessage.h"
#include "transfer/Pop3Client.h"

namespace {

using IoResult = testsupport::MemoryConnection::End;
using Reply = CMailSocket::Reply;
using testsupport::MemoryConnection;
using testsupport::RecordingOwner;

// The words of a failure, as a status line; "" for success.
template <typename T>
std::string Why(const Expected<T>& result) {
  // Adds CRLF so failures compare like logged status lines. An error with empty text therefore
  // gives "\r\n", as the refused retrieval below shows.
  return result ? "" : result.error().text + "\r\n";
}

// The line engine over server bytes in memory.
class MailSocketTest : public ::testing::Test {
 protected:
  // Opens the dialogue on a greeting followed by the given pieces; the greeting is logged and
  // then cleared, so the status holds what the test's commands log.
  void Open(std::vector<std::string> pieces, IoResult atEnd = IoResult::kClosed) {
    // The greeting goes ahead of the test's pieces, so the first read OpenDialogue makes consumes
    // it.
    pieces.insert(pieces.begin(), "+OK ready\r\n");
    auto connection = std::make_unique<MemoryConnection>(std::move(pieces), atEnd);
    // The record is kept apart because the connection itself moves into the socket; it still shows
    // sent bytes and read counts afterwards.
    m_record = connection->record();
    ASSERT_TRUE(socket.OpenDialogue(&owner, std::move(connection)));
    owner.status.clear();
  }
  // Opening sends nothing, so this is exactly what the test's own exchanges sent.
  std::string Sent() const { return m_record->sent; }

  RecordingOwner owner;
  CMailSocket socket;
  std::shared_ptr<MemoryConnection::Record> m_record;
};

// The POP3 client signed in over server bytes in memory: USER and PASS are answered first.
class Pop3Test : public ::testing::Test {
 protected:
  Pop3Test() { settings.user = "alice", settings.pass = "s3cret"; }
  void Open(std::vector<std::string> pieces, IoResult atEnd = IoResult::kClosed) {
    // Greeting, then the replies to USER and PASS, so that SignIn succeeds before the test's
    // pieces are reached.
    pieces.insert(pieces.begin(), {"+OK ready\r\n", "+OK\r\n", "+OK logged in\r\n"});
    auto connection = std::make_unique<MemoryConnection>(std::move(pieces), atEnd);
    m_record = connection->record();
    // A fresh context and client for each Open, built from this fixture's owner and settings.
    m_context = std::make_unique<StoreContext>(owner, settings, TransferNetwork{});
    client = std::make_unique<Pop3Client>(*m_context);
    ASSERT_TRUE(client->SignIn(std::move(connection)));
    owner.status.clear();
    // Everything SignIn sent is counted here, so Sent() returns only the commands that follow.
    m_signIn = m_record->sent.size();
  }
  // What the client sent after signing in.
  std::string Sent() const { return m_record->sent.substr(m_signIn); }

  RecordingOwner owner;
  TransferSettings settings;
  std::unique_ptr<Pop3Client> client;
  std::unique_ptr<StoreContext> m_context;
  std::shared_ptr<MemoryConnection::Record> m_record;
  std::size_t m_signIn = 0;
};

std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// Every way of cutting a reply into reads: whole, one byte per read, and at every position.
std::vector<std::vector<std::string>> Splits(const std::string& reply) {
  // A reply of n bytes gives n + 1 lists; for "+OK\r\n" that is the whole reply, five single
  // bytes, and four two-piece cuts.
  std::vector<std::vector<std::string>> splits{{reply}};
  std::vector<std::string> bytes;
  for (char c : reply) bytes.emplace_back(1, c);
  splits.push_back(bytes);
  for (std::size_t at = 1; at < reply.size(); ++at) {
    splits.push_back({reply.substr(0, at), reply.substr(at)});
  }
  return splits;
}

// Each reply, success or refusal in either protocol, even an empty line, is stored and logged byte
// for byte.
TEST_F(MailSocketTest, AnyReplyIsReadAndLoggedAsItCame) {
  // The engine judges nothing: the clients decide what a reply means.
  for (const char* reply : {"+OK done\r\n", "250 ok\r\n", "334 VXNlcm5hbWU6\r\n", "450 busy\r\n",
                            "-ERR no such thing\r\n", "535 auth failed\r\n", "\r\n"}) {
    SCOPED_TRACE(reply);
    Open({reply});
    EXPECT_TRUE(socket.Exchange("noop\r\n", Reply::kStatus));
    EXPECT_EQ(socket.LastReply(), reply);
    socket.LogReply();
    EXPECT_EQ(owner.status, reply);
    EXPECT_EQ(Sent(), "noop\r\n");
  }
}

// The "250-" lines continue the reply and "250 " ends it. The 221 that follows must wait for the
// next exchange, proving the first read stopped at the reply's end.
TEST_F(MailSocketTest, MultiLineSmtpReplyIsReadWholeHoweverSplit) {
  const std::string reply = "250-mail.example.org\r\n250-SIZE 1000\r\n250 AUTH LOGIN\r\n";
  for (const auto& pieces : Splits(reply)) {
    std::vector<std::string> withNext = pieces;
    withNext.push_back("221 bye\r\n");
    Open(withNext);
    ASSERT_TRUE(socket.Exchange("helo pelgo\r\n", Reply::kStatus));
    ASSERT_EQ(socket.LastReply(), reply);
    ASSERT_TRUE(socket.Exchange("quit\r\n", Reply::kStatus));
    ASSERT_EQ(socket.LastReply(), "221 bye\r\n");
  }
}

TEST_F(MailSocketTest, GreetingIsLoggedAsItCame) {
  auto connection = std::make_unique<MemoryConnection>(
      std::vector<std::string>{"220-first\r\n", "220 second\r\n"});
  // Opening without the fixture logs the greeting, both lines of it.
  EXPECT_TRUE(socket.OpenDialogue(&owner, std::move(connection)));
  EXPECT_EQ(owner.status, "220-first\r\n220 second\r\n");
}

TEST_F(MailSocketTest, OnlyCrLfDotCrLfEndsAMultiLineReply) {
  const struct {
    const char* name;
    std::string reply;
    std::string content;  // empty with a reply that must not end
  } cases[] = {
      {"an empty one", "+OK\r\n.\r\n", ""},
      {"two lines", "+OK 2\r\nA\r\nB\r\n.\r\n", "A\r\nB\r\n"},
      {"a bare LF before a dot is part of the message", "+OK\r\nA\n.\r\nB\r\n.\r\n",
       "A\n.\r\nB\r\n"},
      {"a dot line ended by a bare LF is too", "+OK\r\nA\r\n.\nB\r\n.\r\n", "A\r\n.\nB\r\n"},
      {"a refusal is one line", "-ERR no\r\n", ""},
  };
  // Content is the reply minus its status line and the final dot line; a refusal has no content
  // and ends after one line.
  for (const auto& c : cases) {
    for (const auto& pieces : Splits(c.reply)) {
      SCOPED_TRACE(c.name);
      Open(pieces);
      ASSERT_TRUE(socket.Exchange("top 1 0\r\n", Reply::kMultiLine));
      ASSERT_EQ(socket.LastReply(), c.reply);
      ASSERT_EQ(socket.Content(), c.content);
    }
  }
  // A bare LF and a dot never end it: the reply waits for the real end and times out.
  Open({"+OK\r\nA\n.\n"}, IoResult::kTimedOut);
  EXPECT_EQ(Why(socket.Exchange("retr 1\r\n", Reply::kRetrieval)),
            "server did not answer in time\r\n");
}

TEST_F(Pop3Test, StatTakesTheMessageCountWithoutLogging) {
  const struct {
    const char* reply;
    int count;
  } cases[] = {
      {"+OK 3 1024\r\n", 3},
      {"+OK\r\n", 0},
      {"-ERR [AUTH] not signed in\r\n", 0},
      {"+OK 2147483648 0\r\n", INT_MAX},
      {"+OK 99999999999999999999999 1\r\n", INT_MAX},
      {"3 is not read from the first character\r\n", 0},
  };
  // Count takes the number after "+OK". A refusal, a missing number, or a reply not starting with
  // "+OK" gives 0. 2147483648, one past INT_MAX where int has 32 bits, and longer numbers clamp to
  // INT_MAX, and nothing is logged.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    Open({c.reply});
    const Expected<int> count = client->Count();
    ASSERT_TRUE(count);
    EXPECT_EQ(*count, c.count);
    EXPECT_EQ(owner.status, "");
  }
}

TEST_F(Pop3Test, TopExaminesSubjectAndDate) {
  const struct {
    const char* name;
    std::string headers;
    std::string logged;
    bool recognised;
  } cases[] = {
      {"favorites", "Subject: favorites\r\nDate: Mon, 1 Jan 2024\r\n",
       "Subject: favorites\r\nDate: Mon, 1 Jan 2024\r\n", true},
      {"longer subject", "Subject: favorites-old\r\nDate: d\r\n",
       "Subject: favorites-old\r\nDate: d\r\n", true},
      {"date first", "Date: d\r\nSubject: favorites\r\n", "Subject: favorites\r\nDate: d\r\n",
       true},
      {"small s", "subject: favorites\r\nDate: d\r\n", "no subject\r\nDate: d\r\n", false},
      {"no date", "Subject: holiday\r\n", "Subject: holiday\r\nno date\r\n", false},
      {"neither", "From: a@b\r\n", "no subject\r\nno date\r\n", false},
      {"one short", "Subject: favorite\r\nDate: d\r\n", "Subject: favorite\r\nDate: d\r\n", false},
      {"empty", "", "no subject\r\nno date\r\n", false},
  };
  // "Subject: " is matched with a capital S, and the subject must begin with "favorites":
  // "favorites-old" passes, "favorite" does not. The log always puts the subject line before the
  // date, with "no subject" or "no date" when one is missing.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string reply = "+OK\r\n" + c.headers + ".\r\n";
    // The status line alone in the first read, then the rest; and all in one read.
    for (const auto& pieces :
         {std::vector<std::string>{"+OK\r\n", reply.substr(5)}, std::vector<std::string>{reply}}) {
      Open(pieces);
      const Expected<std::vector<int>> found = client->FindFavorites(1);
      ASSERT_TRUE(found);
      EXPECT_EQ(*found, c.recognised ? std::vector<int>{1} : std::vector<int>{});
      EXPECT_EQ(owner.status, c.logged);
      EXPECT_EQ(Sent(), "top 1 0\r\n");
    }
  }
}

TEST_F(Pop3Test, TopIsIndependentOfReadSplits) {
  const std::string reply =
      "+OK\r\nReturn-Path: <a@b>\r\nDate: Tue, 2 Jan 2024\r\nSubject: favorites\r\n.\r\n";
  for (const auto& pieces : Splits(reply)) {
    Open(pieces);
    const Expected<std::vector<int>> found = client->FindFavorites(1);
    ASSERT_TRUE(found);
    ASSERT_EQ(*found, std::vector<int>{1});
    ASSERT_EQ(owner.status, "Subject: favorites\r\nDate: Tue, 2 Jan 2024\r\n");
  }
}

TEST_F(Pop3Test, FindsEveryFavoritesMessageOldestFirst) {
  const std::string favorites = "+OK\r\nSubject: favorites\r\n.\r\n";
  const std::string other = "+OK\r\nSubject: hello\r\n.\r\n";
  // FindFavorites(9) stops at the refusal of message 4, so only four TOP commands go out and
  // messages 1 and 3 are found.
  Open({favorites, other, favorites, "-ERR no such message\r\n"});
  const Expected<std::vector<int>> found = client->FindFavorites(9);
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, (std::vector<int>{1, 3}));
  // A message the server won't show ends the scan.
  EXPECT_EQ(Sent(), "top 1 0\r\ntop 2 0\r\ntop 3 0\r\ntop 4 0\r\n");
}

// The RETR reply a POP3 server gives for a favorites message whose list is given.
std::string RetrReply(const std::string& field, const std::string& list) {
  // Status line, two headers, the blank line, then the marker, the length field and the list,
  // closed by CRLF and the dot line.
  return "+OK 99 octets\r\nX-Peer: 127.0.0.1\r\nSubject: favorites\r\n\r\n!@#$" + field + list +
         "\r\n.\r\n";
}

// Only the list comes back and nothing is logged, however the reply is split.
TEST_F(Pop3Test, RetrievalTakesTheListAfterTheLengthField) {
  // L = 0x14 = 20: the 15 bytes of the list are taken, not the trailer.
  const std::string list = "Favorites\r\n\tA\r\n";
  ASSERT_EQ(list.size(), 15u);
  for (const auto& pieces : Splits(RetrReply("0014", list))) {
    Open(pieces);
    const Expected<std::string> got = client->Retrieve(1);
    ASSERT_EQ(Sent(), "retr 1\r\n");
    ASSERT_TRUE(got);
    ASSERT_EQ(*got, list);
    ASSERT_EQ(owner.status, "");
  }
}

// The first list has an explicit length of 29 bytes including 0x01 and 0xFF. Both lists, wrapped
// by mailmessage::Build, must come back unchanged.
TEST_F(Pop3Test, RetrievalKeepsBytesAsTheyCame) {
  for (const std::string& list :
       {std::string("Favorites\r\n\tLink\x01http://x/\xff\r\n", 29),
        std::string("Favorites\r\n\tA\n.\r\n\tB\r\n")}) {  // a bare LF and a dot: no end
    Open({"+OK\r\n" + mailmessage::Build(list)});
    const Expected<std::string> got = client->Retrieve(1);
    ASSERT_TRUE(got) << got.error().text;
    EXPECT_EQ(*got, list);
  }
}

// The field 0014 marks a 15-byte list, 5 fewer than 20, so 0004 is too small. 0040 runs past the
// message, and a field cut by the end is refused too. Only the server's refusal is logged, and its
// error text is empty.
TEST_F(Pop3Test, DamagedRetrievalHandsOverNothing) {
  const struct {
    const char* name;
    std::string reply;
    std::string logged;
    std::string why;
  } cases[] = {
      {"no marker", "+OK\r\nSubject: favorites\r\n\r\nsome text\r\n.\r\n", "",
       "favorites message damaged\r\n"},
      {"not hex", RetrReply("00zz", "Favorites\r\n"), "", "favorites message damaged\r\n"},
      {"below 5", RetrReply("0004", ""), "", "favorites message damaged\r\n"},
      {"longer than the message", RetrReply("0040", "Favorites\r\n"), "",
       "favorites message damaged\r\n"},
      {"field cut by the end", "+OK\r\n\r\n!@#$00\r\n.\r\n", "", "favorites message damaged\r\n"},
      {"refused", "-ERR no such message\r\n", "-ERR no such message\r\n", "\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Open({c.reply});
    EXPECT_EQ(Why(client->Retrieve(2)), c.why);
    EXPECT_EQ(owner.status, c.logged);
  }
}

TEST_F(Pop3Test, RetrievalCutShortHandsOverNothingAndEndsTheDialogue) {
  const std::string whole = RetrReply("0014", "Favorites\r\n\tA\r\n");
  for (const IoResult end : {IoResult::kClosed, IoResult::kTimedOut, IoResult::kFailed}) {
    // Cuts every 7 bytes, starting at 0 with nothing sent at all; each cut ends in the given way.
    for (std::size_t cut = 0; cut < whole.size(); cut += 7) {
      Open({whole.substr(0, cut)}, end);
      EXPECT_EQ(Why(client->Retrieve(1)), end == IoResult::kTimedOut
                                              ? "server did not answer in time\r\n"
                                              : "connection lost\r\n");
      EXPECT_FALSE(client->IsOpen());
      // The dialogue is over: later commands fail at once and log nothing.
      EXPECT_FALSE(client->Quit());
      EXPECT_EQ(owner.status, "");
    }
  }
}

// Sent byte for byte: the engine stops at no NUL and adds no dot-stuffing to the dot line.
TEST_F(MailSocketTest, BlockWithNulBytesIsSentWhole) {
  const std::string block("a\0b\r\n.\r\n", 8);
  Open({"250 ok\r\n"});
  EXPECT_TRUE(socket.Exchange(block, Reply::kStatus));
  EXPECT_EQ(Sent(), block);
  EXPECT_EQ(owner.status, "");
}

TEST_F(MailSocketTest, SilentOrVanishingServerEndsTheDialogueWithOneLine) {
  const struct {
    IoResult end;
    const char* line;
  } cases[] = {{IoResult::kTimedOut, "server did not answer in time\r\n"},
               {IoResult::kClosed, "connection lost\r\n"},
               {IoResult::kFailed, "connection lost\r\n"}};
  // First with no greeting, then with a reply that stops mid-line. Both give the same one-line
  // error, and the second also closes the socket.
  for (const auto& c : cases) {
    // No greeting at all.
    auto silent = std::make_unique<MemoryConnection>(std::vector<std::string>{}, c.end);
    owner.status.clear();
    EXPECT_EQ(Why(socket.OpenDialogue(&owner, std::move(silent))), c.line);
    EXPECT_EQ(owner.status, "");
    // A reply that stops in the middle of its line.
    Open({"250 hal"}, c.end);
    EXPECT_EQ(Why(socket.Exchange("helo pelgo\r\n", Reply::kStatus)), c.line);
    EXPECT_FALSE(socket.IsOpen());
  }
}

// 10 << 20 is 10,485,760 bytes. The endless line is 40 reads of 65536 bytes, 2,621,440 in all, and
// the limit is hit before the timeout. 200000 "250-more" lines make 2,000,000 bytes. The junk
// ended by CRLF is accepted as a reply.
TEST_F(MailSocketTest, HostileRepliesAreBounded) {
  const struct {
    const char* name;
    std::vector<std::string> pieces;
    IoResult end;
    Reply kind;
    std::string why;
  } cases[] = {
      {"10 MB status line",
       {std::string(10 << 20, 'y')},
       IoResult::kClosed,
       Reply::kStatus,
       "server reply too long\r\n"},
      {"a line that never ends", std::vector<std::string>(40, std::string(65536, 'z')),
       IoResult::kTimedOut, Reply::kStatus, "server reply too long\r\n"},
      {"10 MB TOP reply",
       {"+OK\r\n", std::string(10 << 20, 'h') + "\r\n.\r\n"},
       IoResult::kClosed,
       Reply::kMultiLine,
       "server reply too long\r\n"},
      {"binary junk with line ends",
       {std::string("\x80\x00\xff junk\r\n", 10)},
       IoResult::kClosed,
       Reply::kStatus,
       ""},
      {"SMTP continuation forever",
       {Repeat("250-more\r\n", 200000)},
       IoResult::kTimedOut,
       Reply::kStatus,
       "server reply too long\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Open(c.pieces, c.end);
    EXPECT_EQ(Why(socket.Exchange("noop\r\n", c.kind)), c.why);
    // Reading stops soon after the limit: not the whole 10 MB, not forever.
    EXPECT_LE(m_record->receives, 1 + 20 + static_cast<int>(CMailSocket::kMaxReply / 65536) + 2);
  }
}

// The line is 2006 bytes; only its first 1023 bytes are logged, which leaves out the CRLF.
TEST_F(MailSocketTest, LoggedReplyIsTheFirst1023Bytes) {
  const std::string longLine = "250 " + std::string(2000, 'a') + "\r\n";
  Open({longLine});
  EXPECT_TRUE(socket.Exchange("noop\r\n", Reply::kStatus));
  socket.LogReply();
  EXPECT_EQ(owner.status, longLine.substr(0, 1023));
}

TEST_F(MailSocketTest, RealConnectionFailureIsReported) {
  // An unused loopback port and an empty host both fail with the same words, and nothing is
  // logged.
  EXPECT_EQ(Why(socket.Connect(&owner, "127.0.0.1", testsupport::UnusedLoopbackPort())),
            "connection fail\r\n");
  EXPECT_EQ(Why(socket.Connect(&owner, "", 110)), "connection fail\r\n");
  EXPECT_EQ(owner.status, "");
}

}  // namespace
