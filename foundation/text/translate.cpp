/*
 * Turns texts of the form "#id:English" into the current language. TranslateText splits off the id
 * and the English fallback, and the shared cache looks the id up under its lock. On a miss
 * ReadLanguageText searches the hash table in PMLang.dat, and the text found or the fallback is
 * stored for later lookups. Reading the file header can also set the interface charset, which
 * GetUiCharset otherwise derives from the code page. The charset and the folder source are
 * atomics, since they are also used outside the cache's lock.
 */
#include "foundation/text/translate.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <string>

#include "foundation/settings/folders.h"
#include "platform/files.h"
#include "platform/locale.h"

namespace {

// The font charset of the user interface; 1 (DEFAULT_CHARSET) until decided.
std::atomic<DWORD> g_uiCharset{DEFAULT_CHARSET};

CString DefaultLanguageFolder() { return GetLanguageFolder(); }
std::atomic<LanguageFolderSource> g_languageFolderSource{&DefaultLanguageFolder};

// The header is two 32-bit numbers, slot count and kind; a slot is three: id, text offset and text
// length in characters.
constexpr std::int64_t kHeaderSize = 8;
constexpr std::int64_t kSlotSize = 12;

// Shifts unsigned values, since a high byte of 0x80 or more would overflow a signed int; four 0xff
// bytes give -1, the mark of an empty slot.
std::int32_t LittleEndian32(const unsigned char* p) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                                   (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24));
}

// The language file, open for reading and closed again whatever the outcome.
class CLanguageFile {
 public:
  explicit CLanguageFile(const CString& path)
      : handle_(CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {
    if (handle_ != INVALID_HANDLE_VALUE) {
      DWORD high = 0;
      const DWORD low = GetFileSize(handle_, &high);
      // INVALID_FILE_SIZE can also be the low half of a real size, so the last error decides. On
      // failure the size stays -1, and ReadLanguageText then refuses every text.
      if (low != INVALID_FILE_SIZE || GetLastError() == ERROR_SUCCESS) {
        size_ = static_cast<std::int64_t>((static_cast<std::uint64_t>(high) << 32) | low);
      }
    }
  }
  ~CLanguageFile() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  CLanguageFile(const CLanguageFile&) = delete;
  CLanguageFile& operator=(const CLanguageFile&) = delete;

  bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
  std::int64_t Size() const { return size_; }

  // Reads exactly `count` bytes at the absolute position; false on a failed
  // or short read.
  bool ReadAt(std::int64_t position, void* buffer, DWORD count) {
    if (position < 0) return false;
    LONG high = static_cast<LONG>(position >> 32);
    SetLastError(ERROR_SUCCESS);
    if (SetFilePointer(handle_, static_cast<LONG>(position & 0xffffffff), &high, FILE_BEGIN) ==
            INVALID_SET_FILE_POINTER &&
        GetLastError() != ERROR_SUCCESS) {
      return false;
    }
    DWORD read = 0;
    return ReadFile(handle_, buffer, count, &read, nullptr) && read == count;
  }

 private:
  HANDLE handle_;
  std::int64_t size_ = -1;
};

// The id's home slot in a table of n slots: the fraction of ln(id + 2) x 10^6,
// times n. False when id + 2, taken as a signed 32-bit number, has no logarithm.
bool HomeSlot(UINT id, std::int32_t n, std::int32_t& slot) {
  const std::int32_t shifted = static_cast<std::int32_t>(id + 2u);
  if (shifted <= 0) return false;
  // Id 1 gives ln 3 x 10^6 = 1098612.288..., so with 100 slots the search starts at 28. The file
  // must be laid out by the same formula, or a search can meet an empty slot before its id.
  const double x = std::log(static_cast<double>(shifted)) * 1000000.0;
  const double t = static_cast<double>(static_cast<std::int32_t>(x));
  const double f = x - t;
  slot = static_cast<std::int32_t>(f * static_cast<double>(n));
  if (slot < 0 || slot >= n) slot = 0;
  return true;
}

}  // namespace

const char16_t* TranslateText(const char16_t* text) {
  if (!text) return u"";
  if (text[0] != u'#') return text;
  UINT id = 0;
  const char16_t* p = text + 1;
  for (; *p >= u'0' && *p <= u'9'; ++p) id = id * 10u + static_cast<UINT>(*p - u'0');
  // "#12:Open" gives id 12 and "Open"; "#12" without a colon falls back to the whole text.
  const char16_t* english = (*p == u':') ? p + 1 : text;
  if (id == 0) return english;
  return GetTranslationCache().LookupTranslation(id, english);
}

