/*
 * Runs batch commands, one text line each, that open and close logs and layers, steer logging and
 * the view, and change settings. RunBatchFile feeds in the lines of a file and CBatchCommandPort
 * the sentences of a GPS port. Both end in CMapDocument::ExecuteBatchCommand, which splits the
 * line, checks that its source may give the command, and acts through the document, the message
 * bus or the GPS receiver. File names are expanded, made absolute and checked before a log or
 * background command opens them. After setting lines, the reload waits for the next other command
 * or the end of the run.
 */
#include "mapdoc/batch/batch_commands.h"

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "foundation/bus/message_bus.h"
#include "foundation/formats/file_error.h"
#include "foundation/hooks/hook_slot.h"
#include "foundation/settings/app_settings.h"
#include "foundation/settings/accessors.h"
#include "foundation/settings/editions.h"
#include "foundation/settings/folders.h"
#include "foundation/settings/registry_keys.h"
#include "foundation/settings/settings_export.h"
#include "foundation/settings/settings_store.h"
#include "foundation/text/file_utils.h"
#include "foundation/text/line_tokenizer.h"
#include "foundation/text/text_utils.h"
#include "foundation/text/translate.h"
#include "foundation/timers/timer_service.h"
#include "foundation/ui/file_browser_dialog.h"
#include "mapdoc/dialogs/layer_setup_dlg.h"
#include "mapdoc/layers/layer.h"
#include "mapdoc/logs/gpl_file.h"
#include "mapdoc/logs/layer_log_file.h"
#include "mapdoc/logs/log_layer.h"
#include "mapdoc/templates/attribute_template.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/window.h"
#include "positioning/gps/gps_fix.h"
#include "positioning/gps/gps_neighbours.h"
#include "positioning/gps/gps_receiver.h"

namespace {

// Hooks that may be unset, so each use tests first. Without a hook the file prompt, template and
// activation steps use a built-in way, the preview counts as approved, and terminate does nothing.
BatchServices g_services;

constexpr int kMaxBatchFields = 10;

// Commands that a GPS port runs whatever the settings say.
constexpr const char* kLoggingCommands[] = {
    "CMD_SCOUT_BOUNDARY", "CMD_SCOUT_PATH",  "CMD_SCOUT_POINTS",   "CMD_SCOUT_MANUAL",
    "CMD_SCOUT_AUTOMATIC", "CMD_SCOUT_START", "CMD_SCOUT_STOP",     "CMD_SCOUT_MARKER",
    "CMD_SCOUT_IMPON",    "CMD_SCOUT_IMPOFF", "CMD_SCROLL_NONE",    "CMD_SCROLL_AUTOSCROLL",
    "CMD_SCROLL_AUTOSCROLLZOOM",
};

// An exact match with case: "cmd_setting" is not CMD_SETTING.
bool Is(const char* word, const char* command) { return std::strcmp(word, command) == 0; }

// Fields count from 1, and field 1 is the command itself. A field past the end reads as empty, so
// callers can test optional fields without checking the count.
CString Field(const CLineTokenizer& fields, int n) {
  return n <= fields.GetFieldCount() ? CString(AnsiToWide(fields.GetField(n))) : CString();
}

bool EndsWithNoCase(const CString& text, const char16_t* suffix) {
  const int n = static_cast<int>(std::char_traits<char16_t>::length(suffix));
  return text.GetLength() >= n && text.Right(n).CompareNoCase(suffix) == 0;
}

CString NormalizeSeparators(CString path) {
  for (int i = 0; i < path.GetLength(); ++i)
    if (path[i] == u'/') path.SetAt(i, u'\\');
  return path;
}

// Twelve digits of local time, down to the minute, so two expansions within the same minute give
// the same name.
CString DateStamp() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  CString text;
  text.Format(u"%04d%02d%02d%02d%02d", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute);
  return text;
}

// The batch run's parameters, split at blanks.
std::vector<CString> SplitParameters(const CString& parameters) {
  std::vector<CString> out;
  CString current;
  // Runs one step past the end and takes that position as a blank, so the last word is stored like
  // the others. Several blanks in a row give no empty entries, and there is no quoting: a name
  // with a blank in it becomes two parameters.
  for (int i = 0; i <= parameters.GetLength(); ++i) {
    const char16_t ch = i < parameters.GetLength() ? parameters[i] : u' ';
    if (ch == u' ' || ch == u'\t') {
      if (!current.IsEmpty()) out.push_back(current);
      current.Empty();
    } else {
      current += ch;
    }
  }
  return out;
}

