// The GPS Settings sheet: one property sheet over a working copy of the GPS
// port settings, with the pages Source, Comm, Quality, Offset, Simulation
// and Output. The copy goes back into the settings record only when the
// user ends the sheet with OK and something changed.
#pragma once

#include <functional>
#include <memory>

#include "foundation/settings/app_settings.h"
#include "foundation/ui/ce_dialog.h"
#include "foundation/ui/keyboard_dialog.h"

constexpr UINT IDD_GPS_SOURCE_PAGE = 1366;
constexpr UINT IDD_GPS_QUALITY_PAGE = 4066;
constexpr UINT IDD_GPS_OFFSET_PAGE = 4081;
constexpr UINT IDD_GPS_SIMULATION_PAGE = 1365;
constexpr UINT IDD_GPS_OUTPUT_PAGE = 4009;

class CGpsSettingsSheet;

// The Comm page belongs to the application shell, which installs the maker
// at start-up: a page over the working copy. Without one the sheet has no
// Comm page.
using GpsCommPageFactory = std::function<std::unique_ptr<CPropertyPage>(CGpsSettingsSheet& sheet, CCommSettings& copy)>;
void SetGpsCommPageFactory(GpsCommPageFactory factory);
const GpsCommPageFactory& GetGpsCommPageFactory();

// A page of the sheet: its template laid over the page and the working copy.
class CGpsSheetPage : public CSettingsSheetPage {
 public:
  CGpsSheetPage(const DialogTemplate& t, const char16_t* title, CCommSettings* settings)
      : CSettingsSheetPage(t, title), m_settings(settings) {}

 protected:
  CCommSettings* m_settings;
};

class CGpsSourcePage : public CGpsSheetPage {
 public:
  enum : UINT { kReceiver = 201, kSimulation = 202, kManual = 203 };
  CGpsSourcePage(CGpsSettingsSheet* sheet, CCommSettings* settings);

 protected:
  void DoDataExchange(CDataExchange* dx) override;
};

class CGpsQualityPage : public CGpsSheetPage {
 public:
  enum : UINT { kQuality = 101, kMaxHdopEdit = 102, kChecksum = 103, kMaxHdop = 202 };
  CGpsQualityPage(CGpsSettingsSheet* sheet, CCommSettings* settings);
  BOOL OnInitDialog() override;
  void OnOK() override;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void OnMaxHdopClicked();
  DECLARE_MESSAGE_MAP()

 private:
  CKeyboardEdit m_maxHdopEdit;
};

class CGpsOffsetPage : public CGpsSheetPage {
 public:
  enum : UINT {
    kSideways = 101, kSidewaysDist = 102, kRight = 103, kLeft = 104, kSidewaysUnit = 105,
    kForward = 201, kForwardDist = 202, kInFront = 203, kBehind = 204, kForwardUnit = 205,
    kHeight = 301, kHeightUnit = 302,
  };
  CGpsOffsetPage(CGpsSettingsSheet* sheet, CCommSettings* settings);
  BOOL OnInitDialog() override;
  void OnOK() override;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void ApplyEnableRules();
  DECLARE_MESSAGE_MAP()

 private:
  CKeyboardEdit m_height, m_sideways, m_forward;
};

class CGpsSimulationPage : public CGpsSheetPage {
 public:
  enum : UINT { kBoundary = 201, kNorthSouth = 202, kEastWest = 203, kSpeed = 301, kSwath = 302,
                kSpeedUnit = 303, kSwathUnit = 304, kClearLog = 401 };
  CGpsSimulationPage(CGpsSettingsSheet* sheet, CCommSettings* settings);
  BOOL OnInitDialog() override;

 protected:
  void DoDataExchange(CDataExchange* dx) override;

 private:
  CKeyboardEdit m_swath, m_speed;
};

class CGpsOutputPage : public CGpsSheetPage {
 public:
  enum : UINT { kPort = 101, kBaud = 102, kDataBits = 103, kParity = 104, kStopBits = 105,
                kDebugLog = 301, kOutputNmea = 402 };
  CGpsOutputPage(CGpsSettingsSheet* sheet, CCommSettings* settings);
  BOOL OnInitDialog() override;
  void OnOK() override;

 protected:
  void ApplyEnableRule();
  DECLARE_MESSAGE_MAP()
};

class CGpsSettingsSheet : public CCeSheet {
 public:
  explicit CGpsSettingsSheet(CWnd* parent);

  // 1 when the sheet ended with OK and the copy changed (the settings record
  // then holds it); 2 otherwise.
  INT_PTR DoModal() override;
  bool IsChanged() const;
  CCommSettings& GetWorkingCopy() { return m_working; }

 private:
  CCommSettings m_working;
  CCommSettings m_reference;
};

// The port names that EnumerateComPorts gives the output page, installed by
// the application shell with its host port scan (ports 1 to 9; empty names
// for ports without one). Without it every port is unnamed.
using ComPortNamesHook = std::function<void(CString* names, int upper, int lower)>;
void SetComPortNamesHook(ComPortNamesHook hook);
const ComPortNamesHook& GetComPortNamesHook();
// The names of ports lower..upper-1 into names[n] (left empty without the hook).
void GetComPortNames(CString* names, int upper, int lower);
