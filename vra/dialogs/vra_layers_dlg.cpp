/*
 * Shows a map document's prescription layer and active application log, one to a list, and runs
 * the commands that open, edit, save and close them. OnInitDialog settles the "Log Without
 * Control" choice, fills the lists and posts a message, on which OnDeferredAction runs the action
 * of the opening mode. After that each menu button builds its command list, TrackMenu returns the
 * pick, and RunRxCommand or RunLogCommand passes it to the document. The layers stay with the
 * document and the lists hold bare pointers to them, so code that opens or closes a layer must
 * call FillLists afterwards. The installer at the end puts the dialog into the document's
 * services.
 */
#include "vra/dialogs/vra_layers_dlg.h"

#include <map>

#include "foundation/formats/dbf_file.h"
#include "foundation/hooks/hook_slot.h"
#include "foundation/settings/accessors.h"
#include "foundation/settings/app_settings.h"
#include "foundation/text/file_utils.h"
#include "foundation/text/translate.h"
#include "foundation/ui/artwork.h"
#include "foundation/ui/bitmap_image.h"
#include "foundation/ui/menu_pictures.h"
#include "foundation/ui/owner_draw_menu.h"
#include "jobs/current/job.h"
#include "jobs/current/project.h"
#include "mapdoc/layers/layer.h"
#include "mapdoc/layers/layer_neighbours.h"
#include "mapdoc/layers/map_document.h"
#include "mapdoc/logs/log_layer.h"
#include "mapview/dialogs/background_layers_dlg.h"
#include "platform/ui/controls.h"
#include "platform/ui/menu.h"

