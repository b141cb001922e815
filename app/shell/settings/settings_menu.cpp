/*
 * Shows the settings as a two-level menu, groups and then items, on ten buttons of which the last
 * is Back. The tree is built from the static item tables below, leaving out rows whose condition
 * fails, and is built again when the modules change. The nodes are members of the window and link
 * to each other by plain pointers. The level on screen is m_current, a copy of one node: a click
 * looks up its child there and either copies that child into m_current, when it has children, or
 * calls its handler, which opens the dialog.
 */
#include "app/shell/settings/settings_menu.h"

#include "app/shell/settings/general_pages.h"
#include "app/shell/settings/guidance_pages.h"
#include "app/shell/settings/logging_pages.h"
#include "app/shell/settings/measurement_pages.h"
#include "app/shell/settings/settings_page.h"
#include "app/shell/settings/sync_page.h"
#include "app/shell/settings/vra_sheet.h"
#include "exchange/attributes/choice_lists.h"
#include "exchange/grid/sample_grid_sheet.h"
#include "foundation/bus/message_bus.h"
#include "foundation/settings/accessors.h"
#include "foundation/settings/editions.h"
#include "foundation/settings/folders.h"
#include "foundation/settings/module_eval.h"
#include "foundation/settings/modules.h"
#include "foundation/text/translate.h"
#include "foundation/text/ui_colours.h"
#include "foundation/ui/artwork.h"
#include "jobs/current/job.h"
#include "jobs/current/job_neighbours.h"
#include "jobs/current/project.h"
#include "jobs/page/job_dialogs.h"
#include "jobs/page/supply_dialogs.h"
#include "jobs/screens/history_dialogs.h"
#include "jobs/screens/job_dialogs.h"
#include "mapdoc/templates/attribute_template.h"
#include "mapview/dialogs/display_dialogs.h"
#include "positioning/gps/implement_switch.h"
#include "positioning/pages/laser_setup_dlg.h"
#include "positioning/pages/tilt_compensation_dlg.h"
#include "records/list_dialogs.h"
#include "records/lists_dialog.h"
#include "records/resource_lists.h"
#include "vra/dialogs/device_setups_dlg.h"
#include "vra/dialogs/formula_dialogs.h"

// ---- nodes ------------------------------------------------------------------------------------

void CSettingsMenuNode::SetLabel(const CString& label, int image) {
  m_label = label;
  m_image = image;
}

void CSettingsMenuNode::SetItem(const CString& label, Handler handler, int image) {
  m_label = label;
  m_handler = handler;
  m_image = image;
}

// Stores the child's address, so the child must stay where it is while linked. The count is not
// checked against kMaxChildren here; the item tables must be kept within it. The parent recorded
// is this very node, so children are added to the node in the tree and not to a copy of it.
void CSettingsMenuNode::AddChild(CSettingsMenuNode* child) {
  child->m_parent = this;
  m_children[m_childCount++] = child;
}

// Unlinks the whole subtree, going down before each pointer is dropped. Nothing is deleted,
// because the nodes belong to the window, and labels and handlers stay as they were.
void CSettingsMenuNode::ClearChildren() {
  for (int i = 0; i < kMaxChildren; ++i) {
    if (m_children[i]) m_children[i]->ClearChildren();
    m_children[i] = nullptr;
  }
  m_childCount = 0;
}

// A shallow copy: the children are shared with the original, and their m_parent still points to
// the original and not to this copy. The copied m_parent is what lets GoBack climb from m_current
// to the level above.
void CSettingsMenuNode::CopyFrom(const CSettingsMenuNode& other) {
  m_label = other.m_label;
  m_parent = other.m_parent;
  for (int i = 0; i < kMaxChildren; ++i) m_children[i] = other.m_children[i];
  m_handler = other.m_handler;
  m_childCount = other.m_childCount;
  m_image = other.m_image;
}

// ---- what the items open ----------------------------------------------------------------------

