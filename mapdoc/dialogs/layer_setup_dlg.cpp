/*
 * Builds and runs the dialog that edits a list of attribute definitions, either for a layer's
 * table or for a named template. The list is copied into m_work on opening, and each row of the
 * list box carries a pointer to its copy. Selecting a row first commits the controls to the row
 * that was being edited, then loads the new one. OnOK validates the names and writes the rows back
 * to the caller's list, so cancelling leaves that list untouched. The free functions at the end
 * wrap the dialog with reading and writing the table or finding the template.
 */
#include "mapdoc/dialogs/layer_setup_dlg.h"

#include <algorithm>

#include "foundation/text/decimal.h"
#include "foundation/text/translate.h"
#include "foundation/ui/dialog_styles.h"

namespace {

// There is no LBS_SORT here, so rows stay in insertion order. OnOK writes the attributes back in
// that order, and m_editing depends on rows keeping their index when renamed.
constexpr DWORD kListStyle = LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP;
// CBS_DROPDOWN keeps an edit field, so a default value that is not among the pick list's entries
// can still be shown and typed.
constexpr DWORD kDropDownStyle = CBS_DROPDOWN | CBS_SORT | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP;
constexpr int kNameLimit = 10;

// The attribute controls sit in the right column; the template form has the
// template name above them.
std::vector<DialogItem> SetupItems(bool templateForm) {
  const int y = templateForm ? 20 : 4;
  std::vector<DialogItem> items;
  if (templateForm) {
    items.push_back({-1, kStatic, SS_LEFT, u"#12902:Template", 4, 6, 40, 10});
    items.push_back({IDC_SETUP_TEMPLATE_NAME, kEdit, kEditStyle, u"", 46, 4, 106, 13});
  }
  items.push_back({-1, kStatic, SS_LEFT, templateForm ? u"#12909:Attributes" : u"#12608:Attributes", 4, y, 72, 10});
  // The height offsets the top, so the list ends at 114 on both forms, just above the buttons at
  // 118: 30 + 84 with y = 20, 14 + 100 with y = 4.
  items.push_back({IDC_SETUP_ATTRIBUTES, kListBox, kListStyle, u"", 4, y + 10, 72, 104 - y});
  items.push_back({IDC_SETUP_ADD, kButton, BS_PUSHBUTTON | WS_TABSTOP, templateForm ? u"#12903:Add" : u"#12602:Add", 4,
                   118, 34, 14});
  items.push_back({IDC_SETUP_DELETE, kButton, BS_PUSHBUTTON | WS_TABSTOP,
                   templateForm ? u"#12904:Delete" : u"#12603:Delete", 42, 118, 34, 14});
  items.push_back({IDC_SETUP_NAME_LABEL, kStatic, SS_LEFT, templateForm ? u"#12905:Description" : u"#12604:Description",
                   82, y, 70, 10});
  items.push_back({IDC_SETUP_NAME, kEdit, kEditStyle, u"", 82, y + 10, 70, 13});
  items.push_back({IDC_SETUP_TYPE_LABEL, kStatic, SS_LEFT, templateForm ? u"#12906:Type" : u"#12605:Type", 82, y + 26,
                   70, 10});
  items.push_back({IDC_SETUP_TYPE, kComboBox, kDropListStyle, u"", 82, y + 36, 70, 80});
  items.push_back({IDC_SETUP_SIZE_LABEL, kStatic, SS_LEFT, templateForm ? u"#12907:Size" : u"#12606:Size", 82, y + 52,
                   70, 10});
  items.push_back({IDC_SETUP_SIZE, kEdit, kEditStyle | ES_NUMBER, u"", 82, y + 62, 40, 13});
  items.push_back({IDC_SETUP_DEFAULT_LABEL, kStatic, SS_LEFT,
                   templateForm ? u"#12908:Default Value" : u"#12607:Default Value", 82, y + 78, 70, 10});
  items.push_back({IDC_SETUP_DEFAULT, kEdit, kEditStyle, u"", 82, y + 88, 70, 13});
  // Shares its position with the plain default edit above. LayoutForKind shows at most one of the
  // two, depending on the kind.
  items.push_back({IDC_SETUP_DEFAULT_CHOICE, kComboBox, kDropDownStyle, u"", 82, y + 88, 70, 80});
  return items;
}

const DialogTemplate kLayerSetupTemplate{IDD_LAYER_SETUP, u"#12601:Layer Setup", WS_POPUP, 156, 151, u"MS Sans Serif", 8,
                                         SetupItems(false)};
const DialogTemplate kTemplateSetupTemplate{IDD_TEMPLATE_SETUP, u"#12901:Template Setup", WS_POPUP, 156, 151,
                                            u"MS Sans Serif", 8, SetupItems(true)};
// The registrars take templates defined above them in the same file, which guarantees that those
// are constructed first.
DialogTemplateRegistrar g_layerSetup(kLayerSetupTemplate);
DialogTemplateRegistrar g_templateSetup(kTemplateSetupTemplate);

CString WithUnderscores(CString text) {
  text.Replace(u' ', u'_');
  return text;
}

}  // namespace

