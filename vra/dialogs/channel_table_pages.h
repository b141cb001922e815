// The device pages of multi-channel rate controllers: a grid of channels in
// which one row (two on a Mid-Tech with the Multi-Product VRA module) is
// marked as following the variable rate and every other row has a fixed rate.
#pragma once

#include <memory>
#include <vector>

#include "foundation/ui/grid/spreadsheet.h"
#include "vra/dialogs/device_page.h"

// The grid's message when a "Var." cell is released (wParam: the row).
constexpr UINT kGridCellReleased = 0x6BD;

class CChannelTablePage : public CDeviceSetupPage {
 public:
  struct Family {
    UINT templateId;
    const char16_t* title;
    int countEdit, spin;
    int maxChannels;
    const char16_t* variableText;
    const char16_t* message;
    const char16_t* caption;
    bool halvard;
  };
  CChannelTablePage(const Family& family, int setupNumber, CIniFile* ini);

  int GetChannelCount() const { return m_count; }
  int GetVariableChannel() const { return m_variable; }
  double GetRate(int channel) const { return m_rates[static_cast<size_t>(channel - 1)]; }
  CSpreadSheet& Grid() { return m_grid; }
  // A "Var." cell released in the row.
  void MarkVariable(int row);
  void SetChannelCount(int count);

 protected:
  void LoadValues() override;
  void ShowValues() override;
  bool TakeValues(bool check) override;
  void StoreValues() override;
  void Refresh();
  void ReadRates();
  void OnSpin(NMHDR* header, LRESULT* result);
  void OnCountChanged();
  LRESULT OnCellReleased(WPARAM row, LPARAM);
  DECLARE_MESSAGE_MAP()

  const Family& m_family;
  CSpreadSheet m_grid;
  CFont m_font;
  std::vector<double> m_rates;
  int m_variable = 1;
  int m_count = 1;
  int m_version = 1;
  int m_type = 0;
  bool m_refreshing = false;
};

class CMidTechSetupPage : public CDeviceSetupPage {
 public:
  CMidTechSetupPage(int setupNumber, CIniFile* ini);
  CSpreadSheet& Grid() { return m_grid; }
  const std::vector<int>& GetVariableChannels() const { return m_variable; }
  int GetMode() const { return m_mode; }
  void MarkVariable(int row);

 protected:
  void LoadValues() override;
  void ShowValues() override;
  bool TakeValues(bool check) override;
  void StoreValues() override;
  void Refresh();
  void ReadRates();
  void OnMode();
  void OnVersion();
  LRESULT OnCellReleased(WPARAM row, LPARAM);
  DECLARE_MESSAGE_MAP()

  CSpreadSheet m_grid;
  CFont m_font;
  double m_rates[7] = {0, 0, 0, 0, 0, 0, 0};
  std::vector<int> m_variable;
  int m_baud = 9600;
  int m_mode = 0;
  int m_version = 0;
};

// The page of Eagle XLink (42), Fenlow (21), Halvard (13 to 17) or Mid-Tech (11, 12).
std::unique_ptr<CDeviceSetupPage> CreateChannelTablePage(int deviceType, int setupNumber, CIniFile* ini);
