/*
 * Lets the user manage custom rate formulas, edit the ranges of one formula in a grid, and view a
 * job's rate curve. The list dialog holds pointers to the crop algorithm library's formulas and
 * passes one by reference to the setup dialog, which writes to it only after its input checks
 * pass; the list then saves the library and refills. The setup grid shows ranges highest first
 * while the formula stores them lowest first, so loading and saving both reverse the order. The
 * graph dialog samples the curve from 0 to 1, converts to the chosen units and scales its axis to
 * the highest sample.
 */
#include "vra/dialogs/formula_dialogs.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "foundation/records/quantity.h"
#include "foundation/records/units.h"
#include "foundation/settings/accessors.h"
#include "foundation/settings/app_settings.h"
#include "foundation/text/translate.h"
#include "foundation/ui/artwork.h"
#include "foundation/ui/grid/sheet_cell.h"
#include "foundation/ui/ui_font.h"
#include "jobs/current/project.h"
#include "records/resource_lists.h"
#include "platform/gdi/afxgdi.h"
#include "platform/ui/controls.h"
#include "vra/dialogs/device_page.h"
#include "vra/rate_formula.h"

namespace {

// Ids 101 to 104 are repeated as plain numbers in the message map and handlers of
// CCustomFormulasDlg, so a change here has to be made there too.
const DialogTemplate kListTemplate{IDD_CUSTOM_FORMULAS,
                                   u"#10054707:Custom Formulas",
                                   WS_POPUP,
                                   156,
                                   80,
                                   u"MS Sans Serif",
                                   8,
                                   {
                                       {-1, kStatic, SS_LEFT, u"#10054681:Formula", 4, 4, 148, 10},
                                       {101, kComboBox, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, u"", 4, 16, 148, 80},
                                       {102, kButton, BS_PUSHBUTTON | WS_TABSTOP, u"#10054708:New", 4, 34, 46, 14},
                                       {103, kButton, BS_PUSHBUTTON | WS_TABSTOP, u"#10054709:Edit", 55, 34, 46, 14},
                                       {104, kButton, BS_PUSHBUTTON | WS_TABSTOP, u"#10054710:Delete", 106, 34, 46, 14},
                                   }};
// Stands below its template because objects at namespace scope in one file are initialised in the
// order of their definition.
DialogTemplateRegistrar g_list(kListTemplate);

// Static 4000 carries no text: its rectangle marks where OnInitDialog creates the grid. Radio
// buttons 105 and 106 are handled as one pair by CheckRadioButton, and OnOK reads only 106.
const DialogTemplate kSetupTemplate{
    IDD_CUSTOM_FORMULA_SETUP,
    u"#10054660:Custom Formula Setup",
    WS_POPUP,
    156,
    190,
    u"MS Sans Serif",
    8,
    {
        {-1, kStatic, SS_LEFT, u"#10054661:Formula Name:", 4, 4, 60, 10},
        {101, kEdit, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, u"", 66, 2, 86, 12},
        {102, kStatic, SS_LEFT, u"#10054662:Units:", 4, 20, 30, 10},
        {103, kComboBox, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, u"", 36, 18, 54, 60},
        {104, kComboBox, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, u"", 94, 18, 58, 60},
        {105, kButton, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, u"#10054664:Stepped", 4, 34, 70, 11},
        {106, kButton, BS_AUTORADIOBUTTON, u"#10054663:Interpolated", 78, 34, 74, 11},
        {4000, kStatic, SS_LEFT, u"", 4, 48, 148, 116, 0, true},
        {1023, kButton, BS_OWNERDRAW | WS_TABSTOP, u"#10054665:Add", 4, 168, 16, 14},
        {1024, kButton, BS_OWNERDRAW | WS_TABSTOP, u"#10054639:Remove", 24, 168, 16, 14},
    }};
DialogTemplateRegistrar g_setup(kSetupTemplate);

// Id 2 is IDCANCEL in Win32, so Hide Graph takes the normal cancel path and needs no handler in
// the message map.
const DialogTemplate kGraphTemplate{IDD_FORMULA_GRAPH,
                                    u"#10054666:Formula Graph",
                                    WS_POPUP,
                                    156,
                                    150,
                                    u"MS Sans Serif",
                                    8,
                                    {
                                        {-1, kStatic, SS_LEFT, u"#10054662:Units:", 4, 4, 30, 10},
                                        {102, kComboBox, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, u"", 36, 2, 70, 60},
                                        {2, kButton, BS_PUSHBUTTON | WS_TABSTOP, u"#10054667:Hide Graph", 110, 2, 42, 12},
                                    }};
DialogTemplateRegistrar g_graph(kGraphTemplate);

constexpr const char16_t* kSetupCaption = u"#10054456:Custom Formula Setup";
// Stored as the limit of the topmost range, which has no upper bound. OnOK requires limits to rise
// strictly, so a typed limit of 999999 or more is refused when row 1 is reached.
constexpr double kUnsetValue = 999999.0;
constexpr COLORREF kReadOnlyBack = RGB(192, 192, 192);

struct UnitChoice {
  const char16_t* text;
  int numerator, denominator;
};
// The position in this table is the item data of combo 103: FillUnits picks entries by index and
// OnOK turns the index back into unit ids. Reordering the rows therefore means changing the
// indices in FillUnits.
const UnitChoice kUnits[] = {{u"#10054452:kg/ha", 1, 2}, {u"#10054451:l/ha", 426, 2}, {u"#10054450:lbs/ac", 9, 4},
                             {u"#10054449:gal/ac", 8, 4}};

// The cast is unchecked, so the id must belong to a combo box of that dialog.
CComboBox* Combo(CWnd* dialog, int id) { return static_cast<CComboBox*>(dialog->GetDlgItem(id)); }

void AddEntry(CComboBox* combo, const CString& text, DWORD_PTR data) {
  const int at = combo->AddString(text.GetString());
  combo->SetItemData(at, data);
}

// Returns the item data of the selected entry, or the caller's fallback when the control is absent
// or nothing is selected.
long SelectedData(CWnd* dialog, int id, long none) {
  CComboBox* combo = Combo(dialog, id);
  return combo && combo->GetCurSel() >= 0 ? static_cast<long>(combo->GetItemData(combo->GetCurSel())) : none;
}

// The result can be null, and each caller tests it before use.
CCropAlgorithmLibrary* Library() { return GetCropAlgorithmLibrary(); }

}  // namespace

