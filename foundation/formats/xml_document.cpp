#include "foundation/formats/xml_document.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/formats/file_error.h"
#include "foundation/formats/xml_writer.h"
#include "foundation/text/translate.h"

// ---- heap

struct CXmlHeap::Chunk {
  Chunk* next;
};

struct CXmlHeap::Large {
  Large* next;
  Large* prev;
};

namespace {

// Every block starts with a header holding its size class.
constexpr size_t kHeader = 16;
constexpr size_t kLargeClass = 0xFFFF;

// Size classes: multiples of 16 bytes up to 512, then powers of two to 64 KB.
int ClassOf(size_t size, size_t& classBytes) {
  if (size <= 512) {
    size_t units = (size + 15) / 16;
    if (units == 0) units = 1;
    classBytes = units * 16;
    return static_cast<int>(units - 1);  // 0..31
  }
  size_t bytes = 1024;
  int cls = 32;
  while (bytes < size) {
    bytes <<= 1;
    ++cls;
  }
  classBytes = bytes;
  return cls;  // 32.. for 1 KB ..
}

}  // namespace

CXmlHeap::~CXmlHeap() {
  while (chunks_) {
    Chunk* next = chunks_->next;
    std::free(chunks_);
    chunks_ = next;
  }
  while (large_) {
    Large* next = large_->next;
    std::free(large_);
    large_ = next;
  }
}

void* CXmlHeap::Alloc(size_t size) {
  size_t classBytes = 0;
  const int cls = size <= (size_t{1} << 16) ? ClassOf(size, classBytes) : kClasses;
  if (cls >= kClasses) {
    // A large block of its own, linked so that the heap frees it.
    if (size > SIZE_MAX - sizeof(Large) - kHeader) throw std::bad_alloc();
    auto* large = static_cast<Large*>(std::calloc(1, sizeof(Large) + kHeader + size));
    if (!large) throw std::bad_alloc();
    reserved_ += sizeof(Large) + kHeader + size;
    large->next = large_;
    large->prev = nullptr;
    if (large_) large_->prev = large;
    large_ = large;
    char* block = reinterpret_cast<char*>(large + 1);
    std::memcpy(block, &kLargeClass, sizeof kLargeClass);
    return block + kHeader;
  }
  if (void* reused = free_[cls]) {
    void* next;
    std::memcpy(&next, reused, sizeof next);
    free_[cls] = next;
    std::memset(reused, 0, classBytes);
    return reused;
  }
  const size_t total = kHeader + classBytes;
  if (left_ < total) {
    while (chunkSize_ < total * 4) chunkSize_ *= 2;
    auto* chunk = static_cast<Chunk*>(std::calloc(1, sizeof(Chunk) + chunkSize_ + 16));
    if (!chunk) throw std::bad_alloc();
    reserved_ += sizeof(Chunk) + chunkSize_ + 16;
    chunk->next = chunks_;
    chunks_ = chunk;
    next_ = reinterpret_cast<char*>(chunk) + 16;  // 16-byte aligned past the link
    left_ = chunkSize_;
    if (chunkSize_ < 1024 * 1024) chunkSize_ *= 2;
  }
  char* block = next_;
  next_ += total;
  left_ -= total;
  const size_t c = static_cast<size_t>(cls);
  std::memcpy(block, &c, sizeof c);
  return block + kHeader;  // fresh chunk memory is zero
}

void CXmlHeap::Free(void* p) {
  if (!p) return;
  char* block = static_cast<char*>(p) - kHeader;
  size_t cls;
  std::memcpy(&cls, block, sizeof cls);
  if (cls == kLargeClass) {
    Large* large = reinterpret_cast<Large*>(block) - 1;
    if (large->prev) large->prev->next = large->next;
    else large_ = large->next;
    if (large->next) large->next->prev = large->prev;
    std::free(large);
    return;
  }
  std::memcpy(p, &free_[cls], sizeof(void*));
  free_[cls] = p;
}

void* XmlHeapAlloc(CXmlHeap* heap, size_t size) { return heap->Alloc(size); }
void XmlHeapFree(CXmlHeap* heap, void* block) { heap->Free(block); }

// ---- nodes

CXmlNode::CXmlNode(CXmlHeap* heap) : heap_(heap) {}

CXmlNode::CXmlNode(CXmlHeap* heap, const char16_t* name) : heap_(heap) {
  name_ = Copy(name ? name : u"");
}

