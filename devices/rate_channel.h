// The rate logic every device driver inherits: the controller part of the
// device's setup, the prescription layer (target rate map), the look-ahead
// point and, for every fix, the target rate of each product channel, which
// the driver's Update then sends to the device.
//
// Targets come from the prescription zone under the look-ahead point (map
// mode), or from the formula of the real-time job through the variable-rate
// logging controller (formula mode); a rate controller fed by a sensor has
// its target pushed into it (external target) and works out nothing itself.
#pragma once

#include <cstdint>

#include "devices/named_value_record.h"
#include "platform/cstring.h"
#include "positioning/coords/map_projection.h"

class CLayer;
class CMapObject;

// The section of setup n in the device-setups file: "Setup%d".
CString SetupSectionName(int setupNumber);
// "%d" and "%lf" scans of a setting's text; false, leaving the output as it
// was, when the text does not begin with a number.
bool ScanSettingInt(const CString& text, int& out);
bool ScanSettingDouble(const CString& text, double& out);

// The controller part of one device setup.
struct ControllerSetup {
  std::int32_t setupNumber = -1;
  std::int32_t controllerType = 0;
  std::int32_t controllerPort = 0;
  double defaultRate = 0.0;
  double mapUnitFactor = 0.0;
  double controllerUnitFactor = 0.0;
  double mapRateAdjustment = 0.0;
  double feedDelay = 0.0;
  double followingDistance = 0.0;
  double swathWidth = 0.0;

  // Setup number -1, everything else 0.
  void Clear() { *this = ControllerSetup{}; }
  // Reads the section of the setup number from the device-setups file; true
  // when it names a controller type.
  bool Load();
};

// Where a channel in formula mode gets its target, and where it pushes the
// targets of the rate controller: the variable-rate logging controller
// registers itself while it lives.
class CRateTargetSource {
 public:
  virtual ~CRateTargetSource() = default;
  // The real-time job's target for the sensor's reading; -1 without one.
  virtual double GetFormulaTarget() = 0;
  // Hands a target to the running rate controller.
  virtual void SetTargetRate(double rate, int channel) = 0;
  // The real-time job's override kind (0 fixed, other a factor); false
  // without a real-time job.
  virtual bool GetOverrideKind(int& kind) = 0;
};
void SetRateTargetSource(CRateTargetSource* source);
CRateTargetSource* GetRateTargetSource();

class CRateChannel : public CNamedValueRecord {
 public:
  CRateChannel();

  // Works out the targets for the fix and ends in Update.
  void ComputeTargetRate(const CGpsFix& fix) override;
  // The driver's Update: sends the current target (stopped: none).
  virtual int Update(bool stopped) = 0;

  void SetPrescriptionLayer(CLayer* layer) { m_prescription = layer; }
  CLayer* GetPrescriptionLayer() const { return m_prescription; }
  // Sets Target of the channel ("%.8lf", published) and data item 402 + channel.
  void SetTargetRate(double rate, int channel);
  // In formula mode with a prescription layer: the formula target and the
  // override value of the real-time job's kind.
  void AddFormulaValues();

  ControllerSetup& GetSetup() { return m_setup; }
  const ControllerSetup& GetSetup() const { return m_setup; }
  void SetSetup(const ControllerSetup& setup) { m_setup = setup; }
  MapPoint GetLookAheadPoint() const { return m_lookAhead; }
  CMapObject* GetCurrentZone() const { return m_zone; }

 protected:
  // Moves the look-ahead point for the fix just stored.
  void UpdatePosition();
  // The zone under the look-ahead point (beeps on a change when asked to).
  CMapObject* LookupZone();
  // The layer's rate field number and default rate of a channel, and a zone's
  // rate (-1 beyond the two channels a layer carries).
  int RateField(int channel) const;
  double LayerDefaultRate(int channel) const;
  static double ZoneRate(CMapObject* zone, int channel);

  ControllerSetup m_setup;
  CLayer* m_prescription = nullptr;
  CMapObject* m_zone = nullptr;
  MapPoint m_lookAhead{0, 0};
  CGpsFix m_history[2];
  int m_historyIndex = 0;
  bool m_historyFull = false;
};
