/*
 * Shows the past work on a field and holds two further pickers, for attribute templates and for
 * the values drawn as text on a map. LoadFieldHistory joins two dBase tables into groups by
 * operation; CFieldHistoryDlg lists them under their crops and hands the regions of the chosen
 * group to CJobDataDlg, which pages through them. The history tree's items point into m_history,
 * so that list must not change while the tree shows it. CTemplateDlg changes the shared template
 * store at once but fills the caller's definitions on OK, and CTextDisplayDlg likewise returns its
 * choice on OK.
 */
#include "jobs/screens/history_dialogs.h"
#include "jobs/screens/record_pictures.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "foundation/formats/dbf_file.h"
#include "foundation/records/units.h"
#include "foundation/settings/accessors.h"
#include "foundation/settings/app_settings.h"
#include "foundation/text/file_utils.h"
#include "foundation/text/text_utils.h"
#include "foundation/text/translate.h"
#include "foundation/ui/artwork.h"
#include "foundation/ui/ui_font.h"
#include "jobs/current/project.h"
#include "jobs/screens/job_dialogs.h"
#include "mapdoc/dialogs/layer_setup_dlg.h"
#include "mapdoc/templates/attribute_template.h"
#include "records/resource_lists.h"
#include "foundation/text/tr.h"

namespace {

// The tree starts at y 40 to leave room for the field caption, a button with id 301 that
// OnInitDialog creates.
const DialogTemplate kHistoryTemplate{IDD_FIELD_HISTORY, u"#10054627:Field History", WS_POPUP, 156, 150,
                                      u"MS Sans Serif", 8,
                                      {
                                          {101, kTreeView,
                                           TVS_HASLINES | TVS_HASBUTTONS | TVS_LINESATROOT | TVS_SHOWSELALWAYS |
                                               WS_BORDER | WS_TABSTOP,
                                           u"", 4, 40, 148, 86},
                                          {201, kButton, BS_PUSHBUTTON | WS_TABSTOP, u"#10054628:View History", 4, 130,
                                           70, 14},
                                      }};
// The two arrow buttons are owner-drawn and get their pictures in OnInitDialog. The region text is
// a placeholder until UpdateNavigation sets it.
const DialogTemplate kJobDataTemplate{IDD_JOB_DATA, u"#10054629:Job Data", WS_POPUP, 156, 150, u"MS Sans Serif", 8,
                                      {
                                          {101, kButton, BS_OWNERDRAW | WS_TABSTOP, u"#10054630:Prev", 4, 4, 16, 14},
                                          {103, kStatic, SS_CENTER, u"#10054632:Region 1 of 1", 36, 6, 84, 10},
                                          {102, kButton, BS_OWNERDRAW | WS_TABSTOP, u"#10054631:Next", 136, 4, 16, 14},
                                          {201, kTreeView,
                                           TVS_HASLINES | TVS_HASBUTTONS | TVS_LINESATROOT | TVS_SHOWSELALWAYS |
                                               WS_BORDER | WS_TABSTOP,
                                           u"", 4, 22, 148, 120},
                                      }};
// LBS_SORT means that an entry's position says nothing about what it is; the item data set by
// AddEntry does.
const DialogTemplate kTemplateListTemplate{IDD_TEMPLATE_LIST, u"#12801:Template", WS_POPUP, 156, 150, u"MS Sans Serif",
                                           8,
                                           {
                                               {-1, kStatic, SS_LEFT, u"#12802:Template", 4, 4, 148, 10},
                                               {101, kListBox, LBS_SORT | LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP,
                                                u"", 4, 16, 148, 104},
                                               {102, kButton, BS_PUSHBUTTON | WS_TABSTOP, u"#12803:&New", 4, 124, 46, 14},
                                               {103, kButton, BS_PUSHBUTTON | WS_TABSTOP, u"#12804:&Edit", 55, 124, 46, 14},
                                               {104, kButton, BS_PUSHBUTTON | WS_TABSTOP, u"#12805:&Delete", 106, 124, 46,
                                                14},
                                           }};
// The list is unsorted and keeps the order in which OnInitDialog adds the entries. The radio group
// starts at 102, so 0 means opaque and 1 transparent.
const DialogTemplate kTextDisplayTemplate{
    IDD_TEXT_DISPLAY, u"#12401:Text", WS_POPUP, 156, 150, u"MS Sans Serif", 8,
    {
        {-1, kStatic, SS_LEFT, u"#12405:Text Display", 4, 4, 148, 10},
        {-1, kStatic, SS_LEFT, u"#12402:Attributes", 4, 16, 148, 10},
        {101, kListBox, LBS_MULTIPLESEL | LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP, u"", 4, 28, 148, 90},
        {102, kButton, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, u"#12403:Opaque", 4, 122, 70, 12},
        {103, kButton, BS_AUTORADIOBUTTON, u"#12404:Transparent", 78, 122, 74, 12},
    }};
DialogTemplateRegistrar g_historyDialogTemplates[] = {
    DialogTemplateRegistrar(kHistoryTemplate), DialogTemplateRegistrar(kJobDataTemplate),
    DialogTemplateRegistrar(kTemplateListTemplate), DialogTemplateRegistrar(kTextDisplayTemplate)};

// The project's lists if there are any, otherwise the general ones; the result may still be null.
CResourceLists* Lists() {
  CResourceLists* lists = GetCurrentProjectLists();
  return lists ? lists : GetCurrentResourceLists();
}

// Rounds instead of cutting off, because the number arrives as a double: 6.9999999 becomes 7,
// where a plain cast would give 6.
int NumberAt(CDbfFile& table, int field) {
  double value = 0;
  table.GetNumber(field, value);
  return static_cast<int>(std::llround(value));
}

}  // namespace

