// The device setup sheet: one device setup of the device setups file edited
// on its General, Map, Applicator and Notes pages, with the device page of
// the chosen type between Applicator and Notes. Choosing another type swaps
// the device page while the sheet stays open; a page taken out keeps its
// entries and shows them again when its type comes back.
#pragma once

#include <map>
#include <memory>

#include "foundation/ui/keyboard_dialog.h"
#include "vra/dialogs/device_page.h"

class CDeviceSetupSheet;

// Template ids of the common pages.
constexpr UINT IDD_DEVICE_GENERAL = 1416;
constexpr UINT IDD_DEVICE_MAP = 1403;
constexpr UINT IDD_DEVICE_APPLICATOR = 1398;
constexpr UINT IDD_DEVICE_NO_OPTIONS = 1399;
constexpr UINT IDD_DEVICE_NOTES = 1407;

// List modes of the sheet and the Device Setups dialog.
constexpr int kSetupListSensors = 0;
constexpr int kSetupListControllers = 1;

// Whether a setup of the type belongs in the list: a crop sensor when only
// crop sensors are wanted, else a type that needs no variable-rate control
// among the sensors, or one that is not a sensor only among the controllers.
bool IsDeviceTypeListed(int type, int listMode, bool cropSensorsOnly);
// The device types the General page offers, as (name, type), in the
// list's sorted order.
std::vector<std::pair<CString, int>> DeviceTypeChoices(int listMode, bool cropSensorsOnly);
// The type a setup of this type is stored as (2 as 1, 10 as 9, 12 as 11, 14 to 17 as 13).
int DeviceTypeEntry(int type);

class CDeviceGeneralPage : public CDeviceSetupPage {
 public:
  CDeviceGeneralPage(CDeviceSetupSheet* sheet, CString& description, int setupNumber, CIniFile* ini);
  BOOL OnInitDialog() override;
  BOOL OnKillActive() override;
  void OnTypeChanged();
  void OnPortChanged();

 protected:
  void LoadValues() override;
  void ShowValues() override;
  bool TakeValues(bool check) override;
  void StoreValues() override;
  DECLARE_MESSAGE_MAP()

  CDeviceSetupSheet* m_sheet;
  CString& m_description;
  CString m_entered;
  int m_type = 0;
  int m_port = 1;
  bool m_defaultSensor = false;
};

class CDeviceMapPage : public CDeviceSetupPage {
 public:
  CDeviceMapPage(int setupNumber, CIniFile* ini);

 protected:
  void LoadValues() override;
  void ShowValues() override;
  bool TakeValues(bool check) override;
  void StoreValues() override;

  double m_defaultRate = 0;
  double m_mapUnits = 1.0;
  double m_controllerUnits = 1.0;
  double m_adjustment = 0;
};

class CDeviceApplicatorPage : public CDeviceSetupPage {
 public:
  CDeviceApplicatorPage(int setupNumber, CIniFile* ini);

 protected:
  void LoadValues() override;
  void ShowValues() override;
  bool TakeValues(bool check) override;
  void StoreValues() override;

  double m_feedDelay = 0;
  double m_followingDistance = 0;
  double m_swathWidth = 0;
};

class CNoDeviceOptionsPage : public CDeviceSetupPage {
 public:
  CNoDeviceOptionsPage(int setupNumber, CIniFile* ini);
};

class CDeviceNotesPage : public CDeviceSetupPage {
 public:
  CDeviceNotesPage(int setupNumber, CIniFile* ini);

 protected:
  void LoadValues() override;
  void ShowValues() override;
  bool TakeValues(bool check) override;
  void StoreValues() override;

  CString m_notes;
};

class CDeviceSetupSheet : public CCeSheet {
 public:
  CDeviceSetupSheet(CWnd* parent, CString& description, int setupNumber, CIniFile* ini, int listMode,
                    bool cropSensorsOnly, bool editable);
  ~CDeviceSetupSheet() override;

  // Makes the common pages and runs the sheet; IDOK when every shown page
  // has stored its keys.
  INT_PTR AddCommonPages();
  // Puts the device page of the type between Applicator and Notes.
  void AddDevicePages(int deviceType);

  int GetPort() const { return m_port; }
  void SetPort(int port) { m_port = port; }
  int GetListMode() const { return m_listMode; }
  bool IsCropSensorsOnly() const { return m_cropSensorsOnly; }
  bool IsEditable() const { return m_editable; }
  int GetSetupNumber() const { return m_setupNumber; }
  CDeviceSetupPage* GetCurrentDevicePage() const { return m_current; }
  // The page of the type's kind when this sheet has made one.
  CDeviceSetupPage* FindDevicePage(int deviceType) const;

 private:
  CString& m_description;
  int m_setupNumber;
  int m_listMode;
  int m_port = 1;
  bool m_cropSensorsOnly;
  bool m_editable;
  CIniFile* m_ini;
  std::map<int, std::unique_ptr<CDeviceSetupPage>> m_devicePages;
  std::unique_ptr<CDeviceGeneralPage> m_general;
  std::unique_ptr<CDeviceMapPage> m_map;
  std::unique_ptr<CDeviceApplicatorPage> m_applicator;
  std::unique_ptr<CNoDeviceOptionsPage> m_noOptions;
  std::unique_ptr<CDeviceNotesPage> m_notes;
  CDeviceSetupPage* m_current = nullptr;
};

// The device page of a type's kind (null for types without one); the page
// kind is the first type of its family, so types of one family share a page.
int DevicePageKind(int deviceType);
std::unique_ptr<CDeviceSetupPage> CreateDevicePage(int deviceType, CDeviceSetupSheet* sheet, int setupNumber,
                                                   CIniFile* ini);
