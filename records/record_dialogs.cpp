/*
 * Runs the modal setup dialogs for places, commodities, crops, equipment and carriers. Each Run
 * function builds a dialog around a record held by reference and returns true when it closed with
 * OK. OnInitDialog copies the record into the controls; OnOK reads them back, stays open with a
 * message at the first failed check, and writes to the record only after the last one. The lists
 * that own the record supply the combo boxes and the uniqueness tests. When those lists are null,
 * the boxes get no records and the tests are skipped.
 */
#include "records/record_dialogs.h"

#include <algorithm>
#include <vector>

#include "foundation/settings/app_settings.h"
#include "foundation/text/decimal.h"
#include "foundation/text/text_utils.h"
#include "foundation/text/translate.h"
#include "platform/clock.h"
#include "records/resource_lists.h"
#include "foundation/text/tr.h"
#include "foundation/ui/dialog_styles.h"

namespace {


// The client, farm and field templates share their control ids because CPlaceDlg drives all three:
// 101 is the name, 102 the size, 302 its unit, 103 the client and 104 the farm. An id changed in
// one template must change in the others and in that class.
const DialogTemplate kClientTemplate{IDD_CLIENT, u"#19004:Client", WS_POPUP, 156, 60, u"MS Sans Serif", 8,
                                     {
                                         {-1, kStatic, SS_LEFT, u"#19005:Client Name", 4, 4, 148, 10},
                                         {101, kEdit, kEditStyle, u"", 4, 16, 148, 13},
                                     }};
const DialogTemplate kFarmTemplate{IDD_FARM, u"#19002:Farm", WS_POPUP, 156, 100, u"MS Sans Serif", 8,
                                   {
                                       {-1, kStatic, SS_LEFT, u"#19003:Farm Name", 4, 4, 148, 10},
                                       {101, kEdit, kEditStyle, u"", 4, 16, 148, 13},
                                       {-1, kStatic, SS_LEFT, u"#17817:Size", 4, 34, 60, 10},
                                       {102, kEdit, kEditStyle, u"", 4, 46, 70, 13},
                                       {302, kStatic, SS_LEFT, u"", 80, 48, 72, 10},
                                       {-1, kStatic, SS_LEFT, u"#19004:Client", 4, 64, 148, 10},
                                       {103, kComboBox, kDropListStyle, u"", 4, 76, 148, 80},
                                   }};
const DialogTemplate kFieldTemplate{IDD_FIELD, u"#17815:Field", WS_POPUP, 156, 126, u"MS Sans Serif", 8,
                                    {
                                        {-1, kStatic, SS_LEFT, u"#17816:Field Name", 4, 4, 148, 10},
                                        {101, kEdit, kEditStyle, u"", 4, 16, 148, 13},
                                        {-1, kStatic, SS_LEFT, u"#17817:Size", 4, 34, 60, 10},
                                        {102, kEdit, kEditStyle, u"", 4, 46, 70, 13},
                                        {302, kStatic, SS_LEFT, u"", 80, 48, 72, 10},
                                        {-1, kStatic, SS_LEFT, u"#19004:Client", 4, 64, 148, 10},
                                        {103, kComboBox, kDropListStyle, u"", 4, 76, 148, 80},
                                        {-1, kStatic, SS_LEFT, u"#19002:Farm", 4, 94, 148, 10},
                                        {104, kComboBox, kDropListStyle, u"", 4, 106, 148, 80},
                                    }};
const DialogTemplate kCommodityTemplate{IDD_COMMODITY, u"#17832:Commodity", WS_POPUP, 156, 100, u"MS Sans Serif", 8,
                                        {
                                            {-1, kStatic, SS_LEFT, u"#17833:Commodity Name", 4, 4, 148, 10},
                                            {101, kEdit, kEditStyle, u"", 4, 16, 148, 13},
                                            {-1, kStatic, SS_LEFT, u"#17834:Harvested Unit", 4, 34, 148, 10},
                                            {102, kComboBox, kDropListStyle, u"", 4, 46, 148, 80},
                                            {203, kStatic, SS_LEFT, u"#17835:Lbs per Harvest Unit:", 4, 64, 148, 10},
                                            {103, kEdit, kEditStyle, u"", 4, 76, 70, 13},
                                        }};
// The name edit is read-only because UpdateName composes its text from the year and the commodity.
const DialogTemplate kCropTemplate{IDD_CROP, u"#17828:Crop", WS_POPUP, 156, 100, u"MS Sans Serif", 8,
                                   {
                                       {-1, kStatic, SS_LEFT, u"#17829:Crop Name", 4, 4, 148, 10},
                                       {103, kEdit, kEditStyle | ES_READONLY, u"", 4, 16, 148, 13},
                                       {-1, kStatic, SS_LEFT, u"#17830:Year", 4, 34, 148, 10},
                                       {101, kComboBox, kDropListStyle, u"", 4, 46, 70, 80},
                                       {-1, kStatic, SS_LEFT, u"#17831:Commodity", 4, 64, 148, 10},
                                       {102, kComboBox, kDropListStyle, u"", 4, 76, 148, 80},
                                   }};
const DialogTemplate kEquipmentTemplate{
    IDD_EQUIPMENT, u"#17842:Equipment", WS_POPUP, 156, 150, u"MS Sans Serif", 8,
    {
        {-1, kStatic, SS_LEFT, u"#17843:Equipment Name", 4, 4, 148, 10},
        {101, kEdit, kEditStyle, u"", 4, 16, 148, 13},
        {-1, kStatic, SS_LEFT, u"#17844:Charge by:", 4, 32, 60, 10},
        {102, kComboBox, kDropListStyle, u"", 66, 30, 86, 80},
        {-1, kStatic, SS_LEFT, u"#17846:Icon Group:", 4, 48, 60, 10},
        {104, kComboBox, kDropListStyle, u"", 66, 46, 86, 80},
        {105, kButton, BS_AUTOCHECKBOX | WS_TABSTOP, u"#17847:Metered", 4, 64, 148, 12},
        {206, kStatic, SS_LEFT, u"", 4, 80, 100, 10},
        {106, kEdit, kEditStyle, u"", 4, 92, 70, 13},
        {202, kButton, BS_PUSHBUTTON | WS_TABSTOP, u"#10054590:Containers", 4, 112, 70, 14},
        {201, kButton, BS_PUSHBUTTON | WS_TABSTOP, u"#10054591:Sections", 82, 112, 70, 14},
    }};
// Control 4000 is only a placeholder. CContainersDlg reads its rectangle, hides it and creates the
// grid in its place.
const DialogTemplate kContainersTemplate{IDD_CONTAINERS, u"#0:Containers", WS_POPUP, 156, 150, u"MS Sans Serif", 8,
                                         {
                                             {-1, kStatic, SS_LEFT, u"#0:Number of Containers:", 4, 6, 96, 10},
                                             {101, kEdit, kEditStyle | ES_NUMBER, u"", 104, 4, 48, 13},
                                             {4000, kStatic, SS_LEFT, u"", 4, 22, 148, 100},
                                         }};
const DialogTemplate kCarrierTemplate{IDD_CARRIER, u"#18200:Carrier", WS_POPUP, 156, 70, u"MS Sans Serif", 8,
                                      {
                                          {-1, kStatic, SS_LEFT, u"#18201:Carrier Name", 4, 4, 148, 10},
                                          {101, kEdit, kEditStyle, u"", 4, 16, 148, 13},
                                          {-1, kStatic, SS_LEFT, u"#18202:Carrier Unit", 4, 34, 148, 10},
                                          {102, kComboBox, kDropListStyle, u"", 4, 46, 80, 80},
                                          {104, kStatic, SS_LEFT, u"", 88, 48, 64, 10},
                                      }};
DialogTemplateRegistrar g_templates[] = {
    DialogTemplateRegistrar(kClientTemplate),    DialogTemplateRegistrar(kFarmTemplate),
    DialogTemplateRegistrar(kFieldTemplate),     DialogTemplateRegistrar(kCommodityTemplate),
    DialogTemplateRegistrar(kCropTemplate),      DialogTemplateRegistrar(kEquipmentTemplate),
    DialogTemplateRegistrar(kContainersTemplate), DialogTemplateRegistrar(kCarrierTemplate),
};

// Serves both the constructor and OnInitDialog, so that the window is created from and stretched
// by the same template. A kind other than client or farm gets the field template.
const DialogTemplate& PlaceTemplate(UINT kind) {
  return kind == IDD_CLIENT ? kClientTemplate : kind == IDD_FARM ? kFarmTemplate : kFieldTemplate;
}

// The text is for display and loses digits after the third decimal. CPlaceDlg therefore keeps it
// next to the full value and compares the edit with it later.
CString FormatSize(double value) { return FormatString(u"%.3lf", value); }

}  // namespace