// ---- history tables ----------------------------------------------------------------------

CFieldHistoryGroupList LoadFieldHistory(const CString& historyFolder, DWORD fieldId, CResourceLists* lists) {
  // Returns the groups for one field, oldest first, and an empty list when either table is missing
  // or can't be opened. In Regions the columns used are 1 region, 2 operation, 3 field, 4 crop, 5
  // type, 6 date and 7 note; in Inputs they are 1 region, 2 input, 3 area, 4 quantity and 5 unit
  // cost.
  CFieldHistoryGroupList result;
  const CString regionsPath = historyFolder + u"\\Regions.dbf";
  const CString inputsPath = historyFolder + u"\\Inputs.dbf";
  if (!FileExists(regionsPath.GetString()) || !FileExists(inputsPath.GetString())) return result;
  CDbfFile regions(regionsPath);
  CDbfFile inputs(inputsPath);
  if (!regions.IsReady() || !inputs.IsReady()) return result;
  // The first row of each region in the inputs.
  std::map<int, DWORD> index;
  // One pass over the inputs builds the index, so the loop below can jump to a region's rows
  // instead of searching the table for each region.
  for (bool ok = inputs.FirstActiveRecord(); ok; ok = inputs.NextActiveRecord()) {
    const int region = NumberAt(inputs, 1);
    DWORD record = 0;
    if (region > 0 && !index.count(region) && inputs.GetRecordNumber(record)) index[region] = record;
  }
  std::vector<CFieldHistoryGroup> kept;
  CFieldHistoryGroup current;
  for (bool ok = regions.FirstActiveRecord(); ok; ok = regions.NextActiveRecord()) {
    double fieldValue = 0;
    regions.GetNumber(3, fieldValue);
    // Ids are 32-bit unsigned but may stand in the table as negative numbers. Going through int32
    // makes both forms equal: -2 and 4294967294 both give the id 4294967294.
    if (static_cast<DWORD>(static_cast<std::int32_t>(std::llround(fieldValue))) != fieldId) continue;
    const int operation = NumberAt(regions, 2);
    // A change of operation closes the running group, so the rows of one operation must follow
    // each other. Rows of other fields were skipped above and don't break a group. Operations 4,
    // 4, 9 give a group of two regions and then one of a single region.
    if (operation != current.operation) {
      // Operation 0 marks the empty group from before the first row, which must not be kept.
      if (current.operation != 0) kept.push_back(current);
      current = CFieldHistoryGroup();
      current.operation = operation;
      current.cropId = static_cast<DWORD>(static_cast<std::int32_t>(NumberAt(regions, 4)));
      current.typeId = static_cast<DWORD>(static_cast<std::int32_t>(NumberAt(regions, 5)));
    }
    CFieldHistoryEntry entry;
    entry.region = NumberAt(regions, 1);
    regions.GetString(7, entry.note);
    entry.note.Trim();
    auto found = index.find(entry.region);
    if (found != index.end() && inputs.GoToRecord(found->second)) {
      DWORD commodity = kRecordIdNone;
      if (lists) {
        // The harvest row names no product of its own, so its commodity comes from the group's
        // crop.
        if (CCropRecord* crop = lists->GetCropList()->FindById(current.cropId)) commodity = crop->GetCommodityId();
      }
      // Reads on from the region's first row and stops at the first row of another region, so the
      // rows of a region have to be adjacent in the table.
      for (bool more = true; more; more = inputs.NextActiveRecord()) {
        if (inputs.IsRecordDeleted()) continue;
        if (NumberAt(inputs, 1) != entry.region) break;
        CFieldHistoryValue value;
        value.input = NumberAt(inputs, 2);
        inputs.GetNumber(3, value.area);
        inputs.GetNumber(4, value.quantity);
        inputs.GetNumber(5, value.unitCost);
        // Input -2 is the harvest; CJobDataDlg::FillTree tests for the same value.
        value.commodityId = value.input == -2 ? commodity : 0;
        entry.inputs.push_back(value);
      }
    }
    TimeValue date = 0;
    // The group takes the earliest date of its regions. Regions dated the 12th, the 10th and the
    // 14th give the 10th, and a region without a date is ignored.
    if (regions.GetDate(6, date) && date != 0 && (current.date == 0 || date < current.date)) current.date = date;
    current.regions.push_back(entry);
  }
  // The last group has no following row to close it, so it is added here.
  if (current.operation != 0) kept.push_back(current);
  for (CFieldHistoryGroup& group : kept) {
    // Inserts each group before the first one with a later date. Groups with equal dates keep
    // their table order, and groups without a date, being 0, come first. Dates 5, 3, 5 end up as
    // 3, 5, 5.
    auto later = std::find_if(result.begin(), result.end(), [&](const CFieldHistoryGroup& g) { return g.date > group.date; });
    result.insert(later, group);
  }
  return result;
}

