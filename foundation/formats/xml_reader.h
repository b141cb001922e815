// CXmlReader: the program's own XML reader.
//
// A recursive-descent parser over UTF-8 input that reports what it finds as
// events to a CXmlParseHandler and stops at the first syntax error with a
// numbered, translated reason, the line, the column and the file name. It
// reads what CXmlWriter writes and also the XML declaration, comments,
// processing instructions, CDATA sections, both quote styles and entity and
// character references. Document type declarations are refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/cstring.h"
#include "platform/types.h"

// The reader's events, in the order of a document.
class CXmlParseHandler {
 public:
  virtual ~CXmlParseHandler() = default;
  virtual void OnStartDocument() = 0;
  virtual void OnParseError() = 0;
  virtual void OnEndDocument() = 0;
  virtual void OnStartElement(std::u16string_view name) = 0;
  virtual void OnAttribute(std::u16string_view name, std::u16string_view value) = 0;
  virtual void OnStartTagClosed() = 0;
  virtual void OnEndElement() = 0;
  // Every text run between two pieces of markup, also an empty one.
  virtual void OnCharacterData(std::u16string_view text) = 0;
  virtual void OnProcessingInstruction(std::u16string_view target, std::u16string_view data) = 0;
  virtual void OnComment(std::u16string_view text) = 0;
};

// Error codes of the reader.
enum XmlErrorCode : int {
  XML_EXPECTED_LESS_THAN = 1,
  XML_EXPECTED_GREATER_THAN = 2,
  XML_EXPECTED_EQUAL_SIGN = 3,
  XML_EXPECTED_APOSTROPHE = 4,
  XML_EXPECTED_QUOTE = 5,
  XML_EXPECTED_SLASH = 6,
  XML_EXPECTED_AMPERSAND = 7,
  XML_EXPECTED_SEMICOLON = 8,
  XML_EXPECTED_NAME_START = 9,
  XML_EXPECTED_WHITE_SPACE = 10,
  XML_EXPECTED_END_OF_FILE = 11,
  XML_EXPECTED_APOSTROPHE_OR_QUOTE = 12,
  XML_EXPECTED_SLASH_OR_GREATER_THAN = 13,
  XML_EXPECTED_NAME_START_OR_POUND = 14,
  XML_EXPECTED_X_OR_DIGIT = 15,
  XML_EXPECTED_QUESTION_MARK_OR_WHITE_SPACE = 16,
  XML_EXPECTED_DASH = 17,
  XML_INVALID_CHARACTER = 18,
  XML_END_TAG_MISMATCH = 19,
  XML_CHARACTER_REFERENCE_TOO_LARGE = 20,
  XML_UNKNOWN_REFERENCE = 21,
  XML_NESTED_TOO_DEEPLY = 22,
  XML_UNEXPECTED_END_OF_FILE = 23,
  XML_EXPECTED_CDATA = 24,
  XML_DOCUMENT_TYPE_NOT_READ = 25,
  XML_NOT_UTF8 = 26,  // the text names the encoding the document is in
};

// At most this many elements nest inside each other.
constexpr int kXmlMaxDepth = 63;

// The reason of an error code (a translatable text); "Unknown Error" outside the table.
const char16_t* XmlErrorReason(int code);

// "XML Error", the reason and the details; the fixed parts and the reason are translated.
CString FormatXmlErrorText(const char16_t* reason, const char16_t* details);

// Decodes one UTF-8 sequence into `out`: -1 for a missing input or a lead byte
// of the form 10xxxxxx, -2 for the bytes 0xFE and 0xFF, 0 for a zero byte,
// else the sequence length. When fewer bytes are given than the lead byte
// announces, only the length is returned.
int DecodeUtf8Char(char32_t* out, const unsigned char* bytes, int count);

class CXmlReader {
 public:
  CXmlReader() = default;
  CXmlReader(const CXmlReader&) = delete;
  CXmlReader& operator=(const CXmlReader&) = delete;

  // Parses one file completely; true when the whole file was well formed.
  // A file that cannot be opened gives false with no event and no message.
  // A syntax error calls OnParseError, stores the error text and, with
  // showErrors, reports it under the caption "ERROR".
  bool Parse(const CString& path, CXmlParseHandler* handler, bool showErrors);
  // The same over bytes in memory; `name` stands for the file in the error text.
  bool ParseMemory(const void* data, size_t size, const CString& name, CXmlParseHandler* handler, bool showErrors);

  const CString& GetErrorText() const { return errorText_; }
  int GetErrorCode() const { return errorCode_; }
  int GetErrorLine() const { return errorLine_; }
  int GetErrorColumn() const { return errorColumn_; }

 private:
  struct Failure {
    int code;
  };
  static constexpr std::int32_t kEnd = -1;

  bool Run(CXmlParseHandler* handler, bool showErrors);
  [[noreturn]] void Raise(int code);
  bool Refill();
  int NextByte();
  void ReadChar();
  void NextChar();
  void Append(std::u16string& run, std::int32_t ch);
  void Expect(std::int32_t ch, int code);
  void SkipBlanks();
  void TakePlainBytes(std::u16string& run, const unsigned char* plain);
  bool SkipEndName(const std::u16string& name);
  void ParseDocument();
  void ParseElement(int depth);
  void ParseAttribute();
  void ParseContent(int depth);
  void ParseReference(std::u16string& run);
  void ParseProcessingInstruction();
  void ParseComment();
  void ParseCData(std::u16string& run);
  void ParseName(std::u16string& name);

  CString path_;
  HANDLE file_ = INVALID_HANDLE_VALUE;
  // Input bytes: the whole input for memory, a window of the file otherwise.
  const unsigned char* pos_ = nullptr;
  const unsigned char* end_ = nullptr;
  std::string buffer_;
  bool fromFile_ = false;
  bool readFailed_ = false;

  std::int32_t ch_ = kEnd;  // the current character (a code point), kEnd at the end
  int line_ = 1;
  int column_ = 0;
  CXmlParseHandler* handler_ = nullptr;
  // Reused buffers for names, values and texts.
  std::u16string name_, value_, text_, endName_, entity_;
  std::u16string elementNames_[kXmlMaxDepth + 1];

  // The encoding the document's start names when it is not UTF-8.
  std::string foreignEncoding_;
  CString errorText_;
  int errorCode_ = 0;
  int errorLine_ = 0;
  int errorColumn_ = 0;
};
