// Select Field, New Job, Notes, the note viewer, Field Conditions and Job
// Finish.
#include <algorithm>
#include <climits>
#include <vector>

#include "foundation/settings/app_settings.h"
#include "foundation/settings/modules.h"
#include "foundation/text/text_utils.h"
#include "foundation/text/time_utils.h"
#include "foundation/text/translate.h"
#include "foundation/ui/ui_font.h"
#include "platform/clock.h"
#include "jobs/current/job.h"
#include "jobs/current/project.h"
#include "jobs/screens/job_dialogs.h"
#include "jobs/screens/record_pictures.h"
#include "records/record_dialogs.h"
#include "records/resource_lists.h"
#include "foundation/text/tr.h"
#include "foundation/ui/dialog_styles.h"

namespace {


// The tree and button ids are repeated as plain numbers in the message map, in DoDataExchange and
// in the GetDlgItem calls of TakeSelection and OnNew, so a changed id has to be changed there too.
const DialogTemplate kSelectFieldTemplate{IDD_SELECT_FIELD, u"#19000:Select Field", WS_POPUP, 156, 150,
                                          u"MS Sans Serif", 8,
                                          {
                                              {101, kTreeView, TVS_HASLINES | TVS_HASBUTTONS | TVS_LINESATROOT |
                                                                   TVS_SHOWSELALWAYS | WS_BORDER | WS_TABSTOP,
                                               u"", 4, 4, 148, 110},
                                              {201, kButton, BS_PUSHBUTTON | WS_TABSTOP, u"#17824:New", 4, 118, 46, 14},
                                              {202, kButton, BS_PUSHBUTTON | WS_TABSTOP, u"#17825:Edit", 55, 118, 46, 14},
                                              {203, kButton, BS_PUSHBUTTON | WS_TABSTOP, u"#17826:Delete", 106, 118, 46, 14},
                                          }};
// The rows start at y 50 because the space above is taken by the field button, which has id 201
// and is created in CNewJobDlg::OnInitDialog instead of here. The VRA label has its own id, 106,
// where the other labels have -1, so that it can be hidden together with combo 105.
const DialogTemplate kNewJobTemplate{IDD_NEW_JOB, u"#17988:New Job", WS_POPUP, 156, 150, u"MS Sans Serif", 8,
                                     {
                                         {-1, kStatic, SS_LEFT, u"#17777:Crop:", 4, 52, 30, 10},
                                         {102, kComboBox, kDropListStyle, u"", 36, 50, 116, 80},
                                         {-1, kStatic, SS_LEFT, u"#17778:Type:", 4, 68, 30, 10},
                                         {103, kComboBox, kDropListStyle, u"", 36, 66, 116, 80},
                                         {-1, kStatic, SS_LEFT, u"#17779:Date:", 4, 84, 30, 10},
                                         {104, kDateTime, WS_BORDER | WS_TABSTOP, u"", 36, 82, 116, 13},
                                         {301, kButton, BS_AUTOCHECKBOX | WS_TABSTOP, u"#17990:Same Setup as Last Job", 4,
                                          100, 148, 12},
                                         {106, kStatic, SS_LEFT, u"#10054589:VRA:", 4, 118, 30, 10},
                                         {105, kComboBox, kDropListStyle, u"", 36, 116, 116, 80},
                                     }};
// Shared by CJobNotesDlg, which edits a note, and CNoteViewDlg, which shows one. The Quick Note
// label needs a real id because the viewer hides it along with the combo and the check box.
const DialogTemplate kNotesTemplate{IDD_JOB_NOTES, u"#18029:Notes", WS_POPUP, 156, 150, u"MS Sans Serif", 8,
                                    {
                                        {102, kEdit, ES_MULTILINE | ES_WANTRETURN | WS_VSCROLL | WS_BORDER | WS_TABSTOP,
                                         u"", 4, 4, 148, 70},
                                        {201, kStatic, SS_LEFT, u"#10054594:Quick Note", 4, 80, 148, 10},
                                        {101, kComboBox, kDropListStyle, u"", 4, 92, 148, 80},
                                        {103, kButton, BS_AUTOCHECKBOX | WS_TABSTOP, u"#10054595:Add to list of quick notes",
                                         4, 110, 148, 12},
                                    }};
// The combo ids must stay consecutive and in this order: DoDataExchange binds 101 + i to
// m_combos[i], and OnInitDialog and OnOK rely on the same positions.
const DialogTemplate kConditionsTemplate{IDD_FIELD_CONDITIONS, u"#17889:Field Conditions", WS_POPUP, 156, 150,
                                         u"MS Sans Serif", 8,
                                         {
                                             {-1, kStatic, SS_LEFT, u"#17890:Growth Stage", 4, 4, 148, 10},
                                             {101, kComboBox, kDropListStyle, u"", 4, 16, 148, 80},
                                             {-1, kStatic, SS_LEFT, u"#17891:Application Method", 4, 34, 148, 10},
                                             {102, kComboBox, kDropListStyle, u"", 4, 46, 148, 80},
                                             {-1, kStatic, SS_LEFT, u"#17892:Soil Condition", 4, 64, 148, 10},
                                             {103, kComboBox, kDropListStyle, u"", 4, 76, 148, 80},
                                             {-1, kStatic, SS_LEFT, u"#17893:Soil Type", 4, 94, 148, 10},
                                             {104, kComboBox, kDropListStyle, u"", 4, 106, 148, 80},
                                         }};
// WS_GROUP on 1234 starts the radio group that DDX_Radio counts from, so 1234 is choice 0 and 1235
// is choice 1. Swapping the two buttons would invert the answer that CJobFinishDlg::OnOK gives.
const DialogTemplate kFinishTemplate{
    IDD_JOB_FINISH, u"#18069:Job Finish", WS_POPUP, 156, 150, u"MS Sans Serif", 8,
    {
        {1234, kButton, BS_AUTORADIOBUTTON | BS_MULTILINE | WS_GROUP | WS_TABSTOP,
         u"#18070:FINISHED:  the job is complete and final quantities are available.", 4, 4, 148, 30},
        {1235, kButton, BS_AUTORADIOBUTTON | BS_MULTILINE,
         u"#18071:INCOMPLETE:  the job is not done and should remain open until final quantities are available.", 4, 38,
         148, 38},
        {1236, kStatic, SS_LEFT,
         u"#18072:NOTE:  Jobs that will be completed on a different date or have other jobs performed in the meantime "
         u"should be marked as FINISHED.",
         4, 82, 148, 50},
    }};
// Static objects in one source file are built in the order they are defined, so this array has to
// stay below the templates that its entries take.
DialogTemplateRegistrar g_fieldDialogTemplates[] = {
    DialogTemplateRegistrar(kSelectFieldTemplate), DialogTemplateRegistrar(kNewJobTemplate),
    DialogTemplateRegistrar(kNotesTemplate),       DialogTemplateRegistrar(kConditionsTemplate),
    DialogTemplateRegistrar(kFinishTemplate),
};

// Gives local calendar fields for a UTC time, which is what the date control of New Job shows.
// CNewJobDlg::OnOK goes the other way with LocalFieldsToUtc.
SYSTEMTIME ToSystemTime(TimeValue t) {
  SYSTEMTIME st{};
  platform::UtcToLocalFields(t, st);
  return st;
}

}  // namespace

