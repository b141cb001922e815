#include "foundation/formats/xml_writer.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/formats/xml_document.h"

namespace {

constexpr size_t kFlushBytes = 1024 * 1024;
// Texts are escaped in slices, so that the room one slice needs stays small.
constexpr size_t kSliceChars = 16 * 1024;
// The most bytes one UTF-16 unit becomes ("&#xfffd;").
constexpr size_t kMaxBytesPerUnit = 8;

const char16_t* const kCannotCreate = u"Unable to open the XML file for writing.";
const char16_t* const kCannotWrite = u"Unable to write the XML file.";
const char16_t* const kNotOneTopElement = u"The XML document does not have exactly one top element.";
const char16_t* const kTooDeep = u"The XML document nests its elements too deeply.";

inline bool IsNameStart(char16_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':'; }
inline bool IsNameChar(char16_t c) { return IsNameStart(c) || (c >= '0' && c <= '9') || c == '.' || c == '-'; }

// Whether a name is written as it stands (no character replaced, nothing put before it).
bool IsCleanName(const char16_t* name) {
  if (!name || !IsNameStart(*name)) return false;
  for (const char16_t* p = name + 1; *p; ++p) {
    if (!IsNameChar(*p)) return false;
  }
  return true;
}

// The character of a name as written at `i` of the written form (see PutName).
bool SameWrittenName(const char16_t* a, const char16_t* b) {
  if (a == b) return true;
  // Two different names come out the same only where one of them is changed
  // on the way out.
  if (IsCleanName(a) && IsCleanName(b)) return false;
  std::string x, y;
  auto written = [](const char16_t* name, std::string& out) {
    if (!name || !*name) {
      out += '_';
      return;
    }
    if (!IsNameStart(*name)) out += '_';
    for (const char16_t* p = name; *p; ++p) out += IsNameChar(*p) ? static_cast<char>(*p) : '_';
  };
  written(a, x);
  written(b, y);
  return x == y;
}

// Characters written as they stand in a text: printable ASCII but the five
// that XML escapes; tab and line feed too in texts, not in attribute values.
struct PlainTable {
  bool text[128] = {};
  bool attribute[128] = {};
  constexpr PlainTable() {
    for (int c = 0x20; c < 0x80; ++c) text[c] = attribute[c] = true;
    for (char c : {'&', '<', '>', '\'', '"'}) text[static_cast<int>(c)] = attribute[static_cast<int>(c)] = false;
    text[static_cast<int>('\t')] = text[static_cast<int>('\n')] = true;
  }
};
constexpr PlainTable kPlain;

char* PutHex(unsigned value, char* p) {
  char digits[8];
  int n = 0;
  do {
    digits[n++] = "0123456789abcdef"[value & 0xF];
    value >>= 4;
  } while (value);
  *p++ = '&';
  *p++ = '#';
  *p++ = 'x';
  while (n) *p++ = digits[--n];
  *p++ = ';';
  return p;
}

// Escapes text[0..n) into p, which has room for n * kMaxBytesPerUnit bytes;
// returns the new end. A surrogate pair split at the end of the slice is left
// for the next one: `used` says how many units were taken.
char* EscapeSlice(const char16_t* text, size_t n, bool more, bool attribute, char* p, size_t& used) {
  const bool* plain = attribute ? kPlain.attribute : kPlain.text;
  size_t i = 0;
  while (i < n) {
    const char16_t c = text[i];
    if (c < 0x80 && plain[c]) {
      *p++ = static_cast<char>(c);
      ++i;
      continue;
    }
    if (c < 0x80) {
      const char* ref;
      switch (c) {
        case '&': ref = "&amp;"; break;
        case '<': ref = "&lt;"; break;
        case '>': ref = "&gt;"; break;
        case '\'': ref = "&apos;"; break;
        case '"': ref = "&quot;"; break;
        // Every reader turns a raw carriage return into a line feed, and a
        // raw tab or line feed in an attribute value into a blank: these go
        // out as references, so other programs read the same value.
        case '\t': ref = "&#9;"; break;
        case '\n': ref = "&#10;"; break;
        case '\r': ref = "&#13;"; break;
        default: ref = "&#xfffd;"; break;  // XML cannot hold other control characters
      }
      while (*ref) *p++ = *ref++;
      ++i;
      continue;
    }
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 == n && more) break;  // the pair's second half comes with the next slice
      if (i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
        // Beyond U+FFFF: the reader takes no reference above 0xFFFF, so the
        // character goes out as its four UTF-8 bytes.
        const unsigned cp =
            0x10000u + ((static_cast<unsigned>(c) - 0xD800u) << 10) + (static_cast<unsigned>(text[i + 1]) - 0xDC00u);
        *p++ = static_cast<char>(0xF0 | (cp >> 18));
        *p++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *p++ = static_cast<char>(0x80 | (cp & 0x3F));
        i += 2;
        continue;
      }
    }
    if ((c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF) p = PutHex(0xFFFD, p);
    else p = PutHex(c, p);
    ++i;
  }
  used = i;
  return p;
}

