/*
 * Lays out the controls of the display dialogs as static templates and moves values between those
 * controls and the application settings. A constructor copies the stored number into a member,
 * OnInitDialog loads lists, swatches and check boxes from the settings, and DoDataExchange carries
 * the number to and from its edit box. Selecting a colour changes just the swatches; the settings
 * stay untouched until OnOK has read valid controls, after which Finish saves and closes. Layout
 * and code are tied together by bare control ids, which are unique within one dialog but mean
 * different things in another, so an id changed in a layout must change in that dialog's message
 * map and methods too.
 */
#include "mapview/dialogs/display_dialogs.h"

#include <cmath>
#include <iterator>

#include "foundation/bus/message_bus.h"
#include "foundation/settings/accessors.h"
#include "foundation/settings/app_settings.h"
#include "foundation/text/translate.h"
#include "foundation/ui/artwork.h"
#include "foundation/ui/bitmap_image.h"
#include "mapdoc/layers/map_document.h"

namespace {

// Read each time a colour list is filled, so a new depth takes effect with the next dialog opened,
// not in one already on screen.
int g_colourDepth = 16;

// The name is the fallback part of a text key; ColourText puts the dialog's own id in front of it.
struct NamedColour {
  const char16_t* name;
  COLORREF colour;
};
// Black first; White is offered only by the Background dialog, before Black.
constexpr NamedColour kColours[] = {
    {u"Black", RGB(0, 0, 0)},         {u"Dark Gray", RGB(128, 128, 128)}, {u"Light Gray", RGB(192, 192, 192)},
    {u"Red", RGB(255, 0, 0)},         {u"Dark Red", RGB(128, 0, 0)},      {u"Blue", RGB(0, 0, 255)},
    {u"Dark Blue", RGB(0, 0, 128)},   {u"Green", RGB(0, 255, 0)},         {u"Dark Green", RGB(0, 128, 0)},
    {u"Yellow", RGB(255, 255, 0)},    {u"Dark Yellow", RGB(128, 128, 0)}, {u"Cyan", RGB(0, 255, 255)},
    {u"Dark Cyan", RGB(0, 128, 128)}, {u"Magenta", RGB(255, 0, 255)},     {u"Dark Magenta", RGB(128, 0, 128)},
};
// How many entries at the start of kColours are greys. Black, Dark Gray and Light Gray must stay
// in front, because a shallow display is offered that many entries from the start of the table.
constexpr int kGreys = 3;

// The text id of Black in each dialog's numbering.
int BlackTextId(ColourListKind kind) {
  // Ids run on from Black in the order of kColours, so inserting or moving a colour shifts the
  // texts of those after it. Red has index 3, which makes it 10001508 in the Grid dialog (10001505
  // + 3).
  switch (kind) {
    case ColourListKind::kBackground: return 10001302;
    case ColourListKind::kBoundary: return 10001403;
    case ColourListKind::kGrid: return 10001505;
    case ColourListKind::kPath: return 10001703;
    case ColourListKind::kPoints: return 10001803;
  }
  // Reached just for a value outside the enumerators, which then takes the Background numbering.
  return 10001302;
}

// Builds the same "#id:text" form as the literals in the layouts; Red in the Background dialog
// becomes "#10001305:Red" before translation.
CString ColourText(int id, const char16_t* name) {
  CString text;
  text.Format(u"#%d:%s", id, name);
  return TranslateText(text);
}

// Asks for the unit system at the moment of the call. The layouts are built during static
// initialisation, so unit texts are set from OnInitDialog instead of being fixed there.
CString Unit(const char16_t* metric, const char16_t* feet) { return TranslateText(IsMetric() ? metric : feet); }

// An automatic check box flips itself before its click is reported, so the click handlers can read
// the new state with IsChecked.
constexpr DWORD kCheck = BS_AUTOCHECKBOX | WS_TABSTOP;
// A drop-down list takes no typed text, so a selection is one of the items added by code and
// carries its item data.
constexpr DWORD kList = CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;
constexpr DWORD kNumber = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
// A plain bordered static that merely reserves the place; Swatch() later subclasses it to show a
// colour.
constexpr DWORD kSwatch = SS_LEFT | WS_BORDER;

// One row of label (or check box), colour list and swatch.
void ColourRow(std::vector<DialogItem>& items, int labelId, LPCWSTR labelKind, DWORD labelStyle, const char16_t* text,
               int listId, int swatchId, int y) {
  // The label sits 2 units and the swatch 1 unit below the row's top to line up with the taller
  // list. The list's height of 100 is its size when dropped down, not the height of the row.
  items.push_back({labelId, labelKind, labelStyle, text, 8, y + 2, 50, 10});
  items.push_back({listId, kComboBox, kList, u"", 60, y, 68, 100});
  items.push_back({swatchId, kStatic, kSwatch, u"", 132, y + 1, 16, 11});
}

// Controls that no code addresses have the id -1. The "meters" text of 204 is a placeholder that
// OnInitDialog replaces with the current unit.
std::vector<DialogItem> BackgroundItems() {
  std::vector<DialogItem> items{{-1, kStatic, SS_LEFT, u"#13705:Display", 4, 4, 100, 10}};
  ColourRow(items, 101, kStatic, SS_LEFT, u"#13702:Polygons", 201, 301, 18);
  ColourRow(items, 102, kStatic, SS_LEFT, u"#13703:Lines", 202, 302, 36);
  ColourRow(items, 103, kStatic, SS_LEFT, u"#13704:Points", 203, 303, 54);
  items.push_back({-1, kStatic, SS_LEFT, u"#17530:Line Width", 8, 76, 50, 10});
  items.push_back({104, kEdit, kNumber, u"", 60, 74, 40, 13});
  items.push_back({204, kStatic, SS_LEFT, u"#10705:meters", 104, 76, 44, 10});
  return items;
}

// Boundary and Path use the same ids for the controls they share, which lets CLineDisplayDialog
// serve both. Controls 104, 204 and 304 exist in the boundary layout alone, so code that uses them
// must check m_boundary first.
std::vector<DialogItem> LineItems(bool boundary) {
  std::vector<DialogItem> items{
      {-1, kStatic, SS_LEFT, boundary ? u"#11106:Display" : u"#10706:Display", 4, 4, 100, 10}};
  ColourRow(items, 101, kButton, kCheck, boundary ? u"#11102:Actual" : u"#10702:Actual", 201, 301, 18);
  ColourRow(items, 102, kButton, kCheck, boundary ? u"#11103:Offset" : u"#10703:Offset", 202, 302, 36);
  items.push_back({-1, kStatic, SS_LEFT, boundary ? u"#11107:Border" : u"#10707:Path", 4, 56, 100, 10});
  items.push_back({-1, kStatic, SS_LEFT, boundary ? u"#11104:Width" : u"#10704:Width", 8, 72, 50, 10});
  items.push_back({103, kEdit, kNumber, u"", 60, 70, 40, 13});
  items.push_back({203, kStatic, SS_LEFT, boundary ? u"#11105:meters" : u"#10705:meters", 104, 72, 44, 10});
  if (boundary) {
    items.push_back({304, kStatic, SS_LEFT, u"#18236:Tolerance", 4, 92, 100, 10});
    items.push_back({104, kButton, kCheck, u"#18237:Display Tolerance", 8, 106, 140, 12});
    items.push_back({204, kComboBox, kList, u"", 8, 122, 100, 60});
  }
  return items;
}

// The two unit buttons have empty texts here because they depend on the unit system. WS_GROUP on
// 203 opens their radio group, so 204 must follow it directly.
std::vector<DialogItem> GridItems() {
  std::vector<DialogItem> items{
      {101, kButton, kCheck, u"#10602:Show grid", 8, 6, 140, 12},
      {-1, kStatic, SS_LEFT, u"#10607:Settings", 4, 24, 100, 10},
      {-1, kStatic, SS_LEFT, u"#10603:Size", 8, 40, 50, 10},
      {103, kEdit, kNumber, u"", 60, 38, 40, 13},
      {203, kButton, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, u"", 104, 34, 48, 10},
      {204, kButton, BS_AUTORADIOBUTTON, u"", 104, 46, 48, 10},
  };
  ColourRow(items, -1, kStatic, SS_LEFT, u"#10606:Color", 201, 301, 62);
  return items;
}

std::vector<DialogItem> MarkerItems() {
  std::vector<DialogItem> items{{-1, kStatic, SS_LEFT, u"#11204:Shape", 4, 4, 100, 10}};
  for (int n = 0; n < 6; ++n) {
    // Three shapes to a row: n = 4 lands in column 1 of row 1, at x = 8 + 48 = 56 and y = 18 + 16
    // = 34, with its picture 14 units further right. Just the first button has WS_GROUP, so the
    // six exclude one another.
    const int x = 8 + (n % 3) * 48, y = 18 + (n / 3) * 16;
    items.push_back({101 + n, kButton, BS_AUTORADIOBUTTON | (n == 0 ? WS_GROUP | WS_TABSTOP : 0u), u"", x, y, 12, 10});
    items.push_back({301 + n, kStatic, SS_BITMAP, u"", x + 14, y, 13, 13});
  }
  // The list and swatch take 207 and 307 because 201 to 203 belong to the size controls and 301 to
  // 306 to the pictures.
  ColourRow(items, -1, kStatic, SS_LEFT, u"#18289:Color", 207, 307, 54);
  items.push_back({-1, kStatic, SS_LEFT, u"#11205:Size", 8, 76, 50, 10});
  items.push_back({201, kEdit, kNumber, u"", 60, 74, 40, 13});
  // WS_GROUP starts a second radio group here; without it, choosing the size unit would clear the
  // chosen shape.
  items.push_back({202, kButton, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, u"", 104, 70, 48, 10});
  items.push_back({203, kButton, BS_AUTORADIOBUTTON, u"#11203:pixels", 104, 82, 48, 10});
  return items;
}

// The text of 203 is a placeholder for the unit, as in the line dialogs.
std::vector<DialogItem> PointItems() {
  std::vector<DialogItem> items{{-1, kStatic, SS_LEFT, u"#10805:Display", 4, 4, 100, 10}};
  ColourRow(items, -1, kStatic, SS_LEFT, u"#10802:Color", 201, 301, 18);
  items.push_back({-1, kStatic, SS_LEFT, u"#10806:Point", 4, 38, 100, 10});
  items.push_back({-1, kStatic, SS_LEFT, u"#10803:Size", 8, 54, 50, 10});
  items.push_back({103, kEdit, kNumber, u"", 60, 52, 40, 13});
  items.push_back({203, kStatic, SS_LEFT, u"#10804:meters", 104, 54, 44, 10});
  return items;
}

// Objects of one source file are initialised in the order they are written, so the templates must
// stay above the registrars that take them. They also have to last as long as any dialog, since
// the base class passes on a pointer to them.
const DialogTemplate kBackgroundTemplate{IDD_BACKGROUND_DISPLAY, u"#13701:Background", WS_POPUP, 156, 151,
                                         u"MS Sans Serif", 8, BackgroundItems()};
const DialogTemplate kBoundaryTemplate{IDD_BOUNDARY_DISPLAY, u"#11101:Boundary", WS_POPUP, 156, 151, u"MS Sans Serif",
                                       8, LineItems(true)};
const DialogTemplate kPathTemplate{IDD_PATH_DISPLAY, u"#10701:Path", WS_POPUP, 156, 151, u"MS Sans Serif", 8,
                                   LineItems(false)};
const DialogTemplate kGridTemplate{IDD_GRID_DISPLAY, u"#10601:Grid", WS_POPUP, 156, 151, u"MS Sans Serif", 8,
                                   GridItems()};
const DialogTemplate kMarkerTemplate{IDD_POSITION_MARKER, u"#11201:Position Marker", WS_POPUP, 156, 151,
                                     u"MS Sans Serif", 8, MarkerItems()};
const DialogTemplate kPointTemplate{IDD_POINT_DISPLAY, u"#10801:Points", WS_POPUP, 156, 151, u"MS Sans Serif", 8,
                                    PointItems()};
DialogTemplateRegistrar g_background(kBackgroundTemplate);
DialogTemplateRegistrar g_boundary(kBoundaryTemplate);
DialogTemplateRegistrar g_path(kPathTemplate);
DialogTemplateRegistrar g_grid(kGridTemplate);
DialogTemplateRegistrar g_marker(kMarkerTemplate);
DialogTemplateRegistrar g_point(kPointTemplate);

// An id without a case of its own falls through to the Points layout, so a new dialog needs a line
// here as well as a registrar.
const DialogTemplate& TemplateOf(UINT id) {
  switch (id) {
    case IDD_BACKGROUND_DISPLAY: return kBackgroundTemplate;
    case IDD_BOUNDARY_DISPLAY: return kBoundaryTemplate;
    case IDD_PATH_DISPLAY: return kPathTemplate;
    case IDD_GRID_DISPLAY: return kGridTemplate;
    case IDD_POSITION_MARKER: return kMarkerTemplate;
    default: return kPointTemplate;
  }
}

// As the callers use it, which is 0 for the main colour and 1 for the offset colour, while target
// is 1 for the background layers and 0 for the logged ones. The change is a local passed by
// address, so a receiver must copy what it wants to keep beyond the call.
void SendColour(int which, int target, int type, COLORREF colour) {
  DisplayColorChange change{target, type, colour};
  CMessageBus::Send(BusDisplaySettings, which, &change);
}

// Limits the number as typed, before any unit is applied: 9999.9 entered as kilometres in the Grid
// dialog passes and is stored as 9999900.
constexpr double kMaxLength = 9999.9;

// The six marker shapes as the GPS cursor draws them, 13 x 13 on white.
RasterImage MarkerPicture(int shape) {
  RasterImage img(13, 13, 0xFFFFFF);
  constexpr std::uint32_t kInk = 0x000000;
  // Approximates a circle around the centre pixel (6, 6) by 72 short strokes of 5 degrees, each
  // ending where the next begins.
  auto ring = [&](double r) {
    for (int a = 0; a < 72; ++a) {
      const double t0 = a * 3.14159265358979 / 36, t1 = (a + 1) * 3.14159265358979 / 36;
      artwork::Stroke(img, 6 + r * std::cos(t0), 6 + r * std::sin(t0), 6 + r * std::cos(t1), 6 + r * std::sin(t1), 1,
                      kInk);
    }
  };
  auto cross = [&] {
    artwork::Stroke(img, 6, 0, 6, 12, 1, kInk);
    artwork::Stroke(img, 0, 6, 12, 6, 1, kInk);
  };
  // The number is the stored marker shape, 0 to 5, and also the index into kMarkerBitmaps; both
  // must keep the same order as the radio buttons.
  switch (shape) {
    case 0: artwork::FillBox(img, 2, 2, 11, 11, kInk); break;
    case 1:
      // A filled disc of radius 5 around (6, 6). Pixel (9, 10) gives 9 + 16 = 25 and is inked,
      // while (10, 10) gives 16 + 16 = 32 and stays white.
      for (int y = 0; y < 13; ++y)
        for (int x = 0; x < 13; ++x)
          if ((x - 6) * (x - 6) + (y - 6) * (y - 6) <= 25) artwork::Plot(img, x, y, kInk);
      break;
    case 2: cross(), ring(2); break;
    case 3: cross(), artwork::FillBox(img, 5, 5, 8, 8, kInk); break;
    case 4: cross(), ring(5); break;
    default: cross(), ring(5), artwork::FillBox(img, 5, 5, 8, 8, kInk); break;
  }
  return img;
}

// Position in this array is the shape number. The ids themselves do not rise in shape order, so
// the shape has to be looked up and cannot be had by subtracting the first id.
const UINT kMarkerBitmaps[6] = {IDB_MARKER1, IDB_MARKER2, IDB_MARKER3, IDB_MARKER4, IDB_MARKER5, IDB_MARKER6};

// Draws the picture for a marker id instead of loading it. Ids are compared by their low 16 bits,
// and for an id that is not a marker it returns false and leaves out as it was.
bool DrawMarkerBitmap(UINT id, RasterImage& out) {
  for (int n = 0; n < 6; ++n)
    if (kMarkerBitmaps[n] == (id & 0xffff)) {
      out = MarkerPicture(n);
      return true;
    }
  return false;
}

}  // namespace

