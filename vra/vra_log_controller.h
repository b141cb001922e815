// CVraLogController: the logging controller of a variable-rate log. It joins
// the map-logging machinery of CLogController with up to two field devices,
// a sensor and a rate controller, which it creates through its driver factory
// from the chosen device setups when the log starts, feeds with every fix,
// checks before each logged position and deletes when the log stops (a pause
// keeps them).
//
// Rate sources (modes): 1 a crop-sensor log (sensor only), 2 rate control
// from a prescription map (rate controller), 3 real-time rate control (the
// sensor's reading, through the real-time job, is the controller's target).
#pragma once

#include <cstdint>
#include <functional>

#include "devices/device_driver.h"
#include "devices/rate_channel.h"
#include "mapdoc/logging/log_controller.h"

class CLogLayer;

constexpr int kRateSourceSensor = 1;
constexpr int kRateSourcePrescription = 2;
constexpr int kRateSourceRealTime = 3;

// BusLogController code of a new variable-rate controller (data: the mode).
constexpr std::int32_t BusLogControllerVraMade = 9;

// What the controller reaches of the main view and the vehicle-location
// link; installed by them (tests install fakes). A missing hook does nothing.
struct VraLogServices {
  // The Log menu for a variable-rate log (mode, crop-sensor system chosen).
  std::function<void(int mode, bool cropSensorSystem)> buildRateLogMenu;
  // The vehicle-location link's application rate for its next report.
  std::function<void(double rate)> setLinkRate;
  // Repaints the whole map canvas.
  std::function<void()> invalidateMap;
  // Makes a crop sensor system driver for the status command (tests put a
  // fake in); none: the real driver.
  std::function<class CVerdaluxDriver*()> makeStatusDriver;
};
void SetVraLogServices(VraLogServices services);
const VraLogServices& GetVraLogServices();

class CVraLogController : public CLogController, public CRateTargetSource {
 public:
  CVraLogController(CWnd* parent, CLogLayer* layer, CLayer* prescription, int mode);
  ~CVraLogController() override;

  bool OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) override;
  void Start(bool bySwitch) override;
  void Stop(bool bySwitch) override;
  void OnFix(const CGpsFix* fix) override;
  // The position just built: reports the applied rate to the link.
  void AddPositionValues(CLinkedList<CNamedValueTable*>& valueTables) override;
  // The devices' statuses decide whether the fix is logged.
  bool CanLogPosition() override { return CheckDevices(); }
  void UpdateState() override;

  // ---- the rate sources of the channels ----
  double GetFormulaTarget() override;
  void SetTargetRate(double rate, int channel) override;
  bool GetOverrideKind(int& kind) override;

  // The driver factory: a new driver of the type's class, or null.
  CDeviceDriver* CreateDriver(int deviceType);
  // Start one driver; true when it runs.
  bool StartSensor(bool formula);
  bool StartController(bool externalTarget);
  bool CheckDevices();

  // ---- the Log menu's set-up commands ----
  // Chooses the rate controller's setup in the Device Setups dialog.
  void SetupController();
  // Chooses the sensor's setup.
  void SetupSensor();
  // Edits the real-time job in its set-up sheet.
  void SetupRealTimeJob();
  // The crop sensor system's status sheet, on the running sensor or a
  // driver opened for the purpose.
  void ShowSensorStatus();

  void SetPrescriptionLayer(CLayer* layer) { m_prescription = layer; }
  CLayer* GetPrescriptionLayer() const { return m_prescription; }
  int GetMode() const { return m_vraMode; }
  CDeviceDriver* GetSensor() const { return m_sensor; }
  CDeviceDriver* GetController() const { return m_controller; }
  const ControllerSetup& GetSensorSetup() const { return m_sensorSetup; }
  const ControllerSetup& GetControllerSetup() const { return m_controllerSetup; }

 private:
  // Loads the driver's settings, opens it and its raw log; a driver that
  // fails is deleted and the failure shown.
  CDeviceDriver* OpenDriver(CDeviceDriver* driver, int setupNumber, const char16_t* failure, const char16_t* caption);
  void DeleteSensor();
  void DeleteController();
  // The log layer's legend column and the display type for a started driver.
  void ApplyLegendRule(CDeviceDriver* driver);
  // Chooses the first rate controller of the setup index.
  void FindControllerSetup();
  void Message(const char16_t* text, const char16_t* caption, bool translateCaption = true);
  bool SetupsChosen() const;
  bool ImplementOn() const;
  // Runs the Device Setups dialog for one of the two setups; true when a
  // setup was loaded into the record.
  bool ChooseSetup(ControllerSetup& setup, int listMode, bool cropSensorsOnly, bool editable);

  int m_vraMode;
  CWnd* m_parent;
  CDeviceDriver* m_sensor = nullptr;
  CDeviceDriver* m_controller = nullptr;
  ControllerSetup m_sensorSetup;
  ControllerSetup m_controllerSetup;
  CLayer* m_prescription;
};

// Installs the map document's hooks that make and bind the controller.
void InstallVraLogging();
