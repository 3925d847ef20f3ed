// One sync both ways as the command runs it (commands::RunSync), over a Favorites folder and a
// store in memory: what it says, what it asks, what a dry run lists, how a background run stops,
// and a server copy that changes under it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/FavoritesList.h"
#include "tests/support/SyncMachines.h"
#include "tests/support/TreeText.h"

namespace {

using commands::Outcome;
using commands::SyncBothWaysOptions;
using testsupport::Lines;
using testsupport::PathTree;

// Turns "path|address" lines into the text the store and the base hold, so each side of a test can
// be written as a few readable lines.
std::string List(const std::string& lines) {
  return BuildText(PathTree(lines));
}

// One machine with a base, its folder and the server copy laid out from lines.
class SyncRun : public ::testing::Test {
 protected:
  // Base, Server and Local lay out the three inputs of a sync; a test that never calls Base leaves
  // the machine with no base, which the background test uses as a first sync.
  void Base(const std::string& lines) { m_machine.base = List(lines); }
  void Server(const std::string& lines) { m_store.bytes = List(lines); }
  void Local(const std::string& lines) {
    for (const std::string& line : testsupport::Split(lines, '\n')) {
      const std::size_t bar = line.find('|');
      if (bar == std::string::npos) {
        m_machine.folder.Put(line);
      } else {
        m_machine.folder.Put(line.substr(0, bar), line.substr(bar + 1));
      }
    }
  }
  // Folder and Copy read both sides as multisets of lines, so comparisons ignore order but still
  // count duplicates.
  std::multiset<std::string> Folder() const { return Lines(m_machine.folder.Scan()); }
  std::multiset<std::string> Copy() const { return Lines(m_store.bytes); }
  static std::multiset<std::string> Expected(const std::string& lines) {
    return Lines(PathTree(lines));
  }
  // Splits the status on '\n' and drops a trailing '\r' from each line, since the command ends its
  // status lines with "\r\n".
  std::vector<std::string> StatusLines() const {
    std::vector<std::string> lines;
    for (const std::string& line : testsupport::Split(m_machine.owner.status, '\n')) {
      lines.push_back(line.substr(0, line.size() - (line.ends_with('\r') ? 1 : 0)));
    }
    return lines;
  }

  // Both sides changed since the base: here A/x moved to B, y deleted, z re-addressed, m added;
  // on the server w moved into A, v deleted, u re-addressed, n added.
  void BothSidesChanged() {
    Base("A/x|http://1/\nB/\ny|http://2/\nz|http://3/\nw|http://4/\nv|http://5/\nu|http://6/");
    Local("A/\nB/x|http://1/\nz|http://33/\nw|http://4/\nv|http://5/\nu|http://6/\nm|http://8/");
    Server("A/x|http://1/\nA/w|http://4/\nB/\ny|http://2/\nz|http://3/\nu|http://66/\nn|http://7/");
  }
  static constexpr const char* kBothMerged =
      "A/w|http://4/\nB/x|http://1/\nz|http://33/\nu|http://66/\nm|http://8/\nn|http://7/";

