#include "foundation/formats/ini_file.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "foundation/formats/file_error.h"
#include "foundation/settings/folders.h"
#include "foundation/text/file_utils.h"
#include "foundation/text/translate.h"
#include "platform/files.h"

namespace {

// Files refused for their size, by host path, with the size they had: a
// file that several readers open in turn (a layer's settings file) is
// reported once, until it changes or is read again.
std::mutex g_refusedLock;
std::map<std::string, std::uint64_t>& Refused() {
  static std::map<std::string, std::uint64_t> refused;
  return refused;
}

// True the first time this file, at its present size, is refused.
bool FirstRefusal(const CString& path) {
  const std::string host = platform::DeviceToHostPath(path.view());
  const std::uint64_t size = FileSizeOnDisk(path.GetString());
  std::lock_guard<std::mutex> hold(g_refusedLock);
  auto [at, added] = Refused().emplace(host, size);
  if (!added && at->second == size) return false;
  at->second = size;
  return true;
}

void ForgetRefusal(const CString& path) {
  const std::string host = platform::DeviceToHostPath(path.view());
  std::lock_guard<std::mutex> hold(g_refusedLock);
  Refused().erase(host);
}

// The order of the lists: names compared as lower case.
inline int Compare(std::u16string_view a, std::u16string_view b) { return platform::CompareNoCase(a, b); }

CString Widen(std::string_view bytes) {
  CString out;
  std::u16string& s = out.str();
  s.resize(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) s[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[i]));
  return out;
}

void AppendNarrow(std::string& out, std::u16string_view text) {
  for (char16_t c : text) out += static_cast<char>(c & 0xFF);
}

// What part of a line a text stands in.
enum class IniPart { kSection, kKey, kValue };

// True when the text, written as it stands, reads back as the same text in
// the same place: no line end or zero byte anywhere, no "]" in a section
// name, no "=" in a key nor "[" at its start, no control character at the
// end of a value (the reader drops those).
bool ReadsBackAsWritten(std::u16string_view text, IniPart part) {
  std::string bytes;
  AppendNarrow(bytes, text);
  if (bytes.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) return false;
  switch (part) {
    case IniPart::kSection: return bytes.find(']') == std::string::npos;
    case IniPart::kKey: return bytes.find('=') == std::string::npos && (bytes.empty() || bytes[0] != '[');
    case IniPart::kValue: return bytes.empty() || static_cast<unsigned char>(bytes.back()) >= 32;
  }
  return false;
}

}  // namespace

// ---- section

CIniEntry* CIniSection::FindEntry(const char16_t* key) {
  const std::u16string_view k(key ? key : u"");
  auto it = std::lower_bound(entries_.begin(), entries_.end(), k,
                             [](const CIniEntry& e, std::u16string_view v) { return Compare(e.key.view(), v) < 0; });
  if (it != entries_.end() && Compare(it->key.view(), k) == 0) return &*it;
  return nullptr;
}

void CIniSection::Set(const CString& key, const CString& value) {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key.view(),
                             [](const CIniEntry& e, std::u16string_view v) { return Compare(e.key.view(), v) < 0; });
  if (it != entries_.end() && Compare(it->key.view(), key.view()) == 0) {
    it->value = value;
    return;
  }
  entries_.insert(it, CIniEntry{key, value});
  keysStale_ = true;
}

bool CIniSection::Remove(const char16_t* key) {
  CIniEntry* e = FindEntry(key);
  if (!e) return false;
  entries_.erase(entries_.begin() + (e - entries_.data()));
  keysStale_ = true;
  return true;
}

const CTextList& CIniSection::GetKeys() {
  if (keysStale_) {
    keys_.RemoveAll();
    for (const CIniEntry& e : entries_) keys_.AddTail(e.key);
    keysStale_ = false;
  }
  return keys_;
}

// ---- file

CIniFile::CIniFile(const CString& fileName, bool addExtension, size_t maxBytes) : maxBytes_(maxBytes) {
  path_ = ResolveDataPath(fileName);
  if (addExtension && (path_.GetLength() < 4 || path_.Right(4) != CString(u".ini"))) path_ += u".ini";
  Load();
}

