/*
 * Two modal dialogs ask which numeric columns of a shapefile's attribute table hold the target
 * rates, and the coordinate controls come from their shared base class. Both work through pointers
 * to the caller's variables, and both find the table by swapping the layer path's extension for
 * .dbf. The one-channel dialog maps a combo entry to a field number. The grid dialog cycles
 * between FillGrid, which shows the caller's values, and ReadGrid, which takes them back. ReadGrid
 * has to run before a change of the channel count or a toggle rebuilds the rows, or the edits in
 * them are lost. The install function at the end hooks both dialogs into the shapefile reader.
 */
#include "exchange/dialogs/target_rate_map_dlg.h"

#include <algorithm>
#include <vector>

#include "foundation/formats/dbf_file.h"
#include "foundation/hooks/hook_slot.h"
#include "foundation/settings/modules.h"
#include "foundation/text/file_utils.h"
#include "foundation/text/translate.h"
#include "foundation/ui/artwork.h"
#include "foundation/ui/ui_font.h"
#include "mapdoc/shapefile/shape_file.h"

namespace {

// Without CBS_SORT the lists keep the order of insertion. The channel combo depends on that,
// because its index plus one is taken as the channel count.
constexpr DWORD kList = CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;
constexpr COLORREF kGrey = RGB(192, 192, 192);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr int kRowHeight = 20;
// The widths of the channel, "Var." and "Default" columns.
constexpr int kFixedWidths[3] = {25, 30, 50};

const DialogTemplate kTargetRateMapTemplate{
    IDD_TARGET_RATE_MAP, u"#14001:Target Rate Map", WS_POPUP, 156, 126, u"MS Sans Serif", 8,
    {
        {-1, kStatic, SS_LEFT, u"#14006:VRT Prescription", 4, 4, 148, 10},
        {-1, kStatic, SS_LEFT, u"#14002:Data Item", 8, 20, 40, 10},
        {IDC_RATE_DATA_ITEM, kComboBox, kList, u"", 50, 18, 102, 100},
        {-1, kStatic, SS_LEFT, u"#14007:Coordinates", 4, 40, 148, 10},
        {-1, kStatic, SS_LEFT, u"#14003:System", 8, 56, 40, 10},
        {IDC_COORD_SYSTEM, kComboBox, kList, u"", 50, 54, 102, 100},
        {-1, kStatic, SS_LEFT, u"#14004:Datum", 8, 74, 40, 10},
        {IDC_COORD_DATUM, kComboBox, kList, u"", 50, 72, 102, 60},
        {-1, kStatic, SS_LEFT, u"#14005:Zone", 8, 92, 40, 10},
        {IDC_COORD_ZONE, kComboBox, kList, u"", 50, 90, 102, 100},
    }};
DialogTemplateRegistrar g_targetRateMap(kTargetRateMapTemplate);

// The static with IDC_RATE_GRID is a placeholder: OnInitDialog reads its rectangle, destroys it
// and creates the grid there under the same id.
const DialogTemplate kTargetRateGridTemplate{
    IDD_TARGET_RATE_GRID, u"#14001:Target Rate Map", WS_POPUP, 156, 170, u"MS Sans Serif", 8,
    {
        {-1, kStatic, SS_LEFT, u"#15902:Channels", 8, 6, 40, 10},
        {IDC_RATE_CHANNELS, kComboBox, kList, u"", 50, 4, 40, 60},
        {IDC_RATE_GRID, kStatic, SS_LEFT, u"", 4, 22, 148, 64},
        {-1, kStatic, SS_LEFT, u"#14007:Coordinates", 4, 92, 148, 10},
        {-1, kStatic, SS_LEFT, u"#14003:System", 8, 108, 40, 10},
        {IDC_COORD_SYSTEM, kComboBox, kList, u"", 50, 106, 102, 100},
        {-1, kStatic, SS_LEFT, u"#14004:Datum", 8, 126, 40, 10},
        {IDC_COORD_DATUM, kComboBox, kList, u"", 50, 124, 102, 60},
        {-1, kStatic, SS_LEFT, u"#14005:Zone", 8, 144, 40, 10},
        {IDC_COORD_ZONE, kComboBox, kList, u"", 50, 142, 102, 100},
    }};
DialogTemplateRegistrar g_targetRateGrid(kTargetRateGridTemplate);

// The number is the 1-based position among all fields of the table, text fields included. With
// Zone, NAME and rate_lb, where NAME is text, rate_lb has number 3 although it is the second
// numeric field.
struct NumericField {
  CString name;
  int number;
};

// The numeric (dBase N) fields of the layer's attribute table, in field
// order; none when the table cannot be read.
std::vector<NumericField> NumericFields(const CString& layerPath) {
  std::vector<NumericField> fields;
  // The table lies beside the shapefile: \Rx\field.shp leads to \Rx\field.dbf.
  CDbfFile table(PathWithoutExtension(layerPath) + u".dbf");
  const int count = table.GetFieldCount();
  for (int f = 1; f <= count; ++f) {
    int type = 0;
    CString name;
    if (table.GetFieldType(f, type) && type == DBF_NUMERIC && table.GetFieldName(f, name)) fields.push_back({name, f});
  }
  return fields;
}

// Tells the user but changes nothing. The OnOK methods return after it without calling the base
// class, which keeps the dialog open for another choice.
void ShowInvalidDataItem(CWnd* dialog) {
  ::MessageBoxW(dialog->GetSafeHwnd(), TranslateText(u"#10005101:Invalid data item for prescription."),
                TranslateText(u"#10005102:Target Map"), MB_OK | MB_ICONEXCLAMATION);
}

}  // namespace

