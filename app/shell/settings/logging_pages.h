// The logging settings pages: the automatic recording interval and boundary
// closing, the offsets of logged positions, sample ids, the advanced logging
// options with the implement switch, the job options and the export of logs
// when they are closed.
#pragma once

#include "app/shell/settings/settings_page.h"

constexpr UINT IDD_AUTO_LOGGING = 1375;
constexpr UINT IDD_OFFSET = 1381;
constexpr UINT IDD_SAMPLE_IDS = 1379;
constexpr UINT IDD_ADVANCED_LOGGING = 1412;
constexpr UINT IDD_JOB_SETTINGS = 4112;
constexpr UINT IDD_FILE_EXPORT = 1377;

class CAutoLoggingPage : public CSettingsPage {
 public:
  explicit CAutoLoggingPage(CWnd* parent);

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void StoreValues() override;
  void OnAutoClose();
  DECLARE_MESSAGE_MAP()

  double m_time, m_dist, m_autoClose;
  int m_autoCloseOn, m_useFlags;
};

class COffsetPage : public CSettingsPage {
 public:
  explicit COffsetPage(CWnd* parent);

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void StoreValues() override;
  void OnDirection();
  DECLARE_MESSAGE_MAP()

  double m_dist, m_elev;
};

// The Offset dialog of the map page's offset window: the Offset page's
// template and settings, run on their own.
class COffsetDlg : public COffsetPage {
 public:
  using COffsetPage::COffsetPage;
};

class CSampleIdsPage : public CSettingsPage {
 public:
  explicit CSampleIdsPage(CWnd* parent);

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void StoreValues() override;

  int m_use, m_unique, m_confirm, m_renumber, m_showPath, m_continuous;
};

class CAdvancedLoggingPage : public CSettingsPage {
 public:
  explicit CAdvancedLoggingPage(CWnd* parent);

 protected:
  BOOL OnInitDialog() override;
  void StoreValues() override;
  void ApplySwitchRule();
  void OnRadio();
  DECLARE_MESSAGE_MAP()
};

class CJobSettingsPage : public CSettingsPage {
 public:
  explicit CJobSettingsPage(CWnd* parent);

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void StoreValues() override;
  int m_autoComplete, m_confirmQtys;
};

class CFileExportPage : public CSettingsPage {
 public:
  explicit CFileExportPage(CWnd* parent);

 protected:
  BOOL OnInitDialog() override;
  void StoreValues() override;
};