// ---- Custom Formulas --------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CCustomFormulasDlg, CCeDialog)
  ON_CBN_SELCHANGE(101, OnSelChange)
  ON_BN_CLICKED(102, OnNew)
  ON_BN_CLICKED(103, OnEdit)
  ON_BN_CLICKED(104, OnDelete)
END_MESSAGE_MAP()

CCustomFormulasDlg::CCustomFormulasDlg(CWnd* parent) : CCeDialog(IDD_CUSTOM_FORMULAS, parent) {}

BOOL CCustomFormulasDlg::OnInitDialog() {
  CCeDialog::OnInitDialog();
  if (const DialogTemplate* t = GetTemplate()) StretchTemplateToClient(this, *t, 0, false);
  FillList();
  return TRUE;
}

// Each entry carries the address of the library's own formula object, so the list has to be
// refilled after any change to the library. The old m_selection is only compared by address here,
// not dereferenced.
void CCustomFormulasDlg::FillList() {
  CComboBox* combo = Combo(this, 101);
  combo->ResetContent();
  if (CCropAlgorithmLibrary* library = Library())
    for (const CCustomFormula& f : library->GetCustomFormulas()) {
      const int at = combo->AddString(f.GetName().GetString());
      combo->SetItemDataPtr(at, const_cast<CCustomFormula*>(&f));
      if (&f == m_selection) combo->SetCurSel(at);
    }
  // SetCurSel sends no CBN_SELCHANGE, so the handler is called directly. It also resets
  // m_selection to null and disables Edit and Delete when the former selection is no longer in the
  // list.
  OnSelChange();
}

void CCustomFormulasDlg::OnSelChange() {
  CComboBox* combo = Combo(this, 101);
  m_selection = combo->GetCurSel() >= 0 ? static_cast<const CCustomFormula*>(combo->GetItemDataPtr(combo->GetCurSel()))
                                        : nullptr;
  GetDlgItem(103)->EnableWindow(m_selection != nullptr);
  GetDlgItem(104)->EnableWindow(m_selection != nullptr);
}

