#include "foundation/formats/xml_document.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/formats/file_error.h"
#include "foundation/formats/xml_writer.h"
#include "foundation/text/translate.h"

// ---- heap

struct CXmlHeap::Large {
  Large* next;
  Large* prev;
};

namespace {

// Blocks of 16 KB, each beginning with its heap, carved from slabs of the
// system that grow from one block to 128 (2 MB) as the document grows.
constexpr size_t kBlockBytes = 16 * 1024;
constexpr size_t kMaxSlabBytes = 2 * 1024 * 1024;
struct BlockHeader {
  void* nextSlab;  // in a slab's first block: the slab taken before it
  CXmlHeap* heap;
};

inline size_t RoundUp8(size_t size) { return size == 0 ? 8 : (size + 7) & ~size_t{7}; }

size_t HashName(std::u16string_view name) {
  size_t h = 1469598103934665603ull;
  for (char16_t c : name) h = (h ^ c) * 1099511628211ull;
  return h;
}

}  // namespace

CXmlHeap::~CXmlHeap() {
  while (slabs_) {
    void* next = static_cast<BlockHeader*>(slabs_)->nextSlab;
    // The newest slabs are the mapped ones.
    if (mappedSlabs_) {
      --mappedSlabs_;
      UnmapSlab(slabs_, kMaxSlabBytes);
    } else {
      std::free(slabs_);
    }
    slabs_ = next;
  }
  while (large_) {
    Large* next = large_->next;
    std::free(large_);
    large_ = next;
  }
  std::free(names_);
}

CXmlHeap* CXmlHeap::Of(const void* block) {
  const auto base = reinterpret_cast<std::uintptr_t>(block) & ~(std::uintptr_t{kBlockBytes} - 1);
  return reinterpret_cast<const BlockHeader*>(base)->heap;
}

char* CXmlHeap::NewBlock() {
  if (slabLeft_ == 0) {
    // A slab aligned to the block size, twice the last one up to 2 MB; the
    // large slabs of a large document ask for large pages, so filling them
    // costs a page fault per 2 MB instead of per 4 KB.
    const size_t bytes = slabBytes_ ? std::min(slabBytes_ * 2, kMaxSlabBytes) : kBlockBytes;
    void* slab;
    if (bytes < kMaxSlabBytes) {
      slab = std::aligned_alloc(kBlockBytes, bytes);
      if (!slab) throw std::bad_alloc();
    } else {
      // Mapped on its own: the C library's aligned allocation of such a slab
      // maps twice its size and keeps the rest.
      slab = MapAlignedSlab(kMaxSlabBytes);
      ++mappedSlabs_;
    }
    static_cast<BlockHeader*>(slab)->nextSlab = slabs_;
    slabs_ = slab;
    slabBytes_ = bytes;
    reserved_ += bytes;
    slabNext_ = static_cast<char*>(slab);
    slabLeft_ = bytes / kBlockBytes;
  }
  char* block = slabNext_;
  slabNext_ += kBlockBytes;
  --slabLeft_;
  // Left as the system gave it: Take zeroes each piece it hands out, so a
  // small document touches only the bytes it uses (a slab's first block
  // keeps its link).
  auto* header = reinterpret_cast<BlockHeader*>(block);
  if (block != slabs_) header->nextSlab = nullptr;
  header->heap = this;
  return block + sizeof(BlockHeader);
}

void* CXmlHeap::Take(size_t size, bool packed, bool zero) {
  if (size > kSmallMax) {
    // A large block of its own, linked so that the heap frees it.
    if (size > SIZE_MAX - sizeof(Large)) throw std::bad_alloc();
    auto* large = static_cast<Large*>(std::calloc(1, sizeof(Large) + size));
    if (!large) throw std::bad_alloc();
    reserved_ += sizeof(Large) + size;
    large->next = large_;
    large->prev = nullptr;
    if (large_) large_->prev = large;
    large_ = large;
    return large + 1;
  }
  // Packed blocks (texts) take whole 2-byte units and are kept apart from the
  // 8-byte aligned ones, with a free list for each size.
  const size_t bytes = packed ? std::max<size_t>((size + 1) & ~size_t{1}, 2) : RoundUp8(size);
  void*& freeList = packed ? packedFree_[bytes / 2] : free_[bytes / 8];
  if (void* reused = freeList) {
    std::memcpy(&freeList, reused, sizeof(void*));
    if (zero) std::memset(reused, 0, bytes);
    return reused;
  }
  Region& region = packed ? packed_ : aligned_;
  if (region.left < bytes) {
    // The upper half of what the other kind has left, when that holds the
    // piece: a small document then keeps both kinds in one block. Each
    // kind's space ends at an 8-byte boundary (a block's end or such a
    // split), so the half keeps the alignment.
    Region& other = packed ? aligned_ : packed_;
    const size_t share = (other.left / 2) & ~size_t{7};
    if (share >= std::max(bytes, kSmallMax)) {
      other.left -= share;
      region.next = other.next + other.left;
      region.left = share;
    } else {
      region.next = NewBlock();
      region.left = kBlockBytes - sizeof(BlockHeader);
    }
  }
  char* block = region.next;
  region.next += bytes;
  region.left -= bytes;
  if (zero) std::memset(block, 0, bytes);
  return block;
}

