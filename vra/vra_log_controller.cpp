/*
 * Runs a rate log with up to two devices: a sensor, a controller fed by a prescription map, or in
 * real-time mode both, the sensor's reading becoming the controller's target through the real-time
 * job. The set-ups are loaded at construction or picked by command, and drivers exist only from a
 * start until the log is idle again. On a fix the drivers are ticked and their status checked
 * before the base class sees it, so a device in error or on hold keeps that fix out of the log.
 * Installation hooks this controller into the logging services.
 */
#include "vra/vra_log_controller.h"

#include <memory>
#include <utility>

#include "devices/device_types.h"
#include "devices/drivers/crop_sensor_driver.h"
#include "foundation/formats/ini_file.h"
#include "foundation/hooks/hook_slot.h"
#include "foundation/settings/accessors.h"
#include "foundation/settings/app_settings.h"
#include "foundation/settings/modules.h"
#include "foundation/text/translate.h"
#include "jobs/current/job.h"
#include "mapdoc/layers/layer.h"
#include "mapdoc/layers/layer_neighbours.h"
#include "mapdoc/layers/map_document.h"
#include "mapdoc/logging/log_bar.h"
#include "mapdoc/logs/log_layer.h"
#include "mapdoc/objects/boom_sections.h"
#include "positioning/gps/gps_neighbours.h"
#include "vra/crop_sensor_status_sheet.h"
#include "vra/device_setups.h"
#include "vra/dialogs/device_setup_sheet.h"
#include "vra/dialogs/device_setups_dlg.h"
#include "vra/dialogs/real_time_job_sheet.h"
#include "vra/rate_formula.h"
#include "vra/real_time_job.h"

namespace {

// Callbacks into the user interface. An unset one is skipped at its call, except makeStatusDriver,
// for which a plain driver is made instead.
VraLogServices g_vraServices;

// Compared with the sensor set-up's type, so that buildRateLogMenu is told whether the chosen
// sensor is of this type.
constexpr int kVerdaluxType = 32;

}  // namespace

void SetVraLogServices(VraLogServices services) { g_vraServices = std::move(services); }
const VraLogServices& GetVraLogServices() { return g_vraServices; }

// Loads the set-ups the settings name, -1 meaning none. The sensor's is loaded in every mode, the
// controller's in all but sensor mode. UpdateState comes last because it reads the loaded set-ups
// to decide whether Go is enabled.
CVraLogController::CVraLogController(CWnd* parent, CLogLayer* layer, CLayer* prescription, int mode)
    : CLogController(layer), m_vraMode(mode), m_parent(parent), m_prescription(prescription) {
  CAppSettings& settings = *GetAppSettings();
  m_sensorSetup.setupNumber = settings.m_rateLogging.m_SensorSetup;
  if (m_sensorSetup.setupNumber != -1) {
    m_sensorSetup.Load();
    settings.m_rateLogging.m_CurrentSwathWidth = m_sensorSetup.swathWidth;
  }
  if (m_vraMode != kRateSourceSensor) {
    m_controllerSetup.setupNumber = settings.m_rateLogging.m_VRASetup;
    if (m_controllerSetup.setupNumber != -1) {
      m_controllerSetup.Load();
      // Written after the sensor's width on purpose: where there is a controller, its swath is the
      // one that counts.
      settings.m_rateLogging.m_CurrentSwathWidth = m_controllerSetup.swathWidth;
    } else {
      // No controller was ever chosen, so the first usable one in the index is taken. It is held
      // here only; the saved m_VRASetup stays -1 until the user chooses.
      FindControllerSetup();
    }
  }
  m_logType = kLogTypeAsApplied;
  m_kind = kControllerVra;
  SetRateTargetSource(this);
  if (g_vraServices.buildRateLogMenu)
    g_vraServices.buildRateLogMenu(m_vraMode, m_sensorSetup.controllerType == kVerdaluxType);
  CMessageBus::Send(BusLogController, BusLogControllerVraMade, m_vraMode);
  UpdateState();
}

CVraLogController::~CVraLogController() {
  DeleteSensor();
  DeleteController();
  // Another controller may have registered itself before this one goes, and its registration must
  // survive.
  if (GetRateTargetSource() == this) SetRateTargetSource(nullptr);
  if (GetLogControllerServices().buildIdleLogMenu) GetLogControllerServices().buildIdleLogMenu();
  CMessageBus::Send(BusLogController, BusLogControllerDestroyed, 1);
}