namespace {

// Builds the page with the menu window as parent, followed by any further constructor arguments,
// as in the true passed for the language page, and returns the DoModal result, which the handlers
// below ignore.
template <class Page, class... Args>
INT_PTR RunPage(CSettingsMenuWnd& menu, Args... args) {
  Page page(&menu, args...);
  return page.DoModal();
}

template <class Dialog>
void RunDialog(CSettingsMenuWnd& menu) {
  Dialog dialog(&menu);
  dialog.DoModal();
}

// The bus message goes out whichever way the page was closed, so its receivers must cope with
// units that have not changed.
void OpenMeasurementSystem(CSettingsMenuWnd& menu) {
  RunPage<CMeasurementSystemPage>(menu);
  CMessageBus::Send(BusMeasurementSystem, 0, 0);
}
void OpenCoordinateSystem(CSettingsMenuWnd& menu) { RunPage<CCoordinateSystemPage>(menu); }
void OpenGpsSettings(CSettingsMenuWnd&) {
  if (CPlotmarkView* view = GetMainView()) view->OnGpsSettings();
}
void OpenErrorsWarnings(CSettingsMenuWnd& menu) { RunPage<CErrorsWarningsPage>(menu); }
void OpenFileExport(CSettingsMenuWnd& menu) { RunPage<CFileExportPage>(menu); }
void OpenKeyboard(CSettingsMenuWnd& menu) { RunPage<CKeyboardSettingsPage>(menu); }
void OpenLanguage(CSettingsMenuWnd& menu) { RunPage<CLanguageSettingsPage>(menu, true); }

void OpenAutoLogging(CSettingsMenuWnd& menu) { RunPage<CAutoLoggingPage>(menu); }
void OpenOffset(CSettingsMenuWnd& menu) { RunPage<COffsetPage>(menu); }
void OpenSampleIds(CSettingsMenuWnd& menu) { RunPage<CSampleIdsPage>(menu); }
// The sample grid settings sheet, with no target file.
void OpenSampleGrid(CSettingsMenuWnd& menu) {
  CSampleGridSheet sheet(&menu, CString());
  sheet.Run();
}
void OpenPickLists(CSettingsMenuWnd& menu) { RunPickListSetup(&menu); }
// The attribute template list in its manage mode; the templates are saved
// afterwards.
void OpenDatabaseTemplates(CSettingsMenuWnd& menu) {
  CTemplateDlg dialog(&menu, nullptr);
  dialog.DoModal();
  // Saved whatever button closed the dialog; the store pointer can be null, and then there is
  // nothing to save.
  if (CTemplateStore* templates = GetAttributeTemplates()) templates->Save();
}
void OpenDeviceSetup(CSettingsMenuWnd& menu) {
  // A running variable-rate log opens the set-up of its own devices.
  if (CMessageBus::Send(BusCommand, BusQueryVraDevices1, 0)) {
    CMessageBus::Send(BusCommand, BusCmdDeviceSetup, 0);
    return;
  }
  int selection = -2;
  RunDeviceSetupsDialog(&menu, &selection, -1, false, true);
}

void OpenPositionMarker(CSettingsMenuWnd& menu) { RunDialog<CPositionMarkerDialog>(menu); }
void OpenGrid(CSettingsMenuWnd& menu) { RunDialog<CGridDisplayDialog>(menu); }
void OpenMapDisplayList(CSettingsMenuWnd& menu) { RunPage<CMapDisplayListPage>(menu); }
void OpenBoundary(CSettingsMenuWnd& menu) { RunDialog<CBoundaryDisplayDialog>(menu); }
void OpenPath(CSettingsMenuWnd& menu) { RunDialog<CPathDisplayDialog>(menu); }
void OpenPoints(CSettingsMenuWnd& menu) { RunDialog<CPointDisplayDialog>(menu); }
void OpenBackground(CSettingsMenuWnd& menu) { RunDialog<CBackgroundDisplayDialog>(menu); }
void Open3D(CSettingsMenuWnd& menu) { RunPage<C3DViewPage>(menu); }

void OpenAdvancedLogging(CSettingsMenuWnd& menu) {
  RunPage<CAdvancedLoggingPage>(menu);
  // However the page ended, the switch is opened once on its settings and
  // closed again, which reports a port that does not open.
  CImplementSwitch& implement = GetImplementSwitch();
  implement.Enable();
  implement.Disable();
}
void OpenLaser(CSettingsMenuWnd& menu) { RunDialog<CLaserSetupDlg>(menu); }
void OpenJobSettings(CSettingsMenuWnd& menu) { RunPage<CJobSettingsPage>(menu); }
void OpenSync(CSettingsMenuWnd& menu) { RunPage<CSyncSettingsPage>(menu); }
void OpenTilt(CSettingsMenuWnd& menu) { RunDialog<CTiltCompensationDlg>(menu); }
void OpenAdvancedVra(CSettingsMenuWnd& menu) {
  CAdvancedVraSheet sheet(&menu);
  RunAdvancedVraOptions(sheet);
}
void OpenCustomFormulas(CSettingsMenuWnd& menu) { RunDialog<CCustomFormulasDlg>(menu); }
void OpenDisplayOptions(CSettingsMenuWnd& menu) { RunPage<CAdvancedDisplayPage>(menu); }

// The Project dialog; on OK the chosen project is opened.
void OpenProject(CSettingsMenuWnd& menu) {
  // Checked before anything else, so with a job open the user gets the message and the project
  // stays as it is.
  if (GetCurrentJob()) {
    settings_ui::Message(&menu, u"#10054378:You must close the current job before changing projects.",
                         u"#10054379:Open Project", MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  CProject* project = GetCurrentProject();
  if (!project) return;
  // The dialog works on these local strings and the project keeps its own, so cancelling leaves
  // the open project untouched.
  CString root = project->GetRootFolder();
  CString name = project->GetProjectName();
  CProjectDlg dialog(&menu, root, name);
  if (dialog.DoModal() != IDOK) return;
  // Closed only after OK, and before the new one is opened, because the same CProject object is
  // used for both.
  if (project->IsLoaded()) project->Close();
  OpenChosenProject(*project, root, name);
}
// The resource items work in the open project: the Project dialog is offered
// first when none is open.
void OpenFields(CSettingsMenuWnd& menu) {
  if (!EnsureProjectOpen()) return;
  // The dialog needs somewhere to put a selection, but this local is not read afterwards: opening
  // the list from the menu picks no field for anything else.
  DWORD field = 0x80000000u;
  CSelectFieldDlg dialog(&menu, &field, true);
  dialog.DoModal();
}
// People and Equipment: the Add / Edit dialog over the list; the lists are
// saved with the project when something changed.
void RunListSetup(CSettingsMenuWnd& menu, CRecordListBase* (*list)(CResourceLists&), const char16_t* caption) {
  if (!EnsureProjectOpen()) return;
  // Checked separately from the project, since the lists pointer can be null on its own.
  CResourceLists* lists = GetCurrentProjectLists();
  if (!lists) return;
  CAddEditDlg dialog(&menu, list(*lists), TranslateText(caption), true);
  // Written only when the dialog ended with OK and a list reports a change, so merely looking at
  // the list does not touch the files.
  if (dialog.DoModal() == IDOK && lists->AreListsChanged()) lists->SaveAll(true);
}
void OpenPeople(CSettingsMenuWnd& menu) {
  // A lambda without captures converts to the plain function pointer that RunListSetup takes,
  // which lets People and Equipment share one routine and differ only in list and caption.
  RunListSetup(menu, [](CResourceLists& lists) -> CRecordListBase* { return lists.GetPeopleList(); },
               u"#10048793:Setup People");
}
void OpenEquipment(CSettingsMenuWnd& menu) {
  RunListSetup(menu, [](CResourceLists& lists) -> CRecordListBase* { return lists.GetEquipmentList(); },
               u"#10048794:Setup Equipment");
}
void OpenSupplies(CSettingsMenuWnd& menu) {
  if (!EnsureProjectOpen()) return;
  CResourceLists* lists = GetCurrentProjectLists();
  if (!lists) return;
  // Supplies and tank mixes are edited in one dialog, and the single SaveAll below covers both.
  CSelectSupplyDlg dialog(&menu, lists->GetSupplyList(), lists->GetTankMixList());
  if (dialog.DoModal() == IDOK && lists->AreListsChanged()) lists->SaveAll(true);
}
void OpenLists(CSettingsMenuWnd& menu) {
  // The dialog is handed only its parent and not the lists, so their presence is checked before it
  // is built.
  if (!EnsureProjectOpen() || !GetCurrentProjectLists()) return;
  CListsDlg dialog(&menu);
  dialog.DoModal();
}
// The field history of the open job's field, else of the field the
// receiver stands in.
void OpenFieldHistory(CSettingsMenuWnd& menu) {
  if (!EnsureProjectOpen()) return;
  // This value means that no field is known yet, as the test two lines down shows. It is also what
  // the dialog receives when neither the job nor the position gives a field.
  DWORD field = 0x80000000u;
  if (CJob* job = GetCurrentJob()) field = job->GetFieldId();
  // The position is asked only when the job left the field unset, so a job's own field wins over
  // the place where the receiver stands. Without a boundary layer the lookup is not tried.
  if (field == 0x80000000u && job_map::HasBoundaryLayer()) field = job_map::FieldAtGpsPosition();
  CFieldHistoryDlg dialog(&menu, field);
  dialog.DoModal();
}

void OpenSwathPatterns(CSettingsMenuWnd& menu) { ShowGuidanceSettingsPage(GuidanceSettingsPage::kSwathPatterns, &menu); }
void OpenIndicator(CSettingsMenuWnd& menu) { ShowGuidanceSettingsPage(GuidanceSettingsPage::kIndicator, &menu); }
void OpenLightbar(CSettingsMenuWnd& menu) { ShowGuidanceSettingsPage(GuidanceSettingsPage::kLightbar, &menu); }
void OpenHeadlands(CSettingsMenuWnd& menu) { ShowGuidanceSettingsPage(GuidanceSettingsPage::kHeadlands, &menu); }
void OpenBeamrow(CSettingsMenuWnd& menu) { ShowGuidanceSettingsPage(GuidanceSettingsPage::kBeamrow, &menu); }

// These small functions share one signature so that each can stand in the shown column of a row.
// They are called while the tree is built and not at each display, so a changed condition shows
// only after a rebuild.
bool Always() { return true; }
bool AttributeMapping() { return IsAttributeMappingModuleOn(); }
bool Vra() { return IsVraModuleOn(); }
bool FieldRecords() { return IsFieldRecordsModuleOn(); }
bool NotCorva() { return !IsCorvaEdition(); }
// With no languages folder known there is nothing to choose from, and the Language item is left
// out.
bool HasLanguages() { return !GetLanguagesFolder().IsEmpty(); }

// A label is kept in its untranslated form, a number and the English text, and goes through
// TranslateText when the tree is built. The image is the id that the button asks its picture by,
// and shown decides whether the row gets a button at all.
struct ItemRow {
  const char16_t* label;
  int image;
  bool (*shown)();
  CSettingsMenuNode::Handler handler;
};

// Row order is button order in this and the following tables, filling left to right and then down.
// A row that is not shown leaves no gap, as the later ones move up.
const ItemRow kSettingsItems[] = {
    {u"#10000705:Measurement System", 1259, Always, OpenMeasurementSystem},
    {u"#10000706:Coordinate System", 1239, Always, OpenCoordinateSystem},
    {u"#10000707:GPS Settings", 1251, Always, OpenGpsSettings},
    {u"#10000708:Errors and Warnings", 1275, Always, OpenErrorsWarnings},
    {u"#10000709:Exporting Log Files", 1245, Always, OpenFileExport},
    {u"#10054362:Keyboard Settings", 1243, Always, OpenKeyboard},
    {u"#10054842:Language", 1235, HasLanguages, OpenLanguage},
};
const ItemRow kLoggingItems[] = {
    {u"#10000713:Auto Logging", 1229, Always, OpenAutoLogging},
    {u"#10000715:Offset", 1263, Always, OpenOffset},
    {u"#10048788:Sample IDs", 1255, AttributeMapping, OpenSampleIds},
    {u"#10054363:Sample Grid Setup", 1257, AttributeMapping, OpenSampleGrid},
    {u"#10000711:Pick Lists", 1235, AttributeMapping, OpenPickLists},
    {u"#10000710:Database Templates", 1273, AttributeMapping, OpenDatabaseTemplates},
    {u"#10054364:Device Setup", 1271, Vra, OpenDeviceSetup},
};
const ItemRow kDisplayItems[] = {
    {u"#10000716:Current Position", 1241, Always, OpenPositionMarker},
    {u"#10000717:Grid", 1257, Always, OpenGrid},
    {u"#10054366:Map Data Display", 1486, Always, OpenMapDisplayList},
    {u"#10000718:Boundary", 28011, Always, OpenBoundary},
    {u"#10000719:Path", 1265, Always, OpenPath},
    {u"#10000720:Points", 1267, Always, OpenPoints},
    {u"#10000721:Background", 28013, Always, OpenBackground},
    {u"#10053471:3D", 2264, Always, Open3D},
};
const ItemRow kAdvancedItems[] = {
    {u"#10054367:Advanced Logging", 28009, AttributeMapping, OpenAdvancedLogging},
    {u"#10000723:Laser Range Finder", 1461, NotCorva, OpenLaser},
    {u"#10054368:Job Settings", 2315, Always, OpenJobSettings},
    {u"#10007902:AVL/Sync", 1484, Always, OpenSync},
    {u"#10049042:Tilt Compensation", 1492, NotCorva, OpenTilt},
    {u"#10054369:Advanced VRA", 1297, Vra, OpenAdvancedVra},
    {u"#10054370:Custom Formulas", 1297, Always, OpenCustomFormulas},
    {u"#10054371:Display Options", 1243, Always, OpenDisplayOptions},
};
const ItemRow kResourceItems[] = {
    {u"#10054373:Project", 2273, Always, OpenProject},
    {u"#10054374:Fields", 2269, Always, OpenFields},
    {u"#10048699:People", 2221, FieldRecords, OpenPeople},
    {u"#10048700:Equipment", 2220, FieldRecords, OpenEquipment},
    {u"#10048701:Supplies", 2219, FieldRecords, OpenSupplies},
    {u"#10054375:Lists", 28009, FieldRecords, OpenLists},
    {u"#10054376:Field History", 28009, FieldRecords, OpenFieldHistory},
};
const ItemRow kGuidanceItems[] = {
    {u"#10054377:Swath Patterns", 1265, Always, OpenSwathPatterns},
    {u"#10048945:Indicator", 2257, Always, OpenIndicator},
    {u"#10048946:Lightbar", 2255, Always, OpenLightbar},
    {u"#10048947:Headlands", 2252, Always, OpenHeadlands},
    {u"#10049021:Beamrow", 2255, Always, OpenBeamrow},
};

// The menu's pictures: a framed tile in a colour of its own with a simple
// mark, drawn by the program.
bool DrawMenuPicture(UINT id, RasterImage& out) {
  // The place of an id in this list decides its look: colour by index modulo 7, mark by index
  // modulo 4. Id 1259 is at index 9, so it gets colour 2 and mark 1, the two level strokes. The
  // pairs repeat after 28 entries, and an id inserted in the middle changes the pictures of all
  // that follow it.
  static const UINT kIds[] = {1229, 1235, 1239, 1241, 1243, 1245, 1251, 1255, 1257, 1259, 1263, 1265, 1267, 1269,
                              1271, 1273, 1275, 1297, 1461, 1484, 1486, 1492, 2219, 2220, 2221, 2251, 2252, 2255,
                              2257, 2264, 2269, 2273, 2274, 2315};
  int index = -1;
  for (int i = 0; i < static_cast<int>(std::size(kIds)); ++i)
    if (kIds[i] == (id & 0xffff)) index = i;
  // An id outside the list, such as 28009, is refused with the output image left untouched.
  if (index < 0) return false;
  constexpr int kSize = 32;
  out = RasterImage(kSize, kSize, 0xC0C0C0);
  static const std::uint32_t kColours[] = {0x0000FF, 0x008000, 0x800000, 0x808000, 0x800080, 0x008080, 0xFF0000};
  const std::uint32_t colour = kColours[index % std::size(kColours)];
  // The boxes are painted from the outside in, each over the last: a black edge one pixel wide, a
  // band of colour four pixels wide and a white middle that holds the mark.
  artwork::FillBox(out, 3, 3, 29, 29, 0x000000);
  artwork::FillBox(out, 4, 4, 28, 28, colour);
  artwork::FillBox(out, 8, 8, 24, 24, 0xFFFFFF);
  switch (index % 4) {
    case 0: artwork::StrokePath(out, {10, 16, 15, 21, 22, 11}, 2.5, colour); break;
    case 1: artwork::Stroke(out, 10, 12, 22, 12, 2, colour), artwork::Stroke(out, 10, 20, 22, 20, 2, colour); break;
    case 2: artwork::Stroke(out, 16, 10, 16, 22, 2.5, colour), artwork::Stroke(out, 10, 16, 22, 16, 2.5, colour); break;
    default: artwork::FillBox(out, 12, 12, 20, 20, colour); break;
  }
  return true;
}

}  // namespace

// ---- the window -------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CSettingsMenuWnd, CShellPage)
  ON_WM_SIZE()
END_MESSAGE_MAP()

CSettingsMenuWnd::CSettingsMenuWnd() : CShellPage(BusShowSettingsPage) {
  // The comma expression runs the registration as part of initialising the static, so the picture
  // provider is added once for the whole process however many menu windows are constructed.
  static const bool registered = (AddBitmapResourceProvider(DrawMenuPicture), true);
  (void)registered;
}

CSettingsMenuWnd::~CSettingsMenuWnd() {
  // Destroyed here while the object and its buttons are still whole, since the members are gone by
  // the time the base class destructor runs.
  if (GetSafeHwnd()) DestroyWindow();
}

BOOL CSettingsMenuWnd::Create(CWnd* parent) {
  // Created without WS_VISIBLE and with an empty rectangle: the window appears only on the
  // BusShowPage message and gets its place from a later resize.
  if (!CWnd::Create(AfxRegisterWndClass(CS_HREDRAW | CS_VREDRAW, nullptr, GetBackgroundBrush() ? GetBackgroundBrush()->GetSafeHandle() : nullptr), u"", WS_CHILD,
                    RECT{0, 0, 0, 0}, parent, kWindowId))
    return FALSE;
  CreateButtons();
  BuildTree();
  // Set only when the buttons and the tree exist. Size messages that arrive during creation find
  // it false and are ignored by Layout, which is why Layout is called once by hand afterwards.
  m_created = true;
  Layout();
  return TRUE;
}

// The buttons get consecutive ids from kFirstButton, which OnCommand turns back into an index by
// subtraction. They all start hidden, and ShowNode decides which are seen.
void CSettingsMenuWnd::CreateButtons() {
  const RECT r{5, 5, 100, 30};
  for (int i = 0; i < 10; ++i) {
    m_buttons[i].Create(u"", WS_CHILD | BS_OWNERDRAW | BS_MULTILINE, r, this, kFirstButton + static_cast<UINT>(i));
    m_buttons[i].ShowWindow(SW_HIDE);
  }
  m_buttons[9].SetText(TranslateText(u"#10054841:Back"));
  m_buttons[9].SetWindowText(TranslateText(u"#10054841:Back"));
}

void CSettingsMenuWnd::BuildTree() {
  // The groups are set out afresh on each call, so their labels are translated at every rebuild.
  // The last group takes its name from the guidance product and not from a translation key.
  struct GroupRow {
    CString label;
    int image;
    const ItemRow* rows;
    size_t count;
  } groups[] = {
      {TranslateText(u"#10000701:Settings"), 1269, kSettingsItems, std::size(kSettingsItems)},
      {TranslateText(u"#10000702:Logging"), 28009, kLoggingItems, std::size(kLoggingItems)},
      {TranslateText(u"#10000703:Display"), 1243, kDisplayItems, std::size(kDisplayItems)},
      {TranslateText(u"#10000704:Advanced"), 1297, kAdvancedItems, std::size(kAdvancedItems)},
      {TranslateText(u"#10054372:Resources"), 2274, kResourceItems, std::size(kResourceItems)},
      {GetGuidanceProductName(), 2251, kGuidanceItems, std::size(kGuidanceItems)},
  };
  // Root, groups and items are each overwritten with an empty node before use, so a rebuild
  // carries over no links or handlers from the earlier tree.
  m_root = CSettingsMenuNode();
  for (int g = 0; g < 6; ++g) {
    CSettingsMenuNode& group = m_groups[g];
    group = CSettingsMenuNode();
    group.SetLabel(groups[g].label, groups[g].image);
    // Counts the rows kept, apart from the row index k. With attribute mapping off and VRA on,
    // Logging keeps rows 0, 1 and 6, and Device Setup lands in slot 2, directly after Offset.
    int used = 0;
    for (size_t k = 0; k < groups[g].count; ++k) {
      const ItemRow& row = groups[g].rows[k];
      if (!row.shown()) continue;
      CSettingsMenuNode& item = m_items[g][used++];
      item = CSettingsMenuNode();
      item.SetItem(TranslateText(row.label), row.handler, row.image);
      group.AddChild(&item);
    }
    // A group is added without asking whether it has items. Each table has at least one row shown
    // under Always, which matters because OnCommand takes a node without children for an item.
    m_root.AddChild(&group);
  }
  // Needed after each build, because m_current still holds the pointers copied from the former
  // tree. A rebuild therefore brings the user back to the top level.
  ShowRoot();
}

void CSettingsMenuWnd::ShowRoot() {
  m_current.CopyFrom(m_root);
  ShowNode();
}

// Goes through all child slots and not just the filled ones, so that buttons left from a fuller
// level are cleared and hidden. Buttons without a window yet are passed over.
void CSettingsMenuWnd::ShowNode() {
  for (int i = 0; i < CSettingsMenuNode::kMaxChildren; ++i) {
    CImageButton& button = m_buttons[i];
    if (!button.GetSafeHwnd()) continue;
    if (const CSettingsMenuNode* child = m_current.m_children[i]) {
      // Image 0 stands for no picture. The else branch then removes the one that the button may
      // still have from the level shown before.
      if (child->m_image) button.SetImageById(static_cast<UINT>(child->m_image), 0);
      else button.SetImage(0, u"", 0);
      button.SetText(child->m_label);
      button.SetWindowText(child->m_label.GetString());  // shown when there is no picture
      button.ShowWindow(SW_SHOW);
      // A button that was already visible gets no repaint from ShowWindow, so the new picture and
      // label are drawn by asking for it.
      button.Invalidate();
    } else {
      button.SetText(u"");
      button.SetWindowText(u"");
      button.ShowWindow(SW_HIDE);
    }
  }
  // Done after the loop, so that Back has the last word on its own button. It is visible only
  // below the top level, where the copied node has a parent.
  if (m_buttons[9].GetSafeHwnd()) {
    m_buttons[9].SetText(TranslateText(u"#10054841:Back"));
    m_buttons[9].SetWindowText(TranslateText(u"#10054841:Back"));
    m_buttons[9].ShowWindow(m_current.m_parent ? SW_SHOW : SW_HIDE);
  }
}

void CSettingsMenuWnd::GoBack() {
  // The parent pointer leads to the node in the tree and not to a copy, so it carries its own
  // parent and children. It is followed before CopyFrom overwrites m_current.m_parent. With no
  // parent the root is shown again.
  if (m_current.m_parent) m_current.CopyFrom(*m_current.m_parent);
  else m_current.CopyFrom(m_root);
  ShowNode();
}

BOOL CSettingsMenuWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  // The base class sees every command first, but its answer is returned only for commands that are
  // not clicks on the menu's own buttons.
  const BOOL handled = CShellPage::OnCommand(wParam, lParam);
  const UINT id = LOWORD(wParam);
  if (HIWORD(wParam) != BN_CLICKED || id < kFirstButton || id > kBackButton) return handled;
  if (id == kBackButton) {
    GoBack();
    return TRUE;
  }
  CSettingsMenuNode* child = m_current.m_children[id - kFirstButton];
  if (!child) return TRUE;
  // Having children is what makes a node a group; the handler is looked at only for a node without
  // any.
  if (child->m_childCount > 0) {
    m_current.CopyFrom(*child);
    ShowNode();
  } else if (child->m_handler) {
    // The handler usually runs a modal dialog, during which a module change can rebuild the tree
    // and reset the node that child points to. Nothing may use child after this call.
    child->m_handler(*this);
  }
  return TRUE;
}

bool CSettingsMenuWnd::OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t) {
  // The links are cut first and the tree is then built from the tables again, since the module
  // conditions may now give other answers.
  if (message == BusModulesChanged && code == 1) {
    m_root.ClearChildren();
    BuildTree();
    return false;
  }
  if (message == BusShowPage) {
    if (GetSafeHwnd()) {
      // The same message shows this page and hides it when another page's code arrives. The window
      // is disabled as well while hidden, so its buttons take no input.
      ShowWindow(code == BusShowSettingsPage ? SW_SHOW : SW_HIDE);
      EnableWindow(code == BusShowSettingsPage ? TRUE : FALSE);
    }
    return true;
  }
  return false;
}