void CXmlHeap::Give(void* p, size_t size, bool packed) {
  if (!p) return;
  if (size > kSmallMax) {
    Large* large = static_cast<Large*>(p) - 1;
    if (large->prev) large->prev->next = large->next;
    else large_ = large->next;
    if (large->next) large->next->prev = large->prev;
    reserved_ -= sizeof(Large) + size;
    std::free(large);
    return;
  }
  const size_t bytes = packed ? std::max<size_t>((size + 1) & ~size_t{1}, 2) : RoundUp8(size);
  if (bytes < sizeof(void*)) return;  // too small to keep: it goes with the heap
  void*& freeList = packed ? packedFree_[bytes / 2] : free_[bytes / 8];
  std::memcpy(p, &freeList, sizeof(void*));
  freeList = p;
}

size_t CXmlHeap::RecentSet(std::u16string_view name) {
  if (name.empty()) return 0;
  const std::uint64_t key = std::uint64_t{name[0]} | std::uint64_t{name[name.size() / 2]} << 16 |
                            std::uint64_t{name.back()} << 32 | std::uint64_t{name.size() & 0xFFFF} << 48;
  return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 58) % kRecentSets;
}

const char16_t* CXmlHeap::InternName(std::u16string_view name) {
  if (nameCount_ * 2 >= nameSlots_) {
    // Grow the table to keep it at most half full.
    const size_t slots = nameSlots_ ? nameSlots_ * 2 : 64;
    auto* table = static_cast<const char16_t**>(std::calloc(slots, sizeof(char16_t*)));
    if (!table) throw std::bad_alloc();
    for (size_t i = 0; i < nameSlots_; ++i) {
      if (!names_[i]) continue;
      size_t at = HashName(names_[i]) & (slots - 1);
      while (table[at]) at = (at + 1) & (slots - 1);
      table[at] = names_[i];
    }
    std::free(names_);
    names_ = table;
    nameSlots_ = slots;
  }
  // Names come back again and again: the ones asked for last are found by a
  // key of their length and three of their characters, without hashing the
  // whole name. Two names share a set; the one found last comes first.
  RecentName* set = recent_[RecentSet(name)];
  const auto is = [&](const RecentName& r) {
    return r.name && r.length == name.size() && std::char_traits<char16_t>::compare(r.name, name.data(), name.size()) == 0;
  };
  if (is(set[0])) return set[0].name;
  if (is(set[1])) {
    std::swap(set[0], set[1]);
    return set[0].name;
  }
  size_t at = HashName(name) & (nameSlots_ - 1);
  const char16_t* found = nullptr;
  while (const char16_t* known = names_[at]) {
    if (name == std::u16string_view(known)) {
      found = known;
      break;
    }
    at = (at + 1) & (nameSlots_ - 1);
  }
  if (!found) {
    auto* copy = static_cast<char16_t*>(Alloc((name.size() + 1) * sizeof(char16_t)));
    std::memcpy(copy, name.data(), name.size() * sizeof(char16_t));
    names_[at] = copy;
    ++nameCount_;
    found = copy;
  }
  set[1] = set[0];
  set[0] = {found, name.size()};
  return found;
}

void* XmlHeapAlloc(CXmlHeap* heap, size_t size) { return heap->Alloc(size); }
void XmlHeapFree(CXmlHeap* heap, void* block, size_t size) { heap->Free(block, size); }

// ---- child lists

void CXmlNodeList::AddTail(Node* link) {
  if (tail_) {
    link->next_ = tail_->next_;
    tail_->next_ = link;
  } else {
    link->next_ = link;
  }
  tail_ = link;
}

int CXmlNodeList::count() const {
  int n = 0;
  for (auto it = begin(); it != end(); ++it) ++n;
  return n;
}

