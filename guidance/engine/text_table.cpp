/*
 * Looks up messages by number in a comma-separated text file whose first line names the languages.
 * Open finds the language's column and indexes every later line by a ten-character key and the
 * byte offset of that column's field. GetText then seeks to the offset and parses the field again,
 * so the texts stay on disk and the file stays open. All reading shares one handle, one buffer and
 * the end-of-line and end-of-file flags, so each step depends on where the last ReadField stopped.
 */
#include "guidance/engine/text_table.h"

#include <cstdio>
#include <cstring>

#include "foundation/settings/folders.h"
#include "platform/files.h"
#include "platform/window.h"

namespace {

// The key comes first because the sorted array compares elements from their first byte. Ten key
// bytes, two fillers and the offset make 16.
struct IndexEntry {
  char key[10];
  char zero;
  char spare;
  std::uint32_t offset;
};
static_assert(sizeof(IndexEntry) == 16);

CString TablePath(const CString& fileName) {
  CString folder = GetProgramFolder();
  if (folder.IsEmpty() || folder[folder.GetLength() - 1] != u'\\') folder += u"\\";
  return folder + fileName;
}

// Pads with zeros on the left so that byte order equals numeric order: "42" becomes "0000000042".
// Trailing spaces are dropped, "123456789012" keeps "3456789012", and a blank number gives ten
// zeros. The key has no terminator.
void MakeKey(const char* number, char (&key)[10]) {
  std::size_t n = std::strlen(number);
  while (n > 0 && number[n - 1] == ' ') --n;
  // Longer numbers keep their last ten characters.
  const char* start = n > 10 ? number + (n - 10) : number;
  if (n > 10) n = 10;
  std::memset(key, '0', 10);
  std::memcpy(key + (10 - n), start, n);
}

bool SameNoCase(const char* a, const char16_t* b) {
  for (;; ++a, ++b) {
    // The cast stops bytes above 127 from being sign-extended. Only the letters A to Z are folded.
    char16_t x = static_cast<unsigned char>(*a), y = *b;
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    if (x != y) return false;
    if (!x) return true;
  }
}

}  // namespace

zephalNavTextTable::zephalNavTextTable() : m_file(INVALID_HANDLE_VALUE) { m_index.Init(); }

zephalNavTextTable::~zephalNavTextTable() {
  CloseFile();
  m_index.Free();
}

