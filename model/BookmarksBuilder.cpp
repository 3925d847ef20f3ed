#include "model/BookmarksBuilder.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "model/FavoritesMerge.h"

namespace {

constexpr std::string_view kNoName = "(no name)";

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
bool StartsNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const char c = text[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != prefix[i]) return false;
  }
  return true;
}

enum NameFault : unsigned {
  kEmpty = 1,
  kDots = 2,
  kSeparator = 4,
  kControl = 8,
  kLong = 16,
  kTaken = 32,
  kSpaces = 64,
  kBlanks = 128,
  kToolbar = 256,
};

std::string Why(unsigned faults) {
  const std::pair<unsigned, std::string> reasons[] = {
      {kToolbar, "the browser's toolbar goes into the links folder"},
      {kEmpty, "it has no name"},
      {kDots, "\".\" and \"..\" can't be names"},
      {kSeparator, "a name can't hold \"/\" or \"\\\""},
      {kSpaces, "a name can't hold a TAB or a line break: each became a space"},
      {kBlanks, "a name can't start or end with a blank"},
      {kControl, "a name can't hold control characters"},
      {kLong, "names are cut to " + std::to_string(kMaxBookmarkName) + " bytes"},
      {kTaken, "another link of that name in this folder has another address"},
  };
  std::string why;
  for (const auto& [fault, text] : reasons) {
    if (!(faults & fault)) continue;
    if (!why.empty()) why += "; ";
    why += text;
  }
  return why;
}

// Cuts the name to at most size bytes, not inside a UTF-8 sequence, and without a space at the end.
void Cut(std::string& name, std::size_t size) {
  if (name.size() <= size) return;
  std::size_t end = size;
  for (int back = 0; back < 3 && end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80;
       ++back) {
    --end;
  }
  name.resize(end);
  while (!name.empty() && name.back() == ' ') name.pop_back();
}

// The title as a name a file can have. Blanks around it go; inside it a run of blanks that holds
// a TAB or a line break becomes one space, while spaces alone stay as they are (they are part of
// the name as the browser keeps it); "/" and "\" become "-"; control characters go. Every change
// is a fault, so that it is reported.
std::string CleanName(std::string_view text, unsigned& faults) {
  std::string name;
  std::size_t runFrom = 0;  // where the run of blanks before the next character starts in text
  bool inRun = false;
  bool runHasBreak = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    const unsigned char byte = static_cast<unsigned char>(c);
    if (IsSpace(c)) {
      if (!inRun) runFrom = i;
      inRun = true;
      runHasBreak = runHasBreak || c != ' ';
      continue;
    }
    if (byte < 0x20 || byte == 0x7F) {
      faults |= kControl;
      continue;
    }
    if (c == '/' || c == '\\') {
      faults |= kSeparator;
      c = '-';
    }
    if (inRun) {
      if (name.empty()) {
        faults |= kBlanks;
      } else if (runHasBreak) {
        faults |= kSpaces;
        name += ' ';
      } else {
        // Only spaces, and no control character between them: the run as it is.
        const std::string_view run = text.substr(runFrom, i - runFrom);
        if (std::all_of(run.begin(), run.end(), [](char s) { return s == ' '; })) {
          name += run;
        } else {
          name += ' ';
        }
      }
    }
    inRun = false;
    runHasBreak = false;
    name += c;
  }
  if (inRun && !name.empty()) faults |= kBlanks;
  if (name.size() > kMaxBookmarkName) {
    Cut(name, kMaxBookmarkName);
    faults |= kLong;
  }
  if (name.empty()) faults = (faults & ~(kBlanks | kSpaces)) | kEmpty;
  if (name == "." || name == "..") faults |= kDots;
  return name;
}