namespace {

// The numeric control ids are repeated in the message map and in the GetDlgItem calls below, so a
// change here must be made there too: 110 and 101 are the prescription's button and list, 210 and
// 201 the log's, 301 the background layers and 401 the check box.
const DialogTemplate kTemplate{IDD_VRA_LAYERS,
                               u"#14601:Variable Rate Layers",
                               WS_POPUP,
                               156,
                               160,
                               u"MS Sans Serif",
                               8,
                               {
                                   {-1, kStatic, SS_LEFT, u"#14604:Rx Map", 4, 4, 100, 10},
                                   {110, kButton, BS_PUSHBUTTON | WS_TABSTOP, u"#0:&RMenu", 112, 2, 40, 12},
                                   {101, kListView, LVS_REPORT | LVS_NOCOLUMNHEADER | LVS_SINGLESEL | WS_BORDER, u"", 4,
                                    16, 148, 24},
                                   {-1, kStatic, SS_LEFT, u"#14607:Application Log", 4, 46, 100, 10},
                                   {210, kButton, BS_PUSHBUTTON | WS_TABSTOP, u"#0:&LMenu", 112, 44, 40, 12},
                                   {201, kListView, LVS_REPORT | LVS_NOCOLUMNHEADER | LVS_SINGLESEL | WS_BORDER, u"", 4,
                                    58, 148, 24},
                                   {301, kButton, BS_PUSHBUTTON | WS_TABSTOP, u"#18092:Background Layers", 4, 92, 100, 14},
                                   {401, kButton, BS_AUTOCHECKBOX | WS_TABSTOP, u"#18093:Log Without Control", 4, 112,
                                    148, 12},
                               }};
// Objects in one source file are constructed from top to bottom, so this must stay below
// kTemplate, which its constructor takes.
DialogTemplateRegistrar g_registrar(kTemplate);

// Each menu entry's text, and the picture and letter it has on a
// low-resolution display.
struct MenuEntry {
  // Kept untranslated; TrackMenu passes it through TranslateText each time the menu is built.
  const char16_t* text;
  UINT picture;
  UINT mnemonic;
};
// TrackMenu looks commands up here with at(), which throws for a missing key, so a command added
// to either menu needs an entry in this table as well.
const std::map<UINT, MenuEntry>& MenuEntries() {
  static const std::map<UINT, MenuEntry> entries{
      {kRxOpen, {u"#10006001:&Open", IDB_MENU_OPEN_LAYER, 'O'}},
      {kRxLegend, {u"#10006002:&Legend", IDB_MENU_LEGEND, 'L'}},
      {kRxLabel, {u"#10006003:La&bel", IDB_MENU_LABEL, 'B'}},
      {kRxClose, {u"#10006004:&Close", IDB_MENU_CLOSE_LAYER, 'C'}},
      {kLogNew, {u"#10006005:&New", IDB_MENU_NEW_LOG, 'N'}},
      {kLogOpen, {u"#10006001:&Open", IDB_MENU_OPEN_LAYER, 'O'}},
      {kLogSave, {u"#10006006:&Save", IDB_MENU_SAVE_LOG, 'S'}},
      {kLogExport, {u"#10006007:&Export", IDB_MENU_EXPORT_LOG, 'E'}},
      {kLogClose, {u"#10006004:&Close", IDB_MENU_CLOSE_LAYER, 'C'}},
      {kLogAttributes, {u"#10004304:&Attributes", IDB_MENU_ATTRIBUTES, 'A'}},
  };
  return entries;
}

// The Rx map's 15 x 15 list icon: a field of rate zones in three shades.
void RxMapIcon(RasterImage& picture, RasterImage& mask) {
  picture = RasterImage(kListIconSize, kListIconSize, 0x000000);
  // In an image list's mask white is transparent and black opaque. The mask starts white and the
  // loop blackens x and y from 1 to 13, which leaves a clear border one pixel wide.
  mask = RasterImage(kListIconSize, kListIconSize, 0xFFFFFF);
  const std::uint32_t zones[3] = {0x00C000, 0x008000, 0x004000};
  for (int y = 1; y < 14; ++y)
    for (int x = 1; x < 14; ++x) {
      const bool edge = x == 1 || y == 1 || x == 13 || y == 13;
      // The sum x + y makes the zones diagonal bands. Inside the edge it runs from 4 to 24, so
      // dividing by 9 gives 0 for sums up to 8, 1 for 9 to 17 and 2 from 18 on, which stays within
      // the three shades.
      artwork::Plot(picture, x, y, edge ? 0x000000 : zones[(x + y) / 9]);
      artwork::Plot(mask, x, y, 0x000000);
    }
}

// The image list copies both bitmaps, so the CBitmap objects may delete theirs on return. Icons
// are numbered in the order they are added, and FillLists relies on that order.
void AddIcon(CImageList& list, const RasterImage& picture, const RasterImage& mask) {
  CBitmap image, imageMask;
  image.Attach(BitmapFromRaster(picture));
  imageMask.Attach(BitmapFromRaster(mask));
  list.Add(&image, &imageMask);
}

CListCtrl* List(const CWnd* dialog, int id) { return static_cast<CListCtrl*>(dialog->GetDlgItem(id)); }

// Leaves the list with one row, or with none when there is no layer. HasRxItem and HasLogItem read
// that row count, so the menus follow the last fill rather than the document itself.
void FillOne(CListCtrl* list, CLayer* layer, int icon) {
  if (!list) return;
  list->DeleteAllItems();
  if (!layer) return;
  const int at = list->InsertItem(0, layer->GetFileName().GetString(), icon);
  // A bare pointer that does not keep the layer alive; it is stale once the document closes the
  // layer, until the next fill.
  list->SetItemData(at, reinterpret_cast<DWORD_PTR>(layer));
}

// The name of the prescription's rate column in its attribute table.
CString RateColumnName(CLayer& prescription, const CString& base) {
  CString name;
  CDbfFile table(base + u".dbf");
  // A negative index means no rate column is set. In that case, or when the table does not open,
  // the name stays empty and the log's name gets two underscores in a row, as in "north__app.vgp".
  if (table.Open() && prescription.m_rateColumns[0] >= 0) table.GetFieldName(prescription.m_rateColumns[0], name);
  return name;
}

CString FileNameOf(const CString& path) {
  const int slash = path.ReverseFind(u'\\');
  // ReverseFind gives -1 for a path without a backslash, which is then already a bare file name.
  return slash >= 0 ? path.Mid(slash + 1) : path;
}

}  // namespace