int GetDisplayColorDepth() { return g_colourDepth; }
void SetDisplayColorDepth(int bits) { g_colourDepth = bits; }

// ---- the base ----------------------------------------------------------------------------------

CDisplayDialogBase::CDisplayDialogBase(UINT templateId, CWnd* parent) : CCeDialog(templateId, parent) {
  // Hands over the address of a static template, which OnInitDialog later gets back through
  // GetTemplate.
  SetTemplate(&TemplateOf(templateId));
}

CDisplayDialogBase::~CDisplayDialogBase() = default;

// Derived dialogs call this first and fill their controls afterwards. Without a template the
// controls stay where they are.
BOOL CDisplayDialogBase::OnInitDialog() {
  CCeDialog::OnInitDialog();
  if (const DialogTemplate* t = GetTemplate()) StretchTemplateToClient(this, *t, 0, false);
  return TRUE;
}

// The extra item comes first, then the colours. At 16 bits the polygon list holds Transparent,
// White and the 15 table colours, 17 items in all; at 4 bits it holds Black, Dark Gray, Light Gray
// and White, as Transparent is dropped too.
void CDisplayDialogBase::FillColourList(int listId, ColourListKind kind, ColourListExtra extra, COLORREF current) {
  auto* list = static_cast<CComboBox*>(GetDlgItem(listId));
  if (!list) return;
  list->ResetContent();
  // The colour travels as item data under the index AddString returned, so ListColour does not
  // depend on the translated text or on the item's position.
  auto add = [&](const CString& text, COLORREF colour) {
    const int at = list->AddString(text.GetString());
    list->SetItemData(at, colour);
    // A stored kNoColour matches the Transparent or Inverse item in the same way as an ordinary
    // colour matches its own.
    if (colour == current) list->SetCurSel(at);
  };
  const bool fullColour = GetDisplayColorDepth() >= 5;
  if (extra == ColourListExtra::kInverse) add(TranslateText(u"#10049010:Inverse of map"), kNoColour);
  if (extra == ColourListExtra::kTransparent && fullColour) add(TranslateText(u"#10048942:Transparent"), kNoColour);
  const bool background = kind == ColourListKind::kBackground;
  if (background && fullColour) add(ColourText(10001301, u"White"), RGB(255, 255, 255));
  const int count = fullColour ? static_cast<int>(std::size(kColours)) : kGreys;
  for (int i = 0; i < count; ++i) add(ColourText(BlackTextId(kind) + i, kColours[i].name), kColours[i].colour);
  // On a shallow display White is added last, so the list runs from dark to light.
  if (background && !fullColour) add(ColourText(10001301, u"White"), RGB(255, 255, 255));
}

