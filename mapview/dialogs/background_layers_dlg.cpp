/*
 * Runs two modal dialogs over the map document's layers: one reorders, opens, labels and closes
 * background layers, the other picks files listed for one field in Backgrounds.xml. In the first,
 * a button or menu command finds the selected layer, calls the document directly and refills the
 * list, so Cancel does not undo it; just the boundary check box waits for OK. The selection
 * survives a refill through m_selected, a layer pointer compared with each row. The second dialog
 * hands the chosen names back through the caller's vector, and OpenFieldLayers opens them.
 * InstallBackgroundLayerDialogs must run before the document can start either dialog through its
 * services.
 */
#include "mapview/dialogs/background_layers_dlg.h"

#include "foundation/formats/xml_document.h"
#include "foundation/hooks/hook_slot.h"
#include "foundation/records/record.h"
#include "foundation/settings/app_settings.h"
#include "foundation/text/file_utils.h"
#include "foundation/text/translate.h"
#include "foundation/ui/artwork.h"
#include "foundation/ui/bitmap_image.h"
#include "foundation/ui/menu_pictures.h"
#include "foundation/ui/owner_draw_menu.h"
#include "mapdoc/layers/layer_neighbours.h"
#include "mapdoc/layers/map_document.h"
#include "platform/ui/menu.h"

