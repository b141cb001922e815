#include "foundation/formats/xml_writer.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/formats/xml_document.h"

namespace {

constexpr size_t kFlushBytes = 1024 * 1024;

const char16_t* const kCannotCreate = u"Unable to open the XML file for writing.";
const char16_t* const kCannotWrite = u"Unable to write the XML file.";
const char16_t* const kNotOneTopElement = u"The XML document does not have exactly one top element.";
const char16_t* const kTooDeep = u"The XML document nests its elements too deeply.";

inline bool IsNameStart(char16_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':'; }
inline bool IsNameChar(char16_t c) { return IsNameStart(c) || (c >= '0' && c <= '9') || c == '.' || c == '-'; }

// A name as the reader reads it: "_" for every character a name cannot hold,
// and "_" before a name that does not begin with a name start.
void AppendName(const char16_t* name, std::string& out) {
  if (!name || !*name) {
    out += '_';
    return;
  }
  if (!IsNameStart(*name)) out += '_';
  for (const char16_t* p = name; *p; ++p) out += IsNameChar(*p) ? static_cast<char>(*p) : '_';
}

bool SameName(const char16_t* a, const char16_t* b) {
  std::string x, y;
  AppendName(a, x);
  AppendName(b, y);
  return x == y;
}

void AppendHex(unsigned value, std::string& out) {
  char text[16];
  int n = 0;
  do {
    text[n++] = "0123456789abcdef"[value & 0xF];
    value >>= 4;
  } while (value);
  out += "&#x";
  while (n) out += text[--n];
  out += ';';
}

// Written as an attribute: the flag set and no children of its own.
inline bool WritesAsAttribute(const CXmlNode* node) { return node->IsAttribute() && node->GetChildren().IsEmpty(); }

}  // namespace

void CXmlWriter::EscapeText(std::u16string_view text, std::string& out, bool attribute) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c < 0x80) {
      switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '\'': out += "&apos;"; break;
        case '"': out += "&quot;"; break;
        // Every reader turns a raw carriage return into a line feed, and a
        // raw tab or line feed in an attribute value into a blank: these go
        // out as references, so other programs read the same value.
        case '\t': out += attribute ? "&#9;" : "\t"; break;
        case '\n': out += attribute ? "&#10;" : "\n"; break;
        case '\r': out += "&#13;"; break;
        default:
          if (c < 0x20) AppendHex(0xFFFD, out);  // XML cannot hold other control characters
          else out += static_cast<char>(c);
          break;
      }
    } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // Beyond U+FFFF: the reader takes no reference above 0xFFFF, so the
      // character goes out as its four UTF-8 bytes.
      const unsigned cp = 0x10000u + ((static_cast<unsigned>(c) - 0xD800u) << 10) + (static_cast<unsigned>(text[i + 1]) - 0xDC00u);
      ++i;
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if ((c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF) {
      AppendHex(0xFFFD, out);
    } else {
      AppendHex(c, out);
    }
  }
}

bool CXmlWriter::Fail(const char16_t* reason, DWORD systemError) {
  reason_ = reason;
  systemError_ = systemError;
  return false;
}

bool CXmlWriter::Open(const CString& path) {
  out_.clear();
  target_ = &out_;
  indent_.clear();
  startTagOpen_ = false;
  if (!file_.Open(path)) return Fail(kCannotCreate, ::GetLastError());
  toFile_ = true;
  return true;
}

bool CXmlWriter::FlushOutput(bool force) {
  if (!toFile_ || out_.empty() || (!force && out_.size() < kFlushBytes)) return true;
  const bool ok = file_.Write(out_.data(), out_.size());
  out_.clear();
  if (!ok) return Fail(kCannotWrite, ::GetLastError());
  return true;
}

bool CXmlWriter::WriteDocument(const CXmlNode* root) {
  if (!root) return Fail(kNotOneTopElement, 0);
  if (root->GetChildren().count() != 1) return Fail(kNotOneTopElement, 0);
  indent_.clear();
  startTagOpen_ = false;
  if (!WriteNode(root->GetChildren().head()->value, 1)) return false;
  return FlushOutput(true);
}

bool CXmlWriter::WriteNode(const CXmlNode* node, int depth) {
  if (depth > kXmlMaxDepth) return Fail(kTooDeep, 0);
  std::string& out = *target_;
  // The start tag.
  if (startTagOpen_) out += ">\n";
  out += indent_;
  out += '<';
  AppendName(node->GetName(), out);
  indent_ += "  ";
  startTagOpen_ = true;

  // Attributes; a repeated attribute name goes to the child elements.
  const CXmlNodeList& children = node->GetChildren();
  bool hasElements = false;
  std::vector<const CXmlNode*> written;
  for (const CXmlNode* child : children) {
    if (!WritesAsAttribute(child)) {
      hasElements = true;
      continue;
    }
    bool repeated = false;
    for (const CXmlNode* w : written) {
      if (SameName(w->GetName(), child->GetName())) {
        repeated = true;
        break;
      }
    }
    if (repeated) {
      hasElements = true;
      continue;
    }
    written.push_back(child);
    out += ' ';
    AppendName(child->GetName(), out);
    out += "='";
    if (child->GetText()) EscapeText(child->GetText(), out, true);
    out += '\'';
  }

  // The text.
  if (node->GetText()) {
    out += '>';
    if (hasElements) {
      out += '\n';
      out += indent_;
    }
    EscapeText(node->GetText(), out);
    if (hasElements) out += '\n';
    startTagOpen_ = false;
  }

  // Child elements.
  if (hasElements) {
    for (const CXmlNode* child : children) {
      if (WritesAsAttribute(child) && std::find(written.begin(), written.end(), child) != written.end()) continue;
      if (!WriteNode(child, depth + 1)) return false;
    }
  }

  // The end tag.
  indent_.resize(indent_.size() - 2);
  if (startTagOpen_) {
    out += "/>";
  } else {
    if (hasElements) out += indent_;
    out += "</";
    AppendName(node->GetName(), out);
    out += '>';
  }
  out += '\n';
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
  file_.Abandon();
}

bool CXmlWriter::WriteToString(const CXmlNode* root, std::string& out) {
  CXmlWriter writer;
  out.clear();
  writer.target_ = &out;
  return writer.WriteDocument(root);
}
