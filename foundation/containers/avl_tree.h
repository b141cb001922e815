// CAvlTree<K,V>: the height-balanced binary search tree with parent links that
// serves as ordered map, ordered set and, with a key list beside it, as a map
// that remembers the order in which its keys were first added.
//
// Balance rule: the balance of a node is the height of its left subtree minus
// that of its right subtree; a node at 2 or more is rotated right, at -2 or
// less rotated left. Only these single rotations are made: the taller child's
// own balance is never consulted, so a zig-zag gets the same single rotation as
// a straight line and may keep a lean. Order is never affected.
//
// Equal keys are allowed and kept in insertion order. The tree owns its nodes
// and the keys and values in them, never objects that stored pointers point to.
// No locking.
//
// Each instance's comparison and key list come from a policy:
//   CAvlTreePolicy<K,V>     the default: operator< / operator== on the key
//                           (ordinal for CString, signed for int, unsigned for
//                           UINT), no key list; specialise it per instance
//   CAvlMapPolicy<K,List>   the same order plus a key list (a CLinkedList<K>)
// A policy may also give `static K KeyOf(const V&)` for values that carry
// their own key; such trees offer Add(value).
#pragma once

#include <algorithm>
#include <concepts>
#include <type_traits>
#include <utility>

#include "foundation/containers/linked_list.h"

template <typename K>
struct CAvlOrder {
  static bool KeyLess(const K& a, const K& b) { return a < b; }
  static bool KeyEquals(const K& a, const K& b) { return a == b; }
};

template <typename K, typename V>
struct CAvlTreePolicy : CAvlOrder<K> {
  using KeyList = void;
};

template <typename K, typename KeyListT>
struct CAvlMapPolicy : CAvlOrder<K> {
  using KeyList = KeyListT;
};

template <typename K, typename V, typename Policy = CAvlTreePolicy<K, V>>
class CAvlTree {
 public:
  using key_type = K;
  using mapped_type = V;
  using KeyList = typename Policy::KeyList;
  static constexpr bool kHasKeyList = !std::is_void_v<KeyList>;
  static constexpr bool kValueCarriesKey = requires(const V& v) {
    { Policy::KeyOf(v) } -> std::convertible_to<K>;
  };

  struct Node {
    Node(const K& k, const V& v) : key(k), value(v) {}
    Node(const K& k, const V& v, int h) : key(k), value(v), height(h) {}
    K key;
    V value;
    Node* left = nullptr;
    Node* right = nullptr;
    Node* parent = nullptr;
    int height = 1;
  };

  CAvlTree() = default;
  ~CAvlTree() { DeleteSubtree(); }

  CAvlTree(const CAvlTree& other) : keys_(other.keys_) {
    root_ = CopySubtree(other.root_);
    count_ = other.count_;
  }
  // Replaces the contents by a deep copy (the same shape and heights; a
  // map-style tree's key list is copied with it).
  CAvlTree& operator=(const CAvlTree& other) {
    if (this != &other) {
      CAvlTree copy(other);
      Swap(copy);
    }
    return *this;
  }
  CAvlTree(CAvlTree&& other) noexcept { Swap(other); }
  CAvlTree& operator=(CAvlTree&& other) noexcept {
    if (this != &other) {
      RemoveAll();
      Swap(other);
    }
    return *this;
  }

  Node* root() const { return root_; }
  int count() const { return count_; }
  bool IsEmpty() const { return count_ == 0; }

  // The keys in order of first insertion (map-style instances).
  const auto& GetKeyList() const
    requires kHasKeyList
  {
    return keys_;
  }

  // Adds a node holding copies of key and value and rebalances; never refuses
  // a duplicate key. A map-style tree appends a key that is new to its key list.
  Node* Add(const K& key, const V& value) {
    if constexpr (kHasKeyList) {
      const bool isNew = !HasKey(key);
      Node* node = InsertNew(key, value);
      if (isNew) keys_.AddTail(key);
      return node;
    } else {
      return InsertNew(key, value);
    }
  }

  // Adds a value that carries its own key.
  Node* Add(const V& value)
    requires kValueCarriesKey
  {
    return Add(static_cast<K>(Policy::KeyOf(value)), value);
  }

  // The value stored for the key; an absent key is added with the default
  // value (empty, 0 or null) and appended to the key list.
  V& FindOrInsert(const K& key)
    requires kHasKeyList
  {
    if (Node* n = FindNode(key)) return n->value;
    Node* node = InsertNew(key, V{});
    keys_.AddTail(key);
    return node->value;
  }

  bool HasKey(const K& key) const { return Contains(key, root_); }