// Walks the keys Desc0, Desc1 and so on and stops at the first set-up that loads and is not for a
// sensor only. A value without a colon carries no number and stands for set-up 0.
void CVraLogController::FindControllerSetup() {
  CIniFile* ini = GetVrtSetupIni();
  if (!ini) return;
  for (int i = 0;; ++i) {
    CString key;
    key.Format(u"Desc%d", i);
    const CString value = ini->GetString(kSetupIndexSection, key.GetString(), CString());
    CString description;
    int number = 0;
    const bool hasColon = SplitSetupIndexValue(value, description, number);
    if (!hasColon) description = value;
    ControllerSetup candidate;
    candidate.setupNumber = hasColon ? number : 0;
    if (candidate.Load() && !IsSensorOnlyType(candidate.controllerType)) {
      m_controllerSetup = candidate;
      GetAppSettings()->m_rateLogging.m_CurrentSwathWidth = candidate.swathWidth;
      return;
    }
    // An empty description marks the end of the index. The test comes after the load, so with an
    // index that has no entries set-up 0 is still tried once.
    if (description.IsEmpty()) return;
  }
}

// Shows a modal box, which runs its own message loop, so callers put the log and its drivers in
// order before calling. A caption that is plain text is passed with translateCaption false.
void CVraLogController::Message(const char16_t* text, const char16_t* caption, bool translateCaption) {
  MessageBoxW(m_parent ? m_parent->GetSafeHwnd() : nullptr, TranslateText(text),
              translateCaption ? TranslateText(caption) : caption, MB_OK | MB_ICONEXCLAMATION);
}

// ---- bus

bool CVraLogController::OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) {
  // The base class has the first say; a message it has answered with true goes no further here.
  if (CLogController::OnBusMessage(message, code, data)) return true;
  if (message != BusCommand) return false;
  switch (code) {
    case BusCmdStartStop:
      if (m_state == kLogStateIdle) Start(false);
      else Stop(false);
      return true;
    // Go is enabled in the Log menu as on the log bar: once the set-ups the
    // job's rate source needs are chosen (a sensor job needs no controller).
    case BusQueryLogMode: return data == 1 && SetupsChosen();
    case BusQueryStartStop:
      if (data == 1) return m_state == kLogStateIdle;
      if (data == 2) return m_state != kLogStateIdle;
      return false;
    case BusCmdDeviceSetup: SetupController(); return true;
    case BusCmdSensorSetup: SetupSensor(); return true;
    case BusCmdRealTimeJobSetup: SetupRealTimeJob(); return true;
    case BusCmdCropSensorStatus: ShowSensorStatus(); return true;
    case BusQueryVraDevices1: return m_controller != nullptr;
    case BusQueryVraDevices2: return m_sensor != nullptr;
    case BusQueryVraDevices3: return m_sensor != nullptr || m_controller != nullptr;
    default: return false;
  }
}

// ---- starting and stopping

void CVraLogController::Start(bool bySwitch) {
  // Taken before the base call, which changes m_state. Only a start from idle that was not made by
  // the switch opens devices; resuming by the switch finds them still open.
  const bool fresh = !bySwitch && m_state == kLogStateIdle;
  CLogController::Start(bySwitch);
  // The base class may not have reached logging, and then no port is opened.
  if (!fresh || m_state != kLogStateLogging) return;
  switch (m_vraMode) {
    case kRateSourceSensor: StartSensor(false); break;
    case kRateSourcePrescription: StartController(false); break;
    case kRateSourceRealTime:
      // Without its sensor the controller would have no target: the log
      // has stopped and the controller is not started.
      if (StartSensor(true)) StartController(true);
      break;
    default: break;
  }
  // Also reached when a device failed to open and the log has stopped again, so the map is
  // repainted for either outcome.
  if (g_vraServices.invalidateMap) g_vraServices.invalidateMap();
}

void CVraLogController::Stop(bool bySwitch) {
  CLogController::Stop(bySwitch);
  // A stop by the switch keeps the drivers, and so does one that leaves the log in a state other
  // than idle. Otherwise both are let go, and the next start makes new ones.
  if (!bySwitch && m_state == kLogStateIdle) {
    DeleteController();
    DeleteSensor();
  }
}

namespace {

// A device let go whose last command did not go out, before a fix could say
// so (the log stopped right after): the user is told now.
void TellOfAnUnsentCommand(CDeviceDriver& driver) {
  if (driver.LastWriteFailed() && !driver.GetStatusText().IsEmpty())
    ShowMapMessage(driver.GetStatusText().GetString());
}

}  // namespace