void CCustomFormulasDlg::OnNew() {
  CCropAlgorithmLibrary* library = Library();
  if (!library) return;
  // The new formula stays a local object until the setup dialog returns IDOK, so cancelling leaves
  // the library as it was. The pointer returned by AddCustomFormula makes FillList select the new
  // entry.
  CCustomFormula formula(false, false, false);
  CCustomFormulaSetupDlg setup(this, formula, false);
  if (setup.DoModal() != IDOK) return;
  m_selection = library->AddCustomFormula(formula);
  library->SaveCustomFormulas();
  FillList();
}

void CCustomFormulasDlg::OnEdit() {
  CCropAlgorithmLibrary* library = Library();
  if (!library || !m_selection) return;
  // Edits the library's object in place. Cancelling needs no undo, because the setup dialog does
  // not touch the formula before its OnOK has accepted all input.
  CCustomFormulaSetupDlg setup(this, const_cast<CCustomFormula&>(*m_selection), false);
  if (setup.DoModal() != IDOK) return;
  library->SaveCustomFormulas();
  FillList();
}

void CCustomFormulasDlg::OnDelete() {
  CCropAlgorithmLibrary* library = Library();
  if (!library || !m_selection) return;
  CString question;
  question.Format(u"%s '%s'?", TranslateText(u"#10054460:Are you sure you want to delete the formula"),
                  m_selection->GetName().GetString());
  if (::MessageBoxW(GetSafeHwnd(), question, TranslateText(u"#10054461:Custom Formula"), MB_YESNO | MB_ICONQUESTION) !=
      IDYES)
    return;
  library->RemoveFormula(m_selection);
  // Cleared before FillList so that the address of the removed formula cannot match an entry.
  m_selection = nullptr;
  library->SaveCustomFormulas();
  FillList();
}

// ---- Custom Formula Setup -----------------------------------------------------------------

BEGIN_MESSAGE_MAP(CCustomFormulaSetupDlg, CCeDialog)
  ON_BN_CLICKED(1023, OnAdd)
  ON_BN_CLICKED(1024, OnRemove)
  ON_CBN_SELCHANGE(104, OnUnitsOfChange)
END_MESSAGE_MAP()

CCustomFormulaSetupDlg::CCustomFormulaSetupDlg(CWnd* parent, CCustomFormula& formula, bool nameReadOnly)
    : CCeDialog(IDD_CUSTOM_FORMULA_SETUP, parent),
      m_formula(formula),
      m_nameReadOnly(nameReadOnly),
      m_unitsOfProduct(formula.unitsOfProduct) {}

void CCustomFormulaSetupDlg::DoDataExchange(CDataExchange* dx) {
  CCeDialog::DoDataExchange(dx);
  DDX_Control(dx, 101, m_nameEdit);
}

BOOL CCustomFormulaSetupDlg::OnInitDialog() {
  CCeDialog::OnInitDialog();
  if (const DialogTemplate* t = GetTemplate()) StretchTemplateToClient(this, *t, 0, false);
  m_add.AttachPicture(this, 1023, IDB_PLUS, u"IDB_PLUS");
  m_remove.AttachPicture(this, 1024, IDB_MINUS, u"IDB_MINUS");
  CComboBox* of = Combo(this, 104);
  AddEntry(of, TranslateText(u"#10054453:Product"), 1);
  AddEntry(of, TranslateText(u"#10054454:Nitrogen"), 0);
  // Position and item data run opposite ways: Product is entry 0 with data 1, Nitrogen is entry 1
  // with data 0.
  of->SetCurSel(m_unitsOfProduct ? 0 : 1);
  FillUnits();
  const bool units = m_formula.AreUnitsValid();
  // A formula without valid units has no use for the unit label and both unit boxes, so they are
  // hidden together.
  for (int id : {102, 103, 104}) GetDlgItem(id)->ShowWindow(units ? SW_SHOW : SW_HIDE);
  GetDlgItem(101)->SetWindowText(m_formula.GetName());
  GetDlgItem(101)->EnableWindow(!m_nameReadOnly);
  CheckRadioButton(105, 106, m_formula.interpolated ? 106 : 105);
  CRect place;
  GetDlgItem(4000)->GetWindowRect(&place);
  // GetWindowRect gives screen coordinates, while the grid is placed relative to the dialog's
  // client area.
  ScreenToClient(&place);
  m_grid.Create(WS_VISIBLE | WS_BORDER, place.left, place.top, place.right, place.bottom, this, 4001);
  m_grid.SetOwnerWindow(this);
  FillGrid();
  return TRUE;
}

