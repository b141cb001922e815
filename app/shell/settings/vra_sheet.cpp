/*
 * Builds the advanced options sheet for rate logging and applies it on OK. The general, target and
 * log pages edit one shared copy of the rate-logging settings, which RunAdvancedVraOptions writes
 * back only when the sheet ends with IDOK. The booms page works differently: its OnApply writes
 * straight to the application settings and to an active log layer. Boom edges are kept in whole
 * centimetres from the GPS position and are turned into widths plus a centre offset, or into
 * inches, only for display. Legend colours go to their own files as soon as the colour dialog is
 * confirmed.
 */
#include "app/shell/settings/vra_sheet.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "foundation/settings/accessors.h"
#include "foundation/settings/modules.h"
#include "foundation/text/text_utils.h"
#include "foundation/text/translate.h"
#include "mapdoc/dialogs/legend_dialogs.h"
#include "mapdoc/layers/map_document.h"
#include "mapdoc/legend/legend.h"
#include "mapdoc/logs/log_layer.h"
#include "mapdoc/objects/boom_sections.h"

using namespace settings_ui;

namespace {

// BS_MULTILINE lets the long labels wrap inside their taller boxes.
constexpr DWORD kCheck = BS_AUTOCHECKBOX | BS_MULTILINE | WS_TABSTOP;
constexpr const char16_t* kTargetLegend = u".\\VRADefLegend.lgd";
constexpr const char16_t* kLogLegend = u".\\VRALogDefLegend.lgd";

const DialogTemplate kGeneralTemplate{
    IDD_VRA_GENERAL, u"#16601:Advanced VRA Options", WS_POPUP, 156, 80, u"MS Sans Serif", 8,
    {
        {-1, kButton, BS_GROUPBOX, u"#16609:Advanced VRA Options", 4, 2, 148, 70},
        {102, kButton, kCheck, u"#16603:Only log data when boom or spreader switch is ON.", 10, 12, 140, 20},
        {103, kButton, kCheck, u"#20017:Beep when changing target zones", 10, 34, 140, 16},
        {104, kButton, kCheck, u"#10054588:Skip logging as applied data", 10, 52, 140, 16},
    }};
DialogTemplateRegistrar g_general(kGeneralTemplate);

// The radio buttons 201 and 202 need consecutive ids, since CheckRadioButton works on a range. The
// label 304, edit 302 and spin control 303 go with button 202.
const DialogTemplate kTargetTemplate{
    IDD_VRA_TARGET, u"#16601:Advanced VRA Options", WS_POPUP, 156, 80, u"MS Sans Serif", 8,
    {
        {-1, kButton, BS_GROUPBOX, u"#18211:Target Layer Colors", 4, 2, 148, 70},
        {201, kButton, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, u"#18221:Use Set Legend", 10, 14, 80, 12},
        {301, kButton, BS_PUSHBUTTON | WS_TABSTOP, u"#18222:Colors", 96, 13, 50, 14},
        {202, kButton, BS_AUTORADIOBUTTON, u"#16605:Use Calculated Legend", 10, 32, 130, 12},
        {304, kStatic, SS_LEFT, u"#16607:Number of Colors:", 18, 50, 70, 10},
        {302, kEdit, WS_BORDER | WS_TABSTOP | ES_NUMBER, u"", 90, 48, 30, 12},
        {303, kUpDown, 0, u"", 120, 48, 12, 12},
    }};
DialogTemplateRegistrar g_target(kTargetTemplate);

// The ids 203 to 205 follow the order of the display types 0 to 2; the page converts between them
// by adding or subtracting 203.
const DialogTemplate kLogTemplate{
    IDD_VRA_LOG, u"#16601:Advanced VRA Options", WS_POPUP, 156, 80, u"MS Sans Serif", 8,
    {
        {-1, kButton, BS_GROUPBOX, u"#18208:Log Layer Display", 4, 2, 148, 70},
        {203, kButton, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, u"#18209:Rate Map (points)", 10, 14, 136, 12},
        {204, kButton, BS_AUTORADIOBUTTON, u"#18210:Coverage Map (paths)", 10, 28, 136, 12},
        {205, kButton, BS_AUTORADIOBUTTON, u"#20005:Boom Sections (polygons)", 10, 42, 136, 12},
        {305, kButton, BS_PUSHBUTTON | WS_TABSTOP, u"#18220:Colors", 96, 56, 50, 14},
    }};
DialogTemplateRegistrar g_log(kLogTemplate);

// The empty text 201 only reserves room: OnInitDialog puts the grid over its rectangle.
const DialogTemplate kBoomsTemplate{IDD_VRA_BOOMS, u"#16601:Advanced VRA Options", WS_POPUP, 156, 140, u"MS Sans Serif", 8,
                                    {
                                        {-1, kStatic, SS_LEFT, u"#20010:Type:", 4, 6, 40, 10},
                                        {101, kComboBox, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, u"", 60, 4, 92, 80},
                                        {-1, kStatic, SS_LEFT, u"#20011:Booms:", 4, 22, 40, 10},
                                        {102, kComboBox, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, u"", 60, 20, 40, 120},
                                        {-1, kStatic, SS_LEFT, u"#20012:GPS Center Offset", 4, 38, 64, 10},
                                        {103, kEdit, WS_BORDER | WS_TABSTOP, u"", 70, 36, 40, 12},
                                        {201, kStatic, SS_LEFT, u"", 4, 52, 148, 84, 0, true},
                                    }};
DialogTemplateRegistrar g_booms(kBoomsTemplate);

// Gives null when there is no document, no active log layer, or one of another class; callers then
// work with the settings alone.
CLogLayer* ActiveLogLayer() {
  CMapDocument* document = GetMapDocument();
  return document ? dynamic_cast<CLogLayer*>(document->GetActiveLogLayer()) : nullptr;
}

// Loads a legend file, lets the user change its colours and saves it back on OK.
void EditLegendFile(CWnd* parent, const char16_t* file) {
  CLegend legend;
  legend.Load(file);
  CLegendColorsDlg dialog(parent, legend);
  // The file is written here and not with the sheet's OK, so cancelling the sheet later does not
  // bring the old colours back.
  if (dialog.DoModal() == IDOK) legend.Save(file);
}

CString Integer(long value) {
  CString text;
  text.Format(u"%ld", value);
  return text;
}

}  // namespace