CIniFile::~CIniFile() {
  if (changed_) Save();
}

void CIniFile::ReportError(const char16_t* reason, DWORD error) const {
  CString text;
  text.Format(u"%s\n%s\n%s: %ld", TranslateText(reason), path_.GetString(), TranslateText(u"#10002902:Error Code"),
              static_cast<LONG>(error));
  ReportFileError(text, TranslateText(u"#10002903:File Error"));
}

void CIniFile::Load() {
  // The size is checked before anything is read: a huge foreign file costs
  // no memory, and is never written over.
  // One call opens, reads and closes the file. A read that fails part-way is
  // reported as the file being unreadable; once every byte is in, closing a
  // file opened only for reading can lose nothing, so it is not reported and
  // the text "#10002904:Unable to close INI file after reading." never arises.
  std::string bytes;
  if (!platform::ReadWholeFile(path_, bytes, maxBytes_)) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_TOO_LARGE) {
      tooLarge_ = true;
      if (FirstRefusal(path_)) ReportError(u"The INI file is too large to be read; it is left as it is.", error);
    } else if (error != ERROR_FILE_NOT_FOUND) {
      ReportError(u"#10002901:Unable to open INI file for reading.", error);
    }
    return;
  }
  ForgetRefusal(path_);
  // Merged duplicate sections are written back at the end.
  if (Parse(bytes)) changed_ = true;
}

bool CIniFile::Parse(std::string_view bytes) {
  bool duplicate = false;
  CIniSection* current = nullptr;
  size_t pos = 0;
  endsInsideALine_ = false;
  while (pos < bytes.size()) {
    size_t end = bytes.find('\n', pos);
    std::string_view line = bytes.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    // A line cut between its carriage return and line feed is whole.
    const bool unended = end == std::string_view::npos && line.back() != '\r';
    pos = end == std::string_view::npos ? bytes.size() : end + 1;
    // A zero byte ends the line's text.
    line = line.substr(0, line.find('\0'));
    // Trailing control characters (the carriage return among them) go.
    while (!line.empty() && static_cast<unsigned char>(line.back()) < 32) line.remove_suffix(1);
    if (line.empty()) continue;
    endsInsideALine_ = unended;
    if (line[0] == '[') {
      std::string_view name = line.substr(1);
      const size_t close = name.find(']');
      if (close != std::string_view::npos) name = name.substr(0, close);
      const CString sectionName = Widen(name);
      current = Find(sectionName.view());
      if (current) {
        duplicate = true;
      } else {
        auto section = std::make_unique<CIniSection>(sectionName);
        current = section.get();
        sections_.insert(sections_.begin() + static_cast<std::ptrdiff_t>(SortedPlace(sectionName.view())), std::move(section));
        namesStale_ = true;
      }
      continue;
    }
    const size_t equals = line.find('=');
    if (!current || equals == std::string_view::npos) continue;  // comments and stray lines
    current->Set(Widen(line.substr(0, equals)), Widen(line.substr(equals + 1)));
  }
  return duplicate;
}

std::string CIniFile::Serialize() const {
  std::string bytes;
  for (const auto& section : sections_) {
    bytes += "\r\n[";
    AppendNarrow(bytes, section->GetName().view());
    bytes += "]\r\n";
    for (const CIniEntry& e : section->GetEntries()) {
      AppendNarrow(bytes, e.key.view());
      bytes += '=';
      AppendNarrow(bytes, e.value.view());
      bytes += "\r\n";
    }
  }
  return bytes;
}

bool CIniFile::Save() {
  changed_ = false;
  // A file refused for its size is left as it is, as its refusal said.
  if (tooLarge_) return false;
  const std::string bytes = Serialize();
  platform::CAtomicFile file;
  if (!file.Open(path_)) {
    ReportError(u"#10002905:Unable to open INI file for writing.", ::GetLastError());
    return false;
  }
  if (!file.Write(bytes.data(), bytes.size()) || !file.Commit()) {
    ReportError(u"#10002906:Unable to close INI file after writing.", ::GetLastError());
    return false;
  }
  return true;
}

