/*
 * Shows a box of list names and opens the shared Add / Edit dialog over the record list behind the
 * selected name. The item data ties the two together: OnInitDialog numbers the entries from 1 in
 * table order, and ListForEntry turns that number into a getter call on the current lists. The
 * button and a double click both go through OnAddEdit, which saves once the dialog has closed.
 */
#include "records/lists_dialog.h"

#include "foundation/text/translate.h"
#include "records/list_dialogs.h"
#include "records/resource_lists.h"

namespace {

const DialogTemplate kListsTemplate{
    IDD_LISTS,
    u"#10054847:Lists",
    WS_POPUP,
    156,
    115,
    u"MS Sans Serif",
    8,
    {
        {IDC_LISTS_LIST, kListBox, LBS_NOTIFY | WS_VSCROLL | WS_BORDER | LBS_NOINTEGRALHEIGHT | WS_TABSTOP, u"", 4, 4,
         148, 88},
        {IDC_LISTS_ADD_EDIT, kButton, BS_PUSHBUTTON | WS_TABSTOP, u"#18112:Add / Edit", 96, 96, 56, 16},
    }};
DialogTemplateRegistrar g_listsTemplate(kListsTemplate);

// The order must match the cases of ListForEntry. The entry at index 2, Job Types, gets item data
// 3 and so leads to GetOperationTypeList. An entry inserted in the middle shifts the number of
// each one after it.
constexpr const char16_t* kEntries[] = {
    u"#10048798:Crops",         u"#10048800:Commodities",         u"#10048799:Job Types",
    u"#10048805:Growth Stages", u"#10048806:Application Methods", u"#10048807:Soil Conditions",
    u"#10048808:Soil Types",    u"#10048809:Sky Conditions",      u"#10048810:Note Types",
    u"#10048811:Pests",         u"#10048812:Carriers",
};

}  // namespace

BEGIN_MESSAGE_MAP(CListsDlg, CCeDialog)
  ON_BN_CLICKED(IDC_LISTS_ADD_EDIT, OnAddEdit)
  ON_LBN_DBLCLK(IDC_LISTS_LIST, OnDblclkList)
END_MESSAGE_MAP()

CListsDlg::CListsDlg(CWnd* parent) : CCeDialog(IDD_LISTS, parent) { SetTemplate(&kListsTemplate); }

void CListsDlg::DoDataExchange(CDataExchange* dx) {
  CCeDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_LISTS_LIST, m_list);
}

BOOL CListsDlg::OnInitDialog() {
  CCeDialog::OnInitDialog();
  StretchTemplateToClient(this, kListsTemplate, 0, false);
  DWORD_PTR data = 1;
  // The number is stored at the index that AddString returns, so it stays with its text wherever
  // the box places it.
  for (const char16_t* entry : kEntries) m_list.SetItemData(m_list.AddString(TranslateText(entry)), data++);
  return TRUE;
}

CRecordListBase* CListsDlg::ListForEntry(CResourceLists& lists, DWORD_PTR itemData) {
  switch (itemData) {
    case 1: return lists.GetCropList();
    case 2: return lists.GetCommodityList();
    case 3: return lists.GetOperationTypeList();
    case 4: return lists.GetGrowthStageList();
    case 5: return lists.GetAppMethodList();
    case 6: return lists.GetSoilConditionList();
    case 7: return lists.GetSoilTypeList();
    case 8: return lists.GetSkyConditionList();
    case 9: return lists.GetNoteTypeList();
    case 10: return lists.GetPestList();
    case 11: return lists.GetCarrierList();
    default: return nullptr;
  }
}

void CListsDlg::OnAddEdit() {
  const int index = m_list.GetCurSel();
  CResourceLists* lists = GetCurrentResourceLists();
  if (index < 0 || lists == nullptr) return;
  CRecordListBase* list = ListForEntry(*lists, m_list.GetItemData(index));
  if (list == nullptr) return;
  const CString caption = CString(TranslateText(u"#10048813:Setup")) + u" " + list->GetDisplayName();
  // With true, a double tap edits the record, as nothing is being picked here.
  CAddEditDlg dlg(this, list, caption, true);
  dlg.DoModal();
  // Changes are saved on Cancel as on OK, so nothing made in the dialog is lost.
  lists->SaveIfChanged();
}