// ---- Field History -----------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CFieldHistoryDlg, CCeDialog)
  ON_NOTIFY(TVN_SELCHANGED, 101, OnSelChanged)
  ON_BN_CLICKED(201, OnViewHistory)
  ON_BN_CLICKED(301, OnSelectField)
END_MESSAGE_MAP()

CFieldHistoryDlg::CFieldHistoryDlg(CWnd* parent, DWORD fieldId)
    : CCeDialog(IDD_FIELD_HISTORY, parent), m_fieldId(fieldId), m_lists(Lists()) {
  SetTemplate(&kHistoryTemplate);
  CreateArialFont(m_font, 12);
}

// Places the caption button above the tree, then fills both. The tree control must be attached
// first, since the button is centred on its width.
BOOL CFieldHistoryDlg::OnInitDialog() {
  CCeDialog::OnInitDialog();
  StretchTemplateToClient(this, kHistoryTemplate, 0, false);
  m_tree.SubclassDlgItem(101, this);
  if (LoadImageMap(m_images)) m_tree.SetImageList(&m_images, TVSIL_NORMAL);
  CRect tree;
  m_tree.GetClientRect(&tree);
  m_caption.Create(u"Client\nFarm\nField", BS_LEFT | BS_MULTILINE | WS_CHILD | WS_VISIBLE, RECT{0, 0, 168, 45}, this,
                   301);
  m_caption.SetFont(&m_font);
  // Centres the 168 pixel button with an offset of 4, never left of the edge: a tree 200 wide
  // gives 16 + 4 = 20, one 150 wide gives -5 and so 0.
  m_caption.MoveWindow(std::max(0, (static_cast<int>(tree.Width()) - 168) / 2 + 4), 31, 168, 45);
  CRect treeWindow;
  m_tree.GetWindowRect(&treeWindow);
  ScreenToClient(&treeWindow);
  // The caption ends at 31 + 45 = 76, so a tree starting above 80 is moved down to it. Its bottom
  // edge stays: from 60 to 200 becomes 80 to 200, a height of 120, and the height doesn't go below
  // 20.
  if (treeWindow.top < 80) m_tree.MoveWindow(treeWindow.left, 80, treeWindow.Width(), std::max<LONG>(20, treeWindow.bottom - 80));
  GetDlgItem(201)->EnableWindow(FALSE);
  UpdateFieldCaption();
  FillTree();
  return TRUE;
}

