/*
 * An arena-backed tree. Nodes are placed in raw blocks that grow from 64 nodes up to 65536, and
 * texts are bump-allocated from shared 64 KiB blocks. Long texts and bytes handed over by the
 * caller are held in blocks of their own. Nothing is freed node by node: Clear and destruction
 * drop whole blocks, and a move hands the blocks over, so node pointers and text views stay valid.
 */
#include "model/FavoritesTree.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>

#include "model/TreeWalk.h"

namespace {

// Blocks are freed without running node destructors, and DropChildren only unlinks, so nodes must
// need none.
static_assert(std::is_trivially_destructible_v<FavoriteNode>);
// Raw byte blocks from new[] are aligned only to the default new alignment, which must therefore
// suit a node.
static_assert(alignof(FavoriteNode) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

constexpr std::size_t kFirstNodeBlock = 64;
constexpr std::size_t kLargestNodeBlock = 64 * 1024;
constexpr std::size_t kTextBlock = 64 * 1024;
// A text this long gets a block of its own rather than wasting the rest of a shared one.
constexpr std::size_t kOwnBlockText = kTextBlock / 4;

}  // namespace

FavoritesTree::FavoritesTree() = default;
FavoritesTree::~FavoritesTree() = default;

FavoritesTree::FavoritesTree(FavoritesTree&& other) noexcept {
  *this = std::move(other);
}

// Each field is exchanged or cleared, so the moved-from tree is empty and valid. The vectors are
// cleared after the move because a moved-from vector's contents are unspecified.
FavoritesTree& FavoritesTree::operator=(FavoritesTree&& other) noexcept {
  if (this == &other) return *this;
  m_root = std::exchange(other.m_root, nullptr);
  m_nodeCount = std::exchange(other.m_nodeCount, 0);
  m_textBytes = std::exchange(other.m_textBytes, 0);
  m_memoryBytes = std::exchange(other.m_memoryBytes, 0);
  m_nodeBlocks = std::move(other.m_nodeBlocks);
  m_lastBlockSize = std::exchange(other.m_lastBlockSize, 0);
  m_nodesLeft = std::exchange(other.m_nodesLeft, 0);
  m_textBlocks = std::move(other.m_textBlocks);
  m_textLeft = std::exchange(other.m_textLeft, 0);
  m_longTexts = std::move(other.m_longTexts);
  m_kept = std::move(other.m_kept);
  m_source = std::exchange(other.m_source, {});
  other.m_nodeBlocks.clear();
  other.m_textBlocks.clear();
  other.m_longTexts.clear();
  other.m_kept.clear();
  return *this;
}

void FavoritesTree::Clear() {
  m_root = nullptr;
  m_nodeCount = 0;
  m_textBytes = 0;
  m_memoryBytes = 0;
  m_nodeBlocks.clear();
  m_lastBlockSize = 0;
  m_nodesLeft = 0;
  m_textBlocks.clear();
  m_textLeft = 0;
  m_longTexts.clear();
  m_kept.clear();
  m_source = {};
}

// Bump allocation: a request that doesn't fit in what is left opens a new shared block, and the
// old remainder is wasted. For example, with 5536 bytes left, 6000 bytes start a new block. Texts
// of 16384 bytes or more get a block of their own.
char* FavoritesTree::TextRoom(std::size_t size) {
  if (size >= kOwnBlockText) {
    m_longTexts.push_back(std::make_unique_for_overwrite<char[]>(size));
    m_memoryBytes += size;
    return m_longTexts.back().get();
  }
  if (m_textLeft < size) {
    m_textBlocks.push_back(std::make_unique_for_overwrite<char[]>(kTextBlock));
    m_memoryBytes += kTextBlock;
    m_textLeft = kTextBlock;
  }
  // Used bytes come first in the block, so the free part starts at kTextBlock minus what is left.
  char* at = m_textBlocks.back().get() + (kTextBlock - m_textLeft);
  m_textLeft -= size;
  return at;
}

std::string_view FavoritesTree::CopyText(std::string_view text) {
  // An empty text takes no room.
  if (text.empty()) return {};
  char* at = TextRoom(text.size());
  std::memcpy(at, text.data(), text.size());
  return {at, text.size()};
}

FavoriteNode* FavoritesTree::AddLink(FavoriteNode* parent, std::string_view name,
                                     std::string_view url) {
  // The name and URL are stored as one text with the separator between them: "News" and an 8-byte
  // URL take 4+1+8 = 13 bytes.
  const std::size_t size = name.size() + 1 + url.size();
  char* at = TextRoom(size);
  if (!name.empty()) std::memcpy(at, name.data(), name.size());
  at[name.size()] = FavoriteNode::kUrlSeparator;
  if (!url.empty()) std::memcpy(at + name.size() + 1, url.data(), url.size());
  return NewNode(parent, {at, size});
}

FavoriteNode* FavoritesTree::NewNode(FavoriteNode* parent, std::string_view text) {
  if (m_nodesLeft == 0) {
    // Each new block doubles the last: with three blocks the fourth holds 64<<3 = 512 nodes. The
    // size stops at 64<<10 = 65536.
    const std::size_t size =
        m_nodeBlocks.empty() ? kFirstNodeBlock
                             : std::min(kLargestNodeBlock, kFirstNodeBlock << std::min<std::size_t>(
                                                               m_nodeBlocks.size(), 10));
    m_nodeBlocks.push_back(
        std::make_unique_for_overwrite<std::byte[]>(size * sizeof(FavoriteNode)));
    m_memoryBytes += size * sizeof(FavoriteNode);
    m_nodesLeft = size;
    m_lastBlockSize = size;
  }
  // construct_at with no arguments value-initialises the node, so its links and counts start
  // cleared.
  FavoriteNode* node = std::construct_at(reinterpret_cast<FavoriteNode*>(
      m_nodeBlocks.back().get() + (m_lastBlockSize - m_nodesLeft) * sizeof(FavoriteNode)));
  --m_nodesLeft;
  ++m_nodeCount;
  m_textBytes += text.size();
  node->text = text;
  // The first node becomes the root, whatever parent was passed.
  if (!m_root) {
    m_root = node;
    return node;
  }
  // A missing parent in a tree that has a root can only mean the root.
  if (!parent) parent = m_root;
  node->parent = parent;
  // row is the node's index among its siblings, counted before childCount grows.
  node->row = parent->childCount++;
  if (parent->lastChild) {
    parent->lastChild->nextSibling = node;
  } else {
    parent->firstChild = node;
  }
  parent->lastChild = node;
  return node;
}

FavoriteNode* FavoritesTree::AddNode(FavoriteNode* parent, std::string_view text) {
  return NewNode(parent, CopyText(text));
}

// The text is not copied: it must lie in bytes the tree keeps, such as those from KeepBytes.
FavoriteNode* FavoritesTree::AddNodeInPlace(FavoriteNode* parent, std::string_view keptText) {
  return NewNode(parent, keptText);
}

// Each string sits behind a unique_ptr, so growing m_kept never moves its characters, not even a
// short string's inline ones.
std::string_view FavoritesTree::KeepBytes(std::string bytes) {
  m_kept.push_back(std::make_unique<std::string>(std::move(bytes)));
  m_memoryBytes += m_kept.back()->capacity();
  return *m_kept.back();
}

std::string_view FavoritesTree::KeepBytes(std::unique_ptr<char[]> bytes, std::size_t size) {
  m_longTexts.push_back(std::move(bytes));
  m_memoryBytes += size;
  return {m_longTexts.back().get(), size};
}

// Descendants are counted for m_nodeCount and unlinked. Their memory stays in the blocks until
// Clear.
void FavoritesTree::DropChildren(FavoriteNode* parent) {
  std::size_t dropped = 0;
  WalkBelow(parent, [&](const FavoriteNode*) {
    ++dropped;
    return true;
  });
  m_nodeCount -= dropped;
  parent->firstChild = parent->lastChild = nullptr;
  parent->childCount = 0;
}

// children must be all of parent's children in their new order: rows are renumbered and childCount
// is left as it is.
void FavoritesTree::Reorder(FavoriteNode* parent, std::span<FavoriteNode* const> children) {
  FavoriteNode* previous = nullptr;
  unsigned row = 0;
  for (FavoriteNode* child : children) {
    (previous ? previous->nextSibling : parent->firstChild) = child;
    child->row = row++;
    previous = child;
  }
  if (previous) previous->nextSibling = nullptr;
  parent->lastChild = previous;
}

FavoriteNode* FavoritesTree::AppendCopy(FavoriteNode* parent, const FavoriteNode* from,
                                        bool leaveOutUnchecked) {
  FavoriteNode* top = AddNode(parent, from->text);
  top->check = from->check;
  // under steps down only when the walk is told to descend into a copied folder, and back up in
  // the leave callback. Returning false skips an unchecked node together with its subtree.
  FavoriteNode* under = top;  // where the copy of the node visited next goes
  WalkBelow(
      from,
      [&](const FavoriteNode* node) {
        if (leaveOutUnchecked && node->Unchecked()) return false;
        FavoriteNode* copy = AddNode(under, node->text);
        copy->check = node->check;
        if (node->firstChild) under = copy;
        return node->firstChild != nullptr;
      },
      [&](const FavoriteNode*) { under = under->parent; });
  return top;
}