// A name for a link that has none: its address's host, as a browser shows such a bookmark.
std::string HostName(std::string_view url) {
  const std::size_t scheme = url.find("://");
  std::string name;
  if (scheme != std::string_view::npos) {
    std::string_view host = url.substr(scheme + 3);
    host = host.substr(0, host.find_first_of("/?#"));
    if (const std::size_t at = host.rfind('@'); at != std::string_view::npos) {
      host.remove_prefix(at + 1);
    }
    if (host.starts_with('[')) {
      host = host.substr(0, host.find(']') + 1);
    } else {
      host = host.substr(0, host.find(':'));
    }
    unsigned ignored = 0;
    name = CleanName(host, ignored);
  }
  return name.empty() || name == "." || name == ".." ? std::string(kNoName) : name;
}

// An address as browsers read one: spaces and control characters around it dropped, TAB, CR and
// LF inside removed, other control characters percent-encoded, so it stays one line and whole.
std::string CleanUrl(std::string_view text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 0x20) --end;
  const std::string_view trimmed = text.substr(begin, end - begin);
  const auto control = [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; };
  if (std::none_of(trimmed.begin(), trimmed.end(), control)) return std::string(trimmed);
  std::string url;
  url.reserve(end - begin);
  for (std::size_t i = begin; i < end; ++i) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    if (byte == '\t' || byte == '\n' || byte == '\r') continue;
    if (byte < 0x20 || byte == 0x7F) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      url += '%';
      url += kHex[byte >> 4];
      url += kHex[byte & 0xF];
      continue;
    }
    url += static_cast<char>(byte);
  }
  return url;
}

// The name with " (n)" after it, within the length of a name.
std::string Numbered(std::string_view name, unsigned n) {
  const std::string suffix = " (" + std::to_string(n) + ")";
  std::string numbered(name);
  Cut(numbered, kMaxBookmarkName - suffix.size());
  return numbered + suffix;
}

struct GroupKey {
  std::size_t group;
  std::string_view name;  // bytes the tree holds
  bool operator==(const GroupKey&) const = default;
};
struct GroupKeyHash {
  std::size_t operator()(const GroupKey& key) const {
    return std::hash<std::string_view>()(key.name) ^ (key.group * 0x9E3779B97F4A7C15ull);
  }
};

}  // namespace

struct BookmarksBuilder::State {
  FavoritesTree& tree;
  BookmarksRead& read;
  std::string linksFolder;
  Folder root;
  bool tooMany = false;
  // Folders on disk by the folder on disk they are in and their name (the root is group 0).
  std::unordered_map<GroupKey, std::size_t, GroupKeyHash> groups;
  // The names links have in the browser (made safe), with an address; several when links of that
  // name have different addresses. A name made up for a link never takes one of them.
  struct Holder {
    std::string_view url;
    bool several = false;
  };
  std::unordered_map<GroupKey, Holder, GroupKeyHash> realNames;
  // Every link, and every folder whose name changed, in the browser's order.
  struct Entry {
    FavoriteNode* node;
    std::size_t group;
    unsigned faults;
  };
  std::vector<Entry> entries;

  bool Count() {
    if (read.folders + read.links >= kMaxBookmarks) tooMany = true;
    return !tooMany;
  }

  bool Free(std::size_t group, std::string_view name, std::string_view url,
            const std::unordered_map<GroupKey, std::string_view, GroupKeyHash>& given) const {
    const auto real = realNames.find({group, name});
    if (real != realNames.end() && (real->second.url != url || real->second.several)) return false;
    const auto other = given.find({group, name});
    return other == given.end() || other->second == url;
  }
};

BookmarksBuilder::BookmarksBuilder(FavoritesTree& tree, BookmarksRead& read,
                                   const BookmarksOptions& options)
    : m_state(std::make_unique<State>(State{tree, read, {}, {}, false, {}, {}, {}})) {
  tree.Clear();
  unsigned ignored = 0;
  m_state->linksFolder = CleanName(options.linksFolder, ignored);
  if (m_state->linksFolder.empty() || m_state->linksFolder == "." || m_state->linksFolder == "..") {
    m_state->linksFolder = "Links";
  }
  m_state->root = {tree.AddNode(nullptr, "Favorites"), 0};
}

