/*
 * Runs a guidance job: it configures and opens the zephalNav engine, feeds it GPS fixes and turns
 * its answers into lines, distances and a rotated view for the map. StartNew and StartFromJob
 * build the configuration, open the engine, settle the log layer and end in FinishStart, which
 * names the job after the active log so that their files share a base name. StopGuidance ends the
 * job. Fixes and commands arrive through OnBusMessage. m_running and m_starting decide which of
 * them take effect, and m_lineNumber goes back to kNoGuidanceLine whenever the current line may
 * have changed.
 */
#include "guidance/manager/guidance_manager.h"

#include <cmath>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/formats/file_error.h"
#include "foundation/records/units.h"
#include "foundation/serial/serial_port.h"
#include "foundation/settings/app_settings.h"
#include "foundation/settings/folders.h"
#include "foundation/text/file_utils.h"
#include "foundation/text/translate.h"
#include "foundation/ui/file_browser_dialog.h"
#include "guidance/manager/guidance_menu_wnd.h"
#include "mapdoc/layers/layer.h"
#include "mapdoc/layers/map_document.h"
#include "mapdoc/logging/log_controller.h"
#include "mapdoc/objects/map_object.h"
#include "mapview/map_canvas.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/window.h"
#include "positioning/coords/map_projection.h"
#include "positioning/gps/gps_fix.h"
#include "positioning/gps/gps_receiver.h"
#include "positioning/gps/gps_simulator.h"

namespace {

constexpr double kDegToRad = 0.017453292519943295;
constexpr double kRadToDeg = 57.29577951308232;
// Compared with the whole mode value in DrawOverlay, not tested as bits.
constexpr std::uint32_t kStraightLineModes[] = {0x1, 0x1000};
// The bits 0x1, 0x10000 and 0x20000: a job with at least one of them gets a last-pass file in
// FinishStart.
constexpr std::uint32_t kLastPassModes = 0x30001;
// These two are bits of the engine's state flags, tested before a mark is passed on.
constexpr std::uint32_t kCanMarkA = 0x1;
constexpr std::uint32_t kCanMarkB = 0x2;

// The engine's hooks are plain functions without a context argument, so the static callbacks find
// their manager here. The manager built last takes the place.
CGuidanceManager* g_instance = nullptr;

CGuidanceSettings& GuidanceSettings() { return GetAppSettings()->m_guidance; }

CString WithoutLast(const CString& text, int n) {
  // Text of n characters or fewer gives an empty string. Used to strip an extension: "field.htj"
  // without its last 4 is "field".
  return text.GetLength() > n ? text.Left(text.GetLength() - n) : CString();
}

// The path up to its last dot (the whole path when it has none).
CString UpToLastDot(const CString& path) {
  const int dot = path.ReverseFind(u'.');
  const int slash = path.ReverseFind(u'\\');
  // A dot before the last backslash belongs to a folder name, so "C:\a.b\job" stays whole. With
  // neither character both positions are -1 and the path is also kept.
  return dot > slash ? path.Left(dot) : path;
}

// The folder of a path (up to its last "\"), or empty.
CString FolderOf(const CString& path) {
  const int slash = path.ReverseFind(u'\\');
  return slash >= 0 ? path.Left(slash) : CString();
}

void CopyLastPassFile(const CString& from, const CString& to) {
  const CString source = UpToLastDot(from) + u".lp";
  const CString target = UpToLastDot(to) + u".lp";
  // TRUE makes the copy fail when the target exists, so a last-pass file already there is never
  // overwritten.
  if (source.CompareNoCase(target) != 0) CopyFileW(source.GetString(), target.GetString(), TRUE);
}

// True for the lifetime of the object: a start in progress.
class ScopedFlag {
 public:
  explicit ScopedFlag(bool& flag) : m_flag(flag) { m_flag = true; }
  // Clears the flag on every way out of a start, including the early return after a failed open.
  ~ScopedFlag() { m_flag = false; }
  ScopedFlag(const ScopedFlag&) = delete;
  ScopedFlag& operator=(const ScopedFlag&) = delete;

 private:
  bool& m_flag;
};

HWND MainWindowHandle() {
  CWnd* main = AfxGetMainWnd();
  return main ? main->GetSafeHwnd() : nullptr;
}

CString JobFilter() {
  return CString(TranslateText(u"#10049012:Holmtrack Job Files")) + u" (*.htj)|*.htj||";
}

// The value in metres of a length quantity (a bare number counts as metres).
double InMetres(const CQuantity& q) {
  if (!q.HasUnit()) return q.GetValue();
  return q.ConvertTo(unit_ids::kMeter).GetValue();
}

// A width without a unit is taken as metres.
double InFeet(const CQuantity& q) {
  if (!q.HasUnit()) return q.GetValue() * mapplane::kMetresToFeet;
  return q.ConvertTo(unit_ids::kFoot).GetValue();
}

}  // namespace

