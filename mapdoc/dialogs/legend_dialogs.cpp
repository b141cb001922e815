/*
 * These dialogs show a map legend and let the user set it up. The legend window lists the classes
 * with their areas and totals in a read-only grid, and hides and shows itself on bus messages. The
 * setup dialog picks the numeric table column the legend is drawn from, and opens the colours
 * dialog on a copy of the legend that is taken over only on OK. Breaks are stored lowest first,
 * with a sentinel value closing the open top class, while both grids show the highest class at the
 * top, so filling and storing each reverse the order. In the grids a class's lower bound is not
 * data of its own: it repeats the upper bound of the row below.
 */
#include "mapdoc/dialogs/legend_dialogs.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/formats/dbf_file.h"
#include "foundation/settings/app_settings.h"
#include "foundation/text/translate.h"
#include "foundation/text/ui_colours.h"
#include "foundation/ui/artwork.h"
#include "foundation/ui/color_picker.h"
#include "foundation/ui/file_browser_dialog.h"
#include "foundation/ui/raster_image.h"
#include "foundation/ui/ui_font.h"
#include "foundation/ui/dialog_styles.h"

namespace {

constexpr int kTextCapacity = 64;
constexpr COLORREF kWhite = RGB(255, 255, 255);
// The colour cell of a class row has this grey until a colour from the legend or the picker
// replaces it.
constexpr COLORREF kNewColour = RGB(192, 192, 192);

// The frame only reserves room: PlaceholderRect measures and destroys it, and the grid is created
// in its place under the same id.
const DialogTemplate kLegendWindowTemplate{IDD_LEGEND_WINDOW, u"#12301:Legend", WS_POPUP, 156, 151, u"MS Sans Serif", 8,
                                           {{IDC_LEGEND_GRID, kStatic, SS_BLACKFRAME, u"", 2, 2, 152, 147, 0, true}}};
// Used on screens less than 240 pixels high. Only the height differs, and the frame shrinks with
// it: 151 and 147 there, 110 and 106 here.
const DialogTemplate kLegendWindowSmallTemplate{
    IDD_LEGEND_WINDOW_SMALL, u"#15801:Legend", WS_POPUP, 156, 110, u"MS Sans Serif", 8,
    {{IDC_LEGEND_GRID, kStatic, SS_BLACKFRAME, u"", 2, 2, 152, 106, 0, true}}};
// The column list is sorted by text, so a position in it says nothing about the field. The field
// number travels in the item data.
const DialogTemplate kLegendSetupTemplate{
    IDD_LEGEND_SETUP, u"#14101:Legend Setup", WS_POPUP, 156, 151, u"MS Sans Serif", 8,
    {
        {-1, kStatic, SS_LEFT, u"#14105:Legend Data Item", 4, 4, 148, 10},
        {-1, kStatic, SS_LEFT, u"#14102:Data Item", 4, 18, 50, 10},
        {IDC_LEGEND_COLUMN, kComboBox, kSortedDropListStyle, u"", 56, 16, 96, 80},
        {IDC_LEGEND_DISPLAY, kButton, BS_AUTOCHECKBOX | WS_TABSTOP, u"#14103:Display legend", 4, 36, 148, 12},
        {IDC_LEGEND_SETUP_COLORS, kButton, BS_PUSHBUTTON | WS_TABSTOP, u"#14104:Setup Colors", 4, 54, 70, 14},
    }};
const DialogTemplate kLegendColorsTemplate{
    IDD_LEGEND_COLORS, u"#16801:Legend Setup", WS_POPUP, 156, 151, u"MS Sans Serif", 8,
    {
        {IDC_LEGEND_GRID, kStatic, SS_BLACKFRAME, u"", 2, 2, 152, 112, 0, true},
        {IDC_LEGEND_ADD, kButton, BS_OWNERDRAW | WS_TABSTOP, u"#16802:Add", 2, 118, 16, 14},
        {IDC_LEGEND_REMOVE, kButton, BS_OWNERDRAW | WS_TABSTOP, u"#16803:Remove", 20, 118, 16, 14},
        {IDC_LEGEND_LOAD, kButton, BS_PUSHBUTTON | WS_TABSTOP, u"#16804:Load Template", 40, 118, 55, 14},
        {IDC_LEGEND_SAVE, kButton, BS_PUSHBUTTON | WS_TABSTOP, u"#16805:Save Template", 98, 118, 55, 14},
    }};
// Has to stay below the templates: statics within one source file are initialised in the order
// they are written, and the registrars are built from those above.
DialogTemplateRegistrar g_templates[] = {
    DialogTemplateRegistrar(kLegendWindowTemplate), DialogTemplateRegistrar(kLegendWindowSmallTemplate),
    DialogTemplateRegistrar(kLegendSetupTemplate), DialogTemplateRegistrar(kLegendColorsTemplate)};

// Two decimals, one from 10000 up and none from 100000 up.
int DecimalsFor(double total) { return total >= 100000.0 ? 0 : total >= 10000.0 ? 1 : 2; }

// The grid takes the place of the template's frame.
CRect PlaceholderRect(CWnd* dialog) {
  CRect r;
  CWnd* place = dialog->GetDlgItem(IDC_LEGEND_GRID);
  if (!place) return r;
  // The frame is measured before it is destroyed. GetWindowRect gives screen coordinates, while a
  // child window is placed in the dialog's client coordinates.
  place->GetWindowRect(&r);
  dialog->ScreenToClient(&r);
  place->DestroyWindow();
  return r;
}

}  // namespace