// A field without a description is shown like no field at all, with the prompt to select one.
void CFieldHistoryDlg::UpdateFieldCaption() {
  CFieldRecord* field = m_lists ? m_lists->GetFieldList()->FindById(m_fieldId) : nullptr;
  CString text = field && !field->GetDesc().IsEmpty()
                     ? FieldCaption(m_lists, field, u"#10054771:< Unassigned Client >", u"#10054770:< Unassigned Farm >")
                     : Tr(u"#10054772:Select Field");
  m_caption.SetImageById(2269, 0);
  m_caption.SetText(text.GetString());
  m_caption.Invalidate();
}

void CFieldHistoryDlg::FillTree() {
  // The items go before m_history is replaced, because their data points into the old list.
  m_tree.DeleteAllItems();
  CProject* project = GetCurrentProject();
  m_history = project && project->IsLoaded() ? LoadFieldHistory(project->GetHistoryFolder(), m_fieldId, m_lists)
                                             : CFieldHistoryGroupList();
  // One parent item per crop id, made when the first group with that crop turns up.
  std::map<DWORD, HTREEITEM> crops;
  // Must stay a reference: the address of the group is stored in the tree item below, and a copy's
  // address would be dead after its pass through the loop.
  for (CFieldHistoryGroup& group : m_history) {
    HTREEITEM cropItem;
    auto found = crops.find(group.cropId);
    if (found == crops.end()) {
      CCropRecord* crop = m_lists ? m_lists->GetCropList()->FindById(group.cropId) : nullptr;
      const CString text = crop ? crop->GetDesc() : Tr(u"#10054769:< Unassigned Crop >");
      cropItem = m_tree.InsertItem(text.GetString(), 13, 13, TVI_ROOT, TVI_SORT);
      // Zero marks a crop heading, which has no group to view. OnSelChanged and OnViewHistory both
      // test for it.
      m_tree.SetItemData(cropItem, 0);
      crops[group.cropId] = cropItem;
    } else {
      cropItem = found->second;
    }
    CString text = group.date ? FormatDateText(group.date) : CString();
    if (m_lists) {
      if (auto* type = m_lists->GetOperationTypeList()->FindById(group.typeId)) text += u" - " + type->GetDesc();
    }
    // Appended rather than sorted by text, so the groups keep the date order from
    // LoadFieldHistory.
    HTREEITEM item = m_tree.InsertItem(text.GetString(), 40, 40, cropItem, TVI_LAST);
    m_tree.SetItemData(item, reinterpret_cast<DWORD_PTR>(&group));
    m_tree.Expand(cropItem, TVE_EXPAND);
  }
}

void CFieldHistoryDlg::OnSelChanged(NMHDR*, LRESULT* result) {
  HTREEITEM item = m_tree.GetSelectedItem();
  GetDlgItem(201)->EnableWindow(item && m_tree.GetItemData(item) != 0);
  if (result) *result = 0;
}

// The group stays valid while the dialog runs, since it is modal and m_history is replaced only in
// FillTree.
void CFieldHistoryDlg::OnViewHistory() {
  HTREEITEM item = m_tree.GetSelectedItem();
  auto* group = item ? reinterpret_cast<CFieldHistoryGroup*>(m_tree.GetItemData(item)) : nullptr;
  if (group == nullptr) return;
  CJobDataDlg dlg(this, group->regions);
  dlg.DoModal();
}

// Switches the history to another field. Cancelling keeps the present one.
void CFieldHistoryDlg::OnSelectField() {
  DWORD id = kRecordIdNone;
  CSelectFieldDlg dlg(this, &id, false);
  if (dlg.DoModal() != IDOK) return;
  m_fieldId = id;
  UpdateFieldCaption();
  FillTree();
  // The rebuilt tree starts without a chosen group, so there is nothing to view yet.
  GetDlgItem(201)->EnableWindow(FALSE);
}

// ---- Job Data ----------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CJobDataDlg, CCeDialog)
  ON_BN_CLICKED(101, OnPrev)
  ON_BN_CLICKED(102, OnNext)
  ON_NOTIFY(TVN_SELCHANGED, 201, OnSelChanged)
END_MESSAGE_MAP()