CGuidanceManager::CGuidanceManager() {
  m_zNav.setLanguage("English");
  g_instance = this;
}

CGuidanceManager::~CGuidanceManager() {
  // A newer manager may have taken the place, so only this object's own entry is removed.
  if (g_instance == this) g_instance = nullptr;
  if (GetMapGuidance() == this) SetMapGuidance(nullptr);
  // Closes the engine directly instead of through StopGuidance, which would also send bus messages
  // and refresh the canvas and the owner.
  if (m_running) zephalNav::close(m_jobFile.IsEmpty() ? nullptr : m_jobFile.GetString());
  zephalNav::setBoundaryReadyHook(nullptr);
  zephalNav::setLightbarSender(nullptr);
}

CGuidanceManager* CGuidanceManager::GetInstance() { return g_instance; }

bool CGuidanceManager::IsMenuVisible() const {
  return m_owner && m_owner->GetSafeHwnd() && m_owner->IsWindowVisible();
}

// ---- configuration --------------------------------------------------------------------------------

NavConfig CGuidanceManager::BuildEngineConfig() {
  // Does more than fill a structure: with an external lightbar it also opens or closes the
  // lightbar's port and installs the engine's sender. Call it only when the engine is about to be
  // opened.
  NavConfig config;
  // 3.28084 is the number of feet in a metre. The swath width itself is handed over in metres in
  // either case.
  config.unitFactor = IsMetric() ? 1.0 : 3.28084;
  const CGuidanceSettings& s = GuidanceSettings();
  config.reserved = -1;
  if (s.m_ExternalLightbar) {
    // Below 1 the lightbar has a COM port of its own; otherwise its sentences go out through the
    // GPS ports.
    if (s.m_ExternalLBOptions < 1) {
      CString name;
      name.Format(u"COM%d:", s.m_ExternalLBCommPort);
      // Stops one short of the array, so the last element stays free for the terminator. Port 3
      // gives "COM3:".
      for (int i = 0; i + 1 < static_cast<int>(std::size(config.portName)) && i < name.GetLength(); ++i)
        config.portName[i] = name[i];
      config.baudRate = CLightbarCommPort::kBaud;
      // The lightbar takes the engine's sentences on that port itself.
      if (!m_lightbarPort) m_lightbarPort = std::make_unique<CLightbarCommPort>();
      m_lightbarPort->OpenPort(s.m_ExternalLBCommPort);
      zephalNav::setLightbarSender(&CGuidanceManager::WriteToLightbarPortCallback);
    } else {
      if (m_lightbarPort) m_lightbarPort->ClosePort();
      zephalNav::setLightbarSender(&CGuidanceManager::WriteToGpsPortsCallback);
      // The receiver gets its set-up lines before the engine is opened and starts to send.
      SendGpsInitFile();
    }
    config.lightbarEnabled = 1;
    // The setting counts in tens: 7 becomes 70, the same scale as in SetLightbarBrightness.
    config.brightness = static_cast<std::uint32_t>(s.m_ExternalLBBrightness * 10);
  } else {
    config.lightbarEnabled = 0;
  }
  return config;
}

void CGuidanceManager::MakeJobFileName(const CString& baseIn) {
  CString base = baseIn;
  // An empty base stands for a new job, named after the current day in the user's file folder.
  if (base.IsEmpty()) {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    base.Format(u"%s\\JOB-%04d%02d%02d", GetAppSettings()->m_userPrefs.m_FileDir.GetString(), now.wYear, now.wMonth,
                now.wDay);
  }
  CString candidate;
  candidate.Format(u"%s.*", base.GetString());
  // The pattern covers every extension, so the name is free for the log and last-pass files as
  // well as the job. If some "field.*" exists, "field-2.*" is tried next, then "field-3.*".
  for (int n = 2; FileExists(candidate.GetString()); ++n) candidate.Format(u"%s-%d.*", base.GetString(), n);
  // Cuts the ".*" off again: "field-2.*" becomes "field-2.htj".
  m_jobFile = WithoutLast(candidate, 2) + u".htj";
}

// ---- starting and stopping ------------------------------------------------------------------------

void CGuidanceManager::StartLogLayer(const CString& path) {
  CMapDocument* document = GetMapDocument();
  // If there is no document, or it refuses log mode 1, no layer is made and the job runs without a
  // log.
  if (document && document->SetLogMode(1)) document->NewLogLayer(nullptr, path);
}