BEGIN_MESSAGE_MAP(CLayerSetupDlg, CCeDialog)
  ON_LBN_SELCHANGE(IDC_SETUP_ATTRIBUTES, OnSelectionChange)
  ON_CBN_SELCHANGE(IDC_SETUP_TYPE, OnTypeChange)
  ON_EN_CHANGE(IDC_SETUP_NAME, OnNameChange)
  ON_BN_CLICKED(IDC_SETUP_ADD, OnAdd)
  ON_BN_CLICKED(IDC_SETUP_DELETE, OnDelete)
END_MESSAGE_MAP()

CLayerSetupDlg::CLayerSetupDlg(CWnd* parent, CAttributeDefList& defs)
    : CCeDialog(IDD_LAYER_SETUP, parent), m_target(defs) {
  SetTemplate(&kLayerSetupTemplate);
}

// Binds m_target to the template's own definitions, so the template must outlive the dialog. The
// rest of the class works the same for both forms, except where IsTemplateForm() is checked.
CLayerSetupDlg::CLayerSetupDlg(CWnd* parent, CAttributeTemplate& tmpl)
    : CCeDialog(IDD_TEMPLATE_SETUP, parent), m_template(&tmpl), m_target(tmpl.defs) {
  SetTemplate(&kTemplateSetupTemplate);
}

void CLayerSetupDlg::DoDataExchange(CDataExchange* dx) {
  CCeDialog::DoDataExchange(dx);
  // The layer form has no control with this id, so attaching it there would fail.
  if (IsTemplateForm()) DDX_Control(dx, IDC_SETUP_TEMPLATE_NAME, m_templateName);
  DDX_Control(dx, IDC_SETUP_ATTRIBUTES, m_list);
  DDX_Control(dx, IDC_SETUP_NAME, m_name);
  DDX_Control(dx, IDC_SETUP_TYPE, m_type);
  DDX_Control(dx, IDC_SETUP_SIZE, m_size);
  DDX_Control(dx, IDC_SETUP_DEFAULT, m_default);
  DDX_Control(dx, IDC_SETUP_DEFAULT_CHOICE, m_defaultChoice);
}

BOOL CLayerSetupDlg::OnInitDialog() {
  // Must come first: the base call runs the data exchange that attaches the control members used
  // below.
  CCeDialog::OnInitDialog();
  StretchTemplateToClient(this, IsTemplateForm() ? kTemplateSetupTemplate : kLayerSetupTemplate, 0, false);
  m_filling = true;
  for (const CAttributeDef& def : m_target) {
    // The list box keeps the address of this element, so m_work has to be a container whose
    // elements do not move when more are added.
    m_work.push_back(def);
    const int item = m_list.AddString(def.name);
    m_list.SetItemDataPtr(item, &m_work.back());
  }
  FillTypeList();
  // Pick-list attributes find their list by name; those whose list is gone
  // become text.
  const PickListServices& lists = GetPickListServices();
  const int listCount = lists.count ? lists.count() : 0;
  for (int i = 0; i < listCount; ++i) {
    const CString name = lists.name(i);
    if (name.IsEmpty()) continue;
    // Turns the stored pick-list kind into kPickListKindBase plus the list's index, the form used
    // while the dialog is open. A matched definition no longer has kind kAttribPickList, so the
    // first list with that name wins.
    for (CAttributeDef& def : m_work)
      if (def.kind == kAttribPickList && def.name.Compare(name) == 0) def.kind = kPickListKindBase + i;
  }
  for (CAttributeDef& def : m_work)
    if (def.kind == kAttribPickList) def.kind = kAttribText;

  if (IsTemplateForm()) {
    m_templateName.SetWindowText(m_template->name);
    m_size.SetNumbersFirst(true);
    m_default.SetNumbersFirst(true);
  }
  // Limits typing only; names that LayoutForKind puts in the box from code are not cut to this
  // length.
  m_name.LimitText(kNameLimit);
  GetDlgItem(IDC_SETUP_DELETE)->EnableWindow(FALSE);
  m_name.EnableWindow(FALSE);
  m_type.EnableWindow(FALSE);
  GetDlgItem(IDC_SETUP_SIZE_LABEL)->ShowWindow(SW_HIDE);
  m_size.ShowWindow(SW_HIDE);
  GetDlgItem(IDC_SETUP_DEFAULT_LABEL)->ShowWindow(SW_SHOW);
  m_default.ShowWindow(SW_SHOW);
  m_default.EnableWindow(FALSE);
  m_defaultChoice.ShowWindow(SW_HIDE);
  m_defaultChoice.EnableWindow(FALSE);
  m_filling = false;
  return TRUE;
}