// ---- the legend window --------------------------------------------------------------------

CLegendWindow::CLegendWindow(CWnd* parent, CLegendBreakList& breaks, double totalProduct, CLegend& legend)
    : CCeDialog(GetSystemMetrics(SM_CYSCREEN) < 240 ? IDD_LEGEND_WINDOW_SMALL : IDD_LEGEND_WINDOW, parent),
      m_breaks(breaks),
      m_legend(legend),
      m_totalProduct(totalProduct),
      m_areaUnit(TranslateText(IsMetric() ? u"#10003201:ha" : u"#10003202:ac")) {
  // This height test is made in the base call, here and in OnInitDialog. All three must agree, or
  // the dialog id, its controls and the stretching would belong to different templates.
  SetTemplate(GetSystemMetrics(SM_CYSCREEN) < 240 ? &kLegendWindowSmallTemplate : &kLegendWindowTemplate);
  CreateArialFont(m_font, 14);
}

BOOL CLegendWindow::OnInitDialog() {
  CCeDialog::OnInitDialog();
  const DialogTemplate& t = GetSystemMetrics(SM_CYSCREEN) < 240 ? kLegendWindowSmallTemplate : kLegendWindowTemplate;
  SetWindowText(TranslateText(t.caption));
  // The stretch comes before the frame is measured, so that the grid gets the enlarged area and
  // not the template's original one.
  StretchTemplateAboveButtons(this, t, GetSystemMetrics(SM_CYCAPTION));
  const CRect r = PlaceholderRect(this);
  m_grid.Create(WS_CHILD | WS_VISIBLE, r.left, r.top, r.right, r.bottom, this, IDC_LEGEND_GRID);
  m_grid.SetOwnerWindow(this);
  Fill();
  return TRUE;
}