CXmlNode::CXmlNode(CXmlHeap* heap, const char16_t* name, const char16_t* text, bool isAttribute)
    : isAttribute_(isAttribute), heap_(heap) {
  name_ = Copy(name ? name : u"");
  if (text) text_ = Copy(text);
}

CXmlNode::~CXmlNode() { Clear(); }

char16_t* CXmlNode::Copy(std::u16string_view text) {
  auto* copy = static_cast<char16_t*>(XmlHeapAlloc(heap_, (text.size() + 1) * sizeof(char16_t)));
  std::memcpy(copy, text.data(), text.size() * sizeof(char16_t));
  return copy;  // zero-filled: terminated
}

void CXmlNode::Release(char16_t*& text) {
  if (text) XmlHeapFree(heap_, text);
  text = nullptr;
}

void CXmlNode::Clear() {
  Release(name_);
  Release(text_);
  for (CXmlNode* child : children_) {
    child->~CXmlNode();
    XmlHeapFree(heap_, child);
  }
  children_.RemoveAll();
}

void CXmlNode::SetName(const char16_t* name) {
  char16_t* copy = Copy(name ? name : u"");
  Release(name_);
  name_ = copy;
}

void CXmlNode::SetTextView(std::u16string_view text, bool isAttribute) {
  char16_t* copy = Copy(text);
  Release(text_);
  text_ = copy;
  isAttribute_ = isAttribute;
}

void CXmlNode::SetText(const char16_t* text, bool isAttribute) {
  SetTextView(text ? std::u16string_view(text) : std::u16string_view(), isAttribute);
}

void CXmlNode::SetDoubleText(double value, bool isAttribute) {
  SetText(FormatString(u"%lf", value), isAttribute);
}

CXmlNode* CXmlNode::NewChild(std::u16string_view name, const char16_t* text, size_t textLength, bool isAttribute) {
  void* memory = XmlHeapAlloc(heap_, sizeof(CXmlNode));
  CXmlNode* node = new (memory) CXmlNode(heap_);
  node->name_ = node->Copy(name);
  if (text) node->text_ = node->Copy(std::u16string_view(text, textLength));
  node->isAttribute_ = isAttribute;
  children_.AddTail(node);
  return node;
}

CXmlNode* CXmlNode::AddChild(const char16_t* name) {
  return NewChild(name ? name : u"", nullptr, 0, false);
}

CXmlNode* CXmlNode::AddValue(const char16_t* name, const char16_t* text, bool isAttribute) {
  const char16_t* t = text ? text : u"";
  return NewChild(name ? name : u"", t, std::char_traits<char16_t>::length(t), isAttribute);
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
    if (child->name_ && platform::EqualsNoCase(child->name_, wanted)) return child;
  }
  return nullptr;
}

CString CXmlNode::GetValue(const char16_t* name, const CString& defaultValue) const {
  const CXmlNode* child = FindChild(name);
  if (!child || !child->text_) return defaultValue;
  return CString(child->text_);
}

// ---- document

CXmlDocument::CXmlDocument() : root_(&heap_) {}

CXmlDocument::~CXmlDocument() { root_.Clear(); }

bool CXmlDocument::Load(const CString& path, bool showErrors) {
  CXmlReader reader;
  const bool ok = reader.Parse(path, this, showErrors);
  errorText_ = reader.GetErrorText();
  depth_ = -1;
  return ok;
}

bool CXmlDocument::LoadFromMemory(const void* data, size_t size, const CString& name, bool showErrors) {
  CXmlReader reader;
  const bool ok = reader.ParseMemory(data, size, name, this, showErrors);
  errorText_ = reader.GetErrorText();
  depth_ = -1;
  return ok;
}

bool CXmlDocument::Save(const CString& path, bool showErrors) {
  CXmlWriter writer;
  bool ok = writer.Open(path) && writer.WriteDocument(&root_) && writer.Close();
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
  stack_[0] = &root_;
}

void CXmlDocument::OnParseError() { depth_ = -1; }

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
  text = UpToZero(text);
  auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
  size_t b = 0, e = text.size();
  while (b < e && blank(text[b])) ++b;
  while (e > b && blank(text[e - 1])) --e;
  if (b == e) return;
  stack_[depth_]->SetTextView(text.substr(b, e - b), false);
}

void CXmlDocument::OnProcessingInstruction(std::u16string_view, std::u16string_view) {}

void CXmlDocument::OnComment(std::u16string_view) {}