// A missing control counts as a list without a selection.
COLORREF CDisplayDialogBase::ListColour(int listId) {
  auto* list = static_cast<CComboBox*>(GetDlgItem(listId));
  const int at = list ? list->GetCurSel() : CB_ERR;
  return at == CB_ERR ? kNoColour : static_cast<COLORREF>(list->GetItemData(at));
}

// Returns the swatch already made for the id, or subclasses the control on first use and remembers
// it in the first free slot. The dialog's controls must exist by then, so the first call belongs
// in OnInitDialog. The dialogs here use three of the eight slots at most.
CColorSwatch& CDisplayDialogBase::Swatch(int id) {
  for (int i = 0; i < 8; ++i)
    if (m_swatchIds[i] == id && m_swatches[i]) return *m_swatches[i];
  for (int i = 0; i < 8; ++i)
    if (!m_swatches[i]) {
      m_swatches[i] = std::make_unique<CColorSwatch>();
      m_swatches[i]->SubclassDlgItem(id, this);
      m_swatchIds[i] = id;
      return *m_swatches[i];
    }
  return *m_swatches[7];
}

// The box replaces the behaviour of the existing edit control and must live as long as that
// control, so the dialog keeps it. There is room for two; a further call does nothing and leaves
// its edit control plain.
void CDisplayDialogBase::MakeNumberBox(int id, const CString& caption) {
  if (m_boxCount >= 2) return;
  auto box = std::make_unique<CKeyboardEdit>();
  box->SubclassDlgItem(id, this);
  box->SetNumbersFirst(true);
  box->SetCaption(caption.GetString());
  m_numberBoxes[m_boxCount++] = std::move(box);
}

