/*
 * Runs the modal sheet that edits the sampling grid settings, and a small dialog that sets just
 * the first sample id. Run hands its three pages a reference to one working copy; they fill their
 * controls from it in OnInitDialog, refuse bad input in OnKillActive and write back in OnOK. The
 * stored settings stay untouched until the sheet returns IDOK and IsChanged finds a difference
 * from the copy taken at the start. The first id dialog has no working copy: its OnOK writes
 * straight to the stored settings and saves them.
 */
#include "exchange/grid/sample_grid_sheet.h"

#include <algorithm>

#include "exchange/grid/sample_grid.h"
#include "foundation/text/decimal.h"
#include "foundation/text/translate.h"

namespace {

constexpr DWORD kRadio = BS_AUTORADIOBUTTON;
constexpr DWORD kCheck = BS_AUTOCHECKBOX;

// Control ids are local to a page: 201 is the X size here and the shapefile box on the Export
// page. WS_GROUP on 101 and on 211 splits the radio buttons into a shape pair and a unit pair, so
// a click in one pair leaves the other alone. OnInitDialog replaces the captions of 211 and 212.
const DialogTemplate kCreateTemplate{
    IDD_SAMPLE_GRID_CREATE,
    u"#11301:Create Sampling Grid",
    WS_CHILD,
    138,
    150,
    u"MS Sans Serif",
    8,
    {
        {-1, kStatic, SS_LEFT, u"#11308:Shape", 4, 4, 60, 10},
        {101, kButton, kRadio | WS_GROUP, u"#11302:Square", 8, 16, 60, 10},
        {102, kButton, kRadio, u"#11303:Rectangle", 70, 16, 64, 10},
        {-1, kStatic, SS_LEFT, u"#11309:Size", 4, 30, 60, 10},
        {301, kStatic, SS_LEFT, u"#11304:X", 4, 43, 10, 10},
        {201, kEdit, ES_AUTOHSCROLL, u"", 16, 42, 50, 12},
        {302, kStatic, SS_LEFT, u"#11305:Y", 70, 43, 10, 10},
        {202, kEdit, ES_AUTOHSCROLL, u"", 82, 42, 50, 12},
        {211, kButton, kRadio | WS_GROUP, u"#11306:meters", 8, 58, 60, 10},
        {212, kButton, kRadio, u"#11307:hectares", 70, 58, 64, 10},
        {-1, kStatic, SS_LEFT, u"#11310:Target Point Location", 4, 74, 130, 10},
        {401, kComboBox, CBS_DROPDOWNLIST | WS_VSCROLL, u"", 8, 86, 124, 60},
        {-1, kStatic, SS_LEFT, u"#18095:First Sample ID", 4, 104, 130, 10},
        {402, kEdit, ES_AUTOHSCROLL, u"", 8, 116, 124, 12},
    }};
const DialogTemplate kOptionsTemplate{IDD_SAMPLE_GRID_OPTIONS,
                                      u"#10054650:Options",
                                      WS_CHILD,
                                      138,
                                      150,
                                      u"MS Sans Serif",
                                      8,
                                      {
                                          {501, kButton, kRadio | WS_GROUP, u"#10054651:Ask for settings", 8, 8, 126, 10},
                                          {502, kButton, kRadio, u"#10054652:Automatically use these settings", 8, 22, 126, 10},
                                      }};
const DialogTemplate kExportTemplate{
    IDD_SAMPLE_GRID_EXPORT,
    u"#14301:Create Sampling Grid",
    WS_CHILD,
    138,
    150,
    u"MS Sans Serif",
    8,
    {
        {-1, kStatic, SS_LEFT, u"#14307:File Name", 4, 4, 130, 10},
        {301, kEdit, ES_AUTOHSCROLL, u"", 4, 16, 130, 12},
        {-1, kStatic, SS_LEFT, u"#14308:File Format", 4, 32, 130, 10},
        {201, kButton, kCheck, u"#14302:ArcView Shape File (shp)", 8, 44, 126, 10},
        {202, kButton, kCheck, u"#14303:MapInfo Interchange File (mif)", 8, 56, 126, 10},
        {-1, kStatic, SS_LEFT, u"#14309:Object Type", 4, 72, 130, 10},
        {1307, kButton, kCheck, u"#14304:Points", 8, 84, 126, 10},
        {1304, kButton, kCheck, u"#14305:Lines", 8, 96, 126, 10},
        {1308, kButton, kCheck, u"#14306:Polygons", 8, 108, 126, 10},
    }};
const DialogTemplate kFirstIdTemplate{IDD_FIRST_SAMPLE_ID,
                                      u"#18094:First Sample ID",
                                      WS_POPUP,
                                      156,
                                      60,
                                      u"MS Sans Serif",
                                      8,
                                      {
                                          {-1, kStatic, SS_LEFT, u"#18095:First Sample ID", 4, 24, 130, 10},
                                          {101, kEdit, ES_AUTOHSCROLL, u"", 4, 36, 130, 12},
                                      }};

bool IsChecked(CWnd* page, int id) { return page->IsDlgButtonChecked(id) == BST_CHECKED; }

void Complain(CWnd* owner, const char16_t* text, const char16_t* caption, UINT icon) {
  MessageBoxW(owner ? owner->GetSafeHwnd() : nullptr, TranslateText(text), TranslateText(caption), MB_OK | icon);
}

// A size text that reads as a number above zero.
bool IsValidSize(const CString& text) {
  // Trims a copy, so blanks around the number are accepted and the caller's text stays as typed.
  CString trimmed = text;
  trimmed.Trim();
  if (trimmed.IsEmpty()) return false;
  // ParseDecimal reads a number's beginning; anything after it is no size.
  const double value = ParseDecimal(trimmed.GetString());
  // Rejects what ParseDecimal would read past: "50m" gives 50 there but fails here on the m. "1e3"
  // passes, while a lone "e" has no digit and "-5" fails the test for a value above zero.
  bool digits = false;
  for (char16_t c : trimmed.view()) {
    if (c >= u'0' && c <= u'9') digits = true;
    else if (c != u'.' && c != u'-' && c != u'+' && c != u'e' && c != u'E') return false;
  }
  return digits && value > 0.0;
}

}  // namespace

