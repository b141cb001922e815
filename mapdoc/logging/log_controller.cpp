/*
 * Turns GPS fixes from the message bus into logged points of a map object and keeps the state of
 * the log: idle, waiting, logging or paused. A fix goes through OnFix, which lets the switches
 * start or stop the log, tests quality, time and distance, and hands accepted positions to
 * LogPosition and so to the log layer. State changes end in UpdateState, through which the map
 * controller refreshes the bar and buttons. The map controller also answers bus commands and
 * queries, and leads the user through the sample points of a bound layer. The newest controller is
 * the one GetLogController returns.
 */
#include "mapdoc/logging/log_controller.h"

#include <algorithm>
#include <cmath>

#include <utility>
#include <vector>

#include "foundation/formats/dbf_file.h"
#include "foundation/hooks/hook_slot.h"
#include "foundation/settings/accessors.h"
#include "foundation/settings/app_settings.h"
#include "foundation/settings/modules.h"
#include "foundation/text/decimal.h"
#include "foundation/text/text_utils.h"
#include "foundation/text/translate.h"
#include "mapdoc/layers/layer_neighbours.h"
#include "mapdoc/logging/log_bar.h"
#include "mapdoc/logging/logged_device.h"
#include "mapdoc/logs/log_layer.h"
#include "mapdoc/objects/map_features.h"
#include "mapdoc/objects/object_services.h"
#include "platform/clock.h"
#include "positioning/gps/gps_fix.h"
#include "positioning/gps/implement_switch.h"

namespace {

// Not an owner: the constructor sets it and the destructor clears it, while creation and deletion
// are done elsewhere.
CLogController* g_controller = nullptr;
LogControllerServices g_services;

constexpr const char16_t* kSwathWidthName = u"#10054522:Swath Width";
// The map document's field check before a log starts (BusLayer code 9).
constexpr std::int32_t kBusLayerFieldCheck = 9;

double GroundDistance(MapPoint a, MapPoint b) { return GetMapProjection()->Distance(a, b, !IsMetric()); }

// No fix time: the fix carries none, or no point was logged yet.
constexpr std::int64_t kNoFixTime = INT64_MIN;

// A fix time in whole milliseconds, or kNoFixTime when the fix carries none.
std::int64_t FixTimeMs(const CGpsFix& fix) {
  // The fix reports 0 when it carries no time. Mapping that to kNoFixTime gives TestTime one value
  // to test for, both for a new fix and for the last logged one.
  const std::int64_t ms = fix.FixTimeMs();
  return ms != 0 ? ms : kNoFixTime;
}

void PublishEmpty(int item) {
  if (GetLogLayerServices().setDataItemText) GetLogLayerServices().setDataItemText(item, CString());
}

}  // namespace

// Replaces the whole set at once. Functions left empty are allowed, because they are tested before
// being called.
void SetLogControllerServices(LogControllerServices services) { g_services = std::move(services); }
const LogControllerServices& GetLogControllerServices() { return g_services; }

CLogController* GetLogController() { return g_controller; }

// Returns 0 for a log type with no object type; Start passes the result straight on to the layer.
int ObjectTypeForLogType(int logType) {
  switch (logType) {
    case kLogTypeBoundary: return kObjectBoundary;
    case kLogTypePath: return kObjectPath;
    case kLogTypePoints: return kObjectPoint;
    case kLogTypeAsApplied: return kObjectAsApplied;
    default: return 0;
  }
}

// ---- CLogController ---------------------------------------------------------------------

CLogController::CLogController(CLogLayer* layer) : m_layer(layer) { g_controller = this; }

CLogController::~CLogController() {
  // A newer controller may already have registered itself. If A is made, then B, and A is
  // destroyed, the pointer must go on naming B.
  if (g_controller == this) g_controller = nullptr;
  m_devices.RemoveAll();
}

// Returns true when the message was consumed. A lost signal becomes a null fix, so OnFix is the
// one entry for both. The fix belongs to the sender; the controller keeps a copy in m_lastFix, not
// the pointer.
bool CLogController::OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) {
  if (message != BusGps) return false;
  if (code == BusGpsLogFix) {
    OnFix(reinterpret_cast<const CGpsFix*>(data));
    return true;
  }
  if (code == BusGpsLost) {
    OnFix(nullptr);
    return true;
  }
  return false;
}

bool CLogController::OnCommand(UINT) { return false; }
void CLogController::AddPositionValues(CLinkedList<CNamedValueTable*>&) {}
// Returning false makes OnFix skip the switch by swath width and the logging of that fix.
// LogLastFix and LogPhotoPoint ignore the answer.
bool CLogController::CanLogPosition() { return true; }
void CLogController::UpdateState() {}