// Builds a three-line caption, client over farm over field, with each line indented further, such
// as "- Client A", "  - Farm B", "    - Field C". The caller supplies the texts for a missing
// client or farm, and they go through Tr here. A null field or null lists gives an empty string.
CString FieldCaption(CResourceLists* lists, CFieldRecord* field, const char16_t* noClient, const char16_t* noFarm) {
  if (field == nullptr || lists == nullptr) return CString();
  CString farmText;
  // The placeholder stands for a field that has no farm id. An id that is set but finds no record
  // leaves farmText empty, so that line shows just its dash. The client below is treated the same
  // way.
  if (field->GetFarmId() == kRecordIdNone) {
    farmText = Tr(noFarm);
  } else if (CFarmRecord* farm = lists->GetFarmList()->FindById(field->GetFarmId())) {
    farmText = farm->GetDesc();
  }
  CString clientText;
  const DWORD clientId = field->GetClientId();
  if (clientId == kRecordIdNone) {
    clientText = Tr(noClient);
  } else if (CClientRecord* client = lists->GetClientList()->FindById(clientId)) {
    clientText = client->GetDesc();
  }
  return FormatString(u"- %s\n  - %s\n    - %s", clientText.GetString(), farmText.GetString(),
                      field->GetDesc().GetString());
}

// ---- Select Field ----------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CSelectFieldDlg, CCeDialog)
  ON_NOTIFY(TVN_SELCHANGED, 101, OnSelChanged)
  ON_BN_CLICKED(201, OnNew)
  ON_BN_CLICKED(202, OnEdit)
  ON_BN_CLICKED(203, OnDelete)
END_MESSAGE_MAP()

CSelectFieldDlg::CSelectFieldDlg(CWnd* parent, DWORD* fieldId, bool manageMode)
    : CCeDialog(IDD_SELECT_FIELD, parent), m_fieldId(fieldId), m_manage(manageMode), m_lists(GetCurrentProjectLists()) {
  SetTemplate(&kSelectFieldTemplate);
  // The current project's lists come first; the general resource lists serve when there is no
  // project list. Both may be null, which is why the handlers test m_lists before using it.
  if (m_lists == nullptr) m_lists = GetCurrentResourceLists();
}

void CSelectFieldDlg::DoDataExchange(CDataExchange* dx) {
  CCeDialog::DoDataExchange(dx);
  DDX_Control(dx, 101, m_tree);
}

// Runs in pick mode, where a field is chosen for the caller, and in manage mode, where the dialog
// just maintains the records and has its own title. The tree has to be filled before the caller's
// field can be selected, because FillTree resets the selection.
BOOL CSelectFieldDlg::OnInitDialog() {
  CCeDialog::OnInitDialog();
  StretchTemplateToClient(this, kSelectFieldTemplate, 0, false);
  if (m_manage) SetWindowText(Tr(u"#10054730:Fields"));
  if (LoadImageMap(m_images)) m_tree.SetImageList(&m_images, TVSIL_NORMAL);
  FillTree();
  // In pick mode the field the caller already has is selected at the start. If it is not in the
  // tree, for example because it was deleted, nothing is preselected.
  if (!m_manage && m_fieldId && *m_fieldId != kRecordIdNone) {
    if (HTREEITEM item = FieldItem(*m_fieldId)) {
      m_tree.SelectItem(item);
      TakeSelection();
      m_selectedKind = 3;
    }
  }
  // Also needed when nothing was preselected: it sets the Edit and Delete buttons to match the
  // starting selection.
  TakeSelection();
  return TRUE;
}

