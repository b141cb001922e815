// The guidance settings pages: the headlands alert, the guidance display
// (look-ahead and the steering indicator), the external, on-screen and
// Beamrow lightbars, and the swath patterns offered.
#pragma once

#include "app/shell/settings/settings_page.h"

constexpr UINT IDD_HEADLANDS_ALERT = 4080;
constexpr UINT IDD_GUIDANCE_LIGHTBAR = 4082;
constexpr UINT IDD_ONSCREEN_LIGHTBAR = 4083;
constexpr UINT IDD_GUIDANCE_DISPLAY = 4084;
constexpr UINT IDD_BEAMROW_LIGHTBAR = 4086;
constexpr UINT IDD_SWATH_PATTERNS = 4101;

// The pages of the guidance group, for whoever opens them (the settings
// menu, the guidance manager's pattern choice).
enum class GuidanceSettingsPage { kSwathPatterns, kIndicator, kLightbar, kHeadlands, kBeamrow };
// Runs the page modally over `parent`; returns the page's result.
INT_PTR ShowGuidanceSettingsPage(GuidanceSettingsPage page, CWnd* parent);

class CHeadlandsAlertPage : public CSettingsPage {
 public:
  explicit CHeadlandsAlertPage(CWnd* parent);

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void StoreValues() override;
  void OnCountdown();
  DECLARE_MESSAGE_MAP()
};

class CGuidanceDisplayPage : public CSettingsPage {
 public:
  explicit CGuidanceDisplayPage(CWnd* parent);

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void StoreValues() override;
  void OnSizeOption();
  DECLARE_MESSAGE_MAP()
};

class CGuidanceLightbarPage : public CSettingsPage {
 public:
  explicit CGuidanceLightbarPage(CWnd* parent);
  int GetBrightness() const { return m_brightness; }

 protected:
  BOOL OnInitDialog() override;
  void StoreValues() override;
  void ApplyEnableRules();
  void OnDay();
  void OnNight();
  void OnSpin(NMHDR* header, LRESULT* result);
  void OnOnScreenSettings();
  void ShowBrightness(bool send);
  DECLARE_MESSAGE_MAP()

  int m_brightness, m_day, m_night;
};

// The seven lights of the on-screen lightbar: each light's threshold.
class COnScreenLightbarDlg : public CSettingsPage {
 public:
  explicit COnScreenLightbarDlg(CWnd* parent);
  static constexpr int kLights = 7;
  // The first value edit; light i is kFirstValue + i.
  static constexpr int kFirstValue = 4011;
  // Shown threshold of a light from its stored value, and back.
  static double ToShown(int light, int stored);
  static int ToStored(double shown);

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void StoreValues() override;
};

class CBeamrowLightbarPage : public CSettingsPage {
 public:
  explicit CBeamrowLightbarPage(CWnd* parent);

 protected:
  BOOL OnInitDialog() override;
  void StoreValues() override;
  void AfterSave() override;
  void OnUse();
  DECLARE_MESSAGE_MAP()
};

class CSwathPatternsDlg : public CSettingsPage {
 public:
  explicit CSwathPatternsDlg(CWnd* parent);

 protected:
  BOOL OnInitDialog() override;
  void StoreValues() override;
};