void CGuidanceManager::ReportOpenFailure(int result) {
  // Result 2 gets no message box, but the callers give up the start for it as for any other
  // nonzero result.
  if (result == 2) return;
  CString text;
  text.Format(u"m_zNav.open returned %d", result);
  MessageBoxW(MainWindowHandle(), text.GetString(), u"", MB_OK);
}

void CGuidanceManager::StartNew(std::uint32_t patternBit, CQuantity swathWidth) {
  // Must come before the new configuration is built, because StopGuidance closes the lightbar port
  // that BuildEngineConfig opens.
  if (m_running) StopGuidance();
  // Creating the log layer can raise a layer message. While this flag is set, OnBusMessage ignores
  // it instead of beginning a second start from within this one.
  const ScopedFlag starting(m_starting);
  const double metres = InMetres(swathWidth);
  // The path width in the display's unit, converted from the width as given:
  // 30 ft stays 30 ft rather than coming back from metres a hair short.
  GetAppSettings()->m_pathDisplay.m_Width = IsMetric() ? metres : InFeet(swathWidth);
  NavConfig config = BuildEngineConfig();
  // In metres whatever the display unit: 30 ft is passed as 9.144.
  config.swathWidth = metres;
  config.modeBits = patternBit;
  const int result = zephalNav::open(&config, nullptr);
  if (result != 0) {
    ReportOpenFailure(result);
    return;
  }
  // With a log layer active (also one an earlier guidance job left running)
  // the job takes the layer's name: opening that log later resumes it.
  CMapDocument* document = GetMapDocument();
  if (!document || !document->GetActiveLogLayer()) {
    // FinishStart takes the name again from the log layer. If no layer comes about, the name
    // chosen here stays.
    MakeJobFileName(CString());
    zephalNav::setJobFileName(m_jobFile.GetString());
    StartLogLayer(WithoutLast(m_jobFile, 4) + u".vgp");
  }
  FinishStart(false);
}

void CGuidanceManager::StartFromJob(const CString& jobFile) {
  // jobFile must not refer to m_jobFile, since StopGuidance empties that member before the name is
  // used.
  if (m_running) StopGuidance();
  const ScopedFlag starting(m_starting);
  NavConfig config = BuildEngineConfig();
  m_jobFile = jobFile;
  const int result = zephalNav::open(&config, m_jobFile.GetString());
  if (result != 0) {
    // A failed start must not leave a job name behind while nothing is running.
    m_jobFile.Empty();
    ReportOpenFailure(result);
    return;
  }
  CMapDocument* document = GetMapDocument();
  // With a log already active nothing is asked, and FinishStart names the job after that log.
  if (!document || !document->GetActiveLogLayer()) {
    CString logPath = WithoutLast(jobFile, 4) + u".vgp";
    if (FileExists(logPath.GetString())) {
      const int answer = MessageBoxW(
          MainWindowHandle(),
          TranslateText(u"#10049011:A log file already exists for this guidance job. Do you wish to load the existing log?"),
          TranslateText(u"#10048954:Start Guidance"), MB_YESNOCANCEL | MB_ICONQUESTION);
      if (answer == IDYES) {
        if (document && document->OpenLayer(logPath, 0, nullptr, false, false, false) && document->GetActiveLogLayer())
          document->GetActiveLogLayer()->Load(AfxGetMainWnd(), false);
      } else {
        // No and Cancel both come here. The job goes on under an unused name with a fresh log, so
        // the existing log is left alone, and the last-pass file is copied to the new name.
        const CString old = jobFile;
        MakeJobFileName(WithoutLast(jobFile, 4));
        logPath = WithoutLast(m_jobFile, 4) + u".vgp";
        CopyLastPassFile(old, m_jobFile);
        StartLogLayer(logPath);
      }
    } else {
      StartLogLayer(logPath);
    }
  }
  FinishStart(true);
}