void CCustomFormulaSetupDlg::FillUnits() {
  CComboBox* units = Combo(this, 103);
  units->ResetContent();
  const bool metric = IsMetric();
  std::vector<int> choices;
  // Nitrogen is offered by mass only, product by volume or mass, each in the units of the current
  // measuring system.
  if (!m_unitsOfProduct) choices = {metric ? 0 : 2};
  else choices = metric ? std::vector<int>{1, 0} : std::vector<int>{3, 2};
  int selected = -1;
  for (int c : choices) {
    const int at = units->AddString(TranslateText(kUnits[c].text));
    units->SetItemData(at, static_cast<DWORD_PTR>(c));
    if (kUnits[c].numerator == m_formula.numeratorUnit && kUnits[c].denominator == m_formula.denominatorUnit)
      selected = at;
  }
  // A stored unit that is not on offer falls back to the last entry, which is the mass unit in
  // each list. For example, a formula in lbs/ac (9, 4) opened under metric settings shows kg/ha.
  units->SetCurSel(selected >= 0 ? selected : units->GetCount() - 1);
}

void CCustomFormulaSetupDlg::OnUnitsOfChange() {
  // Kept apart from the formula so that switching the box changes only the unit list; the formula
  // receives the choice in OnOK.
  m_unitsOfProduct = SelectedData(this, 104, 1) == 1;
  FillUnits();
}

// Adds a range directly under the open-ended top row. Row 0 is the header, row 1 the top range,
// and the limits fall from row 2 downwards, so a new row 2 is the second highest range.
void CCustomFormulaSetupDlg::InsertRow() {
  m_grid.InsertRow(2);
  for (int c = 0; c < 3; ++c) {
    m_grid.SetCellType(2, c, kCellNumber, 0);
    m_grid.SetCellDecimals(2, c, 2);
    m_grid.SetCellBackColour(2, c, c == 0 ? kReadOnlyBack : RGB(255, 255, 255));
  }
  m_grid.SetCellReadOnly(2, 0, true);
  m_grid.SetRowHeight(2, 18, false);
  // The former row 2 is now row 3, and its Under becomes the Over of the new row. Over is
  // read-only because it is always derived from the row below.
  m_grid.CopyUnderUp(3);
  if (m_grid.GetRowCount() > 8) {
    m_grid.ShowVertScrollBar(true);
    // The count includes the header, and eight rows are taken as the visible page: ten rows give a
    // scroll range of 0 to 2.
    m_grid.SetVertScrollRange(0, m_grid.GetRowCount() - 8);
  }
}

void CFormulaBreakGrid::UpdateCell(int row, int column) {
  // The base class handles the cell first, so that CopyUnderUp reads the grid after the edit.
  CSpreadSheet::UpdateCell(row, column);
  if (column == 1) CopyUnderUp(row);
}

// Keeps neighbouring ranges joined: the upper limit of one row is the lower limit of the row above
// it. Rows below 2 are skipped, since row 1 has only "..." as its Under and row 0 is the header.
// If no number can be read, the row above stays unchanged.
void CFormulaBreakGrid::CopyUnderUp(int row) {
  if (row < 2 || row >= GetRowCount()) return;
  double under = 0;
  if (!GetCellNumber(row, 1, under, false)) return;
  // The top row's Over is empty text until there is a range below it.
  if (const CSheetCell* over = GetCell(row - 1, 0); over && over->type != kCellNumber) {
    SetCellType(row - 1, 0, kCellNumber, 0);
    SetCellDecimals(row - 1, 0, 2);
  }
  SetCellNumber(row - 1, 0, under, true);
  InvalidateCells();
}

