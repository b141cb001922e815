/*
 * Implements the dialogs that edit supplies and tank mixes, with their units, carriers, pests and
 * ingredients, and the tree in which a supply or mix is picked. Each dialog installs its template
 * in the constructor, loads its controls in OnInitDialog and writes back in OnOK to the record,
 * job entry or list it was given by reference or pointer, which must therefore outlive it. The two
 * setup dialogs open the smaller ones, which store their own results, so a setup's OnOK checks
 * units or ingredients on the record itself. The carrier and pests dialogs serve both a plain
 * record and a job's entry.
 */
#include "jobs/page/supply_dialogs.h"

#include <algorithm>
#include <vector>

#include "foundation/settings/app_settings.h"
#include "foundation/text/decimal.h"
#include "foundation/text/translate.h"
#include "jobs/opfile/job_base.h"
#include "jobs/opfile/job_supply.h"
#include "jobs/page/load_dialogs.h"
#include "jobs/page/page_helpers.h"
#include "records/resource_lists.h"
#include "foundation/text/tr.h"
#include "foundation/ui/dialog_styles.h"

namespace {

// Tree items carry one of three kinds of data: 0 for the root and the supply type groups, this
// value for the tank mix group, or else a CRecord pointer. RecordOf and IsTankMixItem depend on
// the three staying distinct.
constexpr DWORD_PTR kTankMixGroupData = static_cast<DWORD_PTR>(-1);

// The control ids are repeated as plain numbers in the message map, DoDataExchange and the
// handlers, so an id changed here has to change there too.
const DialogTemplate kSupplySetupTemplate{
    IDD_SUPPLY_SETUP, u"#17848:Supplies", WS_POPUP, 156, 120, u"MS Sans Serif", 8,
    {
        {-1, kStatic, SS_LEFT, u"#17849:Supply Name", 4, 4, 148, 10},
        {101, kEdit, kEditStyle, u"", 4, 16, 148, 13},
        {-1, kStatic, SS_LEFT, u"#17850:Supply Type", 4, 34, 148, 10},
        {102, kComboBox, kSortedDropListStyle, u"", 4, 46, 148, 80},
        {103, kButton, BS_AUTOCHECKBOX | WS_TABSTOP, u"#17852:Keep chemical records", 4, 64, 148, 12},
        {104, kButton, BS_AUTOCHECKBOX | WS_TABSTOP, u"#17853:Restricted Use Pesticide", 4, 78, 148, 12},
        {201, kButton, kButtonStyle, u"#17851:Units", 4, 96, 46, 14},
        {202, kButton, kButtonStyle, u"#17921:Carrier", 55, 96, 46, 14, 0, true},
        {203, kButton, kButtonStyle, u"#17922:Pests", 106, 96, 46, 14, 0, true},
    }};
// Texts 201 and 202 are only starting texts: UpdateLabels replaces them, so that the row around
// edit 103 reads as one equation.
const DialogTemplate kSupplyUnitsTemplate{
    IDD_SUPPLY_UNITS, u"#17905:Supply Units", WS_POPUP, 156, 100, u"MS Sans Serif", 8,
    {
        {-1, kStatic, SS_LEFT, u"#17906:Purchased", 4, 4, 148, 10},
        {101, kComboBox, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, u"", 4, 16, 148, 80},
        {-1, kStatic, SS_LEFT, u"#17907:Distributed", 4, 34, 148, 10},
        {102, kComboBox, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, u"", 4, 46, 148, 80},
        {201, kStatic, SS_LEFT, u"#17908:1 purch unit =", 4, 66, 60, 10},
        {103, kEdit, kEditStyle, u"", 66, 64, 40, 13},
        {202, kStatic, SS_LEFT, u"#17909:distrib unit", 110, 66, 44, 10},
    }};
const DialogTemplate kSupplyCarrierTemplate{
    IDD_SUPPLY_CARRIER, u"#18007:Supply Carrier", WS_POPUP, 156, 70, u"MS Sans Serif", 8,
    {
        {-1, kStatic, SS_LEFT, u"#18008:Carrier", 4, 4, 148, 10},
        {101, kComboBox, kSortedDropListStyle, u"", 4, 16, 148, 80},
        {-1, kStatic, SS_LEFT, u"#18009:Carrier Rate", 4, 34, 148, 10},
        {102, kEdit, kEditStyle, u"", 4, 46, 60, 13},
        {104, kStatic, SS_LEFT, u"#0:per acre", 68, 48, 84, 10},
    }};
// The list box sorts its strings, so an item's index says nothing about the pest's place in the
// record list. The code goes by the id kept as item data instead.
const DialogTemplate kPestsTemplate{
    IDD_PESTS, u"#17927:Pests", WS_POPUP, 156, 140, u"MS Sans Serif", 8,
    {
        {-1, kStatic, SS_LEFT, u"#17928:Pests", 4, 4, 148, 10},
        {201, kListBox, LBS_SORT | LBS_MULTIPLESEL | LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP, u"", 4, 16,
         148, 96},
        {102, kButton, kButtonStyle, u"#17825:Edit", 4, 116, 50, 14},
    }};
const DialogTemplate kTankMixTemplate{
    IDD_TANK_MIX_SETUP, u"#18195:Tank Mix Setup", WS_POPUP, 156, 120, u"MS Sans Serif", 8,
    {
        {-1, kStatic, SS_LEFT, u"#18196:Tank Mix Name", 4, 4, 148, 10},
        {101, kEdit, kEditStyle, u"", 4, 16, 148, 13},
        {-1, kStatic, SS_LEFT, u"#18197:Carrier", 4, 34, 148, 10},
        {102, kComboBox, kSortedDropListStyle, u"", 4, 46, 148, 80},
        {201, kButton, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, u"#18400:Quantity", 4, 64, 70, 12},
        {202, kButton, BS_AUTORADIOBUTTON, u"#18401:Rate", 80, 64, 70, 12},
        {103, kStatic, SS_LEFT, u"#18198:Total Quantity", 4, 80, 148, 10},
        {104, kEdit, kEditStyle, u"", 4, 92, 60, 13},
        {105, kStatic, SS_LEFT, u"", 68, 94, 84, 10},
        {301, kButton, kButtonStyle, u"#18402:Ingredients", 4, 110, 70, 14},
    }};
// Control 4000 is only a placeholder: OnInitDialog hides it and creates the grid over its
// rectangle, so its size here decides the size of the grid.
const DialogTemplate kIngredientsTemplate{
    IDD_TANK_MIX_INGREDIENTS, u"#18403:Tank Mix Ingredients", WS_POPUP, 156, 150, u"MS Sans Serif", 8,
    {
        {4000, kStatic, SS_LEFT, u"", 4, 4, 148, 110},
        {201, kButton, kButtonStyle, u"#18404:Add Supply", 4, 120, 70, 14},
        {202, kButton, kButtonStyle, u"#18405:Remove Supply", 82, 120, 70, 14},
    }};
const DialogTemplate kSelectSupplyTemplate{
    IDD_SELECT_SUPPLY, u"#19100:Select Supply", WS_POPUP, 156, 150, u"MS Sans Serif", 8,
    {
        {201, kTreeView, TVS_HASLINES | TVS_HASBUTTONS | TVS_LINESATROOT | TVS_SHOWSELALWAYS | WS_BORDER | WS_TABSTOP,
         u"", 4, 4, 148, 112},
        {101, kButton, kButtonStyle, u"#17824:New", 4, 120, 46, 14},
        {102, kButton, kButtonStyle, u"#17825:Edit", 55, 120, 46, 14},
        {103, kButton, kButtonStyle, u"#17826:Delete", 106, 120, 46, 14},
    }};
// File-scope objects, constructed before the dialogs are used. They stand below the templates
// because objects in one source file are initialised in the order of their definitions, and each
// registrar takes a template that must already be built.
DialogTemplateRegistrar g_supplyDialogTemplates[] = {
    DialogTemplateRegistrar(kSupplySetupTemplate), DialogTemplateRegistrar(kSupplyUnitsTemplate),
    DialogTemplateRegistrar(kSupplyCarrierTemplate), DialogTemplateRegistrar(kPestsTemplate),
    DialogTemplateRegistrar(kTankMixTemplate), DialogTemplateRegistrar(kIngredientsTemplate),
    DialogTemplateRegistrar(kSelectSupplyTemplate),
};

}  // namespace