// Stores the kind as item data, so the rest of the class never depends on an entry's position. A
// pick list is encoded by its index in the services, counting skipped blank names: with lists "A",
// "" and "B", "B" gets kPickListKindBase + 2, and LayoutForKind subtracts the base to get 2 back.
void CLayerSetupDlg::FillTypeList() {
  struct Entry {
    const char16_t* text;
    int kind;
  };
  const Entry builtIn[] = {{u"#10003101:Number", kAttribNumber},
                           {u"#10003102:Text", kAttribText},
                           {u"#10007904:Date", kAttribDate},
                           {u"#10048781:SampleID", kAttribSampleId},
                           {u"#10054435:Image", kAttribImage}};
  for (const Entry& entry : builtIn) {
    const int item = m_type.AddString(TranslateText(entry.text));
    m_type.SetItemData(item, static_cast<DWORD_PTR>(entry.kind));
  }
  const int separator = m_type.AddString(u"------------------------");
  m_type.SetItemData(separator, static_cast<DWORD_PTR>(kTypeSeparator));
  const PickListServices& lists = GetPickListServices();
  const int listCount = lists.count ? lists.count() : 0;
  for (int i = 0; i < listCount; ++i) {
    const CString name = lists.name(i);
    if (name.IsEmpty()) continue;
    const int item = m_type.AddString(name);
    m_type.SetItemData(item, static_cast<DWORD_PTR>(kPickListKindBase + i));
  }
}

// Returns null for an index outside the list, including the -1 that means no selection. Commit,
// Load and OnNameChange rely on this to do nothing or clear the form when no row is being edited.
CAttributeDef* CLayerSetupDlg::DefAt(int index) const {
  if (index < 0 || index >= m_list.GetCount()) return nullptr;
  return static_cast<CAttributeDef*>(m_list.GetItemDataPtr(index));
}

// A list box cannot change an item's text in place, so the row is deleted and inserted again at
// the same index. Deleting drops both the item data and the selection, hence both are saved first
// and restored.
void CLayerSetupDlg::ReplaceEntry(int index, const CString& text) {
  void* data = m_list.GetItemDataPtr(index);
  const bool selected = m_list.GetCurSel() == index;
  m_list.DeleteString(static_cast<UINT>(index));
  m_list.InsertString(index, text);
  m_list.SetItemDataPtr(index, data);
  if (selected) m_list.SetCurSel(index);
}

int CLayerSetupDlg::SelectedKind() const {
  const int item = m_type.GetCurSel();
  if (item < 0) return -1;
  return static_cast<int>(m_type.GetItemData(item));
}

// Also records the position in m_lastType, which OnTypeChange returns to when the separator is
// picked. A kind with no entry leaves the box blank.
void CLayerSetupDlg::SelectKind(int kind) {
  for (int i = 0; i < m_type.GetCount(); ++i)
    if (static_cast<int>(m_type.GetItemData(i)) == kind) {
      m_type.SetCurSel(i);
      m_lastType = i;
      return;
    }
  m_type.SetCurSel(-1);
}