// ---- general ----------------------------------------------------------------------------------

CVraGeneralPage::CVraGeneralPage(CRateLogSettings& copy)
    : CSettingsSheetPage(kGeneralTemplate, u"#10048936:General"), m_copy(copy) {}

BOOL CVraGeneralPage::OnInitDialog() {
  CSettingsSheetPage::OnInitDialog();
  SetChecked(this, 102, m_copy.m_SwathSwitchEnabled);
  SetChecked(this, 103, m_copy.m_BeepOnZoneChange);
  SetChecked(this, 104, m_copy.m_AsAppliedOff);
  return TRUE;
}

BOOL CVraGeneralPage::OnApply() {
  // A page without a window has no controls to read, so the copy keeps its values and the apply
  // still counts as done.
  if (!GetSafeHwnd()) return TRUE;
  m_copy.m_SwathSwitchEnabled = IsChecked(this, 102);
  m_copy.m_BeepOnZoneChange = IsChecked(this, 103);
  m_copy.m_AsAppliedOff = IsChecked(this, 104);
  return TRUE;
}

// ---- target -----------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CVraTargetPage, CSettingsSheetPage)
  ON_BN_CLICKED(201, ApplyEnableRules)
  ON_BN_CLICKED(202, ApplyEnableRules)
  ON_BN_CLICKED(301, OnColors)
  ON_NOTIFY(UDN_DELTAPOS, 303, OnSpin)
END_MESSAGE_MAP()

CVraTargetPage::CVraTargetPage(CRateLogSettings& copy)
    : CSettingsSheetPage(kTargetTemplate, u"#10048938:Target"), m_copy(copy) {}

BOOL CVraTargetPage::OnInitDialog() {
  CSettingsSheetPage::OnInitDialog();
  m_keyboardEdits.Attach(this, m_template);
  // DefaultLegend holds the calculated legend's choice.
  CheckRadioButton(201, 202, m_copy.m_DefaultLegend ? 202 : 201);
  SetText(this, 302, Integer(m_copy.m_AutoLegendNumColors));
  ApplyEnableRules();
  return TRUE;
}

