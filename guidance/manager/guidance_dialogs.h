// The two small dialogs of the guidance strip: the guidance actions page,
// opened by a tap on the running lightbar, and the Start Guidance dialog in
// which the user picks the swath pattern and width of a new job.
#pragma once

#include <cstdint>
#include <functional>

#include "foundation/ui/ce_dialog.h"
#include "foundation/ui/keyboard_dialog.h"
#include "platform/ui/controls.h"

class CGuidanceManager;

constexpr UINT IDD_GUIDANCE_ACTIONS = 4085;
constexpr UINT IDD_START_GUIDANCE = 4108;
constexpr UINT IDC_RESET_AB = 101;
constexpr UINT IDC_RECAL_AB = 102;
// The page's older command for Close Guidance / Job: the page has no control
// with it, but a command sent with it still closes the guidance job.
constexpr UINT IDC_CLOSE_GUIDANCE_JOB_OLD = 201;
constexpr UINT IDC_CLOSE_GUIDANCE = 202;
constexpr UINT IDC_SAVE_GUIDANCE = 203;
constexpr UINT IDC_MARK_RETURN = 204;
constexpr UINT IDC_CLOSE_GUIDANCE_JOB = 205;
constexpr UINT IDC_SWATH_PATTERN = 101;
constexpr UINT IDC_SWATH_WIDTH = 102;
constexpr UINT IDC_SWATH_UNITS = 103;

// The Swath Pattern List dialog of the guidance settings (parent) → OK. Its
// owner installs it; while none is installed "More..." does nothing.
using SwathPatternsDialogHook = std::function<bool(CWnd* parent)>;
void SetSwathPatternsDialogHook(SwathPatternsDialogHook hook);
const SwathPatternsDialogHook& GetSwathPatternsDialogHook();

class CGuidanceActionsDlg : public CCeDialog {
 public:
  CGuidanceActionsDlg(CWnd* parent, CGuidanceManager& manager);

 protected:
  BOOL OnInitDialog() override;
  void OnResetAB();
  void OnRecalAB();
  void OnCloseGuidance();
  void OnSaveGuidance();
  void OnMarkReturn();
  void OnCloseGuidanceJob();
  DECLARE_MESSAGE_MAP()

 private:
  CGuidanceManager& m_manager;
};

class CStartGuidanceDlg : public CCeDialog {
 public:
  // pattern: the mode bit in and out; swathWidth: in the display length unit.
  CStartGuidanceDlg(CWnd* parent, std::uint32_t* pattern, double* swathWidth, CGuidanceManager* manager = nullptr);

  BOOL OnInitDialog() override;
  void FillPatterns();
  void OnPatternChanged();
  void OnOK() override;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  DECLARE_MESSAGE_MAP()

 private:
  std::uint32_t* m_pattern;
  double* m_swathWidth;
  CGuidanceManager* m_manager;
  CComboBox m_patternCombo;
  CKeyboardEdit m_widthEdit;
  CStatic m_unitsLabel;
};
