#include "foundation/settings/settings_store.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "foundation/formats/file_error.h"
#include "foundation/settings/app_settings.h"
#include "foundation/settings/folders.h"
#include "foundation/settings/registry_keys.h"
#include "foundation/settings/settings_export.h"
#include "foundation/settings/settings_export_internal.h"
#include "foundation/settings/settings_table.h"
#include "foundation/text/file_utils.h"
#include "foundation/text/line_tokenizer.h"
#include "foundation/text/translate.h"
#include "platform/hive.h"
#include "platform/secrets.h"

namespace {

// Texts are read through a buffer of at least 255 bytes, or as large as the
// stored text, so that every text the store wrote reads back whole.
constexpr DWORD kTextBytes = 255;
// The boom offsets are one text of up to 30 numbers, which can be longer than
// other texts: read with room for all of them, so that what a save writes
// always reads back.
constexpr DWORD kBoomOffsetsBytes = 1024;
// A sealed password read back is at most this long.
constexpr DWORD kProtectedBytes = 4096;
// Registry key paths are at most 255 characters.
constexpr int kMaxKeyPath = 255;

int g_batchDepth = 0;

// The command line's GPS connection and the stored one it replaced.
struct RunOnlyGps {
  GpsConnection stored, given;
};
std::optional<RunOnlyGps> g_runOnlyGps;

GpsConnection ConnectionOf(const CCommSettings& gps) { return {gps.m_Port, gps.m_WinSockIP, gps.m_WinSockPort}; }

void PutConnection(CCommSettings& gps, const GpsConnection& c) {
  gps.m_Port = c.port;
  gps.SetWinSockIP(c.host);
  gps.m_WinSockPort = c.tcpPort;
}

// The run's connection is dropped once the settings hold another one.
void DropRunOnlyGpsIfChanged(const CAppSettings& settings) {
  if (g_runOnlyGps && !(ConnectionOf(settings.m_gpsPort) == g_runOnlyGps->given)) g_runOnlyGps.reset();
}

void ReportHiveFailure(DWORD error) {
  ReportFileError(FormatString(u"%s\n%s: %ld", TranslateText(u"Unable to save the registry"),
                               TranslateText(u"#10004002:Error Code"), static_cast<LONG>(error)),
                  platform::GetRegistryHivePath());
}

void ReportExportFailure(const CString& path, DWORD error) {
  ReportFileError(FormatString(u"%s\n%s: %ld", TranslateText(u"#10004001:Unable to create PMB file"),
                               TranslateText(u"#10004002:Error Code"), static_cast<LONG>(error)),
                  path);
}

void ReportProtectionFailure(const CString& name, DWORD error) {
  ReportFileError(FormatString(u"%s %s\n%s: %ld", TranslateText(u"Unable to protect the sync password"),
                               name.GetString(), TranslateText(u"#10004002:Error Code"), static_cast<LONG>(error)),
                  platform::GetProtectionKeyPath());
}

// A sealed password that cannot be opened (the key file refused, missing or
// changed) is reported once per load, not once per password.
bool g_unsealReported = false;

void ReportUnsealFailure(DWORD error) {
  if (g_unsealReported) return;
  g_unsealReported = true;
  ReportFileError(FormatString(u"%s\n%s: %ld", TranslateText(u"Unable to read the sync passwords"),
                               TranslateText(u"#10004002:Error Code"), static_cast<LONG>(error)),
                  platform::GetProtectionKeyPath());
}

void FlushUnlessBatched() {
  if (g_batchDepth > 0) return;
  LONG rc = RegFlushKey(SettingsRootKey());
  if (rc != ERROR_SUCCESS) ReportHiveFailure(static_cast<DWORD>(rc));
}

// Opens a key for reading the way the store does: a missing key is created,
// empty, and counts as missing.
bool OpenExistingForRead(const CString& key, HKEY& handle) {
  DWORD disposition = 0;
  if (RegCreateKeyExW(SettingsRootKey(), key, 0, nullptr, 0, KEY_READ, nullptr, &handle, &disposition) !=
      ERROR_SUCCESS)
    return false;
  if (disposition != REG_OPENED_EXISTING_KEY) {
    RegCloseKey(handle);
    return false;
  }
  return true;
}

void SetValue(const CString& key, const CString& name, DWORD type, const void* data, DWORD size) {
  HKEY handle;
  if (RegCreateKeyExW(SettingsRootKey(), key, 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr) != ERROR_SUCCESS)
    return;
  RegSetValueExW(handle, name, 0, type, static_cast<const BYTE*>(data), size);
  RegCloseKey(handle);
}

void AppendExportLine(bool exportLine, bool (*format)(const CString&, const CString&, const CString&, CString&),
                      const CString& key, const CString& name, const CString& text) {
  CSettingsExportFile* file = GetOpenSettingsExport();
  CString line;
  if (exportLine && file && format(key, name, text, line)) file->AppendLine(line);
}

// ---- the two sync passwords ----------------------------------------------

std::vector<BYTE> Purpose(const CString& name) {
  std::string utf8 = platform::ToUtf8(name.view());
  return std::vector<BYTE>(utf8.begin(), utf8.end());
}

// Seals the password and stores it as REG_BINARY. Nothing is ever stored in
// clear: when sealing fails, a clear value left by an older installation is
// removed, the failure is reported, the password stays in memory only, and
// the answer is false.
bool WriteProtected(const CString& key, const CString& name, const CString& password) {
  std::vector<BYTE> clear(static_cast<size_t>(password.GetLength()) * 2);
  if (!clear.empty()) std::memcpy(clear.data(), password.GetString(), clear.size());
  std::vector<BYTE> sealed;
  bool ok = platform::CryptProtectData(clear, Purpose(name), sealed);
  DWORD error = GetLastError();
  platform::SecureZero(clear.data(), clear.size());
  if (ok) {
    SetValue(key, name, REG_BINARY, sealed.data(), static_cast<DWORD>(sealed.size()));
    return true;
  }
  HKEY handle;
  if (RegOpenKeyExW(SettingsRootKey(), key, 0, KEY_ALL_ACCESS, &handle) == ERROR_SUCCESS) {
    DWORD type = REG_NONE;
    if (RegQueryValueExW(handle, name, nullptr, &type, nullptr, nullptr) == ERROR_SUCCESS && type != REG_BINARY)
      RegDeleteValueW(handle, name);
    RegCloseKey(handle);
  }
  ReportProtectionFailure(name, error);
  return false;
}

// Reads a password: REG_BINARY is unsealed; REG_SZ is a clear value of an
// older installation, taken and sealed again at once. False when missing or
// when it does not unseal.
bool ReadProtected(const CString& key, const CString& name, CString& password) {
  password.Empty();
  HKEY handle;
  if (!OpenExistingForRead(key, handle)) return false;
  std::vector<BYTE> data(kProtectedBytes);
  DWORD type = REG_NONE, size = kProtectedBytes;
  LONG rc = RegQueryValueExW(handle, name, nullptr, &type, data.data(), &size);
  RegCloseKey(handle);
  if (rc != ERROR_SUCCESS) return false;
  data.resize(size);
  bool ok = false;
  if (type == REG_BINARY) {
    std::vector<BYTE> clear;
    if (platform::CryptUnprotectData(data, Purpose(name), clear) && clear.size() % 2 == 0) {
      std::u16string text(clear.size() / 2, u'\0');
      if (!clear.empty()) std::memcpy(text.data(), clear.data(), clear.size());
      platform::SecureZero(clear.data(), clear.size());
      password = CString(std::move(text));
      ok = true;
    } else {
      ReportUnsealFailure(GetLastError());
    }
  } else if (type == REG_SZ) {
    std::u16string text(size / 2, u'\0');
    if (!text.empty()) std::memcpy(text.data(), data.data(), text.size() * 2);
    while (!text.empty() && text.back() == 0) text.pop_back();
    password = CString(std::move(text));
    WriteProtected(key, name, password);
    ok = true;
  }
  platform::SecureZero(data.data(), data.size());
  return ok;
}

// ---- boom offsets ---------------------------------------------------------

CString FormatBoomOffsets(const CBoomOffsets& boom) {
  CString text;
  const int count = boom.m_count < 0 ? 0 : (boom.m_count > CBoomOffsets::kMaxPairs ? CBoomOffsets::kMaxPairs : boom.m_count);
  for (int k = 0; k < count; ++k) {
    if (k > 0) text += u',';
    text.AppendFormat(u"%ld,%ld", static_cast<LONG>(boom.m_pairs[k][0]), static_cast<LONG>(boom.m_pairs[k][1]));
  }
  return text;
}

void ParseBoomOffsets(const CString& text, CBoomOffsets& boom) {
  CLineTokenizer fields(',');
  int count = fields.SplitText(text) / 2;
  if (count > CBoomOffsets::kMaxPairs) count = CBoomOffsets::kMaxPairs;
  boom = CBoomOffsets();
  boom.m_count = count;
  for (int k = 0; k < count; ++k) {
    LONG first = 0, second = 0;
    fields.ScanFieldLong(2 * k + 1, first);
    fields.ScanFieldLong(2 * k + 2, second);
    boom.m_pairs[k][0] = first;
    boom.m_pairs[k][1] = second;
  }
}

// ---- one setting ----------------------------------------------------------

void LoadSetting(const SettingDescriptor& d, CAppSettings& s) {
  const CString key = ProgramSubKeyPath(d.subKey);
  const CString name(d.valueName);
  if (d.storage == SettingStorage::kProtected) {
    CString password;
    if (ReadProtected(key, name, password)) d.Ref<CString>(s) = password;
    platform::SecureZero(password.str().data(), password.str().size() * 2);
    return;
  }
  DWORD number = 0;
  switch (d.type) {
    case SettingType::kBool: {
      bool value;
      if (RegReadBool(key, name, value)) d.Ref<bool>(s) = value;
      break;
    }
    case SettingType::kInt:
      if (RegReadNumber(key, name, number)) {
        if (d.loadInt) d.loadInt(s, static_cast<int>(number));
        else d.Ref<int>(s) = static_cast<int>(number);
      }
      break;
    case SettingType::kDouble: {
      double value;
      if (RegReadDouble(key, name, value)) d.Ref<double>(s) = value;
      break;
    }
    case SettingType::kChar:
      if (RegReadNumber(key, name, number)) d.Ref<char16_t>(s) = static_cast<char16_t>(number & 0xFFFF);
      break;
    case SettingType::kColour:
      if (RegReadNumber(key, name, number)) d.Ref<COLORREF>(s) = number;
      break;
    case SettingType::kShort:
      if (RegReadNumber(key, name, number)) d.Ref<SHORT>(s) = static_cast<SHORT>(static_cast<WORD>(number & 0xFFFF));
      break;
    case SettingType::kText: {
      CString text;
      if (RegReadString(key, name, text)) d.Ref<CString>(s) = text;
      break;
    }
    case SettingType::kBoomOffsets: {
      CString text;
      if (ReadRegistryText(SettingsRootKey(), key, name, kBoomOffsetsBytes, RegistryKeyOpen::kOpenOrCreate, text))
        ParseBoomOffsets(text, d.Ref<CBoomOffsets>(s));
      break;
    }
  }
}

// False when the setting could not be stored (a password that could not be sealed).
bool SaveSetting(const SettingDescriptor& d, const CAppSettings& s, bool exportLine) {
  const CString key = ProgramSubKeyPath(d.subKey);
  const CString name(d.valueName);
  if (d.storage == SettingStorage::kProtected) return WriteProtected(key, name, d.Ref<CString>(s));
  exportLine = exportLine && d.HasExportLine();
  switch (d.type) {
    case SettingType::kBool:
      RegWriteBool(key, name, d.saveBool ? d.saveBool(s) : d.Ref<bool>(s), exportLine);
      break;
    case SettingType::kInt:
      RegWriteNumber(key, name, static_cast<DWORD>(d.Ref<int>(s)), exportLine);
      break;
    case SettingType::kDouble:
      RegWriteDouble(key, name, d.saveDouble ? d.saveDouble(s) : d.Ref<double>(s), exportLine);
      break;
    case SettingType::kChar:
      RegWriteNumber(key, name, d.Ref<char16_t>(s), exportLine);
      break;
    case SettingType::kColour:
      RegWriteNumber(key, name, d.Ref<COLORREF>(s), exportLine);
      break;
    case SettingType::kShort:  // sign-extended, so -1 stays -1
      RegWriteNumber(key, name, static_cast<DWORD>(static_cast<LONG>(d.Ref<SHORT>(s))), exportLine);
      break;
    case SettingType::kText:
      RegWriteString(key, name, d.Ref<CString>(s), exportLine);
      break;
    case SettingType::kBoomOffsets:
      RegWriteString(key, name, FormatBoomOffsets(d.Ref<CBoomOffsets>(s)), exportLine);
      break;
  }
  return true;
}

// The full key path for a key taken from a file; false when it is refused.
bool ResolveRelativeKey(const CString& key, CString& path) {
  if (key == kProgramKey || key == kMakerKey) {
    path = key;
    return true;
  }
  if (key.IsEmpty() || key.GetLength() > kMaxKeyPath) return false;
  std::u16string_view rest = key.view();
  for (;;) {
    size_t slash = rest.find(u'\\');
    std::u16string_view segment = rest.substr(0, slash);
    if (segment.empty() || segment == u"." || segment == u"..") return false;
    if (slash == std::u16string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  path = ProgramSubKeyPath(key);
  return true;
}

}  // namespace

// ---- single values ----------------------------------------------------------

bool RegReadString(const CString& key, const CString& name, CString& out) {
  DWORD bytes = kTextBytes;
  HKEY handle;
  if (OpenExistingForRead(key, handle)) {
    DWORD type = REG_NONE, size = 0;
    if (RegQueryValueExW(handle, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && size > bytes) bytes = size;
    RegCloseKey(handle);
  }
  return ReadRegistryText(SettingsRootKey(), key, name, bytes, RegistryKeyOpen::kOpenOrCreate, out);
}

bool RegReadNumber(const CString& key, const CString& name, DWORD& out) {
  out = 0;
  HKEY handle;
  if (!OpenExistingForRead(key, handle)) return false;
  DWORD value = 0, type = REG_NONE, size = sizeof value;
  LONG rc = RegQueryValueExW(handle, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(handle);
  // Only a 32-bit number counts: a text or other value stored under the same
  // name would otherwise put its first bytes into the setting as a number.
  if (rc != ERROR_SUCCESS || type != REG_DWORD || size != sizeof value) return false;
  out = value;
  return true;
}

bool RegReadDouble(const CString& key, const CString& name, double& out) {
  DWORD stored;
  bool ok = RegReadNumber(key, name, stored);
  out = ok ? DecodeSettingDouble(stored) : 0.0;
  return ok;
}

bool RegReadBool(const CString& key, const CString& name, bool& out) {
  DWORD stored;
  bool ok = RegReadNumber(key, name, stored);
  out = ok && stored != 0;
  return ok;
}

void RegWriteString(const CString& key, const CString& name, const CString& text, bool exportLine) {
  SetValue(key, name, REG_SZ, text.GetString(), static_cast<DWORD>((text.GetLength() + 1) * 2));
  AppendExportLine(exportLine, FormatStringSettingLine, key, name, text);
  FlushUnlessBatched();
}

void RegWriteNumber(const CString& key, const CString& name, DWORD value, bool exportLine) {
  SetValue(key, name, REG_DWORD, &value, sizeof value);
  CSettingsExportFile* file = GetOpenSettingsExport();
  CString line;
  if (exportLine && file && FormatNumberSettingLine(key, name, static_cast<LONG>(value), line)) file->AppendLine(line);
  FlushUnlessBatched();
}

void RegWriteDouble(const CString& key, const CString& name, double value, bool exportLine) {
  RegWriteNumber(key, name, static_cast<DWORD>(EncodeSettingDouble(value)), exportLine);
}

void RegWriteBool(const CString& key, const CString& name, bool value, bool exportLine) {
  RegWriteNumber(key, name, value ? 1 : 0, exportLine);
}

bool RegWriteStringRelative(const CString& key, const CString& name, const CString& text) {
  CString path;
  if (!ResolveRelativeKey(key, path)) return false;
  RegWriteString(path, name, text, false);
  return true;
}

bool RegWriteNumberRelative(const CString& key, const CString& name, DWORD value) {
  CString path;
  if (!ResolveRelativeKey(key, path)) return false;
  RegWriteNumber(path, name, value, false);
  return true;
}

LONG EncodeSettingDouble(double value) {
  const double scaled = value * 1000.0;
  if (std::isnan(scaled)) return 0;
  if (scaled >= static_cast<double>(INT32_MAX)) return INT32_MAX;
  if (scaled <= static_cast<double>(INT32_MIN)) return INT32_MIN;
  return static_cast<LONG>(scaled);  // toward zero
}

double DecodeSettingDouble(DWORD stored) { return static_cast<LONG>(stored) * 0.001; }

// ---- batches ----------------------------------------------------------------

CSettingsWriteBatch::CSettingsWriteBatch() { ++g_batchDepth; }

CSettingsWriteBatch::~CSettingsWriteBatch() {
  if (--g_batchDepth == 0) FlushUnlessBatched();
}

bool CSettingsWriteBatch::Flush() {
  if (g_batchDepth != 1) return true;
  LONG rc = RegFlushKey(SettingsRootKey());
  if (rc == ERROR_SUCCESS) return true;
  ReportHiveFailure(static_cast<DWORD>(rc));
  return false;
}

// ---- the record -----------------------------------------------------------

void CSettingsStore::Load() {
  CSettingsWriteBatch batch;
  g_unsealReported = false;
  CAppSettings& settings = *GetAppSettings();
  DropRunOnlyGpsIfChanged(settings);
  for (const SettingDescriptor& d : GetSettingDescriptors())
    if (d.IsRead()) LoadSetting(d, settings);
  // The store still holds the connection the run's replaced: the run keeps its
  // own. Another one there was written during the run: the user's choice.
  if (g_runOnlyGps) {
    if (ConnectionOf(settings.m_gpsPort) == g_runOnlyGps->stored) PutConnection(settings.m_gpsPort, g_runOnlyGps->given);
    else g_runOnlyGps.reset();
  }
}

bool CSettingsStore::Save(bool exportFile) {
  CSettingsWriteBatch batch;
  DropRunOnlyGpsIfChanged(*GetAppSettings());
  // While the run's own GPS connection stands, the stores keep the one it replaced.
  std::optional<CAppSettings> withStoredGps;
  if (g_runOnlyGps) {
    withStoredGps.emplace(*GetAppSettings());
    PutConnection(withStoredGps->m_gpsPort, g_runOnlyGps->stored);
  }
  const CAppSettings& settings = withStoredGps ? *withStoredGps : *GetAppSettings();
  bool ok = true;

  CSettingsExportFile file;
  if (exportFile || HasDataFolder()) {
    CString path = JoinPath(GetDataFolder(), kSettingsExportFileName);
    if (file.Open(path)) {
      SetOpenSettingsExport(&file);
    } else {
      // The registry is saved all the same: a missing card or a full disk must
      // not lose the user's settings.
      ReportExportFailure(path, GetLastError());
      ok = false;
    }
  }

  for (const SettingDescriptor& d : GetSettingDescriptors())
    if (d.IsWritten() && !SaveSetting(d, settings, file.IsOpen())) ok = false;

  if (file.IsOpen()) {
    SetOpenSettingsExport(nullptr);
    if (!file.Close()) {
      ReportExportFailure(file.GetPath(), GetLastError());
      ok = false;
    }
  }
  return batch.Flush() && ok;
}

void BeginRunOnlyGpsConnection(const GpsConnection& given) {
  CCommSettings& gps = GetAppSettings()->m_gpsPort;
  g_runOnlyGps = RunOnlyGps{ConnectionOf(gps), given};
  PutConnection(gps, given);
}

void EndRunOnlyGpsConnection() {
  if (!g_runOnlyGps) return;
  CCommSettings& gps = GetAppSettings()->m_gpsPort;
  if (ConnectionOf(gps) == g_runOnlyGps->given) PutConnection(gps, g_runOnlyGps->stored);
  g_runOnlyGps.reset();
}

void SaveAppSettings() { CSettingsStore::Save(false); }
void ExportAppSettings() { CSettingsStore::Save(true); }

void OpenSettingsRegistry() {
  CString problem;
  platform::HiveLoad result = platform::LoadRegistryHive(platform::kDefaultHivePath, &problem);
  if (result == platform::HiveLoad::kDamaged || result == platform::HiveLoad::kUnreadable) {
    ReportFileError(FormatString(u"%s\n%s", TranslateText(u"The registry file is damaged; the settings start from their defaults."),
                                 problem.GetString()),
                    CString(platform::kDefaultHivePath));
  }
}
