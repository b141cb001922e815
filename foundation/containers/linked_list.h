// CLinkedList<T>: the counted doubly linked list that stores its elements
// inside its nodes, and the named list instances used across the program.
//
// The list owns its nodes and the values inside them. Where the value is a
// pointer, the object pointed to belongs to someone else and is never freed
// here. Callers walk a list themselves, from head() along next or from tail()
// along prev, or with a range-for over the values. No locking.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <type_traits>
#include <utility>

#include "platform/cstring.h"
#include "platform/types.h"

// Forward iteration over the values of nodes linked through `next`, each
// holding its value in `value` (the lists' range-for).
template <typename Node, typename T, bool Const>
class CListIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = T;
  using difference_type = std::ptrdiff_t;
  using pointer = std::conditional_t<Const, const T*, T*>;
  using reference = std::conditional_t<Const, const T&, T&>;
  CListIterator() = default;
  explicit CListIterator(Node* n) : node_(n) {}
  reference operator*() const { return node_->value; }
  pointer operator->() const { return &node_->value; }
  CListIterator& operator++() {
    node_ = node_->next;
    return *this;
  }
  CListIterator operator++(int) {
    CListIterator old = *this;
    node_ = node_->next;
    return old;
  }
  friend bool operator==(const CListIterator& a, const CListIterator& b) { return a.node_ == b.node_; }

 private:
  Node* node_ = nullptr;
};

template <typename T>
class CLinkedList {
 public:
  using value_type = T;

  struct Node {
    template <typename U>
    explicit Node(U&& v) : value(std::forward<U>(v)) {}
    T value;
    Node* next = nullptr;
    Node* prev = nullptr;
  };

  CLinkedList() = default;
  ~CLinkedList() { RemoveAll(); }

  CLinkedList(const CLinkedList& other) {
    for (const Node* n = other.head_; n; n = n->next) AddTail(n->value);
  }
  CLinkedList& operator=(const CLinkedList& other) {
    if (this != &other) {
      CLinkedList copy(other);
      Swap(copy);
    }
    return *this;
  }
  CLinkedList(CLinkedList&& other) noexcept { Swap(other); }
  CLinkedList& operator=(CLinkedList&& other) noexcept {
    if (this != &other) {
      RemoveAll();
      Swap(other);
    }
    return *this;
  }

  Node* head() const { return head_; }
  Node* tail() const { return tail_; }
  int count() const { return count_; }
  bool IsEmpty() const { return count_ == 0; }
  // Changes with every node added or removed (and with a swap): a total
  // kept over the values knows from it when the list is no longer the one
  // it was taken from.
  std::uint64_t revision() const { return revision_; }

  // Appends a copy of the value; returns its node.
  Node* AddTail(const T& value) {
    Node* node = new Node(value);
    node->prev = tail_;
    if (tail_) tail_->next = node;
    else head_ = node;
    tail_ = node;
    ++count_;
    ++revision_;
    return node;
  }

  // Prepends a copy of the value; returns its node.
  Node* AddHead(const T& value) {
    Node* node = new Node(value);
    node->next = head_;
    if (head_) head_->prev = node;
    else tail_ = node;
    head_ = node;
    ++count_;
    ++revision_;
    return node;
  }

  // Inserts a copy of the value before the node at the 0-based position;
  // null (and nothing inserted) when no node is at that position.
  Node* InsertBefore(const T& value, int position) {
    Node* at = NodeAt(position);
    return at ? InsertBeforeNode(value, at) : nullptr;
  }

  // Inserts a copy of the value before the node (at the tail when the node
  // is null); returns its node.
  Node* InsertBeforeNode(const T& value, Node* at) {
    if (!at) return AddTail(value);
    Node* node = new Node(value);
    node->next = at;
    node->prev = at->prev;
    if (at->prev) at->prev->next = node;
    else head_ = node;
    at->prev = node;
    ++count_;
    ++revision_;
    return node;
  }

  // The node at the 0-based position, or null.
  Node* NodeAt(int position) const {
    if (position < 0) return nullptr;
    Node* n = head_;
    for (int i = 0; n && i < position; ++i) n = n->next;
    return n;
  }

  // The first node whose value equals the argument, or null.
  Node* FindNode(const T& value) const {
    for (Node* n = head_; n; n = n->next) {
      if (n->value == value) return n;
    }
    return nullptr;
  }

  // Unlinks and frees the first node whose value equals the argument; an
  // absent value changes nothing.
  void Remove(const T& value) {
    Node* n = FindNode(value);
    if (!n) return;
    if (n->prev) n->prev->next = n->next;
    else head_ = n->next;
    if (n->next) n->next->prev = n->prev;
    else tail_ = n->prev;
    --count_;
    ++revision_;
    delete n;
  }

  // Unlinks and frees the tail node; an empty list changes nothing.
  void RemoveTail() {
    Node* n = tail_;
    if (!n) return;
    tail_ = n->prev;
    if (tail_) tail_->next = nullptr;
    else head_ = nullptr;
    --count_;
    ++revision_;
    delete n;
  }

  // Destroys every value and frees every node.
  void RemoveAll() {
    Node* n = head_;
    head_ = tail_ = nullptr;
    count_ = 0;
    ++revision_;
    while (n) {
      Node* next = n->next;
      delete n;
      n = next;
    }
  }

  void Swap(CLinkedList& other) noexcept {
    std::swap(head_, other.head_);
    std::swap(tail_, other.tail_);
    std::swap(count_, other.count_);
    revision_ = other.revision_ = std::max(revision_, other.revision_) + 1;
  }

  // Forward iteration over the values, head to tail.
  using iterator = CListIterator<Node, T, false>;
  using const_iterator = CListIterator<Node, T, true>;
  iterator begin() { return iterator(head_); }
  iterator end() { return iterator(); }
  const_iterator begin() const { return const_iterator(head_); }
  const_iterator end() const { return const_iterator(); }

 private:
  Node* head_ = nullptr;
  Node* tail_ = nullptr;
  int count_ = 0;
  std::uint64_t revision_ = 0;
};

class CRecord;

// Texts: key list of the text-keyed trees, INI section and key names, pick lists.
using CTextList = CLinkedList<CString>;
// Untyped pointers, never freed by the list.
using CPointerList = CLinkedList<void*>;
// 32-bit record ids.
using CIdList = CLinkedList<UINT>;
// Signed 32-bit object ids: key list of the integer-keyed index trees.
using CObjectIdList = CLinkedList<int>;
// The records of a record list in list order; the records belong to their list.
using CRecordPtrList = CLinkedList<CRecord*>;
// Tree-control item handles of the Select Folder dialog.
using CTreeItemList = CLinkedList<UINT>;
// Signed 32-bit keys: key list of the integer-keyed text maps.
using CKeyList = CLinkedList<int>;