// Passes the sentences of a GPS port on to the document. It holds a plain pointer, so the document
// has to outlive it or be taken out first with InstallBatchCommandTarget(nullptr).
class CBatchCommandPort : public CGpsCommandTarget {
 public:
  explicit CBatchCommandPort(CMapDocument* document) : m_document(document) {}
  void ExecuteBatchCommand(const char* command, char separator, GpsCommandSource source) override {
    bool settingsChanged = false;
    // Whatever is not the TCP stream counts as the serial port, the source that
    // IsBatchCommandAllowed grants more commands.
    const BatchSource from =
        source == GpsCommandSource::TcpStream ? BatchSource::kTcpStream : BatchSource::kSerialPort;
    CWnd* owner = m_document->GetView();
    // Port sentences have no run parameters, so "%1" to "%9" in their paths expand to nothing. The
    // result is not reported back to the port.
    m_document->ExecuteBatchCommand(command, separator, CString(), owner, settingsChanged, from);
    // A sentence is a run of its own: its settings are taken up at once, so
    // that the next save of the settings keeps them.
    if (settingsChanged) CSettingsStore::Load();
  }

 private:
  CMapDocument* m_document;
};

CBatchCommandPort* g_port = nullptr;

}  // namespace

void SetBatchServices(BatchServices services) { g_services = std::move(services); }
const BatchServices& GetBatchServices() { return g_services; }

void InstallBatchCommandTarget(CMapDocument* document) {
  InstallScope scope("InstallBatchCommandTarget");
  // The target is cleared before the port is deleted, so it is not left pointing at freed memory,
  // and only while it is still this port: a target set by other code stays. A null document just
  // uninstalls.
  if (g_port && GetGpsCommandTarget() == g_port) SetGpsCommandTarget(nullptr);
  delete g_port;
  g_port = nullptr;
  if (!document) return;
  g_port = new CBatchCommandPort(document);
  SetGpsCommandTarget(g_port);
}

// A file may run any command, and the logging words pass from every source. The rest need the
// serial port with the accept setting on: CMD_SCOUT_CLOSEALL from the TCP stream is refused even
// when acceptPortCommands is true.
bool IsBatchCommandAllowed(const char* command, BatchSource source, bool acceptPortCommands) {
  if (source == BatchSource::kFile) return true;
  for (const char* word : kLoggingCommands)
    if (Is(command, word)) return true;
  return source == BatchSource::kSerialPort && acceptPortCommands;
}

// Accepts only paths from the root, so "C:\a.vgp" and "a.vgp" both fail the first test. Relative
// names have to go through MakeBatchPathAbsolute before they come here.
bool IsBatchPathAllowed(const CString& pathIn) {
  const CString path = NormalizeSeparators(pathIn);
  if (path.GetLength() < 2 || path[0] != u'\\') return false;
  // No "." or ".." part.
  for (int start = 1; start <= path.GetLength();) {
    // Takes the path part by part: "\Data\..\Windows" gives "Data", then "..", and is refused,
    // since such a part could lead out of a folder named before it. Names that merely contain
    // dots, such as "a..b", pass.
    int end = path.Find(u'\\', start);
    if (end < 0) end = path.GetLength();
    const CString part = path.Mid(start, end - start);
    if (part == u"." || part == u"..") return false;
    start = end + 1;
  }
  if (HasDataFolder() && IsPathInside(path, GetDataFolder())) return true;
  // While the data folder is ".", the root is the data folder: a file right
  // in the root ("\first.vgp", or a bare name with no FileDir) is in it. The
  // root's other folders ("\Windows") stay out.
  if (!HasDataFolder() && path.Find(u'\\', 1) < 0) return true;
  // Storage folders are asked for by number from 1, and the first empty answer ends the search.
  for (int n = 1;; ++n) {
    const CString card = GetStorageFolder(n);
    if (card.IsEmpty()) break;
    if (IsPathInside(path, card)) return true;
  }
  return IsPathInside(path, GetMyDocumentsFolder());
}

