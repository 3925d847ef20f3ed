// The three-way merge of Sync and the changes it makes here, case by case: a base, the Favorites
// folder and the server copy in, the new server copy, the changes to the folder and the conflicts
// out. Trees are written one node a line: "A/" a folder, "A/x|http://..." a link.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "model/FavoritesList.h"
#include "model/SyncApply.h"
#include "model/SyncBase.h"
#include "model/SyncMerge.h"
#include "tests/support/MemoryFolder.h"
#include "tests/support/TreeText.h"

namespace {

using testsupport::MemoryFolder;

// The lines a tree is compared by: "path/" and "path|address", sorted.
std::multiset<std::string> Expected(const std::string& lines) {
  return testsupport::Lines(testsupport::PathTree(lines));
}

class RecordNothing : public LocalChangeReport {
 public:
  void Changed(const LocalChange&) override {}
};

struct Sides {
  std::optional<std::string> base;  // none: no base yet
  std::string local;
  std::string server;
  std::vector<std::string> exclusions = {};
  bool localDeletionsCount = true;
};

struct Outcome {
  FavoritesTree result;
  std::multiset<std::string> folder;  // the Favorites folder afterwards
  std::string changes;                // what was done to it, "; " between
  std::string conflicts;              // "kind path; ..."
  std::size_t orphans = 0;
  std::vector<MergeConflict> found;
};

std::string KindName(MergeConflict::Kind kind) {
  switch (kind) {
    case MergeConflict::Kind::kTwoAddresses:
      return "two addresses";
    case MergeConflict::Kind::kDeletedHere:
      return "deleted here";
    case MergeConflict::Kind::kDeletedThere:
      return "deleted there";
    case MergeConflict::Kind::kFolderDeletedHere:
      return "folder deleted here";
    case MergeConflict::Kind::kFolderDeletedThere:
      return "folder deleted there";
  }
  return "?";
}

// Merges the sides and makes the changes in a folder laid out as the local tree; the choice, when
// given, is taken for every conflict.
Outcome Sync(const Sides& sides, std::optional<ConflictChoice> choice = std::nullopt) {
  MemoryFolder folder;
  for (const std::string& line : testsupport::Split(sides.local, '\n')) {
    const std::size_t bar = line.find('|');
    if (bar == std::string::npos) {
      folder.Put(line);
    } else {
      const std::size_t file = line.find('>');  // "x|http://...>x.txt": another file name
      folder.Put(line.substr(0, bar), line.substr(bar + 1, file - bar - 1),
                 file == std::string::npos ? std::string() : line.substr(file + 1));
    }
  }
  const FavoritesTree base = testsupport::PathTree(sides.base.value_or(""));
  const FavoritesTree local = folder.Scan();
  const FavoritesTree server = testsupport::PathTree(sides.server);
  MergeInput input;
  input.base = sides.base ? &base : nullptr;
  input.local = &local;
  input.server = &server;
  input.exclusions = sides.exclusions;
  input.localDeletionsCount = sides.localDeletionsCount;
  SyncPlan plan = MergeThreeWays(input);
  ConflictChoices choices;
  if (choice) {
    for (const MergeConflict& conflict : plan.Conflicts()) choices[conflict.key] = *choice;
    input.choices = &choices;
    plan = MergeThreeWays(input);
  }
  Outcome out;
  RecordNothing report;
  ApplySyncPlan(plan, folder, report);
  out.folder = testsupport::Lines(folder.Scan());
  for (const std::string& change : folder.log) {
    out.changes += (out.changes.empty() ? "" : "; ") + change;
  }
  for (const MergeConflict& conflict : plan.Conflicts()) {
    out.conflicts +=
        (out.conflicts.empty() ? "" : "; ") + KindName(conflict.kind) + " " + conflict.path;
  }
  out.found.assign(plan.Conflicts().begin(), plan.Conflicts().end());
  out.orphans = plan.Orphans();
  LoadText(out.result, BuildText(plan.Result()));
  return out;
}

struct Case {
  const char* name;
  Sides sides;
  const char* result;     // the new server copy (and, unless folder says else, the folder)
  const char* changes;    // what the sync did in the Favorites folder
  const char* conflicts;  // what it found
  const char* folder = nullptr;
};
// A case prints as its name, so the test's listed name stays the same from build to build.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case kCases[] = {
    {"the first sync joins both sides",
     {std::nullopt, "x|http://1/\nA/y|http://2/", "z|http://3/\nA/w|http://4/\nx|http://5/"},
     "x|http://1/\nx (conflict)|http://5/\nz|http://3/\nA/y|http://2/\nA/w|http://4/",
     "make z; make A/w; make x (conflict)",
     "two addresses x"},
    {"deleted here: gone from the server",
     {"x|http://1/\ny|http://2/", "y|http://2/", "x|http://1/\ny|http://2/"},
     "y|http://2/",
     "",
     ""},
    {"deleted on the server: to the trash here",
     {"x|http://1/\ny|http://2/", "x|http://1/\ny|http://2/", "y|http://2/"},
     "y|http://2/",
     "trash x",
     ""},
    {"renamed here: moved on the server",
     {"A/x|http://1/", "A/z|http://1/", "A/x|http://1/"},
     "A/z|http://1/",
     "",
     ""},
    {"renamed on the server: moved here",
     {"A/x|http://1/", "A/x|http://1/", "A/z|http://1/"},
     "A/z|http://1/",
     "move A/x -> A/z",
     ""},
    {"a folder renamed on the server is one move here",
     {"A/x|http://1/\nA/y|http://2/", "A/x|http://1/\nA/y|http://2/",
      "B/x|http://1/\nB/y|http://2/"},
     "B/x|http://1/\nB/y|http://2/",
     "move A -> B",
     ""},
    {"a link added here follows its folder renamed on the server",
     {"A/x|http://1/", "A/x|http://1/\nA/n|http://9/", "B/x|http://1/"},
     "B/x|http://1/\nB/n|http://9/",
     "move A -> B",
     ""},
    {"an address changed on one side is taken",
     {"x|http://1/", "x|http://1/", "x|http://2/"},
     "x|http://2/",
     "address x: http://1/ -> http://2/",
     ""},
    {"addresses changed on both sides: both kept",
     {"x|http://1/", "x|http://2/", "x|http://3/"},
     "x|http://2/\nx (conflict)|http://3/",
     "make x (conflict)",
     "two addresses x"},
    {"moved here and re-addressed there: both taken, no conflict",
     {"A/x|http://1/\nB/", "B/x|http://1/\nA/", "A/x|http://2/\nB/"},
     "A/\nB/x|http://2/",
     "address B/x: http://1/ -> http://2/",
     ""},
    {"deleted here, changed there: the change stays",
     {"x|http://1/\ny|http://5/", "y|http://5/", "x|http://2/\ny|http://5/"},
     "x|http://2/\ny|http://5/",
     "make x",
     "deleted here x"},
    {"deleted there, moved here: the move stays",
     {"x|http://1/\nA/", "A/x|http://1/", "A/"},
     "A/x|http://1/",
     "",
     "deleted there A/x"},
    {"a folder deleted here that gained a link there comes back whole",
     {"A/x|http://1/\nA/y|http://2/\nk|http://0/", "k|http://0/",
      "A/x|http://1/\nA/y|http://2/\nA/z|http://3/\nk|http://0/"},
     "A/x|http://1/\nA/y|http://2/\nA/z|http://3/\nk|http://0/",
     "make A/; make A/x; make A/y; make A/z",
     "folder deleted here A"},
    {"a folder deleted there that gained a link here stays whole",
     {"A/x|http://1/\nA/y|http://2/\nk|http://0/",
      "A/x|http://1/\nA/y|http://2/\nA/z|http://3/\nk|http://0/", "k|http://0/"},
     "A/x|http://1/\nA/y|http://2/\nA/z|http://3/\nk|http://0/",
     "",
     "folder deleted there A"},
    {"folders moved into each other: one move is undone, nothing lost",
     {"A/a|http://1/\nB/b|http://2/", "B/b|http://2/\nB/A/a|http://1/",
      "A/a|http://1/\nA/B/b|http://2/"},
     "A/a|http://1/\nA/B/b|http://2/",
     "move B/A -> A; move B -> A/B",
     ""},
    {"an excluded server node is neither made here nor deleted there",
     {std::nullopt, "x|http://1/", "News/a|http://2/\ny|http://3/", {"News"}},
     "News/a|http://2/\nx|http://1/\ny|http://3/",
     "make y",
     "",
     "x|http://1/\ny|http://3/"},
    {"an excluded local node is neither sent nor deleted here",
     {"Private/p|http://1/\nx|http://2/",
      "Private/p|http://1/\nx|http://2/",
      "x|http://2/",
      {"Private"}},
     "x|http://2/",
     "",
     "",
     "Private/p|http://1/\nx|http://2/"},
    {"an empty Favorites folder deletes nothing on the server",
     {"x|http://1/\ny|http://2/", "", "x|http://1/\ny|http://2/", {}, false},
     "x|http://1/\ny|http://2/",
     "make x; make y",
     ""},
    {"a second file of one name here is left alone",
     {std::nullopt, "x|http://1/>x.url\nx|http://2/>x.txt", ""},
     "x|http://2/",
     "",
     "",
     "x|http://1/\nx|http://2/"},
    {"names differing in case or holding dots are different favorites",
     {"News/a.b|http://1/\nnews/", "News/a.b|http://1/\nnews/a.b|http://2/",
      "News/a.b|http://1/\nnews/\nNEWS/a.b.c|http://3/"},
     "News/a.b|http://1/\nnews/a.b|http://2/\nNEWS/a.b.c|http://3/",
     "make NEWS/; make NEWS/a.b.c",
     ""},
};

