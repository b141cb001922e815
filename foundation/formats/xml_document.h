// CXmlDocument and CXmlNode: the program's XML tree model.
//
// A document holds a tree of nodes allocated on a heap that the document owns,
// so the many small allocations of a large record file go with the document.
// A node with its link into the parent's list takes 32 bytes; its name is
// shared with every node of the same name, and its text is a UTF-16 copy.
// Attributes and elements are one node kind: a flag on the node says whether
// the writer puts it into its parent's start tag or writes it as a child
// element. Children are found by name without regard to case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <type_traits>
#include <string_view>
#include <vector>

#include "foundation/containers/large_pages.h"
#include "foundation/containers/linked_list.h"
#include "foundation/formats/xml_reader.h"
#include "platform/cstring.h"
#include "platform/types.h"

class CXmlNode;
class CXmlHeap;

// The child list of a node: links in insertion order, walked with a
// range-for over the nodes, or from head() to tail(). Each node begins with
// the one link that puts it into its parent's list, so a link is its node and
// the links cost no allocation and no pointer of their own. The list keeps
// only its last link, which links back to the first: count() walks it.
class CXmlNodeList {
 public:
  class Node {
   public:
    // The node this link begins.
    CXmlNode* value() const;

   private:
    friend class CXmlNodeList;
    Node* next_ = nullptr;  // the next link; from the last, the first
  };

  template <bool Const>
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = CXmlNode*;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = CXmlNode*;
    Iterator() = default;
    Iterator(Node* n, Node* last) : node_(n), last_(last) {}
    CXmlNode* operator*() const { return node_->value(); }
    Iterator& operator++() {
      node_ = node_ == last_ ? nullptr : Next(node_);
      return *this;
    }
    Iterator operator++(int) {
      Iterator old = *this;
      ++*this;
      return old;
    }
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.node_ == b.node_; }

   private:
    Node* node_ = nullptr;
    Node* last_ = nullptr;
  };

  CXmlNodeList() = default;
  CXmlNodeList(const CXmlNodeList&) = delete;
  CXmlNodeList& operator=(const CXmlNodeList&) = delete;

  // The first and the last link; null for an empty list.
  Node* head() const { return tail_ ? Next(tail_) : nullptr; }
  Node* tail() const { return tail_; }
  int count() const;
  bool IsEmpty() const { return tail_ == nullptr; }

  // Unlinks the node; nothing when it is not in this list.
  void Remove(const CXmlNode* node);
  // Unlinks every node (the nodes stay on the document's heap).
  void RemoveAll();

  using iterator = Iterator<false>;
  using const_iterator = Iterator<true>;
  iterator begin() { return iterator(head(), tail_); }
  iterator end() { return iterator(); }
  const_iterator begin() const { return const_iterator(head(), tail_); }
  const_iterator end() const { return const_iterator(); }

 private:
  friend class CXmlNode;
  static Node* Next(const Node* link) { return link->next_; }
  // Appends a node that is in no list.
  void AddTail(Node* link);
  // Empties the list and hands over its first link; the links stay chained
  // along their next, the last with none.
  Node* DetachAll();

  Node* tail_ = nullptr;
};

// The document's heap: zero-filled pieces carved from 16 KB blocks that are
// aligned to their size, so a node finds its heap from its own address (the
// 8-byte aligned pieces and the packed texts each fill a block of their own,
// or share one while the other kind has half a block to spare); the
// 16 KB blocks come from slabs of the system that grow with the document (up
// to 2 MB; the 2 MB slabs are mapped on their own, aligned to large pages),
// and blocks above 2 KB come from the system one by one. Freed blocks are
// kept for reuse by later allocations of the same size; everything goes at once
// when the heap is destroyed. Element and attribute names are kept once per
// heap, however many nodes carry them.
class CXmlHeap {
 public:
  CXmlHeap() = default;
  ~CXmlHeap();
  CXmlHeap(const CXmlHeap&) = delete;
  CXmlHeap& operator=(const CXmlHeap&) = delete;