// The member is emptied first, so code that runs during the detach or the message finds no sensor
// instead of one about to be deleted. The unsent command is reported before the delete because the
// text belongs to the driver. Calling it without a sensor does nothing, which lets the start, stop
// and destructor paths all call it freely.
void CVraLogController::DeleteSensor() {
  if (!m_sensor) return;
  CDeviceDriver* driver = std::exchange(m_sensor, nullptr);
  DetachDevice(driver);
  TellOfAnUnsentCommand(*driver);
  delete driver;
}

void CVraLogController::DeleteController() {
  if (!m_controller) return;
  CDeviceDriver* driver = std::exchange(m_controller, nullptr);
  DetachDevice(driver);
  TellOfAnUnsentCommand(*driver);
  delete driver;
}

CDeviceDriver* CVraLogController::CreateDriver(int deviceType) {
  CString model(u"844");
  // Only type 19 looks up a model, in the controller set-up's section. The default is passed along
  // as the fallback, so a section without a Model key still gives 844.
  if (deviceType == 19 && m_controllerSetup.setupNumber >= 0)
    if (CIniFile* ini = GetVrtSetupIni())
      model = ini->GetString(SetupSectionName(m_controllerSetup.setupNumber).GetString(), u"Model", model);
  return CreateDeviceDriver(deviceType, model, m_layer);
}

// Takes ownership of the driver: it comes back open, or is deleted and null is returned. The tests
// run in order, since write failures can only be counted once Open has sent the start-up commands.
// The driver is deleted before the message, so no half-open device lives on while the box is up.
CDeviceDriver* CVraLogController::OpenDriver(CDeviceDriver* driver, int setupNumber, const char16_t* failure,
                                             const char16_t* caption) {
  // A device that did not take its start-up commands did not open.
  if (driver->LoadSettings(setupNumber) && driver->Open(m_parent) && driver->GetWriteFailures() == 0) {
    if (m_layer) driver->OpenRawLog(m_layer->GetBaseName());
    return driver;
  }
  delete driver;
  Message(failure, caption);
  return nullptr;
}

// DeleteSensor leaves m_sensor null and only a successful OpenDriver sets it, so the single test
// near the end covers every failure: unknown type, a device that needs rate control, or a port
// that does not open. The log is then stopped, and the false result keeps Start from opening the
// controller.
bool CVraLogController::StartSensor(bool formula) {
  DeleteSensor();
  const int type = m_sensorSetup.controllerType;
  CDeviceDriver* driver = CreateDriver(type);
  if (!driver) {
    Message(u"#10054797:Unknown device type.", u"#10006104:VRA");
  } else {
    driver->SetSetup(m_sensorSetup);
    driver->SetFormulaMode(formula);
    if (RequiresVraControl(type)) {
      Message(u"#10054796:This device requires VRA control.", u"#10054795:Sensor");
      delete driver;
    } else {
      if (m_prescription) {
        driver->SetPrescriptionLayer(m_prescription);
        // With one product the map's first default rate is that of the device set-up. With the
        // multi-product module on, the map keeps its own.
        if (!IsMultiProductVraModuleOn()) m_prescription->m_defaultRates[0] = m_sensorSetup.defaultRate;
      }
      m_sensor = OpenDriver(driver, m_sensorSetup.setupNumber, u"#10054794:Unable to open Comm for Sensor.",
                            u"#10054795:Sensor");
    }
  }
  if (!m_sensor) {
    Stop(false);
    return false;
  }
  AttachDevice(m_sensor);
  // In real-time mode the legend follows the controller, whose start applies the rule itself.
  if (m_vraMode == kRateSourceSensor) ApplyLegendRule(m_sensor);
  return true;
}