// Builds the smallest grid, made of header, top range and lowest range, then loads the breaks.
// With breaks 0.3, 0.6 and unset at rates 10, 20 and 30, row 1 reads over 0.60 rate 30, row 2 over
// 0.30 under 0.60 rate 20, and row 3 "..." under 0.30 rate 10.
void CCustomFormulaSetupDlg::FillGrid() {
  m_grid.DeleteAllCells();
  m_grid.SetSize(3, 3);
  m_grid.SetFixedRows(1);
  m_grid.ShowHorzScrollBar(false);
  m_grid.ShowVertScrollBar(true);
  CRect client;
  m_grid.GetClientRect(&client);
  m_grid.SetColumnWidth(0, 65, false);
  m_grid.SetColumnWidth(1, 65, false);
  // The Rate column takes what is left after the two 65-wide columns and the scroll bar, but at
  // least 20.
  m_grid.SetColumnWidth(2, std::max(20, static_cast<int>(client.Width()) - GetSystemMetrics(SM_CXVSCROLL) - 130), false);
  const char16_t* headers[] = {u"Over", u"Under", u"Rate"};
  for (int c = 0; c < 3; ++c) {
    m_grid.SetCellType(0, c, kCellText, 8);
    m_grid.SetCellString(0, c, headers[c], false);
    m_grid.SetCellReadOnly(0, c, true);
  }
  for (int r = 1; r <= 2; ++r) {
    m_grid.SetRowHeight(r, 18, false);
    for (int c = 0; c < 3; ++c) {
      m_grid.SetCellType(r, c, kCellNumber, 0);
      m_grid.SetCellDecimals(r, c, 2);
      m_grid.SetCellBackColour(r, c, RGB(255, 255, 255));
    }
  }
  // These cells have no number to show: the top range has no upper limit and the lowest range no
  // lower one. Cell (2, 0) moves down with its row as InsertRow adds rows above it.
  for (auto [r, c] : {std::pair{1, 0}, {1, 1}, {2, 0}}) {
    m_grid.SetCellType(r, c, kCellText, 8);
    m_grid.SetCellReadOnly(r, c, true);
    m_grid.SetCellBackColour(r, c, kReadOnlyBack);
  }
  m_grid.SetCellString(1, 1, u"...", false);
  m_grid.SetCellString(2, 0, u"...", false);
  bool first = true;
  for (const FormulaBreak& b : m_formula.GetBreaks()) {
    // The unset break is the open-ended range, so only its rate is shown, in row 1.
    if (b.IsUnset()) {
      m_grid.SetCellNumber(1, 2, b.rate, false);
      continue;
    }
    // The first limited break is the lowest and uses the row 2 that already exists. Each later one
    // is inserted at row 2 and pushes the earlier ones down, which turns the rising order of the
    // breaks into a falling one.
    if (first) {
      m_grid.SetCellNumber(2, 1, b.value, false);
      m_grid.SetCellNumber(2, 2, b.rate, false);
      first = false;
      continue;
    }
    InsertRow();
    m_grid.SetCellNumber(2, 1, b.value, false);
    m_grid.SetCellNumber(2, 2, b.rate, false);
  }
  // InsertRow links only the rows below the new one, so row 1 still needs its Over from the final
  // row 2.
  if (!first) m_grid.CopyUnderUp(2);
  m_grid.InvalidateCells();
}

void CCustomFormulaSetupDlg::OnAdd() {
  InsertRow();
  m_grid.CopyUnderUp(2);
  m_grid.InvalidateCells();
}

void CCustomFormulaSetupDlg::OnRemove() {
  // Three rows are the minimum: header, top range and one limited range.
  if (m_grid.GetRowCount() <= 3) return;
  double rate = 0;
  m_grid.GetCellNumber(2, 2, rate, true);
  m_grid.DeleteRow(2);
  // The top range grows down over the removed one and takes that range's rate, while its own
  // former rate is dropped. With row 1 over 0.60 at rate 30 and row 2 from 0.30 to 0.60 at rate
  // 20, removal leaves over 0.30 at rate 20. The rate must be read before the row is deleted.
  m_grid.SetCellNumber(1, 2, rate, true);
  m_grid.CopyUnderUp(2);
  m_grid.InvalidateCells();
}

