// CXmlWriter: writes a CXmlNode tree as indented XML.
//
// The form: no XML declaration, a line feed after each line, two blanks of
// indentation per level, attributes in apostrophes, every character above
// 127 as a character reference ("&#x20ac;"), a carriage return everywhere
// and a tab or line feed in an attribute value as "&#13;", "&#9;", "&#10;"
// (so other readers see the same value). What it writes is well formed:
// a character that XML cannot hold (a control character, a lone surrogate)
// becomes U+FFFD, a character beyond U+FFFF is written as its UTF-8 bytes,
// a name is written with "_" for each character a name cannot hold, and an
// attribute whose name repeats in the same start tag is written as a child
// element. The output goes through a temporary file that Close syncs and
// renames into place.
#pragma once

#include <cstring>
#include <string>
#include <string_view>

#include "platform/cstring.h"
#include "platform/files.h"
#include "platform/types.h"

class CXmlNode;

class CXmlWriter {
 public:
  CXmlWriter() = default;
  CXmlWriter(const CXmlWriter&) = delete;
  CXmlWriter& operator=(const CXmlWriter&) = delete;

  // Opens a temporary file beside the path; false when it cannot be created.
  bool Open(const CString& path);
  // Writes the root's one top-level element. False when the tree has not
  // exactly one top-level element, nests deeper than the reader reads, or a
  // write fails.
  bool WriteDocument(const CXmlNode* root);
  // Syncs the file and renames it into place; false when that fails.
  bool Close();
  // Drops the temporary file; the file at the path stays as it was.
  void Abandon();

  // The whole document as bytes, without a file.
  static bool WriteToString(const CXmlNode* root, std::string& out);
  // Appends the escaped text (the form used for texts and, with `attribute`,
  // for attribute values, where tab and line feed are references too).
  static void EscapeText(std::u16string_view text, std::string& out, bool attribute = false);

  // Why the last step failed (a translatable text) and the system error.
  const char16_t* GetErrorReason() const { return reason_; }
  DWORD GetSystemError() const { return systemError_; }

 private:
  bool Fail(const char16_t* reason, DWORD systemError);
  bool WriteNode(const CXmlNode* node, int depth);
  // Room for `bytes` more bytes at the write position.
  char* Reserve(size_t bytes) {
    if (static_cast<size_t>(end_ - pos_) < bytes) Grow(bytes);
    return pos_;
  }
  void Grow(size_t bytes);
  void Put(const char* text, size_t n) {
    std::memcpy(Reserve(n), text, n);
    pos_ += n;
  }
  void PutIndent(size_t blanks);
  void PutName(const char16_t* name);
  void PutEscaped(std::u16string_view text, bool attribute);
  bool FlushOutput(bool force);

  platform::CAtomicFile file_;
  bool toFile_ = false;
  // The output is written straight into the target's bytes; `pos_` and `end_`
  // run within them, and the target is cut to what was written at the end.
  std::string out_;
  std::string* target_ = &out_;
  char* pos_ = nullptr;
  char* end_ = nullptr;
  size_t indent_ = 0;
  bool startTagOpen_ = false;
  const char16_t* reason_ = u"";
  DWORD systemError_ = 0;
};