namespace {

// IsBatchPathAllowed, telling the user through the file-error reporter when
// the path is refused.
bool CheckBatchPath(const CString& path) {
  if (IsBatchPathAllowed(path)) return true;
  CString text;
  text.Format(u"%s\nThe batch file may only use files in the data folder, on a storage card or in My Documents.",
              path.GetString());
  ReportFileError(text, TranslateText(u"#10003010:File Error"));
  return false;
}

}  // namespace

// Leaves alone a path that starts with a macro, a separator or a drive, and one shorter than two
// characters. With "\Data" as m_FileDir, "a.vgp" becomes "\Data\a.vgp", and ".\a.vgp" gives the
// same because Mid(1) keeps its separator. "..\a.vgp" becomes "\Data\..\a.vgp", which
// IsBatchPathAllowed then refuses.
CString MakeBatchPathAbsolute(const CString& path) {
  if (path.GetLength() < 2 || path[0] == u'%' || path[0] == u'\\' || path[0] == u'/' || path[1] == u':') return path;
  const CString folder = GetAppSettings()->m_userPrefs.m_FileDir;
  if (path[0] == u'.' && (path[1] == u'\\' || path[1] == u'/')) return folder + path.Mid(1);
  return folder + u"\\" + path;
}

// ---- the document's batch operations

void CMapDocument::ExpandPathMacros(CString& path, const CString& parameters, bool keepDate) {
  const std::vector<CString> params = SplitParameters(parameters);
  int from = 0;
  for (;;) {
    int at = path.Find(u'%', from);
    if (at < 0 || at >= path.GetLength() - 1) break;
    const char16_t macro = path[at + 1];
    // Only "%D" can be held back; the search goes on behind it, so the macros that follow are
    // still replaced.
    if (keepDate && macro == u'D') {
      from = at + 2;
      continue;
    }
    CString replacement;
    if (macro >= u'1' && macro <= u'9') {
      const size_t index = static_cast<size_t>(macro - u'1');
      if (index < params.size()) replacement = params[index];
    } else if (macro == u'C') {
      replacement = GetStorageFolder(1);
    } else if (macro == u'D') {
      replacement = DateStamp();
    } else if (macro == u'M') {
      replacement = GetMyDocumentsFolder();
    } else if (macro == u'S') {
      replacement = GetStorageFolder(1);
      if (replacement.IsEmpty()) replacement = GetMyDocumentsFolder();
    }
    path = path.Left(at) + replacement + path.Mid(at + 2);
    // Continues behind the inserted text, so a "%" that came in with a parameter is not expanded
    // in turn and the loop is sure to end.
    from = at + replacement.GetLength();
  }
}

// The chosen file decides what happens: a ".pmb" is previewed and then run, with errors shown. For
// kLayerRequestAnyFile, shapefiles and pictures open as read-only layers. Anything else opens as a
// log. False also means that the user cancelled.
bool CMapDocument::OpenFileDialog(CWnd* parent, int requestCode) {
  if (!parent) parent = m_view;
  CString path;
  const bool chosen = g_services.promptLayerFile ? g_services.promptLayerFile(parent, requestCode, path)
                                                : PromptLayerFile(parent, requestCode, path);
  if (!chosen) return false;
  const int dot = path.ReverseFind(u'.');
  if (dot >= 0 && path.Mid(dot).CompareNoCase(u".pmb") == 0)
    return PreviewBatchFile(path, false) && RunBatchFile(path, CString(), parent, false);
  if (requestCode == kLayerRequestAnyFile) {
    switch (DetectLayerFileKind(path)) {
      case kFileShapefile:
      case kFileBitmap:
      case kFileJpeg:
      case kFileTiff: return OpenLayer(path, kLayerReadOnly, parent, false, true, false) != nullptr;
      default: break;
    }
  }
  return OpenLayer(path, kLayerLog, parent, false, false, false) != nullptr;
}

bool CMapDocument::PreviewBatchFile(const CString& path, bool silent) {
  if (silent || !g_services.previewBatchFile) return true;
  return g_services.previewBatchFile(m_view, path);
}