// An id that the layout does not have is ignored, here and in Show.
void CDisplayDialogBase::Enable(int id, bool on) {
  if (CWnd* control = GetDlgItem(id)) control->EnableWindow(on ? TRUE : FALSE);
}

void CDisplayDialogBase::Show(int id, bool on) {
  if (CWnd* control = GetDlgItem(id)) control->ShowWindow(on ? SW_SHOW : SW_HIDE);
}

// The caller must have written its values to the settings before this, because they are saved
// first and the dialog is closed with IDOK afterwards.
void CDisplayDialogBase::Finish() {
  SaveAppSettings();
  EndDialog(IDOK);
}

// ---- Background --------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CBackgroundDisplayDialog, CDisplayDialogBase)
  ON_CBN_SELCHANGE(201, OnPolygonColour)
  ON_CBN_SELCHANGE(202, OnLineColour)
  ON_CBN_SELCHANGE(203, OnPointColour)
END_MESSAGE_MAP()

CBackgroundDisplayDialog::CBackgroundDisplayDialog(CWnd* parent)
    : CDisplayDialogBase(IDD_BACKGROUND_DISPLAY, parent), m_width(GetAppSettings()->m_display.m_BkLineWidth) {}

// The polygon swatch gets the line colour as well as its own fill, so swatch 301 previews both
// settings together.
BOOL CBackgroundDisplayDialog::OnInitDialog() {
  CDisplayDialogBase::OnInitDialog();
  const CDisplaySettings& d = GetAppSettings()->m_display;
  FillColourList(201, ColourListKind::kBackground, ColourListExtra::kTransparent, d.m_BkPolyColor);
  FillColourList(202, ColourListKind::kBackground, ColourListExtra::kNone, d.m_BkLineColor);
  FillColourList(203, ColourListKind::kBackground, ColourListExtra::kNone, d.m_BkPointColor);
  Swatch(301).SetColor(d.m_BkPolyColor);
  Swatch(301).SetLineColor(d.m_BkLineColor);
  Swatch(302).SetColor(d.m_BkLineColor);
  Swatch(303).SetColor(d.m_BkPointColor);
  SetItemText(204, Unit(u"#10001701:meters", u"#10001702:feet"));
  MakeNumberBox(104, TranslateText(u"#17530:Line Width"));
  return TRUE;
}