class SyncMerge : public ::testing::TestWithParam<Case> {};

TEST_P(SyncMerge, Case) {
  const Case& c = GetParam();
  const Outcome out = Sync(c.sides);
  EXPECT_EQ(testsupport::Lines(out.result), Expected(c.result));
  EXPECT_EQ(out.folder, Expected(c.folder ? c.folder : c.result));
  EXPECT_EQ(out.changes, c.changes);
  EXPECT_EQ(out.conflicts, c.conflicts);
  EXPECT_EQ(out.orphans, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, SyncMerge, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string name;
                           for (const char* c = info.param.name; *c; ++c) {
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           }
                           return name;
                         });

struct ChoiceCase {
  const char* name;
  Sides sides;
  ConflictChoice choice;
  const char* result;
  const char* changes;
};
void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }

const ChoiceCase kChoices[] = {
    {"keep mine: the folder stays deleted",
     {"A/x|http://1/\nk|http://0/", "k|http://0/", "A/x|http://1/\nA/z|http://3/\nk|http://0/"},
     ConflictChoice::kKeepMine,
     "k|http://0/",
     ""},
    {"take the server's: the folder comes back",
     {"A/x|http://1/\nk|http://0/", "A/x|http://1/\nA/z|http://3/\nk|http://0/", "k|http://0/"},
     ConflictChoice::kTakeServer,
     "k|http://0/",
     "trash A"},
    {"take the server's address",
     {"x|http://1/", "x|http://2/", "x|http://3/"},
     ConflictChoice::kTakeServer,
     "x|http://3/",
     "address x: http://2/ -> http://3/"},
    {"keep my address",
     {"x|http://1/", "x|http://2/", "x|http://3/"},
     ConflictChoice::kKeepMine,
     "x|http://2/",
     ""},
    {"keep my deletion",
     {"x|http://1/\ny|http://5/", "y|http://5/", "x|http://2/\ny|http://5/"},
     ConflictChoice::kKeepMine,
     "y|http://5/",
     ""},
    {"take the server's one of two added",
     {std::nullopt, "x|http://1/", "x|http://5/"},
     ConflictChoice::kTakeServer,
     "x|http://5/",
     "address x: http://1/ -> http://5/"},
};

class SyncMergeChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(SyncMergeChoice, Case) {
  const ChoiceCase& c = GetParam();
  const Outcome out = Sync(c.sides, c.choice);
  EXPECT_EQ(testsupport::Lines(out.result), Expected(c.result));
  EXPECT_EQ(out.folder, Expected(c.result));
  EXPECT_EQ(out.changes, c.changes);
}

INSTANTIATE_TEST_SUITE_P(Choices, SyncMergeChoice, ::testing::ValuesIn(kChoices),
                         [](const ::testing::TestParamInfo<ChoiceCase>& info) {
                           std::string name;
                           for (const char* c = info.param.name; *c; ++c) {
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           }
                           return name;
                         });

// A link is known by its path, or after a move by its address: moved and re-addressed at once, it
// is a new link, and the old one was deleted here while the server changed it.
TEST(SyncMergeConflicts, SayWhatEachSideHas) {
  const Outcome out = Sync({"A/x|http://1/\nB/", "B/x|http://2/\nA/", "A/x|http://3/\nB/"});
  ASSERT_EQ(out.found.size(), 1u);
  const MergeConflict& conflict = out.found[0];
  EXPECT_EQ(conflict.kind, MergeConflict::Kind::kDeletedHere);
  EXPECT_EQ(conflict.path, "A/x");
  EXPECT_EQ(conflict.minePath, "");
  EXPECT_EQ(conflict.theirsPath, "A/x");
  EXPECT_EQ(conflict.theirsUrl, "http://3/");
  EXPECT_EQ(testsupport::Lines(out.result), Expected("A/x|http://3/\nB/x|http://2/"));

  const Outcome both = Sync({"x|http://1/", "x|http://2/", "x|http://3/"});
  ASSERT_EQ(both.found.size(), 1u);
  EXPECT_EQ(both.found[0].path, "x");
  EXPECT_EQ(both.found[0].minePath, "x");
  EXPECT_EQ(both.found[0].mineUrl, "http://2/");
  EXPECT_EQ(both.found[0].theirsUrl, "http://3/");
  EXPECT_FALSE(both.found[0].added);
}