// Uses find rather than the map's [] operator, which would add an empty entry for an unknown id.
// TakeSelection tests these maps with count and would then take that id for a shown record.
HTREEITEM CSelectFieldDlg::Find(const std::map<DWORD, HTREEITEM>& map, DWORD id) {
  auto it = map.find(id);
  return it == map.end() ? nullptr : it->second;
}

// The item data holds a record id, and this is how the handlers get from a tree item back to its
// record. Sorted items are placed by text among their siblings.
HTREEITEM CSelectFieldDlg::InsertItem(const CString& text, int image, DWORD data, HTREEITEM parent, bool sorted) {
  HTREEITEM item = m_tree.InsertItem(text.GetString(), image, image, parent, sorted ? TVI_SORT : TVI_LAST);
  m_tree.SetItemData(item, data);
  return item;
}

// Creates the placeholder client the first time something needs it and returns the same item
// afterwards. It is filed under kRecordIdNone, a key no real client can take, since FillTree skips
// records with that id.
HTREEITEM CSelectFieldDlg::UnassignedClient(HTREEITEM root) {
  if (HTREEITEM item = ClientItem(kRecordIdNone)) return item;
  HTREEITEM item = InsertItem(Tr(u"#10054731:< Unassigned Client >"), 70, kRecordIdNone, root, true);
  m_clientItems[kRecordIdNone] = item;
  return item;
}

// Rebuilds the whole tree from the lists. Clients go in first, then farms, then fields, because
// each level looks up its parent among the items of the level above. Item handles from before the
// call are dead afterwards, so callers keep the record id and look the item up again.
void CSelectFieldDlg::FillTree() {
  m_tree.DeleteAllItems();
  m_fieldItems.clear();
  m_farmItems.clear();
  m_clientItems.clear();
  m_unassignedFarms.clear();
  // The old handle and id belong to the tree just emptied; the callers follow up with
  // TakeSelection or SelectRecordItem to set them anew.
  m_selectedItem = nullptr;
  m_selectedId = kRecordIdNone;
  m_selectedKind = 0;
  CProject* project = GetCurrentProject();
  m_root = InsertItem(project ? project->GetDisplayName() : CString(), 1, 0, TVI_ROOT, false);
  // Without lists the tree consists of the root alone.
  if (m_lists == nullptr) return;
  // Deleted records stay in the lists marked as deleted, so they have to be filtered out here. The
  // id kRecordIdNone is reserved for the placeholder items.
  auto live = [](CRecord* r) { return r && !r->IsDeleted() && r->GetId() != kRecordIdNone; };
  for (CRecord* r : m_lists->GetClientList()->GetRecords()) {
    if (live(r)) m_clientItems[r->GetId()] = InsertItem(r->GetDesc(), 70, r->GetId(), m_root, true);
  }
  for (CRecord* r : m_lists->GetFarmList()->GetRecords()) {
    if (!live(r)) continue;
    auto* farm = static_cast<CFarmRecord*>(r);
    HTREEITEM parent = ClientItem(farm->GetClientId());
    // A farm whose client is not shown sits under the unassigned client.
    if (parent == nullptr) parent = UnassignedClient(m_root);
    m_farmItems[farm->GetId()] = InsertItem(farm->GetDesc(), 8, farm->GetId(), parent, true);
  }
  for (CRecord* r : m_lists->GetFieldList()->GetRecords()) {
    if (!live(r)) continue;
    auto* field = static_cast<CFieldRecord*>(r);
    const DWORD clientId = field->GetClientId();
    // A field whose farm is shown goes under that farm. Otherwise it goes under an unassigned farm
    // item kept per client: a field of client 5 whose farm was deleted finds no farm item, so one
    // is made under client 5, and later such fields of client 5 reuse it.
    HTREEITEM parent = FarmItem(field->GetFarmId());
    if (parent == nullptr) parent = UnassignedFarmItem(clientId);
    if (parent == nullptr) {
      HTREEITEM clientItem = ClientItem(clientId);
      if (clientItem == nullptr) clientItem = UnassignedClient(m_root);
      // The item data is the client id, not a farm id. TakeSelection therefore treats this item as
      // the client, and a farm or field added while it is selected goes to that client.
      parent = InsertItem(Tr(u"#10054732:< Unassigned Farm >"), 8, clientId, clientItem, true);
      m_unassignedFarms[clientId] = parent;
    }
    m_fieldItems[field->GetId()] = InsertItem(field->GetDesc(), 9, field->GetId(), parent, true);
  }
  m_tree.Expand(m_root, TVE_EXPAND);
}

// Copies the tree's selection into m_selectedItem, m_selectedId and m_selectedKind, where kind 0
// is nothing or the root, 1 a client, 2 a farm and 3 a field. The handlers call it before they use
// these members, so they don't depend on a notification having arrived.
void CSelectFieldDlg::TakeSelection() {
  m_selectedItem = m_tree.GetSelectedItem();
  m_selectedId = m_selectedItem ? static_cast<DWORD>(m_tree.GetItemData(m_selectedItem)) : kRecordIdNone;
  if (m_selectedItem == nullptr || m_selectedItem == m_root) {
    m_selectedKind = 0;
  } else if (m_clientItems.count(m_selectedId) || m_unassignedFarms.count(m_selectedId)) {
    m_selectedKind = 1;
  } else if (m_farmItems.count(m_selectedId)) {
    m_selectedKind = 2;
  } else if (m_fieldItems.count(m_selectedId)) {
    m_selectedKind = 3;
  } else {
    m_selectedKind = 0;
  }
  // The root stands for the project and has no record behind it, so Edit and Delete are off for
  // it.
  const bool record = m_selectedItem != nullptr && m_selectedItem != m_root;
  if (CWnd* edit = GetDlgItem(202)) edit->EnableWindow(record);
  if (CWnd* del = GetDlgItem(203)) del->EnableWindow(record);
}

