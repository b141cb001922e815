#include "foundation/formats/xml_reader.h"

#include <algorithm>

#include "foundation/formats/file_error.h"
#include "foundation/text/translate.h"
#include "platform/files.h"

namespace {

constexpr size_t kReadBytes = 64 * 1024;

const char16_t* const kReasons[] = {
    nullptr,
    u"#10052086:Expected a less than symbol",
    u"#10052087:Expected a greater than symbol",
    u"#10052088:Expected an equal sign",
    u"#10052090:Expected an apostrophe",
    u"#10052091:Expected a quote",
    u"#10052092:Expected a backslash",
    u"#10052093:Expected an ampersand",
    u"#10052096:Expected a semicolon",
    u"#10052097:Expected a letter, underscore, or colon",
    u"#10052098:Expected a white space character",
    u"#10052099:Expected the end of the file",
    u"#10052089:Expected an apostrophe or quote",
    u"#10052100:Expected a backslash or greater than symbol",
    u"#10052094:Expected letter, underscore, colon, or pound symbol",
    u"#10052095:Expected a x or a digit",
    u"#10053465:Expected a question mark or a white space character",
    u"#10053466: Expected a dash",
    u"#10052101:Invalid XML character",
    u"#10052102:End token doesn't mach start token",
    u"#10052103:Character reference too large",
    u"#10052104:Unknown character reference",
    // Limits and forms of this reader.
    u"Elements are nested too deeply",
    u"Unexpected end of the file",
    u"Expected [CDATA[",
    u"Document type declarations are not read",
    u"The document is not in UTF-8",
};

// Bytes that the fast paths take as they stand: ASCII other than the zero,
// a carriage return (line ends are turned into line feeds one by one) and,
// per kind, the characters that end a run. kLineFeed and kTab mark the bytes
// that move the line and column otherwise than by one.
enum : unsigned char { kStop = 0, kPlain = 1, kLineFeed = 2, kTab = 3 };
struct ByteTables {
  unsigned char text[256] = {};   // in content: not "<" or "&"
  unsigned char value[256] = {};  // in attribute values: printable, not "&" or a quote
  unsigned char name[256] = {};   // in names after the first character
  constexpr ByteTables() {
    for (int c = 1; c < 0x80; ++c) text[c] = c != '<' && c != '&' && c != '\r' ? kPlain : kStop;
    text[static_cast<int>('\n')] = kLineFeed;
    text[static_cast<int>('\t')] = kTab;
    for (int c = 0x20; c < 0x80; ++c) value[c] = c != '&' && c != '"' && c != '\'' ? kPlain : kStop;
    for (int c = 'a'; c <= 'z'; ++c) name[c] = name[c - 32] = kPlain;
    for (int c = '0'; c <= '9'; ++c) name[c] = kPlain;
    for (char c : {'_', ':', '.', '-'}) name[static_cast<int>(c)] = kPlain;
  }
};
constexpr ByteTables kBytes;

inline bool IsBlank(std::int32_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
inline bool IsNameStart(std::int32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':'; }
inline bool IsNameChar(std::int32_t c) { return IsNameStart(c) || (c >= '0' && c <= '9') || c == '.' || c == '-'; }

// The letters, digits and marks of a declaration in EBCDIC (code page 037).
char FromEbcdic(unsigned char b) {
  if (b >= 0x81 && b <= 0x89) return static_cast<char>('a' + (b - 0x81));
  if (b >= 0x91 && b <= 0x99) return static_cast<char>('j' + (b - 0x91));
  if (b >= 0xA2 && b <= 0xA9) return static_cast<char>('s' + (b - 0xA2));
  if (b >= 0xC1 && b <= 0xC9) return static_cast<char>('A' + (b - 0xC1));
  if (b >= 0xD1 && b <= 0xD9) return static_cast<char>('J' + (b - 0xD1));
  if (b >= 0xE2 && b <= 0xE9) return static_cast<char>('S' + (b - 0xE2));
  if (b >= 0xF0 && b <= 0xF9) return static_cast<char>('0' + (b - 0xF0));
  switch (b) {
    case 0x40: return ' ';
    case 0x4B: return '.';
    case 0x4C: return '<';
    case 0x60: return '-';
    case 0x6D: return '_';
    case 0x6E: return '>';
    case 0x6F: return '?';
    case 0x7D: return '\'';
    case 0x7E: return '=';
    case 0x7F: return '"';
    default: return '\x01';
  }
}

// The value of the encoding declaration in "<?xml ... ?>", or "".
std::string DeclaredEncoding(const std::string& start) {
  if (start.compare(0, 5, "<?xml") != 0) return {};
  const size_t close = start.find("?>");
  const size_t at = start.find("encoding");
  if (at == std::string::npos || (close != std::string::npos && at > close)) return {};
  size_t i = at + 8;
  while (i < start.size() && IsBlank(static_cast<unsigned char>(start[i]))) ++i;
  if (i >= start.size() || start[i] != '=') return {};
  ++i;
  while (i < start.size() && IsBlank(static_cast<unsigned char>(start[i]))) ++i;
  if (i >= start.size() || (start[i] != '"' && start[i] != '\'')) return {};
  const char quote = start[i++];
  std::string name;
  for (; i < start.size() && start[i] != quote && name.size() < 40; ++i) {
    const unsigned char c = static_cast<unsigned char>(start[i]);
    if (!(IsNameChar(c) || c == '(' || c == ')')) return {};
    name += static_cast<char>(c);
  }
  return i < start.size() ? name : std::string();
}

bool IsUtf8Name(const std::string& name) {
  std::string n;
  for (char c : name) n += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return n == "UTF-8" || n == "UTF8";
}

// The encoding a document is in when it is plainly not UTF-8: by the
// pattern of its first bytes (UTF-16, UCS-4, EBCDIC; `certain` is set), or
// by its declaration (an 8-bit encoding, which may still hold only ASCII).
// The declaration's name is preferred; "" when the document may be UTF-8.
std::string ForeignEncoding(const unsigned char* p, size_t n, bool& certain) {
  certain = false;
  if (n < 4) return {};
  std::string pattern;
  int step = 1, first = 0;
  bool ebcdic = false;
  if ((p[0] == 0 && p[1] == 0 && (p[2] == 0xFE || p[2] == 0) ) || (p[0] == 0xFF && p[1] == 0xFE && p[2] == 0 && p[3] == 0) ||
      (p[0] == '<' && p[1] == 0 && p[2] == 0 && p[3] == 0)) {
    pattern = "UCS-4";
    step = 4;
    first = p[0] == 0 ? 3 : 0;
    if (p[0] == 0xFF || (p[0] == 0 && p[2] == 0xFE)) first += 4;
  } else if ((p[0] == 0xFE && p[1] == 0xFF) || (p[0] == 0 && p[1] == '<')) {
    pattern = "UTF-16BE";
    step = 2;
    first = p[0] == 0xFE ? 3 : 1;
  } else if ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == '<' && p[1] == 0)) {
    pattern = "UTF-16LE";
    step = 2;
    first = p[0] == 0xFF ? 2 : 0;
  } else if (p[0] == 0x4C && p[1] == 0x6F && p[2] == 0xA7 && p[3] == 0x94) {
    pattern = "EBCDIC";
    ebcdic = true;
  }
  std::string start;
  for (size_t i = static_cast<size_t>(first); i < n && start.size() < 256; i += static_cast<size_t>(step))
    start += ebcdic ? FromEbcdic(p[i]) : static_cast<char>(p[i]);
  const std::string declared = DeclaredEncoding(start);
  if (!pattern.empty()) {
    certain = true;
    return declared.empty() ? pattern : declared;
  }
  return IsUtf8Name(declared) ? std::string() : declared;
}

}  // namespace