void CGuidanceManager::FinishStart(bool resumed) {
  CMapDocument* document = GetMapDocument();
  // The log's name wins over the one chosen before, so that opening the log later finds the job
  // file beside it.
  if (CLayer* log = document ? document->GetActiveLogLayer() : nullptr) {
    m_jobFile = log->GetBaseName() + u".htj";
    zephalNav::setJobFileName(m_jobFile.GetString());
  }
  // Read back from the engine because StartFromJob passes no pattern in its configuration.
  m_modeBits = zephalNav::getModeBits();
  if (m_modeBits & kLastPassModes) {
    m_lastPassFile = WithoutLast(m_jobFile, 4) + u".lp";
    zephalNav::initLastPass(m_lastPassFile.GetString(), resumed, nullptr);
  }
  zephalNav::setBoundaryReadyHook(&CGuidanceManager::ImportFieldBoundaryCallback);
  // Used as a name prefix rather than a folder: job "field.htj" gives "field_", and
  // ImportFieldBoundary then reads "field_znav.htb_fld".
  zephalNav::setWorkFolder((WithoutLast(m_jobFile, 4) + u"_").GetString());
  // Set before the bus messages below, so a layer message they cause cannot start a job from the
  // log.
  m_running = true;
  m_view.active = true;
  CMessageBus::Send(BusCommand, BusCmdLogType, 2);
  if (CMessageBus::Send(BusCommand, BusQueryStartStop, 1)) {
    CMessageBus::Send(BusCommand, BusCmdStartStop, 1);
  } else {
    CMessageBus::Send(BusCommand, BusCmdStartStop, 1);
    CMessageBus::Send(BusCommand, BusCmdStartStop, 1);
  }
  // The number of an earlier job's line must not show before DrawOverlay has asked the engine for
  // the current one.
  m_lineNumber = kNoGuidanceLine;
  RefreshGuidanceStatus();
  if (m_owner) m_owner->RefreshButtons();
}

void CGuidanceManager::StopGuidance() {
  // Makes a second call harmless. Several routes lead here, and one user action can take two of
  // them.
  if (!m_running) return;
  // Cleared before anything is sent, so a message that comes back through OnBusMessage finds
  // nothing left to stop.
  m_running = false;
  m_view.active = false;
  // Needs the job name, which is why it is emptied only afterwards. SaveJob relies on this to have
  // the job closed under a new name.
  zephalNav::close(m_jobFile.IsEmpty() ? nullptr : m_jobFile.GetString());
  // The lightbar's own port rests (and is no longer watched) until the next start.
  if (m_lightbarPort) m_lightbarPort->ClosePort();
  m_jobFile.Empty();
  ClearLineArrays();
  m_lineNumber = kNoGuidanceLine;
  RefreshGuidanceStatus();
  CMessageBus::Send(BusGuidance, 5, 0);
  int& mapMode = GetAppSettings()->m_display.m_MapMode;
  // Map mode 2 does not outlast guidance; other modes are kept.
  if (mapMode == 2) mapMode = 0;
  // Whoever stopped it (the bus, a save, the actions page), the strip offers
  // Start and Load again.
  if (m_owner) m_owner->RefreshButtons();
}

void CGuidanceManager::LoadJob(CWnd* parent) {
  // A running job has to be stopped first; loading does not replace it.
  if (m_running) return;
  CString path;
  CUserPrefs& prefs = GetAppSettings()->m_userPrefs;
  if (!PromptOpenFile(path, JobFilter(), prefs.m_FileDir, TranslateText(u"#10049013:Load Guidance"),
                      parent ? parent : m_owner))
    return;
  StartFromJob(path);
  const CString folder = FolderOf(path);
  if (!folder.IsEmpty()) prefs.SetFileDir(folder);
}

// Saving also ends guidance, as the job is written out by closing the engine under the chosen
// name. Cancelling the prompt leaves the job running under its old name.
void CGuidanceManager::SaveJob(CWnd* parent) {
  if (!m_running) return;
  CUserPrefs& prefs = GetAppSettings()->m_userPrefs;
  CString name;
  // Proposes the first free number: with 1 and 2 taken, the prompt opens with
  // "Saved_Guidance-3.htj".
  for (int n = 1;; ++n) {
    name.Format(u"%s\\Saved_Guidance-%d.htj", prefs.m_FileDir.GetString(), n);
    if (!FileExists(name.GetString())) break;
  }
  if (!PromptSaveFile(name, JobFilter(), prefs.m_FileDir, TranslateText(u"#10049014:Save Guidance"),
                      parent ? parent : m_owner))
    return;
  // The test ignores case: "north" becomes "north.htj", while "north.HTJ" stays as typed.
  if (name.GetLength() < 4 || name.Right(4).CompareNoCase(u".htj") != 0) name += u".htj";
  const CString old = m_jobFile;
  // Has to be set before StopGuidance, which passes this name to the engine and then empties it.
  // The local copies serve the steps after that.
  m_jobFile = name;
  StopGuidance();
  // Done once the engine is closed. A last-pass file already present under the new name is kept.
  if (name.CompareNoCase(old) != 0) CopyLastPassFile(old, name);
  const CString folder = FolderOf(name);
  if (!folder.IsEmpty()) prefs.SetFileDir(folder);
}

// ---- the bus --------------------------------------------------------------------------------------