// ---- client, farm, field ----------------------------------------------------------------

BEGIN_MESSAGE_MAP(CPlaceDlg, CRecordDialog)
  ON_CBN_SELCHANGE(103, OnClientChanged)
END_MESSAGE_MAP()

CPlaceDlg::CPlaceDlg(UINT kind, CWnd* parent, CRecord& record)
    : CRecordDialog(kind, parent), m_kind(kind), m_record(record), m_lists(ResourceListsOf(record)) {
  SetTemplate(&PlaceTemplate(kind));
}

void CPlaceDlg::DoDataExchange(CDataExchange* dx) {
  CRecordDialog::DoDataExchange(dx);
  DDX_Control(dx, 101, m_descEdit);
  // The client template has no control beyond the name, and only the field template has 104.
  // Attaching a control that does not exist would make the exchange fail, so the exits here follow
  // the templates.
  if (m_kind == IDD_CLIENT) return;
  DDX_Control(dx, 102, m_sizeEdit);
  DDX_Control(dx, 103, m_clientCombo);
  if (m_kind == IDD_FIELD) DDX_Control(dx, 104, m_farmCombo);
}

BOOL CPlaceDlg::OnInitDialog() {
  CRecordDialog::OnInitDialog();
  StretchTemplateToClient(this, PlaceTemplate(m_kind), 0, false);
  SetDlgItemText(101, m_record.GetDesc());
  if (m_kind == IDD_CLIENT) return TRUE;
  m_sizeEdit.SetNumbersFirst(true);
  const bool field = m_kind == IDD_FIELD;
  CRecordListBase* clients = m_lists ? m_lists->GetClientList() : nullptr;
  m_clientCombo.Fill(clients, false, true,
                     Tr(field ? u"#10054757:< Unassigned Client >" : u"#10054753:< Unassigned Client >"), 0);
  const DWORD unitId = GetDefaultAreaUnit();
  const CQuantity* area = nullptr;
  if (field) {
    auto& record = static_cast<CFieldRecord&>(m_record);
    // The client must be selected before FillFarms runs, because the farm box holds only the farms
    // of the selected client.
    m_clientCombo.SelectById(record.GetClientId());
    FillFarms();
    // FillFarms has already selected the unassigned entry. That choice stays when the stored farm
    // is not in the box, for instance because it is marked deleted. The empty entry is tested
    // first because its item data is no record pointer.
    for (int i = 0; i < m_farmCombo.GetCount(); ++i) {
      const DWORD_PTR data = m_farmCombo.GetItemData(i);
      if (data != kComboEmptyEntry && reinterpret_cast<CRecord*>(data)->GetId() == record.GetFarmId())
        m_farmCombo.SetCurSel(i);
    }
    area = &record.GetArea();
  } else {
    // The cast rests on m_kind alone, so the kind given to the constructor has to match the type
    // of the record.
    auto& record = static_cast<CFarmRecord&>(m_record);
    m_clientCombo.SelectById(record.GetClientId());
    area = &record.GetArea();
  }
  if (CUnitRecord* unit = m_lists ? m_lists->GetUnitList()->FindById(unitId) : GetUnitTable()->FindById(unitId))
    SetDlgItemText(302, unit->GetDesc());
  // The stored area may be in another unit and is converted to the default area unit for display.
  // OnOK reads the number in that same unit. Both the full value and the shown text are kept for
  // SizeFromEdit.
  m_sizeValue = area->ConvertTo(unitId).GetValue();
  m_sizeShown = FormatSize(m_sizeValue);
  SetDlgItemText(102, m_sizeShown);
  return TRUE;
}