  // The first node met on the search path whose key equals.
  Node* FindNode(const K& key) const { return FindNode(key, root_); }
  Node* FindNode(const K& key, Node* at) const {
    while (at) {
      if (Policy::KeyEquals(at->key, key)) return at;
      at = Policy::KeyLess(key, at->key) ? at->left : at->right;
    }
    return nullptr;
  }
  bool Contains(const K& key, Node* at) const { return FindNode(key, at) != nullptr; }

  // The value of the node that FindNode gives, or null.
  V* Find(const K& key) {
    Node* n = FindNode(key);
    return n ? &n->value : nullptr;
  }
  const V* Find(const K& key) const {
    const Node* n = FindNode(key);
    return n ? &n->value : nullptr;
  }

  // Removes and destroys the node found for the key; an absent key changes
  // nothing. A map-style tree drops the key from its key list once no node
  // with that key remains.
  void Remove(const K& key) { Erase(FindNode(key)); }

  // The node holding this key and this value (the first of them in order),
  // or null: of several equal keys, the one that belongs to the value.
  Node* FindEntry(const K& key, const V& value) const {
    Node* first = nullptr;
    for (Node* at = root_; at;) {
      if (Policy::KeyLess(at->key, key)) {
        at = at->right;
      } else {
        if (Policy::KeyEquals(at->key, key)) first = at;
        at = at->left;
      }
    }
    for (Node* n = first; n && Policy::KeyEquals(n->key, key); n = Successor(n))
      if (n->value == value) return n;
    return nullptr;
  }

  // Removes and destroys this node of the tree (null changes nothing).
  void Erase(Node* node) {
    if (!node) return;
    const K key = node->key;
    RemoveNode(node, nullptr);
    --count_;
    delete node;
    if constexpr (kHasKeyList) {
      if (!HasKey(key)) keys_.Remove(key);
    }
  }

  // Destroys every node; the key list is emptied.
  void RemoveAll() {
    DeleteSubtree();
    if constexpr (kHasKeyList) keys_.RemoveAll();
  }

  void Swap(CAvlTree& other) noexcept {
    std::swap(root_, other.root_);
    std::swap(count_, other.count_);
    if constexpr (kHasKeyList) keys_.Swap(other.keys_);
  }

  static Node* Minimum(Node* n) {
    if (!n) return nullptr;
    while (n->left) n = n->left;
    return n;
  }
  static Node* Maximum(Node* n) {
    if (!n) return nullptr;
    while (n->right) n = n->right;
    return n;
  }
  // The in-order successor, null after the last node.
  static Node* Successor(Node* n) {
    if (!n) return nullptr;
    if (n->right) return Minimum(n->right);
    while (n->parent && n->parent->right == n) n = n->parent;
    return n->parent;
  }

  // In-order walk: keys ascending, equal keys in the order they were added.
  //   for (it.First(tree); it.Current(); it.Next()) ...
  template <bool Const>
  class BasicIterator {
   public:
    using Tree = std::conditional_t<Const, const CAvlTree, CAvlTree>;
    using ValueRef = std::conditional_t<Const, const V&, V&>;

    BasicIterator() = default;
    explicit BasicIterator(Tree& tree) { First(tree); }

    void First(Tree& tree) {
      tree_ = &tree;
      Rewind();
    }
    void Rewind() { node_ = tree_ ? Minimum(tree_->root_) : nullptr; }
    void Next() { node_ = Successor(node_); }

    Node* Current() const { return node_; }
    explicit operator bool() const { return node_ != nullptr; }
    const K& key() const { return node_->key; }
    ValueRef value() const { return node_->value; }

   private:
    Tree* tree_ = nullptr;
    Node* node_ = nullptr;
  };
  using Iterator = BasicIterator<false>;
  using ConstIterator = BasicIterator<true>;

 private:
  static int HeightOf(const Node* n) { return n ? n->height : 0; }
  static void UpdateHeight(Node* n) { n->height = 1 + std::max(HeightOf(n->left), HeightOf(n->right)); }

  // The link that holds the node: its parent's left or right, or the root.
  Node*& SlotOf(Node* n) {
    if (!n->parent) return root_;
    return n->parent->left == n ? n->parent->left : n->parent->right;
  }

  // Slot holding A, whose right child B rises.
  void RotateLeft(Node*& slot) {
    Node* a = slot;
    Node* b = a->right;
    b->parent = a->parent;
    a->right = b->left;
    if (a->right) a->right->parent = a;
    b->left = a;
    a->parent = b;
    UpdateHeight(a);
    slot = b;
    UpdateHeight(b);
  }