void CSelectFieldDlg::OnSelChanged(NMHDR*, LRESULT* result) {
  TakeSelection();
  if (result) *result = 0;
}

// A null item leaves the tree's selection as it is; the members and buttons are refreshed either
// way.
void CSelectFieldDlg::SelectRecordItem(HTREEITEM item) {
  if (item) m_tree.SelectItem(item);
  TakeSelection();
}

// Asks for the kind of record with a popup menu, then lets the user fill in a local record that is
// inserted in its list once its dialog is accepted. Cancelling leaves the list as it was. What is
// selected in the tree decides the parents the new record starts with.
void CSelectFieldDlg::OnNew() {
  if (m_lists == nullptr) return;
  CMenu menu;
  menu.CreatePopupMenu();
  menu.AppendMenu(MF_STRING, ID_NEW_CLIENT, Tr(u"#10054733:Client").GetString());
  menu.AppendMenu(MF_STRING, ID_NEW_FARM, Tr(u"#10054734:Farm").GetString());
  menu.AppendMenu(MF_STRING, ID_NEW_FIELD, Tr(u"#10054735:Field").GetString());
  CRect r;
  if (CWnd* button = GetDlgItem(201)) button->GetWindowRect(&r);
  // TPM_RETURNCMD makes the call return the chosen command instead of posting it to the window.
  // Dismissing the menu gives 0, which ends in the last branch below and returns.
  const UINT command = static_cast<UINT>(
      TrackPopupMenu(menu.GetSafeHmenu(), TPM_RETURNCMD | TPM_LEFTALIGN | TPM_TOPALIGN, r.left, r.top, 0, m_hWnd, nullptr));
  TakeSelection();
  CRecord* added = nullptr;
  if (command == ID_NEW_CLIENT) {
    CClientRecord client;
    client.SetOwnerList(m_lists->GetClientList());
    if (!client.Edit(this)) return;
    // The id is assigned after the dialog is accepted, so a cancelled record never gets one.
    client.SetId(NewRecordId(*m_lists->GetClientList()));
    client.SetChanged(true);
    added = m_lists->GetClientList()->Insert(client);
  } else if (command == ID_NEW_FARM) {
    CFarmRecord farm;
    farm.SetOwnerList(m_lists->GetFarmList());
    // Kind 1 also covers an unassigned farm item, whose data is the client id, so the new farm
    // gets the right client from there as well.
    farm.SetClientId(m_selectedKind == 1 ? m_selectedId : kRecordIdNone);
    if (!farm.Edit(this)) return;
    farm.SetId(NewRecordId(*m_lists->GetFarmList()));
    farm.SetChanged(true);
    added = m_lists->GetFarmList()->Insert(farm);
  } else if (command == ID_NEW_FIELD) {
    CFieldRecord field;
    field.SetOwnerList(m_lists->GetFieldList());
    if (m_selectedKind == 2) {
      field.SetFarmId(m_selectedId);
      // The client is taken from the farm record, and from the parent item in the tree when no
      // such record is found. This keeps the field's client in step with its farm's.
      if (CFarmRecord* farm = m_lists->GetFarmList()->FindById(m_selectedId)) {
        field.SetClientId(farm->GetClientId());
      } else if (HTREEITEM parent = m_tree.GetParentItem(m_selectedItem)) {
        field.SetClientId(static_cast<DWORD>(m_tree.GetItemData(parent)));
      }
    } else if (m_selectedKind == 3) {
      // With a field selected, the new one becomes its sibling: same farm, same client.
      if (CFieldRecord* sibling = m_lists->GetFieldList()->FindById(m_selectedId)) {
        field.SetFarmId(sibling->GetFarmId());
        field.SetClientId(sibling->GetClientId());
      }
    } else if (m_selectedKind == 1) {
      // Just the client is known here, so the field starts without a farm, and FillTree shows it
      // under that client's unassigned farm unless the user picks one in the dialog.
      field.SetFarmId(kRecordIdNone);
      field.SetClientId(m_selectedId);
    }
    if (!field.Edit(this)) return;
    field.SetId(NewRecordId(*m_lists->GetFieldList()));
    field.SetChanged(true);
    added = m_lists->GetFieldList()->Insert(field);
  } else {
    return;
  }
  m_changed = true;
  // Rebuilding puts the new record in its sorted place and creates a placeholder parent if it
  // needs one. The item can be looked up by id only after this.
  FillTree();
  if (added) {
    HTREEITEM item = command == ID_NEW_CLIENT ? ClientItem(added->GetId())
                     : command == ID_NEW_FARM ? FarmItem(added->GetId())
                                              : FieldItem(added->GetId());
    SelectRecordItem(item);
  }
}