namespace {

// LVS_SHOWSELALWAYS keeps the chosen row highlighted while the focus is on a move button, and
// LVS_SINGLESEL means that a command has at most one layer to act on.
const DialogTemplate kBackgroundLayersTemplate{
    IDD_BACKGROUND_LAYERS, u"#18099:Background Layers", WS_POPUP, 156, 151, u"MS Sans Serif", 8,
    {
        {-1, kStatic, SS_LEFT, u"#18100:Background", 4, 4, 120, 10},
        {IDC_BACKGROUND_LIST, kListView,
         LVS_REPORT | LVS_NOCOLUMNHEADER | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_BORDER | WS_TABSTOP, u"", 4, 16,
         122, 100},
        {IDC_LAYER_MENU, kButton, BS_OWNERDRAW | WS_TABSTOP, u"", 130, 16, 22, 18},
        {IDC_MOVE_TOP, kButton, BS_OWNERDRAW | WS_TABSTOP, u"", 130, 38, 22, 18},
        {IDC_MOVE_UP, kButton, BS_OWNERDRAW | WS_TABSTOP, u"", 130, 58, 22, 18},
        {IDC_MOVE_DOWN, kButton, BS_OWNERDRAW | WS_TABSTOP, u"", 130, 78, 22, 18},
        {IDC_MOVE_BOTTOM, kButton, BS_OWNERDRAW | WS_TABSTOP, u"", 130, 98, 22, 18},
        {IDC_SHOW_BOUNDARY, kButton, BS_AUTOCHECKBOX | WS_TABSTOP, u"#10054599:Show Boundary Layer", 4, 122, 148,
         12},
    }};
// There is no LVS_SINGLESEL here, so several files can be picked at once; OnOK collects every
// selected row.
const DialogTemplate kFieldLayersTemplate{
    IDD_FIELD_LAYERS, u"#10054634:Field Layers", WS_POPUP, 156, 151, u"MS Sans Serif", 8,
    {
        {-1, kStatic, SS_LEFT, u"#10054635:Select displayed field layers", 4, 4, 148, 10},
        {IDC_FIELD_LAYER_LIST, kListView, LVS_REPORT | LVS_NOCOLUMNHEADER | LVS_SHOWSELALWAYS | WS_BORDER | WS_TABSTOP,
         u"#10054636:List1", 4, 16, 148, 118},
    }};
// The registrars stand below the templates because globals in one source file are initialised in
// the order they are defined.
DialogTemplateRegistrar g_backgroundLayers(kBackgroundLayersTemplate);
DialogTemplateRegistrar g_fieldLayers(kFieldLayersTemplate);

// Entries of the services can be empty, so the dialogs test one before calling it and fall back to
// an empty folder or field -1.
const DocumentServices& Services() { return GetDocumentServices(); }

// The buttons' pictures: arrows to the top, up, down and to the bottom, and
// the layer menu's list with a pointer.
bool DrawButtonPicture(UINT id, RasterImage& out) {
  // Only the low 16 bits count as the id. Returning false for other ids tells the caller that this
  // provider has no picture for them.
  id &= 0xffff;
  if (id != IDB_LAYER_MENU_BTN && id != IDB_MOVE_TOP_BTN && id != IDB_MOVE_UP_BTN && id != IDB_MOVE_DOWN_BTN &&
      id != IDB_MOVE_BOTTOM_BTN)
    return false;
  out = RasterImage(24, 20, 0xC0C0C0);
  constexpr std::uint32_t kInk = 0x000000;
  if (id == IDB_LAYER_MENU_BTN) {
    for (int row = 0; row < 3; ++row) artwork::FillBox(out, 4, 4 + 5 * row, 20, 6 + 5 * row, kInk);
    return true;
  }
  // Two flags describe the four arrows: the direction, and whether a bar marks the end of the
  // list. Top is up with a bar, Down is neither.
  const bool up = id == IDB_MOVE_TOP_BTN || id == IDB_MOVE_UP_BTN;
  const bool bar = id == IDB_MOVE_TOP_BTN || id == IDB_MOVE_BOTTOM_BTN;
  for (int row = 0; row < 8; ++row) {
    // Row 0 is the tip at x 12, and each further row is two pixels wider, from 1 up to 15. An up
    // arrow grows downwards from y 5 to 12, a down arrow upwards from y 14 to 7.
    const int y = up ? 5 + row : 14 - row;
    artwork::FillBox(out, 12 - row, y, 12 + row + 1, y + 1, kInk);
  }
  // The bar lies beyond the tip: from y 2 for an up arrow, whose tip is at 5, and from y 16 for a
  // down arrow, whose tip is at 14.
  if (bar) artwork::FillBox(out, 4, up ? 2 : 16, 21, up ? 4 : 18, kInk);
  return true;
}

// A 15 x 15 list icon and its mask (black where the picture shows).
struct Icon {
  RasterImage picture{15, 15, 0x000000};
  RasterImage mask{15, 15, 0xFFFFFF};
  // Picture and mask must change together: a pixel set only in the picture would stay masked out.
  void Plot(int x, int y, std::uint32_t colour) {
    artwork::Plot(picture, x, y, colour);
    artwork::Plot(mask, x, y, 0x000000);
  }
};

Icon PointsIcon() {
  Icon icon;
  // Each pair is the centre of a 3 x 3 block. The blocks reach from 2 to 12, so they stay inside
  // the 15 x 15 icon.
  for (auto [x, y] : {std::pair{3, 3}, std::pair{10, 5}, std::pair{5, 10}, std::pair{11, 11}})
    for (int dy = 0; dy < 3; ++dy)
      for (int dx = 0; dx < 3; ++dx) icon.Plot(x + dx - 1, y + dy - 1, 0x0000FF);
  return icon;
}

Icon LinesIcon() {
  Icon icon;
  for (int i = 1; i < 14; ++i) {
    // The line climbs one pixel for every two columns, from y 10 at i = 1 to y 4 at i = 13; the
    // second plot, one pixel lower, makes it two pixels thick.
    icon.Plot(i, 13 - i / 2 - 3, 0xFF0000);
    icon.Plot(i, 14 - i / 2 - 3, 0xFF0000);
  }
  return icon;
}

// A picture's mask is stored under the next id, so the two resources must stay numbered as a pair.
bool LoadIcon(UINT pictureId, Icon& icon) {
  return LoadBitmapResource(pictureId, icon.picture) && LoadBitmapResource(pictureId + 1, icon.mask);
}

void AddIcon(CImageList& list, const Icon& icon) {
  CBitmap picture, mask;
  picture.Attach(BitmapFromRaster(icon.picture));
  mask.Attach(BitmapFromRaster(icon.mask));
  // The image list copies both bitmaps, so the local CBitmap objects may delete theirs on return.
  list.Add(&picture, &mask);
}

// The values double as image indices in the Background Layers list, so their order must match the
// kinds passed to AddIcons there.
enum IconKind { kLogIcon, kPointsIcon, kLinesIcon, kPolygonsIcon, kImageIcon };

// An icon's index in the list is its position in kinds, and a kind may be given twice. The
// caller's row code depends on that order.
void AddIcons(CImageList& list, std::initializer_list<IconKind> kinds) {
  list.Create(kListIconSize, kListIconSize, ILC_COLOR | ILC_MASK, 5, 1);
  for (IconKind kind : kinds) {
    Icon icon;
    switch (kind) {
      case kLogIcon: LoadIcon(IDB_LIST_LOG_FILE, icon); break;
      case kPointsIcon: icon = PointsIcon(); break;
      case kLinesIcon: icon = LinesIcon(); break;
      case kPolygonsIcon: LoadIcon(IDB_LIST_SHAPEFILE, icon); break;
      case kImageIcon: LoadIcon(IDB_LIST_IMAGE_FILE, icon); break;
    }
    AddIcon(list, icon);
  }
}

CString LastThreeLower(const CString& name) {
  // "Soil.SHP" gives "shp". A name shorter than three characters comes back whole and so matches
  // none of the extensions compared with it.
  CString tail = name.GetLength() >= 3 ? name.Right(3) : name;
  tail.MakeLower();
  return tail;
}

// A report view shows no rows without a column. The width is taken from the client area at the
// time of the call, so the list must already be attached and have its size.
void OneWideColumn(CListCtrl& list) {
  RECT client{};
  list.GetClientRect(&client);
  list.InsertColumn(0, u"", LVCFMT_LEFT, client.right - client.left);
}

}  // namespace