void CLegendWindow::Fill() {
  const int breaks = m_breaks.GetCount();
  // The three extra rows are the header, the total area and the total product. Four breaks give 7
  // rows: header 0, classes 1 to 4, totals 5 and 6.
  const int rows = breaks + 3;
  // With automatic values a class stands for one value, not a range, so the lower-bound column is
  // blanked and given no width.
  const bool perValue = m_legend.GetKind() == kLegendAutoValues;
  m_grid.SetSize(rows, 6);
  m_grid.ShowHorzScrollBar(false);
  const COLORREF background = GetBackgroundColour();
  for (int row = 0; row < rows; ++row) {
    m_grid.SetRowHeight(row, 16, false);
    for (int column = 0; column < 6; ++column) {
      m_grid.SetCellType(row, column, kCellText, kTextCapacity);
      m_grid.SetCellAlignment(row, column, DT_RIGHT);
      m_grid.SetCellReadOnly(row, column, true);
      m_grid.SetCellFont(row, column, static_cast<HFONT>(m_font.GetSafeHandle()));
      m_grid.SetCellBackColour(row, column, background);
    }
  }
  auto number = [&](int row, int column, double value) {
    m_grid.SetCellType(row, column, kCellNumber, kTextCapacity);
    m_grid.SetCellAlignment(row, column, DT_RIGHT);
    m_grid.SetCellNumber(row, column, value, false);
  };
  auto text = [&](int row, int column, const CString& value) {
    m_grid.SetCellType(row, column, kCellText, kTextCapacity);
    m_grid.SetCellAlignment(row, column, DT_RIGHT);
    m_grid.SetCellString(row, column, value, false);
  };
  text(0, 0, TranslateText(u"#10003203:Range"));
  text(0, 4, TranslateText(u"#10003204:Area"));
  m_grid.SetFixedRows(1);

  double totalArea = 0.0;
  for (const CLegendBreak& entry : m_breaks) totalArea += entry.area;
  int row = 1;
  std::vector<const CLegendBreak*> highestFirst;
  // Inserting at the front reverses the list, so the highest class comes first. The pointers refer
  // to entries of m_breaks, which must not change while the rows are being filled.
  for (const CLegendBreak& entry : m_breaks) highestFirst.insert(highestFirst.begin(), &entry);
  // Breaks 10, 20 and the sentinel fill three rows. Row 2 has 20 as its upper bound and writes 20
  // as the lower bound of row 1; row 3 does the same with 10 for row 2. That leaves row 1 without
  // a real upper bound and row 3 without a lower one, which the step after the loop covers with
  // "...".
  for (const CLegendBreak* entry : highestFirst) {
    m_grid.SetCellBackColour(row, 3, entry->colour);
    number(row, 4, entry->area);
    text(row, 5, m_areaUnit);
    number(row, 1, entry->value);
    // Each row shows its lower bound (the next lower break) in column 0; the
    // header row keeps its title.
    if (row > 1) {
      if (perValue) text(row - 1, 0, CString());
      else number(row - 1, 0, entry->value);
    }
    ++row;
  }
  if (breaks > 0) {
    if (perValue) {
      text(breaks, 0, CString());
    } else {
      text(breaks, 0, u"...");
      text(1, 1, u"...");
    }
  }
  const int totalRow = breaks + 1;
  text(totalRow, 3, TranslateText(u"#10003205:Total Area:"));
  // Column 3 gets only the width left over by the others, possibly 0, so the label is not clipped
  // to it.
  m_grid.SetCellClipText(totalRow, 3, false);
  number(totalRow, 4, totalArea);
  text(totalRow, 5, m_areaUnit);
  // Row -1 applies the setting to the whole column, so this has to come before the total product
  // sets its own decimals. An area of 12500 gives one decimal here, while a product of 150000
  // below it has none.
  m_grid.SetCellDecimals(-1, 4, DecimalsFor(totalArea));
  // The Range columns hold their bounds whole: large bounds take fewer
  // decimals, as the areas do.
  double largest = 0.0;
  // The sentinel of the open top class is a marker, not a bound, and is left out so that it does
  // not settle the decimals. Sizes are compared without sign: -12000 takes one decimal, as 12000
  // does.
  for (const CLegendBreak& entry : m_breaks)
    if (entry.value <= kLegendSentinel - 1.0) largest = std::max(largest, std::fabs(entry.value));
  for (int column : {0, 1}) m_grid.SetCellDecimals(-1, column, DecimalsFor(largest));
  text(totalRow + 1, 3, TranslateText(u"#10003206:Total Product:"));
  m_grid.SetCellClipText(totalRow + 1, 3, false);
  number(totalRow + 1, 4, m_totalProduct);
  m_grid.SetCellDecimals(totalRow + 1, 4, DecimalsFor(m_totalProduct));

  CRect client;
  m_grid.GetClientRect(&client);
  // Both layouts use the same width outside column 3: 50 + 50 + 50 + 5 + 20 for ranges and 0 + 75
  // + 75 + 5 + 20 for single values, 175 each time. A change to any of these widths must be
  // matched in the 175 and 180 below.
  m_grid.SetColumnWidth(0, perValue ? 0 : 50, false);
  m_grid.SetColumnWidth(1, perValue ? 75 : 50, false);
  m_grid.SetColumnWidth(4, perValue ? 75 : 50, false);
  m_grid.SetColumnWidth(2, 5, false);
  m_grid.SetColumnWidth(5, 20, false);
  // 16 is the row height set at the top of this method; the two must stay equal for the count of
  // visible rows to hold.
  const int visible = client.Height() / 16;
  if (visible >= rows) {
    m_grid.ShowVertScrollBar(false);
    m_grid.SetColumnWidth(3, std::max(0, static_cast<int>(client.Width()) - 175), false);
  } else {
    m_grid.ShowVertScrollBar(true);
    // The header is fixed, so scrolling starts at row 1 and a page is one row less than what fits.
    // With 12 rows and room for 10 the range is 1 to 3 and the page is 9; at position 3, rows 3 to
    // 11 fill the space below the header.
    m_grid.SetVertScrollRange(1, std::max(1, rows - visible + 1));
    m_grid.SetVertPageSize(visible - 1);
    m_grid.SetColumnWidth(3,
                          std::max(0, static_cast<int>(client.Width()) - 180 - GetSystemMetrics(SM_CXVSCROLL)), false);
  }
  m_grid.EnsureCellVisible(0, 0);
  m_grid.InvalidateCells();
}