BookmarksBuilder::~BookmarksBuilder() = default;

BookmarksBuilder::Folder BookmarksBuilder::Root() const {
  return m_state->root;
}

bool BookmarksBuilder::TooMany() const {
  return m_state->tooMany;
}

std::optional<BookmarksBuilder::Folder> BookmarksBuilder::AddFolder(const Folder& in,
                                                                    std::string_view title,
                                                                    bool toolbar) {
  State& s = *m_state;
  if (!s.Count()) return std::nullopt;
  unsigned faults = 0;
  std::string name = CleanName(title, faults);
  if (toolbar) {
    // What the browser calls its toolbar is no name of the user's: only a move is worth a line.
    faults = name == s.linksFolder ? 0u : static_cast<unsigned>(kToolbar);
    name = s.linksFolder;
  } else if (faults & (kEmpty | kDots)) {
    name = kNoName;
  }
  FavoriteNode* folder = s.tree.AddNode(in.node, name);
  ++s.read.folders;
  const auto group = s.groups.try_emplace({in.group, folder->text}, s.groups.size() + 1).first;
  if (faults) s.entries.push_back({folder, in.group, faults});
  return Folder{folder, group->second};
}

void BookmarksBuilder::AddLink(const Folder& in, std::string_view title, std::string_view href) {
  State& s = *m_state;
  const std::string url = CleanUrl(href);
  if (url.empty()) {
    ++s.read.withoutAddress;
    return;
  }
  if (StartsNoCase(url, "javascript:")) {
    ++s.read.scripts;
    return;
  }
  if (StartsNoCase(url, "place:")) {
    ++s.read.queries;
    return;
  }
  if (url.size() > kMaxBookmarkUrl) {
    ++s.read.tooLong;
    return;
  }
  if (!s.Count()) return;
  unsigned faults = 0;
  std::string name = CleanName(title, faults);
  if (faults & (kEmpty | kDots)) name = HostName(url);
  FavoriteNode* link = s.tree.AddLink(in.node, name, url);
  ++s.read.links;
  const auto [holder, added] =
      s.realNames.try_emplace({in.group, link->Name()}, State::Holder{link->Url()});
  if (!added && holder->second.url != link->Url()) holder->second.several = true;
  s.entries.push_back({link, in.group, faults});
}

void BookmarksBuilder::Finish() {
  State& s = *m_state;
  // The name each link got, by folder on disk, with its address; and for each name that was
  // taken, the next number to try and the names given to other addresses.
  std::unordered_map<GroupKey, std::string_view, GroupKeyHash> given;
  struct Numbering {
    unsigned next = 2;
    std::unordered_map<std::string_view, std::string_view> byUrl;
  };
  std::unordered_map<GroupKey, Numbering, GroupKeyHash> numbering;
  for (State::Entry& entry : s.entries) {
    FavoriteNode* link = entry.node;
    if (!link->IsLink()) continue;
    const std::string_view name = link->Name();
    const std::string_view url = link->Url();
    const auto [taken, added] = given.try_emplace({entry.group, name}, url);
    // The same bookmark twice keeps one name, so a synchronisation writes it once.
    if (added || taken->second == url) continue;
    Numbering& numbers = numbering[{entry.group, name}];
    std::string text;
    if (const auto earlier = numbers.byUrl.find(url); earlier != numbers.byUrl.end()) {
      text = earlier->second;
    } else {
      for (;; ++numbers.next) {
        text = Numbered(name, numbers.next);
        if (s.Free(entry.group, text, url, given)) break;
      }
    }
    text += FavoriteNode::kUrlSeparator;
    text += url;
    link->text = s.tree.KeepBytes(std::move(text));
    numbers.byUrl.try_emplace(url, link->Name());
    given.try_emplace({entry.group, link->Name()}, link->Url());
    entry.faults |= kTaken;
  }
  for (const State::Entry& entry : s.entries) {
    if (entry.faults) s.read.renamed.push_back({NodePath(entry.node), Why(entry.faults)});
  }
}