void zephalNavTextTable::CloseFile() {
  if (m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
  m_file = INVALID_HANDLE_VALUE;
  // Emptying the buffer matters when another file is opened: Seek would otherwise take old bytes
  // for the new file's contents.
  m_bufferStart = m_bufferLength = m_bufferPos = 0;
}

bool zephalNavTextTable::OpenFile(const CString& fileName) {
  CloseFile();
  m_file = CreateFileW(TablePath(fileName), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
  m_unopenedPath = m_file == INVALID_HANDLE_VALUE ? CString(TablePath(fileName)) : CString();
  m_unopenedError = m_file == INVALID_HANDLE_VALUE ? GetLastError() : 0;
  return m_file != INVALID_HANDLE_VALUE;
}

bool zephalNavTextTable::Seek(std::uint32_t offset) {
  if (m_file == INVALID_HANDLE_VALUE) return false;
  // An offset within the buffered range, its end included, only moves the position. At the end,
  // the next GetByte refills from there.
  if (offset >= m_bufferStart && offset <= m_bufferStart + m_bufferLength) {
    m_bufferPos = offset - m_bufferStart;
    return true;
  }
  if (SetFilePointer(m_file, static_cast<LONG>(offset), nullptr, FILE_BEGIN) == 0xFFFFFFFFu) return false;
  m_bufferStart = offset;
  m_bufferLength = 0;
  m_bufferPos = 0;
  return true;
}

int zephalNavTextTable::GetByte() {
  if (m_bufferPos >= m_bufferLength) {
    if (m_file == INVALID_HANDLE_VALUE) return -1;
    // The next block starts where the last one ended. After a failed read the length is 0, so
    // further calls do not move past the end.
    m_bufferStart += m_bufferLength;
    m_bufferPos = 0;
    m_bufferLength = 0;
    DWORD read = 0;
    if (SetFilePointer(m_file, static_cast<LONG>(m_bufferStart), nullptr, FILE_BEGIN) == 0xFFFFFFFFu ||
        !ReadFile(m_file, m_buffer, sizeof m_buffer, &read, nullptr) || read == 0)
      return -1;
    m_bufferLength = read;
  }
  return m_buffer[m_bufferPos++];
}

// Can undo one GetByte: even right after a refill the position is at least 1. A second step back
// at the start of a buffer would do nothing.
void zephalNavTextTable::UngetByte() {
  if (m_bufferPos > 0) --m_bufferPos;
}

// Returns m_field, which the next call overwrites. Quotes protect commas, and a doubled quote
// stands for one: "a ""b"", c" reads as a "b", c. Bytes beyond kMaxField are consumed but dropped.
const char* zephalNavTextTable::ReadField() {
  m_endOfLine = false;
  m_endOfFile = false;
  std::size_t length = 0;
  bool quoted = false;
  bool first = true;
  auto put = [&](char c) {
    if (length < static_cast<std::size_t>(kMaxField)) m_field[length++] = c;
  };
  for (;;) {
    int c = GetByte();
    if (c < 0) {
      m_endOfLine = m_endOfFile = true;
      break;
    }
    if (c == '\\') {
      const int next = GetByte();
      if (next == 'n') {
        put('\n');
      } else if (next == 'r') {
        put('\r');
      } else {
        put('\\');
        if (next >= 0) UngetByte();
      }
      first = false;
      continue;
    }
    // Tested before the quotes, so a quoted field cannot span lines; a break inside a text is
    // written as a backslash and n. A second line-end byte is swallowed, which makes a CR LF pair
    // one line end.
    if (c == '\r' || c == '\n') {
      const int next = GetByte();
      if (next >= 0 && next != '\r' && next != '\n') UngetByte();
      m_endOfLine = true;
      if (next < 0) m_endOfFile = true;
      break;
    }
    if (first && c == '"') {
      quoted = true;
      first = false;
      continue;
    }
    first = false;
    if (quoted && c == '"') {
      const int next = GetByte();
      if (next == '"') {
        put('"');
        continue;
      }
      if (next >= 0) UngetByte();
      quoted = false;
      continue;
    }
    if (!quoted && c == ',') break;
    put(static_cast<char>(c));
  }
  m_field[length] = 0;
  return m_field;
}

void zephalNavTextTable::SkipLine() {
  while (!m_endOfLine) ReadField();
}

bool zephalNavTextTable::ReadLanguages(const CString& fileName) {
  // A separate reader leaves this table's own file position and flags alone.
  zephalNavTextTable reader;
  if (!reader.OpenFile(fileName)) return false;
  m_languageCount = 0;
  reader.ReadField();
  while (!reader.m_endOfLine) {
    const char* name = reader.ReadField();
    if (m_languageCount >= kMaxLanguages) {
      MessageBoxW(nullptr, u"Too many languages defined in language file.", u"Language Error", MB_OK);
      return false;
    }
    char16_t* slot = m_languages[m_languageCount++];
    int i = 0;
    for (; name[i] && i < 29; ++i) slot[i] = static_cast<unsigned char>(name[i]);
    slot[i] = 0;
  }
  return true;
}

// The number field is column 0, so in "No,English,German" German is column 2. The loop reads on
// after a match, leaving the file at the first message line, where Open continues.
bool zephalNavTextTable::FindColumn(const char* language) {
  if (!Seek(0)) return false;
  m_endOfLine = false;
  ReadField();
  int column = 0;
  bool found = false;
  while (!m_endOfLine) {
    const char* name = ReadField();
    ++column;
    std::u16string wide;
    for (const char* p = name; *p; ++p) wide.push_back(static_cast<unsigned char>(*p));
    if (!found && SameNoCase(language ? language : "", wide.c_str())) {
      m_column = column;
      found = true;
    }
  }
  return found;
}

bool zephalNavTextTable::Open(const CString& fileName, const char* language) {
  if (!OpenFile(fileName)) return false;
  // A failure here does not stop Open, since FindColumn reads the names from the file itself.
  ReadLanguages(fileName);
  if (!FindColumn(language)) return false;
  // Count the lines after the first.
  std::int32_t lines = 0;
  while (!m_endOfFile) {
    ++lines;
    do ReadField();
    while (!m_endOfLine);
  }
  if (!m_index.Create(lines, 100, sizeof(IndexEntry), CSortedArray::KeyBytes, 10, false)) return false;
  // Second pass: this rewinds, skips the language line and clears the end-of-file flag that the
  // counting loop left set.
  FindColumn(language);
  while (!m_endOfFile) {
    IndexEntry entry{};
    MakeKey(ReadField(), entry.key);
    // For column 2 this skips one field after the number, so Tell gives the start of the wanted
    // field.
    for (int i = 1; i < m_column && !m_endOfLine; ++i) ReadField();
    // A line with fewer fields than the column has no text in this language.
    entry.offset = m_endOfLine ? 0xFFFFFFFFu : Tell();
    // After a final CR LF the end of file is noticed only on one more, empty read, whose key is
    // all zeros. A message numbered 0 whose text follows is kept, because the end has not been
    // reached at that point.
    const bool blankLine = m_endOfFile && entry.key[9] == '0' && std::memcmp(entry.key, "0000000000", 10) == 0;
    if (!blankLine) {
      void* out = nullptr;
      // A number that occurs twice makes the whole Open fail.
      if (m_index.Insert(&entry, &out) != CSortedArray::InsertNew) return false;
    }
    SkipLine();
  }
  return true;
}

bool zephalNavTextTable::OpenA(const char* fileName, const char* language) {
  CString wide;
  for (const char* p = fileName; p && *p; ++p) wide += static_cast<char16_t>(static_cast<unsigned char>(*p));
  return Open(wide, language);
}

bool zephalNavTextTable::OpenDefault(const CString& fileName) {
  if (!OpenFile(fileName)) return false;
  ReadField();
  if (m_endOfLine) return false;
  // Copied into a string because Open reads fields itself and would overwrite the returned buffer.
  std::string name = ReadField();
  return Open(fileName, name.c_str());
}

// The result lives in one of three buffers used in turn, so it survives two further calls and is
// overwritten by the third. An unknown number shows a message box and gives an empty text.
const char* zephalNavTextTable::GetText(std::int32_t number) {
  char* buffer = m_texts[m_nextText];
  m_nextText = (m_nextText + 1) % 3;
  buffer[0] = 0;
  char digits[16];
  std::snprintf(digits, sizeof digits, "%010d", number);
  char key[10];
  MakeKey(digits, key);
  void* found = nullptr;
  if (!m_index.Find(key, &found)) {
    char message[64];
    std::snprintf(message, sizeof message, "Message %d not found (1)", number);
    std::u16string wide(message, message + std::strlen(message));
    MessageBoxW(nullptr, wide.c_str(), nullptr, MB_OK);
    return buffer;
  }
  IndexEntry entry;
  std::memcpy(&entry, found, sizeof entry);
  // A line without this language's field is known but has no text, so the result is empty and no
  // box appears.
  if (entry.offset == 0xFFFFFFFFu || !Seek(entry.offset)) return buffer;
  const char* field = ReadField();
  std::snprintf(buffer, 512, "%s", field);
  return buffer;
}

const char16_t* zephalNavTextTable::GetTextW(std::int32_t number) {
  char16_t* buffer = m_textsW[m_nextTextW];
  m_nextTextW = (m_nextTextW + 1) % 3;
  // Each call also uses up one of GetText's three buffers, which shortens the life of 8-bit
  // results still held.
  const CString wide = platform::AnsiCodePageToWide(GetText(number));
  std::size_t n = 0;
  // Stops at 511 units to leave room for the terminator.
  for (; n < 511 && n < static_cast<std::size_t>(wide.GetLength()); ++n) buffer[n] = wide[static_cast<int>(n)];
  buffer[n] = 0;
  return buffer;
}