// Returns true for a message it has handled and false for the others. Code 2 of BusApp hides the
// window, and code 3 brings it back only if the last page message named the map page, so a page
// change made in between is respected. The window is disabled along with hiding, so that it takes
// no input while out of sight.
bool CLegendWindow::OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t) {
  auto showWindow = [this](bool on) {
    ShowWindow(on ? SW_SHOW : SW_HIDE);
    EnableWindow(on ? TRUE : FALSE);
  };
  if (message == BusApp && code == 2) {
    showWindow(false);
  } else if (message == BusApp && code == 3) {
    if (m_mapPageShown) showWindow(true);
  } else if (message == BusShowPage) {
    m_mapPageShown = code == BusShowMapPage;
    showWindow(m_mapPageShown);
  } else {
    return false;
  }
  return true;
}

// ---- Legend Setup -------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CLegendSetupDlg, CCeDialog)
  ON_CBN_SELCHANGE(IDC_LEGEND_COLUMN, OnColumnChange)
  ON_BN_CLICKED(IDC_LEGEND_SETUP_COLORS, OnSetupColors)
END_MESSAGE_MAP()

CLegendSetupDlg::CLegendSetupDlg(CWnd* parent, const CString& tablePath, bool rateLayer, std::int16_t* column,
                                 bool* display, CLegend& legend)
    : CCeDialog(IDD_LEGEND_SETUP, parent),
      m_legend(legend),
      m_column(column),
      m_display(display),
      m_rateLayer(rateLayer),
      m_tablePath(tablePath) {
  SetTemplate(&kLegendSetupTemplate);
  // The pointer to the display flag may be null, which counts as off; OnOK tests it again before
  // writing.
  m_displayValue = display && *display ? 1 : 0;
}

void CLegendSetupDlg::DoDataExchange(CDataExchange* dx) {
  CCeDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_LEGEND_DISPLAY, m_displayBox);
  DDX_Control(dx, IDC_LEGEND_COLUMN, m_columns);
  DDX_Check(dx, IDC_LEGEND_DISPLAY, m_displayValue);
  DDX_CBIndex(dx, IDC_LEGEND_COLUMN, m_selected);
  // The index from the exchange is turned into the field number in the item data; <None> gives -1.
  // Without a selection the index is negative and has no item data to read. This already writes
  // the caller's column, which is why OnOK remembers the earlier value.
  if (dx->m_bSaveAndValidate && m_selected >= 0)
    *m_column = static_cast<std::int16_t>(static_cast<int>(m_columns.GetItemData(m_selected)));
}

