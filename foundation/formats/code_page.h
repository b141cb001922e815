// The code pages of dBase tables as other GIS programs write them: named by
// the ".cpg" file beside the table ("UTF-8", "1252", "ISO-8859-2", "88592",
// "CP1250" ...) or, without one, by the language driver byte of the table's
// header; and their texts read as wide text.
#pragma once

#include <string>
#include <string_view>

#include "platform/cstring.h"

// The code page of the table's texts as iconv names it ("UTF-8", "CP1252",
// "ISO-8859-2"); "CP1252" when neither the ".cpg" nor the header names one
// the system can read, except that a table with a ".cpg" naming nothing
// readable (one cut short) whose texts read whole as UTF-8 gives "UTF-8".
std::string DbfTextEncoding(const CString& tablePath);

// The iconv name of a ".cpg" text, or "" when it names none.
std::string CodePageEncoding(std::string_view cpg);

// The iconv name of a dBase language driver id, or "" for none or one not known.
std::string LanguageDriverEncoding(unsigned char id);

// Turns bytes in one code page into wide text; a byte that does not belong to
// it is read as code page 1252 has it, so that no text is lost whole.
class CTextDecoder {
 public:
  explicit CTextDecoder(std::string encoding);
  ~CTextDecoder();
  CTextDecoder(const CTextDecoder&) = delete;
  CTextDecoder& operator=(const CTextDecoder&) = delete;

  CString Decode(std::string_view bytes);
  const std::string& Encoding() const { return encoding_; }

 private:
  std::string encoding_;
  enum class Kind { Cp1252, Utf8, Other } kind_ = Kind::Cp1252;
  void* iconv_ = nullptr;  // iconv_t to UTF-8 for the other code pages
  std::string scratch_;
};