  // `size` bytes, zero-filled, 8-byte aligned.
  void* Alloc(size_t size) { return Take(size, false); }
  // Gives back a block of Alloc with the size it was asked for.
  void Free(void* block, size_t size) { Give(block, size, false); }
  // `size` bytes, zero-filled, 2-byte aligned and packed without gaps (texts).
  void* AllocText(size_t size) { return Take(size, true); }
  void FreeText(void* block, size_t size) { Give(block, size, true); }
  // The heap's one copy of the name (zero-terminated, 8-byte aligned).
  const char16_t* InternName(std::u16string_view name);
  // Bytes taken from the system (for tests and measurements).
  size_t GetReservedBytes() const { return reserved_; }

  // The heap that owns a block of at most 2 KB.
  static CXmlHeap* Of(const void* block);

 private:
  struct Large;
  struct Region {
    char* next = nullptr;
    size_t left = 0;
  };
  friend class CXmlNode;
  static constexpr size_t kSmallMax = 2048;
  static constexpr int kClasses = static_cast<int>(kSmallMax / 8) + 1;
  // Alloc and AllocText without the zero fill, for pieces filled at once.
  void* AllocUncleared(size_t size) { return Take(size, false, false); }
  void* AllocTextUncleared(size_t size) { return Take(size, true, false); }
  void* Take(size_t size, bool packed, bool zero = true);
  void Give(void* block, size_t size, bool packed);
  // A new 16 KB block; its first byte past the header.
  char* NewBlock();

  void* slabs_ = nullptr;  // the system's slabs, linked through their first block
  size_t slabBytes_ = 0;   // the size of the last slab
  size_t mappedSlabs_ = 0;  // the newest slabs, mapped on their own
  char* slabNext_ = nullptr;
  size_t slabLeft_ = 0;  // blocks not yet used in the last slab
  Large* large_ = nullptr;
  Region aligned_;
  Region packed_;
  size_t reserved_ = 0;
  void* free_[kClasses] = {};
  void* packedFree_[kSmallMax / 2 + 1] = {};
  // Open-addressed table of the interned names, and the names asked for
  // last by a cheap key of length and end characters.
  const char16_t** names_ = nullptr;
  size_t nameSlots_ = 0;
  size_t nameCount_ = 0;
  struct RecentName {
    const char16_t* name;
    size_t length;
  };
  static constexpr size_t kRecentSets = 64;
  static size_t RecentSet(std::u16string_view name);
  RecentName recent_[kRecentSets][2] = {};
};

// Zero-filled memory on the heap; free it with the size it was asked for.
void* XmlHeapAlloc(CXmlHeap* heap, size_t size);
void XmlHeapFree(CXmlHeap* heap, void* block, size_t size);

// One element or attribute. Nodes live on their document's heap: they are
// made by the document and the add operations, never by other code.
class CXmlNode {
 public:
  CXmlNode(const CXmlNode&) = delete;
  CXmlNode& operator=(const CXmlNode&) = delete;

  // Frees the name, the text and every child (recursively); the node stays usable.
  void Clear();
  void SetName(const char16_t* name);
  void SetText(const char16_t* text, bool isAttribute);
  // SetText of the value formatted "%lf" (six decimals).
  void SetDoubleText(double value, bool isAttribute);
  // Appends an element child with the name and no text.
  CXmlNode* AddChild(const char16_t* name);
  // Appends a child with name, text and flag: true writes name='text' into
  // the start tag, false a child element holding the text.
  CXmlNode* AddValue(const char16_t* name, const char16_t* text, bool isAttribute);
  // AddValue of the number formatted "%ld".
  CXmlNode* AddLongValue(const char16_t* name, LONG value, bool isAttribute);
  // AddValue of the number formatted "%lf" with trailing zeros cut, one
  // digit after the point kept (12.5, 3.0, -0.0).
  CXmlNode* AddDoubleValue(const char16_t* name, double value, bool isAttribute);
  // Unlinks the child; its memory stays on the heap until the document goes.
  void RemoveChild(CXmlNode* node);
  // The first child, element or attribute, whose name equals the given one ignoring case.
  CXmlNode* FindChild(const char16_t* name) const;
  // The text of the first child of that name; the default when there is no
  // such child or it has no text.
  CString GetValue(const char16_t* name, const CString& defaultValue) const;