CJobDataDlg::CJobDataDlg(CWnd* parent, const CFieldHistoryEntryList& regions)
    : CCeDialog(IDD_JOB_DATA, parent), m_regions(regions) {
  SetTemplate(&kJobDataTemplate);
}

BOOL CJobDataDlg::OnInitDialog() {
  CCeDialog::OnInitDialog();
  StretchTemplateToClient(this, kJobDataTemplate, 0, false);
  m_prev.AttachPicture(this, 101, IDB_SCROLL_LEFT, u"IDB_SCROLL_LEFT");
  m_next.AttachPicture(this, 102, IDB_SCROLL_RIGHT, u"IDB_SCROLL_RIGHT");
  m_tree.SubclassDlgItem(201, this);
  if (LoadImageMap(m_images)) m_tree.SetImageList(&m_images, TVSIL_NORMAL);
  // The index counts from 1, as it is shown to the user; m_regions is read at m_index - 1.
  m_index = 1;
  UpdateNavigation();
  FillTree();
  return TRUE;
}

// With three regions, Prev is off at region 1 and Next is off at region 3; with one region both
// are off.
void CJobDataDlg::UpdateNavigation() {
  const int count = static_cast<int>(m_regions.size());
  GetDlgItem(101)->EnableWindow(m_index > 1);
  GetDlgItem(102)->EnableWindow(count >= 2 && m_index < count);
  SetDlgItemText(103, FormatString(Tr(u"#10054768:Region %d of %d").GetString(), m_index, count));
}

// Rebuilds the tree for the current region: one item per input with its rate, quantity and unit
// cost below it, and a Notes item if the region has a note.
void CJobDataDlg::FillTree() {
  m_tree.DeleteAllItems();
  // The handle died with the old items, and a region without a note must not keep it.
  m_notesItem = nullptr;
  if (m_index < 1 || m_index > static_cast<int>(m_regions.size())) return;
  const CFieldHistoryEntry& region = m_regions[m_index - 1];
  CResourceLists* lists = Lists();
  const CString suffix = IsMetric() ? u"/ha" : u"/ac";
  // A missing unit record shows as "unit".
  auto label = [](CUnitRecord* unit) { return unit ? GetUnitLabel(unit) : CString(u"unit"); };
  for (const CFieldHistoryValue& value : region.inputs) {
    // Quantity 100 on an area of 40 gives a rate of 2.5. An area of 0 gives 0 instead of a
    // division by zero.
    const double rate = value.area != 0.0 ? value.quantity / value.area : 0.0;
    CString text, rateText, quantityText;
    int image = 32;
    // The harvest's -2 is kept out of the lookup, where it would be cast to the id 4294967294.
    CSupplyRecord* supply =
        value.input != -2 && lists ? lists->GetSupplyList()->FindById(static_cast<DWORD>(value.input)) : nullptr;
    if (supply) {
      text = supply->GetDesc();
      // The rate is converted to the supply's own unit while the quantity stays in the purchase
      // unit. With rate 2.5 and a conversion of 4, the lines read 10.0 in the first unit per area
      // and 100.0 in the second.
      rateText = FormatString(u"%.1lf %s%s", rate * supply->GetUnitConversion(),
                              label(supply->GetUnitRecord()).GetString(), suffix.GetString());
      quantityText = FormatString(u"%.1lf %s", value.quantity, label(supply->GetPurchUnit()).GetString());
    } else if (value.input == -2) {
      image = 13;
      CCommodityRecord* commodity = lists ? lists->GetCommodityList()->FindById(value.commodityId) : nullptr;
      const CString unit = commodity ? label(commodity->GetUnit()) : CString(u"unit");
      text = commodity ? commodity->GetDesc() : Tr(u"#10054763:Harvest");
      rateText = FormatString(u"%.1lf %s%s", rate, unit.GetString(), suffix.GetString());
      quantityText = FormatString(u"%.1lf %s", value.quantity, unit.GetString());
    } else {
      // Neither the harvest nor a known supply: the history outlives the supply record, so the
      // figures are still shown, with a neutral unit.
      text = Tr(u"#10054764:Retired Supply");
      rateText = FormatString(u"%.1lf %s%s", rate, u"unit", suffix.GetString());
      quantityText = FormatString(u"%.1lf %s", value.quantity, u"unit");
    }
    // Inputs are sorted by name, while their three detail lines keep the order in which they are
    // added.
    HTREEITEM item = m_tree.InsertItem(text.GetString(), image, image, TVI_ROOT, TVI_SORT);
    m_tree.InsertItem((Tr(u"#10054765:Rate:  ") + rateText).GetString(), item, TVI_LAST);
    m_tree.InsertItem((Tr(u"#10054766:Quantity:  ") + quantityText).GetString(), item, TVI_LAST);
    m_tree.InsertItem((Tr(u"#10054767:Unit Cost:  ") + FormatString(u"$%.2lf", value.unitCost)).GetString(), item,
                      TVI_LAST);
  }
  // Added after the sorted inputs with TVI_LAST so that it stays at the end. Selecting it opens
  // the note, see OnSelChanged.
  if (!region.note.IsEmpty()) m_notesItem = m_tree.InsertItem(Tr(u"#10048887:Notes").GetString(), 55, 55, TVI_ROOT, TVI_LAST);
}