// Lists the farms whose client id equals the selected one. With no client selected that id is
// kRecordIdNone, so the farms without a client appear. The box is filled by hand because
// CAddEditCombo::Fill has no filter by client. It ends on the unassigned entry, so an earlier farm
// choice is dropped.
void CPlaceDlg::FillFarms() {
  m_farmCombo.ResetContent();
  m_farmCombo.SetItemData(m_farmCombo.AddString(TranslateText(u"#10054758:< Unassigned Farm >")), kComboEmptyEntry);
  const DWORD clientId = m_clientCombo.GetSelectedId();
  if (m_lists) {
    for (CRecord* record : m_lists->GetFarmList()->GetRecords()) {
      auto* farm = static_cast<CFarmRecord*>(record);
      if (farm->IsDeleted() || farm->GetClientId() != clientId) continue;
      m_farmCombo.SetItemData(m_farmCombo.AddString(farm->GetDesc()), reinterpret_cast<DWORD_PTR>(farm));
    }
  }
  m_farmCombo.SetCurSel(0);
}

void CPlaceDlg::OnClientChanged() {
  // A farm chosen for the former client may not belong to the new one, so the farm box starts
  // afresh. The other kinds have no farm box attached.
  if (m_kind == IDD_FIELD) FillFarms();
}

// Tells an edited size from one that was only displayed. A value of 12.34567 is shown as 12.346;
// if the text is still 12.346 the result is 12.34567, and only a different text is parsed.
double CPlaceDlg::SizeFromEdit() const {
  CString text;
  GetDlgItemText(102, text);
  // An untouched size keeps the exact stored value.
  return text == m_sizeShown ? m_sizeValue : ParseDecimal(text);
}

// Tests a name within the scope of its kind. A client's name is compared with those of all
// clients, a farm's only with farms of the same client, so two clients can each have a farm called
// North. The record's own id is left out in each case, so that it can keep its name.
bool CPlaceDlg::DescTaken(const CString& desc, DWORD clientId, DWORD farmId) {
  if (m_lists == nullptr) return false;
  if (m_kind == IDD_CLIENT) {
    CRecord* found = m_lists->GetClientList()->FindByDesc(desc, false);
    return found && found->GetId() != m_record.GetId();
  }
  if (m_kind == IDD_FARM) {
    for (CRecord* record : m_lists->GetFarmList()->GetRecords()) {
      auto* farm = static_cast<CFarmRecord*>(record);
      if (farm->GetId() != m_record.GetId() && farm->GetDesc() == desc && farm->GetClientId() == clientId) return true;
    }
    return false;
  }
  for (CRecord* record : m_lists->GetFieldList()->GetRecords()) {
    auto* field = static_cast<CFieldRecord*>(record);
    if (field->GetId() == m_record.GetId() || field->IsDeleted() || field->GetDesc() != desc) continue;
    // With a farm chosen, the name has to be unique within that farm. Without one, it is compared
    // with the fields that have the same client id.
    if (farmId == kRecordIdNone ? field->GetClientId() == clientId : field->GetFarmId() == farmId) return true;
  }
  return false;
}

