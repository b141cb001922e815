// The logging controllers: they turn the fixes to log that the receiver
// publishes into objects of the active log layer.
//
// CLogController keeps the logging state (idle, logging, paused, waiting for
// the implement or swath switch), the log type and the logging mode, filters
// fixes by quality, HDOP, time and distance, lets the switches start and stop
// logs, closes boundaries that come back to their start, gathers the values
// of attached field devices into every logged position and suspends and
// resumes logs. CMapLogController is the one the map document makes for map
// logging; it answers the Log menu's commands and queries and steers the
// navigation to the points of a bound waypoint layer. There is at most one
// controller at a time (GetLogController). Everything runs on the
// user-interface thread.
#pragma once

#include <cstdint>
#include <functional>

#include "foundation/bus/message_bus.h"
#include "foundation/containers/avl_tree.h"
#include "foundation/containers/linked_list.h"
#include "mapdoc/layers/layer.h"
#include "mapdoc/objects/object_services.h"
#include "foundation/containers/named_value.h"
#include "positioning/gps/gps_fix.h"
#include "platform/cstring.h"
#include "platform/window.h"

class CLogLayer;
class CLogPosition;
class CLoggedDevice;
class CMapObject;
class CDbfFile;

// Logging states.
constexpr std::int32_t kLogStateIdle = 0;
constexpr std::int32_t kLogStateLogging = 1;
constexpr std::int32_t kLogStatePaused = 2;
constexpr std::int32_t kLogStateWaiting = 3;  // for the implement or swath switch to turn on

// Log types.
constexpr std::int32_t kLogTypeNone = 0;
constexpr std::int32_t kLogTypeBoundary = 1;
constexpr std::int32_t kLogTypePath = 2;
constexpr std::int32_t kLogTypePoints = 3;
constexpr std::int32_t kLogTypeAsApplied = 4;

// Kinds of controller.
constexpr std::int32_t kControllerMap = 0;
constexpr std::int32_t kControllerVra = 1;

// BusLogController codes the controllers send.
enum BusLogControllerCode : std::int32_t {
  BusLogControllerMade = 8,         // data 1
  BusLogControllerDestroyed = 10,   // data 1
  BusLogControllerPointLogged = 12, // data 0
};

// The command ids of the logging bar's buttons and the Log menu.
constexpr UINT kCmdLogPoint = 1012;
constexpr UINT kCmdPauseResume = 1014;
constexpr UINT kCmdStartStop = 1016;
constexpr UINT kCmdLogMenuNone = 1008;

// The object type a log type logs into (1→1, 2→2, 3→4, 4→16; 0 otherwise).
int ObjectTypeForLogType(int logType);

// What the controllers reach of the main view, the map page and the map
// canvas; installed by them (tests install fakes). A missing hook does nothing.
struct LogControllerServices {
  // The main view's Log menu for map logging, and for no active log.
  std::function<void()> buildMapLogMenu;
  std::function<void()> buildIdleLogMenu;
  // The map page's implement button: on while logging.
  std::function<void(bool logging)> showImplementState;
  // The canvas's flag button follows the marker word.
  std::function<void()> updateFlagButton;
  // The canvas's photo button shown or hidden, and its rectangle repainted.
  std::function<void(bool show)> showPhotoButton;
  // The image dialog over the log layer: true with the chosen file on OK.
  std::function<bool(CWnd* owner, CLogLayer& layer, CString& imageFile)> runImageDialog;
};
void SetLogControllerServices(LogControllerServices services);
const LogControllerServices& GetLogControllerServices();

// Map objects (by address) to texts, with their key list: sample ids of the
// navigation targets and of the shapefile reader and writer.
using CObjectTextMap = CAvlTree<CMapObject*, CString, CAvlMapPolicy<CMapObject*, CLinkedList<CMapObject*>>>;

class CLogController : public CMessageBusListener, public CLogActivity {
 public:
  explicit CLogController(CLogLayer* layer);
  CLogController(const CLogController&) = delete;
  CLogController& operator=(const CLogController&) = delete;

