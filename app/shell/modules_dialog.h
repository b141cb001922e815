// The Modules dialog: the six module switches the user turns on and off,
// kept as one bit mask in the settings. VRA is forced on while Multi-Product
// or Real-Time VRA is on, and Mapping while VRA or Mapping with Attributes is.
#pragma once

#include "foundation/ui/ce_dialog.h"
#include "platform/ui/controls.h"

constexpr UINT IDD_MODULES = 4124;
constexpr UINT IDC_MODULE_FIELD_RECORDS = 101;
constexpr UINT IDC_MODULE_MAPPING = 102;
constexpr UINT IDC_MODULE_VRA = 103;
constexpr UINT IDC_MODULE_MULTI_PRODUCT_VRA = 104;
constexpr UINT IDC_MODULE_REAL_TIME_VRA = 105;
constexpr UINT IDC_MODULE_ATTRIBUTE_MAPPING = 106;

class CModulesDlg : public CCeDialog {
 public:
  explicit CModulesDlg(CWnd* parent);

  BOOL OnInitDialog() override;
  void OnOK() override;
  // Evaluates the stored mask into the module switches (no dialog needed).
  static void ApplyModuleSettings();
  // The mask of the checked boxes.
  int CheckedMask();

 protected:
  void OnDependentClicked();
  void ApplyDependencies();
  DECLARE_MESSAGE_MAP()
};