void CPlaceDlg::OnOK() {
  CString desc;
  GetDlgItemText(101, desc);
  struct Texts {
    const char16_t* caption;
    const char16_t* invalid;
    const char16_t* notUnique;
  };
  const Texts texts = m_kind == IDD_CLIENT
                          ? Texts{u"#10054747:Client Setup", u"#10054746:Invalid description",
                                  u"#10054748:Description is not unique"}
                          : m_kind == IDD_FARM ? Texts{u"#10054755:Farm Setup", u"#10054754:Invalid description",
                                                       u"#10054756:Description is not unique"}
                                               : Texts{u"#10054760:Field Setup", u"#10054759:Invalid description",
                                                       u"#10054761:Description is not unique"};
  const CString caption = Tr(texts.caption);
  DWORD clientId = kRecordIdNone;
  DWORD farmId = kRecordIdNone;
  // The ids are collected before the checks because the scope of DescTaken depends on them. For a
  // client both stay kRecordIdNone.
  if (m_kind != IDD_CLIENT) clientId = m_clientCombo.GetSelectedId();
  if (m_kind == IDD_FIELD) {
    const int index = m_farmCombo.GetCurSel();
    // No selection counts as the empty entry, so the cast below is reached only with a record
    // pointer.
    const DWORD_PTR data = index >= 0 ? m_farmCombo.GetItemData(index) : kComboEmptyEntry;
    if (data != kComboEmptyEntry) farmId = reinterpret_cast<CRecord*>(data)->GetId();
  }
  if (desc.IsEmpty()) {
    ShowSetupMessage(texts.invalid, caption);
    return;
  }
  if (DescTaken(desc, clientId, farmId)) {
    ShowSetupMessage(texts.notUnique, caption);
    return;
  }
  // No check follows this line, so the record is written in one go or not at all.
  m_record.SetDesc(desc);
  if (m_kind != IDD_CLIENT) {
    const DWORD unitId = GetDefaultAreaUnit();
    // The unit has to be the one in which OnInitDialog showed the size, since the edit holds a
    // bare number.
    const CQuantity area(SizeFromEdit(), unitId);
    if (m_kind == IDD_FARM) {
      auto& farm = static_cast<CFarmRecord&>(m_record);
      farm.SetArea(area);
      farm.SetAreaUnitId(unitId);
      farm.SetClientId(clientId);
    } else {
      auto& field = static_cast<CFieldRecord&>(m_record);
      field.SetArea(area);
      field.SetAreaUnitId(unitId);
      field.SetFarmId(farmId);
      // The client id is written directly only for a field without a farm. With a farm, SetFarmId
      // alone carries the assignment.
      if (farmId == kRecordIdNone) field.SetClientId(clientId);
    }
  }
  m_record.SetChanged(true);
  EndDialog(IDOK);
}

// This function and the two after it pair the kind with the record type. CPlaceDlg casts by kind,
// so a wrong pair would read one record type as another.
bool RunClientDialog(CWnd* parent, CClientRecord& record) {
  CPlaceDlg dlg(IDD_CLIENT, parent, record);
  return dlg.DoModal() == IDOK;
}
bool RunFarmDialog(CWnd* parent, CFarmRecord& record) {
  CPlaceDlg dlg(IDD_FARM, parent, record);
  return dlg.DoModal() == IDOK;
}
bool RunFieldDialog(CWnd* parent, CFieldRecord& record) {
  CPlaceDlg dlg(IDD_FIELD, parent, record);
  return dlg.DoModal() == IDOK;
}

// ---- commodity ------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CCommodityDlg, CRecordDialog)
  ON_CBN_SELCHANGE(102, UpdateLabel)
END_MESSAGE_MAP()

CCommodityDlg::CCommodityDlg(CWnd* parent, CCommodityRecord& record)
    : CRecordDialog(IDD_COMMODITY, parent), m_record(record), m_lists(ResourceListsOf(record)) {
  SetTemplate(&kCommodityTemplate);
  // Loaded before the window exists, so that the first data exchange puts the stored factor into
  // control 103.
  m_unitConv = record.GetUnitConv();
}

void CCommodityDlg::DoDataExchange(CDataExchange* dx) {
  CRecordDialog::DoDataExchange(dx);
  DDX_Control(dx, 101, m_descEdit);
  DDX_Control(dx, 102, m_unitCombo);
  DDX_Control(dx, 103, m_unitConvEdit);
  // Control 103 is bound twice: above as a control object for its input settings, and here as a
  // number that UpdateData moves in both directions.
  DDX_Text(dx, 103, m_unitConv);
}

BOOL CCommodityDlg::OnInitDialog() {
  CRecordDialog::OnInitDialog();
  StretchTemplateToClient(this, kCommodityTemplate, 0, false);
  m_unitConvEdit.SetNumbersFirst(true);
  SetDlgItemText(101, m_record.GetDesc());
  m_unitCombo.Fill(m_lists ? m_lists->GetUnitList() : nullptr, false, false, CString(), 0);
  m_unitCombo.SelectById(m_record.GetUnitId());
  // Selecting in code sends no selection message, so the label has to be set by hand for the first
  // display.
  UpdateLabel();
  return TRUE;
}

// Replaces the template's text of control 203. With metric units and a unit described as Bushel it
// reads "Kilograms per Bushel"; with no unit selected, the words "Harvested Unit" stand in for the
// name.
void CCommodityDlg::UpdateLabel() {
  CRecord* unit = m_unitCombo.GetSelectedRecord();
  SetDlgItemText(203, FormatString(u"%s per %s", IsMetric() ? u"Kilograms" : u"Pounds",
                                   unit ? unit->GetDesc().GetString() : u"Harvested Unit"));
}