// ---- Setup page ------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CSampleGridCreatePage, CCePage)
ON_BN_CLICKED(101, OnShape)
ON_BN_CLICKED(102, OnShape)
END_MESSAGE_MAP()

CSampleGridCreatePage::CSampleGridCreatePage(CSampleGridSettings& settings)
    : CCePage(IDD_SAMPLE_GRID_CREATE), m_settings(settings) {
  SetTemplate(&kCreateTemplate);
  SetTitle(TranslateText(u"#10054381:Setup"));
}

// As in MFC, the base OnInitDialog triggers this exchange, which attaches the edit members to
// their controls. OnInitDialog must therefore call its base before it uses m_sizeX or m_sizeY.
void CSampleGridCreatePage::DoDataExchange(CDataExchange* dx) {
  CCePage::DoDataExchange(dx);
  DDX_Control(dx, 201, m_sizeX);
  DDX_Control(dx, 202, m_sizeY);
  DDX_Control(dx, 402, m_startId);
}

BOOL CSampleGridCreatePage::OnInitDialog() {
  CCePage::OnInitDialog();
  StretchTemplateToClient(this, kCreateTemplate, 0, false);
  m_sizeX.SetNumbersFirst(true);
  m_sizeY.SetNumbersFirst(true);
  // A stored shape other than kGridRectangle shows as a square.
  CheckRadioButton(101, 102, m_settings.m_GridShape == kGridRectangle ? 102 : 101);
  CString text;
  // Three decimals are what survives a visit to this page: 12.34567 is shown as 12.346, and OnOK
  // reads that text back.
  text.Format(u"%.3lf", m_settings.m_GridSizeX);
  SetDlgItemText(201, text.GetString());
  text.Format(u"%.3lf", m_settings.m_GridSizeY);
  SetDlgItemText(202, text.GetString());
  // The measurement system changes the captions alone; the size numbers are shown as stored,
  // without conversion.
  const bool metric = IsMetric();
  SetDlgItemText(211, TranslateText(metric ? u"#10000901:meters" : u"#10000903:feet"));
  SetDlgItemText(212, TranslateText(metric ? u"#10000902:Hectares" : u"#10000904:Acres"));
  CheckRadioButton(211, 212, m_settings.m_SizeUnits == kSizeArea ? 212 : 211);
  CComboBox* list = static_cast<CComboBox*>(GetDlgItem(401));
  const struct {
    const char16_t* text;
    int pattern;
  } items[] = {{u"#10000905:Center", kPatternCentre},
               {u"#10000906:Stagger Parallel", kPatternStaggerParallel},
               {u"#10000907:Stagger Perpendicular", kPatternStaggerPerpendicular}};
  // The pattern value travels as item data, so the list order and the translated texts can change
  // without touching what is stored. A stored pattern that matches no item leaves the list without
  // a selection, and OnKillActive then asks for one.
  for (const auto& item : items) {
    const int index = list->AddString(TranslateText(item.text));
    list->SetItemData(index, static_cast<DWORD_PTR>(item.pattern));
    if (item.pattern == m_settings.m_Pattern) list->SetCurSel(index);
  }
  SetDlgItemText(402, m_settings.m_StartID.GetString());
  // Has to come after the radio buttons are set, because it reads the shape from button 102.
  ShowShapeControls();
  return TRUE;
}