// Order matters: the first device attached supplies the fix, the default legend channel and the
// section states. A device attached twice would be listed twice.
void CLogController::AttachDevice(CLoggedDevice* device) {
  if (device) m_devices.AddTail(device);
}

// A device that is not attached is left untouched. If the first one goes, the next in the list
// takes over its role.
void CLogController::DetachDevice(CLoggedDevice* device) {
  if (!device || !m_devices.FindNode(device)) return;
  device->ResetToDefaults(true);
  m_devices.Remove(device);
}

// Zero stands for "none yet" in the tick and in both coordinates. The next fix is then due at
// once, is not tested for distance, and becomes the start of a boundary.
void CLogController::ClearReferences() {
  m_lastLogTick = 0;
  m_lastLogFixTime = kNoFixTime;
  m_lastLogged = MapPoint{0, 0};
  m_boundaryStart = MapPoint{0, 0};
  m_leftStart = false;
}

// Shows a modal question, owned by the layer's window where there is one, and returns the button
// pressed. The log state may therefore have to be read again by a caller after a method that asks.
int CLogController::Ask(const char16_t* text, const char16_t* caption, UINT type) {
  CWnd* owner = m_layer ? m_layer->GetOwnerWindow() : nullptr;
  return MessageBoxW(owner ? owner->GetSafeHwnd() : nullptr, TranslateText(text), TranslateText(caption), type);
}

// ---- state and lifecycle

void CLogController::Start(bool bySwitch) {
  // The user starts a log from idle, the switch from waiting. A switch turned on while the log is
  // idle does nothing, so the user has to start first.
  if (bySwitch) {
    // The switch turning on again continues a boundary that it paused.
    if (m_state == kLogStatePaused && m_pausedBySwitch) {
      // Resuming rather than starting keeps the current object, so the boundary goes on from its
      // last point.
      Resume();
      return;
    }
    if (m_state != kLogStateWaiting) return;
  } else {
    if (m_state != kLogStateIdle) return;
    // Enabled by the user's start and disabled by the user's stop; the starts and stops made by
    // the switch in between leave it enabled.
    GetImplementSwitch().Enable();
  }
  ClearReferences();
  m_fixPending = false;
  m_pausedBySwitch = false;
  if (m_layer) m_layer->StartObject(ObjectTypeForLogType(m_logType), m_mode, bySwitch);
  // Set before UpdateState, which passes m_state on to the bar.
  m_state = kLogStateLogging;
  UpdateState();
}

// A stop by the user leads to idle from any other state. A stop by the switch works only while
// logging, and leads to waiting, or to paused for a boundary. Callers must check m_state
// afterwards, since the user can refuse to close a boundary.
void CLogController::Stop(bool bySwitch) {
  if (m_state == kLogStateIdle) return;
  if (bySwitch) {
    if (m_state != kLogStateLogging) return;
    if (m_logType == kLogTypeBoundary) {
      // A boundary is not ended by the switch: it waits, paused.
      Pause();
      // Must follow Pause, which clears the flag. Without the flag this would count as the user's
      // own pause, and the switch turning on would not resume it.
      m_pausedBySwitch = true;
      return;
    }
  } else {
    if (m_logType == kLogTypeBoundary && GetAppSettings()->m_userPrefs.m_ConfirmBoundaryClose &&
        Ask(u"#10048991:Are you sure you want to close the boundary?", u"#10048992:Close Boundary",
            MB_YESNO | MB_ICONQUESTION) == IDNO)
      return;
    // Only once the user has confirmed: a refused question keeps the switch.
    GetImplementSwitch().Disable();
  }
  // The last fix was held back by one of the tests. Logging it now, while the object is still
  // open, lets the object reach to where the log ended.
  if (m_fixPending) LogLastFix();
  m_fixPending = false;
  m_pausedBySwitch = false;
  m_state = bySwitch ? kLogStateWaiting : kLogStateIdle;
  UpdateState();
  // Ending the object may run the attribute entry: the bar already shows the new state.
  if (m_layer) m_layer->EndObject();
}

// Clearing the flag makes this a pause by the user, which the switches do not end.
void CLogController::Pause() {
  m_state = kLogStatePaused;
  m_pausedBySwitch = false;
  UpdateState();
}

void CLogController::Resume() {
  m_state = kLogStateLogging;
  m_pausedBySwitch = false;
  UpdateState();
}

