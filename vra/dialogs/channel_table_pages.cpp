/*
 * Builds the pages on which a multi-channel rate controller gets its channels, fixed rates and
 * variable marks. CreateChannelTablePage picks the page for a device type; LoadValues fills the
 * members from the setup, and ShowValues creates the grid once and lets Refresh draw the rows from
 * those members. User actions that redraw the rows call ReadRates first, because Refresh
 * overwrites the cells and typed rates would be lost. TakeValues gathers the controls into the
 * members and may refuse; StoreValues writes only the members, so it must come after it.
 */
#include "vra/dialogs/channel_table_pages.h"

#include <algorithm>

#include "foundation/settings/modules.h"
#include "foundation/text/translate.h"
#include "foundation/ui/artwork.h"
#include "foundation/ui/bitmap_image.h"
#include "foundation/ui/grid/sheet_cell.h"
#include "foundation/ui/ui_font.h"
#include "platform/ui/controls.h"

namespace {

constexpr COLORREF kHeaderGrey = RGB(192, 192, 192);
// The check-mark and blank images of the "Var." cells.
HBITMAP VarImage(bool checked) {
  // Each image is made at its first use and then shared by the cells of both page classes, so no
  // caller may delete a handle. After a null result the next call tries again.
  static HBITMAP images[2] = {nullptr, nullptr};
  HBITMAP& image = images[checked ? 1 : 0];
  if (image) return image;
  RasterImage raster;
  LoadBitmapResource(checked ? IDB_SS_CHECK_ON : IDB_SS_CHECK_OFF, raster);
  image = BitmapFromRaster(raster);
  return image;
}

void Header(CSpreadSheet& grid, HFONT font) {
  const char16_t* texts[] = {u"Ch.", u"Var.", u"Rate"};
  for (int c = 0; c < 3; ++c) {
    grid.SetCellType(0, c, kCellText, 8);
    grid.SetCellString(0, c, texts[c], false);
    grid.SetCellReadOnly(0, c, true);
    grid.SetCellBackColour(0, c, kHeaderGrey);
    grid.SetCellFont(0, c, font);
  }
}

// One channel row: its label, the "Var." image cell and the rate or the
// "<variable>" text.
void FillRow(CSpreadSheet& grid, HFONT font, int row, const CString& label, bool variable, double rate,
             const char16_t* variableText) {
  for (int c = 0; c < 3; ++c) grid.SetCellFont(row, c, font);
  grid.SetCellType(row, 0, kCellText, 8);
  grid.SetCellString(row, 0, label, false);
  grid.SetCellReadOnly(row, 0, true);
  grid.SetCellType(row, 1, kCellImageButton, 0);
  grid.SetCellReadOnly(row, 1, false);
  const HBITMAP on[3] = {VarImage(true), VarImage(false), VarImage(true)};
  const HBITMAP off[3] = {VarImage(false), VarImage(true), VarImage(false)};
  grid.SetCellStateImages(row, 1, variable ? on : off);
  // A row can change between the two forms on a later call, so both branches set the type, content
  // and read-only state again.
  if (variable) {
    grid.SetCellType(row, 2, kCellText, 32);
    grid.SetCellString(row, 2, TranslateText(variableText), false);
    grid.SetCellReadOnly(row, 2, true);
  } else {
    grid.SetCellType(row, 2, kCellNumber, 0);
    grid.SetCellDecimals(row, 2, 3);
    grid.SetCellReadOnly(row, 2, false);
    grid.SetCellNumber(row, 2, rate, false);
  }
}

void CreateGrid(CWnd* page, CSpreadSheet& grid, int rows) {
  CRect place(4, 40, 150, 200);
  if (CWnd* holder = page->GetDlgItem(4000)) {
    holder->GetWindowRect(&place);
    page->ScreenToClient(&place);
  }
  // The grid ends inside the page, above the sheet's tabs, on every screen.
  CRect client;
  page->GetClientRect(&client);
  place.right = std::min(place.right, client.right - 2);
  place.bottom = std::max(place.top + 1, std::min(place.bottom, client.bottom - 2));
  grid.Create(WS_VISIBLE | WS_BORDER, place.left, place.top, place.right, place.bottom, page, 4001);
  grid.SetOwnerWindow(page);
  grid.SetSize(rows, 3);
  grid.SetFixedRows(1);
  grid.ShowHorzScrollBar(false);
  grid.SetCellBackColour(-1, -1, RGB(255, 255, 255));
  grid.SetColumnWidth(0, 25, true);
  grid.SetColumnWidth(1, 30, true);
}

// The rate column's width: what the grid's client width leaves beside the
// "Ch." and "Var." columns (and the vertical bar when it shows), so that all
// three columns fit and no cell of the table is ever scrolled to sideways
// (the grid has no horizontal bar to bring the first column back).
int FreeWidth(CSpreadSheet& grid, bool bar) {
  CRect client;
  grid.GetClientRect(&client);
  // The widths come from the header row's cells, so both columns must be sized before this is
  // called. A client width of 150 with 55 taken and a bar of 17 leaves 78; a result under 10 is
  // raised to 10.
  const int beside = grid.GetCell(0, 0)->width + grid.GetCell(0, 1)->width;
  return std::max(10, static_cast<int>(client.Width()) - beside - (bar ? GetSystemMetrics(SM_CXVSCROLL) : 0));
}

// Pages keep a reference to their family, so it must outlive them, as these namespace constants
// do. The numbers after the title are the count edit, its spin and the largest number of channels:
// 301, 302 and 4 for Eagle.
const CChannelTablePage::Family kEagle{4102, u"#10054807:Device", 301, 302, 4, u"#10007502:<variable>",
                                       u"#10007503:One channel must be marked as variable.", u"#10054808:Eagle XLink",
                                       false};
const CChannelTablePage::Family kFenlow{1415, u"#10054812:Device", 101, 102, 16, u"#10006802:<variable>",
                                        u"#10006803:One channel must be marked as variable.", u"#10006804:Fenlow",
                                        false};
const CChannelTablePage::Family kHalvard{1408, u"#10054830:Device", 301, 302, 5, u"#10007502:<variable>",
                                         u"#10007503:One channel must be marked as variable.", u"#10007504:Halvard",
                                         true};

const DialogTemplate& FamilyTemplate(const CChannelTablePage::Family& f) {
  CPageTemplateBuilder b(f.templateId, f.title);
  if (f.halvard) {
    b.Radio(101, u"#18245:1200 baud", true).Radio(102, u"#18246:9600 baud", false);
    b.Radio(201, u"#15906:Liquid", true).Radio(202, u"#15907:Granular", false);
  }
  b.Spin(f.countEdit, f.spin, f.countEdit == 101 ? u"#16002:No. Channels" : u"#15902:Channels");
  b.Item({4000, kStatic, SS_LEFT, u"", 4, -1, 148, 90, 0, true}, 92);
  return b.Register();
}

}  // namespace

