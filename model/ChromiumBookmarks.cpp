#include "model/ChromiumBookmarks.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/CommandOwner.h"
#include "platform/WholeFile.h"

// No exception leaves the JSON library: the reader parses through SAX events, which report
// errors as calls, and any other throw would end the program here rather than cross a layer.
#define JSON_NOEXCEPTION 1
#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::json;

constexpr std::size_t kNone = static_cast<std::size_t>(-1);
// Titles are cut far shorter; this only bounds what is held meanwhile.
constexpr std::size_t kMaxKeptName = 4096;
// A folder is an object inside an array inside an object: two levels for each.
constexpr std::size_t kMaxDepth = 2 * kMaxBookmarks + 16;
constexpr std::size_t kLookEvery = 65536;

// A bookmark node as the file has it; keys come sorted ("children" before "name" and "type"), so
// a node is known only at its end and the tree is built once the file is read.
struct Node {
  enum class Kind : unsigned char { kUnknown, kFolder, kLink };
  std::size_t firstChild = kNone;
  std::size_t lastChild = kNone;
  std::size_t next = kNone;
  Kind kind = Kind::kUnknown;
  std::string name;
  std::string url;
};

enum class Root { kBar, kOther, kSynced };

// The handler nlohmann::json::sax_parse calls for each piece of the JSON.
class BookmarksSax {
 public:
  explicit BookmarksSax(CommandOwner* owner) : m_owner(owner) {}

  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(Json::number_integer_t) { return true; }
  bool number_unsigned(Json::number_unsigned_t) { return true; }
  bool number_float(Json::number_float_t, const Json::string_t&) { return true; }
  bool binary(Json::binary_t&) { return true; }

  bool string(Json::string_t& value) {
    if (m_frames.empty() || m_frames.back().kind != Frame::kNode) return true;
    Node& node = m_nodes[m_frames.back().node];
    if (m_key == "name") {
      node.name.assign(value, 0, std::min(value.size(), kMaxKeptName));
    } else if (m_key == "url") {
      // One byte past the limit is enough to tell an address too long.
      node.url.assign(value, 0, std::min(value.size(), kMaxBookmarkUrl + 1));
    } else if (m_key == "type") {
      node.kind = value == "folder" ? Node::Kind::kFolder
                  : value == "url"  ? Node::Kind::kLink
                                    : Node::Kind::kUnknown;
    }
    return true;
  }

  bool key(Json::string_t& key) {
    m_key = std::move(key);
    return true;
  }

  bool start_object(std::size_t) {
    Frame frame{Frame::kOther, kNone};
    if (m_frames.empty()) {
      frame.kind = Frame::kDocument;
    } else if (m_frames.back().kind == Frame::kDocument && m_key == "roots") {
      frame.kind = Frame::kRoots;
    } else if (m_frames.back().kind == Frame::kRoots) {
      const struct {
        std::string_view key;
        Root root;
      } roots[] = {
          {"bookmark_bar", Root::kBar}, {"other", Root::kOther}, {"synced", Root::kSynced}};
      for (const auto& root : roots) {
        if (m_key != root.key) continue;
        frame = {Frame::kNode, NewNode(kNone)};
        m_roots.emplace_back(root.root, frame.node);
      }
    } else if (m_frames.back().kind == Frame::kChildren) {
      frame = {Frame::kNode, NewNode(m_frames.back().node)};
    }
    m_key.clear();
    return Push(frame);
  }

  bool end_object() {
    m_frames.pop_back();
    return true;
  }

  bool start_array(std::size_t) {
    const bool children =
        !m_frames.empty() && m_frames.back().kind == Frame::kNode && m_key == "children";
    return Push(
        {children ? Frame::kChildren : Frame::kOther, children ? m_frames.back().node : kNone});
  }

  bool end_array() {
    m_frames.pop_back();
    return true;
  }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) {
    m_error = "not JSON at byte " + std::to_string(position);
    return false;
  }

  bool TooMany() const { return m_tooMany; }
  bool Interrupted() const { return m_interrupted; }
  const std::string& ErrorText() const { return m_error; }
  const std::vector<Node>& Nodes() const { return m_nodes; }
  const std::vector<std::pair<Root, std::size_t>>& Roots() const { return m_roots; }

 private:
  struct Frame {
    enum Kind { kDocument, kRoots, kNode, kChildren, kOther } kind;
    std::size_t node;  // the node an object is, or whose children an array holds
  };

  bool Push(const Frame& frame) {
    if (m_frames.size() >= kMaxDepth) {
      m_tooMany = true;
      return false;
    }
    m_frames.push_back(frame);
    return true;
  }

  std::size_t NewNode(std::size_t parent) {
    const std::size_t index = m_nodes.size();
    // The roots and every folder and link, and no more: what lies beyond is not held.
    if (index >= kMaxBookmarks + 8) {
      m_tooMany = true;
      return kNone;
    }
    if (m_owner && index % kLookEvery == kLookEvery - 1 && m_owner->Interrupted()) {
      m_interrupted = true;
      return kNone;
    }
    m_nodes.emplace_back();
    if (parent != kNone) {
      Node& folder = m_nodes[parent];
      if (folder.lastChild == kNone) {
        folder.firstChild = index;
      } else {
        m_nodes[folder.lastChild].next = index;
      }
      folder.lastChild = index;
    }
    return index;
  }

  CommandOwner* m_owner;
  std::vector<Frame> m_frames;
  std::string m_key;  // the last key of the object being read
  std::vector<Node> m_nodes;
  std::vector<std::pair<Root, std::size_t>> m_roots;
  std::string m_error;
  bool m_tooMany = false;
  bool m_interrupted = false;
};

