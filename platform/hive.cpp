/*
 * Keeps the registry in a text file of .reg form and brings it back at start-up.
 * LoadRegistryHive() goes first: it clears the registry, parses the file and records the path,
 * whether saving is blocked, and the change count. SaveRegistryHive() formats the entire registry
 * again and writes it through CAtomicFile, while RegFlushKey() calls it only if the change count
 * has moved. One mutex guards the recorded state and is held through a whole load or save. The
 * writing and reading halves must stay in step, since ParseText() has to read back what
 * AppendValue() writes.
 */
#include "platform/hive.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

#include "platform/files.h"
#include "platform/registry.h"

namespace platform {

namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
// It starts with ';', so other readers of the format take it for a comment. Here it proves that
// the file was written to its end.
constexpr std::string_view kEndLine = "; end of registry";
constexpr size_t kWrapColumn = 76;

std::mutex g_hiveMutex;
CString g_hivePath;
// The hive could not be read at start-up and is left as it is: every save
// fails (and says so) rather than drop the changes in silence.
bool g_hiveBlocked = false;
// RegChangeCount() as of the last load or successful save; equal counts mean there is nothing to
// write.
std::uint64_t g_savedChangeCount = 0;

struct RootName {
  const char* name;
  HKEY key;
};
const RootName kRoots[] = {
    {"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
    {"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
    {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
    {"HKEY_USERS", HKEY_USERS},
};

// ---- writing --------------------------------------------------------------

void AppendQuoted(std::string& out, std::u16string_view text) {
  out += '"';
  for (char c : ToUtf8(text)) {
    // Working on single bytes is enough, as no byte of a multi-byte UTF-8 character equals a quote
    // or a backslash. C:\a is written as "C:\\a".
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
}

// The text of a REG_SZ value when it can be written as a quoted text that
// reads back to the same bytes.
bool TextOfStringValue(const std::vector<BYTE>& data, std::u16string& text) {
  if (data.size() < 2 || data.size() % 2 != 0) return false;
  text.assign(data.size() / 2 - 1, u'\0');
  std::memcpy(text.data(), data.data(), text.size() * 2);
  char16_t last;
  std::memcpy(&last, data.data() + data.size() - 2, 2);
  // Without a terminator the value goes out as hex, since ParseText() adds one to every quoted
  // text and the bytes would differ.
  if (last != 0) return false;
  for (char16_t c : text)
    if (c < 0x20) return false;  // also an inner terminator
  return FromUtf8(ToUtf8(text)).view() == std::u16string_view(text);
}

void AppendHex(std::string& out, const std::vector<BYTE>& data) {
  size_t column = out.size() - (out.rfind('\n') == std::string::npos ? 0 : out.rfind('\n') + 1);
  char buf[4];
  for (size_t i = 0; i < data.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%02x", data[i]);
    out += buf;
    column += 2;
    if (i + 1 < data.size()) {
      out += ',';
      ++column;
      // After a break a line holds 25 bytes: 2 columns of indent plus 25 times 3 make 77, the
      // first sum past the limit. The test runs only when another byte follows, so a list never
      // ends in a backslash.
      if (column >= kWrapColumn) {
        out += "\\\r\n  ";
        column = 2;
      }
    }
  }
}

void AppendValue(std::string& out, const RegValueSnapshot& v) {
  if (v.name.IsEmpty()) {
    out += '@';
  } else {
    AppendQuoted(out, v.name.view());
  }
  out += '=';
  std::u16string text;
  // The short forms are used only when they give back the same bytes. A REG_DWORD of 3 bytes, or a
  // text with a line break, goes out as hex with its type number, so odd data keeps its type and
  // content.
  if (v.type == REG_SZ && TextOfStringValue(v.data, text)) {
    AppendQuoted(out, text);
  } else if (v.type == REG_DWORD && v.data.size() == 4) {
    DWORD d;
    std::memcpy(&d, v.data.data(), 4);
    char buf[16];
    std::snprintf(buf, sizeof buf, "dword:%08x", static_cast<unsigned>(d));
    out += buf;
  } else {
    if (v.type == REG_BINARY) {
      out += "hex:";
    } else {
      char buf[24];
      std::snprintf(buf, sizeof buf, "hex(%x):", static_cast<unsigned>(v.type));
      out += buf;
    }
    AppendHex(out, v.data);
  }
  out += "\r\n";
}

// ---- reading --------------------------------------------------------------

struct ParsedValue {
  CString name;
  DWORD type;
  std::vector<BYTE> data;
};
struct ParsedKey {
  HKEY root;
  CString path;  // below the root
  std::vector<ParsedValue> values;
};

bool HasControlCharacter(const CString& name) {
  for (char16_t c : name.view())
    if (c < 0x20) return true;
  return false;
}

bool Fail(CString* problem, size_t line, const char* what) {
  if (problem) *problem = FormatString(u"line %d: %s", static_cast<int>(line), CString(what).GetString());
  return false;
}

// A quoted text starting at pos (on the opening quote); pos ends after the closing quote.
bool ReadQuoted(std::string_view line, size_t& pos, CString& out) {
  if (pos >= line.size() || line[pos] != '"') return false;
  std::string bytes;
  for (++pos; pos < line.size(); ++pos) {
    char c = line[pos];
    if (c == '"') {
      ++pos;
      CString text = FromUtf8(bytes);
      if (ToUtf8(text.view()) != bytes) return false;  // not valid UTF-8
      out = text;
      return true;
    }
    if (c == '\\') {
      if (++pos >= line.size()) return false;
      c = line[pos];
      if (c != '\\' && c != '"') return false;
    }
    bytes += c;
  }
  return false;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An empty text is a valid list of no bytes, which is how a value without data is stored. Blanks
// around a byte are skipped, and a comma must have something after it: "0a, ff" gives 10 and 255,
// "0a," fails.
bool ReadHexList(std::string_view text, std::vector<BYTE>& out) {
  out.clear();
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i + 2 > text.size()) return false;
    int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<BYTE>(hi * 16 + lo));
    i += 2;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i == text.size()) break;
    if (text[i] != ',' || i + 1 == text.size()) return false;
    ++i;
  }
  return true;
}

bool ReadHexNumber(std::string_view text, DWORD& out, size_t maxDigits) {
  // Eight hex digits are the most a DWORD holds, so with the callers' limit of 8 the sum cannot
  // overflow.
  if (text.empty() || text.size() > maxDigits) return false;
  out = 0;
  for (char c : text) {
    int d = HexDigit(c);
    if (d < 0) return false;
    out = out * 16 + static_cast<DWORD>(d);
  }
  return true;
}

// The views point into text, which must outlive them. A final line break adds no empty line:
// "a\r\nb\r\n" gives two lines.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

bool ParseKeyLine(std::string_view line, ParsedKey& key) {
  // The last bracket closes the line, so a key name may hold one itself: [HKEY_USERS\a]b] has the
  // path a]b.
  size_t close = line.rfind(']');
  if (line.size() < 3 || line.front() != '[' || close != line.size() - 1) return false;
  CString full = FromUtf8(line.substr(1, close - 1));
  if (ToUtf8(full.view()) != line.substr(1, close - 1)) return false;
  int slash = full.Find(u'\\');
  CString rootName = slash < 0 ? full : full.Left(slash);
  key.root = nullptr;
  for (const RootName& r : kRoots)
    if (rootName == CString(r.name)) key.root = r.key;
  if (!key.root) return false;
  key.path = slash < 0 ? CString() : full.Mid(slash + 1);
  return true;
}

bool ParseText(std::string_view text, std::vector<ParsedKey>& keys, CString* problem) {
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF && static_cast<unsigned char>(text[1]) == 0xBB &&
      static_cast<unsigned char>(text[2]) == 0xBF)
    text.remove_prefix(3);
  std::vector<std::string_view> lines = SplitLines(text);
  if (lines.empty() || lines[0] != kHeader) return Fail(problem, 1, "not a registry file");
  bool ended = false;
  for (size_t i = 1; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    const size_t number = i + 1;
    if (ended) {
      if (!line.empty()) return Fail(problem, number, "text after the end of the registry");
      continue;
    }
    if (line.empty()) continue;
    // Must be tested before the comment check below, which would swallow it.
    if (line == kEndLine) {
      ended = true;
      continue;
    }
    if (line.front() == ';') continue;
    if (line.front() == '[') {
      ParsedKey key;
      if (!ParseKeyLine(line, key) || HasControlCharacter(key.path)) return Fail(problem, number, "bad key line");
      keys.push_back(std::move(key));
      continue;
    }
    if (keys.empty()) return Fail(problem, number, "value outside a key");
    ParsedValue value;
    size_t pos = 0;
    if (line.front() == '@') {
      pos = 1;
    } else if (!ReadQuoted(line, pos, value.name) || HasControlCharacter(value.name)) {
      return Fail(problem, number, "bad value name");
    }
    if (pos >= line.size() || line[pos] != '=') return Fail(problem, number, "'=' missing");
    std::string_view data = line.substr(pos + 1);
    if (!data.empty() && data.front() == '"') {
      size_t p = 0;
      CString s;
      if (!ReadQuoted(data, p, s) || p != data.size()) return Fail(problem, number, "bad text value");
      value.type = REG_SZ;
      // The extra zeroed unit is the terminator: "A" becomes 41 00 00 00.
      value.data.resize((static_cast<size_t>(s.GetLength()) + 1) * 2, 0);
      std::memcpy(value.data.data(), s.GetString(), static_cast<size_t>(s.GetLength()) * 2);
    } else if (data.substr(0, 6) == "dword:") {
      DWORD d;
      if (!ReadHexNumber(data.substr(6), d, 8)) return Fail(problem, number, "bad dword value");
      value.type = REG_DWORD;
      value.data.resize(4);
      std::memcpy(value.data.data(), &d, 4);
    } else if (data.substr(0, 3) == "hex") {
      size_t colon = data.find(':');
      if (colon == std::string_view::npos) return Fail(problem, number, "bad hex value");
      std::string_view kind = data.substr(3, colon - 3);
      value.type = REG_BINARY;
      if (!kind.empty()) {
        if (kind.size() < 3 || kind.front() != '(' || kind.back() != ')' ||
            !ReadHexNumber(kind.substr(1, kind.size() - 2), value.type, 8))
          return Fail(problem, number, "bad value type");
      }
      std::string list(data.substr(colon + 1));
      // A list that ends with "\" goes on in the next line.
      while (!list.empty() && list.back() == '\\') {
        list.pop_back();
        // Advancing i here also keeps the outer loop from reading the continuation lines again;
        // number still points at the first line for messages.
        if (++i >= lines.size()) return Fail(problem, number, "hex list cut short");
        std::string_view next = lines[i];
        while (!next.empty() && (next.front() == ' ' || next.front() == '\t')) next.remove_prefix(1);
        list += next;
      }
      if (!ReadHexList(list, value.data)) return Fail(problem, number, "bad hex list");
    } else {
      return Fail(problem, number, "unknown value kind");
    }
    keys.back().values.push_back(std::move(value));
  }
  // Without the end line the parse fails even if every line was good, so a file cut before it does
  // not load as a smaller registry.
  if (!ended) return Fail(problem, lines.size(), "the end of the registry is missing (file cut short)");
  return true;
}

bool WriteHiveFile(const CString& devicePath, const std::string& text) {
  const std::u16string_view view = devicePath.view();
  const size_t cut = view.find_last_of(u"\\/");
  if (cut != std::u16string_view::npos && cut > 0 && !CreateDeviceFolders(view.substr(0, cut))) return false;
  CAtomicFile file;
  // The steps stop at the first failure, so Commit() is reached only after the whole text was
  // written.
  return file.Open(devicePath) && file.Write(text.data(), text.size()) && file.Commit();
}

}  // namespace