BEGIN_MESSAGE_MAP(CVraLayersDlg, CCeDialog)
  ON_BN_CLICKED(110, OnRxMenu)
  ON_BN_CLICKED(210, OnLogMenu)
  ON_BN_CLICKED(401, OnLogWithoutControl)
  ON_BN_CLICKED(301, OnBackgroundLayers)
  ON_MESSAGE(WM_VRA_LAYERS_DEFERRED, OnDeferredAction)
END_MESSAGE_MAP()

CVraLayersDlg::CVraLayersDlg(CWnd* parent, CMapDocument* document, int mode)
    : CCeDialog(IDD_VRA_LAYERS, parent), m_document(document), m_mode(mode) {}

CString CVraLayersDlg::ApplicationLogPath(const CString& prescriptionPath, const CString& jobLogPath,
                                          const CString& columnName) {
  // A job's log path takes precedence, and the prescription's path is then not looked at.
  CString path = jobLogPath.IsEmpty() ? PathWithoutExtension(prescriptionPath) + u".vgp" : jobLogPath;
  if (FileExists(path.GetString())) return path;
  // The cut assumes a three-letter extension with its dot, so a caller's jobLogPath must end in
  // one. "\Rx\north.vgp" with column RATE becomes "\Rx\north_RATE_app.vgp". This second name is
  // returned without a check that the file exists.
  return path.Left(path.GetLength() - 4) + u"_" + columnName + u"_app.vgp";
}

BOOL CVraLayersDlg::OnInitDialog() {
  CCeDialog::OnInitDialog();
  if (const DialogTemplate* t = GetTemplate()) StretchTemplateToClient(this, *t, 0, false);
  AddLayerButtonPictures();
  m_rxMenuButton.AttachPicture(this, 110, IDB_LAYER_MENU_BTN, u"IDB_LAYER_MENU_BTN");
  m_logMenuButton.AttachPicture(this, 210, IDB_LAYER_MENU_BTN, u"IDB_LAYER_MENU_BTN");
  m_images.Create(kListIconSize, kListIconSize, ILC_COLOR | ILC_MASK, 2, 1);
  RasterImage picture, mask;
  RxMapIcon(picture, mask);
  AddIcon(m_images, picture, mask);
  // The mask is the resource numbered one after the picture. If either fails to load, both become
  // plain white, which is a fully transparent icon; the log's icon still has to be added so that
  // index 1 exists.
  if (!LoadBitmapResource(IDB_LIST_LOG_FILE, picture) || !LoadBitmapResource(IDB_LIST_LOG_FILE + 1, mask))
    picture = mask = RasterImage(kListIconSize, kListIconSize, 0xFFFFFF);
  AddIcon(m_images, picture, mask);
  for (int id : {101, 201}) {
    if (CListCtrl* list = List(this, id)) {
      CRect client;
      list->GetClientRect(&client);
      // In report view a row shows only through a column, so one is added across the whole client
      // width although the header is hidden.
      list->InsertColumn(0, u"", LVCFMT_LEFT, client.Width());
      list->SetImageList(&m_images, LVSIL_SMALL);
    }
  }
  // Mode 0 takes the choice from the settings, which hold its opposite. Modes 1 and 2, which
  // create or open a log, tick the box, and the other modes clear it.
  m_logWithoutControl = m_mode == 0 ? !GetAppSettings()->m_rateLogging.m_VRAControl : (m_mode == 1 || m_mode == 2);
  CheckDlgButton(401, m_logWithoutControl ? BST_CHECKED : BST_UNCHECKED);
  // Reads the box back, so the box must be set first. In modes 1 to 4 this can change the stored
  // setting just by opening the dialog.
  OnLogWithoutControl();
  FillLists();
  UpdateRxEnable();
  // Posted rather than called, so that the action and its own prompts run from the message loop
  // after initialisation has returned.
  PostMessage(WM_VRA_LAYERS_DEFERRED, 0, 0);
  return TRUE;
}