// ---- Eagle XLink, Fenlow, Halvard ------------------------------------------------------------

BEGIN_MESSAGE_MAP(CChannelTablePage, CDeviceSetupPage)
  ON_NOTIFY(UDN_DELTAPOS, 302, OnSpin)
  ON_NOTIFY(UDN_DELTAPOS, 102, OnSpin)
  ON_EN_CHANGE(301, OnCountChanged)
  ON_EN_CHANGE(101, OnCountChanged)
  ON_MESSAGE(kGridCellReleased, OnCellReleased)
END_MESSAGE_MAP()

CChannelTablePage::CChannelTablePage(const Family& family, int setupNumber, CIniFile* ini)
    : CDeviceSetupPage(FamilyTemplate(family).id, family.title, setupNumber, ini),
      m_family(family),
      m_rates(static_cast<size_t>(family.maxChannels), 0.0) {
  CreateArialFont(m_font, -12);
  // The channels are read when the page is made.
  EnsureLoaded();
}

// Writes m_rates by index without growing it, so the constructor must have sized it to the
// family's maximum. Channels beyond NumChannels are read too, so raising the count later brings
// back their stored rates. When several are marked the highest number wins; with none, channel 1
// is taken.
void CChannelTablePage::LoadValues() {
  m_count = static_cast<int>(ReadInt(u"NumChannels", u"-1", -1));
  for (int n = 1; n <= m_family.maxChannels; ++n) {
    bool variable = false;
    m_rates[static_cast<size_t>(n - 1)] = ReadChannel(n, variable);
    if (variable) m_variable = n;
  }
  if (m_variable < 1) m_variable = 1;
  if (m_family.halvard) {
    m_version = static_cast<int>(ReadInt(u"Version", u"1", 1));
    m_type = static_cast<int>(ReadInt(u"Type", u"0", 0));
  }
}

void CChannelTablePage::ShowValues() {
  if (m_family.halvard) {
    CheckRadio(101, 2, m_version);
    CheckRadio(201, 2, m_type);
  }
  if (!m_grid.GetSafeHwnd()) {
    CreateGrid(this, m_grid, 1);
    Header(m_grid, static_cast<HFONT>(m_font.GetSafeHandle()));
    m_grid.SetVertScrollRange(1, 1);
    m_grid.ShowVertScrollBar(false);
  }
  Refresh();
  // Refresh may have scrolled down to a newly inserted row, so the view goes back to channel 1
  // afterwards.
  m_grid.EnsureCellVisible(1, 0);
}