std::string FormatRegistryHive() {
  std::vector<CString> keys = RegKeyPaths();
  std::vector<RegValueSnapshot> values = RegSnapshot();
  std::map<std::u16string, std::vector<const RegValueSnapshot*>> byKey;
  // The map holds pointers into values, which must not change while section() is in use.
  for (const RegValueSnapshot& v : values) byKey[v.keyPath.str()].push_back(&v);

  std::string out(kHeader);
  out += "\r\n\r\n";
  // Keys without values are written too, so that empty keys come back on load.
  auto section = [&](const CString& path) {
    out += '[';
    out += ToUtf8(path.view());
    out += "]\r\n";
    auto it = byKey.find(path.str());
    if (it != byKey.end())
      for (const RegValueSnapshot* v : it->second) AppendValue(out, *v);
    out += "\r\n";
  };
  // Values directly in a root key come first, then every key in creation order.
  for (const RootName& r : kRoots)
    if (byKey.count(CString(r.name).str())) section(CString(r.name));
  for (const CString& k : keys) section(k);
  out += kEndLine;
  out += "\r\n";
  return out;
}

// Adds to the registry without clearing it. A syntax error leaves the registry as it was, but a
// key that cannot be created stops the work halfway; LoadRegistryHive() then clears the remains.
bool ParseRegistryHive(std::string_view text, CString* problem) {
  std::vector<ParsedKey> keys;
  if (!ParseText(text, keys, problem)) return false;
  for (const ParsedKey& k : keys) {
    HKEY h;
    if (RegCreateKeyExW(k.root, k.path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr) != ERROR_SUCCESS) {
      if (problem) *problem = u"bad key name: " + k.path;
      return false;
    }
    for (const ParsedValue& v : k.values) {
      RegSetValueExW(h, v.name, 0, v.type, v.data.data(), static_cast<DWORD>(v.data.size()));
    }
    RegCloseKey(h);
  }
  return true;
}