// Writes the controls to the row at m_editing, not to the list's current selection: after a click
// the selection is already the new row while the controls still hold the old one.
void CLayerSetupDlg::Commit() {
  CAttributeDef* def = DefAt(m_editing);
  if (!def) return;
  CString text;
  m_name.GetWindowText(text);
  def->name = WithUnderscores(text);
  const int kind = SelectedKind();
  // With a blank type box or the separator selected, the definition keeps the kind it had.
  if (kind >= 0 && kind != kTypeSeparator) def->kind = kind;
  if (def->kind == kAttribText) {
    m_size.GetWindowText(text);
    // The number is clamped and then truncated: 300 becomes 255, -5 becomes 0 and 12.7 becomes 12.
    const double size = ParseDecimal(text.GetString());
    // A character field holds at most 255 bytes.
    def->size = size > 255.0 ? 255 : size < 0.0 ? 0 : static_cast<int>(size);
  } else {
    def->size = 0;
  }
  if (def->kind == kAttribDate) def->defaultValue.Empty();
  else if (def->kind >= kPickListKindBase) m_defaultChoice.GetWindowText(def->defaultValue);
  else m_default.GetWindowText(def->defaultValue);
  m_filling = true;
  ReplaceEntry(m_editing, def->name);
  m_filling = false;
}

// Makes the selected row the edited one and fills the controls from it. Any pending edits must be
// committed before this, because it overwrites both m_editing and the controls. m_filling stays
// set throughout so that the change notifications from SetWindowText are not taken for typing.
void CLayerSetupDlg::Load() {
  m_filling = true;
  m_editing = m_list.GetCurSel();
  CAttributeDef* def = DefAt(m_editing);
  if (!def) {
    m_editing = -1;
    for (CEdit* edit : {static_cast<CEdit*>(&m_name), static_cast<CEdit*>(&m_size), static_cast<CEdit*>(&m_default)}) {
      edit->SetWindowText(u"");
      edit->EnableWindow(FALSE);
    }
    GetDlgItem(IDC_SETUP_DEFAULT_LABEL)->ShowWindow(SW_SHOW);
    m_default.ShowWindow(SW_SHOW);
    m_defaultChoice.ShowWindow(SW_HIDE);
    m_type.SetCurSel(-1);
    m_type.EnableWindow(FALSE);
    GetDlgItem(IDC_SETUP_DELETE)->EnableWindow(FALSE);
    m_filling = false;
    return;
  }
  m_name.SetWindowText(def->name);
  SelectKind(def->kind);
  // Must come before the size and default are set: it resets the size box, refills the choice list
  // that is searched below, and may replace the name with the kind's fixed one.
  LayoutForKind(def->kind);
  if (def->kind == kAttribText) m_size.SetWindowText(FormatString(u"%d", def->size));
  if (def->kind == kAttribText || def->kind == kAttribNumber || def->kind == kAttribSampleId)
    m_default.SetWindowText(def->defaultValue);
  if (def->kind >= kPickListKindBase) {
    const int item = m_defaultChoice.FindStringExact(-1, def->defaultValue);
    if (item >= 0) m_defaultChoice.SetCurSel(item);
    else m_defaultChoice.SetWindowText(def->defaultValue);
  }
  // The type can be changed only for definitions marked isNew; for the others the box merely shows
  // it.
  m_type.EnableWindow(def->isNew ? TRUE : FALSE);
  GetDlgItem(IDC_SETUP_DELETE)->EnableWindow(TRUE);
  m_filling = false;
}

void CLayerSetupDlg::CommitAndLoad() {
  Commit();
  Load();
}

