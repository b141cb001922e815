// The units and coordinates the user sees: the Measurement System page (the
// system, the area and length units and the switch to a larger length unit),
// the Custom Measurement dialog for a custom area unit, and the Coordinate
// System page (system, datum and zone of displayed positions).
#pragma once

#include "app/shell/settings/settings_page.h"

constexpr UINT IDD_MEASUREMENT_SYSTEM = 1380;
constexpr UINT IDD_CUSTOM_MEASUREMENT = 2250;
constexpr UINT IDD_COORDINATE_SYSTEM = 1376;

class CMeasurementSystemPage : public CSettingsPage {
 public:
  explicit CMeasurementSystemPage(CWnd* parent);

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void StoreValues() override;
  void AfterSave() override;
  void FillUnitLists();
  void FillCutoffList();
  void OnCutoffBox();
  void OnSystem();
  void OnCustom();
  bool Metric() const;
  DECLARE_MESSAGE_MAP()
};

class CCustomMeasurementDlg : public CSettingsPage {
 public:
  explicit CCustomMeasurementDlg(CWnd* parent);
  // Square metres per unit of the area unit id; 0 for a unit shown unconverted.
  static double AreaFactor(int unitId);

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void StoreValues() override;
  void OnUse();
  void OnName();
  DECLARE_MESSAGE_MAP()
};

class CCoordinateSystemPage : public CSettingsPage {
 public:
  explicit CCoordinateSystemPage(CWnd* parent);

 protected:
  BOOL OnInitDialog() override;
  bool CheckValues() override;
  void StoreValues() override;
  void OnSystem();
  void OnDatum();
  DECLARE_MESSAGE_MAP()

  CComboBox m_system, m_datum, m_zone;
  int m_systemId = 0, m_datumId = 0, m_zoneId = -1;
};