// Written as an attribute: the flag set and no children of its own.
inline bool WritesAsAttribute(const CXmlNode* node) { return node->IsAttribute() && node->GetChildren().IsEmpty(); }

// About the size of the written tree: names, texts and markup, with texts
// counted as plain ASCII (escapes can make the output longer; it then grows).
size_t EstimateSize(const CXmlNode* node, size_t indent) {
  const auto length = [](const char16_t* text) { return text ? std::char_traits<char16_t>::length(text) : 0; };
  const size_t name = length(node->GetName());
  size_t size = WritesAsAttribute(node) ? name + 4 + length(node->GetText()) : 2 * indent + 2 * name + 8 + length(node->GetText());
  for (const CXmlNode* child : node->GetChildren()) size += EstimateSize(child, indent + 2);
  return size;
}

}  // namespace

void CXmlWriter::EscapeText(std::u16string_view text, std::string& out, bool attribute) {
  while (!text.empty()) {
    const size_t n = std::min(text.size(), kSliceChars);
    const size_t at = out.size();
    out.resize(at + n * kMaxBytesPerUnit);
    size_t used = 0;
    char* end = EscapeSlice(text.data(), n, n < text.size(), attribute, out.data() + at, used);
    out.resize(static_cast<size_t>(end - out.data()));
    text.remove_prefix(used);
  }
}

void CXmlWriter::Grow(size_t bytes) {
  std::string& out = *target_;
  size_t used = static_cast<size_t>(pos_ - out.data());
  if (toFile_ && used > 0) {
    // To a file the bytes go out instead of piling up.
    if (!file_.Write(out.data(), used)) Fail(kCannotWrite, ::GetLastError());
    used = 0;
  }
  const size_t need = used + bytes;
  if (need > out.size()) {
    // Twice the size, in new memory that is asked for large pages before it
    // is first touched, so growing costs few page faults.
    const size_t size = std::max({need, out.size() * 2, size_t{64 * 1024}});
    std::string grown;
    grown.reserve(size);
    AdviseLargePages(grown.data(), size);
    grown.resize(size);
    std::memcpy(grown.data(), out.data(), used);
    out.swap(grown);
  }
  pos_ = out.data() + used;
  end_ = out.data() + out.size();
}

void CXmlWriter::PutIndent(size_t blanks) {
  std::memset(Reserve(blanks), ' ', blanks);
  pos_ += blanks;
}

// A name as the reader reads it: "_" for every character a name cannot hold,
// and "_" before a name that does not begin with a name start.
void CXmlWriter::PutName(const char16_t* name) {
  if (!name || !*name) {
    *Reserve(1) = '_';
    ++pos_;
    return;
  }
  const size_t n = std::char_traits<char16_t>::length(name);
  char* p = Reserve(n + 1);
  if (!IsNameStart(*name)) *p++ = '_';
  for (size_t i = 0; i < n; ++i) p[i] = IsNameChar(name[i]) ? static_cast<char>(name[i]) : '_';
  pos_ = p + n;
}

void CXmlWriter::PutEscaped(std::u16string_view text, bool attribute) {
  while (!text.empty()) {
    const size_t n = std::min(text.size(), kSliceChars);
    size_t used = 0;
    pos_ = EscapeSlice(text.data(), n, n < text.size(), attribute, Reserve(n * kMaxBytesPerUnit), used);
    text.remove_prefix(used);
  }
}

bool CXmlWriter::Fail(const char16_t* reason, DWORD systemError) {
  if (!*reason_) {
    reason_ = reason;
    systemError_ = systemError;
  }
  return false;
}

bool CXmlWriter::Open(const CString& path) {
  out_.clear();
  target_ = &out_;
  indent_ = 0;
  startTagOpen_ = false;
  reason_ = u"";
  if (!file_.Open(path)) return Fail(kCannotCreate, ::GetLastError());
  toFile_ = true;
  return true;
}