// Works like StartSensor, with one more refusal: without a prescription map, and outside real-time
// mode, the driver must be able to log without controlling a rate. With externalTarget set, the
// rate comes from outside the driver, as in real-time mode, where the job supplies it.
bool CVraLogController::StartController(bool externalTarget) {
  DeleteController();
  const int type = m_controllerSetup.controllerType;
  CDeviceDriver* driver = CreateDriver(type);
  if (!driver) {
    Message(u"#10006106:Unknown controller type.", u"#10006104:VRA");
  } else {
    driver->SetSetup(m_controllerSetup);
    driver->SetExternalTarget(externalTarget);
    if (IsSensorOnlyType(type)) {
      Message(u"#10054798:This device does not support VRA control.", u"#10006104:VRA");
      delete driver;
    } else if (!m_prescription && m_vraMode != kRateSourceRealTime && !driver->CanLogWithoutControl()) {
      delete driver;
      Message(u"#10006103:This controller does not support logging without VRA control.", u"#10006104:VRA");
    } else {
      // In real-time mode the map is not given to the controller; StartSensor has already given it
      // to the sensor's driver.
      if (m_prescription && m_vraMode == kRateSourcePrescription) {
        driver->SetPrescriptionLayer(m_prescription);
        if (!IsMultiProductVraModuleOn()) m_prescription->m_defaultRates[0] = m_controllerSetup.defaultRate;
      }
      m_controller =
          OpenDriver(driver, m_controllerSetup.setupNumber, u"#10006105:Unable to open Comm for VRA.", u"#10006104:VRA");
    }
  }
  if (!m_controller) {
    // Stop also lets go of a sensor opened just before, so a real-time log never runs with only
    // half of its devices.
    Stop(false);
    return false;
  }
  AttachDevice(m_controller);
  ApplyLegendRule(m_controller);
  return true;
}

void CVraLogController::ApplyLegendRule(CDeviceDriver* driver) {
  const CString name = driver->GetLoggedValueName();
  // The legend shows the column of the value this driver logs. A driver that names no value leaves
  // the legend as it was.
  if (!name.IsEmpty() && m_layer) m_layer->SetLegendColumnName(driver->GetValueTable().GetColumn(name));
  SetLogDisplayType(driver->LogsAsTrack() ? 0 : GetAppSettings()->m_rateLogging.m_DisplayType);
}

// ---- fixes

void CVraLogController::OnFix(const CGpsFix* fix) {
  // Ticked before the check, so that CheckDevices judges the status as of this fix and not of the
  // one before.
  if (m_sensor) m_sensor->OnTick();
  if (m_controller) m_controller->OnTick();
  if (!CheckDevices()) {
    // A device whose last command did not go out is sent this fix's (the
    // fix itself is not logged): the next logged position carries what the
    // device was sent.
    if (fix)
      for (CDeviceDriver* driver : {m_sensor, m_controller})
        if (driver && driver->LastWriteFailed() && !driver->IsDeviceGone()) driver->ComputeTargetRate(*fix);
    return;
  }
  CLogController::OnFix(fix);
  if (m_controller && m_prescription && IsMultiProductVraModuleOn() && g_vraServices.setLinkRate)
    g_vraServices.setLinkRate(m_controller->GetChannelValue(1));
}

// Returns whether the fix may be logged. An error ends the log, a hold drops this fix, and waiting
// only shows its text and lets the fix through. The sensor is looked at first, so its trouble is
// the one reported when both devices have some.
bool CVraLogController::CheckDevices() {
  if (m_state == kLogStateIdle) return true;
  for (CDeviceDriver* driver : {m_sensor, m_controller}) {
    if (!driver) continue;
    if (driver->GetDeviceStatus() == kDeviceError) {
      // Copied before Stop, which deletes the driver that owns the text. The function must then
      // return at once, because the loop's remaining pointers are no longer valid. Stopping before
      // the message also keeps fixes from being logged while the box is open.
      const CString text = driver->GetStatusText();
      Stop(false);
      Message(text.GetString(), u"VRT", false);
      return false;
    }
    if (driver->GetDeviceStatus() == kDeviceHold) {
      ShowMapMessage(driver->GetStatusText().GetString());
      driver->ClearStatusText();
      return false;
    }
    if (driver->GetDeviceStatus() == kDeviceWaiting) {
      ShowMapMessage(driver->GetStatusText().GetString());
      driver->ClearStatusText();
    }
  }
  return true;
}

// Puts nothing in the list; it passes on the rate of channel 1, if the controller labels that
// channel, and the implement state.
void CVraLogController::AddPositionValues(CLinkedList<CNamedValueTable*>&) {
  if (m_controller && !m_controller->GetChannelLabel(1).IsEmpty() && g_vraServices.setLinkRate)
    g_vraServices.setLinkRate(m_controller->GetChannelValue(1));
  if (GetLogControllerServices().showImplementState) GetLogControllerServices().showImplementState(ImplementOn());
}

// ---- targets

