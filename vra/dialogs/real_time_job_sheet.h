// The Real-Time Job Setup sheet: the formula and its agronomic inputs, the
// crop sensor's calibration against a reference strip, the rate limits and
// the prescription map of a real-time job. The pages work on the job itself;
// the caller saves it on OK and reads it again on Cancel.
#pragma once

#include <memory>
#include <vector>

#include "foundation/bus/message_bus.h"
#include "vra/dialogs/device_page.h"

class CRealTimeJob;
class CRateFormula;
class CVerdaluxDriver;

constexpr UINT IDD_RTJ_ALGORITHM = 4133;
constexpr UINT IDD_RTJ_CALIBRATE = 4134;
constexpr UINT IDD_RTJ_LIMITS = 4138;
constexpr UINT IDD_RTJ_RXMAP = 4139;

// The base of the sheet's pages: the job and the sensor setup.
class CRealTimeJobPage : public CDeviceSetupPage {
 public:
  CRealTimeJobPage(UINT templateId, const char16_t* title, CRealTimeJob& job, int sensorSetup);

 protected:
  bool CropSensorJob() const;
  bool Fail(int focusId, const char16_t* text, const char16_t* caption);
  // The page's check and apply, then the job's curve as it now stands in the
  // Formula Graph dialog (over a copy of the job, discarded after).
  void ShowGraph();
  CRealTimeJob& m_job;
};

class CAlgorithmPage : public CRealTimeJobPage {
 public:
  // What an entry of the formula list stands for.
  enum EntryKind { kEntryFormula, kEntrySeparator, kEntryNewCustom, kEntryAutoCal };
  struct Entry {
    CString text;
    const CRateFormula* formula;  // null for the separator and the two commands
    EntryKind kind;
  };

  CAlgorithmPage(CRealTimeJob& job, int sensorSetup);
  void OnFormulaChange();
  // The selected custom formula's table in Custom Formula Setup.
  void OnShowTable();
  void OnShowGraph() { ShowGraph(); }
  // The entries the formula list offers, in list order.
  const std::vector<Entry>& Entries() const { return m_entries; }

 protected:
  void LoadValues() override;
  void ShowValues() override;
  bool TakeValues(bool check) override;
  void StoreValues() override;
  BOOL OnSetActive() override;
  void FillFormulas();
  // The selected custom formula's own units count in a crop-sensor job.
  void TakeFormulaUnits();
  void UpdateLayout();
  // A new custom formula of the library, edited in Custom Formula Setup; the
  // new entry, or null when the user cancelled.
  const CRateFormula* CreateCustomFormula();
  // The job's automatic calibration formula: ranges from the reference strip,
  // rates entered by the user; the new job formula, or null on cancel.
  const CRateFormula* CreateAutoCalFormula();
  DECLARE_MESSAGE_MAP()

  const CRateFormula* m_formula = nullptr;
  double m_a1 = 0;
  bool m_autoCalCreated = false;
  std::vector<Entry> m_entries;
};

class CCalibratePage : public CRealTimeJobPage, public CMessageBusListener {
 public:
  CCalibratePage(CRealTimeJob& job, int sensorSetup);
  ~CCalibratePage() override;
  bool OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) override;
  void OnNonRef() { ToggleRun(1); }
  void OnRef() { ToggleRun(2); }
  void OnShowGraph() { ShowGraph(); }
  // One reading of the sensor's average vegetation index.
  void OnReading(double v);
  int GetMode() const { return m_mode; }
  double NonReference() const { return m_values[0]; }
  double ReferenceAverage() const { return m_values[1]; }
  double ReferenceMinimum() const { return m_values[2]; }
  double ReferenceMaximum() const { return m_values[3]; }
  BOOL OnSetActive() override;
  BOOL OnKillActive() override;
  void OnReset() override;

 protected:
  void LoadValues() override;
  void ShowValues() override;
  bool TakeValues(bool check) override;
  void ToggleRun(int mode);
  void StartSensor();
  void StopSensor();
  DECLARE_MESSAGE_MAP()

  int m_mode = 0;
  std::unique_ptr<CVerdaluxDriver> m_driver;
  double m_sum[2] = {0, 0};
  int m_count[2] = {0, 0};
  double m_maxWindow[3] = {0, 0, 0};
  double m_minWindow[3] = {0, 0, 0};
  double m_values[4] = {0, 0, 0, 0};  // non-reference, average, minimum, maximum
};

class CLimitsPage : public CRealTimeJobPage {
 public:
  CLimitsPage(CRealTimeJob& job, int sensorSetup);
  void OnCheck();
  void OnShowGraph() { ShowGraph(); }

 protected:
  void LoadValues() override;
  void ShowValues() override;
  bool TakeValues(bool check) override;
  BOOL OnSetActive() override;
  DECLARE_MESSAGE_MAP()
  double m_values[3] = {0, 0, 0};
  bool m_on[3] = {false, false, false};
};

class CRxMapPage : public CRealTimeJobPage {
 public:
  CRxMapPage(CRealTimeJob& job, int sensorSetup);
  void OnUse();

 protected:
  void ShowValues() override;
  bool TakeValues(bool check) override;
  void StoreValues() override;
  DECLARE_MESSAGE_MAP()
  bool m_use = false;
  int m_kind = 0;
};

class CRealTimeJobSetupSheet : public CCeSheet {
 public:
  CRealTimeJobSetupSheet(CWnd* parent, CRealTimeJob& job, int sensorSetup);
  ~CRealTimeJobSetupSheet() override;
  // 1 on OK with a formula, 2 on Cancel; OK without a formula asks for one
  // and runs the sheet again.
  INT_PTR DoModal() override;

 private:
  CRealTimeJob& m_job;
  int m_sensorSetup;
};

// Runs the sheet over the job for the sensor setup; true on OK.
bool RunRealTimeJobSetup(CRealTimeJob& job, int setupNumber);