bool CGuidanceManager::OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) {
  switch (message) {
    case BusCommand:
      // The command that the actions page sends for Close Guidance / Job.
      if (code == BusCmdFile && data == 4 && m_running) StopGuidance();
      break;
    case BusGps:
      // The fix travels as a pointer in the data argument; zero is ignored.
      if (code == BusGpsFix && data) OnFix(*reinterpret_cast<const CGpsFix*>(data));
      break;
    case BusLayer:
      // When a log layer becomes active, the job file of the same base name is resumed if it
      // exists. A running job or a start in progress takes precedence.
      if (code == 1 && !m_running && !m_starting) {
        CMapDocument* document = GetMapDocument();
        if (CLayer* log = document ? document->GetActiveLogLayer() : nullptr) {
          const CString job = log->GetBaseName() + u".htj";
          if (GetFileAttributesW(job.GetString()) != INVALID_FILE_ATTRIBUTES) StartFromJob(job);
        }
      }
      break;
    case BusJob:
      if (code == 3 && m_running) StopGuidance();
      break;
    case BusGuidance:
      if (code == 2 || code == 3) {
        // Codes 2 and 3 mark A and B, each only when the engine's flags allow it. The status is
        // refreshed either way.
        if (m_running && (zephalNav::getStateFlags() & (code == 2 ? kCanMarkA : kCanMarkB)))
          code == 2 ? zephalNav::markA() : zephalNav::markB();
        RefreshGuidanceStatus();
      }
      break;
    default: break;
  }
  // Also returned for messages handled above.
  return false;
}

void CGuidanceManager::OnFix(const CGpsFix& fix) {
  // Without a job, fixes matter only until the origin is known.
  if (!m_running && m_originSet) return;
  double latitude = 0.0, longitude = 0.0;
  GetMapProjection()->MapToLatLong(fix.m_mapPos, latitude, longitude);
  // Exactly 0/0 is taken as no position, so it can become neither the origin nor a vehicle
  // position.
  if (latitude == 0.0 && longitude == 0.0) return;
  if (!m_originSet) {
    // The reference point goes over in radians, while update below takes the position in degrees.
    zephalNav::setReferencePoint(latitude * kDegToRad, longitude * kDegToRad);
    m_view.origin = fix.m_mapPos;
    // StopGuidance does not clear this, so later jobs keep the same origin and the rotated points
    // stay comparable.
    m_originSet = true;
  }
  if (m_running) {
    // To metres per second, from km/h (1/3.6) or mph: 36 km/h becomes 10.
    const double speed = fix.m_speedUsed * (IsMetric() ? 0.2777777777777778 : 0.44704);
    zephalNav::update(latitude, longitude, fix.m_headingUsed, speed);
    // Without a log controller the last pass is recorded throughout; with one, only while its
    // state is 1.
    bool recording = true;
    if (CLogController* controller = GetLogController()) recording = controller->GetState() == 1;
    zephalNav::setLastPassRecording(recording);
    m_view.vehicleMap = fix.m_mapPos;
    m_vehicleHeading = fix.m_headingUsed;
    // Needs the origin, which is set above at the latest.
    m_view.vehicleGuide = RotatePoint(m_view.vehicleMap);
  }
  RefreshGuidanceView();
  if (m_running) InvalidateOwner();
}

// ---- actions --------------------------------------------------------------------------------------

void CGuidanceManager::PressButton(int action) {
  if (m_running) zephalNav::pressButton(action);
  m_lineNumber = kNoGuidanceLine;
  RefreshGuidanceStatus();
}

void CGuidanceManager::ClearLines() {
  // Not tied to a running job: the engine's lines and the copies drawn here go together.
  zephalNav::clearLines();
  ClearLineArrays();
  m_lineNumber = kNoGuidanceLine;
  RefreshGuidanceStatus();
}

void CGuidanceManager::GrowContour() {
  zephalNav::growContourSwath();
  m_lineNumber = kNoGuidanceLine;
  RefreshGuidanceStatus();
}

void CGuidanceManager::SetReturnPoint(bool set) {
  if (set) {
    m_view.returnMarkSet = true;
    m_view.returnMarkMap = m_view.vehicleMap;
    m_view.returnMarkGuide = RotatePoint(m_view.returnMarkMap);
    // The message carries the address of this local, which is good only until Send returns. Zero
    // in the other branch means no target.
    MapPoint target = m_view.vehicleMap;
    CMessageBus::Send(BusMapTool, 6, reinterpret_cast<std::intptr_t>(&target));
  } else {
    m_view.returnMarkSet = false;
    CMessageBus::Send(BusMapTool, 6, 0);
  }
  RefreshGuidanceStatus();
}

