// The settings export file "Registry.pmb": every stored setting as a settings
// line of the program's batch command language, so that running the file as a
// batch file writes the same values into the registry of this or another device.
//
//   PMB1
//   ;
//   ; Registry Settings
//   ;
//   CMD_SETTING "Display" "ShowGrid" 1 NUMBER
//   CMD_SETTING "GPS" "WinSockIP" "127.0.1.1" STRING
//
// 8-bit text (each character written as its low byte), lines ended by CR LF.
// A double quote inside a text is doubled, as the line tokenizer reads it back;
// a line break or zero character inside a text is written as a blank, so that a
// text can never start a line of its own.
#pragma once

#include <memory>
#include <string>

#include "foundation/text/line_tokenizer.h"
#include "platform/cstring.h"
#include "platform/files.h"
#include "platform/types.h"

class CSettingsWriteBatch;

inline constexpr const char16_t* kSettingsExportFileName = u"Registry.pmb";

// The key field of a settings line for a full key path: the part below the
// program key, or the whole path for the program key and the maker key
// themselves. False for any other key (it gets no line).
bool GetSettingsLineKey(const CString& keyPath, CString& lineKey);

// The settings lines (without their line end); false when the key gets no line.
bool FormatNumberSettingLine(const CString& keyPath, const CString& name, LONG value, CString& line);
bool FormatStringSettingLine(const CString& keyPath, const CString& name, const CString& text, CString& line);

// One export file being written: its lines are gathered and written at Close
// through a temporary file, synced and renamed, so a failed export leaves the
// old file whole.
class CSettingsExportFile {
 public:
  // Makes sure the file can be created in its folder and writes the header
  // lines. False, with the last error set, when it cannot.
  bool Open(const CString& path);
  void AppendLine(const CString& line);
  // Writes the file; false, with the last error set, when it could not.
  bool Close();
  bool IsOpen() const { return file_.IsOpen(); }
  const CString& GetPath() const { return path_; }

 private:
  platform::CAtomicFile file_;
  CString path_;
  std::string text_;
};

// One settings line split into its fields (CMD_SETTING, key, value name,
// value, kind): a "STRING" value is written as text, a "NUMBER" value as the
// integer part of the value (RegWriteStringRelative, RegWriteNumberRelative).
enum class SettingLineResult {
  kTooShort,   // fewer than five fields: nothing written, the settings not marked
  kWritten,
  kOtherKind,  // neither STRING nor NUMBER: nothing written
  kRefused,    // the key is refused: nothing written
};
SettingLineResult ApplySettingLine(const CLineTokenizer& fields);

// Applies the settings lines of a batch file, as its command interpreter does.
// Settings lines are written straight into the registry; the first later line
// with another command, and the end of the file, first load the settings
// record again, so that the record has taken up a block of settings before any
// other command runs.
class CSettingsLineReader {
 public:
  CSettingsLineReader();
  ~CSettingsLineReader();
  CSettingsLineReader(const CSettingsLineReader&) = delete;
  CSettingsLineReader& operator=(const CSettingsLineReader&) = delete;

  // One line of 8-bit text. True when the line is done with here: a comment
  // (";"), a blank line or a settings line (CMD_SETTING; one with fewer than
  // five fields or another kind than NUMBER or STRING does nothing). False for
  // any other command, which the caller then runs.
  bool HandleLine(const char* line);
  // The end of the file.
  void Finish();
  // True while settings lines have been applied and not yet loaded.
  bool HasPendingSettings() const { return pending_; }

 private:
  void LoadPending();

  CLineTokenizer tokenizer_;
  bool pending_ = false;
  std::unique_ptr<CSettingsWriteBatch> batch_;
};

// Runs a settings file: a batch file ("PMB" first) of settings lines. False
// when it cannot be read or is no batch file; lines of other commands are
// skipped (the map document's batch runner runs those).
bool ApplySettingsFile(const CString& path);