// Edits the record in place and rebuilds the tree, since a new name or parent can move the item.
// Placeholder items may be selected too; if no record is found for the id, nothing happens.
void CSelectFieldDlg::OnEdit() {
  TakeSelection();
  if (m_lists == nullptr || m_selectedItem == nullptr) return;
  CRecord* record = nullptr;
  if (m_selectedKind == 1) record = m_lists->GetClientList()->FindById(m_selectedId);
  if (m_selectedKind == 2) record = m_lists->GetFarmList()->FindById(m_selectedId);
  if (m_selectedKind == 3) record = m_lists->GetFieldList()->FindById(m_selectedId);
  if (record == nullptr || !record->Edit(this)) return;
  record->SetChanged(true);
  // The id and kind are saved first because FillTree resets m_selectedId and m_selectedKind.
  const DWORD id = record->GetId();
  const int kind = m_selectedKind;
  m_changed = true;
  FillTree();
  SelectRecordItem(kind == 1 ? ClientItem(id) : kind == 2 ? FarmItem(id) : FieldItem(id));
}

// Marks the selected record as deleted after a confirmation, together with what hangs below it.
// The lists are written when the dialog closes, not here.
void CSelectFieldDlg::OnDelete() {
  HTREEITEM item = m_tree.GetSelectedItem();
  if (item == nullptr || item == m_root || m_lists == nullptr) return;
  const DWORD id = static_cast<DWORD>(m_tree.GetItemData(item));
  auto* fields = m_lists->GetFieldList();
  auto* farms = m_lists->GetFarmList();
  auto* clients = m_lists->GetClientList();
  if (m_clientItems.count(id) || m_unassignedFarms.count(id)) {
    CClientRecord* client = clients->FindById(id);
    if (client == nullptr) return;
    if (MessageBox(Tr(u"#10049600:All farms and fields for this client will also be deleted. Do you want to delete "
                      u"this client?")
                       .GetString(),
                   Tr(u"#10049601:Delete Client").GetString(), MB_YESNO) != IDYES)
      return;
    // Fields and farms are matched by their client id rather than by their place in the tree, so
    // fields of this client without a farm are included. Records already deleted are passed over.
    for (CRecord* r : fields->GetRecords()) {
      if (!r->IsDeleted() && static_cast<CFieldRecord*>(r)->GetClientId() == id) fields->MarkDeleted(r);
    }
    for (CRecord* r : farms->GetRecords()) {
      if (!r->IsDeleted() && static_cast<CFarmRecord*>(r)->GetClientId() == id) farms->MarkDeleted(r);
    }
    clients->MarkDeleted(client);
  } else if (m_farmItems.count(id)) {
    CFarmRecord* farm = farms->FindById(id);
    if (farm == nullptr) return;
    if (MessageBox(Tr(u"#10049602:All fields for this farm will also be deleted. Do you want to delete this farm?")
                       .GetString(),
                   Tr(u"#10049603:Delete Farm").GetString(), MB_YESNO) != IDYES)
      return;
    // Without this the farm's fields would stay live and reappear under the client's unassigned
    // farm at the next FillTree.
    for (CRecord* r : fields->GetRecords()) {
      if (!r->IsDeleted() && static_cast<CFieldRecord*>(r)->GetFarmId() == id) fields->MarkDeleted(r);
    }
    farms->MarkDeleted(farm);
  } else {
    CFieldRecord* field = fields->FindById(id);
    if (field == nullptr) return;
    if (MessageBox(Tr(u"#10049604:Do you want to delete this field?").GetString(),
                   Tr(u"#10049605:Delete Field").GetString(), MB_YESNO) != IDYES)
      return;
    fields->MarkDeleted(field);
  }
  // Noted so that OnOK or OnCancel saves the lists.
  m_changed = true;
  FillTree();
  TakeSelection();
}

// In pick mode OK needs a field and stays open until one is selected. In manage mode any selection
// will do, and m_fieldId is not written.
void CSelectFieldDlg::OnOK() {
  if (!m_manage) {
    HTREEITEM item = m_tree.GetSelectedItem();
    const DWORD id = item ? static_cast<DWORD>(m_tree.GetItemData(item)) : kRecordIdNone;
    // Knowing the id is not enough, because a client or farm item can carry the same number as a
    // field. Comparing the item itself makes sure that the selected item is the field's.
    if (item == nullptr || !m_fieldItems.count(id) || FieldItem(id) != item) {
      MessageBox(Tr(u"#10049606:Please select a field.").GetString(), Tr(u"#10049607:Field Select").GetString(),
                 MB_ICONSTOP);
      return;
    }
    if (m_fieldId) *m_fieldId = id;
  }
  if (m_changed && m_lists) m_lists->SaveAll(true);
  EndDialog(IDOK);
}

void CSelectFieldDlg::OnCancel() {
  // Cancel gives up the choice of a field, not the edits: records were already added, changed or
  // deleted in the lists, so they are saved here as on OK.
  if (m_changed && m_lists) m_lists->SaveAll(true);
  EndDialog(IDCANCEL);
}

// ---- New Job ---------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CNewJobDlg, CRecordDialog)
  ON_BN_CLICKED(201, OnFieldButton)
END_MESSAGE_MAP()

CNewJobDlg::CNewJobDlg(CWnd* parent, CJob* job, bool fieldRecordMode)
    : CRecordDialog(IDD_NEW_JOB, parent), m_job(job), m_fieldRecordMode(fieldRecordMode) {
  SetTemplate(&kNewJobTemplate);
  m_sameSetup = GetAppSettings()->m_userPrefs.m_UseLastJob ? 1 : 0;
  // A valid starting value for the date control; FillLists replaces it with the job's own start
  // time if there is one.
  m_date = ToSystemTime(platform::UtcNow());
}