void CCommodityDlg::OnOK() {
  // Moves the text of 103 into m_unitConv. When the text cannot be read as a number, the dialog
  // stays open and the record is untouched.
  if (!UpdateData(TRUE)) return;
  CString desc;
  GetDlgItemText(101, desc);
  const CString caption(u"Commodity Setup");
  CRecord* unit = m_unitCombo.GetSelectedRecord();
  if (desc.IsEmpty()) return ShowSetupMessage(u"#10054746:Invalid description", caption);
  if (m_lists) {
    // A match with the record's own id is no conflict, so a commodity can be confirmed under its
    // old name.
    CRecord* found = m_lists->GetCommodityList()->FindByDesc(desc, false);
    if (found && found->GetId() != m_record.GetId())
      return ShowSetupMessage(u"#10054748:Description is not unique", caption);
  }
  if (unit == nullptr) return ShowSetupMessage(u"You must select a harvest unit", caption);
  // Written as a negated comparison so that a NaN is refused together with zero and negative
  // factors.
  if (!(m_unitConv > 0)) return ShowSetupMessage(u"Invalid conversion factor", caption);
  m_record.SetDesc(desc);
  m_record.SetUnitConv(m_unitConv);
  // The cast holds because the box was filled from the unit list alone, and null was turned away
  // above.
  m_record.SetUnit(static_cast<CUnitRecord*>(unit));
  m_record.SetChanged(true);
  EndDialog(IDOK);
}

bool RunCommodityDialog(CWnd* parent, CCommodityRecord& record) {
  CCommodityDlg dlg(parent, record);
  return dlg.DoModal() == IDOK;
}

// ---- crop -----------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CCropDlg, CRecordDialog)
  ON_CBN_SELCHANGE(101, UpdateName)
  ON_CBN_SELCHANGE(102, UpdateName)
END_MESSAGE_MAP()

CCropDlg::CCropDlg(CWnd* parent, CCropRecord& record)
    : CRecordDialog(IDD_CROP, parent), m_record(record), m_lists(ResourceListsOf(record)) {
  SetTemplate(&kCropTemplate);
}

void CCropDlg::DoDataExchange(CDataExchange* dx) {
  CRecordDialog::DoDataExchange(dx);
  DDX_Control(dx, 101, m_yearCombo);
  DDX_Control(dx, 102, m_commodityCombo);
}

BOOL CCropDlg::OnInitDialog() {
  CRecordDialog::OnInitDialog();
  StretchTemplateToClient(this, kCropTemplate, 0, false);
  int year = m_record.GetYear();
  // A year of -1 stands for a crop whose year is not set yet; the dialog then proposes the current
  // local year.
  if (year == -1) {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    year = now.wYear;
  }
  // The choices run from 1998 to six years past the record's year, so 2020 gives 1998 to 2026,
  // which is 29 entries. A stored year before 1998 matches none of them and leaves the box without
  // a selection.
  for (int y = 1998; y <= year + 6; ++y) {
    const int index = m_yearCombo.AddString(FormatString(u"%d", y));
    m_yearCombo.SetItemData(index, static_cast<DWORD_PTR>(y));
    if (y == year) m_yearCombo.SetCurSel(index);
  }
  // This box offers the Add/Edit entry, so a missing commodity can be made without leaving the
  // crop. There is no empty entry, because OnOK requires a commodity.
  m_commodityCombo.Fill(m_lists ? m_lists->GetCommodityList() : nullptr, true, false, CString(), 0);
  m_commodityCombo.SelectById(m_record.GetCommodityId());
  return TRUE;
}

// Runs when either box changes and needs a choice in both; until then the shown name stays as it
// is. When the commodity comes from the Add/Edit entry, CRecordDialog::OnCommand has already put
// the picked record in the box.
void CCropDlg::UpdateName() {
  CRecord* commodity = m_commodityCombo.GetSelectedRecord();
  const int index = m_yearCombo.GetCurSel();
  if (commodity == nullptr || index < 0) return;
  SetDlgItemText(103, ComposeCropName(static_cast<int>(m_yearCombo.GetItemData(index)), commodity->GetDesc()));
}

void CCropDlg::OnOK() {
  const CString caption(u"Crop Setup");
  CRecord* commodity = m_commodityCombo.GetSelectedRecord();
  const int index = m_yearCombo.GetCurSel();
  // Without a selected year the record keeps the one it has, which covers years that the box does
  // not offer.
  const int year = index >= 0 ? static_cast<int>(m_yearCombo.GetItemData(index)) : m_record.GetYear();
  if (commodity == nullptr) return ShowSetupMessage(u"You must select a commodity.", caption);
  if (m_lists) {
    // A crop is identified by its year and commodity together. An existing 2020 crop of one
    // commodity blocks a second one for 2020 but not one for 2021. The record itself is left out
    // by its address.
    for (CRecord* record : m_lists->GetCropList()->GetRecords()) {
      auto* crop = static_cast<CCropRecord*>(record);
      if (crop != &m_record && crop->GetYear() == year && crop->GetCommodityId() == commodity->GetId())
        return ShowSetupMessage(u"A crop with this year and commodity already exists", caption);
    }
  }
  m_record.SetYear(year);
  m_record.SetCommodityId(commodity->GetId());
  m_record.SetChanged(true);
  EndDialog(IDOK);
}

bool RunCropDialog(CWnd* parent, CCropRecord& record) {
  CCropDlg dlg(parent, record);
  return dlg.DoModal() == IDOK;
}

// ---- containers -------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CContainersDlg, CRecordDialog)
  ON_EN_CHANGE(101, OnCountChanged)
END_MESSAGE_MAP()