const char16_t* XmlErrorReason(int code) {
  if (code < 1 || code >= static_cast<int>(sizeof kReasons / sizeof kReasons[0])) return u"#10052083:Unknown Error";
  return kReasons[code];
}

CString FormatXmlErrorText(const char16_t* reason, const char16_t* details) {
  CString text = TranslateText(u"#10052081:XML Error");
  text += TranslateText(u"#10052082:\nReason: ");
  text += TranslateText(reason ? reason : u"");
  text += TranslateText(u"#10052084:\nDetails: ");
  text += details ? details : u"";
  return text;
}

int DecodeUtf8Char(char32_t* out, const unsigned char* bytes, int count) {
  if (!bytes || count < 1) return -1;
  const unsigned char lead = bytes[0];
  if (lead == 0) {
    if (out) *out = 0;
    return 0;
  }
  if (lead == 0xFE || lead == 0xFF) return -2;
  int length;
  char32_t value;
  if (lead < 0x80) { length = 1; value = lead; }
  else if ((lead & 0xC0) == 0x80) return -1;
  else if ((lead & 0xE0) == 0xC0) { length = 2; value = lead & 0x1F; }
  else if ((lead & 0xF0) == 0xE0) { length = 3; value = lead & 0x0F; }
  else if ((lead & 0xF8) == 0xF0) { length = 4; value = lead & 0x07; }
  else if ((lead & 0xFC) == 0xF8) { length = 5; value = lead & 0x03; }
  else { length = 6; value = lead & 0x01; }
  if (count < length) return length;
  for (int i = 1; i < length; ++i) value = (value << 6) | (bytes[i] & 0x3F);
  if (out) *out = value;
  return length;
}