void CNewJobDlg::DoDataExchange(CDataExchange* dx) {
  CRecordDialog::DoDataExchange(dx);
  DDX_Control(dx, 103, m_typeCombo);
  DDX_Control(dx, 102, m_cropCombo);
  DDX_Control(dx, 105, m_vraCombo);
  DDX_DateTimeCtrl(dx, 104, m_date);
  DDX_Check(dx, 301, m_sameSetup);
}

BOOL CNewJobDlg::OnInitDialog() {
  CRecordDialog::OnInitDialog();
  // The rows of this mode are chosen first, so that the layout closes up
  // only the rows that show.
  GetDlgItem(301)->ShowWindow(m_fieldRecordMode ? SW_SHOW : SW_HIDE);
  // The VRA row needs both field record mode and the VRA module. Its label and combo are switched
  // together.
  const bool vra = m_fieldRecordMode && IsVraModuleOn();
  GetDlgItem(105)->ShowWindow(vra ? SW_SHOW : SW_HIDE);
  GetDlgItem(106)->ShowWindow(vra ? SW_SHOW : SW_HIDE);
  // Must run before the field button is created. That button is a visible child too, and would
  // otherwise be counted as one of the rows that move.
  CloseUpUnderFieldButton();
  StretchTemplateToClient(this, kNewJobTemplate, 0, false);
  CreateArialFont(m_font, 12);
  // The text is a placeholder until UpdateFieldButton sets the real caption. Id 201 ties clicks to
  // OnFieldButton.
  m_fieldButton.Create(u"Client\nFarm\nField", BS_LEFT | BS_MULTILINE | WS_CHILD | WS_VISIBLE,
                       RECT{0, 0, kFieldButtonWidth, kFieldButtonHeight}, this, 201);
  m_fieldButton.SetFont(&m_font);
  m_fieldButton.MoveWindow(kFieldButtonLeft, kFieldButtonTop, kFieldButtonWidth, kFieldButtonHeight);
  // A job that already has a field starts with it, so the user can confirm without choosing again.
  m_field = m_job ? m_job->GetField() : nullptr;
  FillLists();
  UpdateFieldButton();
  FillVraKinds();
  // Comes after FillLists, which sets m_date; this call is what carries the date and the check box
  // state to the controls.
  UpdateData(FALSE);
  return TRUE;
}

// Collects the visible rows and moves them up as a block, by just enough to clear the bottom limit
// but no closer than 4 pixels to the field button.
void CNewJobDlg::CloseUpUnderFieldButton() {
  // Only rows that would reach under OK and Cancel move: on a screen where
  // they fit, the template's spacing stays.
  std::vector<CWnd*> rows;
  int top = INT_MAX, bottom = INT_MIN;
  for (CWnd* c = GetWindow(GW_CHILD); c; c = c->GetWindow(GW_HWNDNEXT)) {
    const int id = c->GetDlgCtrlID();
    // The style bit tells whether the row itself was hidden, even while the dialog is not on
    // screen yet, when IsWindowVisible would report false for its children.
    if (id == IDCANCEL || id == static_cast<int>(kCeOkCommand) || !(c->GetStyle() & WS_VISIBLE)) continue;
    CRect r;
    c->GetWindowRect(&r);
    ScreenToClient(&r);
    top = std::min(top, static_cast<int>(r.top));
    bottom = std::max(bottom, static_cast<int>(r.bottom));
    rows.push_back(c);
  }
  const int limit = TemplateControlsLimit(this);
  // The first term is the room above the rows, the second how far they reach past the limit. With
  // 30 pixels of room and 12 too many at the bottom, the rows move by 12; with 8 pixels of room
  // they move by 8. If they already fit, the second term is zero or negative and nothing moves.
  const int shift = std::min(top - (kFieldButtonTop + kFieldButtonHeight + 4), bottom - limit);
  if (rows.empty() || shift <= 0) return;
  // One shift for the whole block keeps the spacing between the rows.
  for (CWnd* c : rows) {
    CRect r;
    c->GetWindowRect(&r);
    ScreenToClient(&r);
    c->MoveWindow(r.left, r.top - shift, r.Width(), r.Height());
  }
}

// Fills the combos from the job's own lists and then selects the job's records; selecting has to
// follow filling. Without a job or lists the combos stay unfilled and m_date keeps the current
// time.
void CNewJobDlg::FillLists() {
  m_lists = m_job ? m_job->GetResourceLists() : nullptr;
  if (m_lists == nullptr) return;
  m_cropCombo.Fill(m_lists->GetCropList(), true, true, CString(), 2);
  m_typeCombo.Fill(m_lists->GetOperationTypeList(), true, true, CString(), 0);
  m_cropCombo.SelectById(m_job->GetCropId());
  m_typeCombo.SelectById(m_job->GetOperationTypeId());
  // A start time of 0 counts as not set, so the job is offered the current time.
  m_date = ToSystemTime(m_job->m_startTime ? m_job->m_startTime : platform::UtcNow());
}