HiveLoad LoadRegistryHive(const CString& devicePath, CString* problem) {
  std::lock_guard<std::mutex> lock(g_hiveMutex);
  if (problem) problem->Empty();
  RegClearAll();
  g_hivePath.Empty();

  std::string text;
  HiveLoad result;
  if (ReadWholeFile(devicePath, text)) {
    CString why;
    if (ParseRegistryHive(text, &why)) {
      result = HiveLoad::kLoaded;
    } else {
      // Keep the damaged file for a person to look at; start on the defaults.
      RegClearAll();
      CString aside = devicePath + u".damaged";
      bool moved = false;
      // Every damaged copy is kept: "<name>.damaged", then "<name>.damaged.2" ...
      for (int n = 2; n <= 1000; ++n) {
        // With flags 0 an existing file is not replaced. aside gets its next name only after a
        // failed try, so on success it still names the place the file went to.
        moved = MoveFileExW(devicePath, aside, 0) != 0;
        if (moved || GetLastError() != ERROR_ALREADY_EXISTS) break;
        aside = devicePath + FormatString(u".damaged.%d", n);
      }
      if (problem) *problem = why + (moved ? u"; kept as " + aside : CString(u"; could not be moved aside"));
      // A damaged file that is still in its place counts as unreadable, so that no save can
      // overwrite it.
      result = moved ? HiveLoad::kDamaged : HiveLoad::kUnreadable;
    }
  } else if (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND) {
    // No file yet is an ordinary start: the registry is empty and saving is allowed.
    result = HiveLoad::kNoHive;
  } else {
    if (problem) *problem = FormatString(u"cannot be read (error %lu)", static_cast<unsigned long>(GetLastError()));
    result = HiveLoad::kUnreadable;
  }
  g_hivePath = devicePath;
  g_hiveBlocked = result == HiveLoad::kUnreadable;
  // Taken after the registry was filled, so that loading alone does not make RegFlushKey() write
  // the file.
  g_savedChangeCount = RegChangeCount();
  return result;
}