// The colour button edits the set legend and the number of colours shapes the calculated one, so
// exactly one side is enabled at a time.
void CVraTargetPage::ApplyEnableRules() {
  const bool calculated = IsChecked(this, 202);
  Enable(this, 301, !calculated);
  for (int id : {302, 303, 304}) Enable(this, id, calculated);
}

// The text field holds the number, not the spin control's own position. Subtracting the delta
// means that -1 turns 4 into 5, while at 10 the clamp holds the value. A result of 0 lets the
// control accept the step.
void CVraTargetPage::OnSpin(NMHDR* header, LRESULT* result) {
  int colours = ParseIntegerPart(GetText(this, 302).GetString());
  colours -= reinterpret_cast<const NMUPDOWN*>(header)->iDelta;
  colours = std::clamp(colours, 1, 10);
  SetText(this, 302, Integer(colours));
  *result = 0;
}

void CVraTargetPage::OnColors() { EditLegendFile(this, kTargetLegend); }

void CVraTargetPage::DoDataExchange(CDataExchange* dx) {
  CSettingsSheetPage::DoDataExchange(dx);
  DDV_NumberText(dx, 302, NumberText::kWhole);
}

BOOL CVraTargetPage::OnApply() {
  if (!GetSafeHwnd()) return TRUE;
  m_copy.m_DefaultLegend = IsChecked(this, 202);
  // The range is enforced here for typed numbers, which never pass through OnSpin: 25 is stored as
  // 10 and 0 as 1.
  m_copy.m_AutoLegendNumColors = std::clamp(ParseIntegerPart(GetText(this, 302).GetString()), 1, 10);
  return TRUE;
}

// ---- log --------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CVraLogPage, CSettingsSheetPage)
  ON_BN_CLICKED(305, OnColors)
END_MESSAGE_MAP()

CVraLogPage::CVraLogPage(CRateLogSettings& copy) : CSettingsSheetPage(kLogTemplate, u"#10048937:Log"), m_copy(copy) {}

// Without the module the polygon button is hidden, and a stored type 2 is shown as type 1, so that
// a visible button is checked. A type outside 0 to 2 checks none.
BOOL CVraLogPage::OnInitDialog() {
  CSettingsSheetPage::OnInitDialog();
  const bool vra = IsVraModuleOn();
  Show(this, 205, vra);
  int type = m_copy.m_DisplayType;
  if (!vra && type == 2) type = 1;
  if (type >= 0 && type <= 2) CheckRadioButton(203, 205, 203 + type);
  return TRUE;
}

void CVraLogPage::OnColors() { EditLegendFile(this, kLogLegend); }

BOOL CVraLogPage::OnApply() {
  if (!GetSafeHwnd()) return TRUE;
  const int radio = GetCheckedRadioButton(203, 205);
  // GetCheckedRadioButton gives 0 when no button is checked, and the stored type then stays;
  // otherwise 204, for example, is stored as 1.
  if (radio) m_copy.m_DisplayType = radio - 203;
  return TRUE;
}

// ---- booms ------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CVraBoomsPage, CSettingsSheetPage)
  ON_CBN_SELCHANGE(101, OnTypeOrCount)
  ON_CBN_SELCHANGE(102, OnTypeOrCount)
END_MESSAGE_MAP()

CVraBoomsPage::CVraBoomsPage() : CSettingsSheetPage(kBoomsTemplate, u"#10049059:Booms") {}

// Both conversions round to the nearest whole unit, with halves going up. Going there and back can
// move a value: 100 cm becomes 39 in, and 39 in becomes 99 cm.
int CVraBoomsPage::CmToInches(int cm) { return static_cast<int>(std::floor(cm * 0.39370078740157477 + 0.5)); }
int CVraBoomsPage::InchesToCm(int inches) { return static_cast<int>(std::floor(inches * 2.54 + 0.5)); }