// ---- Background Layers -------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CBackgroundLayersDialog, CCeDialog)
  ON_BN_CLICKED(IDC_LAYER_MENU, OnLayerMenu)
  ON_BN_CLICKED(IDC_MOVE_TOP, OnTop)
  ON_BN_CLICKED(IDC_MOVE_UP, OnUp)
  ON_BN_CLICKED(IDC_MOVE_DOWN, OnDown)
  ON_BN_CLICKED(IDC_MOVE_BOTTOM, OnBottom)
END_MESSAGE_MAP()

CBackgroundLayersDialog::CBackgroundLayersDialog(CWnd* parent, CMapDocument& document)
    : CCeDialog(IDD_BACKGROUND_LAYERS, parent),
      m_document(document),
      m_showBoundary(GetAppSettings()->m_display.m_ShowBoundaryLayer ? 1 : 0) {
  SetTemplate(&kBackgroundLayersTemplate);
  AddLayerButtonPictures();
}

void AddLayerButtonPictures() {
  // The static initialiser runs once per process, so opening the dialog again does not register
  // the provider a second time. The comma expression only supplies a value to store.
  static const bool added = (AddBitmapResourceProvider(DrawButtonPicture), true);
  (void)added;
}

CBackgroundLayersDialog::~CBackgroundLayersDialog() = default;

void CBackgroundLayersDialog::DoDataExchange(CDataExchange* dx) {
  CCeDialog::DoDataExchange(dx);
  DDX_Check(dx, IDC_SHOW_BOUNDARY, m_showBoundary);
}