// Adds the children of the node to the folder, and theirs below them, with a stack: the file may
// nest folders as deep as its size allows.
void AddChildren(BookmarksBuilder& builder, const std::vector<Node>& nodes, std::size_t parent,
                 BookmarksBuilder::Folder folder) {
  struct Pending {
    std::size_t next;
    BookmarksBuilder::Folder folder;
  };
  std::vector<Pending> pending{{nodes[parent].firstChild, folder}};
  while (!pending.empty() && !builder.TooMany()) {
    Pending& top = pending.back();
    if (top.next == kNone) {
      pending.pop_back();
      continue;
    }
    const Node& node = nodes[top.next];
    const BookmarksBuilder::Folder in = top.folder;
    top.next = node.next;
    if (node.kind == Node::Kind::kLink) {
      builder.AddLink(in, node.name, node.url);
    } else if (node.kind == Node::Kind::kFolder) {
      if (const auto added = builder.AddFolder(in, node.name)) {
        pending.push_back({node.firstChild, *added});
      }
    }
  }
}

Unexpected TooLarge(std::string_view what) {
  return Fail(Error::Kind::kTooLarge, std::string(what) + " is larger than " +
                                          std::to_string(kMaxBookmarksFile >> 20) +
                                          " MiB, more than a bookmarks file holds.");
}

std::string TooMany(std::string_view what) {
  return std::string(what) + " holds more than " + std::to_string(kMaxBookmarks) +
         " folders and links, more than one import takes.";
}

Expected<BookmarksRead> Read(std::string_view json, std::string_view what, FavoritesTree& tree,
                             const BookmarksOptions& options, CommandOwner* owner) {
  tree.Clear();
  if (json.size() > kMaxBookmarksFile) return TooLarge(what);
  BookmarksSax sax(owner);
  const bool parsed = Json::sax_parse(json, &sax);
  if (sax.Interrupted()) return Fail(Error::Kind::kCancelled, "The import was stopped.");
  if (sax.TooMany()) return Fail(Error::Kind::kTooLarge, TooMany(what));
  if (!parsed || sax.Roots().empty()) {
    return Fail(Error::Kind::kDamaged,
                "The Chromium bookmarks file " + std::string(what) + " is damaged (" +
                    (parsed ? std::string("it holds no bookmarks") : sax.ErrorText()) + ").");
  }
  BookmarksRead read;
  BookmarksBuilder builder(tree, read, options);
  // The bookmarks bar first, then what the other and the mobile bookmarks hold, at the top.
  for (const auto& [root, node] : sax.Roots()) {
    if (root != Root::kBar) continue;
    if (const auto bar = builder.AddFolder(builder.Root(), sax.Nodes()[node].name, true)) {
      AddChildren(builder, sax.Nodes(), node, *bar);
    }
  }
  for (const Root shown : {Root::kOther, Root::kSynced}) {
    for (const auto& [root, node] : sax.Roots()) {
      if (root == shown) AddChildren(builder, sax.Nodes(), node, builder.Root());
    }
  }
  if (builder.TooMany()) {
    tree.Clear();
    return Fail(Error::Kind::kTooLarge, TooMany(what));
  }
  builder.Finish();
  return read;
}

}  // namespace

Expected<BookmarksRead> ReadChromiumBookmarks(std::string_view json, FavoritesTree& tree,
                                              const BookmarksOptions& options,
                                              CommandOwner* owner) {
  return Read(json, "The file", tree, options, owner);
}

Expected<BookmarksRead> ReadChromiumProfile(const std::string& profileFolder, FavoritesTree& tree,
                                            const BookmarksOptions& options, CommandOwner* owner) {
  tree.Clear();
  const std::string file = (std::filesystem::path(profileFolder) / "Bookmarks").string();
  std::error_code error;
  if (!std::filesystem::is_directory(profileFolder, error)) {
    return Fail(Error::Kind::kNotFound, "There is no Chromium profile in " + profileFolder + ".");
  }
  if (!std::filesystem::exists(file, error)) {
    // A profile keeps no file until its first bookmark.
    BookmarksRead read;
    BookmarksBuilder builder(tree, read, options);
    builder.Finish();
    return read;
  }
  std::string bytes;
  if (!platform::ReadWholeFile(file, bytes, kMaxBookmarksFile)) {
    const auto size = std::filesystem::file_size(file, error);
    if (!error && size > kMaxBookmarksFile) return TooLarge(file);
    return Fail(Error::Kind::kIo, file + " can't be read.");
  }
  return Read(bytes, file, tree, options, owner);
}
