#include "guidance/patterns/nav_index_tree.h"

#include <algorithm>
#include <new>

navIndexTree::navIndexTree() = default;

navIndexTree::~navIndexTree() {
  delete[] results_;
  results_ = nullptr;
  clear();
}

bool navIndexTree::init(navIndexCompare compare) {
  clear();
  compare_ = compare;
  nodeCount_ = 0;
  root_ = nullptr;
  nodeBlocks_[0] = new (std::nothrow) Node[kBlockSize];
  if (nodeBlocks_[0] == nullptr) return false;
  blockCount_ = 1;
  blockNext_ = 0;
  return true;
}

void navIndexTree::clear() {
  for (int i = 0; i < blockCount_; ++i) {
    delete[] nodeBlocks_[i];
    nodeBlocks_[i] = nullptr;
  }
  delete[] results_;
  results_ = nullptr;
  resultCapacity_ = 0;
  resultCount_ = 0;
  blockCount_ = 0;
  blockNext_ = 0;
  nodeCount_ = 0;
  compare_ = nullptr;
  root_ = nullptr;
}

navIndexTree::Node* navIndexTree::newNode(navIndexKey key) {
  if (blockCount_ == 0 || compare_ == nullptr) return nullptr;
  if (blockNext_ == kBlockSize) {
    if (blockCount_ == kMaxBlocks) return nullptr;
    Node* block = new (std::nothrow) Node[kBlockSize];
    if (block == nullptr) return nullptr;
    nodeBlocks_[blockCount_++] = block;
    blockNext_ = 0;
  }
  Node* node = &nodeBlocks_[blockCount_ - 1][blockNext_++];
  *node = Node{key, nullptr, nullptr, nullptr, 0};
  return node;
}

bool navIndexTree::insert(navIndexKey key) {
  Node* fresh = newNode(key);
  if (fresh == nullptr) return false;
  heightUnchanged_ = false;
  root_ = root_ == nullptr ? fresh : insertAt(root_, fresh);
  ++nodeCount_;
  return true;
}

// Inserts below `node` and returns the node that takes its place.
navIndexTree::Node* navIndexTree::insertAt(Node* node, Node* fresh) {
  const int r = compare_(fresh->key, node->key);
  if (r == 0) {
    Node* tail = node;
    while (tail->next != nullptr) tail = tail->next;
    tail->next = fresh;
    heightUnchanged_ = true;
    return node;
  }
  if (r < 0) {
    node->left = node->left == nullptr ? fresh : insertAt(node->left, fresh);
    if (heightUnchanged_) return node;
    if (node->balance == -1) {
      node->balance = 0;
      heightUnchanged_ = true;
    } else if (node->balance == 0) {
      node->balance = 1;
    } else {
      heightUnchanged_ = true;
      return rotateLeftHeavy(node);
    }
    return node;
  }
  node->right = node->right == nullptr ? fresh : insertAt(node->right, fresh);
  if (heightUnchanged_) return node;
  if (node->balance == 1) {
    node->balance = 0;
    heightUnchanged_ = true;
  } else if (node->balance == 0) {
    node->balance = -1;
  } else {
    heightUnchanged_ = true;
    return rotateRightHeavy(node);
  }
  return node;
}

navIndexTree::Node* navIndexTree::rotateLeftHeavy(Node* n) {
  Node* l = n->left;
  if (l->balance == 1) {
    n->left = l->right;
    l->right = n;
    n->balance = l->balance = 0;
    return l;
  }
  Node* g = l->right;
  l->right = g->left;
  g->left = l;
  n->left = g->right;
  g->right = n;
  n->balance = g->balance == 1 ? -1 : 0;
  l->balance = g->balance == -1 ? 1 : 0;
  g->balance = 0;
  return g;
}

navIndexTree::Node* navIndexTree::rotateRightHeavy(Node* n) {
  Node* r = n->right;
  if (r->balance == -1) {
    n->right = r->left;
    r->left = n;
    n->balance = r->balance = 0;
    return r;
  }
  Node* g = r->left;
  r->left = g->right;
  g->right = r;
  n->right = g->left;
  g->left = n;
  n->balance = g->balance == -1 ? 1 : 0;
  r->balance = g->balance == 1 ? -1 : 0;
  g->balance = 0;
  return g;
}

int navIndexTree::findRange(navIndexKey low, navIndexKey high) {
  resultCount_ = 0;
  if (results_ == nullptr || resultCapacity_ != nodeCount_) {
    delete[] results_;
    results_ = nullptr;
    resultCapacity_ = 0;
    if (nodeCount_ == 0) return 0;
    results_ = new (std::nothrow) navIndexKey[static_cast<std::size_t>(nodeCount_)];
    if (results_ == nullptr) return 0;
    resultCapacity_ = nodeCount_;
  }
  if (compare_ != nullptr) collect(root_, low, high);
  return resultCount_;
}

void navIndexTree::collect(const Node* node, navIndexKey low, navIndexKey high) {
  while (node != nullptr) {
    const int lowSide = compare_(low, node->key);
    if (lowSide > 0) {  // the whole left side is below the range
      node = node->right;
      continue;
    }
    if (lowSide < 0) collect(node->left, low, high);
    if (compare_(high, node->key) < 0) return;
    for (const Node* d = node; d != nullptr && resultCount_ < resultCapacity_; d = d->next)
      results_[resultCount_++] = d->key;
    node = node->right;
  }
}

void navIndexTree::rebase(std::intptr_t delta) {
  const int used = blockCount_ == 0 ? 0 : (blockCount_ - 1) * kBlockSize + blockNext_;
  for (int i = 0; i < used; ++i) {
    Node& node = nodeBlocks_[i / kBlockSize][i % kBlockSize];
    node.key = static_cast<navIndexKey>(static_cast<std::intptr_t>(node.key) + delta);
  }
}

namespace {
int DepthOf(const navIndexTree::Node* node) {
  return node == nullptr ? 0 : 1 + std::max(DepthOf(node->left), DepthOf(node->right));
}
}  // namespace

int navIndexTree::depth() const { return DepthOf(root_); }
