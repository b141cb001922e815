// The engine text table "znavText.csv": message numbers in the first column,
// one column of texts per language, the first line naming the languages. Only
// an index of number to file position stays in memory; each text is read
// from the open file when asked.
#pragma once

#include <cstdint>
#include <string>

#include "guidance/engine/sorted_array.h"
#include "platform/cstring.h"
#include "platform/types.h"

class zephalNavTextTable {
 public:
  static constexpr int kMaxLanguages = 9;
  static constexpr int kMaxField = 511;

  zephalNavTextTable();
  ~zephalNavTextTable();
  zephalNavTextTable(const zephalNavTextTable&) = delete;
  zephalNavTextTable& operator=(const zephalNavTextTable&) = delete;

  bool Open(const CString& fileName, const char* language);
  bool OpenA(const char* fileName, const char* language);
  bool OpenDefault(const CString& fileName);
  bool ReadLanguages(const CString& fileName);
  bool FindColumn(const char* language);
  const char* GetText(std::int32_t number);
  const char16_t* GetTextW(std::int32_t number);
  const char* ReadField();

  int GetLanguageCount() const { return m_languageCount; }
  const char16_t* GetLanguage(int i) const { return m_languages[i]; }
  int GetColumn() const { return m_column; }
  // When the last open failed because the file itself could not be opened:
  // its path and the system's error (an empty path otherwise).
  const CString& UnopenedPath() const { return m_unopenedPath; }
  DWORD UnopenedError() const { return m_unopenedError; }

 private:
  bool OpenFile(const CString& fileName);
  void CloseFile();
  int GetByte();
  void UngetByte();
  bool Seek(std::uint32_t offset);
  std::uint32_t Tell() const { return m_bufferStart + m_bufferPos; }
  void SkipLine();

  CSortedArray m_index;
  HANDLE m_file;
  int m_column = 1;
  bool m_endOfLine = false;
  bool m_endOfFile = false;
  char16_t m_languages[10][30] = {};
  int m_languageCount = 0;
  CString m_unopenedPath;
  DWORD m_unopenedError = 0;

  // A read buffer over the file.
  std::uint8_t m_buffer[4096];
  std::uint32_t m_bufferStart = 0;
  std::uint32_t m_bufferLength = 0;
  std::uint32_t m_bufferPos = 0;
  char m_field[kMaxField + 1] = {};

  char m_texts[3][512] = {};
  char16_t m_textsW[3][512] = {};
  int m_nextText = 0;
  int m_nextTextW = 0;
};