void CSettingsMenuWnd::OnSize(UINT, int, int) { Layout(); }

void CSettingsMenuWnd::Layout() {
  if (!m_created) return;
  RECT r{};
  GetClientRect(&r);
  // Wider or taller clients keep a block of at most 480 by 480 in the middle. A width of 800 gives
  // left 160 and right 640.
  if (r.right - r.left > 480) {
    r.left += (r.right - r.left - 480) / 2;
    r.right = r.left + 480;
  }
  if (r.bottom - r.top > 480) {
    r.top += (r.bottom - r.top - 480) / 2;
    r.bottom = r.top + 480;
  }
  // Two columns and five rows with gaps of 5. A 240 by 320 client gives columns 112 wide at x 6
  // and 123, and rows 59 high at y 5, 69, 133, 197 and 261, the last ending exactly at 320.
  const int w = r.right - r.left, h = r.bottom - r.top;
  const int c = (w - 15) / 2, rowHeight = (h - 25) / 5;
  const int x0 = r.left + w / 2 - (w - 15) / 2 - 2, x1 = x0 + c + 5;
  for (int i = 0; i < 10; ++i) {
    const int row = i / 2;
    const int y = r.top + 5 + row * (rowHeight + 5);
    // Even indexes go left and odd ones right, which puts button 9, Back, at the bottom right on
    // every level.
    if (m_buttons[i].GetSafeHwnd()) m_buttons[i].MoveWindow(i % 2 ? x1 : x0, y, c, rowHeight, TRUE);
  }
}

// Only the object is made here; Create has to be called on it before there is a window, buttons or
// a tree.
CShellPage* CreateSettingsMenu() { return new CSettingsMenuWnd(); }