BOOL CLegendSetupDlg::OnInitDialog() {
  // The list is filled before the exchange selects the column's entry.
  m_selected = -1;
  CCeDialog::OnInitDialog();
  StretchTemplateToClient(this, kLegendSetupTemplate, 0, false);
  // A rate layer must have a legend column, so it is not offered <None>; OnOK refuses it without a
  // column as well.
  if (!m_rateLayer) {
    const int item = m_columns.AddString(TranslateText(u"#10003301:<None>"));
    m_columns.SetItemData(item, static_cast<DWORD_PTR>(-1));
  }
  CDbfFile table;
  table.SetPath(m_tablePath);
  // With no path, or a table that does not open, the list has no field entries: just <None>, or
  // nothing for a rate layer.
  if (!m_tablePath.IsEmpty() && table.Open()) {
    const int fields = table.GetFieldCount();
    // Field numbers start at 1, which leaves values below 1 free to mean no column. Fields that
    // are not numeric are passed over, since a legend needs numbers to sort into classes.
    for (int field = 1; field <= fields; ++field) {
      int type = 0;
      CString name;
      if (!table.GetFieldType(field, type) || type != DBF_NUMERIC || !table.GetFieldName(field, name)) continue;
      const int item = m_columns.AddString(name);
      m_columns.SetItemData(item, static_cast<DWORD_PTR>(field));
    }
  }
  // Every stored value below 1 is matched to the -1 of <None>, so 0 and -1 select the same entry.
  // A column that is not listed leaves nothing selected.
  for (int i = 0; i < m_columns.GetCount(); ++i)
    if (static_cast<int>(m_columns.GetItemData(i)) == (*m_column < 1 ? -1 : *m_column)) m_columns.SetCurSel(i);
  // The box is set first, and OnColumnChange then clears and disables it if no column is selected.
  // The other way round, a disabled box could show a tick.
  m_displayBox.SetCheck(m_displayValue ? BST_CHECKED : BST_UNCHECKED);
  OnColumnChange();
  return TRUE;
}

// Without a column there is nothing to display, so the tick is removed and not merely greyed.
// Going back to a real column enables the box but does not restore the tick.
void CLegendSetupDlg::OnColumnChange() {
  const int item = m_columns.GetCurSel();
  const bool column = item >= 0 && static_cast<int>(m_columns.GetItemData(item)) != -1;
  if (!column) m_displayBox.SetCheck(BST_UNCHECKED);
  m_displayBox.EnableWindow(column ? TRUE : FALSE);
}

void CLegendSetupDlg::OnSetupColors() {
  // The colours dialog empties and refills its legend's breaks when storing, even for a template
  // save or an OK it then refuses. Working on a copy means that Cancel leaves the real legend as
  // it was.
  CLegend copy(m_legend);
  CLegendColorsDlg colours(this, copy);
  if (colours.DoModal() == IDOK) m_legend = copy;
}

void CLegendSetupDlg::OnOK() {
  // UpdateData writes the chosen field into *m_column by way of DoDataExchange, so the old value
  // is saved first and put back when the choice is refused.
  const std::int16_t before = *m_column;
  if (!UpdateData(TRUE)) return;
  const int item = m_columns.GetCurSel();
  const int column = item >= 0 ? static_cast<int>(m_columns.GetItemData(item)) : -1;
  if (m_rateLayer && column < 1) {
    *m_column = before;
    ::MessageBoxW(GetSafeHwnd(), TranslateText(u"#10003302:VRT Layers must have a legend."),
                TranslateText(u"#10003303:Legend Setup"), MB_OK | MB_ICONEXCLAMATION);
    // The dialog stays open for another choice.
    return;
  }
  if (item >= 0) *m_column = static_cast<std::int16_t>(column);
  // The legend can be on only with a real column, whatever the check box says.
  if (m_display) *m_display = column >= 1 && m_displayValue != 0;
  EndDialog(IDOK);
}

// ---- the legend colours -------------------------------------------------------------------

void CLegendGrid::UpdateCell(int row, int column) {
  // The base class handles the cell first, and then a changed upper bound is copied to the row
  // above as its lower bound. If the Under value in row 2 goes from 20 to 25, the Over value in
  // row 1 becomes 25. Row 1 is left out because its Under cell is the open end and the row above
  // it is the header.
  CSpreadSheet::UpdateCell(row, column);
  if (column != 1 || row <= 1 || row >= GetRowCount()) return;
  double value = 0.0;
  if (GetCellNumber(row, 1, value, false)) SetCellNumber(row - 1, 0, value, true);
}

