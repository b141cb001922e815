/*
 * Turns settings into CMD_SETTING lines and applies such lines to the registry. For an export, the
 * format functions build lines from full key paths, and CSettingsExportFile gathers them in memory
 * between Open and Close. For an import, ApplySettingsFile feeds the file to CSettingsLineReader,
 * which writes the values at once but reloads the settings record only when a block ends. Finish
 * must therefore follow the last line, or the record misses the final block.
 */
#include "foundation/settings/settings_export.h"
#include "foundation/settings/settings_export_internal.h"

#include <cstring>

#include "foundation/settings/registry_keys.h"
#include "foundation/settings/settings_store.h"
#include "foundation/text/file_utils.h"
#include "foundation/text/text_utils.h"

namespace {

// Not owned: a save points it at its own local file object and sets it back to null before closing
// that file.
CSettingsExportFile* g_openExport = nullptr;

constexpr const char* kHeaderLines[] = {"PMB1", ";", "; Registry Settings", ";"};

// A text between double quotes: a quote inside is doubled; a line break or a
// zero character becomes a blank.
void AppendQuoted(CString& line, const CString& text) {
  line += u'"';
  for (char16_t c : text.view()) {
    // The extra quote goes in ahead of the character itself, so 6" pipe is written as "6"" pipe".
    if (c == u'"') line += u'"';
    if (c == u'\r' || c == u'\n' || c == 0) c = u' ';
    line += c;
  }
  line += u'"';
}

// Builds what both kinds of line share, up to the blank before the value. When the key gets no
// line, the caller's text stays as it was.
bool BeginLine(const CString& keyPath, const CString& name, CString& line) {
  CString key;
  if (!GetSettingsLineKey(keyPath, key)) return false;
  line = u"CMD_SETTING ";
  AppendQuoted(line, key);
  line += u' ';
  AppendQuoted(line, name);
  line += u' ';
  return true;
}

}  // namespace

bool GetSettingsLineKey(const CString& keyPath, CString& lineKey) {
  const CString programKey(kProgramKey);
  const CString prefix = programKey + u"\\";
  // Strictly longer, so the program key followed by a bare backslash does not count as a subkey
  // and ends in false.
  if (keyPath.GetLength() > prefix.GetLength() && keyPath.Left(prefix.GetLength()) == prefix) {
    lineKey = keyPath.Mid(prefix.GetLength());
    return true;
  }
  if (keyPath == programKey || keyPath == kMakerKey) {
    lineKey = keyPath;
    return true;
  }
  return false;
}

bool FormatNumberSettingLine(const CString& keyPath, const CString& name, LONG value, CString& line) {
  if (!BeginLine(keyPath, name, line)) return false;
  // Printed as signed: a stored 0xFFFFFFFF arrives here as -1 and is written as -1.
  line.AppendFormat(u"%ld NUMBER", value);
  return true;
}

bool FormatStringSettingLine(const CString& keyPath, const CString& name, const CString& text, CString& line) {
  if (!BeginLine(keyPath, name, line)) return false;
  AppendQuoted(line, text);
  line += u" STRING";
  return true;
}

bool CSettingsExportFile::Open(const CString& path) {
  path_ = path;
  text_.clear();
  if (!file_.Open(path)) return false;
  for (const char* header : kHeaderLines) {
    text_ += header;
    text_ += "\r\n";
  }
  return true;
}

void CSettingsExportFile::AppendLine(const CString& line) {
  // Each character as its low byte, as the line writer of the program's text files does.
  text_ += WideToAnsi(line.view());
  text_ += "\r\n";
}

bool CSettingsExportFile::Close() {
  bool ok = file_.Write(text_.data(), text_.size()) && file_.Commit();
  if (!ok) {
    // Abandon could overwrite the last error, so the error of the failed write is kept across it
    // for the caller to report.
    DWORD error = GetLastError();
    file_.Abandon();
    SetLastError(error);
  }
  text_.clear();
  return ok;
}

CSettingsExportFile* GetOpenSettingsExport() { return g_openExport; }
void SetOpenSettingsExport(CSettingsExportFile* file) { g_openExport = file; }

CSettingsLineReader::CSettingsLineReader() : tokenizer_(' ') {}

CSettingsLineReader::~CSettingsLineReader() = default;

bool CSettingsLineReader::HandleLine(const char* line) {
  if (!line) line = "";
  // Comments, like blank lines, return before LoadPending and so do not end a block of settings.
  if (line[0] == ';') return true;
  int count = tokenizer_.Split(line);
  if (count == 1 && tokenizer_.GetField(1)[0] == 0) return true;  // a blank line
  if (std::strcmp(tokenizer_.GetField(1), "CMD_SETTING") != 0) {
    LoadPending();
    return false;
  }
  if (count < 5) return true;
  // Writes of one block reach the hive file together, when the block is loaded.
  if (!batch_) batch_ = std::make_unique<CSettingsWriteBatch>();
  ApplySettingLine(tokenizer_);
  // Set whatever ApplySettingLine answered, so a line with a refused key or another kind still
  // leads to a reload.
  pending_ = true;
  return true;
}

SettingLineResult ApplySettingLine(const CLineTokenizer& fields) {
  if (fields.GetFieldCount() < 5) return SettingLineResult::kTooShort;
  CString key(AnsiToWide(fields.GetField(2)));
  CString name(AnsiToWide(fields.GetField(3)));
  const char* kind = fields.GetField(5);
  bool written;
  if (std::strcmp(kind, "STRING") == 0) {
    written = RegWriteStringRelative(key, name, CString(AnsiToWide(fields.GetField(4))));
  } else if (std::strcmp(kind, "NUMBER") == 0) {
    // The sign survives the cast as a bit pattern: -12.9 is cut to -12 and stored as 0xFFFFFFF4.
    written = RegWriteNumberRelative(key, name, static_cast<DWORD>(ParseIntegerPart(AnsiToWide(fields.GetField(4)))));
  } else {
    return SettingLineResult::kOtherKind;
  }
  return written ? SettingLineResult::kWritten : SettingLineResult::kRefused;
}

void CSettingsLineReader::Finish() { LoadPending(); }

void CSettingsLineReader::LoadPending() {
  if (pending_) {
    pending_ = false;
    CSettingsStore::Load();
  }
  // Released only after the load. The batch that Load opens is nested in this one, so the flush
  // waits until here, or longer if a batch further out is still open.
  batch_.reset();
}

bool ApplySettingsFile(const CString& path) {
  CRawFile file;
  if (!file.Open(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING)) return false;
  std::string line;
  bool more = ReadLineA(file.GetHandle(), line);
  if (line.compare(0, 3, "PMB") != 0) return false;
  CSettingsLineReader reader;
  while (more) {
    more = ReadLineA(file.GetHandle(), line);
    // A last line without a line end comes back with a false answer but with its text, and is
    // still applied. Only an empty remainder ends the loop early.
    if (!more && line.empty()) break;
    reader.HandleLine(line.c_str());
  }
  reader.Finish();
  return true;
}