  // Null for the root.
  const char16_t* GetName() const { return reinterpret_cast<const char16_t*>(name_ & ~kAttributeBit); }
  // Null when the node has no text.
  const char16_t* GetText() const { return text_; }
  bool IsAttribute() const { return (name_ & kAttributeBit) != 0; }
  CXmlNodeList& GetChildren() { return children_; }
  const CXmlNodeList& GetChildren() const { return children_; }
  CXmlHeap* GetHeap() const { return CXmlHeap::Of(this); }

 private:
  friend class CXmlDocument;
  friend class CXmlNodeList;
  static constexpr std::uintptr_t kAttributeBit = 1;

  CXmlNode() = default;
  ~CXmlNode() = default;
  // A new node on the heap: name (null for the root), text (null for none) and flag.
  static CXmlNode* Make(CXmlHeap* heap, const char16_t* name, std::u16string_view text, bool hasText, bool isAttribute);
  static void Destroy(CXmlHeap* heap, CXmlNode* node);
  char16_t* CopyText(CXmlHeap* heap, std::u16string_view text);
  void ReleaseText(CXmlHeap* heap);
  void SetNameBits(const char16_t* name, bool isAttribute) {
    name_ = reinterpret_cast<std::uintptr_t>(name) | (isAttribute ? kAttributeBit : 0);
  }
  CXmlNode* NewChild(std::u16string_view name, const char16_t* text, size_t textLength, bool isAttribute);
  void SetTextView(std::u16string_view text, bool isAttribute);

  // The link into the parent's list (first, so that a link and its node
  // share their address), then the interned name with the attribute flag in
  // its lowest bit (names are 8-byte aligned), the text as a zero-terminated
  // copy, and the children's list.
  CXmlNodeList::Node link_;
  std::uintptr_t name_ = 0;
  char16_t* text_ = nullptr;
  CXmlNodeList children_;
};

inline CXmlNode* CXmlNodeList::Node::value() const {
  static_assert(std::is_standard_layout_v<CXmlNode>, "a node and its first member share their address");
  return reinterpret_cast<CXmlNode*>(const_cast<Node*>(this));
}

class CXmlDocument : public CXmlParseHandler {
 public:
  CXmlDocument();
  ~CXmlDocument() override;
  CXmlDocument(const CXmlDocument&) = delete;
  CXmlDocument& operator=(const CXmlDocument&) = delete;

  // Parses the file; its top-level element becomes a child of the root, after
  // any children the root already has. False when the file cannot be opened
  // (no message) or holds an XML error (the error text is reported when
  // showErrors is set); the nodes read before an error stay in the tree.
  bool Load(const CString& path, bool showErrors = false);
  // Load over bytes in memory; `name` stands for the file in the error text.
  bool LoadFromMemory(const void* data, size_t size, const CString& name, bool showErrors = false);
  // Writes the root's one top-level element through a temporary file that is
  // synced and renamed into place. False, with the failure reported when
  // showErrors is set, when the file cannot be written or the tree has not
  // exactly one top-level element or nests deeper than a load can read; the
  // file already there is then left as it was.
  bool Save(const CString& path, bool showErrors = true);

  CXmlNode* GetRoot() { return root_; }
  const CXmlNode* GetRoot() const { return root_; }
  CXmlHeap* GetHeap() { return &heap_; }
  // The text of the last failed load or save.
  const CString& GetErrorText() const { return errorText_; }
  // True for an element that a failed load left open: the file ended (or
  // broke) inside it, so it holds only part of what was written. A reader of
  // a list of records skips such a record rather than take half of it.
  bool IsCut(const CXmlNode* node) const;

  // Reader events.
  void OnStartDocument() override;
  void OnParseError() override;
  void OnEndDocument() override;
  void OnStartElement(std::u16string_view name) override;
  void OnAttribute(std::u16string_view name, std::u16string_view value) override;
  void OnStartTagClosed() override;
  void OnEndElement() override;
  void OnCharacterData(std::u16string_view text) override;
  void OnProcessingInstruction(std::u16string_view target, std::u16string_view data) override;
  void OnComment(std::u16string_view text) override;

 private:
  CXmlHeap heap_;  // declared first: it outlives the root
  CXmlNode* root_;
  // The element being filled during a load; entry 0 is the root.
  CXmlNode* stack_[kXmlMaxDepth + 1] = {};
  int depth_ = -1;
  CString errorText_;
  std::vector<const CXmlNode*> cut_;  // the elements open when the last load failed
};
