// CXmlDocument and CXmlNode: the program's XML tree model.
//
// A document holds a tree of nodes allocated on a heap that the document owns,
// so the many small allocations of a large record file go with the document.
// Attributes and elements are one node kind: a flag on the node says whether
// the writer puts it into its parent's start tag or writes it as a child
// element. Children are found by name without regard to case.
#pragma once

#include <cstddef>
#include <string_view>

#include "foundation/containers/linked_list.h"
#include "foundation/formats/xml_reader.h"
#include "platform/cstring.h"
#include "platform/types.h"

class CXmlNode;

// The child lists of the tree: links on the general heap, nodes owned by the tree.
using CXmlNodeList = CLinkedList<CXmlNode*>;

// The document's heap: zero-filled blocks carved from large chunks; freed
// blocks are kept for reuse by later allocations of the same size class, and
// everything goes at once when the heap is destroyed.
class CXmlHeap {
 public:
  CXmlHeap() = default;
  ~CXmlHeap();
  CXmlHeap(const CXmlHeap&) = delete;
  CXmlHeap& operator=(const CXmlHeap&) = delete;

  void* Alloc(size_t size);
  void Free(void* block);
  // Bytes taken from the system (for tests and measurements).
  size_t GetReservedBytes() const { return reserved_; }

 private:
  struct Chunk;
  struct Large;
  static constexpr int kClasses = 48;
  Chunk* chunks_ = nullptr;
  Large* large_ = nullptr;
  char* next_ = nullptr;
  size_t left_ = 0;
  size_t chunkSize_ = 16 * 1024;
  size_t reserved_ = 0;
  void* free_[kClasses] = {};
};

// Zero-filled memory on the heap that a node's heap pointer leads to.
void* XmlHeapAlloc(CXmlHeap* heap, size_t size);
void XmlHeapFree(CXmlHeap* heap, void* block);

class CXmlNode {
 public:
  // The root node, without a name.
  explicit CXmlNode(CXmlHeap* heap);
  // An element with a copy of the name.
  CXmlNode(CXmlHeap* heap, const char16_t* name);
  // A node with copies of the name and the text, and the flag.
  CXmlNode(CXmlHeap* heap, const char16_t* name, const char16_t* text, bool isAttribute);
  ~CXmlNode();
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
  const char16_t* GetName() const { return name_; }
  // Null when the node has no text.
  const char16_t* GetText() const { return text_; }
  bool IsAttribute() const { return isAttribute_; }
  CXmlNodeList& GetChildren() { return children_; }
  const CXmlNodeList& GetChildren() const { return children_; }
  CXmlHeap* GetHeap() const { return heap_; }

 private:
  friend class CXmlDocument;
  char16_t* Copy(std::u16string_view text);
  void Release(char16_t*& text);
  CXmlNode* NewChild(std::u16string_view name, const char16_t* text, size_t textLength, bool isAttribute);
  void SetTextView(std::u16string_view text, bool isAttribute);

  char16_t* name_ = nullptr;
  char16_t* text_ = nullptr;
  bool isAttribute_ = false;
  CXmlNodeList children_;
  CXmlHeap* heap_ = nullptr;
};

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

  CXmlNode* GetRoot() { return &root_; }
  const CXmlNode* GetRoot() const { return &root_; }
  CXmlHeap* GetHeap() { return &heap_; }
  // The text of the last failed load or save.
  const CString& GetErrorText() const { return errorText_; }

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
  CXmlNode root_;
  // The element being filled during a load; entry 0 is the root.
  CXmlNode* stack_[kXmlMaxDepth + 1] = {};
  int depth_ = -1;
  CString errorText_;
};