CContainersDlg::CContainersDlg(CWnd* parent, CContainerList& containers, CResourceLists* lists, bool readOnly)
    : CRecordDialog(IDD_CONTAINERS, parent), m_containers(containers), m_lists(lists), m_readOnly(readOnly) {
  SetTemplate(&kContainersTemplate);
}

void CContainersDlg::DoDataExchange(CDataExchange* dx) {
  CRecordDialog::DoDataExchange(dx);
  DDX_Control(dx, 101, m_countEdit);
}

BOOL CContainersDlg::OnInitDialog() {
  CRecordDialog::OnInitDialog();
  StretchTemplateToClient(this, kContainersTemplate, 0, false);
  m_countEdit.SetNumbersFirst(true);
  // Setting the text raises a change notification, which would reach OnCountChanged before the
  // grid exists. The flag keeps that call out.
  m_filling = true;
  SetDlgItemText(101, FormatString(u"%d", m_containers.count()));
  m_filling = false;
  if (m_readOnly) GetDlgItem(101)->EnableWindow(FALSE);

  CWnd* place = GetDlgItem(4000);
  CRect r;
  place->GetWindowRect(&r);
  ScreenToClient(&r);
  // The grid reaches down to 45 pixels above the screen's lower edge but is at least 40 high. With
  // its top at 100, a screen height of 640 gives max(140, 595) = 595, and a height of 160 gives
  // max(140, 115) = 140.
  const int bottom = std::max<int>(r.top + 40, GetSystemMetrics(SM_CYSCREEN) - 45);
  place->ShowWindow(SW_HIDE);
  m_grid.Create(WS_CHILD | WS_VISIBLE | WS_BORDER, r.left, r.top, r.right, bottom, this, 4001);
  m_grid.SetOwnerWindow(this);

  // One choice list is shared by the unit cells of all rows. It has to be filled before SetRow
  // runs, which attaches it and selects a unit in it.
  m_unitChoices = m_grid.NewChoiceList();
  if (m_lists) {
    const CRecordPtrList& units = m_lists->GetUnitList()->GetRecords();
    std::vector<CUnitRecord*> ordered;
    for (CRecord* unit : units) ordered.push_back(static_cast<CUnitRecord*>(unit));
    // The choice list keeps the last entry added first.
    for (auto it = ordered.rbegin(); it != ordered.rend(); ++it)
      m_unitChoices->AddEntry(GetUnitLabel(*it), static_cast<std::int32_t>((*it)->GetId()));
  }
  // Row 0 is the header, so the first container sits in row 1 and the container count is the row
  // count minus one.
  m_grid.SetSize(1 + m_containers.count(), 3);
  m_grid.SetFixedRows(1);
  const int width = r.Width();
  // The description column takes what the 80 for capacity and the 60 for units leave over. A width
  // of 480 gives 340, and it does not fall below 20.
  m_grid.SetColumnWidth(0, std::max(20, width - 140), false);
  m_grid.SetColumnWidth(1, 80, false);
  m_grid.SetColumnWidth(2, 60, false);
  const char16_t* headers[] = {u"Description", u"Capacity", u"Units"};
  for (int c = 0; c < 3; ++c) {
    m_grid.SetCellType(0, c, kCellText, 64);
    m_grid.SetCellString(0, c, headers[c], false);
    m_grid.SetCellReadOnly(0, c, true);
    m_grid.SetCellBackColour(0, c, RGB(0xC0, 0xC0, 0xC0));
  }
  int row = 1;
  for (const CEquipmentContainer& container : m_containers) SetRow(row++, container, !m_readOnly);
  UpdateScrollBar();
  return TRUE;
}

// Fills one grid row from a container. It serves the containers that exist at the start as well as
// the blank ones added by OnCountChanged, and OnOK reads the same three cells back.
void CContainersDlg::SetRow(int row, const CEquipmentContainer& container, bool editable) {
  m_grid.SetCellType(row, 0, kCellText, 64);
  m_grid.SetCellString(row, 0, container.desc, false);
  // The description cell also carries the container's id as its choice value. The id is not shown;
  // OnOK needs it to match a row with the container it came from.
  m_grid.SetCellChoiceValue(row, 0, static_cast<std::int32_t>(container.id));
  m_grid.SetCellType(row, 1, kCellNumber, 0);
  m_grid.SetCellDecimals(row, 1, 2);
  m_grid.SetCellNumber(row, 1, container.capacity, false);
  m_grid.SetCellType(row, 2, kCellChoice, 64);
  m_grid.SetCellChoiceList(row, 2, m_unitChoices);
  // A missing unit is stored as kNoChoice, which OnOK translates back to kRecordIdNone and then
  // refuses.
  if (container.unit != kRecordIdNone)
    m_grid.SelectCellChoice(row, 2, static_cast<std::int32_t>(container.unit));
  else
    m_grid.SetCellChoiceValue(row, 2, kNoChoice);
  const COLORREF back = editable ? RGB(0xFF, 0xFF, 0xFF) : RGB(0xC0, 0xC0, 0xC0);
  for (int c = 0; c < 3; ++c) {
    m_grid.SetCellReadOnly(row, c, !editable);
    m_grid.SetCellBackColour(row, c, back);
  }
}

void CContainersDlg::UpdateScrollBar() {
  m_grid.FitVertScrollBar();
  m_grid.InvalidateCells();
}