void CGuidanceManager::SetLightbarBrightness(int level) {
  if (level < 1) level = 1;
  if (level > 10) level = 10;
  // Levels 1 to 10 become 10 to 100.
  zephalNav::setLightbarBrightness(level * 10);
}

const CSwathPatternList& CGuidanceManager::GetSwathPatterns() {
  // Built on first use and kept, together with the names as translated at that time.
  if (m_patterns.empty()) {
    for (int i = 0; i < 32; ++i) {
      const std::uint32_t bit = 1u << i;
      // These bits are left out of the choice, as are bits without a name. The Start Guidance
      // dialog matches its setting to positions in this list, so skipping another bit would shift
      // every later pattern.
      if (bit == 0x800 || bit == 0x1000 || bit == 0x10000) continue;
      const CString name = m_zNav.getModeName(bit);
      if (!name.IsEmpty()) m_patterns.push_back({bit, CString(TranslateText(name.GetString()))});
    }
  }
  return m_patterns;
}

std::uint32_t CGuidanceManager::GetStateFlags() const { return zephalNav::getStateFlags(); }

double CGuidanceManager::GetHeadlandDistance() const { return zephalNav::getHeadlandDistance(); }

int CGuidanceManager::GetStatusTexts(CString& first, CString& second) {
  CString labels[2];
  const int count = zephalNav::getButtonLabels(&labels[0], &labels[1]);
  CString* out[2] = {&first, &second};
  for (int i = 0; i < 2 && i < count; ++i) {
    const CString& label = labels[i];
    // An empty label leaves the caller's string as it was.
    if (label.IsEmpty()) continue;
    // The id with its "#" and colon is 10 characters long.
    const CString head = label.Left(10);
    const CString format = TranslateText(label.GetString());
    if (head == u"#10048964:" || head == u"#10048965:") {
      // The number follows the id: digits up to a ".", a "-" before them negates.
      const CString rest = label.Mid(10);
      // Read by hand up to the dot: "#10048965:-12.5" gives -12.
      int n = 0;
      bool negative = false;
      for (int k = 0; k < rest.GetLength(); ++k) {
        const char16_t c = rest[k];
        if (c == u'.') break;
        if (c == u'-') negative = true;
        if (c >= u'0' && c <= u'9') n = n * 10 + (c - u'0');
      }
      if (negative) n = -n;
      // The translated text is used as a pattern only for its one "%d".
      const int at = format.Find(u"%d");
      if (at >= 0) {
        // The number takes the place of the two characters "%d". A translation without them is
        // shown unchanged.
        CString number;
        number.Format(u"%d", n);
        *out[i] = format.Left(at) + number + format.Mid(at + 2);
      } else {
        *out[i] = format;
      }
    } else {
      *out[i] = format;
    }
  }
  return count;
}

// ---- overlay --------------------------------------------------------------------------------------

void CGuidanceManager::ClearLineArrays() {
  m_view.lineMap.clear();
  m_view.lineGuide.clear();
}

MapPoint CGuidanceManager::RotatePoint(MapPoint p) {
  // A value outside the range DrawOverlay keeps the rotation in, so the first call works out the
  // factors.
  static double cachedAngle = 9999.9;
  static std::int64_t cosA = 0, sinA = 0;
  if (m_viewRotation != cachedAngle) {
    cachedAngle = m_viewRotation;
    const double a = -cachedAngle * kDegToRad;
    // Sine and cosine are kept in whole thousandths and divided out at the end; 64 bits hold the
    // products. With a rotation of 90 the factors are 0 and -1000, so a point 100 to the east of
    // the origin comes out as (0, -100). The result is relative to the origin.
    cosA = static_cast<std::int64_t>(std::cos(a) * 1000.0);
    sinA = static_cast<std::int64_t>(std::sin(a) * 1000.0);
  }
  const std::int64_t dx = static_cast<std::int64_t>(p.X) - m_view.origin.X;
  const std::int64_t dy = static_cast<std::int64_t>(p.Y) - m_view.origin.Y;
  return MapPoint{static_cast<std::int32_t>((cosA * dx - sinA * dy) / 1000),
                  static_cast<std::int32_t>((cosA * dy + sinA * dx) / 1000)};
}