double CVraLogController::GetFormulaTarget() {
  // The real-time job turns the sensor's reading into a rate; without a job
  // or a sensor there is no formula target.
  CRealTimeJob* job = GetRealTimeJob();
  // -1 stands for no target, the same value the job gives when it has no formula. For example,
  // with a table of 20 up to 0.5 and 30 above it, a reading of 0.42 gives 20 and one of 0.71 gives
  // 30.
  if (!job || !m_sensor) return -1.0;
  return job->GetTargetRate(m_sensor->GetSensorValue());
}

bool CVraLogController::GetOverrideKind(int& kind) {
  CRealTimeJob* job = GetRealTimeJob();
  // Without a job, kind is left untouched, so the caller must look at the result before using it.
  if (!job) return false;
  kind = job->GetRxKind();
  return true;
}

void CVraLogController::SetTargetRate(double rate, int channel) {
  // A target that arrives while no controller is open is dropped, not kept for the next start.
  if (m_controller) m_controller->SetTargetRate(rate, channel);
}

// ---- state

bool CVraLogController::SetupsChosen() const {
  switch (m_vraMode) {
    case kRateSourceSensor: return m_sensorSetup.setupNumber >= 0;
    case kRateSourcePrescription: return m_controllerSetup.setupNumber >= 0;
    case kRateSourceRealTime: return m_sensorSetup.setupNumber >= 0 && m_controllerSetup.setupNumber >= 0;
    default: return false;
  }
}

bool CVraLogController::ImplementOn() const {
  if (m_state != kLogStateLogging) return false;
  // A device counts as working only with status OK, so one that is waiting or on hold shows the
  // implement as off even while the log runs.
  auto working = [](CDeviceDriver* d) { return d && d->GetDeviceStatus() == kDeviceOk && d->GetImplementState() != 0; };
  switch (m_vraMode) {
    case kRateSourceSensor: return working(m_sensor);
    case kRateSourcePrescription: return working(m_controller);
    case kRateSourceRealTime: return working(m_controller) && working(m_sensor);
    default: return false;
  }
}

// Pushes the state out to the log bar and buttons, which are not told otherwise by the set-up
// commands. Each of those therefore ends with this call, also after a failed choice, since that
// can disable Go.
void CVraLogController::UpdateState() {
  if (CLogBar* bar = GetLogBar()) bar->SetLogState(m_state, SetupsChosen());
  const LogControllerServices& services = GetLogControllerServices();
  if (services.showImplementState) services.showImplementState(ImplementOn());
  if (services.updateFlagButton) services.updateFlagButton();
  if (GetMapViewServices().updateCameraButton) GetMapViewServices().updateCameraButton();
}

// ---- installation

void InstallVraLogging() {
  InstallScope scope("InstallVraLogging");
  InstallCropAlgorithmLibrary();
  InstallRealTimeJobs();
  // A copy of the present services is changed and set back, so the entries not replaced here stay
  // as they were.
  LoggingServices logging = GetLoggingServices();
  logging.createVraController = [](CWnd* view, CLayer& log, CLayer* prescription,
                                   int rateSource) -> CLogController* {
    auto* layer = dynamic_cast<CLogLayer*>(&log);
    // A layer that is not a log layer gets no controller, and the caller receives null.
    return layer ? new CVraLogController(view, layer, prescription, rateSource) : nullptr;
  };
  logging.setPrescriptionLayer = [](CLogController* controller, CLayer* prescription) {
    if (auto* vra = dynamic_cast<CVraLogController*>(controller)) vra->SetPrescriptionLayer(prescription);
  };
  SetLoggingServices(std::move(logging));
}

// ---- the set-up commands

bool CVraLogController::ChooseSetup(ControllerSetup& setup, int listMode, bool cropSensorsOnly, bool editable) {
  // The open drivers were made from the old set-up, so a running log is stopped before another can
  // be chosen.
  if (m_state != kLogStateIdle) Stop(false);
  int selection = setup.setupNumber;
  RunDeviceSetupsDialog(m_parent, &selection, listMode, cropSensorsOnly, editable);
  // Loaded into a separate object, so the caller's set-up is replaced whole or, on failure, only
  // loses its number.
  ControllerSetup chosen;
  chosen.setupNumber = selection;
  if (selection == -1 || !chosen.Load()) {
    // The set-up counts as not chosen from here, which disables Go in the modes that need it. The
    // callers save nothing on false, so the settings keep the former number.
    setup.setupNumber = -1;
    return false;
  }
  setup = chosen;
  return true;
}

