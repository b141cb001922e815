// Tilt Compensation Module: sends the antenna height to the tilt module,
// tells it that the vehicle stands level, or has it save its settings, and
// waits up to ten seconds for the module to confirm, with a progress bar.
#pragma once

#include <cstdint>

#include "foundation/ui/ce_dialog.h"

class CGpsReceiver;

constexpr UINT IDD_TILT_COMPENSATION = 2251;

class CTiltCompensationDlg : public CCeDialog {
 public:
  enum : UINT { kHeight = 103, kUnit = 104, kResetHeight = 301, kSetLevel = 302, kSaveSettings = 303, kProgress = 1254 };

  explicit CTiltCompensationDlg(CWnd* parent);
  BOOL OnInitDialog() override;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void OnResetHeight();
  void OnSetLevel();
  void OnSaveSettings();
  DECLARE_MESSAGE_MAP()

 private:
  // Sends through the receiver and waits for the status bit; true when it came.
  bool SendAndWait(bool (*send)(CGpsReceiver&), std::uint32_t bit);
  void Report(bool confirmed, const char16_t* success, const char16_t* failure);

  CGpsReceiver* m_receiver;
  double m_moduleHeight = 0.0;
  CString m_unitLabel;
};