// Runs a file line by line after its header. A line that fails does not stop the run: the later
// ones still execute, and the result is false at the end. `silent` also skips the message boxes
// and the header check.
bool CMapDocument::RunBatchFile(const CString& path, const CString& parameters, CWnd* owner, bool silent) {
  if (!owner) owner = m_view;
  HWND ownerWindow = owner ? owner->GetSafeHwnd() : nullptr;
  CRawFile file;
  if (!file.Open(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING)) {
    // Read at once, because later calls, such as those that build the message, may change the
    // thread's last error.
    const DWORD error = GetLastError();
    CString text;
    text.Format(u"%s\n%s: %ld", TranslateText(u"#10003008:Unable to open PMB file."),
                TranslateText(u"#10003009:Error Code"), static_cast<long>(error));
    if (!silent) {
      MessageBoxW(ownerWindow, text.GetString(), TranslateText(u"#10003010:File Error"), MB_OK | MB_ICONSTOP);
    } else if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
      // A quiet run passes over a file that is not there (no settings file, no
      // autostart file is the usual case), but one that is there and cannot
      // be read is a failure the user must hear of: its commands and settings
      // did not run.
      ReportFileError(path + u"\n" + text, TranslateText(u"#10003010:File Error"));
    }
    // A file that did not run is a failure to the caller (the settings copied
    // from a card report it), never a success.
    return false;
  }
  std::string line;
  bool tooLong = false;
  int lineNumber = 1;
  // An over-long line is refused whole: none of it runs.
  auto reportLong = [&] {
    CString text;
    text.Format(u"%s\nLine %d is longer than %d characters and is not run.", path.GetString(), lineNumber,
                kMaxTextLineLength);
    ReportFileError(text, TranslateText(u"#10003010:File Error"));
  };
  bool more = ReadLineA(file.GetHandle(), line, nullptr, &tooLong);
  if (tooLong) reportLong();
  // A quiet run (start-up's files: "Registry.pmb", a card's "autostart.pmb",
  // the command line's file) takes the header as it is: stored files with
  // another first line ("pmb1") have always run, and a line that is no
  // command does nothing. The header line itself never runs.
  if (!silent && line.compare(0, 3, "PMB") != 0) {
    MessageBoxW(ownerWindow, TranslateText(u"#10003011:Invalid PMB file"), TranslateText(u"#10003010:File Error"),
                MB_OK | MB_ICONSTOP);
    return false;
  }
  // The settings lines of a run reach the hive file together.
  CSettingsWriteBatch writes;
  bool settingsChanged = false;
  bool ok = true;
  // `more` comes from the previous read, so the line just read is still executed when nothing
  // follows it.
  while (more) {
    // Emptied first, so a read that adds nothing cannot run the previous command a second time.
    line.clear();
    ++lineNumber;
    more = ReadLineA(file.GetHandle(), line, nullptr, &tooLong);
    if (tooLong) {
      reportLong();
      ok = false;
      continue;
    }
    // A last line without a line end runs as it reads: hand-written files
    // (a card's "autostart.pmb") often end so.
    if (!ExecuteBatchCommand(line.c_str(), ' ', parameters, owner, settingsChanged, BatchSource::kFile)) ok = false;
  }
  // Setting lines at the very end of the file have no later command to bring on the reload, so it
  // is done here.
  if (settingsChanged) CSettingsStore::Load();
  return ok;
}

