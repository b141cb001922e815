// The dialogs of a supply or tank mix loaded on an implement's container:
// the Fill dialogs (quantity added, covered area), the entry's setup (initial
// quantity and expected rate) and the job page's status dialog (what is
// left and how far it goes). Each dialog pair serves supplies and tank mixes
// alike; the twins differ only in their template, caption, unit labels and
// the conversion factor a supply brings.
#pragma once

#include "foundation/records/quantity.h"
#include "foundation/ui/ce_dialog.h"
#include "foundation/ui/keyboard_dialog.h"

class CJob;
class CJobBase;
class CJobLoad;
class CJobRegion;
class CJobSupply;
class CJobTankMix;

constexpr UINT IDD_FILL = 4056;
constexpr UINT IDD_ADVANCED_FILL = 4040;
constexpr UINT IDD_TANK_MIX_FILL = 4098;
constexpr UINT IDD_TANK_MIX_ADVANCED_FILL = 4099;
constexpr UINT IDD_JOB_SUPPLY_SETUP = 4045;
constexpr UINT IDD_JOB_TANK_MIX_SETUP = 4097;
constexpr UINT IDD_JOB_SUPPLY = 4052;
constexpr UINT IDD_JOB_TANK_MIX = 4100;

// The figures of a load: S the quantity in the container, A the area since
// the last fill (default area unit), R the expected rate and, for a supply,
// K the distribution units in one purchase unit. A factor of 0 means the use
// cannot be worked out: nothing is taken out of the container and the
// quantity covers no area.
struct LoadFigures {
  bool tankMix = false;
  double factor = 0.0;  // K (supplies)
  // Quantity left after the area at the rate: S - (R / K) * A, or S - A * R.
  double Remaining(double current, double area, double rate) const;
  // The area a quantity covers at the rate: T / R * K, or T / R; 0 for R <= 0.
  double ExpectedArea(double quantity, double rate) const;
  // The rate achieved when Q is left of S after the area: (S - Q) * (K / A),
  // or (S - Q) / A; `fallback` when no area was covered.
  double ActualRate(double current, double remaining, double area, double fallback) const;
};
LoadFigures FiguresOf(const CJobLoad& load);

// The unit texts of a load: quantities, rate, area.
struct LoadUnitLabels {
  CString quantity;
  CString rate;
  CString area;
};
LoadUnitLabels UnitLabelsOf(const CJobLoad& load, bool rateByShortLabel);

// Simple Fill dialog (4056, or 4098 for a tank mix).
class CLoadFillDlg : public CCeDialog {
 public:
  CLoadFillDlg(CWnd* parent, CJobLoad& load, CJobRegion* region, bool hideArea);
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnAdvanced();

  double GetRemaining() const { return m_remaining; }

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  DECLARE_MESSAGE_MAP()

 private:
  void ReadEdits();
  void ApplyAreaChange();
  double AreaSinceFillValue() const;

  CJobLoad& m_load;
  bool m_hideArea;
  LoadFigures m_figures;
  CKeyboardEdit m_addEdit;
  CKeyboardEdit m_areaEdit;
  CQuantity m_area;
  CQuantity m_areaAtLastUpdate;
  CQuantity m_areaSinceFill;
  double m_current = 0.0;
  double m_rate = 0.0;
  double m_toAdd = 0.0;
  double m_remaining = 0.0;
};

class CFillDlg : public CLoadFillDlg {
 public:
  CFillDlg(CWnd* parent, CJobSupply& supply, CJobRegion* region, bool hideArea);
};
class CTankMixFillDlg : public CLoadFillDlg {
 public:
  CTankMixFillDlg(CWnd* parent, CJobTankMix& tankMix, CJobRegion* region, bool hideArea);
};

// Advanced Fill dialog (4040, or 4099 for a tank mix).
class CLoadAdvancedFillDlg : public CCeDialog {
 public:
  CLoadAdvancedFillDlg(CWnd* parent, CJobLoad& load, CQuantity* area, const CQuantity& areaSinceFill, double* toAdd,
                       double* remaining);
  BOOL OnInitDialog() override;
  void OnOK() override;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void OnAreaChanged();
  void OnRemainingChanged();
  void OnToAddChanged();
  DECLARE_MESSAGE_MAP()

 private:
  void ShowFigure(int id, double value);
  void ShowTotals();

  CJobLoad& m_load;
  LoadFigures m_figures;
  CQuantity* m_areaOut;
  double* m_toAddOut;
  double* m_remainingOut;
  CKeyboardEdit m_areaEdit;
  CKeyboardEdit m_remainingEdit;
  CKeyboardEdit m_toAddEdit;
  CQuantity m_area;
  CQuantity m_areaAtLastUpdate;
  CQuantity m_areaSinceFill;
  double m_current = 0.0;
  double m_rate = 0.0;
  double m_toAdd = 0.0;
  double m_remaining = 0.0;
  double m_total = 0.0;
  double m_expected = 0.0;
  bool m_filling = false;
};

// Supply Setup (4045) and Tank Mix Setup (4097) of a job's entry.
class CLoadSetupDlg : public CCeDialog {
 public:
  CLoadSetupDlg(CWnd* parent, CJobLoad& load, CJobBase* job, bool initialQuantity);
  BOOL OnInitDialog() override;
  void OnOK() override;
  bool IsInitialQuantity() const { return m_initial; }

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void UpdateExpectedArea();
  void OnCarrier();
  void OnPests();
  void OnFill();
  DECLARE_MESSAGE_MAP()

 private:
  void ApplyInitialQuantity();
  void ShowCurrentQuantity();

  CJobLoad& m_load;
  CJobBase* m_job;
  bool m_initial;
  bool m_filling = false;
  LoadFigures m_figures;
  CKeyboardEdit m_qtyEdit;
  CKeyboardEdit m_rateEdit;
};

class CJobSupplySetupDlg : public CLoadSetupDlg {
 public:
  CJobSupplySetupDlg(CWnd* parent, CJobSupply& supply, CJobBase* job, bool initialQuantity);
};
class CJobTankMixSetupDlg : public CLoadSetupDlg {
 public:
  CJobTankMixSetupDlg(CWnd* parent, CJobTankMix& tankMix, CJobBase* job, bool initialQuantity);
};

// The job page's Supplies (4052) and Tank Mix (4100) dialogs.
class CLoadStatusDlg : public CCeDialog {
 public:
  CLoadStatusDlg(CWnd* parent, CJobLoad& load, CJobRegion* region, CJobBase* job);
  BOOL OnInitDialog() override;
  double GetRemaining() const { return m_remaining; }
  double GetExpectedArea() const { return m_expectedArea; }

 protected:
  void OnFill();
  void OnPests();
  void OnCarrier();
  DECLARE_MESSAGE_MAP()

 private:
  CJobLoad& m_load;
  CJobRegion* m_region;
  CJobBase* m_job;
  double m_remaining = 0.0;
  double m_expectedArea = 0.0;
};

class CJobSupplyDlg : public CLoadStatusDlg {
 public:
  CJobSupplyDlg(CWnd* parent, CJobSupply& supply, CJobRegion* region, CJobBase* job);
};
class CJobTankMixDlg : public CLoadStatusDlg {
 public:
  CJobTankMixDlg(CWnd* parent, CJobTankMix& tankMix, CJobRegion* region, CJobBase* job);
};

// Reads an edit's number (empty or unreadable: 0) and shows one with "%.2lf".
double ReadDialogNumber(CWnd* dialog, int id);
void ShowDialogNumber(CWnd* dialog, int id, double value);