bool CIniFile::SaveSoon() {
  changed_ = false;
  if (tooLarge_) return false;
  const std::string bytes = Serialize();
  if (!platform::WriteFileAtomicallySyncingSoon(path_, bytes.data(), bytes.size())) {
    ReportError(u"#10002906:Unable to close INI file after writing.", ::GetLastError());
    return false;
  }
  return true;
}

size_t CIniFile::SortedPlace(std::u16string_view name) const {
  auto it = std::lower_bound(sections_.begin(), sections_.end(), name,
                             [](const std::unique_ptr<CIniSection>& s, std::u16string_view v) {
                               return Compare(s->GetName().view(), v) < 0;
                             });
  return static_cast<size_t>(it - sections_.begin());
}

CIniSection* CIniFile::FindSection(const char16_t* name) const { return Find(name ? name : u""); }

CIniSection* CIniFile::Find(std::u16string_view n) const {
  const size_t at = SortedPlace(n);
  if (at < sections_.size() && Compare(sections_[at]->GetName().view(), n) == 0) return sections_[at].get();
  return nullptr;
}

CString CIniFile::GetString(const char16_t* section, const char16_t* key, const CString& defaultValue) const {
  CIniSection* s = FindSection(section);
  if (!s) return defaultValue;
  CIniEntry* e = s->FindEntry(key);
  return e ? e->value : defaultValue;
}

bool CIniFile::WriteString(const char16_t* section, const char16_t* key, const char16_t* value) {
  const std::u16string_view s16(section ? section : u""), k16(key ? key : u""), v16(value ? value : u"");
  if (!ReadsBackAsWritten(s16, IniPart::kSection) || !ReadsBackAsWritten(k16, IniPart::kKey) ||
      !ReadsBackAsWritten(v16, IniPart::kValue)) {
    ReportRefused(s16, k16);
    return false;
  }
  CIniSection* s = FindSection(section);
  if (!s) s = AddSection(section);
  s->Set(CString(k16), CString(v16));
  changed_ = true;
  return true;
}

void CIniFile::ReportRefused(std::u16string_view section, std::u16string_view key) const {
  CString text;
  text.Format(u"%s\n[%s] %s: a line break, a \"]\" in a section name or a \"=\" in a key cannot be stored in an "
              u"INI file; the value was not written.",
              path_.GetString(), CString(section).GetString(), CString(key).GetString());
  ReportFileError(text, TranslateText(u"#10002903:File Error"));
}

void CIniFile::WriteDouble(const char16_t* section, const char16_t* key, double value) {
  WriteString(section, key, FormatString(u"%.8lf", value));
}

void CIniFile::DeleteKey(const char16_t* section, const char16_t* key) {
  if (CIniSection* s = FindSection(section)) s->Remove(key);
  changed_ = true;
}

CIniSection* CIniFile::AddSection(const char16_t* name) {
  const CString n(name ? name : u"");
  if (!ReadsBackAsWritten(n.view(), IniPart::kSection)) {
    ReportRefused(n.view(), u"");
    return nullptr;
  }
  auto section = std::make_unique<CIniSection>(n);
  CIniSection* added = section.get();
  sections_.insert(sections_.begin() + static_cast<std::ptrdiff_t>(SortedPlace(n.view())), std::move(section));
  namesStale_ = true;
  changed_ = true;
  return added;
}

void CIniFile::DeleteSection(const char16_t* name) {
  const std::u16string_view n(name ? name : u"");
  const size_t at = SortedPlace(n);
  if (at < sections_.size() && Compare(sections_[at]->GetName().view(), n) == 0) {
    sections_.erase(sections_.begin() + static_cast<std::ptrdiff_t>(at));
    namesStale_ = true;
  }
  changed_ = true;
}

const CTextList& CIniFile::GetSectionNames() {
  if (namesStale_) {
    sectionNames_.RemoveAll();
    for (const auto& s : sections_) sectionNames_.AddTail(s->GetName());
    namesStale_ = false;
  }
  return sectionNames_;
}

const CTextList* CIniFile::GetSectionKeys(const char16_t* section) {
  CIniSection* s = FindSection(section);
  return s ? &s->GetKeys() : nullptr;
}