  // Slot holding A, whose left child B rises.
  void RotateRight(Node*& slot) {
    Node* a = slot;
    Node* b = a->left;
    b->parent = a->parent;
    a->left = b->right;
    if (a->left) a->left->parent = a;
    b->right = a;
    a->parent = b;
    UpdateHeight(a);
    slot = b;
    UpdateHeight(b);
  }

  void BalanceSlot(Node*& slot) {
    Node* n = slot;
    if (!n) return;
    const int balance = HeightOf(n->left) - HeightOf(n->right);
    if (balance >= 2) RotateRight(slot);
    else if (balance <= -2) RotateLeft(slot);
  }

  Node* InsertNew(const K& key, const V& value) {
    Node* node = new Node(key, value);
    if (!root_) {
      root_ = node;
      count_ = 1;
      return node;
    }
    InsertNode(node, root_);
    BalanceSlot(root_);
    return node;
  }

  // Links the node below `at` (left when its key sorts before, right
  // otherwise, equal keys included), then walks back up the insertion path:
  // each node on it checks the child it descended into against the balance
  // rule and recomputes its own height, from the bottom up. The root itself is
  // checked by the caller.
  void InsertNode(Node* node, Node* at) {
    for (;;) {
      Node*& child = Policy::KeyLess(node->key, at->key) ? at->left : at->right;
      if (!child) {
        child = node;
        node->parent = at;
        ++count_;
        break;
      }
      at = child;
    }
    UpdateHeight(at);
    while (Node* p = at->parent) {
      BalanceSlot(p->left == at ? p->left : p->right);
      UpdateHeight(p);
      at = p;
    }
  }

  // From `from` upward, recomputes each node's height and applies the balance
  // rule in its slot; stops below `stopOwner` (null: up to the root).
  void RebalanceUpward(Node* from, Node* stopOwner) {
    for (Node* n = from; n && n != stopOwner;) {
      Node* parent = n->parent;
      UpdateHeight(n);
      BalanceSlot(SlotOf(n));
      n = parent;
    }
  }

  // Unlinks the node and rebalances; the node itself is not freed. The outer
  // call (stopOwner null) works up to the root; the inner call that unlinks
  // the replacement of a two-children node works only inside that node's left
  // subtree.
  void RemoveNode(Node* node, Node* stopOwner) {
    Node* parent = node->parent;
    if (!node->left || !node->right) {
      Node* child = node->left ? node->left : node->right;
      SlotOf(node) = child;
      if (child) child->parent = parent;
      RebalanceUpward(parent, stopOwner);
      return;
    }
    // Two children: the in-order predecessor (rightmost node of the left
    // subtree, which has no right child) takes the node's place.
    Node* replacement = Maximum(node->left);
    RemoveNode(replacement, node);
    replacement->parent = parent;
    replacement->left = node->left;
    if (replacement->left) replacement->left->parent = replacement;
    replacement->right = node->right;
    replacement->right->parent = replacement;
    if (!parent) root_ = replacement;
    else if (parent->left == node) parent->left = replacement;
    else parent->right = replacement;
    UpdateHeight(replacement);
    RebalanceUpward(parent, stopOwner);
  }

  // Frees every node in post-order (left subtree, right subtree, node).
  void DeleteSubtree() {
    Node* n = root_;
    while (n) {
      if (n->left) { n = n->left; continue; }
      if (n->right) { n = n->right; continue; }
      Node* p = n->parent;
      if (p) {
        if (p->left == n) p->left = nullptr;
        else p->right = nullptr;
      }
      delete n;
      --count_;
      n = p;
    }
    root_ = nullptr;
    count_ = 0;
  }

  // A copy of the subtree with the same keys, values and heights; its top has
  // no parent. Nothing leaks when a copy throws.
  static Node* CopySubtree(const Node* src) {
    if (!src) return nullptr;
    CAvlTree holder;
    holder.root_ = new Node(src->key, src->value, src->height);
    const Node* s = src;
    Node* d = holder.root_;
    for (;;) {
      if (s->left && !d->left) {
        d->left = new Node(s->left->key, s->left->value, s->left->height);
        d->left->parent = d;
        s = s->left;
        d = d->left;
      } else if (s->right && !d->right) {
        d->right = new Node(s->right->key, s->right->value, s->right->height);
        d->right->parent = d;
        s = s->right;
        d = d->right;
      } else if (s == src) {
        break;
      } else {
        s = s->parent;
        d = d->parent;
      }
    }
    Node* top = holder.root_;
    holder.root_ = nullptr;
    return top;
  }

  struct NoKeyList {
    void Swap(NoKeyList&) noexcept {}
  };
  using KeyListStorage = std::conditional_t<kHasKeyList, KeyList, NoKeyList>;

  Node* root_ = nullptr;
  int count_ = 0;
  [[no_unique_address]] KeyListStorage keys_;
};