// False means that the command was refused or failed. Blank lines, comments and unknown words give
// true, as there was nothing to fail. `settingsChanged` is carried from line to line by the
// caller, so it has to be the same variable for a whole run.
bool CMapDocument::ExecuteBatchCommand(const char* line, char delimiter, const CString& parameters, CWnd* owner,
                                       bool& settingsChanged, BatchSource source) {
  if (!line || line[0] == ';') return true;
  if (!owner) owner = m_view;
  CLineTokenizer fields(delimiter);
  const int count = fields.Split(line, kMaxBatchFields);
  const char* command = count >= 1 ? fields.GetField(1) : "";
  // Consecutive CMD_SETTING lines share one reload, done just before the next other command so
  // that it works with the new values. Comment lines have returned already and do not break up
  // such a group.
  if (!Is(command, "CMD_SETTING") && settingsChanged) {
    CSettingsStore::Load();
    settingsChanged = false;
  }
  if (!command[0]) return true;
  if (!IsBatchCommandAllowed(command, source, GetAppSettings()->m_gpsPort.m_AcceptPortCommands)) return false;

  if (Is(command, "CMD_SETTING")) {
    // A setting line with fewer than five fields is passed over and is not an error.
    if (count < 5) return true;
    // Raised before the line is applied, so even a refused setting line leads to a reload.
    settingsChanged = true;
    // A sentence may name keys inside the program's key only.
    if (source != BatchSource::kFile && Field(fields, 2) == kMakerKey) return false;
    return ApplySettingLine(fields) != SettingLineResult::kRefused;
  }
  if (Is(command, "CMD_SCOUT_CLOSEALL")) {
    Close();
    return true;
  }
  if (Is(command, "CMD_SCOUT_NEWLOG")) return RunLogCommand(true, fields, parameters, owner);
  if (Is(command, "CMD_SCOUT_OPENLOG")) return RunLogCommand(false, fields, parameters, owner);
  if (Is(command, "CMD_SCOUT_OPENBK")) return RunBackgroundCommand(fields, parameters, owner);
  // The comma operator drops the result of Send, so these commands report success whatever the
  // receivers answer.
  if (Is(command, "CMD_SCOUT_BOUNDARY")) return CMessageBus::Send(BusCommand, BusCmdLogType, 1), true;
  if (Is(command, "CMD_SCOUT_PATH")) return CMessageBus::Send(BusCommand, BusCmdLogType, 2), true;
  if (Is(command, "CMD_SCOUT_POINTS")) return CMessageBus::Send(BusCommand, BusCmdLogType, 3), true;
  if (Is(command, "CMD_SCOUT_MANUAL")) return CMessageBus::Send(BusCommand, BusCmdLogMode, 2), true;
  if (Is(command, "CMD_SCOUT_AUTOMATIC")) return CMessageBus::Send(BusCommand, BusCmdLogMode, 1), true;
  if (Is(command, "CMD_SCOUT_START")) {
    // Start is sent only when the query for the same number gives a nonzero answer; the command
    // counts as done either way. Stop works alike.
    if (CMessageBus::Send(BusCommand, BusQueryStartStop, 1)) CMessageBus::Send(BusCommand, BusCmdStartStop, 1);
    return true;
  }
  if (Is(command, "CMD_SCOUT_STOP")) {
    if (CMessageBus::Send(BusCommand, BusQueryStartStop, 2)) CMessageBus::Send(BusCommand, BusCmdStartStop, 2);
    return true;
  }
  if (Is(command, "CMD_SCROLL_NONE") || Is(command, "CMD_SCROLL_AUTOSCROLL") ||
      Is(command, "CMD_SCROLL_AUTOSCROLLZOOM")) {
    // View command 0 goes out first for all three words, and the two autoscroll words then add
    // their own, so a mode set earlier does not carry over.
    CMessageBus::Send(BusCommand, BusCmdView, 0);
    if (Is(command, "CMD_SCROLL_AUTOSCROLL")) CMessageBus::Send(BusCommand, BusCmdView, 5);
    if (Is(command, "CMD_SCROLL_AUTOSCROLLZOOM")) CMessageBus::Send(BusCommand, BusCmdView, 6);
    return true;
  }
  if (Is(command, "CMD_SCOUT_IMPON") || Is(command, "CMD_SCOUT_IMPOFF")) {
    if (CGpsReceiver* receiver = GetGpsReceiver()) receiver->SetImplementOn(Is(command, "CMD_SCOUT_IMPON"));
    return true;
  }
  if (Is(command, "CMD_SCOUT_OFFSETPOS")) {
    if (CGpsReceiver* receiver = GetGpsReceiver()) {
      double latitude = 0.0, longitude = 0.0;
      // A missing or unreadable field counts as 0. The range test that follows is written as a
      // negated `<=` because a comparison with NaN is false, so NaN is refused like 95 degrees of
      // latitude.
      if (fields.ScanFieldDouble(2, latitude) != 1) latitude = 0.0;
      if (fields.ScanFieldDouble(3, longitude) != 1) longitude = 0.0;
      // A position off the globe (or no number at all) is refused.
      if (!(std::fabs(latitude) <= 90.0) || !(std::fabs(longitude) <= 180.0)) return false;
      receiver->PublishPosition(latitude, longitude);
    }
    return true;
  }
  if (Is(command, "CMD_SCOUT_MARKER")) {
    // The cast gives null both when no log is active and when the active one is not a CLogLayer;
    // the marker is then dropped without an error.
    if (auto* log = dynamic_cast<CLogLayer*>(m_activeLog)) {
      LONG word = 0;
      if (fields.ScanFieldLong(2, word) != 1) word = 0;
      log->SetMarkerWord(word);
    }
    return true;
  }
  if (Is(command, "CMD_SCOUT_CLOSELOG")) {
    CMessageBus::Send(BusCommand, BusCmdFile, 4);
    return true;
  }
  if (Is(command, "CMD_ACTIVATEAPP")) {
    if (g_services.activateApp)
      g_services.activateApp();
    else if (m_view && m_view->GetSafeHwnd())
      SetForegroundWindow(m_view->GetSafeHwnd());
    return true;
  }
  if (Is(command, "CMD_TERMINATE")) {
    if (g_services.terminate) g_services.terminate();
    return true;
  }
  return true;
}