BEGIN_MESSAGE_MAP(CLegendColorsDlg, CCeDialog)
  ON_MESSAGE(kSheetCellTapped, OnCellTapped)
  ON_BN_CLICKED(IDC_LEGEND_ADD, InsertClassRow)
  ON_BN_CLICKED(IDC_LEGEND_REMOVE, RemoveClassRow)
  ON_BN_CLICKED(IDC_LEGEND_LOAD, OnLoadTemplate)
  ON_BN_CLICKED(IDC_LEGEND_SAVE, OnSaveTemplate)
END_MESSAGE_MAP()

CLegendColorsDlg::CLegendColorsDlg(CWnd* parent, CLegend& legend) : CCeDialog(IDD_LEGEND_COLORS, parent), m_legend(legend) {
  SetTemplate(&kLegendColorsTemplate);
  CreateArialFont(m_font, 16);
}

BOOL CLegendColorsDlg::OnInitDialog() {
  CCeDialog::OnInitDialog();
  StretchTemplateAboveButtons(this, kLegendColorsTemplate, GetSystemMetrics(SM_CYCAPTION));
  const CRect r = PlaceholderRect(this);
  m_grid.Create(WS_CHILD | WS_VISIBLE, r.left, r.top, r.right, r.bottom, this, IDC_LEGEND_GRID);
  m_grid.SetOwnerWindow(this);
  m_grid.ShowHorzScrollBar(false);
  // The bar is shown at all times, so ApplyColumnWidths can subtract its width without a test.
  m_grid.ShowVertScrollBar(true);
  Fill();
  m_add.AttachPicture(this, IDC_LEGEND_ADD, IDB_PLUS, u"IDB_PLUS");
  m_remove.AttachPicture(this, IDC_LEGEND_REMOVE, IDB_MINUS, u"IDB_MINUS");
  return TRUE;
}

// Copies its height from row 0, so the header's height must be set before any row is set up. Over
// is read-only because it is derived from the row below; Under is the one cell to type in; the
// colour cell is changed by tapping it.
void CLegendColorsDlg::SetupRow(int row) {
  const int height = std::max(1, static_cast<int>(m_grid.GetRowHeight(0)));
  m_grid.SetRowHeight(row, height, false);
  const COLORREF background = GetBackgroundColour();
  for (int column = 0; column < 3; ++column) {
    m_grid.SetCellFont(row, column, static_cast<HFONT>(m_font.GetSafeHandle()));
    m_grid.SetCellAlignment(row, column, DT_RIGHT);
  }
  m_grid.SetCellType(row, 0, kCellNumber, kTextCapacity);
  m_grid.SetCellReadOnly(row, 0, true);
  m_grid.SetCellBackColour(row, 0, background);
  m_grid.SetCellType(row, 1, kCellNumber, kTextCapacity);
  m_grid.SetCellReadOnly(row, 1, false);
  m_grid.SetCellBackColour(row, 1, kWhite);
  m_grid.SetCellType(row, 2, kCellText, kTextCapacity);
  m_grid.SetCellReadOnly(row, 2, true);
  m_grid.SetCellBackColour(row, 2, kNewColour);
}

void CLegendColorsDlg::ApplyColumnWidths() {
  CRect client;
  m_grid.GetClientRect(&client);
  m_grid.SetColumnWidth(0, 65, false);
  m_grid.SetColumnWidth(1, 65, false);
  // 130 is the two number columns at 65 each; the colour column gets the rest, never less than 0.
  m_grid.SetColumnWidth(2, std::max(0, static_cast<int>(client.Width()) - GetSystemMetrics(SM_CXVSCROLL) - 130), false);
}

void CLegendColorsDlg::UpdateScrollRange() {
  const int rows = m_grid.GetRowCount();
  // Seven rows fit, since Fill makes each a seventh of the grid's height. Seven rows give a range
  // of 0 to 0, nine give 0 to 2.
  if (rows >= 7) m_grid.SetVertScrollRange(0, rows - 7);
}