void CCustomFormulaSetupDlg::OnOK() {
  // Brings a cell that is still being edited into the grid before the values are read.
  m_grid.CommitCurrentEdit(true);
  CString name;
  GetDlgItem(101)->GetWindowText(name);
  // Shows the message and moves the focus to the offending cell, or to the name box when row is
  // negative. Returning through it skips the base OnOK, so the dialog stays open.
  auto refuse = [&](const char16_t* text, int row, int column) {
    ::MessageBoxW(GetSafeHwnd(), TranslateText(text), TranslateText(kSetupCaption), MB_OK | MB_ICONEXCLAMATION);
    if (row >= 0) m_grid.SetCurrentCell(row, column);
    else GetDlgItem(101)->SetFocus();
  };
  if (name.IsEmpty()) return refuse(u"#10054455:Please enter a formula name", -1, 0);
  if (CCropAlgorithmLibrary* library = Library())
    for (const CCustomFormula& other : library->GetCustomFormulas())
      if (&other != &m_formula && other.GetName().CompareNoCase(name.GetString()) == 0)
        return refuse(u"#10054457:Duplicate formula name, please choose a new formula name", -1, 0);
  std::vector<FormulaBreak> breaks;
  double previous = -999999.0;
  // Walks from the lowest range up to row 1, so breaks come out in rising order, with the unset
  // limit last.
  for (int row = m_grid.GetRowCount() - 1; row >= 1; --row) {
    double value = kUnsetValue, rate = 0;
    if (row > 1) m_grid.GetCellNumber(row, 1, value, false);
    m_grid.GetCellNumber(row, 2, rate, false);
    // Written as a negation so that a NaN is refused as well; a rate of 0 is accepted.
    if (!(rate >= 0)) return refuse(u"#10054458:Invalid rate.", row, 2);
    // Equal limits are refused too, since a range between them would be empty.
    if (!(value > previous)) return refuse(u"#10054459:Range values must be in decending order.", row, 1);
    previous = value;
    // Rounds to the two decimals the grid displays, for example 0.456 to 0.46. Row 1 is left out
    // because it holds the unset marker, not a typed limit.
    if (m_formula.AreUnitsValid() && row > 1) value = std::round(value * 100.0) / 100.0;
    breaks.push_back({value, rate});
  }
  // The first write to the formula. Everything above can still refuse the input, and a refusal
  // must leave the caller's object unchanged.
  m_formula.SetName(name);
  m_formula.interpolated = IsDlgButtonChecked(106) == BST_CHECKED;
  m_formula.unitsOfProduct = SelectedData(this, 104, 1) == 1;
  // The item data is an index into kUnits. Without a selection the formula keeps its former units.
  if (const long unit = SelectedData(this, 103, -1); unit >= 0) {
    m_formula.numeratorUnit = kUnits[unit].numerator;
    m_formula.denominatorUnit = kUnits[unit].denominator;
  }
  m_formula.GetBreaks() = breaks;
  CCeDialog::OnOK();
}

// ---- Formula Graph ------------------------------------------------------------------------

FormulaGraphScale ComputeFormulaGraphScale(double maximum) {
  // log10 of a maximum of 0 or below has no value: the axis runs 0 to 1.
  if (!(maximum > 0) || !std::isfinite(maximum)) return {0.2, 1.0, 1};
  // Aims at about four steps up the axis. A maximum of 180 gives m = 45, p = 10 and k = 1, so the
  // step is 25 and the top 200.
  const double m = maximum * 0.25;
  const double p = std::pow(10.0, std::trunc(std::log10(m)));
  // For m of 1 or more, m / p lies from 1 to below 10 and k from 0 to 3, giving steps of 1, 2.5, 5
  // or 7.5 times p. Below 1, trunc rounds the exponent towards zero, so m / p stays under 1 and
  // the step is p itself.
  const int k = static_cast<int>(m / p * 0.4);
  const double step = (k > 0 ? k * 2.5 : 1.0) * p;
  const double top = std::ceil(maximum / step) * step;
  int e = static_cast<int>(std::ceil(std::log10(step)));
  // Steps of 2.5 and 7.5 need one more decimal than their size suggests. A maximum of 12 gives
  // step 2.5 and top 12.5; e drops from 1 to 0, so the labels get one decimal and 2.5 is not
  // printed as a whole number.
  if (k == 1 || k == 3) --e;
  return {step, top, e <= 0 ? 1 - e : 0};
}

BEGIN_MESSAGE_MAP(CFormulaGraphDlg, CCeDialog)
  ON_CBN_SELCHANGE(102, OnUnitsChange)
  ON_WM_PAINT()
END_MESSAGE_MAP()

namespace {
// Nitrogen and product entries can share the same unit ids, as both kg/ha ones do; then only
// convert, which OnPaint passes to the curve lookup, tells them apart.
struct GraphUnits {
  const char16_t* text;
  int numerator, denominator;
  bool convert;
};
// The keys serve as item data in combo 102. Key 0 is not used, so OnUnitsChange can take 0 to mean
// no selection.
const std::map<int, GraphUnits>& GraphChoices() {
  static const std::map<int, GraphUnits> choices{
      {1, {u"kg/ha nitrogen", 1, 2, false}}, {3, {u"lbs/ac nitrogen", 9, 4, false}},
      {5, {u"kg/ha product", 1, 2, true}},   {6, {u"l/ha product", 426, 2, true}},
      {7, {u"lbs/ac product", 9, 4, true}},  {8, {u"gal/ac product", 8, 4, true}},
  };
  return choices;
}
}  // namespace