// Switches may stand in any order and start with '/' or '-', with or without a colon: "/Tname"
// equals "/T:name". Their letters are matched with case. The last field that is no switch is the
// path.
bool CMapDocument::RunLogCommand(bool newLog, const CLineTokenizer& fields, const CString& parameters, CWnd* owner) {
  CString path, hourly, templateName;
  bool overwrite = false;
  for (int i = 2; i <= fields.GetFieldCount(); ++i) {
    CString field = Field(fields, i);
    // Turns the bare word into the switch form so that one branch handles both: "HOURLY15" becomes
    // "/H:HOURLY15", and `value` is "HOURLY15" again.
    if (field.GetLength() >= 6 && field.Left(6) == u"HOURLY") field = u"/H:" + field;
    if (field.GetLength() >= 2 && (field[0] == u'/' || field[0] == u'-')) {
      CString value = field.Mid(2);
      if (!value.IsEmpty() && value[0] == u':') value = value.Mid(1);
      switch (field[1]) {
        case u'H':
          hourly = value;
          break;
        case u'O': overwrite = true; break;
        case u'T': templateName = value; break;
        default: break;
      }
    } else {
      path = field;
    }
  }
  if (path.GetLength() < 2) return true;
  path = MakeBatchPathAbsolute(path);

  // The pattern keeps "%D" for each rollover; the other macros are fixed now.
  CString pattern = path;
  ExpandPathMacros(pattern, parameters, true);
  ExpandPathMacros(path, parameters);
  // The two differ only when the path has a "%D". The pattern is then checked as well, because it
  // is kept for later rollovers.
  if (!CheckBatchPath(path) || (pattern != path && !CheckBatchPath(pattern))) return false;

  if (hourly.GetLength() >= 6 && hourly.Left(6) == u"HOURLY") {
    // The number behind the word is the interval, at least 1: "HOURLY15" gives 15, and "HOURLY" or
    // "HOURLY0" gives 1. A timer that already runs is kept and only the interval changes.
    int interval = ParseIntegerPart(hourly.Mid(6).GetString());
    m_hourlyInterval = interval < 1 ? 1 : interval;
    if (!m_hourlyTimer) m_hourlyTimer = SetClientTimer(this, 60000);
  }
  // While the timer runs, a log command without HOURLY replaces the pattern too, so rollovers
  // follow the latest name.
  if (m_hourlyTimer) m_hourlyPattern = pattern;

  bool exists = FileExists(path.GetString());
  if (EndsWithNoCase(path, u".gpl")) {
    // A text log is not opened under its own name: a new one takes the ".vgp" name, and an
    // existing one is converted first. As the path changes, `exists` has to be worked out again
    // below.
    if (newLog || !exists) {
      path = path.Left(path.GetLength() - 3) + u"vgp";
    } else {
      path = ConvertTextLog(path);
      if (path.IsEmpty()) return false;
    }
    exists = FileExists(path.GetString());
  }

  // CMD_SCOUT_OPENLOG on a file that does not exist makes a new log. Declining to overwrite is the
  // user's choice and no failure, hence true.
  if (newLog || !exists) {
    if (exists && !overwrite && !AskToOverwrite(owner, path)) return true;
    if (!NewLogLayer(owner, path)) return false;
    if (!templateName.IsEmpty() && m_activeLog) {
      if (g_services.applyTemplate) {
        g_services.applyTemplate(templateName, m_activeLog->GetAttributeFileName());
      } else {
        ApplyAttributeTemplate(templateName, m_activeLog->GetAttributeFileName());
      }
    }
    return true;
  }
  if (!OpenLayer(path, kLayerLog, owner, false, false, false) || !m_activeLog) return false;
  m_activeLog->Load(m_view, false);
  return true;
}