// Gives the GPS position relative to the middle of the outermost edges, hence the minus sign. It
// searches for the extremes because booms may be unordered or overlap. Edges {-300, 0} and {0,
// 500} span -300 to 500, so the centre is at 100 and the offset is -100. No booms give 0.
int CVraBoomsPage::CentreOffset(const std::vector<BoomEdge>& booms) {
  if (booms.empty()) return 0;
  int left = INT_MAX, right = INT_MIN;
  for (const BoomEdge& b : booms) {
    left = std::min(left, b.left);
    right = std::max(right, b.right);
  }
  return -(left + right) / 2;
}

// Lays the widths end to end around the centre that the offset gives. For type 0, widths 300 and
// 500 with offset -100 start at 100 - 400 = -300 and give {-300, 0} and {0, 500}, the edges
// CentreOffset would turn into -100 again. A negative width counts as 0.
std::vector<BoomEdge> CVraBoomsPage::EdgesFromWidths(int type, const std::vector<int>& widths, int centreOffset) {
  int total = 0;
  for (int w : widths) total += std::max(w, 0);
  // The offset is the GPS's distance from the booms' centre, so the booms'
  // centre lies at its negation: laid out again, the booms come back where
  // they were.
  int start = (type == 0 ? -centreOffset : centreOffset) - total / 2;
  std::vector<BoomEdge> edges;
  for (int w : widths) {
    w = std::max(w, 0);
    // Other types are laid out in mirror image, so the first boom is the rightmost and left still
    // comes before right. Widths 500 and 300 with offset -100 start at -500 and give {0, 500},
    // then {-300, 0}.
    edges.push_back(type == 0 ? BoomEdge{start, start + w} : BoomEdge{-(start + w), -start});
    start += w;
  }
  return edges;
}

BOOL CVraBoomsPage::OnInitDialog() {
  CSettingsSheetPage::OnInitDialog();
  m_keyboardEdits.Attach(this, m_template);
  const CAdvancedVraSettings& vra = GetAppSettings()->m_advancedVra;
  m_type = vra.m_BoomType;
  m_source.clear();
  // The booms of an active log layer take precedence over those in the settings, so the page shows
  // what that log uses.
  if (CLogLayer* layer = ActiveLogLayer()) {
    m_type = layer->GetBoomType();
    for (int i = 0; i < layer->GetSectionCount(); ++i)
      m_source.push_back({layer->GetSections()[i][0], layer->GetSections()[i][1]});
  } else {
    for (int i = 0; i < vra.m_BoomOffsets.m_count; ++i)
      m_source.push_back({vra.m_BoomOffsets.m_pairs[i][0], vra.m_BoomOffsets.m_pairs[i][1]});
  }
  for (const char16_t* t : {u"#10049063:Ordered left to right", u"#10049064:Ordered right to left",
                            u"#10049065:Unordered or overlapping"})
    ComboAdd(this, 101, TranslateText(t), static_cast<DWORD_PTR>(ComboCount(this, 101)));
  // The blank entry at index 0 makes the index of every later entry equal to its number of booms,
  // so the selection can be used directly as the count.
  ComboAdd(this, 102, u"", 0);
  for (int n = 1; n <= CBoomOffsets::kMaxPairs; ++n) ComboAdd(this, 102, Integer(n), static_cast<DWORD_PTR>(n));
  SendDlgItemMessage(101, CB_SETCURSEL, static_cast<WPARAM>(std::clamp(m_type, 0, 2)));
  // A layer with more sections than the list offers is shown with the largest count.
  SendDlgItemMessage(102, CB_SETCURSEL, static_cast<WPARAM>(std::min<size_t>(m_source.size(), CBoomOffsets::kMaxPairs)));
  const int offset = CentreOffset(m_source);
  // m_source stays in centimetres; only the text is converted.
  SetText(this, 103, Integer(IsMetric() ? offset : CmToInches(offset)));
  CRect place;
  if (CWnd* placeholder = GetDlgItem(201)) {
    placeholder->GetWindowRect(&place);
    // The grid is created as a child of this page, so the screen rectangle must first become
    // client coordinates.
    ScreenToClient(&place);
  }
  m_grid.Create(WS_VISIBLE, place.left, place.top, place.right, place.bottom, this, 201);
  m_grid.SetOwnerWindow(this);
  // Comes after both combo selections are set, because BuildGrid reads the type and the count from
  // them.
  BuildGrid();
  return TRUE;
}