bool CXmlReader::Parse(const CString& path, CXmlParseHandler* handler, bool showErrors) {
  path_ = path;
  file_ = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file_ == INVALID_HANDLE_VALUE) return false;
  fromFile_ = true;
  // A small file is read in one go into a buffer of about its size.
  const DWORD fileSize = GetFileSize(file_, nullptr);
  buffer_.resize(fileSize == INVALID_FILE_SIZE ? kReadBytes : std::clamp<size_t>(size_t{fileSize} + 1, 4096, kReadBytes));
  pos_ = end_ = nullptr;
  const bool ok = Run(handler, showErrors);
  CloseHandle(file_);
  file_ = INVALID_HANDLE_VALUE;
  return ok;
}

bool CXmlReader::ParseMemory(const void* data, size_t size, const CString& name, CXmlParseHandler* handler, bool showErrors) {
  path_ = name;
  fromFile_ = false;
  pos_ = static_cast<const unsigned char*>(data);
  end_ = pos_ + (data ? size : 0);
  return Run(handler, showErrors);
}

bool CXmlReader::Run(CXmlParseHandler* handler, bool showErrors) {
  handler_ = handler;
  errorText_.Empty();
  errorCode_ = errorLine_ = errorColumn_ = 0;
  readFailed_ = false;
  line_ = 1;
  column_ = 0;
  try {
    // A byte-order mark before the first character is skipped.
    if (Refill() && end_ - pos_ >= 3 && pos_[0] == 0xEF && pos_[1] == 0xBB && pos_[2] == 0xBF) pos_ += 3;
    // A document in another encoding is named as such rather than failing
    // on its first character that is not UTF-8.
    bool certain = false;
    foreignEncoding_ = pos_ < end_ ? ForeignEncoding(pos_, static_cast<size_t>(end_ - pos_), certain) : std::string();
    if (certain) Raise(XML_NOT_UTF8);
    ReadChar();
    if (handler_) handler_->OnStartDocument();
    ParseDocument();
    if (ch_ != kEnd) Raise(XML_EXPECTED_END_OF_FILE);
    if (handler_) handler_->OnEndDocument();
    return true;
  } catch (const Failure& failure) {
    errorCode_ = failure.code;
    if (errorCode_ == XML_INVALID_CHARACTER && !foreignEncoding_.empty()) errorCode_ = XML_NOT_UTF8;
    errorLine_ = line_;
    errorColumn_ = column_;
    CString details = TranslateText(u"#10052105:In XML on line ");
    details.AppendFormat(u"%d", line_);
    details += TranslateText(u"#10052106:, column ");
    details.AppendFormat(u"%d", column_);
    details += TranslateText(u"#10053505:\nFile: ");
    details += path_;
    CString reason = TranslateText(XmlErrorReason(errorCode_));
    if (errorCode_ == XML_NOT_UTF8) reason += platform::FromUtf8(" (" + foreignEncoding_ + ")");
    errorText_ = FormatXmlErrorText(reason.GetString(), details.GetString());
    if (handler_) handler_->OnParseError();
    if (showErrors) ReportFileError(errorText_, u"ERROR");
    return false;
  }
}

