// A balanced search tree (AVL) over opaque pointer-sized keys with a
// comparison of the caller's. Keys that compare equal share one node as a
// chain in insertion order; nodes come from blocks of 1000 and are only
// released all together. One query: every key between two bounds, ascending.
#pragma once

#include <cstddef>
#include <cstdint>

using navIndexKey = std::uintptr_t;
using navIndexCompare = int (*)(navIndexKey a, navIndexKey b);

class navIndexTree {
 public:
  static constexpr int kBlockSize = 1000;
  static constexpr int kMaxBlocks = 1000;

  struct Node {
    navIndexKey key;
    Node* left;
    Node* right;
    Node* next;       // next key of the duplicate chain
    std::int8_t balance;  // +1 left subtree higher, -1 right subtree higher
  };

  navIndexTree();
  ~navIndexTree();
  navIndexTree(const navIndexTree&) = delete;
  navIndexTree& operator=(const navIndexTree&) = delete;

  // Empties the tree and makes it ready for insertions ordered by `compare`;
  // false when the first block cannot be had.
  bool init(navIndexCompare compare);
  // Frees every block and the results.
  void clear();
  // False when no node could be had (or the tree was not initialised).
  bool insert(navIndexKey key);
  // Collects every key k with low <= k <= high in ascending order, each
  // node's duplicates in insertion order; returns how many (0 also when the
  // results cannot be allocated).
  int findRange(navIndexKey low, navIndexKey high);
  const navIndexKey* results() const { return results_; }
  int resultCount() const { return resultCount_; }
  // Adds `delta` to every key (the keyed records moved together).
  void rebase(std::intptr_t delta);

  int nodeCount() const { return nodeCount_; }
  int blockCount() const { return blockCount_; }
  // Depth of the deepest node (0 for an empty tree).
  int depth() const;

 private:
  Node* newNode(navIndexKey key);
  Node* insertAt(Node* node, Node* fresh);
  Node* rotateLeftHeavy(Node* n);
  Node* rotateRightHeavy(Node* n);
  void collect(const Node* node, navIndexKey low, navIndexKey high);

  Node* nodeBlocks_[kMaxBlocks] = {};
  int blockCount_ = 0;
  int blockNext_ = 0;
  int nodeCount_ = 0;
  navIndexCompare compare_ = nullptr;
  Node* root_ = nullptr;
  bool heightUnchanged_ = false;
  navIndexKey* results_ = nullptr;
  int resultCapacity_ = 0;
  int resultCount_ = 0;
};