void CBackgroundDisplayDialog::DoDataExchange(CDataExchange* dx) {
  CDisplayDialogBase::DoDataExchange(dx);
  // This line fills the edit box when the dialog opens and reads it on OK. The range check looks
  // at m_width, so it must come after the exchange.
  DDX_Text(dx, 104, m_width);
  // Checked like the other widths: a negative or huge line width would make
  // every background line vanish or cover the map.
  ValidateDoubleRange(dx, m_width, 0.0, kMaxLength);
}

// Changes the preview alone. The setting is written in OnOK, which is why Cancel has nothing to
// undo.
void CBackgroundDisplayDialog::OnPolygonColour() { Swatch(301).SetColor(ListColour(201)); }
// Two swatches depend on the line colour: its own and the outline of the polygon swatch.
void CBackgroundDisplayDialog::OnLineColour() {
  Swatch(302).SetColor(ListColour(202));
  Swatch(301).SetLineColor(ListColour(202));
}
void CBackgroundDisplayDialog::OnPointColour() { Swatch(303).SetColor(ListColour(203)); }

void CBackgroundDisplayDialog::OnOK() {
  // Leaves before any setting is touched, so a bad width cannot cause half of the dialog to be
  // stored.
  if (!ReadControls()) return;
  CDisplaySettings& d = GetAppSettings()->m_display;
  // Each colour is stored before its message goes out, so a receiver that looks in the settings
  // finds the same value as in the message.
  d.m_BkPolyColor = ListColour(201);
  SendColour(0, 1, kObjectField, d.m_BkPolyColor);
  d.m_BkLineColor = ListColour(202);
  SendColour(0, 1, kObjectPath, d.m_BkLineColor);
  d.m_BkPointColor = ListColour(203);
  SendColour(0, 1, kObjectPoint, d.m_BkPointColor);
  d.m_BkLineWidth = m_width;
  Finish();
}

// ---- Boundary and Path -------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CLineDisplayDialog, CDisplayDialogBase)
  ON_CBN_SELCHANGE(201, OnActualColour)
  ON_CBN_SELCHANGE(202, OnOffsetColour)
  ON_BN_CLICKED(101, OnActualClicked)
  ON_BN_CLICKED(102, OnOffsetClicked)
  ON_BN_CLICKED(104, OnToleranceClicked)