void CContainersDlg::OnCountChanged() {
  // Besides the filling and read-only cases, a notification can come while there is no grid window
  // to change.
  if (m_filling || m_readOnly || !::IsWindow(m_grid.GetSafeHwnd())) return;
  CString text;
  GetDlgItemText(101, text);
  // A negative count gives no containers.
  const int wanted = std::clamp(ParseIntegerPart(text), 0, 999);
  const int rows = m_grid.GetRowCount() - 1;
  // Rows go from the bottom up, so the indices still to be deleted stay valid. With five rows and
  // a wanted count of 3, row 5 goes first and then row 4. The loop below does nothing in that
  // case.
  for (int r = rows; r > wanted; --r) m_grid.DeleteRow(r);
  // Adds the missing rows at the end: going from three to five inserts rows 4 and 5. Each starts
  // as a default container with its row number as id, and OnOK does not accept it until it has
  // been filled in.
  for (int r = rows + 1; r <= wanted; ++r) {
    m_grid.InsertRow(r);
    CEquipmentContainer container;
    container.id = static_cast<DWORD>(r);
    SetRow(r, container, true);
  }
  UpdateScrollBar();
}

void CContainersDlg::OnOK() {
  // Nothing can have been changed, so OK closes the dialog like Cancel and leaves the list alone.
  if (m_readOnly) {
    EndDialog(IDCANCEL);
    return;
  }
  // A cell still being edited holds its text outside the grid's data. Without the commit, the
  // value typed last would be missing from the checks and the result.
  m_grid.CommitCurrentEdit(true);
  const CString caption = Tr(u"#10054750:Container Setup");
  // The rows are gathered in a list of their own. A bad row then leaves m_containers as it was,
  // and the old containers are still there for the width lookup below.
  CContainerList rows;
  for (int r = 1; r < m_grid.GetRowCount(); ++r) {
    CEquipmentContainer container;
    m_grid.GetCellString(r, 0, container.desc, true);
    container.id = static_cast<DWORD>(m_grid.GetCellChoiceValue(r, 0));
    m_grid.GetCellNumber(r, 1, container.capacity, true);
    const std::int32_t unit = m_grid.GetCellChoiceValue(r, 2);
    container.unit = unit == kNoChoice ? kRecordIdNone : static_cast<DWORD>(unit);
    // Only the first problem of the first bad row is reported, in the order description, capacity,
    // unit. The capacity test also refuses a NaN.
    const char16_t* problem = nullptr;
    if (container.desc.IsEmpty())
      problem = u"#10054749:All containers must have a description.";
    else if (!(container.capacity > 0))
      problem = u"#10054751:Capacities must be greater than 0.";
    else if (container.unit == kRecordIdNone)
      problem = u"#10054752:All containers must hava a unit.";
    if (problem) {
      MessageBox(TranslateText(problem), caption, MB_OK);
      return;
    }
    // A container that stays keeps its width.
    for (const CEquipmentContainer& old : m_containers)
      if (old.id == container.id) container.width = old.width;
    rows.AddTail(container);
  }
  // m_containers refers to the caller's list, so this replacement is how the result gets back to
  // the equipment dialog.
  m_containers.RemoveAll();
  for (const CEquipmentContainer& container : rows) m_containers.AddTail(container);
  EndDialog(IDOK);
}

// ---- equipment ------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CEquipmentDlg, CRecordDialog)
  ON_BN_CLICKED(202, OnContainers)
  ON_BN_CLICKED(201, OnSections)
END_MESSAGE_MAP()

CEquipmentDlg::CEquipmentDlg(CWnd* parent, CEquipmentRecord& record)
    : CRecordDialog(IDD_EQUIPMENT, parent), m_record(record), m_lists(ResourceListsOf(record)) {
  SetTemplate(&kEquipmentTemplate);
  // A working copy for the containers dialog. Changes confirmed there reach the record only
  // through OnOK here, so cancelling the equipment dialog drops them as well.
  for (const CEquipmentContainer& container : record.GetContainers()) m_containers.AddTail(container);
}

void CEquipmentDlg::DoDataExchange(CDataExchange* dx) {
  CRecordDialog::DoDataExchange(dx);
  DDX_Control(dx, 101, m_descEdit);
  DDX_Control(dx, 102, m_chargeCombo);
  DDX_Control(dx, 104, m_iconCombo);
  DDX_Control(dx, 106, m_widthEdit);
}

BOOL CEquipmentDlg::OnInitDialog() {
  CRecordDialog::OnInitDialog();
  StretchTemplateToClient(this, kEquipmentTemplate, 0, false);
  SetDlgItemText(101, m_record.GetDesc());
  m_chargeCombo.Fill(m_lists ? m_lists->GetChargeUnitList() : nullptr, false, false, CString(), 0);
  m_chargeCombo.SelectById(m_record.GetChargeUnitId());
  // This box has an empty entry while the charge box has none. Both yield a null record when
  // nothing real is selected, and OnOK refuses that for either.
  m_iconCombo.Fill(m_lists ? m_lists->GetIconGroupList() : nullptr, false, true, CString(), 0);
  m_iconCombo.SelectById(m_record.GetIconGroupId());
  CheckDlgButton(105, m_record.IsMetered() ? BST_CHECKED : BST_UNCHECKED);
  const CString unit = IsMetric() ? u"m" : u"ft";
  SetDlgItemText(206, Tr(u"#10048767:Equipment Width") + u" (" + unit + u")");
  m_widthEdit.SetNumbersFirst(true);
  m_widthEdit.SetCaption(Tr(u"#17860:Width (unit)"));
  // Kept for comparison in OnOK. A width of 6.096 is shown as 6.10, and writing that text back
  // unedited would change the stored value.
  m_widthShown = FormatString(u"%.2lf", m_record.GetDisplayWidth());
  SetDlgItemText(106, m_widthShown);
  return TRUE;
}