void CLogController::Suspend() {
  m_state = kLogStateIdle;
  m_pausedBySwitch = false;
  // Unlike Stop, suspending drops a fix that was held back instead of logging it.
  m_fixPending = false;
  ClearReferences();
  if (m_layer) m_layer->SuspendObject(m_logType, m_mode);
  UpdateState();
}

void CLogController::Unsuspend() {
  // Idle and waiting logs go straight to the chooser. Otherwise the current log is suspended
  // first, so it then stands in the list as well.
  if (m_state == kLogStateLogging || m_state == kLogStatePaused) {
    if (Ask(u"#10003409:Unsuspending a log will suspend your current log. Do you wish to continue?",
            u"#10003410:Unsuspend", MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
      return;
    Suspend();
  }
  // Local copies, because ResumeSuspended takes them by reference; the members change only once a
  // log was really resumed.
  int logType = m_logType, mode = m_mode;
  if (m_layer && m_layer->ResumeSuspended(ChooseSuspendedLog, logType, mode)) {
    m_logType = logType;
    m_mode = mode;
    m_state = kLogStateLogging;
    m_pausedBySwitch = false;
    m_fixPending = false;
    // The times and the last position belong to whatever was logged before, so they are forgotten
    // and the next accepted fix is logged without waiting.
    m_lastLogTick = 0;
    m_lastLogFixTime = kNoFixTime;
    m_lastLogged = MapPoint{0, 0};
    m_leftStart = false;
    m_boundaryStart = MapPoint{0, 0};
    if (CMapObject* resumed = m_layer->GetCurrentObject()) {
      // A resumed boundary closes against its own first vertex, not against the place where it was
      // resumed. As m_leftStart is false, the user has to move away from that vertex again before
      // it can close.
      resumed->FirstVertex(false);
      if (resumed->HasVertex()) m_boundaryStart = resumed->CurrentVertex()->position;
    }
  }
  UpdateState();
}

// ---- logging

void CLogController::LogLastFix() {
  // Nothing is logged after the signal was lost. Otherwise the fix goes in without the tests for
  // quality, time and distance that OnFix applies, which suits a point the user asked for and the
  // last point of a log.
  if (!m_hasLastFix) return;
  CLogPosition position;
  position.SetFix(&m_lastFix);
  CollectDeviceValues(position);
  LogPosition(position);
}

// Adds the devices' values to a position and tells whether it may be logged. Without devices the
// caller's fix stays and the answer is true, and neither AddPositionValues nor CanLogPosition is
// called.
bool CLogController::CollectDeviceValues(CLogPosition& position) {
  if (m_devices.IsEmpty()) return true;
  CLoggedDevice* first = m_devices.head()->value;
  // The position and the values logged with it belong to the same moment.
  position.SetFix(&first->GetCurrentFix());
  position.m_legendChannel = first->GetLoggedValueName();
  for (CLoggedDevice* device : m_devices) {
    // The last device with the legend flag wins. With A, B and C attached and the flag on B and C,
    // the channel is C's; with no flag on B or C it stays A's.
    if (device != first && device->HasLegendFlag()) position.m_legendChannel = device->GetLoggedValueName();
    // Pointers to the devices' own tables go into the list, so the position must not outlive the
    // devices.
    position.m_valueTables.AddTail(&device->GetValueTable());
  }
  AddPositionValues(position.m_valueTables);
  return CanLogPosition();
}

// Lets the swath width act as a switch: a width of 12 starts a waiting log, and a width of 0 stops
// a running one. OnFix calls it before it tests the state, so the fix that starts the log can also
// be its first point.
void CLogController::ApplySwathSwitch(CLogPosition& position) {
  if (position.HasValues()) {
    const CString name(TranslateText(kSwathWidthName));
    bool found = false;
    double width = 0.0;
    for (CNamedValueTable* table : position.m_valueTables)
      if (const CNamedValue* value = table ? table->Find(name) : nullptr) {
        // Kept apart from the width, because a missing value must not look like a width of 0 and
        // stop the log. If several tables have the value, the last one counts.
        found = true;
        width = ParseDecimal(value->currentText.GetString());
      }
    if (found && GetAppSettings()->m_rateLogging.m_SwathSwitchEnabled) {
      if ((m_state == kLogStateWaiting || (m_state == kLogStatePaused && m_pausedBySwitch)) && width > 0.0)
        Start(true);
      else if (m_state == kLogStateLogging && width <= 0.0)
        Stop(true);
    }
  }
  // Done whether or not the swath switch is enabled, since the states are part of what is logged.
  if (!m_devices.IsEmpty()) position.m_switchStates = m_devices.head()->value->GetSectionStates();
}

// Completes the position with the offset settings and passes it to the layer, then tells the bus.
// The offsets are read anew for each point, so a changed setting applies from the next one.
void CLogController::LogPosition(CLogPosition& position) {
  const CLogSettings& log = GetAppSettings()->m_logging;
  position.m_offsetDistance = log.m_OffsetDist;
  position.m_offsetSide = log.m_OffsetDir;
  position.m_offsetBearing = 0.0;
  if (position.IsValid()) {
    if (m_layer) m_layer->AddLogPoint(position);
    CMessageBus::Send(BusLogController, BusLogControllerPointLogged, 0);
    if (GetAppSettings()->m_userPrefs.m_LogBeep) MessageBeep(static_cast<UINT>(-1));
  } else {
    // The next valid fix is logged at once.
    m_lastLogTick = 0;
    m_lastLogFixTime = kNoFixTime;
    m_lastLogged = MapPoint{0, 0};
  }
  // A marker applies to one point.
  if (m_layer) m_layer->SetMarkerWord(0);
}

void CLogController::OnFix(const CGpsFix* fix) {
  // In manual mode the switches and tests are skipped, but the steps at the end still run.
  // LogPoint depends on them for its fix.
  if (m_mode == kLogModeAutomatic) {
    const CAppSettings& settings = *GetAppSettings();
    // The implement switch starts and ends the log.
    if (IsAttributeMappingModuleOn() && settings.m_logging.m_ImpSwitchEnabled) {
      const bool on = GetImplementSwitch().IsOn();
      // A pause made by the user is left alone: only waiting, or a pause made by the switch, gives
      // way to the switch being on.
      if ((m_state == kLogStateWaiting || (m_state == kLogStatePaused && m_pausedBySwitch)) && on) Start(true);
      else if (m_state == kLogStateLogging && !on) Stop(true);
    }
    CLogPosition position;
    position.SetFix(fix);
    if (CollectDeviceValues(position)) {
      ApplySwathSwitch(position);
      // The tests of a fix apply while logging; a marker forces the point.
      if (m_state == kLogStateLogging && fix) {
        const CLogSettings& log = settings.m_logging;
        const CCommSettings& gps = settings.m_gpsPort;
        bool accepted = true;
        bool closeBoundary = false;
        // Quality 5 is the higher number, so the first comparison alone would let it pass a
        // minimum of 4; the second one turns it away.
        if (position.m_quality < gps.m_MinGPSQuality || (position.m_quality == 5 && gps.m_MinGPSQuality == 4))
          accepted = false;  // a float solution does not do where fixed RTK is required
        else if (gps.m_RecordOnlyWithMaxHDOP && position.m_hdop > gps.m_MaxHDOP)
          accepted = false;
        // One reading serves both the test and the reference stored below, so time spent in
        // between does not lengthen the interval.
        const std::uint32_t t = GetTickCount();
        // Tested even when the quality has already failed, because the check for a repeated epoch
        // below needs the result in either case.
        const TimeTest time = TestTime(*fix, t, log.m_RecordingTime);
        if (accepted && time != TimeTest::Due) accepted = false;
        if (accepted && m_logType == kLogTypeBoundary) {
          // Coordinates below 1 mean that no start is known, so the first accepted fix becomes the
          // start.
          if (m_boundaryStart.X < 1 || m_boundaryStart.Y < 1) {
            m_boundaryStart = position.m_mapPos;
          } else {
            const double d = GroundDistance(position.m_mapPos, m_boundaryStart);
            if (!m_leftStart) {
              // Twice the distance has to be passed before closing is possible; otherwise the
              // first fixes beside the start would close the boundary. With a closing distance of
              // 5 the user must first be more than 10 away, and then a fix less than 5 away closes
              // it.
              if (d > log.m_AutoCloseDist * 2.0) m_leftStart = true;
            } else if (d < log.m_AutoCloseDist) {
              // Only noted here, so that this fix is dealt with before Stop ends the object.
              closeBoundary = true;
            }
          }
        }
        // Skipped while no last position is known, as after a start or a resume.
        if (accepted && m_lastLogged.X >= 1 && m_lastLogged.Y >= 1 &&
            GroundDistance(m_lastLogged, position.m_mapPos) < log.m_RecordingDist)
          accepted = false;
        if (time == TimeTest::SameEpoch) {
          // The epoch last logged, once more: it is in the log already (a
          // marker waits for the next epoch).
          m_fixPending = false;
        } else if (accepted || (m_layer && m_layer->GetMarkerWord() != 0)) {
          // Reached by an accepted fix or by a waiting marker, which overrides quality, HDOP, time
          // and distance. The references move for both, so the next fix is paced from this one.
          m_lastLogTick = t;
          m_lastLogFixTime = FixTimeMs(*fix);
          m_lastLogged = position.m_mapPos;
          if (position.IsValid()) LogPosition(position);
          m_fixPending = false;
        } else {
          // Remembered so that Stop can log the fix that the tests held back.
          m_fixPending = true;
        }
        // Runs as a stop by the user, not by the switch, so the log becomes idle and the
        // confirming question may appear. Refusing it leaves the boundary running.
        if (closeBoundary) Stop(false);
      }
    }
  }
  // The devices follow every fix, logged or not.
  if (fix)
    for (CLoggedDevice* device : m_devices) device->ComputeTargetRate(*fix);
  // Updated last. While the switches above stop the log, m_lastFix is still the fix before this
  // one, which is the one m_fixPending speaks of.
  m_hasLastFix = fix != nullptr;
  if (fix) m_lastFix = *fix;
}

// Fixes are paced by the receiver's fix times, not by when they are
// processed: epochs that reach the program together (a serial adapter or a
// network bridge hands them over in pairs, a busy machine reads several at
// once) are as far apart as the receiver says. The last logged epoch's time
// again is the same epoch; a time that went back (the receiver's clock was
// set anew) is due and paces the fixes after it. Only where this fix or the
// last logged one carries no time does the tick counter pace them.
CLogController::TimeTest CLogController::TestTime(const CGpsFix& fix, std::uint32_t tick, double recordingTime) {
  const std::uint32_t interval = FixPacingIntervalMs(recordingTime);
  const std::int64_t fixTime = FixTimeMs(fix);
  if (fixTime != kNoFixTime && m_lastLogFixTime != kNoFixTime) {
    const std::int64_t step = FixTimeStepMs(m_lastLogFixTime, fixTime);
    if (step == 0) return TimeTest::SameEpoch;
    // With an interval of 1000 ms, a step of 600 is too soon, while 1000 and -5000 are both due.
    return step < 0 || step >= static_cast<std::int64_t>(interval) ? TimeTest::Due : TimeTest::TooSoon;
  }
  // Setting the tick to 0 makes the next line answer Due. Otherwise the unsigned difference would
  // be taken across the wrap.
  if (tick < m_lastLogTick) m_lastLogTick = 0;  // the tick counter wrapped
  return m_lastLogTick != 0 && tick - m_lastLogTick < interval ? TimeTest::TooSoon : TimeTest::Due;
}

// The word is kept in the layer. In automatic mode it forces the next new epoch into the log, and
// LogPosition then clears it.
void CLogController::SetMarkerMode(std::int32_t word) {
  if (m_layer) m_layer->SetMarkerWord(word);
}

// Pauses a running log while the image dialog is open and adds the photo at the position read
// before the dialog, so moving meanwhile does not shift it. If the dialog returns false, nothing
// is added.
void CLogController::LogPhotoPoint() {
  const bool pausedHere = m_state == kLogStateLogging;
  // Sent over the bus as the button would send it, so other receivers hear of the pause as well.
  if (pausedHere) CMessageBus::Send(BusCommand, BusCmdPauseResume, 0);
  CLogPosition position;
  position.SetFix(&g_gpsFix);
  CollectDeviceValues(position);
  CString imageFile;
  if (m_layer && g_services.runImageDialog &&
      g_services.runImageDialog(m_layer->GetOwnerWindow(), *m_layer, imageFile))
    m_layer->AddPhotoPoint(position, imageFile);
  // Only a pause made for the photo is undone; the user's own pause stays.
  if (pausedHere && m_state == kLogStatePaused) CMessageBus::Send(BusCommand, BusCmdPauseResume, 0);
}

// ---- CMapLogController -------------------------------------------------------------------

CMapLogController::CMapLogController(CLogLayer* layer) : CLogController(layer) {
  // The base constructor has registered this controller already, so the menu hook and the
  // receivers of the message can reach it through GetLogController.
  if (g_services.buildMapLogMenu) g_services.buildMapLogMenu();
  CMessageBus::Send(BusLogController, BusLogControllerMade, 1);
  SetLogType(GetAppSettings()->m_logging.m_LastLogType);
  // SetLogType and SetLogMode return early when nothing changes, so without this call the bar
  // might not hear of the new controller.
  UpdateState();
}

// The hook and the message go out while the controller is still registered; the base destructor
// takes it off afterwards.
CMapLogController::~CMapLogController() {
  if (g_services.buildIdleLogMenu) g_services.buildIdleLogMenu();
  CMessageBus::Send(BusLogController, BusLogControllerDestroyed, 1);
  if (m_navigating) NavigateTo(nullptr);
}

// True means handled, or for the queries that the menu item asked about applies. The base class
// sees the message first and takes the GPS ones.
bool CMapLogController::OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) {
  if (CLogController::OnBusMessage(message, code, data)) return true;
  if (message == BusCommand) {
    switch (code) {
      case BusCmdLogType: SetLogType(static_cast<std::int32_t>(data)); return true;
      case BusCmdLogMode: SetLogMode(static_cast<std::int32_t>(data), true); return true;
      case BusCmdStartStop: StartStop(); return true;
      case BusCmdPauseResume: PauseResume(); return true;
      case BusCmdLogPoint: LogPoint(); return true;
      case BusCmdSuspend: Suspend(); return true;
      case BusCmdUnsuspend: Unsuspend(); return true;
      case BusCmdLabel:
        if (m_layer) m_layer->EditLabels(m_layer->GetOwnerWindow());
        return true;
      case BusQueryLogType: return data == m_logType;
      case BusQueryLogMode: return data == m_mode;
      case BusQueryStartStop:  // Start (1) while idle, Stop (2) while a log runs
        if (data == 1) return m_state == kLogStateIdle;
        if (data == 2) return m_state != kLogStateIdle;
        return false;
      case BusQueryPauseResume:  // Pause (1) while not paused, Resume (2) while paused
        if (data == 1) return m_state != kLogStatePaused;
        if (data == 2) return m_state == kLogStatePaused;
        return false;
      case BusQueryLogActive: return m_state != kLogStateIdle;
      case BusQuerySuspended: return m_layer && !m_layer->HasNoSuspendedLogs();
      default: return false;
    }
  }
  if (message == BusMapTool && code == kMapToolNavigateToPoint) {
    // This is the controller's own message coming back from NavigateTo. Handling it would select
    // the target again, or clear it, in the middle of a change.
    if (m_sendingNavigation) return false;
    // The data is a pointer to the chosen point, or 0 when navigation ends.
    if (!data) {
      m_target = nullptr;
      m_navigating = false;
    } else {
      SelectTargetAt(*reinterpret_cast<const MapPoint*>(data));
    }
    return true;
  }
  return false;
}

bool CMapLogController::OnCommand(UINT commandId) {
  switch (commandId) {
    case kCmdLogPoint: LogPoint(); return true;
    case kCmdPauseResume: PauseResume(); return true;
    case kCmdStartStop:
      // Sent before StartStop, so the map document can check the field before the log object is
      // made. Stopping needs no such check.
      if (m_state == kLogStateIdle) CMessageBus::Send(BusLayer, kBusLayerFieldCheck, 0);
      StartStop();
      return true;
    case kCmdLogMenuNone: return true;
    default: return false;
  }
}

// Returns false when the old type stays because the user refused. Setting the present type again
// succeeds without a question, even during a log.
bool CMapLogController::SetLogType(std::int32_t type) {
  if (type == m_logType) return true;
  if (m_state != kLogStateIdle) {
    if (Ask(u"#10003404:Changing the log type will end the current log.\n\nDo you wish to continue?",
            u"#10003405:Change Log Type", MB_YESNO | MB_ICONQUESTION) != IDYES)
      return false;
    Stop(false);
    // The user may still keep a boundary open.
    if (m_state != kLogStateIdle) return false;
  }
  m_logType = type;
  CLogSettings& log = GetAppSettings()->m_logging;
  // Path and points have their own remembered mode; the other types use the boundary's.
  const bool automatic = type == kLogTypePath ? log.m_PathAuto : type == kLogTypePoints ? log.m_PointsAuto : log.m_BoundaryAuto;
  // Not remembered, because the mode has just been read from the settings.
  SetLogMode(automatic ? kLogModeAutomatic : kLogModeManual, false);
  log.m_LastLogType = type;
  // The length and area shown belong to the log before the change.
  PublishEmpty(kDataItemPathLength);
  PublishEmpty(kDataItemCoveredArea);
  return true;
}

// With remember set, the mode is stored for the current log type, so each of the three types gets
// its own mode back later. Other types change the mode without storing it.
void CMapLogController::SetLogMode(std::int32_t mode, bool remember) {
  if (mode == m_mode) return;
  m_mode = mode;
  if (remember) {
    CLogSettings& log = GetAppSettings()->m_logging;
    const bool automatic = mode == kLogModeAutomatic;
    switch (m_logType) {
      case kLogTypeBoundary: log.m_BoundaryAuto = automatic; break;
      case kLogTypePath: log.m_PathAuto = automatic; break;
      case kLogTypePoints: log.m_PointsAuto = automatic; break;
      default: break;
    }
  }
  UpdateState();
}

void CMapLogController::StartStop() {
  // Waiting and paused count as running here, so the button ends the log from those states too.
  if (m_state == kLogStateIdle) Start(false);
  else Stop(false);
}

void CMapLogController::PauseResume() {
  if (m_state == kLogStateLogging || m_state == kLogStateWaiting) Pause();
  else if (m_state == kLogStatePaused) Resume();
}

// Works only in a running manual log. Without a valid fix it beeps and leaves the target and the
// sample id as they are, so the user can try again.
void CMapLogController::LogPoint() {
  if (m_state != kLogStateLogging || m_mode != kLogModeManual) return;
  const CGpsFix* fix = GetLastFix();
  if (!fix || !fix->IsValid()) {
    MessageBeep(static_cast<UINT>(-1));
    return;
  }
  LogLastFix();
  // A sample id serves one point: either the next target brings its own, or the id is cleared.
  if (m_boundLayer && m_target) NextTarget();
  else if (m_layer) m_layer->SetNextSampleId(CString());
}

void CMapLogController::UpdateState() {
  // The one place that tells the bar and the buttons, so changes of state or mode have to be
  // followed by a call to it. The bar may not exist yet.
  if (CLogBar* bar = GetLogBar()) bar->SetLogState(m_state, true);
  if (g_services.showImplementState) g_services.showImplementState(m_state == kLogStateLogging);
  if (g_services.updateFlagButton) g_services.updateFlagButton();
  if (g_services.showPhotoButton) g_services.showPhotoButton(IsCameraPresent() && m_layer && m_layer->HasImageAttribute());
}

// ---- navigation targets

CString CMapLogController::ReadSampleId(CDbfFile& table, CMapObject* target) const {
  // Stays empty when there is no target, no sample id field, or no record; fields and records both
  // count from 1.
  CString id;
  if (!target || m_sampleIdField < 1 || target->recordId < 1) return id;
  if (table.GoToRecord(static_cast<DWORD>(target->recordId))) table.GetString(m_sampleIdField, id);
  id.Trim();
  return id;
}

void CMapLogController::NavigateTo(CMapObject* target) {
  // Set while the message is out, so that OnBusMessage ignores it. Both the flag and the pointer
  // to the local position rely on Send returning after the receivers have run.
  m_sendingNavigation = true;
  if (target) {
    // The cast holds because m_targets is filled only with objects of the point kinds.
    MapPoint position = static_cast<CPointObject*>(target)->GetPosition();
    CMessageBus::Send(BusMapTool, kMapToolNavigateToPoint, &position);
  } else {
    CMessageBus::Send(BusMapTool, kMapToolNavigateToPoint, 0);
  }
  m_sendingNavigation = false;
}

void CMapLogController::SetNextSampleIdOfTarget(CMapObject* target) {
  if (!m_layer || !m_boundLayer) return;
  CDbfFile table(m_boundLayer->GetAttributeFileName());
  m_layer->SetNextSampleId(ReadSampleId(table, target));
}

// Makes the points of a layer the list of targets and starts navigating to the first. The old list
// is cleared before anything else, so a null layer simply unbinds.
void CMapLogController::BindLayer(CLayer* layer) {
  m_targets.RemoveAll();
  m_cursor = nullptr;
  m_target = nullptr;
  m_boundLayer = nullptr;
  m_sampleIdField = -1;
  m_navigating = false;
  if (!layer) return;

  CDbfFile table(layer->GetAttributeFileName());
  const int fields = table.GetFieldCount();
  for (int f = 1; f <= fields; ++f) {
    CString name;
    if (!table.GetFieldName(f, name)) continue;
    // The first name must match exactly, the second in any case. The loop does not stop at a
    // match, so the last matching field is used.
    if (name == u"__SAMPLEID" || platform::EqualsNoCase(name.view(), u"SampleID"))
      m_sampleIdField = static_cast<std::int16_t>(f);
  }
  // The ids are read once into a map, so the sorting below does not go back to the table for each
  // comparison.
  CObjectTextMap ids;
  for (CMapObject* object : layer->GetObjects())
    if (object->GetType() & kPointKindsMask) ids.FindOrInsert(object) = ReadSampleId(table, object);

  // Taken out in natural order of their sample ids, the earlier one first on a tie.
  std::vector<std::pair<CMapObject*, const CString*>> pending;
  // The pairs point at the texts inside ids, so ids must not change while pending is in use.
  for (CMapObject* object : ids.GetKeyList()) pending.emplace_back(object, ids.Find(object));
  while (!pending.empty()) {
    size_t best = 0;
    for (size_t i = 1; i < pending.size(); ++i) {
      // An empty id already comes first, so no later one can beat it. Points without an id are
      // therefore visited before the others.
      if (pending[best].second->IsEmpty()) break;
      // Natural order puts 2 before 10. From "10", "2", "1" the first pass moves from "10" to "2"
      // to "1" and takes "1"; the next passes take "2" and "10". The strict comparison keeps the
      // earlier point on a tie.
      if (NaturalCompareNoCase(pending[i].second->GetString(), pending[best].second->GetString()) < 0) best = i;
    }
    m_targets.AddTail(pending[best].first);
    pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(best));
  }

  m_boundLayer = layer;
  m_cursor = m_targets.GetHead();
  // The layer stays bound even when it has no points, but there is no target to go to.
  if (!m_cursor) return;
  m_target = m_cursor->value;
  if (m_layer) m_layer->SetNextSampleId(*ids.Find(m_target));
  m_navigating = true;
  NavigateTo(m_target);
}