void CXmlNodeList::Remove(const CXmlNode* node) {
  if (!tail_) return;
  Node* before = tail_;
  do {
    Node* n = before->next_;
    if (n->value() == node) {
      if (n == before) {
        tail_ = nullptr;  // it was the only one
      } else {
        before->next_ = n->next_;
        if (n == tail_) tail_ = before;
      }
      n->next_ = nullptr;
      return;
    }
    before = n;
  } while (before != tail_);
}

CXmlNodeList::Node* CXmlNodeList::DetachAll() {
  if (!tail_) return nullptr;
  Node* first = tail_->next_;
  tail_->next_ = nullptr;
  tail_ = nullptr;
  return first;
}

void CXmlNodeList::RemoveAll() {
  for (Node* n = DetachAll(); n;) {
    Node* next = n->next_;
    n->next_ = nullptr;
    n = next;
  }
}

// ---- nodes

namespace {
// A name may hold no zero: it ends at the first one.
std::u16string_view NameView(const char16_t* name) { return name ? std::u16string_view(name) : std::u16string_view(); }
}  // namespace

CXmlNode* CXmlNode::Make(CXmlHeap* heap, const char16_t* name, std::u16string_view text, bool hasText,
                         bool isAttribute) {
  static_assert(sizeof(CXmlNode) <= 32, "a node takes 32 bytes");
  // The constructor sets every member.
  void* memory = heap->AllocUncleared(sizeof(CXmlNode));
  auto* node = new (memory) CXmlNode();
  node->SetNameBits(name, isAttribute);
  if (hasText) node->text_ = node->CopyText(heap, text);
  return node;
}

void CXmlNode::Destroy(CXmlHeap* heap, CXmlNode* node) {
  node->Clear();
  node->~CXmlNode();
  heap->Free(node, sizeof(CXmlNode));
}

// Every caller hands over a text that holds no zero (the texts are
// zero-terminated): one cut at its first zero, or measured up to it.
char16_t* CXmlNode::CopyText(CXmlHeap* heap, std::u16string_view text) {
  auto* copy = static_cast<char16_t*>(heap->AllocTextUncleared((text.size() + 1) * sizeof(char16_t)));
  std::memcpy(copy, text.data(), text.size() * sizeof(char16_t));
  copy[text.size()] = u'\0';
  return copy;
}

void CXmlNode::ReleaseText(CXmlHeap* heap) {
  if (text_) heap->FreeText(text_, (std::char_traits<char16_t>::length(text_) + 1) * sizeof(char16_t));
  text_ = nullptr;
}

void CXmlNode::Clear() {
  CXmlHeap* heap = GetHeap();
  SetNameBits(nullptr, IsAttribute());  // the name itself stays with the heap's other names
  ReleaseText(heap);
  for (CXmlNodeList::Node* n = children_.DetachAll(); n;) {
    CXmlNodeList::Node* next = CXmlNodeList::Next(n);
    Destroy(heap, n->value());
    n = next;
  }
}

void CXmlNode::SetName(const char16_t* name) { SetNameBits(GetHeap()->InternName(NameView(name)), IsAttribute()); }

void CXmlNode::SetTextView(std::u16string_view text, bool isAttribute) {
  CXmlHeap* heap = GetHeap();
  char16_t* copy = CopyText(heap, text);
  ReleaseText(heap);
  text_ = copy;
  SetNameBits(GetName(), isAttribute);
}

void CXmlNode::SetText(const char16_t* text, bool isAttribute) {
  SetTextView(text ? std::u16string_view(text) : std::u16string_view(), isAttribute);
}

void CXmlNode::SetDoubleText(double value, bool isAttribute) {
  SetText(FormatString(u"%lf", value), isAttribute);
}

CXmlNode* CXmlNode::NewChild(std::u16string_view name, const char16_t* text, size_t textLength, bool isAttribute) {
  CXmlHeap* heap = GetHeap();
  CXmlNode* node = Make(heap, heap->InternName(name.substr(0, name.find(u'\0'))),
                        std::u16string_view(text ? text : u"", text ? textLength : 0), text != nullptr, isAttribute);
  children_.AddTail(&node->link_);
  return node;
}

CXmlNode* CXmlNode::AddChild(const char16_t* name) { return NewChild(NameView(name), nullptr, 0, false); }

CXmlNode* CXmlNode::AddValue(const char16_t* name, const char16_t* text, bool isAttribute) {
  const char16_t* t = text ? text : u"";
  return NewChild(NameView(name), t, std::char_traits<char16_t>::length(t), isAttribute);
}

CXmlNode* CXmlNode::AddLongValue(const char16_t* name, LONG value, bool isAttribute) {
  return AddValue(name, FormatString(u"%ld", value), isAttribute);
}