CFormulaGraphDlg::CFormulaGraphDlg(CWnd* parent, const CRealTimeJob& job)
    : CCeDialog(IDD_FORMULA_GRAPH, parent),
      m_job(job),
      m_numerator(IsMetric() ? 1 : 9),
      m_denominator(IsMetric() ? 2 : 4) {}

BOOL CFormulaGraphDlg::OnInitDialog() {
  CCeDialog::OnInitDialog();
  if (const DialogTemplate* t = GetTemplate()) StretchTemplateToClient(this, *t, 0, false);
  CComboBox* combo = Combo(this, 102);
  const bool liquid = GetAppSettings()->m_cropSensor.m_ProductType == 0;
  const bool metric = IsMetric();
  const CRateFormula* formula = m_job.GetFormula();
  // Nitrogen units are offered only for a crop algorithm or for a custom formula whose rates are
  // not in product units. The cast is valid only after IsCustomFormula has returned true.
  const bool nitrogen = formula && (formula->IsCropAlgorithm() ||
                                    (formula->IsCustomFormula() && !static_cast<const CCustomFormula*>(formula)->unitsOfProduct));
  const int product = liquid ? (metric ? 6 : 8) : (metric ? 5 : 7);
  AddEntry(combo, GraphChoices().at(product).text, static_cast<DWORD_PTR>(product));
  if (nitrogen) AddEntry(combo, GraphChoices().at(metric ? 1 : 3).text, metric ? 1 : 3);
  combo->SetCurSel(0);
  // SetCurSel sends no notification, so the units of the first entry are applied by hand. Only
  // then does m_ready let OnPaint draw.
  OnUnitsChange();
  m_ready = true;
  Invalidate();
  return TRUE;
}

void CFormulaGraphDlg::OnUnitsChange() {
  const auto it = GraphChoices().find(static_cast<int>(SelectedData(this, 102, 0)));
  if (it != GraphChoices().end()) {
    m_numerator = it->second.numerator;
    m_denominator = it->second.denominator;
    m_convert = it->second.convert;
  }
  Invalidate();
}