LRESULT CVraLayersDlg::OnDeferredAction(WPARAM, LPARAM) {
  switch (m_mode) {
    case 1: RunLogCommand(kLogNew); break;
    case 2: RunLogCommand(kLogOpen); break;
    case 3: OpenRxMap(); break;
    case 4: OpenJobRxMap(); break;
    default: return 0;
  }
  // Closes with OK whether or not the action did anything, even when the file prompt was
  // cancelled. Mode 4 leaves the dialog open for further work.
  if (m_mode >= 1 && m_mode <= 3) EndDialog(IDOK);
  return 0;
}

bool CVraLayersDlg::HasRxItem() const { return List(this, 101) && List(this, 101)->GetItemCount() > 0; }
bool CVraLayersDlg::HasLogItem() const { return List(this, 201) && List(this, 201)->GetItemCount() > 0; }
bool CVraLayersDlg::JobOpen() const { return GetCurrentJob() != nullptr; }

// Runs for a tap on the box and once from OnInitDialog. The check box has already changed its own
// state when the click arrives, so the handler only reads it.
void CVraLayersDlg::OnLogWithoutControl() {
  m_logWithoutControl = IsDlgButtonChecked(401) == BST_CHECKED;
  // The settings are saved only when the choice changes them, which opening
  // the dialog seldom does.
  if (bool& control = GetAppSettings()->m_rateLogging.m_VRAControl; control == m_logWithoutControl) {
    // The two flags are opposites, so being equal means the setting is out of date. With control
    // true and the box just ticked both are true, and control becomes false.
    control = !m_logWithoutControl;
    SaveAppSettings();
  }
  GetDlgItem(110)->EnableWindow(!m_logWithoutControl);
  GetDlgItem(101)->EnableWindow(!m_logWithoutControl);
  GetDlgItem(210)->EnableWindow(HasLogItem() || m_logWithoutControl);
}

void CVraLayersDlg::FillLists() {
  FillOne(List(this, 101), m_document ? m_document->GetPrescriptionLayer() : nullptr, 0);
  FillOne(List(this, 201), m_document ? m_document->GetActiveLogLayer() : nullptr, 1);
  // Has to follow the filling of list 201, because HasLogItem counts its rows.
  GetDlgItem(210)->EnableWindow(HasLogItem() || m_logWithoutControl);
}

void CVraLayersDlg::UpdateRxEnable() {
  // Locks the "Log Without Control" box while a prescription is loaded; closing the prescription
  // frees it again.
  GetDlgItem(401)->EnableWindow(!(m_document && m_document->GetPrescriptionLayer()));
}

std::vector<UINT> CVraLayersDlg::RxMenuCommands() const {
  std::vector<UINT> commands{kRxOpen};
  if (HasRxItem()) commands.insert(commands.end(), {kRxLegend, kRxLabel, kRxClose});
  return commands;
}

// New, Open and Close are left out while a job is open, so a job with a log offers only
// Attributes, Save and Export. With control on, no log and no job the result is empty.
std::vector<UINT> CVraLayersDlg::LogMenuCommands() const {
  std::vector<UINT> commands;
  const bool job = JobOpen();
  if ((HasLogItem() || m_logWithoutControl) && !job) commands.insert(commands.end(), {kLogNew, kLogOpen});
  if (HasLogItem()) {
    commands.insert(commands.end(), {kLogAttributes, kLogSave, kLogExport});
    if (m_logWithoutControl && !job) commands.push_back(kLogClose);
  }
  return commands;
}