// Rebuilds the grid from the legend, both at the start and after a template is loaded, so what was
// there is deleted first. It begins with the smallest form, a header and two open-ended classes,
// and inserts a row for each finite break after the first.
void CLegendColorsDlg::Fill() {
  m_grid.DeleteAllCells();
  m_grid.SetSize(3, 3);
  m_grid.SetFixedRows(1);
  CRect client;
  m_grid.GetClientRect(&client);
  const int height = std::max(1, static_cast<int>(client.Height()) / 7);
  for (int row = 0; row < 3; ++row) m_grid.SetRowHeight(row, height, false);
  const COLORREF background = GetBackgroundColour();
  const char16_t* headers[] = {u"Over", u"Under", u"Color"};
  for (int column = 0; column < 3; ++column) {
    m_grid.SetCellType(0, column, kCellText, kTextCapacity);
    m_grid.SetCellString(0, column, headers[column], false);
    m_grid.SetCellReadOnly(0, column, true);
    m_grid.SetCellBackColour(0, column, background);
    m_grid.SetCellFont(0, column, static_cast<HFONT>(m_font.GetSafeHandle()));
  }
  // Row 1: the top class, "Over" the highest finite break, "Under" open.
  SetupRow(1);
  m_grid.SetCellReadOnly(1, 1, true);
  m_grid.SetCellBackColour(1, 1, background);
  m_grid.SetCellType(1, 1, kCellText, kTextCapacity);
  m_grid.SetCellString(1, 1, u"...", false);
  // Row 2: the bottom class, "Over" open.
  SetupRow(2);
  // Later rows are inserted above this one, so the "..." moves down with it and stays in the
  // bottom class.
  m_grid.SetCellType(2, 0, kCellText, kTextCapacity);
  m_grid.SetCellString(2, 0, u"...", false);
  ApplyColumnWidths();

  bool first = true;
  // Breaks 10, 20 and the sentinel show the steps. 10 goes into row 2. For 20 a new row 2 is
  // inserted, which pushes 10 down to row 3 and takes it as its lower bound. The sentinel only
  // colours row 1.
  for (const CLegendBreak& entry : m_legend.GetBreaks()) {
    if (entry.value > kLegendSentinelLimit) {
      m_grid.SetCellBackColour(1, 2, entry.colour);
      continue;
    }
    if (first) {
      first = false;
      m_grid.SetCellNumber(2, 1, entry.value, false);
      m_grid.SetCellBackColour(2, 2, entry.colour);
    } else {
      InsertClassRow();
      m_grid.SetCellNumber(2, 1, entry.value, false);
      m_grid.SetCellBackColour(2, 2, entry.colour);
    }
    // Overwritten by each finite break, so with the lowest first the highest one remains as the
    // lower bound of the top class.
    m_grid.SetCellNumber(1, 0, entry.value, false);
  }
  UpdateScrollRange();
  m_grid.InvalidateCells();
}

// Serves both the Add button and Fill. The new class goes directly below the top one, and the
// caller or the user supplies its upper bound. After Add, the top class keeps its old lower bound
// until a value is typed and CLegendGrid::UpdateCell passes it up.
void CLegendColorsDlg::InsertClassRow() {
  m_grid.InsertRow(2);
  SetupRow(2);
  ApplyColumnWidths();
  // "Over" is the "Under" value of the row below.
  double below = 0.0;
  if (m_grid.GetRowCount() > 3 && m_grid.GetCellNumber(3, 1, below, false)) m_grid.SetCellNumber(2, 0, below, false);
  UpdateScrollRange();
  m_grid.InvalidateCells();
}

// Removes the class just below the top and merges it into the top one. With breaks 10 and 20, the
// 10 to 20 row goes, and the top class then starts at 10 and takes that row's colour. The header
// and two classes always remain.
void CLegendColorsDlg::RemoveClassRow() {
  if (m_grid.GetRowCount() <= 3) return;
  // Read before the deletion, because afterwards row 2 is the next class down.
  const COLORREF colour = m_grid.GetCellBackColour(2, 2);
  m_grid.DeleteRow(2);
  double under = 0.0;
  if (m_grid.GetCellNumber(2, 1, under, false)) m_grid.SetCellNumber(1, 0, under, false);
  m_grid.SetCellBackColour(1, 2, colour);
  UpdateScrollRange();
  m_grid.InvalidateCells();
}