// ---- one channel ------------------------------------------------------------------------

CTargetRateMapDlg::CTargetRateMapDlg(CWnd* parent, const CString& path, std::int32_t* system, std::int32_t* datum,
                                     std::int32_t* zone, std::int16_t* column)
    : CCoordSysDlgBase(IDD_TARGET_RATE_MAP, parent, system, datum, zone, path, CString(), true), m_column(column) {
  SetTemplate(&kTargetRateMapTemplate);
}

BOOL CTargetRateMapDlg::OnInitDialog() {
  CCoordSysDlgBase::OnInitDialog();
  CComboBox& items = Combo(IDC_RATE_DATA_ITEM);
  for (const NumericField& field : NumericFields(m_path)) {
    const int at = items.AddString(field.name);
    // The item data carries the field number, because the list position skips text fields and so
    // can't stand for it.
    items.SetItemData(at, static_cast<DWORD_PTR>(field.number));
  }
  // A lone numeric column is taken whatever its name. Otherwise SelectString looks from the top
  // for the first entry beginning with "Rate", ignoring case: "rate_lb" matches, "Crate" does not.
  if (items.GetCount() == 1) {
    items.SetCurSel(0);
  } else {
    items.SelectString(-1, u"Rate");  // none selected without such a column
  }
  // Keeps the member in step with the combo, so that a later load through DoDataExchange does not
  // undo the preselection.
  m_selection = items.GetCurSel();
  return TRUE;
}

void CTargetRateMapDlg::DoDataExchange(CDataExchange* dx) {
  CCoordSysDlgBase::DoDataExchange(dx);
  DDX_CBIndex(dx, IDC_RATE_DATA_ITEM, m_selection);
  // With nothing selected the index is -1 and the caller's column keeps its old value, so OnOK has
  // to test the selection as well as the column.
  if (dx->m_bSaveAndValidate && m_selection >= 0)
    *m_column = static_cast<std::int16_t>(Combo(IDC_RATE_DATA_ITEM).GetItemData(m_selection));
}

void CTargetRateMapDlg::OnOK() {
  if (!UpdateData(TRUE)) return;
  // UpdateData has already stored the column here. The selection test catches a positive number
  // left from before: a caller passing 4 with an empty list is still refused.
  if (m_selection < 0 || *m_column < 1) {
    ShowInvalidDataItem(this);
    return;
  }
  CCoordSysDlgBase::OnOK();
}

// ---- several channels -------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CShapeReaderGridDlg, CCoordSysDlgBase)
  ON_CBN_SELCHANGE(IDC_RATE_CHANNELS, OnChannelsChanged)
  ON_MESSAGE(kSheetImageButton, OnToggleVariable)
END_MESSAGE_MAP()