namespace {
// A new swath width: the job's covered area is worked out again and the map redrawn.
void TakeSwathWidth(double width) {
  CRateLogSettings& log = GetAppSettings()->m_rateLogging;
  // An unchanged width skips working out the area again, which also covers choosing the same
  // set-up twice.
  if (log.m_CurrentSwathWidth == width) return;
  log.m_CurrentSwathWidth = width;
  if (CJob* job = GetCurrentJob()) job->UpdateStopArea();
  CMessageBus::Send(BusMapRedraw, 0, 0);
}
}  // namespace

void CVraLogController::SetupController() {
  if (ChooseSetup(m_controllerSetup, kSetupListControllers, false, true)) {
    GetAppSettings()->m_rateLogging.m_VRASetup = m_controllerSetup.setupNumber;
    TakeSwathWidth(m_controllerSetup.swathWidth);
    SaveAppSettings();
  }
  UpdateState();
}

void CVraLogController::SetupSensor() {
  const bool realTime = m_vraMode == kRateSourceRealTime;
  // In real-time mode the list is limited to crop sensors and cannot be edited.
  if (ChooseSetup(m_sensorSetup, kSetupListSensors, realTime, !realTime)) {
    GetAppSettings()->m_rateLogging.m_SensorSetup = m_sensorSetup.setupNumber;
    // In real-time mode the swath belongs to the controller's set-up, as in the constructor, so
    // the sensor's width is not taken.
    if (m_vraMode == kRateSourceSensor) TakeSwathWidth(m_sensorSetup.swathWidth);
    SaveAppSettings();
    // The menu depends on the sensor's type, which may just have changed.
    if (g_vraServices.buildRateLogMenu)
      g_vraServices.buildRateLogMenu(m_vraMode, m_sensorSetup.controllerType == kVerdaluxType);
  }
  UpdateState();
}

void CVraLogController::SetupRealTimeJob() {
  if (m_state != kLogStateIdle) Stop(false);
  CRealTimeJob* job = GetRealTimeJob();
  if (job) {
    if (RunRealTimeJobSetup(*job, m_sensorSetup.setupNumber)) {
      job->Save();
      CMapDocument* document = GetMapDocument();
      // The open map is brought in line with the job: closed if the job no longer uses one, opened
      // if it now does and none is open. If one is open and still used, it is left alone.
      if (document && !job->UsesRxMap() && document->GetPrescriptionLayer()) {
        document->CloseLayer(document->GetPrescriptionLayer(), m_parent, false);
        document->SetPrescriptionLayer(nullptr);
        // The layer has just been closed, so this pointer must not outlive it; the next start
        // would hand it to a driver.
        m_prescription = nullptr;
      } else if (document && job->UsesRxMap() && !document->GetPrescriptionLayer()) {
        job->OpenRxMap(m_parent);
        m_prescription = document->GetPrescriptionLayer();
        // Only the map just opened is loaded, then the screen repainted: reloading
        // every layer would read the others again from their files and drop
        // edits not saved yet.
        if (m_prescription) m_prescription->Load(m_parent, false);
        if (g_vraServices.invalidateMap) g_vraServices.invalidateMap();
      }
    } else {
      // The changes made in the sheet are dropped: the job is read again.
      job->Reload();
    }
  }
  UpdateState();
}

void CVraLogController::ShowSensorStatus() {
  // A running sensor of this type is used directly, since it already holds the port. With no
  // sensor, or one of another type, a temporary driver is opened from the chosen set-up. The
  // temporary is declared outside the block so that it lives until the sheet has closed, and is
  // then deleted on return.
  CVerdaluxDriver* driver = dynamic_cast<CVerdaluxDriver*>(m_sensor);
  std::unique_ptr<CVerdaluxDriver> temporary;
  if (!driver) {
    temporary.reset(g_vraServices.makeStatusDriver ? g_vraServices.makeStatusDriver() : new CVerdaluxDriver());
    temporary->SetSetup(m_sensorSetup);
    if (!temporary->LoadSettings(m_sensorSetup.setupNumber) || !temporary->Open(m_parent)) {
      temporary.reset();
      Message(u"#10054794:Unable to open Comm for Sensor.", u"#10054795:Sensor");
      return;
    }
    driver = temporary.get();
  }
  // The sheet is shown only if the device enters status mode; otherwise the command ends without a
  // message from here.
  if (driver->EnterStatusMode()) {
    CVerdaluxStatusSheet sheet(m_parent, driver);
    sheet.DoModal();
  }
}