void CChannelTablePage::Refresh() {
  // Writing the edit raises its change notification, and OnCountChanged would call back into
  // Refresh; the flag makes it return at once. The count is limited before it is shown, so 20
  // entered for Fenlow becomes 16 in the edit too.
  m_refreshing = true;
  m_count = std::clamp(m_count, 1, m_family.maxChannels);
  SetText(m_family.countEdit, IntText(m_count));
  m_refreshing = false;
  if (!m_grid.GetSafeHwnd()) return;
  // The grid has one row more than there are channels, for the header. Going from 2 channels to 4
  // adds rows 3 and 4 and moves the view to row 3. Going down drops rows from the end, while
  // m_rates keeps their rates.
  int firstInserted = -1;
  while (m_grid.GetRowCount() > m_count + 1) m_grid.DeleteRow(m_grid.GetRowCount() - 1);
  while (m_grid.GetRowCount() < m_count + 1) {
    if (firstInserted < 0) firstInserted = m_grid.GetRowCount();
    m_grid.InsertRow(m_grid.GetRowCount());
  }
  const HFONT font = static_cast<HFONT>(m_font.GetSafeHandle());
  for (int r = 1; r <= m_count; ++r)
    FillRow(m_grid, font, r, IntText(r), r == m_variable, m_rates[static_cast<size_t>(r - 1)], m_family.variableText);
  const bool bar = m_grid.FitVertScrollBar();
  m_grid.SetColumnWidth(2, FreeWidth(m_grid, bar), false);
  if (firstInserted > 0) m_grid.EnsureCellVisible(firstInserted, 0);
  m_grid.InvalidateCells();
}

void CChannelTablePage::ReadRates() {
  if (!m_grid.GetSafeHwnd()) return;
  m_grid.CommitCurrentEdit(true);
  for (int r = 1; r <= m_count && r < m_grid.GetRowCount(); ++r) {
    double rate = 0;
    if (r != m_variable) m_grid.GetCellNumber(r, 2, rate, false);
    // The variable channel's rate is stored as 0, so when the mark moves from channel 1 to channel
    // 2, channel 1 comes back with a fixed rate of 0.
    m_rates[static_cast<size_t>(r - 1)] = r == m_variable ? 0 : rate;
  }
}

void CChannelTablePage::MarkVariable(int row) {
  ReadRates();
  if (row >= 1 && row <= m_count) m_variable = row;
  Refresh();
}

void CChannelTablePage::SetChannelCount(int count) {
  // This has to run with the old count, which matches the rows now in the grid; Refresh limits the
  // new one.
  ReadRates();
  m_count = count;
  Refresh();
}

LRESULT CChannelTablePage::OnCellReleased(WPARAM row, LPARAM column) {
  if (column == 1) MarkVariable(static_cast<int>(row));
  return 0;
}

void CChannelTablePage::OnSpin(NMHDR* header, LRESULT* result) {
  const auto* spin = reinterpret_cast<NMUPDOWN*>(header);
  if (static_cast<int>(spin->hdr.idFrom) == m_family.spin) SetChannelCount(m_count - spin->iDelta);
  *result = 0;
}

void CChannelTablePage::OnCountChanged() {
  if (m_refreshing) return;
  long count = m_count;
  if (ParseIntText(GetText(m_family.countEdit), count)) SetChannelCount(static_cast<int>(count));
}

bool CChannelTablePage::TakeValues(bool check) {
  ReadRates();
  if (m_family.halvard) {
    m_version = CheckedRadio(101, 2);
    m_type = CheckedRadio(201, 2);
  }
  // Lowering the count does not move the mark: with channel 4 marked and the count set to 2, the
  // marked row is gone and the user must mark another. With check false the values are accepted as
  // they are.
  if (check && m_variable > m_count) {
    Message(m_family.message, m_family.caption, MB_OK | MB_ICONINFORMATION);
    return false;
  }
  return true;
}

void CChannelTablePage::StoreValues() {
  if (m_family.halvard) {
    Write(u"Version", IntText(m_version));
    Write(u"Type", IntText(m_type));
  }
  Write(u"NumChannels", IntText(m_count));
  // Channels beyond the count are written too, so their rates survive a smaller count.
  for (int n = 1; n <= m_family.maxChannels; ++n)
    WriteChannel(n, n == m_variable, m_rates[static_cast<size_t>(n - 1)]);
}