// Offers the four kinds with their number as item data, which OnOK reads back, so the stored value
// does not depend on the translated text. With the VRA module off, the kind starts at 0, <None>.
void CNewJobDlg::FillVraKinds() {
  const int kind = IsVraModuleOn() ? GetAppSettings()->m_userPrefs.m_VRAJob : 0;
  m_vraCombo.ResetContent();
  const char16_t* texts[] = {u"#10054723:<None>", u"#10054724:Sensor", u"#10054725:VRA", u"#10054726:Real-Time VRA"};
  for (int i = 0; i < 4; ++i) {
    const int index = m_vraCombo.AddString(Tr(texts[i]).GetString());
    m_vraCombo.SetItemData(index, static_cast<DWORD_PTR>(i));
    if (i == kind) m_vraCombo.SetCurSel(index);
  }
  // A stored kind outside 0 to 3 matches no entry, and the first one is selected instead.
  if (m_vraCombo.GetCurSel() < 0) m_vraCombo.SetCurSel(0);
}

void CNewJobDlg::UpdateFieldButton() {
  CString text = m_field ? FieldCaption(m_lists, m_field, u"#10054728:< Unassigned Client >",
                                        u"#10054727:< Unassigned Farm >")
                         : Tr(u"#10054729:Select Field");
  m_fieldButton.SetImageById(2269, 0);
  m_fieldButton.SetText(text.GetString());
  m_fieldButton.Invalidate();
}

// Cancelling keeps the current field. On OK the id is looked up in the job's lists; if it isn't
// found there, the button goes back to its Select Field prompt and OnOK will refuse.
void CNewJobDlg::OnFieldButton() {
  DWORD id = kRecordIdNone;
  CSelectFieldDlg dlg(this, &id, false);
  if (dlg.DoModal() != IDOK || m_lists == nullptr) return;
  m_field = m_lists->GetFieldList()->FindById(id);
  UpdateFieldButton();
}

// Writes the choices to the job. Nothing is changed until a field is present, so the early returns
// leave the job as it was.
void CNewJobDlg::OnOK() {
  if (!UpdateData(TRUE)) return;
  if (m_field == nullptr) {
    MessageBox(Tr(u"#10049606:Please select a field.").GetString(), Tr(u"#10048717:New Operation").GetString(),
               MB_ICONEXCLAMATION);
    return;
  }
  m_job->SetFieldId(m_field->GetId());
  m_job->SetCropId(m_cropCombo.GetSelectedId());
  m_job->SetOperationTypeId(m_typeCombo.GetSelectedId());
  // The new ids must be set before this. The three getters that follow are called for their
  // effect, their results being dropped, and have to work from the new ids rather than from
  // records kept for the old ones.
  m_job->ForgetCachedRecords();
  m_job->GetField();
  m_job->GetCrop();
  m_job->GetOperationType();
  m_job->m_startTime = platform::LocalFieldsToUtc(m_date);
  // In the other mode these rows are hidden, so neither the job's VRA values nor the user's
  // preferences are touched.
  if (m_fieldRecordMode) {
    const int selected = m_vraCombo.GetCurSel();
    const int kind = selected >= 0 ? static_cast<int>(m_vraCombo.GetItemData(selected)) : 0;
    // The flag follows from the kind: kind 2 gives m_vra true and m_vrtType 2, kind 0 gives false
    // and 0.
    m_job->m_vra = kind != 0;
    m_job->m_vrtType = kind;
    CUserPrefs& prefs = GetAppSettings()->m_userPrefs;
    prefs.m_UseLastJob = m_sameSetup != 0;
    prefs.m_VRAJob = kind;
    SaveAppSettings();
  }
  EndDialog(IDOK);
}

// ---- Notes -----------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CJobNotesDlg, CRecordDialog)
  ON_CBN_SELCHANGE(101, OnQuickNoteSelected)
END_MESSAGE_MAP()

CJobNotesDlg::CJobNotesDlg(CWnd* parent, CJobNote* notes, CJobBase* job)
    : CRecordDialog(IDD_JOB_NOTES, parent), m_notes(notes), m_job(job) {
  SetTemplate(&kNotesTemplate);
  m_edit.SetCaption(Tr(u"#12102:Notes").GetString());
}

void CJobNotesDlg::DoDataExchange(CDataExchange* dx) {
  CRecordDialog::DoDataExchange(dx);
  DDX_Control(dx, 102, m_edit);
  DDX_Control(dx, 101, m_combo);
  DDX_Text(dx, 102, m_text);
  DDX_Check(dx, 103, m_addToList);
}

// The note and the quick notes are loaded after the base class has attached the controls, and
// UpdateData then shows the text.
BOOL CJobNotesDlg::OnInitDialog() {
  CRecordDialog::OnInitDialog();
  StretchTemplateToClient(this, kNotesTemplate, 0, false);
  if (m_notes) m_text = m_notes->m_text;
  CResourceLists* lists = GetCurrentProjectLists();
  // The project's lists are preferred, with the job's as the fallback. OnOK makes the same choice,
  // so a new quick note goes into the list that was offered.
  if (lists == nullptr && m_job) lists = m_job->GetResourceLists();
  if (lists) m_combo.Fill(lists->GetQuickNoteList(), true, false, CString(), 0);
  UpdateData(FALSE);
  return TRUE;
}

// Replaces the whole note with the chosen quick note; it does not append. An empty text leaves the
// note alone.
void CJobNotesDlg::OnQuickNoteSelected() {
  CString text;
  m_combo.GetWindowText(text);
  // For an ordinary entry the text comes from the selected record. The add/edit entry, and an
  // entry without a record, use the text read from the combo.
  if (m_combo.GetCurSel() >= 0 && m_combo.GetItemData(m_combo.GetCurSel()) != kComboAddEditEntry) {
    text = m_combo.GetSelectedRecord() ? m_combo.GetSelectedRecord()->GetDesc() : text;
  }
  if (!text.IsEmpty()) {
    m_text = text;
    SetDlgItemText(102, m_text);
  }
}