BOOL CBackgroundLayersDialog::OnInitDialog() {
  CCeDialog::OnInitDialog();
  StretchTemplateToClient(this, kBackgroundLayersTemplate, 0, false);
  const UINT pictures[5] = {IDB_LAYER_MENU_BTN, IDB_MOVE_TOP_BTN, IDB_MOVE_UP_BTN, IDB_MOVE_DOWN_BTN,
                            IDB_MOVE_BOTTOM_BTN};
  // Control ids are reached by adding i to IDC_LAYER_MENU, so the five button ids must stay
  // consecutive and in the order of the pictures array: 210 is the menu, 214 is Bottom.
  for (int i = 0; i < 5; ++i) {
    m_buttons[i].SubclassDlgItem(IDC_LAYER_MENU + i, this);
    m_buttons[i].SetImageById(pictures[i], 0);
    m_buttons[i].SizeToImage();
  }
  m_list.SubclassDlgItem(IDC_BACKGROUND_LIST, this);
  OneWideColumn(m_list);
  // The kinds are given in enum order, which lets FillList use an IconKind directly as the image
  // index. Leaving out kLogIcon would shift all the others by one.
  AddIcons(m_images, {kLogIcon, kPointsIcon, kLinesIcon, kPolygonsIcon, kImageIcon});
  m_list.SetImageList(&m_images, LVSIL_SMALL);
  // With no rows and no boundary layer the user is offered a file straight away. The second fill
  // shows whatever was opened; if that is nothing, the dialog stays up with an empty list.
  if (!FillList()) {
    m_document.OpenFileDialog(this, kLayerRequestAnyFile);
    FillList();
  }
  return TRUE;
}

// Rebuilds every row from the document and selects the row of m_selected again, or the first row
// if that layer is not there. A boundary layer alone makes the result true even when no row was
// added.
bool CBackgroundLayersDialog::FillList() {
  m_list.DeleteAllItems();
  bool selected = false;
  int rows = 0;
  for (m_document.ResetLayerCursor(); m_document.HasLayerAtCursor(); m_document.AdvanceLayerCursor()) {
    CLayer* layer = m_document.GetLayerAtCursor();
    const CString name = layer->GetFileName();
    const CString tail = LastThreeLower(name);
    // Image -1 means no icon; it remains for a shapefile of another shape kind and for any
    // extension not tested below.
    int icon = -1;
    if (tail == u"shp") {
      switch (layer->m_shapeKind) {
        case 1: icon = kPointsIcon; break;
        case 2: icon = kLinesIcon; break;
        case 3: icon = kPolygonsIcon; break;
        default: break;
      }
    } else if (tail == u"tif" || tail == u"jpg" || tail == u"bmp") {
      icon = kImageIcon;
    }
    // Each row goes in at index 0 and pushes the earlier ones down, so the layer the cursor
    // reaches last ends up at the top of the list.
    const int row = m_list.InsertItem(0, name.GetString(), icon);
    // The row holds a bare pointer, so the list has to be refilled after anything that closes a
    // layer.
    m_list.SetItemData(row, reinterpret_cast<DWORD_PTR>(layer));
    if (layer == m_selected) {
      m_list.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
      selected = true;
    }
    ++rows;
  }
  if (!selected && rows > 0) m_list.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  return m_document.GetFieldBoundaryLayer() != nullptr || rows > 0;
}

CLayer* CBackgroundLayersDialog::GetSelectedLayer() {
  const int row = m_list.GetNextItem(-1, LVNI_SELECTED);
  // Storing the result matters as much as returning it: the next FillList looks for this layer.
  // With no selected row it becomes null, and the next fill selects the first row.
  m_selected = row >= 0 ? reinterpret_cast<CLayer*>(m_list.GetItemData(row)) : nullptr;
  return m_selected;
}

void CBackgroundLayersDialog::Move(void (CMapDocument::*move)(CLayer*)) {
  // The layer is read before the refill clears the rows, which is also what makes the moved layer
  // selected again at its new place.
  CLayer* layer = GetSelectedLayer();
  if (!layer) return;
  (m_document.*move)(layer);
  FillList();
}

