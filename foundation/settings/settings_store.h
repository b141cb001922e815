// The settings store: the settings record kept in the registry under the
// program key, one value per stored field (settings_table.h), and the small
// registry readers and writers that other parts use for single values.
//
// Encodings: numbers, colours, characters and bools are REG_DWORD values
// (bools 1 or 0; characters and the two signed 16-bit columns by their code,
// read back from the low 16 bits); texts are REG_SZ; the boom offsets are one
// REG_SZ text of comma-separated numbers; the two sync passwords are REG_BINARY,
// sealed by the platform's data protection (platform/secrets.h), and are never
// stored, exported or reported in clear.
//
// Doubles are stored as the value x 1000 truncated toward zero to a signed
// 32-bit number, and the settings export file carries the same number: peers and
// older files read that encoding, so it stays. It keeps three decimals and
// values within +-2147483.647 (beyond that the number is clamped). The settings
// that lose by it: CustConversion (a unit factor such as 0.0254 keeps 0.025),
// VraDefRate0 and VraDefRate1 (small rates), Npercent, and the distances and
// offsets (GPS antenna, log offsets, swath and grid sizes) below a thousandth of
// their unit; the imperial perspective defaults (3DMaxDist ... in metres from
// whole feet) come back as 914.4, 91.44, 45.72 and 9.144.
#pragma once

#include "platform/cstring.h"
#include "platform/types.h"

class CSettingsStore {
 public:
  // Fills the settings record from the registry: each value that is there
  // replaces its field; a missing one leaves the field as it is. A sync password
  // found in clear (an older installation) is sealed and stored again at once.
  // Sealed passwords that cannot be opened (the key file refused or changed)
  // stay empty, and that is reported once.
  static void Load();
  // Writes the whole record to the registry and then the registry's hive file.
  // With exportFile, or while a data folder is set, also writes the settings
  // export file "Registry.pmb" in the data folder; when that file cannot be
  // written the registry is saved all the same and the failure is reported.
  // True when everything was written: false also when a sync password could
  // not be sealed (it is then not stored) or the hive file cannot be written.
  static bool Save(bool exportFile);
};

// The GPS connection the settings store keeps: the port and the TCP source's
// host and port.
struct GpsConnection {
  int port = 0;
  CString host;
  int tcpPort = 0;
  bool operator==(const GpsConnection& o) const { return port == o.port && host == o.host && tcpPort == o.tcpPort; }
};

// A GPS connection given for this run only (the command line's). It is put
// into the settings, and while they still hold it every save writes the stored
// connection (the one it replaced) in its place, and every load that finds the
// stored one keeps the run's. Once the settings, or the store, hold another
// connection, the user chose it: it is kept and saved like any setting, and the
// run's connection is dropped. End puts the stored connection back into the
// settings when they still hold the run's, and drops it.
void BeginRunOnlyGpsConnection(const GpsConnection& given);
void EndRunOnlyGpsConnection();

// The registry's hive file: loaded at start-up before the settings record is
// built (its defaults read the registry). A damaged hive is reported, kept
// aside, and the program starts on its defaults.
void OpenSettingsRegistry();

// Single values. key: a full key path below HKEY_LOCAL_MACHINE. A missing key
// is created, empty, by the read, and the value then reads as missing. On
// false the out value is empty text, 0, 0.0 or false. A value of another type
// than the reader's reads as missing. Texts read back at any length.
bool RegReadString(const CString& key, const CString& name, CString& out);
bool RegReadNumber(const CString& key, const CString& name, DWORD& out);
bool RegReadDouble(const CString& key, const CString& name, double& out);
bool RegReadBool(const CString& key, const CString& name, bool& out);

// Writers; failures are not reported. With exportLine, and while a save writes
// the export file, each also appends its settings line to that file. Outside a
// save, each write reaches the hive file at once.
void RegWriteString(const CString& key, const CString& name, const CString& text, bool exportLine);
void RegWriteNumber(const CString& key, const CString& name, DWORD value, bool exportLine);
void RegWriteDouble(const CString& key, const CString& name, double value, bool exportLine);
void RegWriteBool(const CString& key, const CString& name, bool value, bool exportLine);

// Writers for key paths that come from files (the settings lines of batch
// files): the maker key and the program key are taken when matched exactly
// (case-sensitive); any other key is a path below the program key. A key with
// an empty, "." or ".." segment, or longer than 255 characters, is refused and
// nothing is written (false). They never export.
bool RegWriteStringRelative(const CString& key, const CString& name, const CString& text);
bool RegWriteNumberRelative(const CString& key, const CString& name, DWORD value);

// The stored form of a double and back.
LONG EncodeSettingDouble(double value);
double DecodeSettingDouble(DWORD stored);

// While one lives, the writers leave the hive file alone; the outermost one
// writes the hive once when it ends (and reports a failure).
class CSettingsWriteBatch {
 public:
  CSettingsWriteBatch();
  ~CSettingsWriteBatch();
  CSettingsWriteBatch(const CSettingsWriteBatch&) = delete;
  CSettingsWriteBatch& operator=(const CSettingsWriteBatch&) = delete;

  // Writes the hive now if this is the outermost batch; false on failure (reported).
  bool Flush();
};