CShapeReaderGridDlg::CShapeReaderGridDlg(CWnd* parent, const CString& path, std::int32_t* system,
                                         std::int32_t* datum, std::int32_t* zone, std::int32_t* channels,
                                         std::int16_t* columns, double* rates)
    : CCoordSysDlgBase(IDD_TARGET_RATE_GRID, parent, system, datum, zone, path, CString(), true),
      m_channels(channels),
      m_columns(columns),
      m_rates(rates) {
  SetTemplate(&kTargetRateGridTemplate);
  // Runs in the constructor, after the base class has received the path. The cells later get a
  // pointer to this list, and OnOK checks the chosen numbers against it.
  ListNumericColumns();
  CreateArialFont(m_font, -12);
  m_checkOn.Load(IDB_SS_CHECK_ON, u"IDB_SS_CHECK_ON", 0);
  m_checkOff.Load(IDB_SS_CHECK_OFF, u"IDB_SS_CHECK_OFF", 0);
  // A column number above 0 marks a channel as variable, and 0 or less as flat: columns {0, 3}
  // give a flat first channel and a variable second one.
  for (int c = 0; c < 2; ++c) m_variable[c] = m_columns[c] > 0;
}

CShapeReaderGridDlg::~CShapeReaderGridDlg() = default;

void CShapeReaderGridDlg::ListNumericColumns() {
  // The grid's choice editor lists the entries from the last one added.
  const std::vector<NumericField> fields = NumericFields(m_path);
  // For fields Seed (1) and Nitrogen (3) Nitrogen is added first, so the editor shows Seed at the
  // top, as in the table.
  for (auto it = fields.rbegin(); it != fields.rend(); ++it) m_columnChoices.AddEntry(it->name, it->number);
}

void CShapeReaderGridDlg::DoDataExchange(CDataExchange* dx) {
  CCoordSysDlgBase::DoDataExchange(dx);
  // Index and count differ by one: two channels select index 1, and on saving index 1 gives two
  // channels again.
  if (!dx->m_bSaveAndValidate) m_channelIndex = *m_channels - 1;
  DDX_CBIndex(dx, IDC_RATE_CHANNELS, m_channelIndex);
  if (dx->m_bSaveAndValidate && m_channelIndex >= 0) *m_channels = m_channelIndex + 1;
}

BOOL CShapeReaderGridDlg::OnInitDialog() {
  CCoordSysDlgBase::OnInitDialog();
  CComboBox& channels = Combo(IDC_RATE_CHANNELS);
  for (int n = 1; n <= GetVraProductCount(); ++n) {
    CString text;
    text.Format(u"%d", n);
    channels.AddString(text);
  }
  // A count outside the range is shown as the nearest allowed one: 2 with a single product selects
  // index 0.
  channels.SetCurSel(std::clamp(*m_channels, 1, GetVraProductCount()) - 1);

  // The grid takes the place of its placeholder.
  CRect place(4, 22, 152, 86);
  // GetWindowRect gives screen coordinates, while a child window is placed in its parent's client
  // coordinates, hence the conversion. The preset rectangle serves when the placeholder is not
  // found.
  if (CWnd* holder = GetDlgItem(IDC_RATE_GRID)) {
    holder->GetWindowRect(&place);
    ScreenToClient(&place);
    holder->DestroyWindow();
  }
  m_grid.Create(WS_VISIBLE | WS_BORDER | WS_TABSTOP, place.left, place.top, place.right, place.bottom, this,
                IDC_RATE_GRID);
  m_grid.SetOwnerWindow(this);
  // The grid starts with just the header row. FillGrid appends the channel rows, so the four
  // columns and the header must be set up before it.
  m_grid.SetSize(1, 4);
  m_grid.SetFixedRows(1);
  m_grid.ShowHorzScrollBar(false);
  // The body scrolls from the first channel row.
  m_grid.SetVertScrollRange(1, 1);
  m_grid.ShowVertScrollBar(false);
  m_grid.SetCellBackColour(-1, -1, kWhite);
  const HFONT font = static_cast<HFONT>(m_font.GetSafeHandle());
  const char16_t* headers[4] = {u"#10049067:Ch.", u"#10049068:Var.", u"#10049069:Default", u"#10049070:Data Col."};
  for (int c = 0; c < 4; ++c) {
    m_grid.SetCellType(0, c, kCellText, 32);
    m_grid.SetCellString(0, c, TranslateText(headers[c]), false);
    m_grid.SetCellReadOnly(0, c, true);
    m_grid.SetCellBackColour(0, c, kGrey);
    m_grid.SetCellFont(0, c, font);
  }
  FillGrid();
  m_grid.EnsureCellVisible(1, 0);
  // FillGrid has brought the caller's count into range by now, so the index computed from it in
  // DoDataExchange fits the combo.
  UpdateData(FALSE);
  return TRUE;
}