// Shows, enables and resets the controls that suit a kind, without touching the definition.
// Pick-list, sample-id and image kinds also impose a name and lock the name box.
void CLayerSetupDlg::LayoutForKind(int kind) {
  // Load calls this with the flag already set and OnTypeChange with it clear, so the earlier value
  // is restored rather than simply cleared.
  const bool filling = m_filling;
  m_filling = true;
  auto show = [this](int id, bool on) { GetDlgItem(id)->ShowWindow(on ? SW_SHOW : SW_HIDE); };
  const bool text = kind == kAttribText;
  show(IDC_SETUP_SIZE_LABEL, text);
  show(IDC_SETUP_SIZE, text);
  m_size.EnableWindow(text ? TRUE : FALSE);
  if (text) {
    CString size;
    m_size.GetWindowText(size);
    // An empty box gets 40, as when a number attribute is switched to text. When called from Load,
    // the stored size replaces it right afterwards.
    if (size.IsEmpty()) m_size.SetWindowText(u"40");
  } else {
    m_size.SetWindowText(u"");
  }
  const bool pickList = kind >= kPickListKindBase;
  const bool hasDefault = kind != kAttribDate && kind != kAttribImage;
  show(IDC_SETUP_DEFAULT_LABEL, hasDefault);
  show(IDC_SETUP_DEFAULT, hasDefault && !pickList);
  m_default.EnableWindow(hasDefault && !pickList ? TRUE : FALSE);
  show(IDC_SETUP_DEFAULT_CHOICE, pickList);
  m_defaultChoice.EnableWindow(pickList ? TRUE : FALSE);
  if (pickList) {
    const PickListServices& lists = GetPickListServices();
    const int index = kind - kPickListKindBase;
    m_defaultChoice.ResetContent();
    if (lists.entries)
      for (const CString& entry : lists.entries(index))
        if (!entry.IsEmpty()) m_defaultChoice.AddString(entry);
    m_defaultChoice.SetWindowText(u"");
    m_name.SetWindowText(lists.name ? lists.name(index) : CString());
    m_name.EnableWindow(FALSE);
  } else if (kind == kAttribSampleId) {
    m_name.SetWindowText(TranslateText(u"#10048781:SampleID"));
    m_name.EnableWindow(FALSE);
  } else if (kind == kAttribImage) {
    m_name.SetWindowText(TranslateText(u"#10054435:Image"));
    m_name.EnableWindow(FALSE);
  } else {
    m_name.EnableWindow(TRUE);
  }
  m_filling = filling;
}

void CLayerSetupDlg::OnSelectionChange() {
  if (!m_filling) CommitAndLoad();
}

void CLayerSetupDlg::OnTypeChange() {
  if (m_filling) return;
  const int kind = SelectedKind();
  if (kind == kTypeSeparator) {
    // The separator is not a type, so the last real choice is put back and the layout stays as it
    // was.
    m_type.SetCurSel(m_lastType);
    return;
  }
  m_lastType = m_type.GetCurSel();
  LayoutForKind(kind);
  // The name box may have taken the kind's name.
  OnNameChange();
}

// Keeps the list row in step with the name box on each keystroke. OnTypeChange calls it directly
// because LayoutForKind suppresses the notification while it sets the name.
void CLayerSetupDlg::OnNameChange() {
  if (m_filling) return;
  CAttributeDef* def = DefAt(m_editing);
  if (!def) return;
  CString text;
  m_name.GetWindowText(text);
  def->name = WithUnderscores(text);
  m_filling = true;
  ReplaceEntry(m_editing, def->name);
  m_filling = false;
}

void CLayerSetupDlg::OnAdd() {
  // Saves the row being edited before the selection moves, which also means the name search below
  // sees its current name.
  Commit();
  // The next "Attrib_<n>" that no attribute uses, deleted ones included, so
  // the new attribute never takes another one's place.
  int number = m_list.GetCount() + 1;
  auto used = [this](const CString& name) {
    for (const CAttributeDef& def : m_work)
      if (def.name.CompareNoCase(name) == 0) return true;
    return false;
  };
  CString name = FormatString(u"Attrib_%d", number);
  while (used(name)) name = FormatString(u"Attrib_%d", ++number);
  CAttributeDef def;
  def.name = name;
  def.kind = kAttribNumber;
  m_work.push_back(def);
  m_filling = true;
  const int item = m_list.AddString(name);
  m_list.SetItemDataPtr(item, &m_work.back());
  m_list.SetCurSel(item);
  m_filling = false;
  // Selecting a row from code sends no selection notification, so the new row has to be loaded
  // explicitly.
  Load();
  m_name.SetFocus();
  m_name.SetSel(0, -1);
}

// Removes the row without committing it. The definition stays in m_work, where OnAdd still avoids
// its name, but OnOK walks the list box and so leaves it out.
void CLayerSetupDlg::OnDelete() {
  if (m_editing < 0) return;
  m_filling = true;
  m_list.DeleteString(static_cast<UINT>(m_editing));
  m_list.SetCurSel(-1);
  m_editing = -1;
  m_filling = false;
  Load();
}