  // ---- virtual operations ----
  ~CLogController() override;
  bool OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) override;
  virtual void Start(bool bySwitch);
  virtual void Stop(bool bySwitch);
  virtual void Pause();
  virtual void Resume();
  virtual void LogLastFix();
  virtual void Suspend();
  virtual void Unsuspend();
  virtual void OnFix(const CGpsFix* fix);
  virtual void AddPositionValues(CLinkedList<CNamedValueTable*>& valueTables);
  virtual bool CanLogPosition();
  virtual void UpdateState();
  // The command interface: the logging bar's buttons.
  virtual bool OnCommand(UINT commandId);

  // ---- devices ----
  void AttachDevice(CLoggedDevice* device);
  // Resets the device's values to their defaults, publishing them.
  void DetachDevice(CLoggedDevice* device);
  const CLinkedList<CLoggedDevice*>& GetDevices() const { return m_devices; }

  // ---- logging ----
  // The device values of the first device's moment; CanLogPosition, or true
  // without devices.
  bool CollectDeviceValues(CLogPosition& position);
  void ApplySwathSwitch(CLogPosition& position);
  void LogPosition(CLogPosition& position);
  void SetMarkerMode(std::int32_t word);
  void LogPhotoPoint();

  // ---- accessors ----
  CLogLayer* GetLayer() const { return m_layer; }
  std::int32_t GetKind() const { return m_kind; }
  std::int32_t GetState() const { return m_state; }
  std::int32_t GetLogType() const { return m_logType; }
  std::int32_t GetLoggingMode() const { return m_mode; }
  // The last fix received, null when none (or after the fix was lost).
  const CGpsFix* GetLastFix() const { return m_hasLastFix ? &m_lastFix : nullptr; }
  bool IsFixPending() const { return m_fixPending; }
  bool IsLogging() const override { return m_state != kLogStateIdle; }

 protected:
  // Forgets the time and distance references and the boundary's start.
  void ClearReferences();
  // Whether a fix that passed the other tests is due for logging by time.
  enum class TimeTest { Due, TooSoon, SameEpoch };
  TimeTest TestTime(const CGpsFix& fix, std::uint32_t tick, double recordingTime);
  // The question boxes, over the log layer's window.
  int Ask(const char16_t* text, const char16_t* caption, UINT type);

  CLogLayer* m_layer;
  std::int32_t m_kind = kControllerMap;
  std::int32_t m_state = kLogStateIdle;
  std::int32_t m_logType = kLogTypeNone;
  std::int32_t m_mode = 1;  // automatic
  CLinkedList<CLoggedDevice*> m_devices;  // not owned
  // When the last point was logged: the tick count, and the fix time in whole
  // milliseconds when its fix carried one (INT64_MIN when not, or none).
  std::uint32_t m_lastLogTick = 0;
  std::int64_t m_lastLogFixTime = INT64_MIN;
  MapPoint m_lastLogged{0, 0};
  MapPoint m_boundaryStart{0, 0};
  bool m_leftStart = false;
  // A copy of the last fix received: the receiver's own record changes with
  // every sentence and goes with the receiver.
  CGpsFix m_lastFix;
  bool m_hasLastFix = false;
  bool m_fixPending = false;
  // The implement or swath switch paused the boundary being logged; the
  // switch turning on again resumes it.
  bool m_pausedBySwitch = false;
};

// The controller, null when none.
CLogController* GetLogController();

class CMapLogController : public CLogController {
 public:
  explicit CMapLogController(CLogLayer* layer);
  ~CMapLogController() override;
  bool OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) override;
  void UpdateState() override;
  bool OnCommand(UINT commandId) override;

  // False when the user kept the running log.
  bool SetLogType(std::int32_t type);
  void SetLogMode(std::int32_t mode, bool remember);
  void StartStop();
  void PauseResume();
  void LogPoint();

  // Navigation to the point objects of a waypoint layer, in sample-id order.
  void BindLayer(CLayer* layer);
  void NextTarget();
  void SelectTargetAt(MapPoint point);
  CLayer* GetBoundLayer() const { return m_boundLayer; }
  CMapObject* GetCurrentTarget() const { return m_target; }
  const CObjectList& GetTargets() const { return m_targets; }
  bool IsNavigating() const { return m_navigating; }

 private:
  // The sample id of a target from the bound layer's table; empty when none.
  CString ReadSampleId(CDbfFile& table, CMapObject* target) const;
  // Sends the navigate-to-point tool the target's position (none: off).
  void NavigateTo(CMapObject* target);
  void SetNextSampleIdOfTarget(CMapObject* target);

  CObjectList m_targets;
  CObjectList::Node* m_cursor = nullptr;
  CMapObject* m_target = nullptr;
  CLayer* m_boundLayer = nullptr;
  std::int16_t m_sampleIdField = -1;
  bool m_navigating = false;
  // The controller's own navigation message is not taken as a choice.
  bool m_sendingNavigation = false;
};

// Installs the map document's logging hooks for map logging: the map
// controller made, deleted, bound to a waypoint layer.
void InstallMapLoggingServices();