void CVraBoomsPage::OnTypeOrCount() { BuildGrid(); }

// Fills the grid anew from m_source, the booms found when the page opened, and not from numbers
// typed since. Rows beyond that list start with zeros.
void CVraBoomsPage::BuildGrid() {
  const int type = std::max(0, ComboSelection(this, 101));
  // Type 2 gives left and right edges directly, so a centre offset has no part in it.
  Enable(this, 103, type != 2);
  // The blank entry, index 0, and a missing selection both give one row.
  const int count = std::clamp(ComboSelection(this, 102), 1, CBoomOffsets::kMaxPairs);
  const bool metric = IsMetric();
  auto shown = [&](int cm) { return metric ? cm : CmToInches(cm); };
  m_grid.DeleteAllCells();
  m_grid.SetSize(count + 1, 4);
  m_grid.SetFixedRows(1);
  CRect client;
  m_grid.GetClientRect(&client);
  // The two outer columns take 30 each and the rest goes to the numbers. With a client width of
  // 201, 141 is left: type 2 splits it into 70 and 71, and the other types use 141 for the width.
  const int free = std::max(40, client.Width() - 60);
  m_grid.SetColumnWidth(0, 30, false);
  m_grid.SetColumnWidth(1, type == 2 ? free / 2 : free, false);
  // A width of 0 hides the right-edge column for ordered types but keeps the unit in column 3 for
  // both layouts.
  m_grid.SetColumnWidth(2, type == 2 ? free - free / 2 : 0, false);
  m_grid.SetColumnWidth(3, 30, false);
  const char16_t* headers[] = {u"#10049060:No.", type == 2 ? u"#10049061:Left" : u"#10049066:Width",
                               u"#10049062:Right", u""};
  for (int c = 0; c < 4; ++c) {
    m_grid.SetCellType(0, c, kCellText, 32);
    m_grid.SetCellString(0, c, TranslateText(headers[c]), false);
    m_grid.SetCellReadOnly(0, c, true);
  }
  for (int row = 1; row <= count; ++row) {
    const BoomEdge edge = row - 1 < static_cast<int>(m_source.size()) ? m_source[static_cast<size_t>(row - 1)] : BoomEdge{};
    m_grid.SetCellType(row, 0, kCellText, 8);
    m_grid.SetCellString(row, 0, Integer(row), false);
    m_grid.SetCellReadOnly(row, 0, true);
    m_grid.SetCellType(row, 1, kCellNumber, 0);
    m_grid.SetCellDecimals(row, 1, 0);
    m_grid.SetCellType(row, 2, kCellNumber, 0);
    m_grid.SetCellDecimals(row, 2, 0);
    if (type == 2) {
      m_grid.SetCellNumber(row, 1, shown(edge.left), false);
      m_grid.SetCellNumber(row, 2, shown(edge.right), false);
    } else {
      m_grid.SetCellNumber(row, 1, shown(edge.right - edge.left), false);
    }
    m_grid.SetCellType(row, 3, kCellText, 8);
    m_grid.SetCellString(row, 3, metric ? u"cm" : u"in", false);
    m_grid.SetCellReadOnly(row, 3, true);
  }
  m_grid.FitVertScrollBar();
  m_grid.InvalidateCells();
}

void CVraBoomsPage::DoDataExchange(CDataExchange* dx) {
  CSettingsSheetPage::DoDataExchange(dx);
  DDV_NumberText(dx, 103, NumberText::kSignedWhole);
}