void CMapLogController::NextTarget() {
  // Goes on from the cursor, which SelectTargetAt may have moved, so the targets after a chosen
  // point follow it.
  if (m_cursor) m_cursor = m_cursor->next;
  if (!m_cursor) {
    m_target = nullptr;
    m_navigating = false;
    if (m_layer) m_layer->SetNextSampleId(CString());
    NavigateTo(nullptr);
    return;
  }
  m_target = m_cursor->value;
  if (m_layer && m_boundLayer) {
    CDbfFile bound(m_boundLayer->GetAttributeFileName());
    CString id = ReadSampleId(bound, m_target);
    // The log's own next id wins where the two differ.
    CDbfFile own(m_layer->GetAttributeFileName());
    const CString next = m_layer->NextSampleId(own);
    // With target id 7 and a next id of 8 from the log, 8 is used; if the log gives an empty id, 7
    // stays.
    if (!next.IsEmpty() && next != id) id = next;
    m_layer->SetNextSampleId(id);
  }
  NavigateTo(m_target);
}

// Makes the target at exactly this position the current one; of several at one place, the first in
// the list. If none matches, the target is cleared, so LogPoint does not move on, while the cursor
// keeps its place.
void CMapLogController::SelectTargetAt(MapPoint point) {
  m_target = nullptr;
  bool found = false;
  if (m_boundLayer) {
    for (CObjectList::Node* node = m_targets.GetHead(); node; node = node->next)
      if (static_cast<CPointObject*>(node->value)->GetPosition() == point) {
        m_cursor = node;
        m_target = node->value;
        found = true;
        break;
      }
    if (found) SetNextSampleIdOfTarget(m_target);
  }
  m_navigating = found;
}

// ---- the map document's hooks

void InstallMapLoggingServices() {
  InstallScope scope("InstallMapLoggingServices");
  // Changes a copy of the present services and puts it back, so the entries not set here keep
  // their values.
  LoggingServices logging = GetLoggingServices();
  logging.createMapController = [](CLayer& log) -> CLogController* {
    auto* layer = dynamic_cast<CLogLayer*>(&log);
    // Null for a layer that is not a log layer. The controller made here is released through
    // deleteController.
    return layer ? new CMapLogController(layer) : nullptr;
  };
  logging.deleteController = [](CLogController* controller) { delete controller; };
  logging.bindLayer = [](CLogController* controller, CLayer* layer) {
    // Controllers of another kind have no targets, so binding does nothing for them, and
    // boundLayer answers null.
    if (auto* map = dynamic_cast<CMapLogController*>(controller)) map->BindLayer(layer);
  };
  logging.boundLayer = [](CLogController* controller) -> CLayer* {
    auto* map = dynamic_cast<CMapLogController*>(controller);
    return map ? map->GetBoundLayer() : nullptr;
  };
  SetLoggingServices(std::move(logging));
}