// ---- supply record -------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CSupplySetupDlg, CRecordDialog)
  ON_BN_CLICKED(103, OnKeepChemicals)
  ON_BN_CLICKED(104, OnRestrictedUse)
  ON_BN_CLICKED(201, OnUnits)
  ON_BN_CLICKED(202, OnCarrier)
  ON_BN_CLICKED(203, OnPests)
END_MESSAGE_MAP()

CSupplySetupDlg::CSupplySetupDlg(CWnd* parent, CSupplyRecord& record)
    : CRecordDialog(IDD_SUPPLY_SETUP, parent), m_record(record), m_lists(ResourceListsOf(record)) {
  // m_lists comes from the record and may be null, which is why the code below tests it before
  // filling the type list or looking for duplicate names.
  SetTemplate(&kSupplySetupTemplate);
}

void CSupplySetupDlg::DoDataExchange(CDataExchange* dx) {
  CRecordDialog::DoDataExchange(dx);
  DDX_Control(dx, 101, m_nameEdit);
  DDX_Control(dx, 102, m_typeCombo);
}

BOOL CSupplySetupDlg::OnInitDialog() {
  CRecordDialog::OnInitDialog();
  StretchTemplateToClient(this, kSupplySetupTemplate, 0, false);
  SetDlgItemText(101, m_record.GetDesc());
  CheckDlgButton(103, m_record.IsKeepChemRecords() ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(104, m_record.IsRestrictedUse() ? BST_CHECKED : BST_UNCHECKED);
  m_typeCombo.Fill(m_lists ? m_lists->GetSupplyTypeList() : nullptr, false, true, CString(), 1);
  m_typeCombo.SelectById(m_record.GetTypeId());
  // Runs last because it reads check box 103, which has to show the record's state by now.
  ApplyCheckRule();
  return TRUE;
}

// Keeps the rule that restricted use implies chemical records: with box 103 off, box 104 is
// cleared as well, and the Carrier and Pests buttons are hidden.
void CSupplySetupDlg::ApplyCheckRule() {
  const bool keep = IsDlgButtonChecked(103) == BST_CHECKED;
  if (!keep) CheckDlgButton(104, BST_UNCHECKED);
  GetDlgItem(202)->ShowWindow(keep ? SW_SHOW : SW_HIDE);
  GetDlgItem(203)->ShowWindow(keep ? SW_SHOW : SW_HIDE);
}

void CSupplySetupDlg::OnKeepChemicals() { ApplyCheckRule(); }

// Ticking restricted use switches chemical records on first. In the other order ApplyCheckRule
// would find box 103 off and clear the tick the user has just made.
void CSupplySetupDlg::OnRestrictedUse() {
  if (IsDlgButtonChecked(104) == BST_CHECKED) CheckDlgButton(103, BST_CHECKED);
  ApplyCheckRule();
}

// The units dialog writes to the record on its own OK. OnOK of this dialog then looks for the
// units on the record, not in any control here.
void CSupplySetupDlg::OnUnits() {
  CSupplyUnitsDlg units(this, m_record);
  units.DoModal();
}

// The carrier dialog works on a job entry, so a temporary one is wrapped around the record and
// dropped afterwards. What lasts is what that dialog writes to the supply itself. No job is
// passed, so it gets its lists through the supply.
void CSupplySetupDlg::OnCarrier() {
  CJobSupply temporary(&m_record);
  CSupplyCarrierDlg carrier(this, temporary, nullptr);
  carrier.DoModal();
}

void CSupplySetupDlg::OnPests() {
  CPestsDlg pests(this, &m_record, nullptr);
  pests.DoModal();
}

// Runs all checks before the first setter, so a refused OK leaves name, type and flags on the
// record as they were and the dialog open.
void CSupplySetupDlg::OnOK() {
  const CString caption = Tr(u"#10048777:Supply Setup");
  CString name;
  GetDlgItemText(101, name);
  if (name.IsEmpty()) return ShowSetupMessage(u"#10054746:Invalid description", caption);
  if (m_lists) {
    CRecord* found = m_lists->GetSupplyList()->FindByDesc(name, true);
    // A match is no clash when it is this very object or a listed record with the same id. That
    // lets an existing supply keep its name, also when m_record is a separate object from the one
    // in the list.
    if (found && found != &m_record && !(m_record.HasId() && found->GetId() == m_record.GetId()))
      return ShowSetupMessage(u"#10054748:Description is not unique", caption);
  }
  CRecord* type = m_typeCombo.GetSelectedRecord();
  if (type == nullptr) return ShowSetupMessage(u"#10048776:Please select a supply type for this supply", caption);
  if (m_record.GetPurchUnit() == nullptr || m_record.GetUnitRecord() == nullptr)
    return ShowSetupMessage(u"#10048778:Please select purchased and distributed units for this supply", caption);
  m_record.SetDesc(name);
  m_record.SetType(type);
  m_record.SetKeepChemRecords(IsDlgButtonChecked(103) == BST_CHECKED);
  m_record.SetRestrictedUse(IsDlgButtonChecked(104) == BST_CHECKED);
  m_record.SetChanged(true);
  EndDialog(IDOK);
}

// ---- supply units ---------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CSupplyUnitsDlg, CRecordDialog)
  ON_CBN_SELCHANGE(101, UpdateLabels)
  ON_CBN_SELCHANGE(102, UpdateLabels)
END_MESSAGE_MAP()

CSupplyUnitsDlg::CSupplyUnitsDlg(CWnd* parent, CSupplyRecord& record)
    : CRecordDialog(IDD_SUPPLY_UNITS, parent), m_record(record), m_lists(ResourceListsOf(record)) {
  SetTemplate(&kSupplyUnitsTemplate);
}

void CSupplyUnitsDlg::DoDataExchange(CDataExchange* dx) {
  CRecordDialog::DoDataExchange(dx);
  DDX_Control(dx, 101, m_purchCombo);
  DDX_Control(dx, 102, m_distribCombo);
  DDX_Control(dx, 103, m_convEdit);
}

// Shows the record's units and conversion, then locks all three once a purchased unit is set.
// Units can thus be chosen only while the record has none.
BOOL CSupplyUnitsDlg::OnInitDialog() {
  CRecordDialog::OnInitDialog();
  StretchTemplateToClient(this, kSupplyUnitsTemplate, 0, false);
  m_convEdit.SetNumbersFirst(true);
  CUnitList* units = m_lists ? m_lists->GetUnitList() : nullptr;
  m_purchCombo.Fill(units, false, false, CString(), 1);
  m_distribCombo.Fill(units, false, false, CString(), 1);
  m_purchCombo.SelectById(m_record.GetPurchUnitId());
  m_distribCombo.SelectById(m_record.GetDistribUnitId());
  ShowDialogNumber(this, 103, m_record.GetUnitConversion());
  // Tests the record, not the combo, so a first choice made in this dialog stays editable until
  // OK. A locked dialog can still be closed with OK, which stores the selections and the number it
  // shows.
  if (m_record.GetPurchUnitId() != kRecordIdNone) {
    m_purchCombo.EnableWindow(FALSE);
    m_distribCombo.EnableWindow(FALSE);
    m_convEdit.SetReadOnly(TRUE);
  }
  UpdateLabels();
  return TRUE;
}

// Builds the sentence around the conversion field. With gallons purchased, pounds distributed and
// a conversion of 2, it says that 1 gallon equals 2 pounds. A combo without a selection gets the
// neutral wording back.
void CSupplyUnitsDlg::UpdateLabels() {
  CRecord* purch = m_purchCombo.GetSelectedRecord();
  CRecord* distrib = m_distribCombo.GetSelectedRecord();
  SetDlgItemText(201, purch ? FormatString(u"1 %s =", purch->GetDesc().GetString()) : CString(u"1 purch unit ="));
  SetDlgItemText(202, distrib ? distrib->GetDesc() : CString(u"distrib unit"));
}

// Takes over whatever is selected without a check; a supply that still lacks a unit is refused
// later by CSupplySetupDlg::OnOK.
void CSupplyUnitsDlg::OnOK() {
  m_record.SetPurchUnit(m_purchCombo.GetSelectedRecord());
  m_record.SetDistribUnit(m_distribCombo.GetSelectedRecord());
  m_record.SetUnitConversion(ReadDialogNumber(this, 103));
  m_record.SetChanged(true);
  EndDialog(IDOK);
}

// ---- supply carrier ---------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CSupplyCarrierDlg, CRecordDialog)
  ON_CBN_SELCHANGE(101, UpdateUnitLabel)
END_MESSAGE_MAP()

CSupplyCarrierDlg::CSupplyCarrierDlg(CWnd* parent, CJobSupply& entry, CJobBase* job)
    : CRecordDialog(IDD_SUPPLY_CARRIER, parent), m_entry(entry), m_lists(nullptr) {
  SetTemplate(&kSupplyCarrierTemplate);
  // The lists of the job come first; those of the supply are the fallback when there is no job or
  // it has no lists. Both may fail, so m_lists can stay null.
  if (job) m_lists = job->GetResourceLists();
  if (m_lists == nullptr && entry.GetSupply()) m_lists = ResourceListsOf(*entry.GetSupply());
}

void CSupplyCarrierDlg::DoDataExchange(CDataExchange* dx) {
  CRecordDialog::DoDataExchange(dx);
  DDX_Control(dx, 101, m_carrierCombo);
  DDX_Control(dx, 102, m_rateEdit);
}

BOOL CSupplyCarrierDlg::OnInitDialog() {
  CRecordDialog::OnInitDialog();
  StretchTemplateToClient(this, kSupplyCarrierTemplate, 0, false);
  m_rateEdit.SetNumbersFirst(true);
  CSupplyRecord* supply = m_entry.GetSupply();
  DWORD carrierId = m_entry.GetCarrier() ? m_entry.GetCarrier()->GetId() : kRecordIdNone;
  // An entry without a carrier starts from the supply's default carrier and rate. They are put
  // into the entry at once, not on OK, and before the rate is shown, because the edit field below
  // reads the entry.
  if (carrierId == kRecordIdNone && supply && supply->GetCarrierId() != kRecordIdNone) {
    carrierId = supply->GetCarrierId();
    m_entry.SetCarrier(carrierId);
    m_entry.m_carrierRate = supply->GetCarrierRate();
  }
  ShowDialogNumber(this, 102, m_entry.m_carrierRate);
  m_carrierCombo.Fill(m_lists ? m_lists->GetCarrierList() : nullptr, true, false, CString(), 1);
  m_carrierCombo.SelectById(carrierId);
  UpdateUnitLabel();
  return TRUE;
}

void CSupplyCarrierDlg::UpdateUnitLabel() {
  auto* carrier = static_cast<CCarrierRecord*>(m_carrierCombo.GetSelectedRecord());
  // Without a selected carrier the label keeps the text it had.
  if (carrier == nullptr) return;
  // DescOf turns a missing unit into an empty text, so the label then shows only the part about
  // the area.
  SetDlgItemText(104, DescOf(carrier->GetUnit()) + (IsMetric() ? u" per ha" : u" per acre"));
}

// Refuses a negative rate but accepts 0. With no carrier selected the typed rate is not stored,
// yet the dialog still closes with IDOK.
void CSupplyCarrierDlg::OnOK() {
  const double rate = ReadDialogNumber(this, 102);
  if (rate < 0.0) {
    MessageBox(TranslateText(u"#10053482:Carrier rate cannot be less than zero"),
               TranslateText(u"#10048777:Supply Setup"), MB_OK);
    return;
  }
  auto* carrier = static_cast<CCarrierRecord*>(m_carrierCombo.GetSelectedRecord());
  if (carrier) {
    carrier->MarkUsed(true);
    if (CSupplyRecord* supply = m_entry.GetSupply()) {
      // The supply learns its defaults from the first use: the carrier only if it has none, the
      // rate only if it is not above 0. For example, 15 typed for a supply with rate 0 becomes its
      // default; 20 typed later changes only the entry.
      if (supply->GetCarrierId() == kRecordIdNone) supply->SetCarrierId(carrier->GetId());
      if (supply->GetCarrierRate() <= 0.0) {
        supply->SetCarrierRate(rate);
        supply->SetChanged(true);
      }
    }
    m_entry.SetCarrier(carrier->GetId());
    m_entry.m_carrierRate = rate;
  }
  EndDialog(IDOK);
}

// ---- pests -----------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CPestsDlg, CRecordDialog)
  ON_BN_CLICKED(102, OnEdit)
END_MESSAGE_MAP()

CPestsDlg::CPestsDlg(CWnd* parent, CSupplyRecord* record, CJobSupply* entry)
    : CRecordDialog(IDD_PESTS, parent), m_record(record), m_entry(entry), m_lists(nullptr) {
  SetTemplate(&kPestsTemplate);
  // When an entry is given, its supply decides the lists and the record argument is not used for
  // that. The entry's job is the last resort.
  CSupplyRecord* owner = entry ? entry->GetSupply() : record;
  if (owner) m_lists = ResourceListsOf(*owner);
  if (m_lists == nullptr && entry && entry->GetJob()) m_lists = entry->GetJob()->GetResourceLists();
}

// Defined here, not left implicit, because destroying the CJobSupply that m_temporary holds needs
// the complete type, which this source file includes.
CPestsDlg::~CPestsDlg() = default;

void CPestsDlg::DoDataExchange(CDataExchange* dx) {
  CRecordDialog::DoDataExchange(dx);
  DDX_Control(dx, 201, m_list);
}

BOOL CPestsDlg::OnInitDialog() {
  CRecordDialog::OnInitDialog();
  StretchTemplateToClient(this, kPestsTemplate, 0, false);
  Fill();
  return TRUE;
}

// Rebuilds the list and marks the chosen pests. The choice comes from the job entry if there is
// one, else from the temporary entry left by SaveSelection, else from the record. Without lists
// the box stays empty.
void CPestsDlg::Fill() {
  m_list.ResetContent();
  if (m_lists == nullptr) return;
  std::vector<DWORD> chosen;
  if (CJobSupply* entry = m_entry ? m_entry : m_temporary.get())
    chosen.assign(entry->m_pests.begin(), entry->m_pests.end());
  else if (m_record)
    for (UINT id : m_record->GetPests()) chosen.push_back(id);
  for (CRecord* pest : m_lists->GetPestList()->GetRecords()) {
    // AddString returns the place where the sorted box put the string. The id must be attached
    // straight away, since the next insertion may shift that index.
    const int index = m_list.AddString(pest->GetDesc());
    m_list.SetItemData(index, pest->GetId());
  }
  // Selection is a second pass over the finished, sorted box, matching by stored id. An id in the
  // choice that no listed pest has is simply not shown.
  for (int i = 0; i < m_list.GetCount(); ++i)
    if (std::find(chosen.begin(), chosen.end(), static_cast<DWORD>(m_list.GetItemData(i))) != chosen.end())
      m_list.SetSel(i, TRUE);
}

// Gathers the ids of the selected items and stores them. With a job entry they replace its pests
// and nothing else is touched; otherwise they go to a temporary entry made from the record, which
// Fill prefers from then on.
void CPestsDlg::SaveSelection() {
  std::vector<DWORD> selected;
  for (int i = 0; i < m_list.GetCount(); ++i)
    if (m_list.GetSel(i) > 0) selected.push_back(static_cast<DWORD>(m_list.GetItemData(i)));
  if (m_entry) {
    m_entry->m_pests = selected;
    return;
  }
  if (m_record == nullptr) return;
  if (!m_temporary) {
    m_temporary = std::make_unique<CJobSupply>(m_record);
    // A record that already lists pests keeps its list; an empty one takes the selection.
    if (m_record->GetPests().IsEmpty()) {
      for (DWORD id : selected) m_record->GetPests().AddTail(id);
      m_record->SetChanged(true);
    }
  }
  // The list shows the selection again after Add / Edit.
  m_temporary->m_pests = selected;
}

// The selection is saved first because Fill empties the box and marks the pests again from what
// was saved. After a cancelled Add / Edit the box is left as it is.
void CPestsDlg::OnEdit() {
  SaveSelection();
  if (m_lists == nullptr) return;
  CAddEditDlg edit(this, m_lists->GetPestList(), Tr(u"#10048863:Add / Edit"), true);
  if (edit.DoModal() == IDOK) Fill();
}

void CPestsDlg::OnOK() {
  SaveSelection();
  EndDialog(IDOK);
}

// ---- tank mix record -------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CTankMixDlg, CRecordDialog)
  ON_BN_CLICKED(201, UpdateLabels)
  ON_BN_CLICKED(202, UpdateLabels)
  ON_CBN_SELCHANGE(102, UpdateLabels)
  ON_BN_CLICKED(301, OnIngredients)
END_MESSAGE_MAP()

CTankMixDlg::CTankMixDlg(CWnd* parent, CTankMixRecord& record)
    : CRecordDialog(IDD_TANK_MIX_SETUP, parent), m_record(record), m_lists(ResourceListsOf(record)) {
  SetTemplate(&kTankMixTemplate);
}

void CTankMixDlg::DoDataExchange(CDataExchange* dx) {
  CRecordDialog::DoDataExchange(dx);
  DDX_Control(dx, 101, m_nameEdit);
  DDX_Control(dx, 102, m_carrierCombo);
  DDX_Control(dx, 104, m_totalEdit);
}

// Gives 1 for a total meant as a rate and 0 for a quantity, the same values that SetFormat stores.
// Anything but a checked button 202 counts as quantity.
int CTankMixDlg::ChosenFormat() const { return IsDlgButtonChecked(202) == BST_CHECKED ? 1 : 0; }

BOOL CTankMixDlg::OnInitDialog() {
  CRecordDialog::OnInitDialog();
  StretchTemplateToClient(this, kTankMixTemplate, 0, false);
  m_totalEdit.SetNumbersFirst(true);
  SetDlgItemText(101, m_record.GetDesc());
  // A total that is not above 0 is shown as 0, which OnOK then refuses until the user types a real
  // one.
  ShowDialogNumber(this, 104, m_record.GetTotalQty() > 0.0 ? m_record.GetTotalQty() : 0.0);
  CheckDlgButton(m_record.GetFormat() == 1 ? 202 : 201, BST_CHECKED);
  m_carrierCombo.Fill(m_lists ? m_lists->GetCarrierList() : nullptr, true, false, CString(), 1);
  m_carrierCombo.SelectById(m_record.GetCarrierId());
  // A mix that already has an id is shown for reading only. The Ingredients button 301 is left out
  // of the loop, so the ingredients can still be looked at.
  const BOOL editable = m_record.HasId() ? FALSE : TRUE;
  for (int id : {101, 102, 104, 201, 202}) GetDlgItem(id)->EnableWindow(editable);
  UpdateLabels();
  return TRUE;
}

// The total is measured in the carrier's unit, as a plain amount or per area depending on the
// radio buttons. Without a carrier the heading still changes, but the unit text stays as it was.
void CTankMixDlg::UpdateLabels() {
  const bool rate = ChosenFormat() == 1;
  SetDlgItemText(103, rate ? u"Total Rate" : u"Total Quantity");
  auto* carrier = static_cast<CCarrierRecord*>(m_carrierCombo.GetSelectedRecord());
  if (carrier == nullptr) return;
  CUnitRecord* unit = carrier->GetUnit();
  if (!rate)
    SetDlgItemText(105, DescOf(unit));
  else
    SetDlgItemText(105, (unit ? GetUnitLabel(unit) : CString()) + (IsMetric() ? u" / ha" : u" / acre"));
}

// The dialog edits a copy, and only IDOK copies it back, so Cancel leaves the ingredients alone.
// The format comes from the radio buttons, not the record, so the columns match a choice not yet
// stored.
void CTankMixDlg::OnIngredients() {
  CIngredientList copy = m_record.GetIngredients();
  CTankMixIngredientsDlg dialog(this, copy, !m_record.HasId(), ChosenFormat(), m_lists);
  if (dialog.DoModal() == IDOK) m_record.GetIngredients() = copy;
}

void CTankMixDlg::OnOK() {
  // Everything is checked before anything is stored, so a refused OK leaves
  // the record as it was.
  const CString caption = Tr(u"#10053485:Tank Mix Setup");
  // Returns void, which allows the checks to write "return refuse(...)" in a void handler: show
  // the message, move the focus to the control at fault and leave the dialog open.
  auto refuse = [&](const char16_t* text, int focus) {
    MessageBox(TranslateText(text), caption, MB_OK);
    if (CWnd* control = GetDlgItem(focus)) control->SetFocus();
  };
  CString name;
  GetDlgItemText(101, name);
  if (name.IsEmpty()) return refuse(u"#10053484:Please enter a description", 101);
  auto* carrier = static_cast<CCarrierRecord*>(m_carrierCombo.GetSelectedRecord());
  if (carrier == nullptr) return refuse(u"#10053486:Please select a carrier", 102);
  const int format = ChosenFormat();
  const double total = ReadDialogNumber(this, 104);
  if (total <= 0.0)
    return refuse(format == 1 ? u"#10053488:Please enter a valid total rate"
                              : u"#10053487:Please enter a valid total quantity",
                  104);
  // Looks at the record because OnIngredients has already put the accepted list there.
  if (m_record.GetIngredients().IsEmpty()) return refuse(u"#10053489:Please add ingredients to the tank mix", 301);
  m_record.SetDesc(name);
  m_record.SetCarrierId(carrier->GetId());
  // The mix has no unit field of its own in this dialog; it takes the unit of its carrier, the one
  // UpdateLabels shows beside the total.
  m_record.SetUnit(carrier->GetUnit());
  m_record.SetTotalQty(total);
  m_record.SetFormat(format);
  m_record.SetChanged(true);
  EndDialog(IDOK);
}

// ---- tank mix ingredients ------------------------------------------------------------

BEGIN_MESSAGE_MAP(CTankMixIngredientsDlg, CRecordDialog)
  ON_BN_CLICKED(201, OnAddSupply)
  ON_BN_CLICKED(202, OnRemoveSupply)
  ON_MESSAGE(kSheetCellTapped, OnCellTapped)
END_MESSAGE_MAP()

CTankMixIngredientsDlg::CTankMixIngredientsDlg(CWnd* parent, CIngredientList& ingredients, bool editable,
                                               int format, CResourceLists* lists)
    : CRecordDialog(IDD_TANK_MIX_INGREDIENTS, parent),
      m_ingredients(ingredients),
      m_editable(editable),
      m_format(format),
      m_lists(lists) {
  // m_ingredients refers to the caller's list, which is rewritten only by OnOK.
  SetTemplate(&kIngredientsTemplate);
}

BOOL CTankMixIngredientsDlg::OnInitDialog() {
  CRecordDialog::OnInitDialog();
  StretchTemplateToClient(this, kIngredientsTemplate, 0, false);
  CreateGridInPlaceOf(this, 4000, m_grid, 4001);
  // The font has to exist before the first SetRow, which hands its handle to each cell. It is a
  // member, so the handle stays valid for rows added later.
  CreateArialFont(m_font, -12, FW_NORMAL);
  // Row 0 is the header, so three ingredients need four rows, and the loops over ingredients in
  // this class start at row 1.
  m_grid.SetSize(1 + m_ingredients.count(), 3);
  m_grid.SetFixedRows(1);
  const char16_t* headers[] = {u"Supply", m_format == 1 ? u"Rate" : u"Qty", u"Units"};
  for (int c = 0; c < 3; ++c) {
    m_grid.SetCellType(0, c, kCellText, 32);
    m_grid.SetCellString(0, c, headers[c], false);
    m_grid.SetCellBackColour(0, c, RGB(0xC0, 0xC0, 0xC0));
    m_grid.SetCellReadOnly(0, c, true);
  }
  int row = 1;
  for (const CTankMixIngredient& ingredient : m_ingredients) SetRow(row++, ingredient.supplyId, ingredient.amount);
  GetDlgItem(201)->EnableWindow(m_editable ? TRUE : FALSE);
  GetDlgItem(202)->EnableWindow(m_editable ? TRUE : FALSE);
  LayOut();
  return TRUE;
}

// Sets up one ingredient row completely, for existing ingredients and added ones alike. Name and
// amount can be edited only in an editable dialog, the unit not at all.
void CTankMixIngredientsDlg::SetRow(int row, DWORD supplyId, double amount) {
  CSupplyRecord* supply = m_lists ? m_lists->GetSupplyList()->FindById(supplyId) : nullptr;
  for (int c = 0; c < 3; ++c) m_grid.SetCellFont(row, c, static_cast<HFONT>(m_font.GetSafeHandle()));
  m_grid.SetCellType(row, 0, kCellText, 64);
  m_grid.SetCellType(row, 1, kCellNumber, 0);
  m_grid.SetCellDecimals(row, 1, 2);
  m_grid.SetCellType(row, 2, kCellText, 32);
  // The supply id, not the name, identifies the row. OnAddSupply searches these values for
  // duplicates and OnOK builds the list from them.
  m_grid.SetCellChoiceValue(row, 0, static_cast<std::int32_t>(supplyId));
  if (supply) {
    m_grid.SetCellString(row, 0, supply->GetDesc(), false);
    m_grid.SetCellNumber(row, 1, amount, false);
    CString unit;
    // A rate is given in the supply's distributed unit per area, a quantity in its purchased unit.
    // For a supply bought in gallons and applied in pounds, the rate column speaks of pounds and
    // the quantity column of gallons.
    if (m_format == 1) {
      CUnitRecord* distrib = supply->GetUnitRecord();
      unit = (distrib ? GetUnitLabel(distrib) : CString()) + (IsMetric() ? u"/ha" : u"/ac");
    } else {
      unit = DescOf(supply->GetPurchUnit());
    }
    m_grid.SetCellString(row, 2, unit, false);
  }
  m_grid.SetCellReadOnly(row, 0, !m_editable);
  m_grid.SetCellReadOnly(row, 1, !m_editable);
  m_grid.SetCellReadOnly(row, 2, true);
}

// Called after each change in the number of rows, since the scroll bar depends on it. The two
// narrow columns take 40 each and the name gets the rest: 160 of a client width of 240, but not
// less than 20.
void CTankMixIngredientsDlg::LayOut() {
  CRect client;
  m_grid.GetClientRect(&client);
  m_grid.FitVertScrollBar();
  m_grid.SetColumnWidth(0, std::max(20, static_cast<int>(client.Width()) - 80), false);
  m_grid.SetColumnWidth(1, 40, false);
  m_grid.SetColumnWidth(2, 40, false);
  m_grid.Layout();
  m_grid.InvalidateCells();
}

void CTankMixIngredientsDlg::OnAddSupply() {
  if (!m_editable || m_lists == nullptr) return;
  CAddEditDlg select(this, m_lists->GetSupplyList(), Tr(u"#10048817:Select Supply"), false);
  if (select.DoModal() != IDOK) return;
  CRecord* chosen = select.GetChosenRecord();
  // Accepts only a record that the supply list finds under its own id as the same object; any
  // other result of the selection is ignored.
  if (chosen == nullptr || m_lists->GetSupplyList()->FindById(chosen->GetId()) != chosen) return;
  // A supply may appear once in a mix, so choosing one that is already listed changes nothing.
  for (int r = 1; r < m_grid.GetRowCount(); ++r)
    if (static_cast<DWORD>(m_grid.GetCellChoiceValue(r, 0)) == chosen->GetId()) return;
  // Inserting at the row count appends. The new row starts with an amount of 0 for the user to
  // fill in.
  const int row = m_grid.GetRowCount();
  m_grid.InsertRow(row);
  SetRow(row, chosen->GetId(), 0.0);
  LayOut();
}

// The low 16 bits of the parameter hold the row, so 0x00020003 means row 3. A tap on the header,
// row 0, does not replace the row remembered before.
LRESULT CTankMixIngredientsDlg::OnCellTapped(WPARAM, LPARAM cell) {
  const int row = static_cast<int>(cell & 0xFFFF);
  if (row >= 1) m_tappedRow = row;
  return 0;
}

void CTankMixIngredientsDlg::OnRemoveSupply() {
  if (!m_editable) return;
  // The row the user tapped, on whichever of its cells: a tap on the
  // read-only units column opens no editor and makes no cell current. Else
  // the current cell's row; with neither, nothing goes.
  m_grid.CommitCurrentEdit(true);
  const int row = m_tappedRow >= 1 ? m_tappedRow : m_grid.GetCurrentRow();
  // Forgotten whether or not a row is deleted, because a deletion moves the rows below it up and
  // an old number could then name another supply.
  m_tappedRow = -1;
  if (row < 1 || row >= m_grid.GetRowCount()) return;
  m_grid.DeleteRow(row);
  LayOut();
}

void CTankMixIngredientsDlg::OnOK() {
  // A read-only dialog answers IDCANCEL even for OK, so CTankMixDlg::OnIngredients does not copy
  // the list back.
  if (!m_editable) {
    EndDialog(IDCANCEL);
    return;
  }
  // An amount still in the cell editor must reach its cell before the rows are read.
  m_grid.CommitCurrentEdit(true);
  // The list is rebuilt from the grid, which takes care of added, removed and changed rows at once
  // and keeps the ingredients in row order.
  m_ingredients.RemoveAll();
  for (int r = 1; r < m_grid.GetRowCount(); ++r) {
    CTankMixIngredient ingredient;
    ingredient.supplyId = static_cast<DWORD>(m_grid.GetCellChoiceValue(r, 0));
    m_grid.GetCellNumber(r, 1, ingredient.amount, true);
    m_ingredients.AddTail(ingredient);
  }
  EndDialog(IDOK);
}

// ---- select supply ---------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CSelectSupplyDlg, CCeDialog)
  ON_BN_CLICKED(101, OnNew)
  ON_BN_CLICKED(102, OnEdit)
  ON_BN_CLICKED(103, OnDelete)
  ON_NOTIFY(NM_DBLCLK, 201, OnDblClickTree)
END_MESSAGE_MAP()

CSelectSupplyDlg::CSelectSupplyDlg(CWnd* parent, CRecordList<CSupplyRecord>* supplies,
                                   CRecordList<CTankMixRecord>* tankMixes)
    : CCeDialog(IDD_SELECT_SUPPLY, parent), m_supplies(supplies), m_tankMixes(tankMixes) {
  // Either list may be null; the code below then leaves out that kind of record.
  SetTemplate(&kSelectSupplyTemplate);
}

void CSelectSupplyDlg::DoDataExchange(CDataExchange* dx) {
  CCeDialog::DoDataExchange(dx);
  DDX_Control(dx, 201, m_tree);
}

BOOL CSelectSupplyDlg::OnInitDialog() {
  CCeDialog::OnInitDialog();
  StretchTemplateToClient(this, kSelectSupplyTemplate, 0, false);
  FillTree();
  return TRUE;
}

// Returns the group of that name under the root and creates it on first use. m_groups remembers
// the handles by name, so all supplies of one type share a group. The flag counts only at
// creation.
HTREEITEM CSelectSupplyDlg::GroupItem(const CString& name, bool tankMixGroup) {
  const std::u16string key(name.GetString());
  auto found = m_groups.find(key);
  if (found != m_groups.end()) return found->second;
  HTREEITEM item = m_tree.InsertItem(name, m_root, TVI_SORT);
  m_tree.SetItemData(item, tankMixGroup ? kTankMixGroupData : 0);
  m_groups[key] = item;
  return item;
}

void CSelectSupplyDlg::FillTree() {
  m_tree.DeleteAllItems();
  // The remembered handles die with the items deleted above, so both have to be cleared together.
  m_groups.clear();
  m_root = m_tree.InsertItem(u"Supplies", TVI_ROOT, TVI_LAST);
  m_tree.SetItemData(m_root, 0);
  if (m_supplies)
    for (CRecord* record : m_supplies->GetRecords()) {
      // Deleted records stay in the list with a mark, so they are skipped here, as are records
      // without an id.
      if (record->IsDeleted() || !record->HasId()) continue;
      CRecord* type = record->GetLinkedRecord();
      HTREEITEM parent = type ? GroupItem(type->GetDesc(), false) : m_root;
      HTREEITEM item = m_tree.InsertItem(record->GetDesc(), parent, TVI_SORT);
      // The tree stores a bare CRecord pointer and does not own the record. RecordOf casts back to
      // the same type, so a pointer of another type must not be stored here.
      m_tree.SetItemData(item, reinterpret_cast<DWORD_PTR>(record));
    }
  // Created even when there are no mixes, so the user can select the group and press New to make
  // the first one.
  HTREEITEM mixes = GroupItem(u"Tank Mix", true);
  if (m_tankMixes)
    for (CRecord* record : m_tankMixes->GetRecords()) {
      if (record->IsDeleted() || !record->HasId()) continue;
      HTREEITEM item = m_tree.InsertItem(record->GetDesc(), mixes, TVI_SORT);
      m_tree.SetItemData(item, reinterpret_cast<DWORD_PTR>(record));
    }
  m_tree.Expand(m_root, TVE_EXPAND);
  // A single group means that no supply sits in a type group, so the tank mixes are opened up as
  // well.
  if (m_groups.size() == 1) m_tree.Expand(mixes, TVE_EXPAND);
}

// Gives null for no item, the root and the groups, so callers need only one test to know that a
// real record is selected.
CRecord* CSelectSupplyDlg::RecordOf(HTREEITEM item) const {
  if (item == nullptr) return nullptr;
  const DWORD_PTR data = m_tree.GetItemData(item);
  if (data == 0 || data == kTankMixGroupData) return nullptr;
  return reinterpret_cast<CRecord*>(data);
}

// The item must not be null, since its data is read first. Comparing the found pointer, not just
// the id, keeps a supply from passing as a mix that has the same id.
bool CSelectSupplyDlg::IsTankMixItem(HTREEITEM item) const {
  if (m_tree.GetItemData(item) == kTankMixGroupData) return true;
  CRecord* record = RecordOf(item);
  return record && m_tankMixes && m_tankMixes->FindById(record->GetId()) == record;
}

// The lists' owner is reached through the supplies, or through the tank mixes when no supply list
// was given.
void CSelectSupplyDlg::RaiseListsChanged() {
  CResourceLists* lists = m_supplies ? m_supplies->GetOwner() : (m_tankMixes ? m_tankMixes->GetOwner() : nullptr);
  if (lists) lists->SetListsChanged(true);
}

// The selection decides what is created: the tank mix group or a mix in it gives a mix, anything
// else a supply. With nothing selected nothing happens.
void CSelectSupplyDlg::OnNew() {
  HTREEITEM selected = m_tree.GetSelectedItem();
  if (selected == nullptr) return;
  const bool tankMix = IsTankMixItem(selected);
  CRecord* record = nullptr;
  if (tankMix) {
    if (m_tankMixes) record = m_tankMixes->New(this);
  } else if (m_supplies) {
    record = m_supplies->New(this);
  }
  if (record == nullptr) return;
  RaiseListsChanged();
  CRecord* type = record->GetLinkedRecord();
  HTREEITEM group = type ? GroupItem(type->GetDesc(), false) : GroupItem(u"Tank Mix", true);
  // A new supply without a type goes straight under the root, where the next
  // fill puts it too, not into the "Tank Mix" group.
  if (!tankMix && type == nullptr) group = m_root;
  HTREEITEM item = m_tree.InsertItem(record->GetDesc(), group, TVI_SORT);
  m_tree.SetItemData(item, reinterpret_cast<DWORD_PTR>(record));
  m_tree.Expand(group, TVE_EXPAND);
  // Selecting the new item lets an OK pressed right afterwards return the new record.
  m_tree.SelectItem(item);
}

void CSelectSupplyDlg::OnEdit() {
  HTREEITEM selected = m_tree.GetSelectedItem();
  if (selected == nullptr) {
    MessageBox(TranslateText(u"#10048721:Please select an item to edit."), TranslateText(u"#10053483:Select Supply"),
               MB_OK);
    return;
  }
  CRecord* record = RecordOf(selected);
  if (record == nullptr) return;
  // Finds the list that owns the record by looking for the same object under its id; what is not a
  // supply goes to the tank mixes.
  if (m_supplies && m_supplies->FindById(record->GetId()) == record)
    m_supplies->Edit(record, this);
  else if (m_tankMixes)
    m_tankMixes->Edit(record, this);
  // An edit may change the name or the type and so the record's place in the tree. The refill
  // deletes all items, so handles taken before it, such as selected, must not be used again.
  FillTree();
  RaiseListsChanged();
}

void CSelectSupplyDlg::OnDelete() {
  HTREEITEM selected = m_tree.GetSelectedItem();
  if (selected == nullptr) {
    MessageBox(TranslateText(u"#10048722:Please select an item to delete."),
               TranslateText(u"#10053483:Select Supply"), MB_OK);
    return;
  }
  CRecord* record = RecordOf(selected);
  if (record == nullptr) return;
  // The record is only marked as deleted and remains in its list; FillTree leaves it out from then
  // on. Removing its one tree item is enough here, without a refill.
  if (m_supplies && m_supplies->FindById(record->GetId()) == record)
    m_supplies->MarkDeleted(record);
  else if (m_tankMixes)
    m_tankMixes->MarkDeleted(record);
  m_tree.DeleteItem(selected);
  RaiseListsChanged();
}

void CSelectSupplyDlg::OnDblClickTree(NMHDR*, LRESULT* result) {
  HTREEITEM selected = m_tree.GetSelectedItem();
  if (selected && m_tree.ItemHasChildren(selected))
    m_tree.Expand(selected, TVE_TOGGLE);
  else if (selected)
    OnEdit();
  if (result) *result = 0;
}

// Closes with IDOK even when the root, a group or nothing is selected. The result is then null, so
// the caller has to test it as well as the return code.
void CSelectSupplyDlg::OnOK() {
  m_result = RecordOf(m_tree.GetSelectedItem());
  EndDialog(IDOK);
}