void CJobDataDlg::OnPrev() {
  if (m_index <= 1) return;
  --m_index;
  FillTree();
  UpdateNavigation();
}

void CJobDataDlg::OnNext() {
  if (m_index >= static_cast<int>(m_regions.size())) return;
  ++m_index;
  FillTree();
  UpdateNavigation();
}

void CJobDataDlg::OnSelChanged(NMHDR*, LRESULT* result) {
  // The first test matters: without a Notes item and without a selection both handles are null and
  // would compare equal.
  if (m_notesItem && m_tree.GetSelectedItem() == m_notesItem) {
    CNoteViewDlg dlg(this, m_regions[m_index - 1].note);
    dlg.DoModal();
  }
  if (result) *result = 0;
}

// ---- Template list -----------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CTemplateDlg, CCeDialog)
  ON_BN_CLICKED(102, OnNew)
  ON_BN_CLICKED(103, OnEdit)
  ON_BN_CLICKED(104, OnDelete)
  ON_LBN_SELCHANGE(101, UpdateButtons)
END_MESSAGE_MAP()

CTemplateDlg::CTemplateDlg(CWnd* parent, CAttributeDefList* defs) : CCeDialog(IDD_TEMPLATE_LIST, parent), m_defs(defs) {
  SetTemplate(&kTemplateListTemplate);
}

// The value tells the kinds of entry apart: 0 for a stored template, -1 for the blank template, -2
// for no attributes. It is widened through intptr_t so that the sign survives in the item data.
// The returned index is where the sorted list put the entry, which later additions can shift.
int CTemplateDlg::AddEntry(const CString& text, int value) {
  const int index = m_list.AddString(text.GetString());
  m_list.SetItemData(index, static_cast<DWORD_PTR>(static_cast<std::intptr_t>(value)));
  return index;
}

BOOL CTemplateDlg::OnInitDialog() {
  CCeDialog::OnInitDialog();
  StretchTemplateToClient(this, kTemplateListTemplate, 0, false);
  m_list.SubclassDlgItem(101, this);
  // The two special entries make sense only when the caller wants definitions back; without m_defs
  // the dialog just maintains the templates. The last used name is reselected here if it is one of
  // these two.
  if (m_defs) {
    const CString last = GetAppSettings()->m_userPrefs.m_LastTemplateName;
    const CString blank = Tr(u"#10005701: <Blank Template>");
    const CString none = Tr(u"#10005702: <No Attributes>");
    AddEntry(blank, -1);
    AddEntry(none, -2);
    if (last == blank || last == none) m_list.SetCurSel(m_list.FindStringExact(-1, last.GetString()));
  }
  if (CTemplateStore* store = GetAttributeTemplates()) {
    for (auto* node = store->GetTemplateList().head(); node; node = node->next) AddEntry(node->value, 0);
  }
  UpdateButtons();
  return TRUE;
}

// Edit and Delete apply to stored templates, whose value is not negative, and are off for the
// special entries and when nothing is selected.
void CTemplateDlg::UpdateButtons() {
  const int sel = m_list.GetCurSel();
  const bool isTemplate = sel >= 0 && static_cast<std::intptr_t>(m_list.GetItemData(sel)) >= 0;
  GetDlgItem(103)->EnableWindow(isTemplate);
  GetDlgItem(104)->EnableWindow(isTemplate);
}