void CBackgroundLayersDialog::OnTop() { Move(&CMapDocument::MoveLayerToTop); }
void CBackgroundLayersDialog::OnUp() { Move(&CMapDocument::MoveLayerUp); }
void CBackgroundLayersDialog::OnDown() { Move(&CMapDocument::MoveLayerDown); }
void CBackgroundLayersDialog::OnBottom() { Move(&CMapDocument::MoveLayerToBottom); }

// Also refreshes m_selected through GetSelectedLayer. With a prescription layer selected and no
// job open the result is Open, separator, Legend, Label; another selected layer adds a separator,
// Close and Close All.
std::vector<UINT> CBackgroundLayersDialog::MenuCommands() {
  std::vector<UINT> commands{ID_LAYER_OPEN};
  const bool job = Services().isJobOpen && Services().isJobOpen();
  const CString folder = job && Services().backgroundsFolder ? Services().backgroundsFolder() : CString();
  // Field Layers is offered only when a job is open and its folder really holds the list file that
  // CFieldLayersDlg reads.
  if (job && !folder.IsEmpty() && FileExists((folder + u"\\Backgrounds.xml").GetString()))
    commands.push_back(ID_LAYER_FIELD_LAYERS);
  CLayer* selected = GetSelectedLayer();
  const bool prescription = selected == m_document.GetPrescriptionLayer();
  if (selected) {
    commands.insert(commands.end(), {0, ID_LAYER_LEGEND, ID_LAYER_LABEL});
    if (!prescription) commands.insert(commands.end(), {0, ID_LAYER_CLOSE});
  }
  if (m_list.GetItemCount() > 0 && !prescription) commands.push_back(ID_LAYER_CLOSE_ALL);
  return commands;
}

void CBackgroundLayersDialog::OnLayerMenu() {
  CMenu menu;
  if (!menu.CreatePopupMenu()) return;
  OwnerDrawMenuItems items;  // the owner-drawn entries of a low-resolution display
  for (UINT command : MenuCommands()) {
    const char16_t* text = nullptr;
    UINT picture = 0, mnemonic = 0;
    switch (command) {
      case ID_LAYER_OPEN: text = u"#10004302:&Open", picture = IDB_MENU_OPEN_LAYER, mnemonic = 'O'; break;
      case ID_LAYER_FIELD_LAYERS: text = u"#10054349:Field Layers", picture = IDB_MENU_OPEN_LAYER, mnemonic = 'F'; break;
      case ID_LAYER_LEGEND: text = u"#10004308:&Legend", picture = IDB_MENU_LEGEND, mnemonic = 'L'; break;
      case ID_LAYER_LABEL: text = u"#10004309:La&bel", picture = IDB_MENU_LABEL, mnemonic = 'B'; break;
      case ID_LAYER_CLOSE: text = u"#10004307:&Close", picture = IDB_MENU_CLOSE_LAYER, mnemonic = 'C'; break;
      case ID_LAYER_CLOSE_ALL: text = u"#10004310:Close &All", picture = IDB_MENU_CLOSE_ALL, mnemonic = 'A'; break;
      default: break;
    }
    // Command 0 matches no case and leaves text null, which turns it into a separator.
    if (text)
      AppendPictureMenuItem(menu.m_hMenu, command, TranslateText(text), picture, mnemonic, items);
    else
      menu.AppendMenu(MF_SEPARATOR, 0, nullptr);
  }
  RECT button{};
  if (CWnd* control = GetDlgItem(IDC_LAYER_MENU)) control->GetWindowRect(&button);
  // TPM_RETURNCMD makes the call return the chosen id instead of posting WM_COMMAND, and 0 when
  // the menu is dismissed. The menu opens at the button's lower left corner, in screen
  // coordinates.
  const UINT chosen = static_cast<UINT>(
      menu.TrackPopupMenu(TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RETURNCMD, button.left, button.bottom, this));
  if (chosen) RunCommand(chosen);
}