// Fetches the values to display and rebuilds the line and the view rotation; the painting is left
// to others.
void CGuidanceManager::DrawOverlay(int& pass, CQuantity& distance, double& headingError) {
  CMapProjection& projection = *GetMapProjection();
  double metres = 0.0;
  // With a return mark set, the distance is the way back to the mark instead of the offset from
  // the line, and no heading error is shown.
  if (m_view.returnMarkSet) {
    pass = m_lineNumber == kNoGuidanceLine ? 0 : m_lineNumber;
    metres = projection.Distance(m_view.returnMarkMap, m_view.vehicleMap, false);
    headingError = 0.0;
  } else {
    zephalNav::getCurrentLine(&pass, &metres, &headingError);
  }
  distance = CQuantity(metres, unit_ids::kMeter);

  ClearLineArrays();
  bool rebuilt = false;
  int n = 0;
  // The first call only asks for the number of points, the second fills the buffer. Fewer than two
  // points make no line.
  zephalNav::getLinePoints(nullptr, &n);
  if (n > 1) {
    // Latitude and longitude side by side in radians, two values per point.
    std::vector<double> buffer(static_cast<std::size_t>(n) * 2);
    int got = 0;
    zephalNav::getLinePoints(reinterpret_cast<double(*)[2]>(buffer.data()), &got);
    std::vector<MapPoint> points(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      MapPoint p{0, 0};
      projection.LatLongToMap(buffer[2 * i] * kRadToDeg, buffer[2 * i + 1] * kRadToDeg, p);
      points[static_cast<std::size_t>(i)] = p;
    }
    const bool straight = (m_modeBits == kStraightLineModes[0] || m_modeBits == kStraightLineModes[1]) && n == 2;
    if (straight) {
      MapPoint before = points[0], after = points[1];
      // A negative distance moves each end away from the other, so a straight A-B line runs on
      // beyond both marks and gets four points.
      projection.MoveTowards(before, points[1], -5000.0, true);
      projection.MoveTowards(after, points[0], -5000.0, true);
      points = {before, points[0], points[1], after};
    }
    m_view.lineMap = points;
    // Copied for its size; the points are rotated below, always when the line was rebuilt.
    m_view.lineGuide = points;
    rebuilt = true;
  }
  m_lineNumber = pass;
  CMessageBus::Send(BusGuidance, 4, pass);

  double target;
  // With 1 the view turns with the vehicle. Otherwise it turns with the line: heading 90 with an
  // error of 0.1 radians gives about 84.3.
  if (GuidanceSettings().m_IndicatorMovement == 1) {
    target = m_vehicleHeading;
    headingError = 0.0;
  } else {
    target = m_vehicleHeading - headingError * kRadToDeg;
  }
  // Brings the target within half a turn of the current rotation, so that the comparison below
  // sees the short way round: from 170, a target of -175 becomes 185, a change of 15 and not 345.
  if (target <= m_viewRotation - 180.0)
    target += 360.0;
  else if (target > m_viewRotation + 180.0)
    target -= 360.0;
  const bool haveView = !m_view.lineMap.empty() || m_view.returnMarkSet;
  // Turns of less than one degree are passed over unless there is a new line to rotate.
  if (haveView && (rebuilt || std::fabs(m_viewRotation - target) >= 1.0)) {
    while (target <= -180.0) target += 360.0;
    while (target > 180.0) target -= 360.0;
    // RotatePoint reads this member, so it must be set before the points are turned.
    m_viewRotation = target;
    for (std::size_t i = 0; i < m_view.lineMap.size(); ++i) m_view.lineGuide[i] = RotatePoint(m_view.lineMap[i]);
    m_view.vehicleGuide = RotatePoint(m_view.vehicleMap);
    if (m_view.returnMarkSet) m_view.returnMarkGuide = RotatePoint(m_view.returnMarkMap);
    RefreshGuidanceView();
  }
}

// ---- the map and the owner ------------------------------------------------------------------------

void CGuidanceManager::RefreshGuidanceView() {
  if (CMapCanvas* canvas = GetMapCanvas()) canvas->FitGuidanceView();
}

void CGuidanceManager::InvalidateOwner() {
  if (m_owner && m_owner->GetSafeHwnd()) m_owner->Invalidate(FALSE);
}

void CGuidanceManager::RefreshGuidanceStatus() {
  if (CMapCanvas* canvas = GetMapCanvas()) canvas->UpdateGuidanceStatus();
}

// ---- field boundary and the GPS ports -------------------------------------------------------------