// Adapts the page to the checked shape. A rectangle shows the X and Y captions and the Y field and
// hides the area unit; a square does the reverse. Called once at start and again on a click on
// either shape button.
void CSampleGridCreatePage::ShowShapeControls() {
  const bool rectangle = IsChecked(this, 102);
  GetDlgItem(211)->EnableWindow(TRUE);
  GetDlgItem(212)->ShowWindow(rectangle ? SW_HIDE : SW_SHOW);
  for (int id : {301, 302, 202}) GetDlgItem(id)->ShowWindow(rectangle ? SW_SHOW : SW_HIDE);
  // The area unit has just been hidden, so the choice must move off it. Going back to a square
  // shows the area unit again but leaves the length unit checked.
  if (rectangle) CheckRadioButton(211, 212, 211);
}

void CSampleGridCreatePage::OnShape() { ShowShapeControls(); }

// As in MFC, FALSE keeps this page active, so neither a tab change nor OK gets past a bad value.
// The checks run from top to bottom, and the first failure shows its message and puts the focus on
// the field concerned.
BOOL CSampleGridCreatePage::OnKillActive() {
  const UINT icon = MB_ICONEXCLAMATION;
  const char16_t* caption = u"#10000909:Create Sampling Grid";
  CString text;
  GetDlgItemText(201, text);
  if (!IsValidSize(text)) {
    Complain(this, u"#10054382:Please enter a valid size.", caption, icon);
    GetDlgItem(201)->SetFocus();
    return FALSE;
  }
  GetDlgItemText(202, text);
  // Y counts for a rectangle only; for a square its field is hidden and the user could not correct
  // it.
  if (IsChecked(this, 102) && !IsValidSize(text)) {
    Complain(this, u"#10054382:Please enter a valid size.", caption, icon);
    GetDlgItem(202)->SetFocus();
    return FALSE;
  }
  if (static_cast<CComboBox*>(GetDlgItem(401))->GetCurSel() < 0) {
    Complain(this, u"#10000908:Please pick a grid pattern.", caption, icon);
    GetDlgItem(401)->SetFocus();
    return FALSE;
  }
  GetDlgItemText(402, text);
  if (text.IsEmpty()) {
    Complain(this, u"#10054383:Please enter a valid starting ID.", caption, icon);
    GetDlgItem(402)->SetFocus();
    return FALSE;
  }
  return TRUE;
}

// Writes to the sheet's working copy, not to the stored settings. It relies on OnKillActive having
// accepted the values.
void CSampleGridCreatePage::OnOK() {
  CComboBox* list = static_cast<CComboBox*>(GetDlgItem(401));
  const int selected = list->GetCurSel();
  if (selected >= 0) m_settings.m_Pattern = static_cast<int>(list->GetItemData(selected));
  m_settings.m_GridShape = IsChecked(this, 102) ? kGridRectangle : kGridSquare;
  CString text;
  GetDlgItemText(201, text);
  m_settings.m_GridSizeX = ParseDecimal(text.GetString());
  // For a square the hidden Y field still holds the text set by OnInitDialog or typed earlier, so
  // the Y size is carried along for a later rectangle.
  GetDlgItemText(202, text);
  m_settings.m_GridSizeY = ParseDecimal(text.GetString());
  // ShowShapeControls unchecks 212 for a rectangle, so a rectangle is stored with kSizeLength.
  m_settings.m_SizeUnits = IsChecked(this, 212) ? kSizeArea : kSizeLength;
  GetDlgItemText(402, text);
  m_settings.m_StartID = text;
}