// ---- Mid-Tech -------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CMidTechSetupPage, CDeviceSetupPage)
  ON_BN_CLICKED(101, OnMode)
  ON_BN_CLICKED(102, OnMode)
  ON_BN_CLICKED(201, OnVersion)
  ON_BN_CLICKED(202, OnVersion)
  ON_MESSAGE(kGridCellReleased, OnCellReleased)
END_MESSAGE_MAP()

namespace {
const DialogTemplate& MidTechTemplate() {
  static const DialogTemplate& t = CPageTemplateBuilder(1404, u"#10054826:Device")
                                       .Radio(101, u"#11902:Granular", true)
                                       .Radio(102, u"#11903:Liquid", false)
                                       .Radio(201, u"#11904:Ver 1", true)
                                       .Radio(202, u"#11905:Ver 5", false)
                                       .Heading(u"#11907:Datalink")
                                       .Combo(301, u"#11906:Baud Rate")
                                       .Item({4000, kStatic, SS_LEFT, u"", 4, -1, 148, 84, 0, true}, 86)
                                       .Register();
  return t;
}
constexpr const char16_t* kMidTechCaption = u"#10007304:Mid-Tech";
}  // namespace

CMidTechSetupPage::CMidTechSetupPage(int setupNumber, CIniFile* ini)
    : CDeviceSetupPage(MidTechTemplate().id, u"#10054826:Device", setupNumber, ini) {
  CreateArialFont(m_font, -12);
  EnsureLoaded();
}

void CMidTechSetupPage::LoadValues() {
  m_baud = static_cast<int>(ReadInt(u"Baud", u"9600", 9600));
  m_version = static_cast<int>(ReadInt(u"Version", u"0", 0));
  m_mode = static_cast<int>(ReadInt(u"Mode", u"-1", -1));
  // A negative mode means that the setup has none; controller type 12 then selects liquid and
  // anything else granular. StoreValues writes Mode, so this applies to setups this page has not
  // stored yet.
  if (m_mode < 0) m_mode = ReadInt(u"ControllerType", u"-1", -1) == 12 ? 1 : 0;
  if (m_mode >= 2) m_mode = 0;
  for (int n = 1; n <= 7; ++n) {
    bool variable = false;
    m_rates[n - 1] = ReadChannel(n, variable);
    // Keeps the first two marked channels and ignores further ones: with 2, 5 and 6 marked, the
    // list is 2 and 5. Channel 7, labelled "C" in both modes, is the default.
    if (variable && m_variable.size() < 2) m_variable.push_back(n);
  }
  if (m_variable.empty()) m_variable.push_back(7);
}

void CMidTechSetupPage::ShowValues() {
  CheckRadio(101, 2, m_mode);
  CheckRadio(201, 2, m_version);
  ComboFill(301, {{u"9600", 9600}, {u"19200", 19200}});
  ComboSelectValue(301, m_baud);
  // Must follow the radio buttons and the filling of the combo, since it reads the version from
  // the former and selects in the latter. For version 0 it replaces a stored 19200 with 9600 and
  // disables the combo.
  OnVersion();
  if (!m_grid.GetSafeHwnd()) {
    CreateGrid(this, m_grid, 8);
    m_grid.ShowVertScrollBar(false);
    Header(m_grid, static_cast<HFONT>(m_font.GetSafeHandle()));
    CRect client;
    m_grid.GetClientRect(&client);
    // The header and seven channels share the height evenly, so no vertical bar is needed: 160
    // pixels give rows of 20.
    for (int r = 0; r < 8; ++r) m_grid.SetRowHeight(r, std::max(1, static_cast<int>(client.Height()) / 8), false);
    m_grid.SetColumnWidth(2, FreeWidth(m_grid, false), false);
  }
  Refresh();
}

void CMidTechSetupPage::OnVersion() {
  const int version = CheckedRadio(201, 2);
  if (version == 0) ComboSelectValue(301, 9600);
  Enable(301, version == 1);
}