CString CTemplateDlg::ProposeName() const {
  CTemplateStore* store = GetAttributeTemplates();
  // A name the store already holds would be found and, on Cancel, removed:
  // the first unused number is proposed instead.
  for (int n = m_list.GetCount() + 1;; ++n) {
    CString name = FormatString(u"Template %d", n);
    if (store == nullptr || store->Find(name) == nullptr) return name;
  }
}

// The template is put in the store before it is edited, so a cancelled edit has to take it out
// again.
void CTemplateDlg::OnNew() {
  CTemplateStore* store = GetAttributeTemplates();
  if (store == nullptr) return;
  const CString name = ProposeName();
  CAttributeTemplate* tmpl = store->FindOrAdd(name);
  if (tmpl == nullptr) return;
  if (!EditAttributeTemplate(this, *tmpl)) {
    store->RemoveTemplate(tmpl->name);
    return;
  }
  // Read after the edit, since the user may have changed the proposed name.
  const CString finalName = tmpl->name;
  m_list.SetCurSel(AddEntry(finalName, 0));
  UpdateButtons();
  CResourceLists* lists = GetCurrentProjectLists();
  if (lists && MessageBox(Tr(u"#10054739:Add a job type for this template?").GetString(),
                          Tr(u"#10054740:New Template").GetString(), MB_YESNO) == IDYES) {
    // The job type gets the same name as the template, which is how OnDelete finds it later. The
    // lists are saved in OnOK.
    if (lists->GetOperationTypeList()->Add(finalName, NewRecordId())) m_listsChanged = true;
  }
}

void CTemplateDlg::OnEdit() {
  const int sel = m_list.GetCurSel();
  CTemplateStore* store = GetAttributeTemplates();
  if (sel < 0 || store == nullptr || static_cast<std::intptr_t>(m_list.GetItemData(sel)) < 0) return;
  CString name;
  m_list.GetText(sel, name);
  CAttributeTemplate* tmpl = store->Find(name);
  if (tmpl == nullptr) return;
  EditAttributeTemplate(this, *tmpl);
  // The entry is removed and added again because a list box can't change a text in place, and a
  // new name may sort elsewhere.
  m_list.DeleteString(static_cast<UINT>(sel));
  m_list.SetCurSel(AddEntry(tmpl->name, 0));
  UpdateButtons();
}

void CTemplateDlg::OnDelete() {
  const int sel = m_list.GetCurSel();
  CTemplateStore* store = GetAttributeTemplates();
  if (sel < 0 || store == nullptr || static_cast<std::intptr_t>(m_list.GetItemData(sel)) < 0) return;
  CString name;
  // The name has to be read before the entry is deleted; it is needed for the store and for the
  // job type.
  m_list.GetText(sel, name);
  store->RemoveTemplate(name);
  m_list.DeleteString(static_cast<UINT>(sel));
  CResourceLists* lists = GetCurrentProjectLists();
  if (lists) {
    if (auto* type = lists->GetOperationTypeList()->FindByDesc(name, false)) {
      if (MessageBox(Tr(u"#10054741:Would you like to delete the job type for this template?").GetString(),
                     Tr(u"#10054742:Delete Template").GetString(), MB_YESNO) == IDYES) {
        // The job type is removed only if the user agrees, since the template and its job type are
        // separate records.
        lists->GetOperationTypeList()->MarkDeleted(type);
        m_listsChanged = true;
      }
    }
  }
  UpdateButtons();
}

// Turns the selected entry into the caller's definitions and saves the job types if they changed.
// With no selection m_defs is left as it is, and the dialog still closes with OK.
void CTemplateDlg::OnOK() {
  const int sel = m_list.GetCurSel();
  if (m_defs && sel >= 0) {
    CString text;
    m_list.GetText(sel, text);
    GetAppSettings()->m_userPrefs.SetLastTemplateName(text);
    SaveAppSettings();
    // Emptied for each kind of entry: a stored template then copies its definitions in, -1 lets
    // the user set them up from nothing, and -2 leaves the list empty.
    m_defs->RemoveAll();
    const std::intptr_t value = static_cast<std::intptr_t>(m_list.GetItemData(sel));
    if (value >= 0) {
      if (CTemplateStore* store = GetAttributeTemplates()) {
        if (CAttributeTemplate* tmpl = store->Find(text)) {
          for (const CAttributeDef& def : tmpl->defs) m_defs->AddTail(def);
        }
      }
    } else if (value == -1) {
      CLayerSetupDlg setup(this, *m_defs);
      setup.DoModal();
    }
  }
  CResourceLists* lists = GetCurrentProjectLists();
  if (lists && m_listsChanged) lists->SaveAll(true);
  EndDialog(IDOK);
}

