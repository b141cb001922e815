// The Advanced VRA Options sheet: when as-applied data is logged, how the
// target and log layers are coloured, and the geometry of the boom sections.
// The General, Target and Log pages edit a working copy of the rate-logging
// settings that the sheet's OK copies back; the Booms page writes the boom
// settings (and the active log layer's geometry) when the sheet's OK runs.
#pragma once

#include <vector>

#include "app/shell/settings/settings_page.h"
#include "foundation/settings/app_settings.h"
#include "foundation/ui/grid/spreadsheet.h"
#include "foundation/ui/keyboard_edits.h"

constexpr UINT IDD_VRA_GENERAL = 1421;
constexpr UINT IDD_VRA_TARGET = 4075;
constexpr UINT IDD_VRA_LOG = 4076;
constexpr UINT IDD_VRA_BOOMS = 4088;

class CVraGeneralPage : public CSettingsSheetPage {
 public:
  explicit CVraGeneralPage(CRateLogSettings& copy);
  BOOL OnApply() override;

 protected:
  BOOL OnInitDialog() override;
  CRateLogSettings& m_copy;
};

class CVraTargetPage : public CSettingsSheetPage {
 public:
  explicit CVraTargetPage(CRateLogSettings& copy);
  BOOL OnApply() override;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void ApplyEnableRules();
  void OnSpin(NMHDR* header, LRESULT* result);
  void OnColors();
  DECLARE_MESSAGE_MAP()
  CRateLogSettings& m_copy;
  CKeyboardEditSet m_keyboardEdits;
};

class CVraLogPage : public CSettingsSheetPage {
 public:
  explicit CVraLogPage(CRateLogSettings& copy);
  BOOL OnApply() override;

 protected:
  BOOL OnInitDialog() override;
  void OnColors();
  DECLARE_MESSAGE_MAP()
  CRateLogSettings& m_copy;
};

// One boom section: left and right edge in centimetres.
struct BoomEdge {
  int left = 0;
  int right = 0;
};

class CVraBoomsPage : public CSettingsSheetPage {
 public:
  CVraBoomsPage();
  BOOL OnApply() override;
  void DoDataExchange(CDataExchange* dx) override;
  CSpreadSheet& Grid() { return m_grid; }

  // The centre offset of the booms in centimetres: -(least left + greatest right) / 2.
  static int CentreOffset(const std::vector<BoomEdge>& booms);
  // Edges of ordered booms (type 0 left to right, 1 right to left) from
  // their widths and the centre offset, all in centimetres; the booms'
  // centre lies at minus the offset, as CentreOffset measures it.
  static std::vector<BoomEdge> EdgesFromWidths(int type, const std::vector<int>& widths, int centreOffset);
  static int CmToInches(int cm);
  static int InchesToCm(int inches);

 protected:
  BOOL OnInitDialog() override;
  void BuildGrid();
  void OnTypeOrCount();
  DECLARE_MESSAGE_MAP()

  int m_type = 0;
  std::vector<BoomEdge> m_source;
  CSpreadSheet m_grid;
  CKeyboardEditSet m_keyboardEdits;
};

class CAdvancedVraSheet : public CCeSheet {
 public:
  explicit CAdvancedVraSheet(CWnd* parent);

  CRateLogSettings m_copy;
  CVraGeneralPage m_general;
  CVraTargetPage m_target;
  CVraLogPage m_log;
  CVraBoomsPage m_booms;
};

// Builds the pages (Booms only while the VRA module is on), runs the sheet
// and, on OK, stores the working copy, saves, passes the log display type to
// the as-applied display and reloads an active log layer's rate legend.
// Returns 1 for OK, 2 otherwise.
int RunAdvancedVraOptions(CAdvancedVraSheet& sheet);