bool CLegendColorsDlg::StoreBreaks() {
  // A value still being typed is taken into its cell first; otherwise the old one would be checked
  // and stored.
  m_grid.CommitCurrentEdit(true);
  m_legend.ClearBreaks();
  // The starting bound for the lowest class: a break of -999999 or less is refused.
  double below = -999999.0;
  // Going from the bottom row up stores the breaks lowest first, the order Fill and the legend
  // window count on. Row 1 has no number and closes the list with the sentinel.
  for (int row = m_grid.GetRowCount() - 1; row >= 1; --row) {
    double value = kLegendSentinel;
    if (row > 1) m_grid.GetCellNumber(row, 1, value, false);
    // Each break must be greater than the one below it, so equal values are refused too. If a read
    // leaves value untouched it remains the sentinel, the row above cannot exceed it, and the list
    // is refused there.
    if (!(value > below)) {
      ::MessageBoxW(GetSafeHwnd(), TranslateText(u"#10048844:Break values must be in decending order."),
                  TranslateText(u"#10048845:Legend"), MB_OK | MB_ICONEXCLAMATION);
      return false;
    }
    // The grid holds no areas, so each break starts with 0.
    m_legend.AddBreak(CLegendBreak{value, m_grid.GetCellBackColour(row, 2), 0.0});
    below = value;
  }
  // Breaks set by hand make the legend a fixed one, whatever kind it was before.
  m_legend.SetKind(kLegendFixed);
  return true;
}

void CLegendColorsDlg::OnOK() {
  if (StoreBreaks()) EndDialog(IDOK);
}

LRESULT CLegendColorsDlg::OnCellTapped(WPARAM, LPARAM cell) {
  // The row is in the low 16 bits and the column in the next 16: 0x00020003 is row 3, column 2.
  // Taps outside the colour column or on the header are ignored.
  const int row = static_cast<int>(cell & 0xFFFF);
  const int column = static_cast<int>((cell >> 16) & 0xFFFF);
  if (row < 1 || column != 2) return 0;
  // The picker works on this local copy, so cancelling it leaves the cell's colour alone.
  COLORREF colour = m_grid.GetCellBackColour(row, column);
  CColorPickerPage picker(this, &colour);
  if (picker.DoModal() == IDOK) {
    m_grid.SetCellBackColour(row, column, colour);
    m_grid.InvalidateCells();
  }
  return 0;
}

void CLegendColorsDlg::OnLoadTemplate() {
  CString path;
  if (!PromptOpenFile(path, TranslateText(u"#10048846:Legend Templates (*.lgd)|*.lgd||"), u".\\",
                      TranslateText(u"#10048847:Load Legend Template"), this))
    return;
  m_legend.Load(path);
  // The grid is rebuilt from the legend, so values typed before loading are replaced.
  Fill();
}

void CLegendColorsDlg::OnSaveTemplate() {
  // The file is written from the legend and not from the grid, so the grid is stored first. Breaks
  // out of order stop the save before a file name is asked for.
  if (!StoreBreaks()) return;
  CString path;
  if (!PromptSaveFile(path, TranslateText(u"#10048846:Legend Templates (*.lgd)|*.lgd||"), u".\\",
                      TranslateText(u"#10048848:Save Legend Template"), this))
    return;
  // The ending is compared without regard to case: "field.LGD" stays as it is and "field" becomes
  // "field.lgd". Names shorter than four characters cannot end in it and get it added.
  if (path.GetLength() < 4 || path.Right(4).CompareNoCase(u".lgd") != 0) path += u".lgd";
  m_legend.Save(path);
}

void ShowLegendWindow(CLegend& legend, CWnd* parent) {
  // The window works on this copy of the breaks, which lives until the modal run is over.
  CLegendBreakList breaks = legend.GetBreaks();
  CLegendWindow window(parent, breaks, legend.GetTotalProduct(), legend);
  window.DoModal();
}