// ---- Text display ------------------------------------------------------------------------

CTextDisplayDlg::CTextDisplayDlg(CWnd* parent, const CString& tablePath, DWORD flags, int* chosen, bool* opaque)
    : CCeDialog(IDD_TEXT_DISPLAY, parent), m_tablePath(tablePath), m_flags(flags), m_chosen(chosen), m_opaque(opaque) {
  SetTemplate(&kTextDisplayTemplate);
  // A null pointer or false starts as transparent, the second button.
  m_radio = opaque && *opaque ? 0 : 1;
}

void CTextDisplayDlg::DoDataExchange(CDataExchange* dx) {
  CCeDialog::DoDataExchange(dx);
  DDX_Control(dx, 101, m_list);
  DDX_Radio(dx, 102, m_radio);
}

BOOL CTextDisplayDlg::OnInitDialog() {
  CCeDialog::OnInitDialog();
  StretchTemplateToClient(this, kTextDisplayTemplate, 0, false);
  // Adds an entry and selects it if the caller had chosen it before. m_chosen holds up to
  // kMaxItems values, and a negative one ends it early.
  auto add = [&](const CString& text, int value) {
    const int index = m_list.AddString(text.GetString());
    m_list.SetItemData(index, static_cast<DWORD_PTR>(value));
    if (m_chosen) {
      for (int i = 0; i < kMaxItems && m_chosen[i] >= 0; ++i) {
        if (m_chosen[i] == value) m_list.SetSel(index, TRUE);
      }
    }
  };
  // The flag bits and the item values are the same numbers: bit 24 is 0x1000000. They lie far
  // above the column numbers used below, so one int can hold either.
  if (m_flags & (1u << 24)) add(Tr(u"#10005901:Area"), 0x1000000);
  if (m_flags & (1u << 25)) add(Tr(u"#10005902:Length"), 0x2000000);
  if (m_flags & (1u << 26)) add(Tr(u"#10005903:Sample ID"), 0x4000000);
  if (!m_tablePath.IsEmpty() && FileExists(m_tablePath.GetString())) {
    CDbfFile table(m_tablePath);
    if (table.IsReady()) {
      const int count = table.GetFieldCount();
      // Columns are numbered from 1, and that number is the value returned.
      for (int f = 1; f <= count; ++f) {
        CString name;
        table.GetFieldName(f, name);
        // A leading backslash is dropped for display; the choice is stored by column number, so
        // the shown name need not match the table's.
        if (name.GetLength() > 0 && name[0] == u'\\') name = name.Mid(1);
        add(name, f);
      }
    }
  }
  UpdateData(FALSE);
  return TRUE;
}

void CTextDisplayDlg::OnOK() {
  if (!UpdateData(TRUE)) return;
  std::vector<int> values;
  for (int i = 0; i < m_list.GetCount(); ++i) {
    // GetSel is positive for a selected entry; 0 and the error value -1 both count as not
    // selected.
    if (m_list.GetSel(i) > 0) values.push_back(static_cast<int>(m_list.GetItemData(i)));
  }
  // With too many entries selected the dialog stays open and the caller's values are untouched.
  if (static_cast<int>(values.size()) > kMaxItems) {
    MessageBox(FormatString(Tr(u"#10005904:You may only select %d or fewer items to be displayed as text.").GetString(),
                            kMaxItems)
                   .GetString(),
               Tr(u"#10005905:View Text").GetString(), MB_ICONSTOP);
    return;
  }
  if (m_chosen) {
    // The values go out in list order, and the unused places are set to -1, the end mark that
    // OnInitDialog looks for.
    for (int i = 0; i < kMaxItems; ++i) m_chosen[i] = i < static_cast<int>(values.size()) ? values[i] : -1;
  }
  if (m_opaque) *m_opaque = m_radio == 0;
  EndDialog(IDOK);
}