void CShapeReaderGridDlg::FillGrid() {
  const int products = GetVraProductCount();
  *m_channels = std::clamp(*m_channels, 1, products);
  if (CComboBox* combo = static_cast<CComboBox*>(GetDlgItem(IDC_RATE_CHANNELS))) combo->SetCurSel(*m_channels - 1);
  // Until the grid window exists, just the count and the combo are adjusted.
  if (!m_grid.GetSafeHwnd()) return;

  // Stays -1 when no row is added, in which case the scroll position at the end is left alone.
  int lastAdded = -1;
  while (m_grid.GetRowCount() > *m_channels + 1) m_grid.DeleteRow(m_grid.GetRowCount() - 1);
  while (m_grid.GetRowCount() < *m_channels + 1) {
    lastAdded = m_grid.GetRowCount();
    m_grid.InsertRow(lastAdded);
  }
  const HFONT font = static_cast<HFONT>(m_font.GetSafeHandle());
  // The two sets are inverses of each other. Exchanging the whole set, not the state of the cell,
  // shows whether the channel is variable.
  const HBITMAP variableImages[3] = {m_checkOn.GetHandle(), m_checkOff.GetHandle(), m_checkOn.GetHandle()};
  const HBITMAP flatImages[3] = {m_checkOff.GetHandle(), m_checkOn.GetHandle(), m_checkOff.GetHandle()};
  for (int r = 0; r < m_grid.GetRowCount(); ++r) m_grid.SetRowHeight(r, kRowHeight, false);
  for (int r = 1; r <= *m_channels; ++r) {
    const int channel = r - 1;
    for (int c = 0; c < 4; ++c) m_grid.SetCellFont(r, c, font);
    CString number;
    number.Format(u"%d", r);
    m_grid.SetCellType(r, kRateColChannel, kCellText, 8);
    m_grid.SetCellString(r, kRateColChannel, number, false);
    m_grid.SetCellReadOnly(r, kRateColChannel, true);

    m_grid.SetCellType(r, kRateColVariable, kCellImageButton, 0);
    m_grid.SetCellReadOnly(r, kRateColVariable, false);
    m_grid.SetCellStateImages(r, kRateColVariable, m_variable[channel] ? variableImages : flatImages);

    m_grid.SetCellType(r, kRateColDefault, kCellNumber, 0);
    m_grid.SetCellDecimals(r, kRateColDefault, 2);
    m_grid.SetCellReadOnly(r, kRateColDefault, false);
    // The default rate is shown and editable for variable channels too, not just for flat ones.
    m_grid.SetCellNumber(r, kRateColDefault, m_rates[channel], false);

    // Rows survive from one call to the next, so both branches must set the type, list, colour and
    // read-only flag. Leaving one out would let the look of the previous mode show through after a
    // toggle.
    if (m_variable[channel]) {
      m_grid.SetCellType(r, kRateColData, kCellChoice, 32);
      m_grid.SetCellChoiceList(r, kRateColData, &m_columnChoices);
      m_grid.SelectCellChoice(r, kRateColData, m_columns[channel]);
      m_grid.SetCellBackColour(r, kRateColData, kWhite);
      m_grid.SetCellReadOnly(r, kRateColData, false);
    } else {
      m_grid.SetCellType(r, kRateColData, kCellText, 32);
      m_grid.SetCellChoiceList(r, kRateColData, nullptr);
      m_grid.SetCellString(r, kRateColData, TranslateText(u"#10049071:Flat Rate"), false);
      m_grid.SetCellBackColour(r, kRateColData, kGrey);
      m_grid.SetCellReadOnly(r, kRateColData, true);
    }
  }

  // The scroll bar has to be settled before the widths, as it takes space from the data column. A
  // client width of 240 without a bar leaves 240 - 105 - 1 = 134 for that column; the floor is 10.
  const bool bar = m_grid.FitVertScrollBar();
  CRect client;
  m_grid.GetClientRect(&client);
  for (int c = 0; c < 3; ++c) m_grid.SetColumnWidth(c, kFixedWidths[c], false);
  const int fixed = kFixedWidths[0] + kFixedWidths[1] + kFixedWidths[2];
  const int rest = static_cast<int>(client.Width()) - (bar ? GetSystemMetrics(SM_CXVSCROLL) : 0) - fixed - 1;
  m_grid.SetColumnWidth(kRateColData, std::max(10, rest), false);
  if (lastAdded > 0) m_grid.EnsureCellVisible(lastAdded, 0);
  m_grid.InvalidateCells();
}