// ---- Options page ----------------------------------------------------------------------------

CSampleGridOptionsPage::CSampleGridOptionsPage(CSampleGridSettings& settings)
    : CCePage(IDD_SAMPLE_GRID_OPTIONS), m_settings(settings) {
  SetTemplate(&kOptionsTemplate);
  SetTitle(TranslateText(u"#10054384:Options"));
}

BOOL CSampleGridOptionsPage::OnInitDialog() {
  CCePage::OnInitDialog();
  StretchTemplateToClient(this, kOptionsTemplate, 0, false);
  // With 502 checked, StartSampleGrid passes the flag on as skipSheet and the next grid starts
  // without this sheet.
  CheckRadioButton(501, 502, m_settings.m_AutoSettings ? 502 : 501);
  return TRUE;
}

void CSampleGridOptionsPage::OnOK() { m_settings.m_AutoSettings = IsChecked(this, 502); }

// ---- Export page -----------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CSampleGridExportPage, CCePage)
ON_BN_CLICKED(201, EnableTypes)
END_MESSAGE_MAP()

CSampleGridExportPage::CSampleGridExportPage(CSampleGridSettings& settings, const CString& baseName)
    : CCePage(IDD_SAMPLE_GRID_EXPORT), m_settings(settings), m_baseName(baseName) {
  SetTemplate(&kExportTemplate);
  SetTitle(TranslateText(u"#10054385:Export"));
}

BOOL CSampleGridExportPage::OnInitDialog() {
  CCePage::OnInitDialog();
  StretchTemplateToClient(this, kExportTemplate, 0, false);
  // Subclassing needs the control's window to exist, so it follows the base OnInitDialog.
  m_fileName.SubclassDlgItem(301, this);
  // A mode of zero means nothing has been chosen yet and is shown as a shapefile of points. The
  // stored value changes only through OnOK.
  const int mode = m_settings.m_ExportMode ? m_settings.m_ExportMode : kGridShapefile | kGridPoints;
  const struct {
    int id;
    int bit;
  } boxes[] = {{201, kGridShapefile}, {202, kGridMapInfo}, {1307, kGridPoints}, {1304, kGridLines}, {1308, kGridPolygons}};
  for (const auto& box : boxes) CheckDlgButton(box.id, (mode & box.bit) ? BST_CHECKED : BST_UNCHECKED);
  // A base name of \Jobs\North shows as \Jobs\North_Grid.
  if (!m_baseName.IsEmpty()) SetDlgItemText(301, (m_baseName + u"_Grid").GetString());
  EnableTypes();
  return TRUE;
}

// Greys the object types while no shapefile is wanted. Their check marks stay, so they return
// unchanged with the shapefile box, and ModeFromBoxes still counts them.
void CSampleGridExportPage::EnableTypes() {
  const bool shapefile = IsChecked(this, 201);
  for (int id : {1307, 1304, 1308}) GetDlgItem(id)->EnableWindow(shapefile);
}

// Adds up the mode bits of the checked boxes. A shapefile without an object type gives 0 even when
// MapInfo is checked too; MapInfo alone gives just kGridMapInfo. With neither format checked the
// result can still hold object type bits, so a caller has to test the formats separately.
int CSampleGridExportPage::ModeFromBoxes() {
  int mode = 0;
  if (IsChecked(this, 1307)) mode |= kGridPoints;
  if (IsChecked(this, 1304)) mode |= kGridLines;
  if (IsChecked(this, 1308)) mode |= kGridPolygons;
  if (IsChecked(this, 202)) mode |= kGridMapInfo;
  if (IsChecked(this, 201)) {
    if (!(mode & (kGridPoints | kGridLines | kGridPolygons))) return 0;
    mode |= kGridShapefile;
  }
  return mode;
}

