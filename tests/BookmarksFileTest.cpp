// Browsers' bookmarks files: each browser's export, the malformed files real exports hold, the
// names a file can't have, and the writer's file read back.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/BookmarksFile.h"
#include "model/FavoritesList.h"
#include "tests/support/TempDir.h"
#include "tests/support/TreeText.h"

using testsupport::Describe;
using testsupport::ReadFile;

namespace {

// Keeps one read's result together with two texts made from it, so a test can compare the tree and
// the renames as plain strings.
struct Parsed {
  BookmarksRead read;
  std::string tree;     // Describe() of the tree
  std::string renamed;  // "path: why" lines
};

// Reads into keep when one is given, otherwise into a local tree that ends with the call. The
// braced members run left to right, so ReadBookmarks fills the tree before Describe reads it. Each
// rename becomes one line such as "Home (3): another link of that name…".
Parsed Parse(std::string_view bytes, FavoritesTree* keep = nullptr) {
  FavoritesTree own;
  FavoritesTree& tree = keep ? *keep : own;
  Parsed parsed{ReadBookmarks(bytes, tree), Describe(tree.Root()), {}};
  for (const auto& r : parsed.read.renamed) parsed.renamed += r.path + ": " + r.why + "\n";
  return parsed;
}

// The file written from a tree, read back: the same tree, nothing renamed or left out, and the
// same bytes when written again.
void ExpectRoundTrip(const FavoritesTree& first, const std::string& label) {
  // A fixed time stamp makes both writes carry the same ADD_DATE, so the texts compare byte for
  // byte.
  const std::string written = BookmarksText(first, 1700000000);
  FavoritesTree second;
  const BookmarksRead again = ReadBookmarks(written, second);
  EXPECT_EQ(Describe(second.Root()), Describe(first.Root())) << label;
  EXPECT_TRUE(again.renamed.empty()) << label;
  // Any nonzero count here means the writer produced a link that the reader drops.
  EXPECT_EQ(again.withoutAddress + again.scripts + again.queries + again.tooLong, 0u) << label;
  // A second write equal to the first shows the written text is stable under reading and writing
  // again.
  EXPECT_EQ(BookmarksText(second, 1700000000), written) << label;
}

// A list of links in <DL>, as the browsers write them: the whole file around it.
std::string File(const std::string& list) {
  // The header and the outer list, with the given links placed unchanged between them.
  return "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n" + list + "</DL><p>\n";
}

// The exports of the real browsers (firefox-esr-153.html, chromium-156.html: each browser given
// seed.html at the first start of a new profile, then "Export bookmarks"), and files written the
// way other browsers write them. The toolbar goes into the links folder.
// Calls visit(folder path, node) for every node below the root, the folder path as "/News/Deep".
template <typename Visit>
void ForEachNode(const FavoritesTree& tree, Visit visit) {
  // Uses an explicit stack instead of recursion. Each entry holds a folder path and the first node
  // of a sibling chain still to visit; the root's children start with the path "".
  std::vector<std::pair<std::string, const FavoriteNode*>> pending{{"", tree.Root()->firstChild}};
  while (!pending.empty()) {
    // The pair is copied before pop_back, so nothing refers into the vector after the element is
    // removed.
    auto [folder, node] = pending.back();
    pending.pop_back();
    // A null node ends a sibling chain, or stands for a folder with no children.
    if (!node) continue;
    visit(folder, *node);
    // The sibling is pushed before the children, so the children are popped first: nodes are
    // visited depth first, each folder before its contents.
    pending.emplace_back(folder, node->nextSibling);
    // Only folders are descended into; children under a link are never visited.
    if (!node->IsLink())
      pending.emplace_back(folder + "/" + std::string(node->Name()), node->firstChild);
  }
}

// Each case names a test-data export and gives the expected tree, counts and rename lines. Every
// file must also round-trip through the writer.
TEST(BookmarksFile, ReadsEachBrowsersExport) {
  const std::string toolbar = ": the browser's toolbar goes into the links folder\n";
  const std::string taken = ": another link of that name in this folder has another address\n";
  // The expected name after cutting: a longer name in the file keeps 200 bytes and is reported.
  const std::string longName(200, 'L');
  const struct {
    const char* file;
    std::string tree;
    std::size_t folders, links, withoutAddress, scripts, queries;
    std::string renamed;
  } cases[] = {
      {"firefox-esr-153.html",
       "Favorites\n"
       "  News 07 | https://news07.example/\n"
       "  Home | https://home.example/a\n"
       "  Home (3) | https://home.example/b\n"
       "  Home (2) | https://home.example/c\n"
       "  Tab separated | https://tab.example/\n"
       "  Blank at the end | https://blank.example/\n"
       "  Two  spaces | https://two.example/\n"
       "  AC-DC | https://slash.example/\n"
       "  Bellringing | https://bell.example/\n"
       "  x.example | https://x.example:8443/page?id=1\n"
       "  \u00DCn\u00EFc\u00F8d\u00E9 \u6771\u4EAC & <more> | https://example.org/caf%C3%A9\n"
       "  " +
           longName +
           " | https://long.example/\n"
           "  News & Weather\n"
           "    Daily | https://news.example/?a=1&b=2\n"
           "    Deep\n"
           "      Deeper\n"
           "        Bottom | https://bottom.example/\n"
           "    Empty\n"
           "  Links\n"
           "    On the toolbar | https://toolbar.example/\n"
           "    Toolbar folder\n"
           "      Inside | https://inside.example/\n"
           "  Other Bookmarks\n"
           "    Unfiled | https://unfiled.example/\n",
       7, 17, 0, 1, 1,
       "Home (3)" + taken +
           "Tab separated: a name can't hold a TAB or a line break: each became a space\n"
           "AC-DC: a name can't hold \"/\" or \"\\\"\n"
           "Bellringing: a name can't hold control characters\n"
           "x.example: it has no name\n" +
           longName + ": names are cut to 200 bytes\n" + "Links" + toolbar},
      {"chromium-156.html",  // CR LF; everything but the toolbar's was imported into "Imported"
       "Favorites\n"
       "  Links\n"
       "    On the toolbar | https://toolbar.example/\n"
       "    Toolbar folder\n"
       "      Inside | https://inside.example/\n"
       "    Imported\n"
       "      News 07 | https://news07.example/\n"
       "      Home | https://home.example/a\n"
       "      Home (3) | https://home.example/b\n"
       "      Home (2) | https://home.example/c\n"
       "      Tab&#9;separated | https://tab.example/\n"
       "      Blank at the end | https://blank.example/\n"
       "      Two  spaces | https://two.example/\n"
       "      AC-DC | https://slash.example/\n"
       "      Bell&#7;ringing | https://bell.example/\n"
       "      x.example | https://x.example:8443/page?id=1\n"
       "      \u00DCn\u00EFc\u00F8d\u00E9 \u6771\u4EAC & <more> | https://example.org/caf%C3%A9\n"
       "      " +
           longName +
           " | https://long.example/\n"
           "      News & Weather\n"
           "        Daily | https://news.example/?a=1&b=2\n"
           "        Deep\n"
           "          Deeper\n"
           "            Bottom | https://bottom.example/\n"
           "      Other Bookmarks\n"
           "        Unfiled | https://unfiled.example/\n",
       7, 17, 0, 1, 0,
       "Links" + toolbar + "Links/Imported/Home (3)" + taken +
           "Links/Imported/Blank at the end: a name can't start or end with a blank\n"
           "Links/Imported/AC-DC: a name can't hold \"/\" or \"\\\"\n"
           "Links/Imported/x.example: it has no name\n"
           "Links/Imported/" +
           longName + ": names are cut to 200 bytes\n"},
      {"firefox.html",
       "Favorites\n"
       "  Links\n"
       "    Getting Started | https://www.example.org/start\n"
       "  Reading & Research\n"
       "    Café <Paris> – guide | https://example.com/search?q=caf%C3%A9&lang=fr\n"
       "    Deep\n"
       "      Deeper\n"
       "        東京の本 | https://deep.example/\n"
       "  Other Bookmarks\n",
       5, 3, 1, 1, 1, "Links" + toolbar},
      {"chromium.html",
       "Favorites\n"
       "  Links\n"
       "    News | https://news.example/\n"
       "    Work\n"
       "      Docs | https://docs.example/a\n"
       "      Docs (2) | https://docs.example/b\n"
       "      Docs | https://docs.example/a\n"
       "    x.example | https://x.example:8443/page?id=1\n"
       "  Don't forget - later | https://other.example/\n"
       "  Mobile bookmarks\n"
       "    Settings | chrome://settings/\n",
       3, 7, 0, 0, 0,
       "Links" + toolbar + "Links/Work/Docs (2)" + taken +
           "Links/x.example: it has no name\n"
           "Don't forget - later: a name can't hold \"/\" or \"\\\"\n"},
      {"edge.html",  // CR LF line ends
       "Favorites\n"
       "  Links\n"
       "    Ünïcødé  — spaced out | https://www.example.net/\n"
       "    (no name)\n"
       "      Trimmed | https://trim.example/\n"
       "  Other favorites\n"
       "    Ελληνικά | https://ελληνικά.example/\n",
       3, 3, 0, 1, 0,
       "Links" + toolbar +
           "Links/Ünïcødé  — spaced out: a name can't hold a TAB or a line break: each became a "
           "space\n"
           "Links/(no name): \".\" and \"..\" can't be names\n"},
      {"safari.html",  // no list around the top level
       "Favorites\n"
       "  Favourites\n"
       "    Apple | https://www.apple.example/\n"
       "    Nested\n"
       "      N | https://n.example/\n"
       "  Bookmarks Menu\n"
       "  Reading List\n"
       "    Read later | https://read.example/later\n",
       4, 3, 0, 0, 0, ""},
  };
  // The tree is kept so the round trip writes the same tree that was just compared.
  for (const auto& c : cases) {
    const std::string bytes = ReadFile(std::string(QUILLMERE_TEST_DATA) + "/bookmarks/" + c.file);
    // Empty bytes mean the test data is missing, and ASSERT stops this test instead of comparing
    // nothing.
    ASSERT_FALSE(bytes.empty()) << c.file;
    FavoritesTree tree;
    const Parsed parsed = Parse(bytes, &tree);
    EXPECT_EQ(parsed.read.status, BookmarksRead::Status::kRead) << c.file;
    EXPECT_EQ(parsed.tree, c.tree) << c.file;
    EXPECT_EQ(parsed.read.folders, c.folders) << c.file;
    EXPECT_EQ(parsed.read.links, c.links) << c.file;
    EXPECT_EQ(parsed.read.withoutAddress, c.withoutAddress) << c.file;
    EXPECT_EQ(parsed.read.scripts, c.scripts) << c.file;
    EXPECT_EQ(parsed.read.queries, c.queries) << c.file;
    EXPECT_EQ(parsed.renamed, c.renamed) << c.file;
    // A complete file never counts as ending early.
    EXPECT_FALSE(parsed.read.endsEarly) << c.file;
    ExpectRoundTrip(tree, c.file);
  }
}

TEST(BookmarksFile, ReadsTheMalformedFilesRealExportsHold) {
  // Every case must read as kRead. When the file ends inside B's HREF, only A comes in. An
  // unclosed quote still gives A its address and its name.
  const struct {
    const char* what;
    std::string bytes;
    const char* tree;
  } cases[] = {
      {"lower case, single and no quotes",
       "<!doctype netscape-bookmark-file-1><dl><p><dt><a href='http://a/?x=1' "
       "add_date=1>A</a><dt><a HREF=http://b/>B</a></dl>",
       "Favorites\n  A | http://a/?x=1\n  B | http://b/\n"},
      {"links never closed", File("<DT><A HREF=\"http://a/\">A\n<DT><A HREF=\"http://b/\">B\n"),
       "Favorites\n  A | http://a/\n  B | http://b/\n"},
      {"a heading never closed", File("<DT><H3>F\n<DL><p><DT><A HREF=\"http://a/\">A</A></DL>"),
       "Favorites\n  F\n    A | http://a/\n"},
      {"lists never closed", "<DL><DT><H3>F</H3><DL><DT><H3>G</H3><DL><DT><A HREF=x>A</A>",
       "Favorites\n  F\n    G\n      A | x\n"},
      {"stray closing lists", "<DL></DL></DL></DL><DT><A HREF=\"http://a/\">A</A>",
       "Favorites\n  A | http://a/\n"},
      {"a folder without a list, and one with a description",
       File("<DT><H3>Empty</H3>\n<DT><H3>F</H3>\n<DD>About F\n<DL><p>\n<DT><A "
            "HREF=\"http://a/\">A</A>\n</DL><p>\n<DT><A HREF=\"http://b/\">B</A>\n"),
       "Favorites\n  Empty\n  F\n    A | http://a/\n  B | http://b/\n"},
      {"'>' in quoted values", File("<DT><A HREF=\"http://a/?q=>\" TAGS='>'>A</A>\n"),
       "Favorites\n  A | http://a/?q=>\n"},
      {"a quote never closed", File("<DT><A HREF=\"http://a/>A</A>\n<DT><A HREF=http://b/>B</A>\n"),
       "Favorites\n  A | http://a/\n  B | http://b/\n"},
      {"tags in comments, names and text",
       File("<!-- <DT><A HREF=\"http://no/\">No</A> -->\n<DT><A HREF=\"http://a/\"><b>Bold</b> "
            "name</A>\n<DT><A HREF=\"http://c/\">a < b</A>\n"),
       "Favorites\n  Bold name | http://a/\n  a < b | http://c/\n"},
      {"a comment never closed", File("<!-- cut short <DT><A HREF=\"http://a/\">A</A>\n"),
       "Favorites\n  A | http://a/\n"},
      {"a byte order mark and the file's end inside a tag",
       "\xEF\xBB\xBF<!DOCTYPE NETSCAPE-Bookmark-file-1><DL><DT><A HREF=\"http://a/\">A</A><DT><A "
       "HREF=\"http://b/",
       "Favorites\n  A | http://a/\n"},
  };
  // One tree per case through Parse, so no case sees another's links.
  for (const auto& c : cases) {
    const Parsed parsed = Parse(c.bytes);
    EXPECT_EQ(parsed.read.status, BookmarksRead::Status::kRead) << c.what;
    EXPECT_EQ(parsed.tree, c.tree) << c.what;
  }
}

// What a name or an address becomes, and what the status log is told of it.
TEST(BookmarksFile, MakesNamesAndAddressesSafe) {
  // x150 twice is 300 bytes, cut to 200. In the e151 case, 200 - 151 = 49 bytes are left; whole
  // two-byte é fit 24 times, 48 bytes, so the cut falls before the 25th.
  const std::string x150(150, 'x'), e151(151, 'e');
  std::string twoByte;
  for (int i = 0; i < 150; ++i) twoByte += "\u00E9";
  // Names and addresses go into the HTML raw, so their character references are decoded by the
  // reader. Unknown references stay as text, while &#0;, a surrogate or an out-of-range number
  // becomes U+FFFD. Blanks around an address are trimmed, line breaks are dropped, and other
  // control bytes are percent-encoded.
  const struct {
    std::string name, href;
    std::string line;  // the link in Describe()
    const char* why;   // what the status log says of it
  } cases[] = {
      {"R&amp;D &quot;x&quot; &apos;y&apos; &lt;z&gt; &copy;", "http://a/",
       "R&D \"x\" 'y' <z> \u00A9 | http://a/", ""},
      {"&amp;amp; &bogus; &amp &#65 &#x1F600; &#0; &#xD800; &#99999999;", "http://a/",
       "&amp; &bogus; &amp A \U0001F600 \uFFFD \uFFFD \uFFFD | http://a/", ""},
      // Every change a file name needs is reported; spaces inside a name are the browser's.
      {"  lines\r\n\tand&#9;tabs&#10; ", "http://a/", "lines and tabs | http://a/",
       "a name can't hold a TAB or a line break: each became a space; a name can't start or end "
       "with a blank"},
      {"Tab\there", "http://a/", "Tab here | http://a/",
       "a name can't hold a TAB or a line break: each became a space"},
      {"Trailing  ", "http://a/", "Trailing | http://a/", "a name can't start or end with a blank"},
      {"Two  spaces &amp; three   more", "http://a/", "Two  spaces & three   more | http://a/", ""},
      {"Space&#1; &#1;around", "http://a/", "Space around | http://a/",
       "a name can't hold control characters"},
      {"one&#1;two&#127;", "http://a/", "onetwo | http://a/",
       "a name can't hold control characters"},
      {"a/b\\c", "http://a/", "a-b-c | http://a/", "a name can't hold \"/\" or \"\\\""},
      {"", "http://user@host.example:81/x", "host.example | http://user@host.example:81/x",
       "it has no name"},
      {"..", "http://[::1]:8080/", "[::1] | http://[::1]:8080/", "\".\" and \"..\" can't be names"},
      {"   ", "mailto:a@b.example", "(no name) | mailto:a@b.example", "it has no name"},
      {x150 + x150, "http://a/", std::string(200, 'x') + " | http://a/",
       "names are cut to 200 bytes"},
      // Cut before the UTF-8 sequence that would pass the limit, not inside it.
      {e151 + twoByte, "http://a/", e151 + twoByte.substr(0, 48) + " | http://a/",
       "names are cut to 200 bytes"},
      {"Joined", " http://a/&#10;b\r\nc&#1;d\x7f ", "Joined | http://a/bc%01d%7F", ""},
      {"Amp", "http://a/?x=1&amp;y=2&z=3", "Amp | http://a/?x=1&y=2&z=3", ""},
  };
  // Each case is a single link, so the tree is always one line under Favorites.
  for (const auto& c : cases) {
    const Parsed parsed = Parse(File("<DT><A HREF=\"" + c.href + "\">" + c.name + "</A>\n"));
    EXPECT_EQ(parsed.tree, "Favorites\n  " + c.line + "\n") << c.name;
    // Only the text after "path: " is kept, so the case compares the reason without the changed
    // name. Several reasons for one link join with "; " on one line.
    const std::string why =
        parsed.renamed.empty() ? "" : parsed.renamed.substr(parsed.renamed.find(": ") + 2);
    // An empty why expects no rename line at all.
    EXPECT_EQ(why, *c.why ? std::string(c.why) + "\n" : "") << c.name;
  }
}

TEST(BookmarksFile, LeavesOutBookmarksWithoutAWebAddress) {
  // The address is 9 bytes longer than kMaxBookmarkUrl, so it passes the limit whatever the
  // constant's value.
  const std::string tooLong = "http://a/" + std::string(kMaxBookmarkUrl, 'x');
  const Parsed parsed = Parse(File(
      "<DT><A>No address</A>\n<DT><A HREF=\"\">Empty</A>\n<DT><A HREF=\" &#10; \">Blank</A>\n"
      "<DT><A HREF=\"javascript:go()\">Script</A>\n<DT><A HREF=\" JavaScript:go()\">Script</A>\n"
      "<DT><A HREF=\"java&#10;script:go()\">Script</A>\n<DT><A HREF=\"place:folder=1\">Query</A>\n"
      "<DT><A HREF=\"" +
      tooLong + "\">Long</A>\n<DT><A HREF=\"http://kept/\">Kept</A>\n"));
  EXPECT_EQ(parsed.tree, "Favorites\n  Kept | http://kept/\n");
  // Without an address: no HREF, an empty one, and one of only a blank and a line break. Scripts:
  // javascript: in mixed case after a blank, and one split by a line break. place: is the query.
  EXPECT_EQ(parsed.read.withoutAddress, 3u);
  EXPECT_EQ(parsed.read.scripts, 3u);
  EXPECT_EQ(parsed.read.queries, 1u);
  EXPECT_EQ(parsed.read.tooLong, 1u);
  // links counts only the bookmarks kept.
  EXPECT_EQ(parsed.read.links, 1u);
}

// A synchronisation gives a shortcut the address of any later link of its name, so two
// bookmarks of one name in one folder on disk must not both be called so.
TEST(BookmarksFile, KeepsLinksOfOneNameInOneFolderApart) {
  // Home at b takes Home (3) because Home (2) is a real name later in the folder. A repeat with
  // the same address keeps the name already given. F twice is one folder, so its second X becomes
  // X (2), while G's X keeps its name.
  const Parsed parsed =
      Parse(File("<DT><A HREF=\"http://a/\">Home</A>\n<DT><A HREF=\"http://b/\">Home</A>\n"
                 "<DT><A HREF=\"http://a/\">Home</A>\n<DT><A HREF=\"http://b/\">Home</A>\n"
                 "<DT><A HREF=\"http://c/\">Home (2)</A>\n<DT><A HREF=\"http://d/\">Home</A>\n"
                 // Two folders of one name are one folder on disk.
                 "<DT><H3>F</H3><DL><DT><A HREF=\"http://a/\">X</A></DL>\n"
                 "<DT><H3>F</H3><DL><DT><A HREF=\"http://b/\">X</A></DL>\n"
                 "<DT><H3>G</H3><DL><DT><A HREF=\"http://c/\">X</A></DL>\n"));
  // "Home (2)" is a name a bookmark really has: a name made up for another "Home" takes the
  // next free one.
  EXPECT_EQ(parsed.tree,
            "Favorites\n"
            "  Home | http://a/\n"
            "  Home (3) | http://b/\n"
            "  Home | http://a/\n"
            "  Home (3) | http://b/\n"
            "  Home (2) | http://c/\n"
            "  Home (4) | http://d/\n"
            "  F\n    X | http://a/\n"
            "  F\n    X (2) | http://b/\n"
            "  G\n    X | http://c/\n");
  // Each made-up name is reported once per link, so Home (3) appears twice.
  const std::string why = ": another link of that name in this folder has another address\n";
  EXPECT_EQ(parsed.renamed,
            "Home (3)" + why + "Home (3)" + why + "Home (4)" + why + "F/X (2)" + why);

  // A made-up name is free of every name in the folder, numbered ones included, and a real name
  // that only the same address has is no obstacle.
  const struct {
    const char* list;
    const char* tree;
  } cases[] = {
      {"<DT><A HREF=\"http://a/\">N</A><DT><A HREF=\"http://b/\">N</A>"
       "<DT><A HREF=\"http://c/\">N (2)</A><DT><A HREF=\"http://d/\">N (3)</A>"
       "<DT><A HREF=\"http://e/\">N (2)</A>",
       "Favorites\n  N | http://a/\n  N (4) | http://b/\n  N (2) | http://c/\n  N (3) | http://d/\n"
       "  N (2) (2) | http://e/\n"},
      {"<DT><A HREF=\"http://a/\">N</A><DT><A HREF=\"http://b/\">N</A>"
       "<DT><A HREF=\"http://b/\">N (2)</A>",
       "Favorites\n  N | http://a/\n  N (2) | http://b/\n  N (2) | http://b/\n"},
      {"<DT><H3>F</H3><DL><DT><A HREF=\"http://a/\">N</A><DT><A HREF=\"http://b/\">N</A></DL>"
       "<DT><H3>F</H3><DL><DT><A HREF=\"http://c/\">N (2)</A></DL>",
       "Favorites\n  F\n    N | http://a/\n    N (3) | http://b/\n  F\n    N (2) | http://c/\n"},
  };
  // Case 1: the second N skips (2) and (3), both real names that come later, and takes N (4); the
  // second N (2), at another address, becomes N (2) (2). Case 2: N (2) at b matches the made-up
  // name's address and stays. Case 3: merged F makes N (2) real, giving N (3).
  for (const auto& c : cases) EXPECT_EQ(Parse(File(c.list)).tree, c.tree) << c.list;
}

// The browsers' toolbar is the Favorites folder's links folder, both ways.
TEST(BookmarksFile, TheToolbarIsTheLinksFolder) {
  // The options name the links folder that the toolbar goes into.
  const BookmarksOptions options{"Quick Links"};
  FavoritesTree tree;
  // The mark is recognised in lower case with the value TRUE. A folder merely called Toolbar stays
  // an ordinary folder, and only the toolbar's folder is reported renamed.
  BookmarksRead read = ReadBookmarks(
      File("<DT><H3 personal_toolbar_folder=TRUE>Bookmarks bar</H3><DL><DT><A "
           "HREF=\"http://t/\">T</A></DL><DT><H3>Toolbar</H3><DL><DT><A HREF=\"http://o/\">O</A>"
           "</DL>"),
      tree, nullptr, options);
  EXPECT_EQ(Describe(tree.Root()),
            "Favorites\n  Quick Links\n    T | http://t/\n  Toolbar\n    O | http://o/\n");
  ASSERT_EQ(read.renamed.size(), 1u);
  EXPECT_EQ(read.renamed[0].path, "Quick Links");

  // Only the root's links folder is marked: not one deeper down, and not a link of that name.
  tree.Clear();
  // A line per node, separated by CR LF, with one TAB per depth; a link's line is its name, byte
  // 1, then its address.
  LoadText(tree,
           "Favorites\r\n\tQuick Links\x01http://q/\r\n\tNews\r\n\t\tQuick Links\r\n"
           "\tQuick Links\r\n\t\tT\x01http://t/\r\n");
  // Time 0 is written as ADD_DATE "0", as the expected text shows.
  const std::string text = BookmarksText(tree, 0, options);
  EXPECT_NE(
      text.find("    <DT><H3 ADD_DATE=\"0\" PERSONAL_TOOLBAR_FOLDER=\"true\">Quick Links</H3>\n"
                "    <DL><p>\n"
                "        <DT><A HREF=\"http://t/\""),
      std::string::npos)
      << text;
  // find equals rfind only when the marker occurs at most once; with the check above it occurs
  // exactly once.
  EXPECT_EQ(text.find("PERSONAL_TOOLBAR_FOLDER"), text.rfind("PERSONAL_TOOLBAR_FOLDER")) << text;
  // Read back with the same links folder, the same tree and nothing renamed.
  FavoritesTree again;
  read = ReadBookmarks(text, again, nullptr, options);
  EXPECT_EQ(Describe(again.Root()), Describe(tree.Root()));
  EXPECT_TRUE(read.renamed.empty());
  // The file as a browser reads it, the marked folder its toolbar.
  EXPECT_EQ(Parse(text).tree,
            "Favorites\n  Quick Links | http://q/\n  News\n    Quick Links\n  Links\n"
            "    T | http://t/\n");
}

// A file cut off anywhere before its end says so, and never gives a name the cut shortened: every
// link read from the part before the cut is a bookmark of the whole file, by folder, address and
// name (or a made-up name, reported).
TEST(BookmarksFile, AFileCutOffSaysSoAndKeepsNoCutName) {
  // For every prefix before the last </DL>, the read must say it ends early. Each node it keeps
  // must exist in the whole file, unless it is a made-up name that was reported.
  for (const char* file : {"firefox-esr-153.html", "chromium-156.html"}) {
    const std::string bytes = ReadFile(std::string(QUILLMERE_TEST_DATA) + "/bookmarks/" + file);
    FavoritesTree whole;
    ASSERT_FALSE(ReadBookmarks(bytes, whole).endsEarly) << file;
    std::set<std::string> wholeLinks;  // "folder path TAB name TAB address"
    std::set<std::string> wholeFolders;
    ForEachNode(whole, [&](const std::string& folder, const FavoriteNode& node) {
      if (node.IsLink()) {
        wholeLinks.insert(folder + "\t" + std::string(node.Name()) + "\t" +
                          std::string(node.Url()));
      } else {
        wholeFolders.insert(folder + "/" + std::string(node.Name()));
      }
    });
    // Cuts stop before the last </DL>, so no prefix ever holds the file's own end.
    const std::size_t end = bytes.rfind("</DL>");
    for (std::size_t cut = 0; cut < end; ++cut) {
      FavoritesTree tree;
      const BookmarksRead read = ReadBookmarks(bytes.substr(0, cut), tree);
      if (read.status != BookmarksRead::Status::kRead) continue;  // nothing of a list yet
      EXPECT_TRUE(read.endsEarly) << file << " cut at " << cut;
      std::set<std::string> madeUp;
      // Renamed paths can be names the whole file lacks at that place, so they pass the link
      // check.
      for (const auto& r : read.renamed) madeUp.insert(r.path);
      ForEachNode(tree, [&](const std::string& folder, const FavoriteNode& node) {
        const std::string name(node.Name());
        if (!node.IsLink()) {
          // Folders are checked by path alone; they have no address.
          EXPECT_TRUE(wholeFolders.count(folder + "/" + name)) << file << " cut at " << cut;
          return;
        }
        // folder starts with "/" unless it is empty, so substr(1) turns "/News" into the
        // "News/Daily" form renamed paths use.
        const std::string path = folder.empty() ? name : folder.substr(1) + "/" + name;
        EXPECT_TRUE(wholeLinks.count(folder + "\t" + name + "\t" + std::string(node.Url())) ||
                    madeUp.count(path))
            << file << " cut at " << cut << ": " << path;
      });
    }
  }
  // As the browsers' exports end: the name being read when the file stops is left out.
  FavoritesTree tree;
  // The file stops inside "New", a prefix of the next name; that link is dropped rather than kept
  // as "New".
  const BookmarksRead read = ReadBookmarks(
      "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n    <DT><A HREF=\"https://a/\">Alpha</A>\n"
      "    <DT><A HREF=\"https://news07.example/\">New",
      tree);
  EXPECT_TRUE(read.endsEarly);
  EXPECT_EQ(Describe(tree.Root()), "Favorites\n  Alpha | https://a/\n");
}

TEST(BookmarksFile, RefusesWhatIsNoBookmarksFile) {
  // Empty bytes, plain text, and an HTML page with a link but no bookmark list all read as no
  // bookmarks file and leave the tree empty.
  for (const char* bytes : {"", "hello, world", "<html><body><a href=\"http://a/\">A</a></body>"}) {
    FavoritesTree tree;
    EXPECT_EQ(ReadBookmarks(bytes, tree).status, BookmarksRead::Status::kNotBookmarks) << bytes;
    EXPECT_TRUE(tree.Empty());
  }
  testsupport::TempDir dir;
  FavoritesTree tree;
  EXPECT_EQ(LoadBookmarks(dir / "missing.html", tree).status, BookmarksRead::Status::kCantRead);
  // A directory is refused as unreadable, as a missing file is.
  EXPECT_EQ(LoadBookmarks(dir.path(), tree).status, BookmarksRead::Status::kCantRead);
  // Refused by its size alone: the file is sparse, and nothing of it is read.
  const std::string large = dir / "large.html";
  testsupport::WriteFile(large, "<!DOCTYPE NETSCAPE-Bookmark-file-1>");
  // One byte past kMaxBookmarksFile, the smallest size that is refused.
  std::filesystem::resize_file(large, kMaxBookmarksFile + 1);
  EXPECT_EQ(LoadBookmarks(large, tree).status, BookmarksRead::Status::kTooLarge);
  // The same tree served all three loads, so Empty shows none of the refused files added anything.
  EXPECT_TRUE(tree.Empty());
}

TEST(BookmarksFile, ReadsAndWritesNestingOfAnyDepth) {
  constexpr int kDepth = 100000;
  std::string bytes = "<!DOCTYPE NETSCAPE-Bookmark-file-1><DL><p>";
  // Each level opens a folder and a list and never closes either, 100000 deep.
  for (int i = 0; i < kDepth; ++i) bytes += "<DT><H3>d</H3><DL><p>\n";
  bytes += "<DT><A HREF=\"http://bottom/\">bottom</A>";  // and no list is ever closed
  FavoritesTree tree;
  ASSERT_EQ(ReadBookmarks(bytes, tree).folders, static_cast<std::size_t>(kDepth));
  int depth = 0;
  const FavoriteNode* node = tree.Root();
  // The link lies one level below the deepest folder, so following first children counts kDepth +
  // 1.
  for (; node->firstChild; node = node->firstChild) ++depth;
  EXPECT_EQ(depth, kDepth + 1);
  EXPECT_EQ(node->text, "bottom\x01http://bottom/");
  // Written without recursion too, and in a size that grows with the depth, not its square.
  const std::string written = BookmarksText(tree, 0);
  // An indent of four spaces per level, as the shallow output shows, would total about 4 × 100000²
  // / 2 bytes here, far past this bound.
  EXPECT_LT(written.size(), 300u * kDepth);
  EXPECT_NE(written.find("<A HREF=\"http://bottom/\""), std::string::npos);
}

// Unchecked Gone is left out with its link, and L's child is not written because only folders get
// a list. Special characters are escaped, and the empty folder still gets an empty list.
TEST(BookmarksFile, WritesTheFolderTreeForBrowsersToImport) {
  FavoritesTree tree;
  LoadText(tree,
           "Favorites\r\n\tR&D \"lab\" <1>\r\n\t\tA\x01http://a/?b=1&c=\"2\"\r\n\tGone\r\n"
           "\t\tG\x01http://g/\r\n\tL\x01http://l/\r\n\t\tUnder a link\x01http://u/\r\n"
           "\tEmpty\r\n");
  // The root's first child is the R&D folder, and its next sibling is Gone.
  tree.Root()->firstChild->nextSibling->check = kUnchecked;  // "Gone", unchecked
  EXPECT_EQ(BookmarksText(tree, 1700000000),
            "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"
            "<!-- Favorites written by Quillmere: a browser imports them as bookmarks. -->\n"
            "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
            "<TITLE>Bookmarks</TITLE>\n"
            "<H1>Favorites</H1>\n"
            "<DL><p>\n"
            "    <DT><H3 ADD_DATE=\"1700000000\">R&amp;D &quot;lab&quot; &lt;1&gt;</H3>\n"
            "    <DL><p>\n"
            "        <DT><A HREF=\"http://a/?b=1&amp;c=&quot;2&quot;\" "
            "ADD_DATE=\"1700000000\">A</A>\n"
            "    </DL><p>\n"
            "    <DT><A HREF=\"http://l/\" ADD_DATE=\"1700000000\">L</A>\n"
            "    <DT><H3 ADD_DATE=\"1700000000\">Empty</H3>\n"
            "    <DL><p>\n"
            "    </DL><p>\n"
            "</DL><p>\n");
  // With the root unchecked, the file holds no bookmarks and reads back as an empty Favorites.
  tree.Root()->check = kUnchecked;
  EXPECT_EQ(Parse(BookmarksText(tree, 0)).tree, "Favorites\n");

  testsupport::TempDir dir;
  // Returns 0 when written and 1 when the folder does not exist.
  EXPECT_EQ(SaveBookmarks(tree, dir / "bookmarks.html", 0), 0);
  EXPECT_EQ(SaveBookmarks(tree, dir / "no/such/bookmarks.html", 0), 1);
}

// A large export as browsers write it, favicons inline: 50,000 links in 500 folders.
TEST(BookmarksFile, ReadsFiftyThousandLinks) {
  std::string bytes =
      "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<META HTTP-EQUIV=\"Content-Type\" "
      "CONTENT=\"text/html; charset=UTF-8\">\n<TITLE>Bookmarks</TITLE>\n<H1>Bookmarks</H1>\n"
      "<DL><p>\n";
  // Each link carries a 100-character data: icon, so the reader has to pass over large attributes.
  const std::string icon = "data:image/png;base64," + std::string(100, 'A');
  for (int f = 0; f < 500; ++f) {
    bytes +=
        "    <DT><H3 ADD_DATE=\"1700000000\">Folder " + std::to_string(f) + "</H3>\n    <DL><p>\n";
    for (int l = 0; l < 100; ++l) {
      // n runs from 0 to 49999 across all folders, so no name repeats and nothing is renamed.
      const std::string n = std::to_string(f * 100 + l);
      bytes += "        <DT><A HREF=\"https://site" + n + ".example/page?a=1&amp;b=" + n +
               "\" ADD_DATE=\"1700000000\" ICON=\"" + icon + "\">Page " + n + " &amp; more</A>\n";
    }
    bytes += "    </DL><p>\n";
  }
  bytes += "</DL><p>\n";
  FavoritesTree tree;
  const BookmarksRead read = ReadBookmarks(bytes, tree);
  EXPECT_EQ(read.folders, 500u);
  EXPECT_EQ(read.links, 50000u);
  EXPECT_TRUE(read.renamed.empty());
  const FavoriteNode* last = tree.Root()->lastChild;
  EXPECT_EQ(last->text, "Folder 499");
  EXPECT_EQ(last->childCount, 100u);
  // The last link's name and address show &amp; decoded to & in both.
  EXPECT_EQ(last->lastChild->text,
            "Page 49999 & more\x01https://site49999.example/page?a=1&b=49999");
  ExpectRoundTrip(tree, "50,000 links");
}

}  // namespace