const char16_t* CTranslationCache::LookupTranslation(UINT id, const char16_t* english) {
  const int key = static_cast<int>(id);
  // The lock also covers the file read, so two threads cannot add the same id twice. A fallback is
  // stored too: later calls get the first caller's English even if they pass another.
  std::lock_guard<std::mutex> guard(lock_);
  if (const CString* cached = texts_.Find(key)) return cached->GetString();
  CString text;
  if (!ReadLanguageText(id, text)) text = english ? english : u"";
  return texts_.Add(key, text)->value.GetString();
}

CTranslationCache& GetTranslationCache() {
  static CTranslationCache cache;
  return cache;
}

bool ReadLanguageText(UINT id, CString& text) {
  const CString folder = g_languageFolderSource.load()();
  // No language folder means English: the device root is never searched.
  if (folder.IsEmpty()) return false;
  CString path = folder;
  if (path[path.GetLength() - 1] != u'\\') path += u'\\';
  path += u"PMLang.dat";

  CLanguageFile file(path);
  if (!file.IsOpen()) return false;
  unsigned char header[8];
  if (!file.ReadAt(0, header, sizeof header)) return false;
  const std::int32_t slotCount = LittleEndian32(header);
  const std::int32_t kind = LittleEndian32(header + 4);
  // The charset is set before the search, so it takes effect even when the id is not in the table.
  // Kind 0 leaves it alone.
  if (kind == 1) SetUiCharset(ANSI_CHARSET);
  else if (kind >= 2) SetUiCharset(static_cast<BYTE>(kind & 0xff));

  if (slotCount < 1) return false;
  std::int32_t slot = 0;
  if (!HomeSlot(id, slotCount, slot)) return false;

  std::int32_t textOffset = -1, textLength = -1;
  bool found = false;
  // Linear probing with wrap-around; the bound ends the search in a full table that lacks the id.
  for (std::int32_t probes = 0; probes < slotCount; ++probes) {
    unsigned char entry[12];
    if (!file.ReadAt(kHeaderSize + kSlotSize * slot, entry, sizeof entry)) return false;
    const std::int32_t slotId = LittleEndian32(entry);
    if (slotId == static_cast<std::int32_t>(id)) {
      textOffset = LittleEndian32(entry + 4);
      textLength = LittleEndian32(entry + 8);
      found = true;
      break;
    }
    if (slotId == -1) return false;
    slot = (slot + 1 == slotCount) ? 0 : slot + 1;
  }
  if (!found) return false;

  // A text that would run past the end of the file counts as absent.
  const std::int64_t bytes = static_cast<std::int64_t>(textLength) * (kind == 0 ? 1 : 2);
  if (textOffset < 0 || textLength < 0 || textOffset + bytes > file.Size()) return false;
  std::string raw(static_cast<size_t>(bytes), '\0');
  if (bytes > 0 && !file.ReadAt(textOffset, raw.data(), static_cast<DWORD>(bytes))) return false;

  if (kind == 0) {
    // 8-bit text in the device's ANSI code page; it ends at a zero byte.
    text = platform::AnsiCodePageToWide(std::string_view(raw.c_str()));
  } else {
    std::u16string units;
    units.reserve(static_cast<size_t>(textLength));
    for (std::int64_t i = 0; i + 1 < bytes; i += 2) {
      const char16_t unit = static_cast<char16_t>(static_cast<unsigned char>(raw[static_cast<size_t>(i)]) |
                                                  (static_cast<unsigned char>(raw[static_cast<size_t>(i + 1)]) << 8));
      if (unit == 0) break;
      units += unit;
    }
    text = CString(std::move(units));
  }
  return true;
}

BYTE GetUiCharset() {
  DWORD charset = g_uiCharset.load();
  if (charset == DEFAULT_CHARSET) {
    charset = CharsetOfCodePage(GetACP());
    g_uiCharset.store(charset);
  }
  return static_cast<BYTE>(charset);
}

void SetUiCharset(BYTE charset) { g_uiCharset.store(charset); }

// Returns the former source so a caller can put it back; null selects the default. Texts already
// cached stay as they are.
LanguageFolderSource SetLanguageFolderSource(LanguageFolderSource source) {
  return g_languageFolderSource.exchange(source ? source : &DefaultLanguageFolder);
}