// The base after a sync: what both sides hold alike; where they differ, the earlier base; never
// what is excluded.
TEST(SyncBase, IsWhatBothSidesHoldAlike) {
  const struct {
    const char* result;
    const char* now;
    const char* old;
    std::vector<std::string> exclusions;
    const char* base;
  } cases[] = {
      // Agreement.
      {"x|http://1/\nA/y|http://2/",
       "x|http://1/\nA/y|http://2/",
       "",
       {},
       "x|http://1/\nA/y|http://2/"},
      // A folder that could not be made here: not in the base, so the next sync makes it again.
      {"x|http://1/\nA/y|http://2/", "x|http://1/", "x|http://1/", {}, "x|http://1/"},
      // A link that could not be trashed here: the earlier base keeps it, so the next sync
      // trashes it again instead of sending it back.
      {"y|http://2/",
       "x|http://1/\ny|http://2/",
       "x|http://1/\ny|http://2/",
       {},
       "x|http://1/\ny|http://2/"},
      // An address that could not be changed here: the earlier one stands.
      {"x|http://2/", "x|http://1/", "x|http://1/", {}, "x|http://1/"},
      // Excluded: in no base.
      {"x|http://1/\nNews/a|http://2/",
       "x|http://1/\nNews/a|http://2/",
       "",
       {"News"},
       "x|http://1/"},
  };
  for (const auto& c : cases) {
    const FavoritesTree result = testsupport::PathTree(c.result);
    const FavoritesTree now = testsupport::PathTree(c.now);
    const FavoritesTree old = testsupport::PathTree(c.old);
    const FavoritesTree base = BaseAfterSync(result, now, &old, c.exclusions);
    EXPECT_EQ(testsupport::Lines(base), Expected(c.base)) << c.result << " / " << c.now;
  }
}