CXmlNode* CXmlNode::AddDoubleValue(const char16_t* name, double value, bool isAttribute) {
  CString text = FormatString(u"%lf", value);
  std::u16string& s = text.str();
  while (s.size() >= 4 && s.back() == u'0' && s[s.size() - 2] != u'.') s.pop_back();
  return AddValue(name, text, isAttribute);
}

void CXmlNode::RemoveChild(CXmlNode* node) { children_.Remove(node); }

CXmlNode* CXmlNode::FindChild(const char16_t* name) const {
  const std::u16string_view wanted(name ? name : u"");
  for (CXmlNode* child : children_) {
    const char16_t* childName = child->GetName();
    if (childName && platform::EqualsNoCase(childName, wanted)) return child;
  }
  return nullptr;
}

CString CXmlNode::GetValue(const char16_t* name, const CString& defaultValue) const {
  const CXmlNode* child = FindChild(name);
  if (!child || !child->text_) return defaultValue;
  return CString(child->text_);
}

// ---- document

CXmlDocument::CXmlDocument() : root_(CXmlNode::Make(&heap_, nullptr, {}, false, false)) {}

// The heap takes every node, name and text with it.
CXmlDocument::~CXmlDocument() = default;

bool CXmlDocument::Load(const CString& path, bool showErrors) {
  cut_.clear();
  CXmlReader reader;
  const bool ok = reader.Parse(path, this, showErrors);
  errorText_ = reader.GetErrorText();
  depth_ = -1;
  return ok;
}

bool CXmlDocument::LoadFromMemory(const void* data, size_t size, const CString& name, bool showErrors) {
  cut_.clear();
  CXmlReader reader;
  const bool ok = reader.ParseMemory(data, size, name, this, showErrors);
  errorText_ = reader.GetErrorText();
  depth_ = -1;
  return ok;
}

bool CXmlDocument::Save(const CString& path, bool showErrors) {
  CXmlWriter writer;
  bool ok = writer.Open(path) && writer.WriteDocument(root_) && writer.Close();
  if (ok) {
    errorText_.Empty();
    return true;
  }
  writer.Abandon();
  errorText_.Format(u"%s\n%s\n%s: %ld", TranslateText(writer.GetErrorReason()), path.GetString(),
                    TranslateText(u"#10002902:Error Code"), static_cast<LONG>(writer.GetSystemError()));
  if (showErrors) ReportFileError(errorText_, TranslateText(u"#10002903:File Error"));
  return false;
}

void CXmlDocument::OnStartDocument() {
  depth_ = 0;
  stack_[0] = root_;
}

void CXmlDocument::OnParseError() {
  for (int d = 1; d <= depth_; ++d) cut_.push_back(stack_[d]);
  depth_ = -1;
}

bool CXmlDocument::IsCut(const CXmlNode* node) const {
  return std::find(cut_.begin(), cut_.end(), node) != cut_.end();
}

void CXmlDocument::OnEndDocument() { depth_ = -1; }

void CXmlDocument::OnStartElement(std::u16string_view name) {
  // The reader refuses deeper nesting before it gets here.
  if (depth_ < 0 || depth_ >= kXmlMaxDepth) return;
  CXmlNode* node = stack_[depth_]->NewChild(name, nullptr, 0, false);
  stack_[++depth_] = node;
}

namespace {
// Texts are zero-terminated: a character reference to 0 ends the text there.
std::u16string_view UpToZero(std::u16string_view text) { return text.substr(0, text.find(u'\0')); }
}  // namespace

void CXmlDocument::OnAttribute(std::u16string_view name, std::u16string_view value) {
  if (depth_ < 0) return;
  value = UpToZero(value);
  stack_[depth_]->NewChild(name, value.data(), value.size(), true);
}

void CXmlDocument::OnStartTagClosed() {}

void CXmlDocument::OnEndElement() {
  if (depth_ > 0) --depth_;
}

void CXmlDocument::OnCharacterData(std::u16string_view text) {
  if (depth_ < 0) return;
  auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
  // Leading blanks first: a run of blanks alone (the indentation between
  // elements) holds no zero and needs no other look.
  size_t b = 0;
  while (b < text.size() && blank(text[b])) ++b;
  if (b == text.size()) return;
  text = UpToZero(text);
  size_t e = text.size();
  while (e > b && blank(text[e - 1])) --e;
  if (b == e) return;
  stack_[depth_]->SetTextView(text.substr(b, e - b), false);
}

void CXmlDocument::OnProcessingInstruction(std::u16string_view, std::u16string_view) {}

void CXmlDocument::OnComment(std::u16string_view) {}