BOOL CVraBoomsPage::OnApply() {
  if (!GetSafeHwnd()) return TRUE;
  // Takes over a number still being typed in a cell; without this the reads below would miss it.
  m_grid.CommitCurrentEdit(true);
  const int type = std::max(0, ComboSelection(this, 101));
  // The heading row is not a boom. BuildGrid limits the rows, so the count stays within kMaxPairs,
  // which the copy into m_pairs below relies on.
  const int count = m_grid.GetRowCount() - 1;
  const bool metric = IsMetric();
  auto toCm = [&](double value) {
    // Rounds in the unit shown before converting: 2.4 in becomes 2 in, which is stored as 5 cm.
    const int whole = static_cast<int>(std::floor(value + 0.5));
    return metric ? whole : InchesToCm(whole);
  };
  std::vector<BoomEdge> edges;
  if (type == 2) {
    for (int row = 1; row <= count; ++row) {
      double left = 0, right = 0;
      m_grid.GetCellNumber(row, 1, left, false);
      m_grid.GetCellNumber(row, 2, right, false);
      BoomEdge e{toCm(left), toCm(right)};
      // A right edge below the left one is raised to it: 50 and 20 become {50, 50}, a boom of no
      // width rather than a negative one.
      e.right = std::max(e.right, e.left);
      edges.push_back(e);
    }
  } else {
    std::vector<int> widths;
    for (int row = 1; row <= count; ++row) {
      double width = 0;
      m_grid.GetCellNumber(row, 1, width, false);
      widths.push_back(std::max(0, toCm(width)));
    }
    const int offset = toCm(ParseIntegerPart(GetText(this, 103).GetString()));
    edges = EdgesFromWidths(type, widths, offset);
  }
  std::vector<std::int32_t> flat;
  // Lays the pairs out as left, right, left, right: {-300, 0} and {0, 500} become -300, 0, 0, 500,
  // with n counting pairs and not numbers.
  for (const BoomEdge& e : edges) flat.insert(flat.end(), {e.left, e.right});
  const int n = static_cast<int>(edges.size());
  BuildSectionTables(n, flat.data());
  if (CLogLayer* layer = ActiveLogLayer()) layer->SetBoomOffsets(type, n, flat.data());
  CAdvancedVraSettings& vra = GetAppSettings()->m_advancedVra;
  vra.m_BoomType = type;
  // Starts from a new object so that pairs of an earlier, longer list do not remain behind the new
  // ones. The settings are updated with or without a log layer, and RunAdvancedVraOptions saves
  // them after OK.
  vra.m_BoomOffsets = CBoomOffsets{};
  vra.m_BoomOffsets.m_count = n;
  for (int i = 0; i < n; ++i) {
    vra.m_BoomOffsets.m_pairs[i][0] = edges[static_cast<size_t>(i)].left;
    vra.m_BoomOffsets.m_pairs[i][1] = edges[static_cast<size_t>(i)].right;
  }
  return TRUE;
}

// ---- the sheet --------------------------------------------------------------------------------

CAdvancedVraSheet::CAdvancedVraSheet(CWnd* parent)
    : CCeSheet(TranslateText(u"#16601:Advanced VRA Options"), parent),
      m_copy(GetAppSettings()->m_rateLogging),
      m_general(m_copy),
      m_target(m_copy),
      m_log(m_copy) {}

// Returns 1 when the sheet was confirmed and 2 otherwise. The pages are members of the sheet, so
// only pointers are added, and the booms page joins only with the module on.
int RunAdvancedVraOptions(CAdvancedVraSheet& sheet) {
  sheet.AddPage(&sheet.m_general);
  sheet.AddPage(&sheet.m_target);
  sheet.AddPage(&sheet.m_log);
  if (IsVraModuleOn()) sheet.AddPage(&sheet.m_booms);
  if (sheet.DoModal() != IDOK) return 2;
  // Replaces the whole rate-logging record with the copy taken when the sheet was constructed, and
  // saves it together with any booms already applied.
  GetAppSettings()->m_rateLogging = sheet.m_copy;
  SaveAppSettings();
  const int display = sheet.m_copy.m_DisplayType;
  SetLogDisplayType(display);
  // Type 0, the rate map, is coloured from the log legend file, so the active layer loads it again
  // and picks up colours changed on the log page. Without a document or an active log layer
  // nothing is loaded.
  if (display == 0) {
    if (CLayer* layer = GetMapDocument() ? GetMapDocument()->GetActiveLogLayer() : nullptr)
      layer->GetLegend().Load(kLogLegend);
  }
  return 1;
}
