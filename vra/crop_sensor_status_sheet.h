// CVerdaluxStatusSheet: the live status of a Verdalux crop sensor system.
// Three pages: the system's versions and the sensors' readings (Status),
// each sensor's error state (Errors) and the raw text the port delivers,
// with an optional log file (Comm View). The pages learn everything from the
// driver's BusCropSensor messages; the sheet asks the driver for the sensor
// list every second.
//
// The sheet shows either a driver that runs already (the log's sensor; it
// stays open when the sheet closes) or one it opens itself from the settings
// given to SetSensorSettings (closed and deleted with the sheet).
#pragma once

#include <cstdint>

#include "devices/drivers/crop_sensor_driver.h"
#include "foundation/bus/message_bus.h"
#include "foundation/timers/timer_service.h"
#include "foundation/ui/ce_dialog.h"
#include "foundation/ui/grid/spreadsheet.h"

constexpr UINT IDD_VERDALUX_STATUS = 2338;
constexpr UINT IDD_VERDALUX_ERRORS = 2339;
constexpr UINT IDD_VERDALUX_COMM_VIEW = 2340;

// The text of a sensor's error value (values of 0 or more: no error).
CString GetSensorErrorText(double errorValue);

// What the grid pages show of a sensor system.
struct VerdaluxGridSettings {
  int dataFormat = 1;
  int vegIndex = 1;
  int leftQty = 3;
  int rightQty = 3;
};

class CVerdaluxStatusPage : public CCePage, public CMessageBusListener, public CTimerClient {
 public:
  explicit CVerdaluxStatusPage(const VerdaluxGridSettings& settings);
  ~CVerdaluxStatusPage() override;

  BOOL OnInitDialog() override;
  // The grid follows its place when the sheet sizes the page.
  void OnPageSized() override;
  bool OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) override;
  using CWnd::OnTimer;
  void OnTimer(std::uint32_t timerId) override;
  void FillGrid();

  CSpreadSheet& Grid() { return m_grid; }
  int GetRespondingSensors() const { return m_responding; }
  const CString& GetHardwareRevision() const { return m_hardware; }
  const CString& GetSoftwareVersion() const { return m_software; }
  const VerdaluxGridSettings& GetSettings() const { return m_settings; }

 protected:
  void OnPaint();
  void OnDestroy() override;
  DECLARE_MESSAGE_MAP()

 private:
  void BuildGrid();
  void InvalidateText();

  VerdaluxGridSettings m_settings;
  CSpreadSheet m_grid;
  CFont m_normal;
  CFont m_bold;
  int m_responding = 0;
  double m_averageNdvi = -1.0;
  double m_averageSecond = -1.0;
  CSensorReadingTree m_left;
  CSensorReadingTree m_right;
  CString m_identification;
  CString m_hardware;
  CString m_software;
  std::int32_t m_timer = -1;
};

class CVerdaluxErrorsPage : public CCePage, public CMessageBusListener, public CTimerClient {
 public:
  CVerdaluxErrorsPage(int leftQty, int rightQty);
  ~CVerdaluxErrorsPage() override;

  BOOL OnInitDialog() override;
  bool OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) override;
  using CWnd::OnTimer;
  void OnTimer(std::uint32_t timerId) override;
  void FillGrid();

  CSpreadSheet& Grid() { return m_grid; }
  bool HasStatus() const { return m_hasStatus; }

 protected:
  void OnDestroy() override;
  DECLARE_MESSAGE_MAP()

 private:
  int m_leftQty;
  int m_rightQty;
  CSpreadSheet m_grid;
  CFont m_normal;
  CFont m_bold;
  CSensorReadingTree m_left;
  CSensorReadingTree m_right;
  bool m_hasStatus = false;
  std::int32_t m_timer = -1;
};

class CVerdaluxCommViewPage : public CCePage, public CMessageBusListener {
 public:
  // The most text the page keeps; older lines go first.
  static constexpr int kMaxText = 16384;

  CVerdaluxCommViewPage();
  ~CVerdaluxCommViewPage() override;

  BOOL OnInitDialog() override;
  bool OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) override;
  void OnLogToFile();

  const CString& GetReceivedText() const { return m_received; }
  bool IsLogging() const { return m_log != INVALID_HANDLE_VALUE; }

 protected:
  void OnDestroy() override;
  DECLARE_MESSAGE_MAP()

 private:
  void CloseLog();

  CString m_received;
  HANDLE m_log = INVALID_HANDLE_VALUE;
};

class CVerdaluxStatusSheet : public CCeSheet, public CTimerClient {
 public:
  CVerdaluxStatusSheet(CWnd* parent, CVerdaluxDriver* driver);
  ~CVerdaluxStatusSheet() override;

  // Opens a driver of its own with these settings; false when its port did
  // not open.
  bool SetSensorSettings(int port, int deviceType, int dataFormat, int vegIndex, int updateInterval, int leftQty,
                         int rightQty, double a, double l);
  // 1 when the sheet closed with OK, else 2.
  INT_PTR DoModal() override;
  using CWnd::OnTimer;
  void OnTimer(std::uint32_t timerId) override;

  CVerdaluxDriver* GetDriver() const { return m_driver; }
  bool OwnsDriver() const { return m_ownsDriver; }
  // The pages while the sheet runs (tests).
  CVerdaluxStatusPage* GetStatusPage() const { return m_statusPage; }
  CVerdaluxErrorsPage* GetErrorsPage() const { return m_errorsPage; }
  CVerdaluxCommViewPage* GetCommViewPage() const { return m_commPage; }

 private:
  void DeleteDriver();

  CVerdaluxDriver* m_driver;
  bool m_ownsDriver = false;
  int m_port = 1;
  int m_deviceType = 1;
  VerdaluxGridSettings m_grid;
  int m_updateInterval = 495;
  double m_a = 0.1;
  double m_l = 0.5;
  std::int32_t m_timer = -1;
  CVerdaluxStatusPage* m_statusPage = nullptr;
  CVerdaluxErrorsPage* m_errorsPage = nullptr;
  CVerdaluxCommViewPage* m_commPage = nullptr;
};