// Random bases and two sides edited from them (moves into other folders included, which can put
// folders into each other): whatever the merge decides, every node finds its place, no folder
// holds two of one name, and nothing that one side added is lost.
TEST(SyncMergeProperties, EveryNodeFindsAPlace) {
  for (unsigned seed = 1; seed <= 300; ++seed) {
    std::mt19937 random(seed);
    const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    const char* names[] = {"a", "A", "b", "b.c", "News", "news"};
    std::vector<std::string> folders{""};
    std::string base;
    for (int i = 0; i < 12; ++i) {
      const std::string at = folders[pick(static_cast<int>(folders.size()))];
      const std::string name = names[pick(6)] + std::to_string(pick(3));
      if (pick(3) == 0) {
        folders.push_back(at + name + "/");
        base += at + name + "/\n";
      } else {
        base += at + name + "|http://base/" + std::to_string(i) + "\n";
      }
    }
    std::set<std::string> added;
    const auto edit = [&](const char* side) {
      std::vector<std::string> lines = testsupport::Split(base, '\n');
      for (int i = 0; i < 4; ++i) {
        const int what = pick(4);
        const std::string at = folders[pick(static_cast<int>(folders.size()))];
        if (what == 0 || lines.empty()) {
          const std::string url = std::string("http://") + side + "/" + std::to_string(i);
          lines.push_back(at + names[pick(6)] + "|" + url);
          added.insert(url);
          continue;
        }
        std::string& line = lines[pick(static_cast<int>(lines.size()))];
        if (line.empty()) continue;
        if (what == 1) {
          line.clear();
          continue;
        }
        // Moves the node (and, for a folder, what lies below it) under another folder.
        const bool folder = line.back() == '/';
        const std::string path = line.substr(0, line.find('|'));
        const std::string trimmed = folder ? path.substr(0, path.size() - 1) : path;
        const std::size_t slash = trimmed.rfind('/');
        const std::string from = trimmed.substr(0, slash == std::string::npos ? 0 : slash + 1);
        if (!at.empty() && at.starts_with(trimmed + "/")) continue;
        const std::string moving = line;
        for (std::string& other : lines) {
          if (other == moving || other.starts_with(trimmed + "/")) {
            other = at + other.substr(from.size());
          }
        }
      }
      std::string out;
      for (const std::string& line : lines) {
        if (!line.empty()) out += line + "\n";
      }
      return out;
    };
    const Sides sides{base, edit("here"), edit("there")};
    // What each side really holds of what it added (a later edit may have deleted it, or a file
    // of the same name replaced it).
    added.clear();
    MemoryFolder here;
    for (const std::string& line : testsupport::Split(sides.local, '\n')) {
      const std::size_t bar = line.find('|');
      if (bar == std::string::npos) {
        here.Put(line);
      } else {
        here.Put(line.substr(0, bar), line.substr(bar + 1));
      }
    }
    const FavoritesTree hereTree = here.Scan();
    const FavoritesTree thereTree = testsupport::PathTree(sides.server);
    for (const FavoritesTree* tree : {&hereTree, &thereTree}) {
      for (const std::string& line : testsupport::Lines(*tree)) {
        const std::size_t tab = line.find('\t');
        if (tab != std::string::npos && !line.substr(tab + 1).starts_with("http://base/")) {
          added.insert(line.substr(tab + 1));
        }
      }
    }
    const Outcome out = Sync(sides);
    EXPECT_EQ(out.orphans, 0u) << "seed " << seed;
    std::set<std::string> seen;
    std::set<std::string> urls;
    std::vector<std::pair<const FavoriteNode*, std::string>> pending{{out.result.Root(), ""}};
    while (!pending.empty()) {
      auto [node, path] = pending.back();
      pending.pop_back();
      for (const FavoriteNode* c = node->firstChild; c; c = c->nextSibling) {
        const std::string key = path + (c->IsLink() ? "L" : "F") + std::string(c->Name());
        EXPECT_TRUE(seen.insert(key).second) << "seed " << seed << ": two of " << key;
        if (c->IsLink()) urls.insert(std::string(c->Url()));
        pending.emplace_back(c, key + "/");
      }
    }
    for (const std::string& url : added) {
      EXPECT_TRUE(urls.count(url)) << "seed " << seed << ": lost " << url;
    }
  }
}

}  // namespace