BOOL CSampleGridExportPage::OnKillActive() {
  const char16_t* caption = u"#10001005:Create Sample Grid";
  // Tested first because ModeFromBoxes does not report a missing format: points alone would give a
  // mode other than zero.
  if (!IsChecked(this, 201) && !IsChecked(this, 202)) {
    Complain(this, u"#10001006:Please pick a format for the sample grid.", caption, MB_ICONSTOP);
    return FALSE;
  }
  if (ModeFromBoxes() == 0) {
    Complain(this, u"#10001004:Please pick an object type for the sample grid.", caption, MB_ICONSTOP);
    return FALSE;
  }
  return TRUE;
}

void CSampleGridExportPage::OnOK() { m_settings.m_ExportMode = ModeFromBoxes(); }

// ---- the sheet -------------------------------------------------------------------------------

CSampleGridSheet::CSampleGridSheet(CWnd* parent, const CString& baseName)
    : m_parent(parent),
      m_baseName(baseName),
      m_working(GetAppSettings()->m_sampleGrid),
      m_start(GetAppSettings()->m_sampleGrid) {}

// The pages live on this stack frame and are declared before the sheet that gets their addresses,
// so they outlast it. Cancelling drops the edits together with m_working.
int CSampleGridSheet::Run() {
  CSampleGridCreatePage create(m_working);
  CSampleGridOptionsPage options(m_working);
  CSampleGridExportPage exportPage(m_working, m_baseName);
  CCeSheet sheet(TranslateText(u"#10054380:Sample Grid Settings"), m_parent);
  sheet.AddPage(&create);
  sheet.AddPage(&options);
  sheet.AddPage(&exportPage);
  if (sheet.DoModal() != IDOK) return 2;
  // OK without a change still returns 1, but skips the copy and the save. With a change the whole
  // structure is copied, including fields that IsChanged does not compare.
  if (IsChanged()) {
    GetAppSettings()->m_sampleGrid = m_working;
    SaveAppSettings();
  }
  return 1;
}

// Compares the eight fields that the pages can edit. A field added to a page has to be added here
// as well, or a change to it alone would not be saved.
bool CSampleGridSheet::IsChanged() const {
  return m_working.m_AutoSettings != m_start.m_AutoSettings || m_working.m_ExportMode != m_start.m_ExportMode ||
         m_working.m_GridShape != m_start.m_GridShape || m_working.m_Pattern != m_start.m_Pattern ||
         m_working.m_SizeUnits != m_start.m_SizeUnits || m_working.m_StartID != m_start.m_StartID ||
         m_working.m_GridSizeX != m_start.m_GridSizeX || m_working.m_GridSizeY != m_start.m_GridSizeY;
}

// ---- First Sample ID -------------------------------------------------------------------------

CFirstSampleIdDlg::CFirstSampleIdDlg(CWnd* parent) : CCeDialog(IDD_FIRST_SAMPLE_ID, parent) {
  SetTemplate(&kFirstIdTemplate);
}

// The template pointer is tested before it is used, so without one the dialog opens unstretched.
// The edit is attached before its text is set.
BOOL CFirstSampleIdDlg::OnInitDialog() {
  CCeDialog::OnInitDialog();
  if (const DialogTemplate* t = GetTemplate()) StretchTemplateToClient(this, *t, 0, false);
  m_edit.SubclassDlgItem(101, this);
  SetDlgItemText(101, GetAppSettings()->m_sampleGrid.m_StartID.GetString());
  return TRUE;
}

// Returning without EndDialog keeps the dialog open on an empty id. On success the id is stored
// before the dialog closes, since RenumberPoints reads it from the settings once DoModal returns.
void CFirstSampleIdDlg::OnOK() {
  CString text;
  GetDlgItemText(101, text);
  if (text.IsEmpty()) {
    Complain(this, u"#10054383:Please enter a valid starting ID.", u"#10000909:Create Sampling Grid",
             MB_ICONEXCLAMATION);
    GetDlgItem(101)->SetFocus();
    return;
  }
  GetAppSettings()->m_sampleGrid.SetStartID(text);
  SaveAppSettings();
  EndDialog(IDOK);
}