  // Declared before m_machine, so the store is already built when m_machine is constructed from
  // it; members are initialised in declaration order.
  testsupport::MemoryStore m_store;
  testsupport::SyncMachine m_machine{m_store};
};

TEST_F(SyncRun, SaysEachMoveDeletionAndAddressAndCountsEachSide) {
  BothSidesChanged();
  // Kept so the test can check that the copy the sync replaced is the one that went to the
  // history.
  const std::string fetched = *m_store.bytes;
  commands::SyncSummary summary;
  ASSERT_EQ(m_machine.Sync({}, {}, &summary), Outcome::kDone) << m_machine.owner.status;
  EXPECT_EQ(Copy(), Expected(kBothMerged));
  EXPECT_EQ(Folder(), Expected(kBothMerged));
  EXPECT_EQ(StatusLines(), (std::vector<std::string>{
                               "Moved here: w -> A/w",
                               "Address replaced here: u: http://6/ -> http://66/ (the old "
                               "shortcut is in the trash)",
                               "Deleted here: v (in the trash)",
                               "Moved on the server: A/x -> B/x",
                               "Deleted from the server copy: y (kept in the history)",
                               "Address replaced on the server: z: http://3/ -> http://33/",
                               "Favorites folder: 1 added, 1 deleted, 1 moved, 1 address replaced",
                               "Server copy: 1 added, 1 deleted, 1 moved, 1 address replaced",
                           }));
  // Trash entries are a path and an address joined by a tab: u's old address, replaced from the
  // server, and v, deleted on the server.
  EXPECT_EQ(m_machine.folder.trash, (std::vector<std::string>{"u\thttp://6/", "v\thttp://5/"}));
  // What the sync replaced is in the history; the base is the new copy.
  EXPECT_EQ(m_store.history, std::vector<std::string>{fetched});
  EXPECT_EQ(m_machine.base, m_store.bytes);
  EXPECT_EQ(summary.localAdded, 1);
  EXPECT_EQ(summary.serverMoved, 1);
  EXPECT_TRUE(summary.changedSomething);

  // Again: nothing to do.
  const int version = m_store.version;
  ASSERT_EQ(m_machine.Sync({}, {}, &summary), Outcome::kDone);
  EXPECT_EQ(m_store.version, version);
  EXPECT_FALSE(summary.changedSomething);
  // The counts use the plural here, "0 addresses replaced", against "1 address replaced" above.
  EXPECT_EQ(StatusLines(),
            (std::vector<std::string>{
                "Favorites folder: 0 added, 0 deleted, 0 moved, 0 addresses replaced",
                "Server copy: unchanged"}));
}

TEST_F(SyncRun, ADryRunListsEveryChangeAndChangesNothing) {
  BothSidesChanged();
  // Snapshots of the copy, the base and the folder taken before the dry run, compared after it to
  // show that nothing changed.
  const std::string copy = *m_store.bytes;
  const std::optional<std::string> base = m_machine.base;
  const std::multiset<std::string> folder = Folder();
  SyncBothWaysOptions options;
  options.dryRun = true;
  ASSERT_EQ(m_machine.Sync(options), Outcome::kDone);
  // Unlike the real run, the dry run also lists each addition, with its path and address joined by
  // a tab.
  EXPECT_EQ(StatusLines(),
            (std::vector<std::string>{
                "would move here: w -> A/w",
                "would replace the address here: u: http://6/ -> http://66/",
                "would add here: n\thttp://7/",
                "would delete here: v",
                "would move on the server: A/x -> B/x",
                "would delete on the server: y",
                "would replace the address on the server: z: http://3/ -> http://33/",
                "would add on the server: m\thttp://8/",
                "Favorites folder (dry run, nothing changed): 1 added, 1 deleted, 1 moved, 1 "
                "address replaced",
                "Server copy (dry run, nothing changed): 1 added, 1 deleted, 1 moved, 1 address "
                "replaced",
            }));
  EXPECT_EQ(m_store.bytes, copy);
  EXPECT_EQ(m_machine.base, base);
  EXPECT_EQ(Folder(), folder);
  EXPECT_TRUE(m_store.history.empty());
  EXPECT_TRUE(m_machine.folder.trash.empty());
}

// More than 5% of a side's links and more than 10: the sync says how many and asks, No by
// default; --yes (or a Yes) goes on.
TEST_F(SyncRun, AsksBeforeDeletingManyFavorites) {
  const auto links = [](int from, int to) {
    std::string lines;
    for (int i = from; i < to; ++i) {
      lines += "L" + std::to_string(i) + "|http://" + std::to_string(i) + "/\n";
    }
    return lines;
  };
  const struct {
    int keptOnServer;  // of 300 links in the base and here, the server still has these
    bool asks;
  } cases[] = {{289, false}, {290, false}, {288, false}, {284, true}, {0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keptOnServer);
    testsupport::MemoryStore store;
    testsupport::SyncMachine machine(store);
    machine.base = List(links(0, 300));
    for (int i = 0; i < 300; ++i) {
      machine.folder.Put("L" + std::to_string(i), "http://" + std::to_string(i) + "/");
    }
    // A server copy without links deletes nothing: the empty case keeps one folder.
    store.bytes = List(links(300 - c.keptOnServer, 300) + (c.keptOnServer == 0 ? "F/" : ""));
    const std::multiset<std::string> before = Lines(machine.folder.Scan());
    const Outcome outcome = machine.Sync();
    // The deletions are on this side only; the server loses nothing, which is the "0 of the" in
    // the question.
    const int deleted = 300 - c.keptOnServer;
    if (!c.asks) {
      EXPECT_EQ(outcome, Outcome::kDone);
      EXPECT_TRUE(machine.owner.asked.empty());
      continue;
    }
    EXPECT_EQ(outcome, Outcome::kDeclined);
    ASSERT_EQ(machine.owner.asked.size(), 1u);
    // With 284 kept this reads "16 of the 300 links ... and 0 of the 284 links"; "link" is
    // singular only when exactly one is kept.
    EXPECT_EQ(machine.owner.asked[0],
              "This sync would delete " + std::to_string(deleted) +
                  " of the 300 links in the Favorites folder and 0 of the " +
                  std::to_string(c.keptOnServer) + (c.keptOnServer == 1 ? " link" : " links") +
                  " of the server copy. Sync anyway? (What is deleted here goes to the trash; "
                  "what is deleted from the server stays in the history of server copies.)");
    // The details name each deletion with its side, starting with L0, since the deleted links are
    // the lowest-numbered ones.
    EXPECT_TRUE(machine.owner.askedDetails[0].starts_with("here: L0\nhere: L1\n"));
    // Declining leaves the folder exactly as it was before the sync.
    EXPECT_EQ(Lines(machine.folder.Scan()), before);
    EXPECT_TRUE(machine.owner.status.ends_with("Nothing was changed.\r\n"));
    // In the background it stops without asking.
    SyncBothWaysOptions automatic;
    automatic.automatic = true;
    // The same deletions in an automatic run end declined, and no question is put to the owner.
    EXPECT_EQ(machine.Sync(automatic), Outcome::kDeclined);
    EXPECT_TRUE(machine.owner.asked.empty());
    // --yes deletes them (to the trash).
    SyncBothWaysOptions yes;
    yes.assumeYes = true;
    EXPECT_EQ(machine.Sync(yes), Outcome::kDone);
    // Each deleted link goes to the trash, one trash entry per deletion.
    EXPECT_EQ(machine.folder.trash.size(), static_cast<std::size_t>(deleted));
  }
}

TEST_F(SyncRun, OffersEachConflictInWordsAndTakesTheChoice) {
  // x's address changed on both sides, and folder A was deleted here while the server added A/b
  // inside it, so this sync meets two conflicts.
  Base("x|http://1/\nA/a|http://5/");
  Local("x|http://2/");
  Server("x|http://3/\nA/a|http://5/\nA/b|http://6/");
  m_machine.owner.declineConflicts = true;
  EXPECT_EQ(m_machine.Sync(), Outcome::kDeclined);
  ASSERT_EQ(m_machine.owner.conflicts.size(), 2u);
  const SyncConflict& address = m_machine.owner.conflicts[0];
  EXPECT_EQ(address.path, "x");
  EXPECT_EQ(address.what, "its address was changed on both sides");
  EXPECT_EQ(address.mine, "http://2/");
  EXPECT_EQ(address.theirs, "http://3/");
  const SyncConflict& folder = m_machine.owner.conflicts[1];
  EXPECT_EQ(folder.path, "A");
  EXPECT_EQ(folder.what, "folder deleted here; on the server 1 link in it was added or changed");
  EXPECT_EQ(folder.mine, "deleted");
  EXPECT_EQ(folder.theirs, "the folder as the server copy has it");
  EXPECT_TRUE(m_machine.owner.status.ends_with(
      "Nothing was changed: the conflicts wait for your choice.\r\n"));
  EXPECT_EQ(Folder(), Expected("x|http://2/"));

  // Taking the server's version of each.
  m_machine.owner.conflictAnswer = ConflictChoice::kTakeServer;
  EXPECT_EQ(m_machine.Sync(), Outcome::kDone);
  EXPECT_EQ(Folder(), Expected("x|http://3/\nA/a|http://5/\nA/b|http://6/"));
  EXPECT_NE(m_machine.owner.status.find("Conflict at x: its address was changed on both sides; "
                                        "the server's version taken.\r\n"),
            std::string::npos);
}

// kBoth keeps this side's x and adds the server's address under "x (conflict)", and both sides end
// up the same; the owner is never asked, so owner.conflicts stays empty.
TEST_F(SyncRun, TheOptionChoosesWithoutAsking) {
  const struct {
    commands::OnConflict option;
    const char* result;
  } cases[] = {
      {commands::OnConflict::kLocal, "x|http://2/"},
      {commands::OnConflict::kServer, "x|http://3/"},
      {commands::OnConflict::kBoth, "x|http://2/\nx (conflict)|http://3/"},
  };
  for (const auto& c : cases) {
    testsupport::MemoryStore store;
    testsupport::SyncMachine machine(store);
    machine.base = List("x|http://1/");
    machine.folder.Put("x", "http://2/");
    store.bytes = List("x|http://3/");
    SyncBothWaysOptions options;
    options.onConflict = c.option;
    EXPECT_EQ(machine.Sync(options), Outcome::kDone);
    EXPECT_TRUE(machine.owner.conflicts.empty());
    EXPECT_EQ(Lines(machine.folder.Scan()), Expected(c.result));
    EXPECT_EQ(Lines(store.bytes), Expected(c.result));
  }
}

// A background sync changes nothing where the user must say something: the first sync with a
// store, a conflict, many deletions (above).
TEST_F(SyncRun, InTheBackgroundStopsWhereTheUserMustChoose) {
  // The fixture never set a base here, so this counts as the first sync of this machine with this
  // store, and the automatic run declines it.
  SyncBothWaysOptions automatic;
  automatic.automatic = true;
  Local("x|http://2/");
  Server("x|http://3/");
  EXPECT_EQ(m_machine.Sync(automatic), Outcome::kDeclined);
  EXPECT_EQ(StatusLines(), std::vector<std::string>{
                               "The first sync of this machine with this server waits for you: "
                               "sync by hand once, after a look at the preview."});
  Base("x|http://1/");
  commands::SyncSummary summary;
  // Now that there is a base, x has changed on both sides; the summary counts the conflict, but
  // the owner is not asked and neither side changes.
  EXPECT_EQ(m_machine.Sync(automatic, {}, &summary), Outcome::kDeclined);
  EXPECT_EQ(summary.conflicts, 1);
  EXPECT_TRUE(m_machine.owner.conflicts.empty());
  EXPECT_EQ(StatusLines(),
            (std::vector<std::string>{
                "Conflict at x: its address was changed on both sides.",
                "Nothing was changed: 1 conflict waits for your choice. Sync by hand to choose."}));
  EXPECT_EQ(Folder(), Expected("x|http://2/"));
  EXPECT_EQ(Copy(), Expected("x|http://3/"));
}

// Another machine replaces the copy between the fetch and the replacement: the sync starts again
// from the fetch, and what the other machine sent stays; a copy that never holds still is left
// alone after three tries.
TEST_F(SyncRun, StartsAgainWhenTheServerCopyChangedUnderIt) {
  Base("x|http://1/");
  Local("x|http://1/\nmine|http://2/");
  Server("x|http://1/");
  // Runs before the store replaces the copy. It swaps in another machine's copy with a "theirs"
  // link and bumps the version, so the sync's replacement meets a copy that changed since its
  // fetch.
  m_store.beforeReplace = [this] {
    m_store.bytes = List("x|http://1/\ntheirs|http://3/");
    ++m_store.version;
  };
  ASSERT_EQ(m_machine.Sync(), Outcome::kDone);
  EXPECT_NE(m_machine.owner.status.find(
                "The server copy changed while this sync ran: starting again.\r\n"),
            std::string::npos);
  // The restarted sync merges from the newer copy, so both "mine" and "theirs" survive.
  EXPECT_EQ(Copy(), Expected("x|http://1/\nmine|http://2/\ntheirs|http://3/"));
  EXPECT_EQ(Folder(), Copy());

  m_machine.folder.Put("more", "http://4/");
  // Re-arms itself on each call and adds a new t<version> link each time, so every try finds a
  // different copy; capturing by reference lets the lambda assign itself.
  std::function<void()> again = [&] {
    m_store.bytes = List("x|http://1/\nmine|http://2/\ntheirs|http://3/\nt" +
                         std::to_string(m_store.version) + "|http://5/");
    ++m_store.version;
    m_store.beforeReplace = again;
  };
  m_store.beforeReplace = again;
  // After three tries the sync gives up with kFailed and leaves the copy alone.
  EXPECT_EQ(m_machine.Sync(), Outcome::kFailed);
  EXPECT_TRUE(m_machine.owner.status.ends_with(
      "The server copy kept changing while this sync ran (3 tries), so it was not replaced. "
      "Sync again later.\r\n"));
  // With the hook gone the copy holds still, and "more" is not yet in it.
  m_store.beforeReplace = nullptr;
  EXPECT_EQ(Copy().count("more\thttp://4/"), 0u);
  // The next sync sends it.
  ASSERT_EQ(m_machine.Sync(), Outcome::kDone);
  EXPECT_EQ(Copy().count("more\thttp://4/"), 1u);
}

TEST_F(SyncRun, RefusesAServerCopyCutOffOnItsWay) {
  Base("x|http://1/");
  Local("x|http://1/");
  // Written as raw store text rather than through List, so that the last entry can end without a
  // line end, as a copy cut off on its way would.
  m_store.bytes = "Favorites\r\n\tx\x01http://1/\r\n\ty\x01http://2";
  EXPECT_EQ(m_machine.Sync(), Outcome::kFailed);
  EXPECT_EQ(StatusLines(),
            std::vector<std::string>{"The server copy ends in the middle of a line: it was cut "
                                     "off on its way, so nothing was synced."});
  // Nothing was replaced, so no copy went to the history.
  EXPECT_TRUE(m_store.history.empty());
}

}  // namespace