// Returns the chosen command, or 0 when there is nothing to offer or the menu is dismissed; both
// Run methods ignore 0.
UINT CVraLayersDlg::TrackMenu(int buttonId, const std::vector<UINT>& commands) {
  if (commands.empty()) return 0;
  HMENU menu = CreatePopupMenu();
  // Must live until the menu is destroyed, since owner-drawn entries are painted from it while the
  // menu is up.
  OwnerDrawMenuItems items;  // the owner-drawn entries of a low-resolution display
  for (UINT command : commands) {
    const MenuEntry& entry = MenuEntries().at(command);
    AppendPictureMenuItem(menu, command, TranslateText(entry.text), entry.picture, entry.mnemonic, items);
  }
  CRect place;
  GetDlgItem(buttonId)->GetWindowRect(&place);
  // TPM_RETURNCMD hands the choice back as the return value instead of sending a WM_COMMAND, so
  // the commands need no message map entries.
  const UINT chosen = static_cast<UINT>(
      TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_RETURNCMD, place.left, place.bottom, 0, GetSafeHwnd(), nullptr));
  DestroyMenu(menu);
  return chosen;
}

void CVraLayersDlg::OnRxMenu() { RunRxCommand(TrackMenu(110, RxMenuCommands())); }

void CVraLayersDlg::OnLogMenu() { RunLogCommand(TrackMenu(210, LogMenuCommands())); }

void CVraLayersDlg::RunRxCommand(UINT command) {
  if (!m_document) return;
  CLayer* rx = m_document->GetPrescriptionLayer();
  switch (command) {
    case kRxOpen: OpenRxMap(); break;
    case kRxLegend:
      if (rx && rx->Load(this, true)) rx->EditLegendSetup(this);
      break;
    case kRxLabel:
      if (rx && rx->Load(this, true)) rx->EditLabels(this);
      break;
    case kRxClose:
      if (rx) {
        m_document->CloseLayer(rx, this, true);
        // Clears the document's reference to the closed layer before FillLists and UpdateRxEnable
        // ask for it.
        m_document->SetPrescriptionLayer(nullptr);
      }
      // The log goes with its prescription, and is closed even when no prescription was set.
      if (CLayer* log = m_document->GetActiveLogLayer()) m_document->CloseLayer(log, this, true);
      FillLists();
      UpdateRxEnable();
      break;
    default: break;
  }
}

void CVraLayersDlg::RunLogCommand(UINT command) {
  if (!m_document) return;
  CLayer* log = m_document->GetActiveLogLayer();
  switch (command) {
    case kLogNew: m_document->CreateLogLayerFile(this, false); break;
    case kLogOpen: {
      CString path;
      if (m_document->PromptLayerFile(this, kLayerRequestAsApplied, path))
        m_document->OpenLayer(path, kLayerRequestAsApplied, this, false, false, false);
      break;
    }
    case kLogSave:
      // The cast gives null both for no active log and for a layer of another class, and Save then
      // does nothing.
      if (auto* logLayer = dynamic_cast<CLogLayer*>(log); logLayer && logLayer->Load(this, true)) logLayer->Flush();
      break;
    case kLogExport:
      if (log && log->Load(this, true)) log->Export(this, true);
      break;
    case kLogClose: m_document->CloseActiveLog(this); break;
    case kLogAttributes: m_document->EditLayerSetup(this); break;
    // Returns at once, as no command ran and the lists are still right.
    default: return;
  }
  FillLists();
}