void CMidTechSetupPage::Refresh() {
  if (!m_grid.GetSafeHwnd()) return;
  const HFONT font = static_cast<HFONT>(m_font.GetSafeHandle());
  const char16_t* liquid[] = {u"1", u"2", u"3", u"4", u"5", u"6", u"C"};
  const char16_t* granular[] = {u"1", u"2", u"3", nullptr, u"L", nullptr, u"C"};
  for (int r = 1; r <= 7; ++r) {
    const char16_t* label = m_mode == 1 ? liquid[r - 1] : granular[r - 1];
    // Channels 4 and 6 do not exist in granular mode. Their rows turn blank and lose their marks,
    // but m_rates is left alone, so their fixed rates return when liquid is chosen again; the
    // marks do not.
    if (!label) {
      std::erase(m_variable, r);
      for (int c = 0; c < 3; ++c) {
        m_grid.SetCellType(r, c, kCellText, 8);
        m_grid.SetCellString(r, c, u"", false);
        m_grid.SetCellReadOnly(r, c, true);
        m_grid.SetCellFont(r, c, font);
      }
      continue;
    }
    const bool variable = std::find(m_variable.begin(), m_variable.end(), r) != m_variable.end();
    FillRow(m_grid, font, r, label, variable, m_rates[r - 1], u"#10007302:<variable>");
  }
  m_grid.InvalidateCells();
}

void CMidTechSetupPage::ReadRates() {
  if (!m_grid.GetSafeHwnd()) return;
  m_grid.CommitCurrentEdit(true);
  for (int r = 1; r <= 7; ++r) {
    const bool variable = std::find(m_variable.begin(), m_variable.end(), r) != m_variable.end();
    double rate = 0;
    // Blank rows hold a text cell, so their earlier rate is kept rather than overwritten with 0; a
    // variable row is stored as 0.
    if (!variable && m_grid.GetCell(r, 2) && m_grid.GetCell(r, 2)->type == kCellNumber)
      m_grid.GetCellNumber(r, 2, rate, false);
    else rate = variable ? 0 : m_rates[r - 1];
    m_rates[r - 1] = rate;
  }
}

void CMidTechSetupPage::MarkVariable(int row) {
  if (row < 1 || row > 7) return;
  ReadRates();
  // Without the module a click replaces the whole list with the clicked row. With it, a click on a
  // marked row clears that mark, and a third mark is refused with a warning that leaves the list
  // as it was.
  if (!IsMultiProductVraModuleOn()) {
    m_variable = {row};
  } else if (std::find(m_variable.begin(), m_variable.end(), row) != m_variable.end()) {
    std::erase(m_variable, row);
  } else if (m_variable.size() >= 2) {
    Message(u"#10054827:Too many channels marked as variable.", kMidTechCaption, MB_OK | MB_ICONWARNING);
    return;
  } else {
    m_variable.push_back(row);
  }
  Refresh();
}

LRESULT CMidTechSetupPage::OnCellReleased(WPARAM row, LPARAM column) {
  if (column == 1) MarkVariable(static_cast<int>(row));
  return 0;
}

void CMidTechSetupPage::OnMode() {
  // The rows still show the previous mode here, so its rates are saved before Refresh relabels or
  // blanks them.
  ReadRates();
  m_mode = CheckedRadio(101, 2) == 1 ? 1 : 0;
  Refresh();
}

bool CMidTechSetupPage::TakeValues(bool check) {
  ReadRates();
  // The lower limit keeps a negative button index out of the setup, where LoadValues would take a
  // Mode of -1 as absent.
  m_mode = std::max(0, CheckedRadio(101, 2));
  m_version = std::max(0, CheckedRadio(201, 2));
  m_baud = static_cast<int>(ComboValue(301, m_baud));
  if (check && m_variable.empty()) {
    Message(u"#10007303:One channel must be marked as variable.", kMidTechCaption, MB_OK | MB_ICONINFORMATION);
    return false;
  }
  return true;
}

void CMidTechSetupPage::StoreValues() {
  Write(u"Baud", IntText(m_baud));
  Write(u"Version", IntText(m_version));
  Write(u"Mode", IntText(m_mode));
  for (int n = 1; n <= 7; ++n)
    WriteChannel(n, std::find(m_variable.begin(), m_variable.end(), n) != m_variable.end(), m_rates[n - 1]);
}

// Returns null for a type that has no page here, so the caller must test the result. Types 11 and
// 12 give the same page, which is not told the type and takes its mode from the setup instead.
std::unique_ptr<CDeviceSetupPage> CreateChannelTablePage(int type, int setupNumber, CIniFile* ini) {
  switch (type) {
    case 42: return std::make_unique<CChannelTablePage>(kEagle, setupNumber, ini);
    case 21: return std::make_unique<CChannelTablePage>(kFenlow, setupNumber, ini);
    case 11:
    case 12: return std::make_unique<CMidTechSetupPage>(setupNumber, ini);
    default:
      if (type >= 13 && type <= 17) return std::make_unique<CChannelTablePage>(kHalvard, setupNumber, ini);
      return nullptr;
  }
}
