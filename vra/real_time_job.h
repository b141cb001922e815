// CRealTimeJob: real-time rate control, where the target rate comes from a
// sensor reading turned into a rate by a formula (a crop algorithm through
// the rate curve, or a custom table), optionally combined with a
// prescription map ("Fixed": a zone's rate replaces the formula's, or
// "Multiply": the zone's value multiplies it). Stored as an ".rtj" XML file
// beside its variable-rate log.
//
// One job exists at a time, in a global slot; the job code creates and
// closes it, the variable-rate logging controller asks it for targets and
// the crop sensor driver for its vegetation index.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/cstring.h"
#include "vra/rate_curve.h"

class CRateFormula;
class CWnd;

constexpr int kRxFixed = 0;
constexpr int kRxMultiply = 1;
constexpr int kCropSensorSystemType = 32;

class CRealTimeJob {
 public:
  CRealTimeJob() = default;
  // Copies every field (the setup pages preview graphs on a copy); the copy
  // does not listen on the bus.
  CRealTimeJob(const CRealTimeJob&) = default;
  CRealTimeJob& operator=(const CRealTimeJob&) = default;

  // None clears the formula. For the crop sensor system the curve is built;
  // a crop algorithm whose inputs it would divide by are 0 is refused (false)
  // with a message, and the job keeps its formula. Quietly (a job being
  // loaded or made, whose inputs the set-up sheet completes), the formula is
  // kept without a message but gives no rate until it is set again.
  bool SetFormula(const CRateFormula* formula, bool quiet = false);
  const CRateFormula* GetFormula() const { return m_formula; }

  // The target rate for the sensor value; -1.0 when the formula gives none.
  double GetTargetRate(double sensorValue) const;

  // Asks for a new job file, runs the setup sheet and starts the log.
  bool CreateNew(CWnd* parent = nullptr);
  // Asks for an ".rtj" (or takes the current job's) and loads it; with
  // related files also its log layer and job file.
  bool OpenFile(bool openRelatedFiles, CWnd* parent = nullptr);

  bool Load(const CString& path);
  // Writes the ".rtj"; false, with the failure shown, when it cannot.
  bool Save();
  void Reload() { Load(m_filePath); }
  // Opens a prescription map and takes its rate column; true when bound.
  bool OpenRxMap(CWnd* parent = nullptr);

  // Closing the program or every layer closes the global job.
  bool OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data);

  CRateCurve& GetCurve() { return m_curve; }
  const CRateCurve& GetCurve() const { return m_curve; }
  int GetSensorType() const { return m_sensorType; }
  void SetSensorType(int type) { m_sensorType = type; }
  int GetRxKind() const { return m_rxKind; }
  void SetRxKind(int kind) { m_rxKind = kind; }
  int GetRxColumn() const { return m_rxColumn; }
  void SetRxColumn(int column) { m_rxColumn = column; }
  bool UsesRxMap() const { return m_useRxMap; }
  void SetUsesRxMap(bool on) { m_useRxMap = on; }
  const CString& GetFilePath() const { return m_filePath; }
  void SetFilePath(const CString& path) { m_filePath = path; }
  const CString& GetRxMapPath() const { return m_rxMapPath; }
  void SetRxMapPath(const CString& path) { m_rxMapPath = path; }
  const CRateFormula* GetAddedFormula() const { return m_addedFormula; }
  // The vegetation index the sensor must report: that of a crop algorithm,
  // NDVI otherwise.
  int GetVegetationIndex() const;

 private:
  const CRateFormula* m_formula = nullptr;
  const CRateFormula* m_addedFormula = nullptr;
  CRateCurve m_curve;
  bool m_curveBuilt = false;
  int m_sensorType = -1;
  int m_rxKind = kRxFixed;
  int m_rxColumn = -1;
  bool m_useRxMap = false;
  CString m_filePath;
  CString m_rxMapPath;
};

// The global slot. Create deletes any job there (its job formulas stay in
// the library until the next close); Close removes the job formulas and
// deletes the job.
CRealTimeJob* CreateRealTimeJob();
CRealTimeJob* GetRealTimeJob();
void CloseRealTimeJob();

// The hooks the job code reaches the real-time job by.
void InstallRealTimeJobs();