void CEquipmentDlg::OnContainers() {
  // A locked record opens its containers read-only. The result of DoModal needs no check, because
  // the dialog changes m_containers only when it accepts the rows.
  CContainersDlg dlg(this, m_containers, m_lists, m_record.IsLocked());
  dlg.DoModal();
}

void CEquipmentDlg::OnOK() {
  CString desc;
  GetDlgItemText(101, desc);
  CString widthText;
  GetDlgItemText(106, widthText);
  const CString caption = Tr(u"#10048769:Equipment Setup");
  CRecord* charge = m_chargeCombo.GetSelectedRecord();
  CRecord* icon = m_iconCombo.GetSelectedRecord();
  const double width = ParseDecimal(widthText);
  if (desc.IsEmpty()) return ShowSetupMessage(u"#10054746:Invalid description", caption);
  if (m_lists) {
    CRecord* found = m_lists->GetEquipmentList()->FindByDesc(desc, false);
    // The in-memory "Equipment" entry counts too.
    if (found && found != &m_record) return ShowSetupMessage(u"#10054748:Description is not unique", caption);
  }
  if (charge == nullptr) return ShowSetupMessage(u"#10048768:Please select charge units for this equipment", caption);
  if (icon == nullptr) return ShowSetupMessage(u"#10053480:Please select an icon group for this equipment", caption);
  // Only a negative width is refused; zero passes.
  if (width < 0) return ShowSetupMessage(u"Invalid width", caption);
  m_record.SetDesc(desc);
  m_record.SetChargeUnit(charge);
  m_record.SetIconGroup(icon);
  // An untouched width keeps the exact stored value.
  if (widthText != m_widthShown) m_record.SetDisplayWidth(width);
  m_record.SetMetered(IsDlgButtonChecked(105) == BST_CHECKED);
  // GetContainers gives access to the record's own list. It is emptied first, so that afterwards
  // it holds exactly the working copy, in the same order.
  m_record.GetContainers().RemoveAll();
  for (const CEquipmentContainer& container : m_containers) m_record.GetContainers().AddTail(container);
  m_record.SetChanged(true);
  EndDialog(IDOK);
}

bool RunEquipmentDialog(CWnd* parent, CEquipmentRecord& record) {
  CEquipmentDlg dlg(parent, record);
  return dlg.DoModal() == IDOK;
}

// ---- carrier --------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CCarrierDlg, CRecordDialog)
  ON_CBN_SELCHANGE(102, UpdatePerArea)
END_MESSAGE_MAP()

CCarrierDlg::CCarrierDlg(CWnd* parent, CCarrierRecord& record)
    : CRecordDialog(IDD_CARRIER, parent), m_record(record), m_lists(ResourceListsOf(record)) {
  SetTemplate(&kCarrierTemplate);
}

void CCarrierDlg::DoDataExchange(CDataExchange* dx) {
  CRecordDialog::DoDataExchange(dx);
  DDX_Control(dx, 101, m_descEdit);
  DDX_Control(dx, 102, m_unitCombo);
}

BOOL CCarrierDlg::OnInitDialog() {
  CRecordDialog::OnInitDialog();
  StretchTemplateToClient(this, kCarrierTemplate, 0, false);
  SetDlgItemText(101, m_record.GetDesc());
  // There is no empty entry, so an unknown unit id leaves the box without a selection, and OnOK
  // then asks for one.
  m_unitCombo.Fill(m_lists ? m_lists->GetUnitList() : nullptr, false, false, CString(), 0);
  m_unitCombo.SelectById(m_record.GetUnitId());
  UpdatePerArea();
  return TRUE;
}

void CCarrierDlg::UpdatePerArea() {
  SetDlgItemText(104, FormatString(u" per %s", IsMetric() ? u"hectacre" : u"acre"));
}

void CCarrierDlg::OnOK() {
  CString desc;
  GetDlgItemText(101, desc);
  const CString caption(u"Carrier Setup");
  CRecord* unit = m_unitCombo.GetSelectedRecord();
  if (desc.IsEmpty()) return ShowSetupMessage(u"#10054746:Invalid description", caption);
  if (m_lists) {
    CRecord* found = m_lists->GetCarrierList()->FindByDesc(desc, false);
    if (found && found->GetId() != m_record.GetId())
      return ShowSetupMessage(u"#10054748:Description is not unique", caption);
  }
  // The unit is checked after the name, so with both missing the user is told about the
  // description first.
  if (unit == nullptr) return ShowSetupMessage(u"Please select the carrier unit", caption);
  m_record.SetDesc(desc);
  // The box holds records of the unit list only, which makes the cast valid.
  m_record.SetUnit(static_cast<CUnitRecord*>(unit));
  m_record.SetChanged(true);
  EndDialog(IDOK);
}

bool RunCarrierDialog(CWnd* parent, CCarrierRecord& record) {
  CCarrierDlg dlg(parent, record);
  return dlg.DoModal() == IDOK;
}