void CFormulaGraphDlg::OnPaint() {
  CCeDialog::OnPaint();
  if (!m_ready) return;
  CClientDC dc(this);
  CRect client;
  GetClientRect(&client);
  CRect combo;
  GetDlgItem(102)->GetWindowRect(&combo);
  ScreenToClient(&combo);
  const int top = combo.bottom + 4;
  // The frame's height follows from the dialog's width, not its height: a client width of 240
  // gives a frame 183 wide and 140 high. The 47 units on the left hold the rotated title and the
  // value labels.
  const CRect frame(client.left + 47, top + 10, client.right - 10, top + (client.Width() - 50) - 40);
  CBrush white(RGB(255, 255, 255));
  CPen black(PS_SOLID, 1, RGB(0, 0, 0));
  CPen* oldPen = dc.SelectObject(&black);
  CBrush* oldBrush = dc.SelectObject(&white);
  dc.Rectangle(frame.left, frame.top, frame.right, frame.bottom);
  const CRect plot(frame.left + 5, frame.top + 5, frame.right - 5, frame.bottom - 5);
  // Liquid: the product type setting, or with a project the category of the
  // chosen rate unit in the project's units.
  bool liquid = GetAppSettings()->m_cropSensor.m_ProductType == 0;
  if (CResourceLists* lists = GetCurrentProjectLists()) {
    const CUnitRecord* unit = lists->GetUnitList()->FindById(static_cast<DWORD>(m_numerator));
    // A unit id the project does not know counts as not liquid.
    liquid = unit && unit->GetType().CompareNoCase(u"volume") == 0;
  }
  const CQuantity reference(0.0, static_cast<DWORD>(m_numerator), static_cast<DWORD>(m_denominator));
  std::vector<double> values;
  double maximum = -10000;
  // Takes 101 samples, both ends included. The highest one sets the axis, so sampling has to
  // finish before anything is scaled.
  for (int i = 0; i <= 100; ++i) {
    const double v = ConvertQuantityToUnit(m_job.GetCurve().Lookup(i * 0.01, liquid, m_convert), reference);
    values.push_back(v);
    maximum = std::max(maximum, v);
  }
  const FormulaGraphScale scale = ComputeFormulaGraphScale(maximum);
  CFont font;
  CreateArialFont(font, -10);
  CFont* oldFont = dc.SelectObject(&font);
  dc.SetBkMode(TRANSPARENT);
  const int h = dc.GetTextExtent(CString(u"H")).cy;
  auto xOf = [&](double x) { return plot.left + static_cast<int>(x * plot.Width()); };
  // Puts 0 one text height above the bottom of the plot and scale.top one text height below its
  // upper edge. Pixel rows grow downwards, hence the subtraction.
  auto yOf = [&](double y) {
    return (plot.bottom - h) - static_cast<int>(y / scale.top * ((plot.bottom - h) - (plot.top + h)));
  };
  for (int i = 1; i <= 5; ++i) {
    const double x = i * 0.2;
    dc.MoveTo(xOf(x), plot.top);
    dc.LineTo(xOf(x), plot.bottom);
    CString label;
    label.Format(u"%.2lf", x);
    dc.TextOut(xOf(x) - 10, frame.bottom + 2, label);
  }
  // The value labels stand right-aligned between the rotated title and the frame.
  const int labelsLeft = client.left + 16;
  // The half step of slack keeps the top grid line when repeated addition makes y slightly larger
  // than scale.top.
  for (double y = 0; y <= scale.top + scale.step * 0.5; y += scale.step) {
    dc.MoveTo(plot.left, yOf(y));
    dc.LineTo(plot.right, yOf(y));
    CString label;
    label.Format(u"%.*lf", scale.precision, y);
    CRect place(labelsLeft, yOf(y) - h / 2, frame.left - 2, yOf(y) - h / 2 + h + 2);
    dc.DrawText(label, &place, DT_RIGHT | DT_SINGLELINE | DT_NOCLIP);
  }
  CPen thick(PS_SOLID, 2, RGB(0, 0, 0));
  dc.SelectObject(&thick);
  std::vector<POINT> points;
  // The index times 0.01 restores the x at which the value was sampled. Negative rates are drawn
  // on the zero line, as the axis does not go below 0.
  for (size_t i = 0; i < values.size(); ++i)
    points.push_back({xOf(static_cast<double>(i) * 0.01), yOf(std::max(0.0, values[i]))});
  dc.Polyline(points.data(), static_cast<int>(points.size()));
  CFont bold;
  CreateArialFont(bold, -12, FW_BOLD);
  dc.SelectObject(&bold);
  const CRateFormula* formula = m_job.GetFormula();
  // Formulas other than crop algorithms have no vegIndex to read here, so index 1 supplies the
  // caption.
  const int index = formula && formula->IsCropAlgorithm() ? static_cast<const CCropAlgorithm*>(formula)->vegIndex : 1;
  CRect below(plot.left, frame.bottom + h + 4, plot.right, frame.bottom + 2 * h + 20);
  dc.DrawText(GetVegetationIndexName(index), &below, DT_CENTER | DT_SINGLELINE);
  CString title = TranslateText(u"#10054080:Rate (");
  title += GetUnitLabel(reference.GetUnit());
  title += u"/";
  title += GetUnitLabel(reference.GetDenomUnit());
  title += u")";
  // Along the left side, turned a quarter to read upwards, centred on the plot.
  CFont turned;
  // Angles are in tenths of a degree, so 900 is a quarter turn anticlockwise.
  turned.CreateFont(-12, 0, 900, 900, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Arial");
  // The width is measured with the unrotated bold font of the same height. Since the turned text
  // runs upwards from its starting point, it starts half that width below the middle of the plot.
  dc.SelectObject(&bold);
  const int titleWidth = dc.GetTextExtent(title).cx;
  dc.SelectObject(&turned);
  dc.TextOut(client.left + 1, (plot.top + plot.bottom) / 2 + titleWidth / 2, title);
  // The objects that were in the device context at the start go back in before the local fonts,
  // pens and brush are destroyed, because GDI objects must not be deleted while selected.
  dc.SelectObject(oldFont);
  dc.SelectObject(oldPen);
  dc.SelectObject(oldBrush);
}