void CBackgroundLayersDialog::RunCommand(UINT command) {
  switch (command) {
    case ID_LAYER_OPEN:
      m_document.OpenFileDialog(this, kLayerRequestAnyFile);
      // Forgetting the selection makes the refill select the top row. This happens even when the
      // file dialog opened nothing.
      m_selected = nullptr;
      FillList();
      break;
    case ID_LAYER_FIELD_LAYERS: OpenFieldLayers(); break;
    case ID_LAYER_LEGEND:
      if (CLayer* layer = GetSelectedLayer()) {
        layer->Load(this, false);
        layer->EditLegendSetup(this);
      }
      break;
    case ID_LAYER_LABEL:
      if (CLayer* layer = GetSelectedLayer()) {
        layer->Load(this, false);
        layer->EditLabels(this);
      }
      break;
    case ID_LAYER_CLOSE:
      // The prescription layer is checked again here because RunCommand is public and can be
      // called without going through the menu.
      if (CLayer* layer = GetSelectedLayer(); layer && layer != m_document.GetPrescriptionLayer()) {
        m_document.CloseLayer(layer, this, true);
        // The closed layer's pointer must not stay behind, since FillList compares m_selected with
        // the layers that remain.
        m_selected = nullptr;
        FillList();
      }
      break;
    case ID_LAYER_CLOSE_ALL:
      m_document.CloseAllLayers(true);
      m_selected = nullptr;
      FillList();
      break;
    default: break;
  }
}

// Lets the user pick from the current field's files and opens the picks in row order. Without a
// jobFieldId service the field is -1; a cancelled dialog opens nothing.
void CBackgroundLayersDialog::OpenFieldLayers() {
  const std::int32_t field = Services().jobFieldId ? Services().jobFieldId() : -1;
  std::vector<CString> names;
  CFieldLayersDlg dialog(this, field, names);
  if (dialog.DoModal() != IDOK) return;
  const CString folder = Services().backgroundsFolder ? Services().backgroundsFolder() : CString();
  for (const CString& name : names)
    if (!folder.IsEmpty() && CMapDocument::IsBackgroundFileName(name))
      m_document.OpenLayer(folder + u"\\" + name, kLayerReadOnly, nullptr, true, false, false);
  // Nothing was closed, so m_selected is left alone and the refill keeps the same layer selected.
  FillList();
}

void CBackgroundLayersDialog::OnOK() {
  if (!UpdateData(TRUE)) return;
  const bool show = m_showBoundary != 0;
  CDisplaySettings& display = GetAppSettings()->m_display;
  // Settings are saved and the document is told only when the box differs from the stored setting,
  // so a plain OK writes nothing.
  if (show != display.m_ShowBoundaryLayer) {
    display.m_ShowBoundaryLayer = show;
    SaveAppSettings();
    m_document.ShowFieldBoundaries(show);
  }
  EndDialog(IDOK);
}

// ---- Field Layers ------------------------------------------------------------------------------

CFieldLayersDlg::CFieldLayersDlg(CWnd* parent, std::int32_t fieldId, std::vector<CString>& names)
    : CCeDialog(IDD_FIELD_LAYERS, parent), m_fieldId(fieldId), m_names(names) {
  // m_names is a reference to the caller's vector, which must outlive the dialog.
  SetTemplate(&kFieldLayersTemplate);
}

BOOL CFieldLayersDlg::OnInitDialog() {
  CCeDialog::OnInitDialog();
  StretchTemplateToClient(this, kFieldLayersTemplate, 0, false);
  if (Services().fieldDescription) {
    const CString description = Services().fieldDescription(m_fieldId);
    // An empty description leaves the template's caption in place.
    if (!description.IsEmpty()) SetWindowText(description.GetString());
  }
  m_list.SubclassDlgItem(IDC_FIELD_LAYER_LIST, this);
  OneWideColumn(m_list);
  // This order differs from the other dialog's: 1 is an image, 2 points, 3 lines and 4 polygons.
  // FillList below uses these numbers literally.
  AddIcons(m_images, {kPolygonsIcon, kImageIcon, kPointsIcon, kLinesIcon, kPolygonsIcon});
  m_list.SetImageList(&m_images, LVSIL_SMALL);
  FillList();
  return TRUE;
}