// Returns the first row whose name is empty, malformed for its kind or used twice, or -1 if there
// is none. Duplicates are compared without case and across all kinds, so "Depth" in row 0 and
// "DEPTH" in row 2 give 0, and two image attributes clash as well.
int CLayerSetupDlg::FindInvalidName() const {
  const int count = m_list.GetCount();
  for (int i = 0; i < count; ++i) {
    const CAttributeDef* def = DefAt(i);
    if (def->name.IsEmpty()) return i;
    // Image and sample-id attributes are stored under names of their own.
    if (def->kind != kAttribImage && def->kind != kAttribSampleId) {
      const bool pickList = def->kind >= kPickListKindBase || def->kind == kAttribPickList;
      if (pickList ? !IsValidPickListName(def->name) : !IsValidFieldName(def->name)) return i;
    }
    for (int j = 0; j < count; ++j)
      if (j != i && DefAt(j)->name.CompareNoCase(def->name) == 0) return i;
  }
  return -1;
}

void CLayerSetupDlg::OnOK() {
  // The type, size and default of the edited row are still only in the controls, so they must be
  // stored before the check and the copy.
  Commit();
  const int bad = FindInvalidName();
  if (bad >= 0) {
    ::MessageBoxW(GetSafeHwnd(), TranslateText(u"#10003103:Attribute name is invalid or not unique."),
                TranslateText(u"#10003104:Layer Setup"), MB_OK | MB_ICONEXCLAMATION);
    m_list.SetCurSel(bad);
    Load();
    return;
  }
  CString templateName;
  if (IsTemplateForm()) {
    m_templateName.GetWindowText(templateName);
    // The template file keeps "name:id"; a name with ":" would not read back.
    if (templateName.Find(u':') >= 0) {
      ::MessageBoxW(GetSafeHwnd(), TranslateText(u"A template name cannot hold \":\"."),
                  TranslateText(u"#12901:Template Setup"), MB_OK | MB_ICONEXCLAMATION);
      m_templateName.SetFocus();
      return;
    }
    // Assigned only after both checks have passed, so a refused OK changes nothing in the
    // template.
    m_template->name = templateName;
  }
  m_target.RemoveAll();
  for (int i = 0; i < m_list.GetCount(); ++i) {
    CAttributeDef def = *DefAt(i);
    // The list index means something only while the dialog is open, so the copy goes back to the
    // general pick-list kind, and the next opening finds the list by name.
    if (def.kind >= kPickListKindBase) def.kind = kAttribPickList;
    m_target.AddTail(def);
  }
  EndDialog(IDOK);
}

// Works on a temporary list read from the table. The table is written only after OK, and the
// result is then that of the write; cancelling returns false.
bool EditLayerAttributes(CWnd* parent, const CString& tablePath) {
  CAttributeDefList defs;
  defs.MakeFromDbf(tablePath);
  CLayerSetupDlg dialog(parent, defs);
  if (dialog.DoModal() != IDOK) return false;
  return defs.ApplyToDbf(tablePath, true);
}

bool EditAttributeTemplate(CWnd* parent, CAttributeTemplate& tmpl) {
  CLayerSetupDlg dialog(parent, tmpl);
  return dialog.DoModal() == IDOK;
}

// Offers the editor only when the name was not in the store and a template has just been added.
// The template is returned whatever the answer, and even if the editor is cancelled.
CAttributeTemplate* FindOrAddTemplateOfferingToEdit(CTemplateStore& store, const CString& name) {
  bool added = false;
  CAttributeTemplate* tmpl = store.FindOrAdd(name, &added);
  if (!added) return tmpl;
  CWnd* main = AfxGetMainWnd();
  const CString question =
      FormatString(TranslateText(u"#10054744:Would you like to edit the %s template?"), name.GetString());
  if (MessageBoxW(main ? main->GetSafeHwnd() : nullptr, question, TranslateText(u"#10054745:Add Template"),
                  MB_YESNO | MB_ICONQUESTION) == IDYES)
    EditAttributeTemplate(main, *tmpl);
  return tmpl;
}

// Returns false when there is no template store. An unknown name is not an error: it adds a
// template to the store, and whatever definitions that has after the optional edit are applied.
bool ApplyAttributeTemplate(const CString& templateName, const CString& attributeTable) {
  CTemplateStore* store = GetAttributeTemplates();
  CAttributeTemplate* chosen = store ? FindOrAddTemplateOfferingToEdit(*store, templateName) : nullptr;
  return chosen && chosen->defs.ApplyToDbf(attributeTable, false);
}