void CShapeReaderGridDlg::ReadGrid() {
  if (!m_grid.GetSafeHwnd()) return;
  // Text still being typed in a cell's editor must reach the cell first, or the reads below would
  // return the old value.
  m_grid.CommitCurrentEdit(true);
  for (int r = 1; r <= *m_channels && r < m_grid.GetRowCount(); ++r) {
    const int channel = r - 1;
    double rate = m_rates[channel];
    if (m_grid.GetCellNumber(r, kRateColDefault, rate, false)) m_rates[channel] = rate;
    if (m_variable[channel]) {
      const std::int32_t value = m_grid.GetCellChoiceValue(r, kRateColData);
      // No choice becomes 0, which OnOK refuses for a variable channel. Flat channels are skipped,
      // so their earlier column number survives here.
      m_columns[channel] = value == kNoChoice ? 0 : static_cast<std::int16_t>(value);
    }
  }
}

void CShapeReaderGridDlg::OnChannelsChanged() {
  // Reads with the old count, while the rows about to be deleted still exist. A hidden second
  // channel thus keeps its rate and column in the caller's arrays and shows them again when the
  // count goes back to two.
  ReadGrid();
  *m_channels = Combo(IDC_RATE_CHANNELS).GetCurSel() + 1;
  FillGrid();
}

LRESULT CShapeReaderGridDlg::OnToggleVariable(WPARAM row, LPARAM column) {
  const int channel = static_cast<int>(row) - 1;
  // The header row gives channel -1 and is ignored. The limit of 2 is the size of m_variable.
  if (static_cast<int>(column) != kRateColVariable || channel < 0 || channel >= *m_channels || channel >= 2) return 0;
  ReadGrid();
  m_variable[channel] = !m_variable[channel];
  // A channel switched to flat and back finds its former column again. One that never had a column
  // starts with field 1, which may be a text field; OnOK then refuses it until a listed column is
  // chosen.
  if (m_variable[channel] && m_columns[channel] < 1) m_columns[channel] = 1;
  FillGrid();
  return 0;
}

void CShapeReaderGridDlg::OnOK() {
  if (!UpdateData(TRUE)) return;
  ReadGrid();
  bool valid = true;
  // Just the shown channels are checked. Flat ones leave with column 0, which the constructor
  // reads as flat next time, while a hidden channel keeps its column unchecked.
  for (int channel = 0; channel < *m_channels && channel < 2; ++channel) {
    if (!m_variable[channel]) {
      m_columns[channel] = 0;
    } else if (m_columns[channel] < 1 || !m_columnChoices.FindValue(m_columns[channel])) {
      // Kept from another table, or never chosen: not a numeric column here.
      valid = false;
    }
  }
  if (!valid) {
    ShowInvalidDataItem(this);
    return;
  }
  CCoordSysDlgBase::OnOK();
}

void InstallTargetRateMapDialogs() {
  InstallScope scope("InstallTargetRateMapDialogs");
  // Starts from the dialogs already installed and replaces two entries, so the others stay in
  // place.
  ShapefileDialogs dialogs = GetShapefileDialogs();
  dialogs.targetRateMap = [](CWnd* owner, const CString& path, const CString&, std::int32_t& system,
                             std::int32_t& datum, std::int32_t& zone, std::int16_t& column) {
    CTargetRateMapDlg dialog(owner, path, &system, &datum, &zone, &column);
    return dialog.DoModal() == IDOK;
  };
  dialogs.rateGrid = [](CWnd* owner, const CString& path, const CString&, std::int32_t& system, std::int32_t& datum,
                        std::int32_t& zone, std::int32_t& channels, std::int16_t columns[2], double rates[2]) {
    CShapeReaderGridDlg dialog(owner, path, &system, &datum, &zone, &channels, columns, rates);
    return dialog.DoModal() == IDOK;
  };
  SetShapefileDialogs(std::move(dialogs));
}