// Lists the files named for m_fieldId. A missing folder, an unreadable file or an absent
// field_list leaves the list empty without a message.
void CFieldLayersDlg::FillList() {
  m_list.DeleteAllItems();
  const CString folder = Services().backgroundsFolder ? Services().backgroundsFolder() : CString();
  if (folder.IsEmpty()) return;
  CXmlDocument xml;
  if (!xml.Load(folder + u"\\Backgrounds.xml")) return;
  const CXmlNode* top = xml.GetRoot() ? xml.GetRoot()->FindChild(u"field_list") : nullptr;
  if (!top) return;
  for (const CXmlNode* field : top->GetChildren()) {
    if (!field->GetName() || CString(field->GetName()).CompareNoCase(u"field") != 0) continue;
    const CString id = field->GetValue(u"id", CString());
    // Ids are compared as numbers, not text, so '0x2A' matches field 42. The loop does not stop at
    // a match: a second entry with the same id adds its rows too.
    if (id.IsEmpty() || static_cast<std::int32_t>(ParseRecordId(id.GetString())) != m_fieldId) continue;
    const CXmlNode* layers = field->FindChild(u"layer_list");
    if (!layers) continue;
    for (const CXmlNode* layer : layers->GetChildren()) {
      if (!layer->GetName() || CString(layer->GetName()).CompareNoCase(u"layer") != 0) continue;
      const CString name = layer->GetValue(u"filename", CString());
      // Names come from outside the program: only files below the folder.
      if (!CMapDocument::IsBackgroundFileName(name)) continue;
      const CString tail = LastThreeLower(name);
      int icon = -1;
      if (tail == u"shp") {
        // The shape kind is known only once the file is open, so a temporary layer outside the
        // document opens it and closes it again. A file that fails to open is still listed,
        // without an icon.
        CLayer probe(nullptr, kLayerReadOnly);
        probe.SetFilePath(folder + u"\\" + name);
        if (probe.Open(nullptr, true)) {
          switch (probe.m_shapeKind) {
            case 1: icon = 2; break;
            case 2: icon = 3; break;
            case 3: icon = 4; break;
            default: break;
          }
          probe.Close();
        }
      } else if (tail == u"bmp" || tail == u"jpg" || tail == u"tif") {
        icon = 1;
      }
      // Inserting at 0 reverses the file's order: north.jpg followed by soil.shp is shown as
      // soil.shp, north.jpg.
      m_list.InsertItem(0, name.GetString(), icon);
    }
  }
}

void CFieldLayersDlg::OnOK() {
  // Clearing first drops names left from an earlier run, so OK with nothing selected returns an
  // empty vector. Cancel does not come through here and leaves the vector as it was.
  m_names.clear();
  if (!UpdateData(TRUE)) return;
  for (int row = 0; row < m_list.GetItemCount(); ++row)
    if (m_list.GetItemState(row, LVIS_SELECTED) & LVIS_SELECTED) m_names.push_back(m_list.GetItemText(row, 0));
  EndDialog(IDOK);
}

// Starts from a copy of the current services and replaces two entries, so those set by others are
// kept. Each dialog lives on the stack for the length of its DoModal call.
void InstallBackgroundLayerDialogs() {
  InstallScope scope("InstallBackgroundLayerDialogs");
  DocumentServices services = GetDocumentServices();
  services.runBackgroundLayersDialog = [](CWnd* parent, CMapDocument& document) {
    CBackgroundLayersDialog dialog(parent, document);
    return dialog.DoModal() == IDOK;
  };
  services.runFieldLayersDialog = [](CWnd* parent, std::int32_t field, std::vector<CString>& names) {
    CFieldLayersDlg dialog(parent, field, names);
    return dialog.DoModal() == IDOK;
  };
  SetDocumentServices(std::move(services));
}