bool SaveRegistryHive() {
  std::lock_guard<std::mutex> lock(g_hiveMutex);
  if (g_hivePath.IsEmpty()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (g_hiveBlocked) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  // Count before taking the text: a change made meanwhile is written next time.
  std::uint64_t count = RegChangeCount();
  // On failure the saved count stays, so the next RegFlushKey() tries again.
  if (!WriteHiveFile(g_hivePath, FormatRegistryHive())) return false;
  g_savedChangeCount = count;
  return true;
}

CString GetRegistryHivePath() {
  std::lock_guard<std::mutex> lock(g_hiveMutex);
  return g_hivePath;
}

// Saves nothing itself. Afterwards SaveRegistryHive() fails with ERROR_INVALID_HANDLE, while
// RegFlushKey() reports success without writing.
void DetachRegistryHive() {
  std::lock_guard<std::mutex> lock(g_hiveMutex);
  g_hivePath.Empty();
  g_hiveBlocked = false;
}

}  // namespace platform

// The key is ignored: a flush writes the entire hive or, if nothing changed, nothing.
LONG RegFlushKey(HKEY) {
  {
    // The lock must end with this block: SaveRegistryHive() takes the same mutex, which is not
    // recursive.
    std::lock_guard<std::mutex> lock(platform::g_hiveMutex);
    if (platform::g_hivePath.IsEmpty() || platform::RegChangeCount() == platform::g_savedChangeCount)
      return ERROR_SUCCESS;
  }
  return platform::SaveRegistryHive() ? ERROR_SUCCESS : static_cast<LONG>(GetLastError());
}
