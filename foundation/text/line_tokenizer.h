// CLineTokenizer: splits one line of 8-bit text into fields at a delimiter.
//
// Double quotes protect delimiters inside a field and a doubled quote inside
// quotes stands for one quote; with a blank delimiter a run of blanks and tabs
// separates like one delimiter. Fields are numbered from 1. One tokenizer is
// reused line after line: its buffers grow to the longest line and stay.
#pragma once

#include <string_view>
#include <vector>

#include "platform/cstring.h"
#include "platform/types.h"

class CLineTokenizer {
 public:
  explicit CLineTokenizer(char delimiter);
  virtual ~CLineTokenizer() = default;
  CLineTokenizer(const CLineTokenizer&) = delete;
  CLineTokenizer& operator=(const CLineTokenizer&) = delete;

  // Sets the delimiter; unless keepMerge is set, runs of delimiters merge
  // exactly when the delimiter is a blank.
  void SetDelimiter(char delimiter, bool keepMerge = false);
  char GetDelimiter() const { return delimiter_; }
  bool IsMerging() const { return merge_; }

  // Splits the line (up to its zero byte, or the whole view) and returns the
  // field count. Once `limit` fields have ended the rest of the line is
  // ignored; a negative limit means none.
  int Split(const char* line, int limit = -1);
  int Split(std::string_view line, int limit = -1);
  // Split of the wide line narrowed to the low byte of each character.
  int SplitText(const char16_t* line, int limit = -1);

  int GetFieldCount() const { return count_; }
  // The field; an empty text for a number outside 1..count or an empty field.
  const char* GetField(int field) const;
  // strncpy of the field: not terminated when the field fills the size.
  void CopyFieldAnsi(int field, char* buffer, int size) const;
  // wcsncpy of the field widened byte for byte.
  void CopyFieldText(int field, char16_t* buffer, int size) const;
  // The field through the device's ANSI code page.
  void GetFieldString(int field, CString& out) const;
  // sscanf of the field with "%ld" / "%lf": 1 on success, 0 or -1 otherwise
  // (the value then untouched).
  int ScanFieldLong(int field, LONG& value) const;
  int ScanFieldDouble(int field, double& value) const;

 private:
  char delimiter_;
  bool merge_;
  std::vector<char> line_;          // the fields, each ended by a zero byte
  std::vector<const char*> fields_; // start of each field, null when empty
  int count_ = 0;
};