// Prompts for a rate map, opens it together with its application log and, with a job open, ties
// the job to both. Cancelling the prompt leaves the job's name and rate file alone, though the
// job's own file may have been read by then.
void CVraLayersDlg::OpenRxMap() {
  if (!m_document) return;
  CJob* job = GetCurrentJob();
  CString jobVop;
  CProject* project = GetCurrentProject();
  if (job && project) {
    jobVop = project->GetScoutingFolder() + u"\\" + job->MakeName() + u".vop";
    // The job is read from its file unless it holds it already: read again
    // into the open job it would stand twice in its document. A field-record
    // job's file is in the Jobs folder: a mapping job's file of the same
    // name is another job, and never read into this one.
    if (FileExists(jobVop.GetString()) && !job->IsFieldRecordJob() &&
        job->GetLoadedPath().CompareNoCase(jobVop) != 0)
      job->OpenFile(jobVop);
  }
  CString chosen;
  if (m_document->PromptLayerFile(this, kLayerRate, chosen) &&
      m_document->OpenLayer(chosen, kLayerRate, this, false, true, false) && m_document->GetPrescriptionLayer()) {
    CLayer* rx = m_document->GetPrescriptionLayer();
    const CString base = PathWithoutExtension(rx->GetFilePath());
    // Without both a job and a project jobVop is empty, and the log is then named after the
    // prescription. Otherwise "job1.vop" gives "job1.vgp" in the same folder.
    const CString jobLog = jobVop.IsEmpty() ? CString() : jobVop.Left(jobVop.GetLength() - 4) + u".vgp";
    const CString logPath = ApplicationLogPath(rx->GetFilePath(), jobLog, RateColumnName(*rx, base));
    // The log's file name without ".vgp", such as "north_RATE_app"; it becomes the job's name
    // below.
    const CString title = FileNameOf(logPath).Left(FileNameOf(logPath).GetLength() - 4);
    m_document->OpenLayer(logPath, kLayerRequestAsApplied, this, false, false, false);
    if (job) {
      if (CLayer* boundary = m_document->GetFieldBoundaryLayer(); boundary && GetDocumentServices().jobFieldId)
        boundary->ShowObjectsById(GetDocumentServices().jobFieldId());
      if (!title.IsEmpty()) job->m_name = title;
      job->SetRateLayerFile(rx->GetFilePath());
      job->SaveLastOpIds();
      // Saved last, so that the new name and rate file are written with it.
      job->Save();
    }
  }
  FillLists();
  UpdateRxEnable();
}

// Opens the rate map the job already names, and prompts only when that path is empty or its file
// is gone. Unlike OpenRxMap it needs a job, and it opens no log.
void CVraLayersDlg::OpenJobRxMap() {
  CJob* job = GetCurrentJob();
  if (!m_document || !job) return;
  CProject* project = GetCurrentProject();
  const CString folder = project ? project->GetJobsFolder() : CString();
  const CString path = job->GetRateLayerPath(folder);
  if (!path.IsEmpty() && FileExists(path.GetString())) {
    m_document->OpenLayer(path, kLayerRate, this, false, true, false);
  } else {
    CString chosen;
    if (m_document->PromptLayerFile(this, kLayerRate, chosen))
      m_document->OpenLayer(chosen, kLayerRate, this, false, true, false);
    // Asks the document rather than using the chosen path, so the job records the layer that is
    // really in place. After a cancelled prompt that is the earlier prescription, if there is one.
    if (CLayer* rx = m_document->GetPrescriptionLayer()) job->SetRateLayerFile(rx->GetFilePath());
  }
  FillLists();
  UpdateRxEnable();
}

void CVraLayersDlg::OnBackgroundLayers() {
  if (m_document && GetDocumentServices().runBackgroundLayersDialog)
    GetDocumentServices().runBackgroundLayersDialog(this, *m_document);
}

void InstallVraLayersDialog() {
  InstallScope scope("InstallVraLayersDialog");
  // Works on a copy and puts the whole set back, so services installed by others are kept.
  DocumentServices services = GetDocumentServices();
  services.runRateLayersDialog = [](CWnd* parent, CMapDocument& document, int mode) {
    CVraLayersDlg dialog(parent, &document, mode);
    // True means closed with OK, not that a layer was opened: modes 1 to 3 also end this way after
    // a cancelled prompt.
    return dialog.DoModal() == IDOK;
  };
  SetDocumentServices(std::move(services));
}