END_MESSAGE_MAP()

CLineDisplayDialog::CLineDisplayDialog(UINT templateId, CWnd* parent)
    : CDisplayDialogBase(templateId, parent), m_boundary(templateId == IDD_BOUNDARY_DISPLAY) {
  // The width is set in the body because m_boundary decides which settings block it comes from.
  // Any template id other than the boundary one is treated as Path.
  const CAppSettings& s = *GetAppSettings();
  m_width = m_boundary ? s.m_boundaryDisplay.m_Width : s.m_pathDisplay.m_Width;
}

BOOL CLineDisplayDialog::OnInitDialog() {
  CDisplayDialogBase::OnInitDialog();
  const CAppSettings& s = *GetAppSettings();
  const COLORREF colour = m_boundary ? s.m_boundaryDisplay.m_Color : s.m_pathDisplay.m_Color;
  const COLORREF offset = m_boundary ? s.m_boundaryDisplay.m_OffsetColor : s.m_pathDisplay.m_OffsetColor;
  const int type = m_boundary ? s.m_boundaryDisplay.m_DisplayType : s.m_pathDisplay.m_DisplayType;
  const ColourListKind kind = m_boundary ? ColourListKind::kBoundary : ColourListKind::kPath;
  FillColourList(201, kind, ColourListExtra::kNone, colour);
  FillColourList(202, kind, ColourListExtra::kNone, offset);
  Swatch(301).SetColor(colour);
  Swatch(302).SetColor(offset);
  // The display type is a pair of bits: 1 shows the actual line and 2 the offset line, so 3 shows
  // both and 0 neither.
  CheckDlgButton(101, (type & 1) ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(102, (type & 2) ? BST_CHECKED : BST_UNCHECKED);
  // The list of an unticked line is disabled but still filled and selected, so its colour survives
  // OK.
  Enable(201, type & 1);
  Enable(202, type & 2);
  SetItemText(203, m_boundary ? Unit(u"#10001401:meters", u"#10001402:feet") : Unit(u"#10001701:meters", u"#10001702:feet"));
  MakeNumberBox(103, TranslateText(m_boundary ? u"#11104:Width" : u"#10704:Width"));
  // The Path layout has none of these controls, so this branch also guards the unchecked use of
  // the list pointer below.
  if (m_boundary) {
    const bool metric = IsMetric();
    // Tolerance is offered in metric units alone; otherwise its heading, check box and list are
    // hidden, though still filled.
    for (int id : {304, 104, 204}) Show(id, metric);
    auto* tolerance = static_cast<CComboBox*>(GetDlgItem(204));
    tolerance->ResetContent();
    // Item data holds whole numbers, so the multiplier is kept in thousandths there (1.25 as 1250)
    // beside the value used to find the current item.
    const struct {
      const char16_t* text;
      int data;
      double value;
    } items[] = {{u"#10001418:1.25 x perimeter", 1250, 1.25}, {u"#10001419:1.5 x perimeter", 1500, 1.5}};
    for (const auto& item : items) {
      const int at = tolerance->AddString(TranslateText(item.text));
      tolerance->SetItemData(at, static_cast<DWORD_PTR>(item.data));
      // Exact comparison works because 1.25 and 1.5 have exact binary forms and the conversion in
      // OnOK rounds to those same values. Any other stored multiplier leaves the list without a
      // selection.
      if (item.value == s.m_boundaryDisplay.m_ToleranceMult) tolerance->SetCurSel(at);
    }
    CheckDlgButton(104, s.m_boundaryDisplay.m_DisplayTolerance ? BST_CHECKED : BST_UNCHECKED);
    Enable(204, s.m_boundaryDisplay.m_DisplayTolerance);
  }
  return TRUE;
}

void CLineDisplayDialog::DoDataExchange(CDataExchange* dx) {
  CDisplayDialogBase::DoDataExchange(dx);
  DDX_Text(dx, 103, m_width);
  ValidateDoubleRange(dx, m_width, 0.0, kMaxLength);
}

void CLineDisplayDialog::OnActualColour() { Swatch(301).SetColor(ListColour(201)); }
void CLineDisplayDialog::OnOffsetColour() { Swatch(302).SetColor(ListColour(202)); }
// Ticking or unticking affects just whether the colour can be changed; the selected colour stays
// in the list.
void CLineDisplayDialog::OnActualClicked() { Enable(201, IsChecked(101)); }
void CLineDisplayDialog::OnOffsetClicked() { Enable(202, IsChecked(102)); }
void CLineDisplayDialog::OnToleranceClicked() { Enable(204, IsChecked(104)); }

void CLineDisplayDialog::OnOK() {
  if (!ReadControls()) return;
  CAppSettings& s = *GetAppSettings();
  // Rebuilds the two bits that OnInitDialog took apart: with both boxes ticked, 1 + 2 = 3.
  const int type = (IsChecked(101) ? 1 : 0) + (IsChecked(102) ? 2 : 0);
  const int objectType = m_boundary ? kObjectBoundary : kObjectPath;
  // Both colours are read whether or not their lists are enabled, so hiding a line does not lose
  // its colour.
  const COLORREF colour = ListColour(201), offset = ListColour(202);
  if (m_boundary) {
    s.m_boundaryDisplay.m_Width = m_width;
    s.m_boundaryDisplay.m_DisplayType = type;
    s.m_boundaryDisplay.m_Color = colour;
    SendColour(0, 0, objectType, colour);
    s.m_boundaryDisplay.m_OffsetColor = offset;
    SendColour(1, 0, objectType, offset);
    // Hidden (not metric), the tolerance controls keep what was stored.
    if (IsMetric()) {
      s.m_boundaryDisplay.m_DisplayTolerance = IsChecked(104);
      auto* tolerance = static_cast<CComboBox*>(GetDlgItem(204));
      const int at = tolerance->GetCurSel();
      // Turns thousandths back into a multiplier, 1500 * 0.001 = 1.5. Without a selection the
      // stored multiplier is kept.
      if (at != CB_ERR) s.m_boundaryDisplay.m_ToleranceMult = static_cast<double>(tolerance->GetItemData(at)) * 0.001;
    }
  } else {
    s.m_pathDisplay.m_Width = m_width;
    s.m_pathDisplay.m_DisplayType = type;
    s.m_pathDisplay.m_Color = colour;
    SendColour(0, 0, objectType, colour);
    s.m_pathDisplay.m_OffsetColor = offset;
    SendColour(1, 0, objectType, offset);
  }
  Finish();
}

// ---- Grid --------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CGridDisplayDialog, CDisplayDialogBase)
  ON_CBN_SELCHANGE(201, OnColour)
END_MESSAGE_MAP()

CGridDisplayDialog::CGridDisplayDialog(CWnd* parent)
    : CDisplayDialogBase(IDD_GRID_DISPLAY, parent), m_size(GetAppSettings()->m_display.m_GridSize) {}

BOOL CGridDisplayDialog::OnInitDialog() {
  // The size is stored in the smaller unit, metres or feet, and shown in the larger one from one
  // whole unit upwards. In metric, 2500 becomes 2.5 km and 999 stays in metres; otherwise 10560
  // becomes 2 miles and 5000 stays in feet.
  const double stored = GetAppSettings()->m_display.m_GridSize;
  const bool metric = IsMetric();
  bool second = false;
  if (metric && stored >= 1000.0) {
    m_size = stored * 0.001;
    second = true;
  } else if (!metric && stored >= 5280.0) {
    m_size = stored / 5280.0;
    second = true;
  } else {
    m_size = stored;
  }
  // m_size must already hold the converted number here, because MFC's dialog set-up is what copies
  // members into the edit boxes.
  CDisplayDialogBase::OnInitDialog();
  const CDisplaySettings& d = GetAppSettings()->m_display;
  CheckDlgButton(101, d.m_ShowGrid ? BST_CHECKED : BST_UNCHECKED);
  FillColourList(201, ColourListKind::kGrid, ColourListExtra::kNone, d.m_GridColor);
  Swatch(301).SetColor(d.m_GridColor);
  SetItemText(203, Unit(u"#10001501:meters", u"#10001502:feet"));
  SetItemText(204, Unit(u"#10001503:km", u"#10001504:miles"));
  // Selects the button that matches the conversion above; number and unit must agree, since OnOK
  // multiplies by what this button says.
  CheckRadioButton(203, 204, second ? 204 : 203);
  MakeNumberBox(103, TranslateText(u"#10603:Size"));
  return TRUE;
}

void CGridDisplayDialog::DoDataExchange(CDataExchange* dx) {
  CDisplayDialogBase::DoDataExchange(dx);
  DDX_Text(dx, 103, m_size);
  ValidateDoubleRange(dx, m_size, 0.0, kMaxLength);
}

void CGridDisplayDialog::OnColour() { Swatch(301).SetColor(ListColour(201)); }

void CGridDisplayDialog::OnOK() {
  if (!ReadControls()) return;
  CDisplaySettings& d = GetAppSettings()->m_display;
  d.m_ShowGrid = IsChecked(101);
  // Goes back to the smaller unit: 2.5 with km chosen is stored as 2500. Switching the unit button
  // does not convert the number in the box, so 3 changed from metres to km is stored as 3000.
  d.m_GridSize = IsChecked(204) ? m_size * (IsMetric() ? 1000.0 : 5280.0) : m_size;
  d.m_GridColor = ListColour(201);
  Finish();
}

// ---- Position Marker ---------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CPositionMarkerDialog, CDisplayDialogBase)
  ON_CBN_SELCHANGE(207, OnColour)
END_MESSAGE_MAP()

CPositionMarkerDialog::CPositionMarkerDialog(CWnd* parent)
    : CDisplayDialogBase(IDD_POSITION_MARKER, parent), m_size(GetAppSettings()->m_display.m_MarkerSize) {
  // A function-local static is initialised once, so the provider is added a single time however
  // many of these dialogs are created. It has to be in place before OnInitDialog asks for the
  // pictures.
  static const bool added = (AddBitmapResourceProvider(DrawMarkerBitmap), true);
  (void)added;
}

// The dialog owns the bitmaps, since a static control does not delete one given to it by
// SetBitmap. Slots whose picture did not load are still null and are skipped.
CPositionMarkerDialog::~CPositionMarkerDialog() {
  for (HBITMAP& picture : m_pictures)
    if (picture) DeleteObject(picture), picture = nullptr;
}

BOOL CPositionMarkerDialog::OnInitDialog() {
  CDisplayDialogBase::OnInitDialog();
  const CDisplaySettings& d = GetAppSettings()->m_display;
  // A stored shape outside 0 to 5 falls back to 0, so that one of the six buttons is checked;
  // shape 3 checks button 104.
  const int shape = d.m_MarkerShape >= 0 && d.m_MarkerShape <= 5 ? d.m_MarkerShape : 0;
  CheckRadioButton(101, 106, 101 + shape);
  for (int n = 0; n < 6; ++n) {
    RasterImage picture;
    // A picture that cannot be had leaves its button usable without an image.
    if (!LoadBitmapResource(kMarkerBitmaps[n], picture)) continue;
    // The handle is kept before the control is looked up, so the destructor frees it even if no
    // control takes it.
    m_pictures[n] = BitmapFromRaster(picture);
    if (auto* control = static_cast<CStatic*>(GetDlgItem(301 + n))) control->SetBitmap(m_pictures[n]);
  }
  // The marker borrows the Grid dialog's colour texts and adds the Inverse of map item.
  FillColourList(207, ColourListKind::kGrid, ColourListExtra::kInverse, d.m_MarkerColor);
  Swatch(307).SetColor(d.m_MarkerColor);
  CheckRadioButton(202, 203, d.m_MarkerSizeAsPixels ? 203 : 202);
  // Just the map unit button needs a text from here; the pixels text of 203 is fixed in the
  // layout.
  SetItemText(202, Unit(u"#10001601:meters", u"#10001602:feet"));
  MakeNumberBox(201, TranslateText(u"#11205:Size"));
  return TRUE;
}

void CPositionMarkerDialog::DoDataExchange(CDataExchange* dx) {
  CDisplayDialogBase::DoDataExchange(dx);
  DDX_Text(dx, 201, m_size);
  ValidateDoubleRange(dx, m_size, 0.0, kMaxLength);
}

void CPositionMarkerDialog::OnColour() { Swatch(307).SetColor(ListColour(207)); }

void CPositionMarkerDialog::OnOK() {
  if (!ReadControls()) return;
  CDisplaySettings& d = GetAppSettings()->m_display;
  // The buttons exclude one another, so one n at most is stored; with none checked the old shape
  // stays.
  for (int n = 0; n < 6; ++n)
    if (IsChecked(101 + n)) d.m_MarkerShape = n;
  d.m_MarkerSize = m_size;
  d.m_MarkerSizeAsPixels = IsChecked(203);
  d.m_MarkerColor = ListColour(207);
  Finish();
}

// ---- Points ------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CPointDisplayDialog, CDisplayDialogBase)
  ON_CBN_SELCHANGE(201, OnColour)
END_MESSAGE_MAP()

CPointDisplayDialog::CPointDisplayDialog(CWnd* parent)
    : CDisplayDialogBase(IDD_POINT_DISPLAY, parent), m_size(GetAppSettings()->m_pointDisplay.m_Width) {}

BOOL CPointDisplayDialog::OnInitDialog() {
  CDisplayDialogBase::OnInitDialog();
  // The point size is kept in m_Width, which the constructor also reads and OnOK writes.
  const CPointDisplaySettings& p = GetAppSettings()->m_pointDisplay;
  FillColourList(201, ColourListKind::kPoints, ColourListExtra::kNone, p.m_Color);
  Swatch(301).SetColor(p.m_Color);
  SetItemText(203, Unit(u"#10001801:meters", u"#10001802:feet"));
  MakeNumberBox(103, TranslateText(u"#10803:Size"));
  return TRUE;
}

void CPointDisplayDialog::DoDataExchange(CDataExchange* dx) {
  CDisplayDialogBase::DoDataExchange(dx);
  DDX_Text(dx, 103, m_size);
  ValidateDoubleRange(dx, m_size, 0.0, kMaxLength);
}

void CPointDisplayDialog::OnColour() { Swatch(301).SetColor(ListColour(201)); }

void CPointDisplayDialog::OnOK() {
  // As in the other dialogs, a size out of range keeps the dialog open with the settings
  // unchanged.
  if (!ReadControls()) return;
  CPointDisplaySettings& p = GetAppSettings()->m_pointDisplay;
  p.m_Width = m_size;
  p.m_Color = ListColour(201);
  // Target 0 marks the logged points; the Background dialog sends the same object type with target
  // 1 for its own point layer.
  SendColour(0, 0, kObjectPoint, p.m_Color);
  Finish();
}