bool CXmlWriter::FlushOutput(bool force) {
  std::string& out = *target_;
  const size_t used = static_cast<size_t>(pos_ - out.data());
  if (!toFile_) {
    if (force) {
      out.resize(used);
      pos_ = end_ = nullptr;
    }
    return !*reason_;
  }
  if (used > 0 && (force || used >= kFlushBytes)) {
    if (!file_.Write(out.data(), used)) Fail(kCannotWrite, ::GetLastError());
    pos_ = out.data();
  }
  return !*reason_;
}

bool CXmlWriter::WriteDocument(const CXmlNode* root) {
  if (!root) return Fail(kNotOneTopElement, 0);
  if (root->GetChildren().count() != 1) return Fail(kNotOneTopElement, 0);
  indent_ = 0;
  startTagOpen_ = false;
  // Write into the bytes the target already holds; it grows as needed.
  std::string& out = *target_;
  // Room for the whole document at once, so a large one is not copied from
  // buffer to buffer while it grows; to a file no more than one flush needs
  // (and a small file takes a small buffer, not a flush's worth).
  const size_t estimate = EstimateSize(root->GetChildren().head()->value(), 0);
  size_t size = std::max(estimate + estimate / 8, size_t{4 * 1024});
  if (toFile_) size = std::min(size, kFlushBytes + 64 * 1024);
  if (size > out.capacity()) {
    out.clear();
    out.reserve(size);
    AdviseLargePages(out.data(), size);
  }
  out.resize(out.capacity());  // what the target already holds is used as it is
  pos_ = out.data();
  end_ = out.data() + out.size();
  const bool ok = WriteNode(root->GetChildren().head()->value(), 1);
  return FlushOutput(true) && ok;
}

bool CXmlWriter::WriteNode(const CXmlNode* node, int depth) {
  if (depth > kXmlMaxDepth) return Fail(kTooDeep, 0);
  // The start tag.
  if (startTagOpen_) Put(">\n", 2);
  PutIndent(indent_);
  Put("<", 1);
  PutName(node->GetName());
  indent_ += 2;
  startTagOpen_ = true;

  // Attributes; a repeated attribute name goes to the child elements. Names
  // are shared by the nodes of a document, so a repeat is nearly always the
  // same pointer.
  const CXmlNodeList& children = node->GetChildren();
  bool hasElements = false;
  const CXmlNode* few[16];
  std::vector<const CXmlNode*> many;
  size_t written = 0;
  auto writtenAt = [&](size_t i) { return i < 16 ? few[i] : many[i - 16]; };
  for (const CXmlNode* child : children) {
    if (!WritesAsAttribute(child)) {
      hasElements = true;
      continue;
    }
    bool repeated = false;
    for (size_t i = 0; i < written && !repeated; ++i) repeated = SameWrittenName(writtenAt(i)->GetName(), child->GetName());
    if (repeated) {
      hasElements = true;
      continue;
    }
    if (written < 16) few[written] = child;
    else many.push_back(child);
    ++written;
    Put(" ", 1);
    PutName(child->GetName());
    Put("='", 2);
    if (const char16_t* text = child->GetText()) PutEscaped(text, true);
    Put("'", 1);
  }

  // The text.
  if (const char16_t* text = node->GetText()) {
    Put(">", 1);
    if (hasElements) {
      Put("\n", 1);
      PutIndent(indent_);
    }
    PutEscaped(text, false);
    if (hasElements) Put("\n", 1);
    startTagOpen_ = false;
  }

  // Child elements.
  if (hasElements) {
    size_t next = 0;  // the written attributes come in list order
    for (const CXmlNode* child : children) {
      if (next < written && writtenAt(next) == child) {
        ++next;
        continue;
      }
      if (!WriteNode(child, depth + 1)) return false;
    }
  }

  // The end tag.
  indent_ -= 2;
  if (startTagOpen_) {
    Put("/>\n", 3);
  } else {
    if (hasElements) PutIndent(indent_);
    Put("</", 2);
    PutName(node->GetName());
    Put(">\n", 2);
  }
  startTagOpen_ = false;
  return FlushOutput(false);
}

bool CXmlWriter::Close() {
  if (!toFile_) return true;
  toFile_ = false;
  if (!file_.Commit()) return Fail(kCannotWrite, ::GetLastError());
  return true;
}

void CXmlWriter::Abandon() {
  toFile_ = false;
  out_.clear();
  out_.shrink_to_fit();
  pos_ = end_ = nullptr;
  file_.Abandon();
}

bool CXmlWriter::WriteToString(const CXmlNode* root, std::string& out) {
  CXmlWriter writer;
  out.clear();
  writer.target_ = &out;
  const bool ok = writer.WriteDocument(root);
  if (!ok) out.clear();
  return ok;
}