void CXmlReader::Raise(int code) { throw Failure{code}; }

bool CXmlReader::Refill() {
  if (pos_ < end_) return true;
  if (!fromFile_ || readFailed_) return false;
  DWORD got = 0;
  if (!ReadFile(file_, buffer_.data(), static_cast<DWORD>(buffer_.size()), &got, nullptr)) readFailed_ = true;
  if (got == 0) return false;
  pos_ = reinterpret_cast<const unsigned char*>(buffer_.data());
  end_ = pos_ + got;
  return true;
}

inline int CXmlReader::NextByte() {
  if (pos_ == end_ && !Refill()) return -1;
  return *pos_++;
}

// Reads the next character into the current one. Strict UTF-8: a stray
// continuation byte, an overlong or cut-short sequence, an encoded surrogate
// or a code point above U+10FFFF is an invalid character.
void CXmlReader::ReadChar() {
  const int lead = NextByte();
  if (lead < 0) {
    if (readFailed_) Raise(XML_UNEXPECTED_END_OF_FILE);  // the file could not be read to its end
    ch_ = kEnd;
    return;
  }
  // A NUL is no character of a document: where one stands, the file was
  // damaged (a write cut off, zeros where its bytes were).
  if (lead == 0) Raise(XML_INVALID_CHARACTER);
  if (lead < 0x80) {
    ch_ = lead;
    // Line ends reach the grammar as one line feed: CR LF and a lone CR.
    if (lead == '\r') {
      ch_ = '\n';
      if ((pos_ < end_ || Refill()) && *pos_ == '\n') ++pos_;
    }
    return;
  }
  int length;
  std::int32_t value;
  std::int32_t minimum;
  if (lead >= 0xC2 && lead <= 0xDF) { length = 2; value = lead & 0x1F; minimum = 0x80; }
  else if ((lead & 0xF0) == 0xE0) { length = 3; value = lead & 0x0F; minimum = 0x800; }
  else if (lead >= 0xF0 && lead <= 0xF4) { length = 4; value = lead & 0x07; minimum = 0x10000; }
  else Raise(XML_INVALID_CHARACTER);
  for (int i = 1; i < length; ++i) {
    const int b = NextByte();
    if (b < 0 || (b & 0xC0) != 0x80) Raise(XML_INVALID_CHARACTER);
    value = (value << 6) | (b & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) Raise(XML_INVALID_CHARACTER);
  ch_ = value;
}

// Counts the current character and reads the next one.
inline void CXmlReader::NextChar() {
  // ASCII other than a carriage return (and a NUL, see ReadChar) straight
  // from the buffer.
  if (pos_ < end_ && *pos_ < 0x80 && *pos_ != '\r' && *pos_ != 0) ch_ = *pos_++;
  else ReadChar();
  if (ch_ == '\n') {
    ++line_;
    column_ = 0;
  } else if (ch_ == '\t') {
    column_ += 8;
  } else if (ch_ != kEnd) {
    ++column_;
  }
}

inline void CXmlReader::Append(std::u16string& run, std::int32_t ch) {
  if (ch < 0x10000) {
    run += static_cast<char16_t>(ch);
  } else {
    ch -= 0x10000;
    run += static_cast<char16_t>(0xD800 + (ch >> 10));
    run += static_cast<char16_t>(0xDC00 + (ch & 0x3FF));
  }
}

void CXmlReader::Expect(std::int32_t ch, int code) {
  if (ch_ != ch) Raise(code);
  NextChar();
}

void CXmlReader::SkipBlanks() {
  while (IsBlank(ch_)) {
    // Blanks other than a carriage return that follow in the buffer.
    while (pos_ < end_) {
      const unsigned char b = *pos_;
      if (b == ' ') {
        ++column_;
      } else if (b == '\n') {
        ++line_;
        column_ = 0;
      } else if (b == '\t') {
        column_ += 8;
      } else {
        break;
      }
      ch_ = b;
      ++pos_;
    }
    NextChar();
  }
}

void CXmlReader::ParseName(std::u16string& name) {
  name.clear();
  if (!IsNameStart(ch_)) Raise(XML_EXPECTED_NAME_START);
  do {
    name += static_cast<char16_t>(ch_);
    TakePlainBytes(name, kBytes.name);
    NextChar();
  } while (IsNameChar(ch_));
}

// The bytes after the current character that `plain` allows, up to the end
// of the buffer, appended to the run and counted as NextChar counts them; the
// current character becomes the last of them (it stays when there is none).
inline void CXmlReader::TakePlainBytes(std::u16string& run, const unsigned char* plain) {
  const unsigned char* const from = pos_;
  const unsigned char* p = from;
  // The column is counted from the last line feed or tab on.
  const unsigned char* counted = from;
  int column = column_;
  for (unsigned char kind; p < end_ && (kind = plain[*p]) != kStop; ++p) {
    if (kind == kPlain) continue;
    if (kind == kLineFeed) {
      ++line_;
      column = 0;
    } else {
      column += static_cast<int>(p - counted) + 8;
    }
    counted = p + 1;
  }
  const size_t n = static_cast<size_t>(p - from);
  if (n == 0) return;
  column += static_cast<int>(p - counted);
  const size_t at = run.size();
  run.resize(at + n);
  char16_t* out = run.data() + at;
  for (size_t i = 0; i < n; ++i) out[i] = from[i];
  ch_ = p[-1];
  pos_ = p;
  column_ = column;
}

// Takes the end tag's name when the buffer holds it whole and it is the
// start tag's (names are ASCII); false, with nothing taken, otherwise.
inline bool CXmlReader::SkipEndName(const std::u16string& name) {
  const size_t n = name.size();
  if (n == 0 || ch_ != name[0] || static_cast<size_t>(end_ - pos_) < n) return false;
  for (size_t i = 1; i < n; ++i) {
    if (pos_[i - 1] != name[i]) return false;
  }
  if (kBytes.name[pos_[n - 1]] != kStop) return false;
  pos_ += n - 1;
  column_ += static_cast<int>(n - 1);
  ch_ = name[n - 1];
  NextChar();
  return true;
}

void CXmlReader::ParseDocument() {
  SkipBlanks();
  Expect('<', XML_EXPECTED_LESS_THAN);
  while (ch_ == '?' || ch_ == '!') {
    if (ch_ == '?') {
      NextChar();
      ParseProcessingInstruction();
    } else {
      NextChar();
      if (ch_ == 'D') Raise(XML_DOCUMENT_TYPE_NOT_READ);
      ParseComment();
    }
    SkipBlanks();
    Expect('<', XML_EXPECTED_LESS_THAN);
  }
  ParseElement(1);
  SkipBlanks();
  // Comments and processing instructions may follow the root element.
  while (ch_ == '<') {
    const int line = line_, column = column_;
    NextChar();
    if (ch_ == '?') {
      NextChar();
      ParseProcessingInstruction();
    } else if (ch_ == '!') {
      NextChar();
      ParseComment();
    } else {
      line_ = line, column_ = column;  // the error points at the "<"
      Raise(XML_EXPECTED_END_OF_FILE);
    }
    SkipBlanks();
  }
}

// Entered after "<"; depth is the element's nesting level (1 for the top element).
void CXmlReader::ParseElement(int depth) {
  if (depth > kXmlMaxDepth) Raise(XML_NESTED_TOO_DEEPLY);
  std::u16string& name = elementNames_[depth];
  ParseName(name);
  if (handler_) handler_->OnStartElement(name);
  if (IsBlank(ch_)) {
    for (;;) {
      SkipBlanks();
      if (!IsNameStart(ch_)) break;
      ParseAttribute();
    }
  }
  if (ch_ == '/') {
    NextChar();
    if (handler_) handler_->OnEndElement();
  } else {
    Expect('>', XML_EXPECTED_SLASH_OR_GREATER_THAN);
    if (handler_) handler_->OnStartTagClosed();
    ParseContent(depth);
    if (!SkipEndName(name)) {
      ParseName(endName_);
      if (endName_ != name) Raise(XML_END_TAG_MISMATCH);
    }
    if (handler_) handler_->OnEndElement();
    SkipBlanks();
  }
  Expect('>', XML_EXPECTED_GREATER_THAN);
}

void CXmlReader::ParseAttribute() {
  ParseName(name_);
  SkipBlanks();
  Expect('=', XML_EXPECTED_EQUAL_SIGN);
  SkipBlanks();
  const std::int32_t quote = ch_;
  if (quote != '"' && quote != '\'') Raise(XML_EXPECTED_APOSTROPHE_OR_QUOTE);
  NextChar();
  value_.clear();
  while (ch_ != quote) {
    if (ch_ == kEnd) Raise(quote == '"' ? XML_EXPECTED_QUOTE : XML_EXPECTED_APOSTROPHE);
    if (ch_ == '&') {
      ParseReference(value_);
    } else {
      // White space in a value is a blank; a reference keeps its character.
      Append(value_, IsBlank(ch_) ? ' ' : ch_);
      TakePlainBytes(value_, kBytes.value);
      NextChar();
    }
  }
  NextChar();
  if (handler_) handler_->OnAttribute(name_, value_);
}

// Entered after the ">" of a start tag; leaves after the "</" of the end tag.
// CDATA sections join the text run they stand in.
void CXmlReader::ParseContent(int depth) {
  std::u16string& run = text_;
  run.clear();
  for (;;) {
    while (ch_ != '<' && ch_ != kEnd) {
      if (ch_ == '&') {
        ParseReference(run);
      } else {
        Append(run, ch_);
        TakePlainBytes(run, kBytes.text);
        NextChar();
      }
    }
    Expect('<', XML_EXPECTED_LESS_THAN);
    if (ch_ == '!') {
      NextChar();
      if (ch_ == '[') {
        ParseCData(run);
        continue;
      }
      if (handler_) handler_->OnCharacterData(run);
      ParseComment();
    } else {
      if (handler_) handler_->OnCharacterData(run);
      if (IsNameStart(ch_)) {
        ParseElement(depth + 1);
      } else if (ch_ == '?') {
        NextChar();
        ParseProcessingInstruction();
      } else {
        Expect('/', XML_EXPECTED_SLASH);
        return;
      }
    }
    // A child element's events reuse the run buffer.
    run.clear();
  }
}

void CXmlReader::ParseCData(std::u16string& run) {
  for (const char* p = "[CDATA["; *p; ++p) Expect(*p, XML_EXPECTED_CDATA);
  // The text runs up to "]]>".
  int brackets = 0;
  for (;;) {
    if (ch_ == kEnd) Raise(XML_UNEXPECTED_END_OF_FILE);
    if (ch_ == '>' && brackets >= 2) {
      run.resize(run.size() - 2);
      NextChar();
      return;
    }
    brackets = ch_ == ']' ? brackets + 1 : 0;
    Append(run, ch_);
    NextChar();
  }
}

void CXmlReader::ParseReference(std::u16string& run) {
  Expect('&', XML_EXPECTED_AMPERSAND);
  std::int32_t value = 0;
  if (IsNameStart(ch_)) {
    ParseName(entity_);
    using namespace std::string_view_literals;
    const std::u16string_view entity = entity_;
    if (entity == u"amp"sv) value = '&';
    else if (entity == u"gt"sv) value = '>';
    else if (entity == u"lt"sv) value = '<';
    else if (entity == u"apos"sv) value = '\'';
    else if (entity == u"quot"sv) value = '"';
    else Raise(XML_UNKNOWN_REFERENCE);
  } else if (ch_ == '#') {
    NextChar();
    bool digits = false;
    if (ch_ == 'x') {
      NextChar();
      for (;;) {
        int d;
        if (ch_ >= '0' && ch_ <= '9') d = ch_ - '0';
        else if (ch_ >= 'a' && ch_ <= 'f') d = ch_ - 'a' + 10;
        else if (ch_ >= 'A' && ch_ <= 'F') d = ch_ - 'A' + 10;
        else break;
        value = value * 16 + d;
        if (value > 0xFFFF) Raise(XML_CHARACTER_REFERENCE_TOO_LARGE);
        digits = true;
        NextChar();
      }
    } else if (ch_ >= '0' && ch_ <= '9') {
      while (ch_ >= '0' && ch_ <= '9') {
        value = value * 10 + (ch_ - '0');
        if (value > 0xFFFF) Raise(XML_CHARACTER_REFERENCE_TOO_LARGE);
        digits = true;
        NextChar();
      }
    } else {
      Raise(XML_EXPECTED_X_OR_DIGIT);
    }
    if (!digits) Raise(XML_EXPECTED_X_OR_DIGIT);
  } else {
    Raise(XML_EXPECTED_NAME_START_OR_POUND);
  }
  Expect(';', XML_EXPECTED_SEMICOLON);
  Append(run, value);
}

// Entered after "<?".
void CXmlReader::ParseProcessingInstruction() {
  std::u16string target;
  ParseName(target);
  value_.clear();
  if (IsBlank(ch_)) {
    NextChar();
    for (;;) {
      if (ch_ == kEnd) Raise(XML_UNEXPECTED_END_OF_FILE);
      if (ch_ == '?') {
        NextChar();
        if (ch_ == '>') break;
        value_ += u'?';
        continue;
      }
      Append(value_, ch_);
      NextChar();
    }
  } else {
    Expect('?', XML_EXPECTED_QUESTION_MARK_OR_WHITE_SPACE);
  }
  Expect('>', XML_EXPECTED_GREATER_THAN);
  if (handler_) handler_->OnProcessingInstruction(target, value_);
}

// Entered after "<!".
void CXmlReader::ParseComment() {
  Expect('-', XML_EXPECTED_DASH);
  Expect('-', XML_EXPECTED_DASH);
  value_.clear();
  for (;;) {
    if (ch_ == kEnd) Raise(XML_UNEXPECTED_END_OF_FILE);
    if (ch_ == '-') {
      NextChar();
      if (ch_ == '-') {
        NextChar();
        Expect('>', XML_EXPECTED_GREATER_THAN);
        break;
      }
      value_ += u'-';
      continue;
    }
    Append(value_, ch_);
    NextChar();
  }
  if (handler_) handler_->OnComment(value_);
}
