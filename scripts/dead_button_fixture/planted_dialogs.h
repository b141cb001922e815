// A small tree for the dead-button check's own test: one dead button planted
// among buttons that reach their handlers by each road the platform has.
#pragma once

constexpr UINT IDD_PLANTED = 7001;
constexpr UINT IDD_ROUTED = 7002;
constexpr UINT IDD_BUILT = 7003;
constexpr int IDC_PLANTED_BASE = 203;

class CPlantedBase : public CDialog {
 public:
  explicit CPlantedBase(UINT id) : CDialog(id) {}
  void OnBase();

 protected:
  DECLARE_MESSAGE_MAP()
};

class CPlantedDlg : public CPlantedBase {
 public:
  CPlantedDlg();
  void OnShow();

 protected:
  DECLARE_MESSAGE_MAP()
};

class CRoutedDlg : public CDialog {
 public:
  CRoutedDlg() : CDialog(IDD_ROUTED) { SetTemplate(&RoutedTemplate()); }
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
};

class CBuiltPage : public CPropertyPage {
 public:
  CBuiltPage();
  void OnRange(UINT id);

 protected:
  DECLARE_MESSAGE_MAP()
};