void CGuidanceManager::ImportFieldBoundary() {
  CMapDocument* document = GetMapDocument();
  if (CLayer* log = document ? document->GetActiveLogLayer() : nullptr) {
    const CString path = zephalNav::getWorkFolder() + u"znav.htb_fld";
    std::string bytes;
    if (platform::ReadWholeFile(path, bytes)) {
      // The engine writes a count and then that many points {latitude,
      // longitude} in radians. A copy whose length does not agree with its
      // count was cut short: its area is not whole, and an area of fewer than
      // three points is none, so neither is added to the field's log.
      constexpr size_t kHead = 4, kPoint = 16;
      // Stays -1 when the file is too short to hold a count, which the next test refuses.
      std::int32_t count = -1;
      if (bytes.size() >= kHead) std::memcpy(&count, bytes.data(), kHead);
      std::vector<CMapVertex> vertices;
      // Three points need exactly 4 + 3 * 16 = 52 bytes.
      if (count >= 0 && bytes.size() == kHead + kPoint * static_cast<size_t>(count)) {
        CMapProjection& projection = *GetMapProjection();
        for (std::int32_t i = 0; i < count; ++i) {
          double point[2];
          // Copied out because the points start at offset 4, where a double need not be aligned.
          std::memcpy(point, bytes.data() + kHead + kPoint * static_cast<size_t>(i), sizeof point);
          // Skipped points can bring the area below three, so the check below counts the vertices
          // kept, not the file's count.
          if (!std::isfinite(point[0]) || !std::isfinite(point[1])) continue;
          CMapVertex vertex;
          projection.LatLongToMap(point[0] * kRadToDeg, point[1] * kRadToDeg, vertex.position);
          vertices.push_back(vertex);
        }
      }
      if (vertices.size() < 3) {
        ReportFileError(FormatString(u"The field boundary file %s is cut short or holds no area: no boundary was added.",
                                     path.GetString()),
                        TranslateText(u"#10002903:File Error"));
      } else if (CMapObject* area = log->CreateObject(1, 0, true)) {
        for (const CMapVertex& vertex : vertices) area->AddVertex(vertex);
        area->Close();
        log->SetModified(true);
      }
    }
  }
  m_lineNumber = kNoGuidanceLine;
  RefreshGuidanceStatus();
}

void CGuidanceManager::SendGpsInitFile() {
  const CString path = GetProgramFolder() + u"//gpsinit.ini";
  HANDLE file = CreateFileW(path.GetString(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  // The file is optional; without it nothing is sent.
  if (file == INVALID_HANDLE_VALUE) return;
  std::string line;
  int length = 0;
  for (;;) {
    // False at the end of the file. A last line without a line break is still sent, and only an
    // empty one ends the loop here.
    const bool ended = ReadLineA(file, line, &length);
    if (!ended && line.empty()) break;
    line += "\r\n";
    WriteToGpsPorts(line.data(), static_cast<int>(line.size()));
    if (!ended) break;
  }
  CloseHandle(file);
}

void CGuidanceManager::WriteToGpsPorts(const char* bytes, int count) {
  if (CGpsReceiver* receiver = GetGpsReceiver()) receiver->Write(bytes, count);
  // The receiver gets the bytes in any case, but of the other two ports only one does, and the
  // simulator's comes first.
  if (CSerialPort* simulated = GetSimulatorOutputPort())
    simulated->Write(bytes, count);
  else if (CSerialPort* output = GetGpsOutputPort())
    output->Write(bytes, count);
}

void CGuidanceManager::WriteToGpsPortsCallback(const char* bytes, int count) {
  if (CGuidanceManager* manager = GetInstance()) manager->WriteToGpsPorts(bytes, count);
}

void CGuidanceManager::WriteToLightbarPortCallback(const char* bytes, int count) {
  CGuidanceManager* manager = GetInstance();
  if (manager && manager->m_lightbarPort) manager->m_lightbarPort->Send(bytes, count);
}

void CGuidanceManager::ImportFieldBoundaryCallback() {
  if (CGuidanceManager* manager = GetInstance()) manager->ImportFieldBoundary();
}

// ---- the files of a log that starts afresh --------------------------------------------------------

void DeleteGuidanceFilesOfLog(const CString& logPath) {
  // Any file name of the job will do: "field.vgp" leads to "field".
  const CString base = UpToLastDot(logPath);
  for (const char16_t* extension : {u".htj", u".htb", u".hts"}) DeleteFileW((base + extension).GetString());
  // The engine's work files: "<base>_znav.htb" followed by a suffix.
  const CString pattern = base + u"_znav.htb*";
  // The search returns bare file names, so the folder has to be put in front again before
  // deleting.
  const CString folder = FolderOf(base);
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(pattern.GetString(), &found);
  if (find == INVALID_HANDLE_VALUE) return;
  // Names are gathered first and deleted after the search is closed, so the folder does not change
  // while it is being listed.
  std::vector<CString> names;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.emplace_back(found.cFileName);
  } while (FindNextFileW(find, &found));
  FindClose(find);
  for (const CString& name : names) DeleteFileW((folder.IsEmpty() ? name : folder + u"\\" + name).GetString());
}
