// CString: the device's wide text class, over UTF-16 (char16_t, as on the device).
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

#include "platform/types.h"

class CString {
 public:
  CString() = default;
  CString(const char16_t* text) : s_(text ? text : u"") {}
  CString(const char16_t* text, int length) : s_(text ? std::u16string(text, static_cast<size_t>(length < 0 ? 0 : length)) : std::u16string()) {}
  CString(char16_t ch, int repeat = 1) : s_(static_cast<size_t>(repeat < 0 ? 0 : repeat), ch) {}
  CString(std::u16string text) : s_(std::move(text)) {}
  CString(std::u16string_view text) : s_(text) {}
  // 8-bit text is taken through the device's ANSI code page (1252), as MFC does.
  explicit CString(const char* text);

  int GetLength() const { return static_cast<int>(s_.size()); }
  bool IsEmpty() const { return s_.empty(); }
  void Empty() { s_.clear(); }
  operator const char16_t*() const { return s_.c_str(); }
  const char16_t* GetString() const { return s_.c_str(); }
  const std::u16string& str() const { return s_; }
  std::u16string& str() { return s_; }
  std::u16string_view view() const { return s_; }

  char16_t GetAt(int i) const { return s_[static_cast<size_t>(i)]; }
  void SetAt(int i, char16_t ch) { s_[static_cast<size_t>(i)] = ch; }
  char16_t operator[](int i) const { return s_[static_cast<size_t>(i)]; }

  CString& operator=(const char16_t* text) { s_ = text ? text : u""; return *this; }
  CString& operator=(char16_t ch) { s_.assign(1, ch); return *this; }
  CString& operator+=(const CString& other) { s_ += other.s_; return *this; }
  CString& operator+=(const char16_t* text) { if (text) s_ += text; return *this; }
  CString& operator+=(char16_t ch) { s_ += ch; return *this; }

  int Compare(const char16_t* other) const;
  int CompareNoCase(const char16_t* other) const;

  CString Left(int count) const;
  CString Right(int count) const;
  CString Mid(int first) const;
  CString Mid(int first, int count) const;
  int Find(char16_t ch, int start = 0) const;
  int Find(const char16_t* sub, int start = 0) const;
  int ReverseFind(char16_t ch) const;
  int FindOneOf(const char16_t* set) const;

  CString& MakeUpper();
  CString& MakeLower();
  CString& MakeReverse();
  CString& TrimLeft();
  CString& TrimRight();
  CString& Trim() { TrimRight(); return TrimLeft(); }
  CString& TrimLeft(char16_t ch);
  CString& TrimRight(char16_t ch);
  CString& TrimLeft(const char16_t* set);
  CString& TrimRight(const char16_t* set);
  int Replace(char16_t from, char16_t to);
  int Replace(const char16_t* from, const char16_t* to);
  int Remove(char16_t ch);
  int Insert(int index, char16_t ch);
  int Insert(int index, const char16_t* text);
  int Delete(int index, int count = 1);

  // printf with the device's rules: %s and %c are wide (%hs/%S narrow),
  // %d and %ld are 32-bit, %lld and %I64d 64-bit, %lf/%f double; always the C locale.
  void Format(const char16_t* format, ...);
  void FormatV(const char16_t* format, va_list args);
  void AppendFormat(const char16_t* format, ...);

  // Direct buffer access in the MFC manner.
  char16_t* GetBuffer(int minLength = 0);
  char16_t* GetBufferSetLength(int length);
  void ReleaseBuffer(int newLength = -1);

  friend CString operator+(const CString& a, const CString& b) { return CString(a.s_ + b.s_); }
  friend CString operator+(const CString& a, const char16_t* b) { CString r(a); r += b; return r; }
  friend CString operator+(const char16_t* a, const CString& b) { CString r(a); r += b; return r; }
  friend CString operator+(const CString& a, char16_t b) { CString r(a); r += b; return r; }
  friend CString operator+(char16_t a, const CString& b) { CString r(a); r += b; return r; }
  friend bool operator==(const CString& a, const CString& b) { return a.s_ == b.s_; }
  friend bool operator==(const CString& a, const char16_t* b) { return a.s_ == (b ? b : u""); }
  friend bool operator<(const CString& a, const CString& b) { return a.s_ < b.s_; }

 private:
  std::u16string s_;
};

// Formats into a new CString (a convenience over CString::Format).
CString FormatString(const char16_t* format, ...);

namespace platform {

// Appends the formatted text to out, with the device's printf rules.
void AppendFormatV(std::u16string& out, const char16_t* format, va_list args);

// Simple case mapping for Latin, Greek and Cyrillic letters.
char16_t ToLowerChar(char16_t ch);
char16_t ToUpperChar(char16_t ch);
int CompareNoCase(std::u16string_view a, std::u16string_view b);
bool EqualsNoCase(std::u16string_view a, std::u16string_view b);

// UTF-8 for host file names, terminals and tests.
std::string ToUtf8(std::u16string_view text);
CString FromUtf8(std::string_view text);

// The device's ANSI code page (1252): 8-bit text to and from wide text.
constexpr UINT kAnsiCodePage = 1252;
CString AnsiCodePageToWide(std::string_view bytes);
// Characters with no 1252 form become '?'.
std::string WideToAnsiCodePage(std::u16string_view text);

}  // namespace platform

UINT GetACP();