void CJobNotesDlg::OnOK() {
  if (!UpdateData(TRUE)) return;
  if (m_notes) m_notes->m_text = m_text;
  if (m_addToList == 1) {
    CResourceLists* lists = GetCurrentProjectLists();
    if (lists == nullptr && m_job) lists = m_job->GetResourceLists();
    if (lists) {
      auto* quick = lists->GetQuickNoteList();
      // A note already in the list is not added a second time.
      if (quick->FindByDesc(m_text, true) == nullptr) quick->Add(m_text, 0);
    }
  }
  EndDialog(IDOK);
}

// ---- note viewer -----------------------------------------------------------------------

CNoteViewDlg::CNoteViewDlg(CWnd* parent, const CString& note) : CCeDialog(IDD_JOB_NOTES, parent), m_note(note) {
  SetTemplate(&kNotesTemplate);
  m_edit.SetCaption(Tr(u"#12102:Notes").GetString());
}

BOOL CNoteViewDlg::OnInitDialog() {
  CCeDialog::OnInitDialog();
  StretchTemplateToClient(this, kNotesTemplate, 0, false);
  // This dialog has no DoDataExchange of its own, so the edit control is attached by hand before
  // its text is set.
  m_edit.SubclassDlgItem(102, this);
  m_edit.SetWindowText(m_note.GetString());
  m_edit.SetReadOnly(TRUE);
  // These controls of the shared template serve for choosing and storing quick notes, which a
  // read-only view has no use for.
  for (int id : {101, 103, 201}) GetDlgItem(id)->ShowWindow(SW_HIDE);
  return TRUE;
}

// ---- Field Conditions ------------------------------------------------------------------

CFieldConditionsDlg::CFieldConditionsDlg(CWnd* parent, CFieldConditions& conditions, CJobBase* job)
    : CRecordDialog(IDD_FIELD_CONDITIONS, parent), m_conditions(conditions), m_job(job) {
  SetTemplate(&kConditionsTemplate);
}

void CFieldConditionsDlg::DoDataExchange(CDataExchange* dx) {
  CRecordDialog::DoDataExchange(dx);
  // For example, i = 2 binds control 103, the Soil Condition combo, to m_combos[2].
  for (int i = 0; i < 4; ++i) DDX_Control(dx, 101 + i, m_combos[i]);
}

BOOL CFieldConditionsDlg::OnInitDialog() {
  CRecordDialog::OnInitDialog();
  StretchTemplateToClient(this, kConditionsTemplate, 0, false);
  CResourceLists* lists = m_job ? m_job->GetResourceLists() : nullptr;
  if (lists) {
    // The sources, the ids below and the assignments in OnOK share one order, that of the labels
    // in the template. Changing it in one place would store, say, a soil type as a soil condition.
    CRecordListBase* sources[4] = {lists->GetGrowthStageList(), lists->GetAppMethodList(),
                                   lists->GetSoilConditionList(), lists->GetSoilTypeList()};
    const DWORD ids[4] = {m_conditions.m_growthStage, m_conditions.m_appMethod, m_conditions.m_soilCondition,
                          m_conditions.m_soilType};
    for (int i = 0; i < 4; ++i) {
      m_combos[i].Fill(sources[i], true, true, CString(), 0);
      m_combos[i].SelectById(ids[i]);
    }
  }
  return TRUE;
}

// The conditions are written here and nowhere else in the dialog, so Cancel leaves them unchanged.
void CFieldConditionsDlg::OnOK() {
  if (!UpdateData(TRUE)) return;
  m_conditions.m_growthStage = m_combos[0].GetSelectedId();
  m_conditions.m_appMethod = m_combos[1].GetSelectedId();
  m_conditions.m_soilCondition = m_combos[2].GetSelectedId();
  m_conditions.m_soilType = m_combos[3].GetSelectedId();
  EndDialog(IDOK);
}

// ---- Job Finish ------------------------------------------------------------------------

CJobFinishDlg::CJobFinishDlg(CWnd* parent, bool* finished) : CCeDialog(IDD_JOB_FINISH, parent), m_finished(finished) {
  SetTemplate(&kFinishTemplate);
}

void CJobFinishDlg::DoDataExchange(CDataExchange* dx) {
  CCeDialog::DoDataExchange(dx);
  DDX_Radio(dx, 1234, m_choice);
}

BOOL CJobFinishDlg::OnInitDialog() {
  CCeDialog::OnInitDialog();
  StretchTemplateToClient(this, kFinishTemplate, 0, false);
  // FINISHED is the preset answer, so pressing OK straight away marks the job as finished.
  m_choice = 0;
  UpdateData(FALSE);
  return TRUE;
}

// The caller's flag is written on OK alone; after Cancel it still holds its old value.
void CJobFinishDlg::OnOK() {
  if (!UpdateData(TRUE)) return;
  if (m_finished) *m_finished = m_choice == 0;
  EndDialog(IDOK);
}

// Returns false when the user cancels, in which case finished is unchanged and tells nothing, so
// callers have to test the result first. With the auto-complete preference on, the job counts as
// finished without a question.
bool AskJobFinished(CWnd* parent, bool& finished) {
  if (GetAppSettings()->m_userPrefs.m_AutoCompleteJobs) {
    finished = true;
    return true;
  }
  CJobFinishDlg dlg(parent, &finished);
  return dlg.DoModal() == IDOK;
}