bool CMapDocument::RunBackgroundCommand(const CLineTokenizer& fields, const CString& parameters, CWnd* owner) {
  const int count = fields.GetFieldCount();
  CString path = Field(fields, 2);
  // Expanded before the path is made absolute, so a "%1" that stands for a bare name still gets
  // the m_FileDir folder.
  ExpandPathMacros(path, parameters);
  path = MakeBatchPathAbsolute(path);
  if (!CheckBatchPath(path)) return false;
  int datum = 8, system = 1, zone = -1;
  // Fields 3 and 4 are read only when both are there, and UTM counts only with a fifth field.
  // "NAD27 UTM 15" gives datum 0, system 4, zone 15; a zone that cannot be read becomes 0.
  if (count >= 4) {
    if (Field(fields, 3).CompareNoCase(u"NAD27") == 0) datum = 0;
    if (Field(fields, 4).CompareNoCase(u"UTM") == 0 && count >= 5) {
      system = 4;
      LONG value = 0;
      zone = fields.ScanFieldLong(5, value) == 1 ? static_cast<int>(value) : 0;
    }
  }
  CLayer* layer = OpenLayer(path, kLayerReadOnly, owner, true, true, false);
  if (!layer) return false;
  // Set between opening and Load, so the layer already has its coordinate system when its data is
  // loaded.
  layer->m_system = system;
  layer->m_datum = datum;
  layer->m_zone = zone;
  layer->Load(m_view, false);
  return true;
}

// ---- text logs

CString CMapDocument::ConvertTextLog(const CString& gplPath) {
  if (gplPath.GetLength() < 4) return CString();
  const CString base = gplPath.Left(gplPath.GetLength() - 4);
  CString binary = gplPath.Left(gplPath.GetLength() - 3) + u"vgp";
  if (!FileExists(gplPath.GetString())) return binary;

  const bool keepsTextLogs = IsMorrowOrOstrelEdition();
  // Has to be noted before the loop, which changes `binary` to a free name: with "a.vgp" present
  // it tries "a2.vgp", then "a3.vgp". When text logs are kept, the plain name is used again.
  const bool binaryExisted = FileExists(binary.GetString());
  if (!keepsTextLogs) {
    for (int n = 2; FileExists(binary.GetString()); ++n) {
      binary.Format(u"%s%d.vgp", base.GetString(), n);
    }
  }
  const CString binaryTable = binary.Left(binary.GetLength() - 3) + u"vdt";

  // The text log's attribute table. While a binary log of its name exists, its
  // ".vdt" belongs to that log: the older ".gpd" is the text log's, and a
  // shared ".vdt" is copied, never taken away.
  const CString gpd = base + u".gpd";
  const CString vdt = base + u".vdt";
  const CString textTable =
      (binaryExisted || !FileExists(vdt.GetString())) && FileExists(gpd.GetString()) ? gpd : vdt;
  // Nothing to do when the table already has the right name, as with "a.vdt" for a new "a.vgp".
  // Otherwise it is moved, or copied when it must stay. A failed move, for instance onto an
  // existing file, falls back to a copy that overwrites.
  if (FileExists(textTable.GetString()) && textTable.CompareNoCase(binaryTable.GetString()) != 0) {
    const bool copy = keepsTextLogs || (binaryExisted && textTable == vdt);
    if (copy || !MoveFileW(textTable.GetString(), binaryTable.GetString()))
      CopyFileW(textTable.GetString(), binaryTable.GetString(), FALSE);
  }

  // The layer takes the binary log's name from the start, so that the reader
  // fills the binary log's own attribute and channel tables.
  CLayer layer(m_view, kLayerLog);
  layer.SetKeepsSettings(false);
  layer.SetFilePath(binary);
  CGplFile reader(m_view);
  if (!reader.CheckHeader(gplPath) || !reader.Read(layer, gplPath)) return CString();
  CLayerLogFile& log = layer.GetLogFile();
  log.SetOwner(m_view);
  log.SetPath(binary);
  if (!log.SaveAll(layer)) return CString();
  // Renamed to "a.gpl_" only after the save has succeeded, so a failed conversion leaves the text
  // log under its own name.
  if (!keepsTextLogs) MoveFileW(gplPath.GetString(), (gplPath + u"_").GetString());
  return binary;
}
