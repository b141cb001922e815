/*
 * Builds the dialogs that put people, equipment, loads and a harvest on a job region, take a meter
 * reading or width, and settle the units charged at the end. In the setup dialog each grid row has
 * a tag in m_rows at the same index; a button or double tap reads the tag, changes the region or
 * job, and FillGrid rebuilds both together. The charge dialog is filled through its Add methods
 * before it opens, lays out a label row and a value row per entry, keeps dependent cells in step
 * while the user edits, and writes results back only in OnOK.
 */
#include "jobs/screens/job_setup_dialogs.h"
#include "jobs/screens/record_pictures.h"

#include <algorithm>

#include "foundation/records/units.h"
#include "foundation/settings/app_settings.h"
#include "foundation/text/ui_colours.h"
#include "foundation/text/text_utils.h"
#include "foundation/text/translate.h"
#include "foundation/ui/ui_font.h"
#include "jobs/current/job.h"
#include "jobs/opfile/job_region.h"
#include "jobs/opfile/job_supply.h"
#include "jobs/opfile/job_xml.h"
#include "jobs/page/job_page.h"
#include "jobs/page/load_dialogs.h"
#include "jobs/page/page_helpers.h"
#include "jobs/screens/job_screen_hooks.h"
#include "records/list_dialogs.h"
#include "records/resource_lists.h"
#include "foundation/text/tr.h"
#include "foundation/ui/dialog_styles.h"

namespace {

// Both grids use this height, and ShowRowsScroll divides by it, so rows set to another height
// would give a wrong scroll range.
constexpr int kRowHeight = 18;

// Control 4000 only marks the place of the grid that OnInitDialog creates over it. The button ids
// must match the ids array there, which swaps the one-letter captions for pictures.
const DialogTemplate kSetupTemplate{IDD_JOB_SETUP, u"#17991:Job Setup", WS_POPUP, 156, 150, u"MS Sans Serif", 8,
                                    {
                                        {-1, kStatic, SS_LEFT, u"#17992:Job Setup", 4, 4, 148, 10},
                                        {4000, kStatic, SS_LEFT, u"", 4, 16, 148, 106},
                                        {101, kButton, BS_OWNERDRAW | WS_TABSTOP, u"P", 4, 126, 26, 16},
                                        {102, kButton, BS_OWNERDRAW | WS_TABSTOP, u"E", 34, 126, 26, 16},
                                        {103, kButton, BS_OWNERDRAW | WS_TABSTOP, u"S", 64, 126, 26, 16},
                                        {104, kButton, BS_OWNERDRAW | WS_TABSTOP, u"H", 94, 126, 26, 16},
                                        {150, kButton, BS_OWNERDRAW | WS_TABSTOP, u"X", 126, 126, 26, 16},
                                    }};
// Control 101 takes the reading and 201 shows the charge unit; CMeteredEquipmentDlg addresses both
// by these numbers.
const DialogTemplate kMeteredTemplate{IDD_METERED_EQUIPMENT, u"#18041:Metered Equipment", WS_POPUP, 156, 60,
                                      u"MS Sans Serif", 8,
                                      {
                                          {-1, kStatic, SS_LEFT, u"#18042:Starting Units", 4, 4, 148, 10},
                                          {101, kEdit, kEditStyle, u"", 4, 16, 80, 13},
                                          {201, kStatic, SS_LEFT, u"", 88, 18, 64, 10},
                                      }};
const DialogTemplate kAppWidthTemplate{IDD_APP_WIDTH, u"#18067:Application Width", WS_POPUP, 156, 60,
                                       u"MS Sans Serif", 8,
                                       {
                                           {-1, kStatic, SS_LEFT, u"#18068:Application Width", 4, 4, 148, 10},
                                           {101, kEdit, kEditStyle, u"", 4, 16, 80, 13},
                                           {103, kStatic, SS_LEFT, u"", 88, 18, 64, 10},
                                       }};
const DialogTemplate kUnitsTemplate{IDD_UNITS_CHARGED, u"#17998:Units Charged", WS_POPUP, 156, 150, u"MS Sans Serif",
                                    8, {{4000, kStatic, SS_LEFT, u"", 2, 2, 152, 140}}};
DialogTemplateRegistrar g_jobSetupDialogTemplates[] = {DialogTemplateRegistrar(kSetupTemplate),
                                         DialogTemplateRegistrar(kMeteredTemplate),
                                         DialogTemplateRegistrar(kAppWidthTemplate),
                                         DialogTemplateRegistrar(kUnitsTemplate)};

// Counts only whole rows as visible and scrolls by rows, not pixels. A client 200 high shows 200 /
// 18 = 11 rows, so 15 rows give a range of 0 to 4, while 11 or fewer hide the bar.
void ShowRowsScroll(CSpreadSheet& grid, int rows) {
  CRect client;
  grid.GetClientRect(&client);
  const int visible = client.Height() / kRowHeight;
  grid.ShowHorzScrollBar(false);
  grid.ShowVertScrollBar(rows > visible);
  if (rows > visible) grid.SetVertScrollRange(0, std::max(0, rows - visible));
}

// The run of regions from this one backwards that hold the record.
template <typename Holds>
std::vector<CJobRegion*> RunOf(CJobRegion* start, Holds holds) {
  // The start region is taken without a test and the walk ends at the first earlier region that
  // fails. With regions A, B, C, D, a start at D and the record held in A, C and D, the run is D,
  // C: the gap at B keeps A out. A null start gives an empty run.
  std::vector<CJobRegion*> run;
  for (CJobRegion* r = start; r; r = r->GetPrevious()) {
    if (r != start && !holds(*r)) break;
    run.push_back(r);
  }
  return run;
}

// Set while Recompute writes its results, so that a value-stored message caused by those writes
// does not start another recompute. It is shared by all instances of the dialog.
bool s_unitsGuard = false;

}  // namespace

// ---- Job Setup ---------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CJobSetupDlg, CCeDialog)
  ON_BN_CLICKED(IDC_JOBSETUP_PEOPLE, OnPeople)
  ON_BN_CLICKED(IDC_JOBSETUP_EQUIPMENT, OnEquipment)
  ON_BN_CLICKED(IDC_JOBSETUP_SUPPLY, OnSupply)
  ON_BN_CLICKED(IDC_JOBSETUP_HARVEST, OnHarvest)
  ON_BN_CLICKED(IDC_JOBSETUP_DELETE, OnDelete)
END_MESSAGE_MAP()

CJobSetupDlg::CJobSetupDlg(CWnd* parent, CJob* job, CJobRegion* region, CJobRegion* previous, bool twoRows)
    : CCeDialog(IDD_JOB_SETUP, parent), m_job(job), m_region(region), m_previous(previous), m_twoRows(twoRows) {
  SetTemplate(&kSetupTemplate);
  CreateArialFont(m_font, -12, FW_NORMAL);
  AddJobPagePictures();
  // IconOf picks from m_icons by position, so this order and its indexes must change together.
  const UINT icons[4] = {IDB_KS_PEOPLE_SM, IDB_KS_EQUIPMENT_SM, IDB_KS_SUPPLY_SM, IDB_KS_HARVEST_SM};
  for (int i = 0; i < 4; ++i) m_icons[i].LoadById(icons[i], 0);
}

// The returned pointer belongs to the dialog. Supplies, tank mixes and container headings share
// one icon, and an unlisted kind gets none, which AddRow accepts.
CBitmapImage* CJobSetupDlg::IconOf(int kind) {
  switch (kind) {
    case kPerson: return &m_icons[0];
    case kEquipment: return &m_icons[1];
    case kSupply:
    case kTankMix:
    case kContainer: return &m_icons[2];
    case kHarvest: return &m_icons[3];
    default: return nullptr;
  }
}

BOOL CJobSetupDlg::OnInitDialog() {
  CCeDialog::OnInitDialog();
  StretchTemplateToClient(this, kSetupTemplate, 0, false);
  // The three arrays run in parallel: entry i of each describes the same button.
  const int ids[5] = {101, 102, 103, 104, 150};
  RegisterJobSetupPictures();
  const UINT images[5] = {IDB_KS_PEOPLE, IDB_KS_EQUIPMENT, IDB_KS_SUPPLY, IDB_KS_HARVEST, IDB_KS_CANCEL};
  const char16_t* names[5] = {u"IDB_KS_PEOPLE", u"IDB_KS_EQUIPMENT", u"IDB_KS_SUPPLY", u"IDB_KS_HARVEST",
                              u"IDB_KS_CANCEL"};
  for (int i = 0; i < 5; ++i) {
    m_buttons[i].SubclassDlgItem(ids[i], this);
    m_buttons[i].SetImage(images[i], names[i], 0);
    m_buttons[i].SizeToImage();
  }
  // The grid window must exist before FillGrid, which returns at once without it.
  CreateGridInPlaceOf(this, 4000, m_grid, 4001);
  FillGrid();
  return TRUE;
}

// The pointer leads into m_rows, so it is dead once FillGrid has rebuilt the rows; callers that go
// on after that need a copy. The result is null when nothing is selected, and also for the single
// blank row of an empty grid, because m_rows is then empty.
const CJobSetupDlg::RowTag* CJobSetupDlg::CurrentTag() const {
  const int row = m_grid.GetCurrentRow();
  return row >= 0 && row < static_cast<int>(m_rows.size()) ? &m_rows[row] : nullptr;
}

// Appends at row m_rows.size(), which is what keeps tag index and grid row equal. The grid must
// already be large enough, since nothing here resizes it. The value is ignored when number is
// false.
void CJobSetupDlg::AddRow(const RowTag& tag, const CString& text, double indent, bool number, double value,
                          const CString& unit) {
  const int row = static_cast<int>(m_rows.size());
  m_rows.push_back(tag);
  for (int c = 0; c < 3; ++c) {
    // A row without a number leaves its number column empty.
    m_grid.SetCellType(row, c, c == 1 && number ? kCellNumber : kCellText, 64);
    m_grid.SetCellFont(row, c, static_cast<HFONT>(m_font.GetSafeHandle()));
    m_grid.SetCellBackColour(row, c, RGB(255, 255, 255));
    m_grid.SetCellReadOnly(row, c, true);
    m_grid.SetCellRowSelect(row, c, true, true);
  }
  m_grid.SetCellChoiceValue(row, 0, row);
  m_grid.SetCellIndent(row, 0, indent, false);
  m_grid.SetCellClipText(row, 0, tag.kind == kSupply || tag.kind == kTankMix);
  m_grid.SetCellString(row, 0, text, false);
  // The second row of a load (two-row mode) has no name and no icon.
  if (CBitmapImage* icon = IconOf(tag.kind); icon && !(text.IsEmpty() && (tag.kind == kSupply || tag.kind == kTankMix)))
    m_grid.SetCellImage(row, 0, icon);
  m_grid.SetCellDecimals(row, 1, 2);
  m_grid.SetCellAlignment(row, 1, DT_RIGHT);
  if (number) m_grid.SetCellNumber(row, 1, value, false);
  m_grid.SetCellString(row, 2, unit, false);
}

// Works in two passes: the first counts rows, the second adds them. Both must follow the same
// rules for headings and two-row loads, or AddRow would write past the sized grid or leave blank
// rows without tags. Pointers and references into m_rows do not survive this call.
void CJobSetupDlg::FillGrid() {
  if (!m_grid.GetSafeHwnd() || m_region == nullptr) return;
  // Count the rows first, as the grid is sized once.
  int count = static_cast<int>(m_region->GetPeople().size());
  for (const auto& eq : m_region->GetEquipment()) {
    ++count;
    DWORD previous = kRecordIdNone;
    // A heading is counted when a load names a container other than the last one named; a load
    // without a container leaves that memory alone. Loads in containers 5, none, 5, 7 need 4 rows
    // plus 2 headings, so 6, or 10 in two-row mode. The memory runs on from supplies into tank
    // mixes and starts afresh for each equipment.
    auto countLoad = [&](CJobLoad& load) {
      count += m_twoRows ? 2 : 1;
      if (load.GetContainerId() != kRecordIdNone && load.GetContainerId() != previous) ++count;
      previous = load.GetContainerId() != kRecordIdNone ? load.GetContainerId() : previous;
    };
    for (const auto& s : eq->GetSupplies()) countLoad(*s);
    for (const auto& t : eq->GetTankMixes()) countLoad(*t);
  }
  const bool harvest = m_job && m_job->GetHarvest().HasHarvest();
  if (harvest) ++count;
  m_rows.clear();
  m_grid.DeleteAllCells();
  // With nothing to show, the grid keeps one cell of zero height and m_rows stays empty, so no row
  // can be picked.
  if (count == 0) {
    m_grid.SetSize(1, 1);
    m_grid.SetRowHeight(0, 0, false);
    m_grid.ShowVertScrollBar(false);
    m_grid.ShowHorzScrollBar(false);
    m_grid.InvalidateCells();
    return;
  }
  m_grid.SetSize(count, 3);
  for (int r = 0; r < count; ++r) m_grid.SetRowHeight(r, kRowHeight, false);
  ShowRowsScroll(m_grid, count);
  CRect client;
  m_grid.GetClientRect(&client);
  // Measured after the scroll bar has been shown or hidden. The name column takes what the two
  // columns of 55 leave, so a width of 240 gives it 130, and it never falls below 20.
  m_grid.SetColumnWidth(0, std::max(20, static_cast<int>(client.Width()) - 110), false);
  m_grid.SetColumnWidth(1, 55, false);
  m_grid.SetColumnWidth(2, 55, false);
  const CString areaName = GetAreaUnitName();
  for (const auto& person : m_region->GetPeople()) {
    RowTag tag;
    tag.kind = kPerson;
    tag.person = person.get();
    AddRow(tag, DescOf(person->GetPerson()), 0, false, 0, CString());
  }
  for (const auto& eq : m_region->GetEquipment()) {
    CEquipmentRecord* record = eq->GetEquipment();
    RowTag tag;
    tag.kind = kEquipment;
    tag.equipment = eq.get();
    // Only metered equipment shows a number and unit, its starting reading; for other equipment
    // the value passed to AddRow is dropped.
    const bool metered = record && record->IsMetered();
    AddRow(tag, DescOf(record), 0, metered, eq->m_startMeter,
           metered ? DescOf(record->GetChargeUnitRecord()) : CString());
    DWORD previous = kRecordIdNone;
    // Loads sit at 10 until the first container heading of this equipment, then at 20 for the rest
    // of its loads.
    double indent = 10;
    auto addLoad = [&](CJobLoad& load) {
      const DWORD container = load.GetContainerId();
      // Must stay the same test as in countLoad above, because the grid was sized from that count.
      if (container != kRecordIdNone && container != previous) {
        RowTag heading;
        heading.kind = kContainer;
        heading.equipment = eq.get();
        heading.container = container;
        // The job load holds only the container id, so the name is looked up in the equipment's
        // own list and stays empty when the id is not there.
        CString name;
        if (record) {
          for (auto* node = record->GetContainers().head(); node; node = node->next) {
            if (node->value.id == container) name = node->value.desc;
          }
        }
        AddRow(heading, name, 10, false, 0, CString());
        indent = 20;
        previous = container;
      }
      RowTag loadTag;
      loadTag.kind = load.IsTankMix() ? kTankMix : kSupply;
      loadTag.equipment = eq.get();
      loadTag.load = &load;
      loadTag.container = container;
      CUnitRecord* rateUnit = nullptr;
      CUnitRecord* qtyUnit = nullptr;
      // A tank mix has one unit for both rate and quantity, while a supply has its rate in one
      // unit and its quantity in the purchase unit. A missing record leaves both null, which
      // blanks the number columns.
      if (load.IsTankMix()) {
        CTankMixRecord* mix = static_cast<CJobTankMix&>(load).GetTankMix();
        rateUnit = qtyUnit = mix ? mix->GetUnit() : nullptr;
      } else if (CSupplyRecord* supply = static_cast<CJobSupply&>(load).GetSupply()) {
        rateUnit = supply->GetUnitRecord();
        qtyUnit = supply->GetPurchUnit();
      }
      const CString name = DescOf(load.GetRecord());
      // The rate is shown per area unit: a unit described as gal and an area unit of ac give
      // gal/ac.
      const CString rateText = rateUnit ? DescOf(rateUnit) + u"/" + areaName : CString();
      // Both rows carry the same tag, so deleting or double tapping either one acts on the same
      // load. The first shows the quantity on hand, the second the expected rate.
      if (m_twoRows) {
        AddRow(loadTag, name, indent, qtyUnit != nullptr, load.GetCurrentQty(), DescOf(qtyUnit));
        AddRow(loadTag, CString(), indent, rateUnit != nullptr, load.m_expectedRate, rateText);
      } else {
        AddRow(loadTag, name, indent, rateUnit != nullptr, load.m_expectedRate, rateText);
      }
    };
    for (const auto& s : eq->GetSupplies()) addLoad(*s);
    for (const auto& t : eq->GetTankMixes()) addLoad(*t);
  }
  if (harvest) {
    RowTag tag;
    tag.kind = kHarvest;
    CCropRecord* crop = m_job->GetCrop();
    const CString word = Tr(u"#10048820:Harvest");
    AddRow(tag, crop ? crop->GetDesc() + u" " + word : word, 0, false, 0, CString());
  }
  m_grid.InvalidateCells();
}

// Looks the row up by record id because row numbers may have shifted in the rebuild. The first
// match from the top wins, and without a match the current cell is not touched.
void CJobSetupDlg::SelectEquipmentRow(DWORD equipmentId, bool loadsToo) {
  for (size_t r = 0; r < m_rows.size(); ++r) {
    const RowTag& tag = m_rows[r];
    const bool kindOk = tag.kind == kEquipment || (loadsToo && tag.kind == kSupply);
    if (kindOk && tag.equipment && tag.equipment->GetEquipment() &&
        tag.equipment->GetEquipment()->GetId() == equipmentId) {
      m_grid.SetCurrentCell(static_cast<int>(r), 0);
      return;
    }
  }
}

void CJobSetupDlg::OnPeople() {
  CResourceLists* lists = m_job ? m_job->GetResourceLists() : nullptr;
  if (!lists || !m_region) return;
  CAddEditDlg dlg(this, lists->GetPeopleList(), Tr(u"#10048815:Select People"), false);
  if (dlg.DoModal() != IDOK) return;
  // The cast gives null when nothing was chosen or the record is of another type. A person already
  // in the region is not added twice.
  auto* person = dynamic_cast<CPersonRecord*>(dlg.GetChosenRecord());
  if (person && !m_region->FindPerson(person)) m_region->AddPerson(person);
  FillGrid();
}

void CJobSetupDlg::OnEquipment() {
  CResourceLists* lists = m_job ? m_job->GetResourceLists() : nullptr;
  if (!lists || !m_region) return;
  CAddEditDlg dlg(this, lists->GetEquipmentList(), Tr(u"#10048816:Select Equipment"), false);
  if (dlg.DoModal() != IDOK) return;
  auto* equipment = dynamic_cast<CEquipmentRecord*>(dlg.GetChosenRecord());
  // Equipment already in the region ends the action here, before any meter prompt, so its existing
  // reading is not overwritten.
  if (equipment == nullptr || m_region->FindEquipment(equipment)) return;
  CJobEquipment* entry = m_region->AddEquipment(equipment);
  if (entry && equipment->IsMetered()) {
    // The last known reading becomes the default shown in the meter dialog, and start and end are
    // equal because nothing has been used yet.
    entry->m_startMeter = entry->m_endMeter = equipment->GetLastMeterValue();
    CMeteredEquipmentDlg meter(this, entry);
    meter.DoModal();
    // The dialog result is not checked. CMeteredEquipmentDlg changes the entry only in OnOK, so
    // otherwise m_startMeter still holds the value copied above and the same reading is written
    // back.
    equipment->SetLastMeterValue(entry->m_startMeter);
    equipment->SetChanged(true);
  }
  FillGrid();
  SelectEquipmentRow(equipment->GetId(), false);
}

// Returns false when the user declines, but also when the hook is not installed or there is no
// job. OnSupply answers false by removing the load it just added; OnRowEvent merely skips the
// refresh. A region without a predecessor counts as a new job. The casts rely on IsTankMix telling
// the real type.
bool CJobSetupDlg::RunLoadSetup(CJobLoad& load) {
  JobScreenServices& s = GetJobScreenServices();
  const bool newJob = m_previous == nullptr;
  if (load.IsTankMix())
    return s.tankMixSetup && m_job && s.tankMixSetup(this, static_cast<CJobTankMix&>(load), *m_job, newJob);
  return s.supplySetup && m_job && s.supplySetup(this, static_cast<CJobSupply&>(load), *m_job, newJob);
}

void CJobSetupDlg::OnSupply() {
  const RowTag* tag = CurrentTag();
  CResourceLists* lists = m_job ? m_job->GetResourceLists() : nullptr;
  // A load always hangs on an equipment entry, so the selected row must lead to one, either
  // directly or through a supply or container row below it.
  if (!tag || !(tag->kind == kEquipment || tag->kind == kSupply || tag->kind == kContainer) || !tag->equipment ||
      !tag->equipment->GetEquipment()) {
    MessageBox(Tr(u"#10048719:Please select the equipment or container to load the supply.").GetString(),
               Tr(u"#10048720:Setup Operation").GetString(), MB_OK);
    return;
  }
  JobScreenServices& s = GetJobScreenServices();
  CRecord* choice = s.selectSupply ? s.selectSupply(this) : nullptr;
  if (choice == nullptr || lists == nullptr) return;
  // Copied because the tag lives in m_rows, while the dialogs below and FillGrid still have to
  // run.
  const RowTag row = *tag;
  CJobEquipment* equipment = row.equipment;
  // Run only when the load is about to be added, so the user is not asked for a container for a
  // duplicate. A supply or container row passes on its own container. An equipment row asks only
  // if the equipment has containers, and a declined choice means the load is added without one.
  auto container = [&]() {
    if (row.kind != kEquipment) return row.container;
    CEquipmentRecord* record = equipment->GetEquipment();
    // The cast keeps the return types alike, which a lambda with a deduced return type requires.
    if (record->GetContainers().count() == 0) return static_cast<DWORD>(kRecordIdNone);
    DWORD id = kRecordIdNone;
    if (!(s.chooseContainer && s.chooseContainer(this, *record, id))) id = kRecordIdNone;
    return id;
  };
  // The chosen record is resolved by id, first among supplies and then among tank mixes; an id in
  // neither list ends the action with nothing changed.
  if (auto* supply = lists->GetSupplyList()->FindById(choice->GetId())) {
    // A supply whose distribution unit is not in the unit list must get its units first. Declining
    // stops here, before the region has been touched.
    if (lists->GetUnitList()->FindById(supply->GetDistribUnitId()) == nullptr) {
      if (!(s.supplyUnits && s.supplyUnits(this, *supply))) return;
    }
    if (m_region->FindSupply(supply, equipment)) return;
    // The entry is added first because the setup dialog edits it in place, and it is taken out
    // again if that setup does not succeed. The tank mix branch works the same way.
    CJobSupply* entry = m_region->AddSupply(supply, equipment, container(), false);
    if (entry && !RunLoadSetup(*entry)) m_region->RemoveSupply(entry, equipment);
  } else if (auto* mix = lists->GetTankMixList()->FindById(choice->GetId())) {
    if (m_region->FindTankMix(mix, equipment)) return;
    CJobTankMix* entry = m_region->AddTankMix(mix, equipment, container(), false);
    if (entry && !RunLoadSetup(*entry)) m_region->RemoveTankMix(entry, equipment);
  } else {
    return;
  }
  const DWORD equipmentId = equipment->GetEquipment()->GetId();
  FillGrid();
  SelectEquipmentRow(equipmentId, true);
}

void CJobSetupDlg::OnHarvest() {
  if (m_job == nullptr) return;
  CCropRecord* crop = m_job->GetCrop();
  if (crop == nullptr) {
    CResourceLists* lists = m_job->GetResourceLists();
    if (lists == nullptr) return;
    CAddEditDlg dlg(this, lists->GetCropList(), Tr(u"#10048818:Select Crop"), false);
    if (dlg.DoModal() == IDOK) {
      if (auto* chosen = dynamic_cast<CCropRecord*>(dlg.GetChosenRecord())) m_job->SetCrop(chosen);
    }
    // Read again from the job, since the dialog may have been cancelled or returned no crop.
    // Harvest is not switched on without one.
    crop = m_job->GetCrop();
    if (crop == nullptr) return;
  }
  if (CCommodityRecord* commodity = crop->GetCommodity()) {
    // A commodity without a unit or with a zero conversion is offered for editing first. The
    // outcome is not checked, so the harvest is set either way.
    if (commodity->GetUnitId() == kRecordIdNone || commodity->GetUnitConv() == 0.0) commodity->Edit(this);
  }
  m_job->GetHarvest().SetCrop(true, crop);
  FillGrid();
}

// The tag is read in place, so FillGrid must stay last. The region and job need no null test in
// the branches: person, equipment and load tags are made only with a region, a harvest tag only
// with a job. A container heading is not an item of its own and gets the message.
void CJobSetupDlg::OnDelete() {
  const RowTag* tag = CurrentTag();
  const int kind = tag ? tag->kind : 0;
  if (kind == kPerson) {
    m_region->RemovePerson(tag->person);
  } else if (kind == kEquipment) {
    m_region->RemoveEquipment(tag->equipment);
  } else if (kind == kSupply) {
    m_region->RemoveSupply(static_cast<CJobSupply*>(tag->load), tag->equipment);
  } else if (kind == kTankMix) {
    m_region->RemoveTankMix(static_cast<CJobTankMix*>(tag->load), tag->equipment);
  } else if (kind == kHarvest) {
    m_job->GetHarvest().SetCrop(false, nullptr);
  } else {
    MessageBox(Tr(u"#10048819:Please select the item to delete.").GetString(),
               Tr(u"#10048720:Setup Operation").GetString(), MB_OK);
  }
  FillGrid();
}

void CJobSetupDlg::OnRowEvent(int row) {
  if (row < 0 || row >= static_cast<int>(m_rows.size())) return;
  // Copied, as FillGrid below clears the vector it comes from.
  const RowTag tag = m_rows[row];
  if ((tag.kind == kSupply || tag.kind == kTankMix) && tag.load) {
    if (RunLoadSetup(*tag.load)) FillGrid();
  } else if (tag.kind == kEquipment && tag.equipment && tag.equipment->GetEquipment() &&
             tag.equipment->GetEquipment()->IsMetered()) {
    CMeteredEquipmentDlg meter(this, tag.equipment);
    // Only a confirmed reading is carried to the equipment record, which supplies the default the
    // next time this equipment is added. Equipment without a meter ignores the double tap.
    if (meter.DoModal() == IDOK) {
      tag.equipment->GetEquipment()->SetLastMeterValue(tag.equipment->m_startMeter);
      tag.equipment->GetEquipment()->SetChanged(true);
      FillGrid();
    }
  }
}

LRESULT CJobSetupDlg::DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  // The grid reports the row in the low word of lParam. The message still goes on to the base
  // class.
  if (msg == kSheetCellDoubleTapped) OnRowEvent(static_cast<int>(LOWORD(lParam)));
  return CCeDialog::DefWindowProc(msg, wParam, lParam);
}

// ---- Metered Equipment and Application Width ---------------------------------------------

CMeteredEquipmentDlg::CMeteredEquipmentDlg(CWnd* parent, CJobEquipment* entry)
    : CCeDialog(IDD_METERED_EQUIPMENT, parent), m_entry(entry) {
  SetTemplate(&kMeteredTemplate);
}

BOOL CMeteredEquipmentDlg::OnInitDialog() {
  CCeDialog::OnInitDialog();
  StretchTemplateToClient(this, kMeteredTemplate, 0, false);
  m_edit.SubclassDlgItem(101, this);
  m_edit.SetNumbersFirst(true);
  CEquipmentRecord* record = m_entry ? m_entry->GetEquipment() : nullptr;
  SetDlgItemText(201, record ? DescOf(record->GetChargeUnitRecord()) : CString());
  ShowDialogNumber(this, 101, m_entry ? m_entry->m_startMeter : 0.0);
  return TRUE;
}

void CMeteredEquipmentDlg::OnOK() {
  // Start and end are set together, so the metered span is zero until the Units Charged dialog
  // enters an ending reading.
  if (m_entry) m_entry->m_startMeter = m_entry->m_endMeter = ReadDialogNumber(this, 101);
  EndDialog(IDOK);
}

// Edits the caller's variable through the pointer, so it must outlive the dialog. It is written
// only in OnOK, and a null pointer shows 0 and stores nothing.
CAppWidthDlg::CAppWidthDlg(CWnd* parent, double* width) : CCeDialog(IDD_APP_WIDTH, parent), m_width(width) {
  SetTemplate(&kAppWidthTemplate);
}

BOOL CAppWidthDlg::OnInitDialog() {
  CCeDialog::OnInitDialog();
  StretchTemplateToClient(this, kAppWidthTemplate, 0, false);
  m_edit.SubclassDlgItem(101, this);
  m_edit.SetNumbersFirst(true);
  ShowDialogNumber(this, 101, m_width ? *m_width : 0.0);
  // Only the label follows the unit system; the number is shown and stored as it is, without
  // conversion.
  SetDlgItemText(103, IsMetric() ? u"m" : u"ft");
  return TRUE;
}

void CAppWidthDlg::OnOK() {
  if (m_width) *m_width = ReadDialogNumber(this, 101);
  EndDialog(IDOK);
}

// ---- Units Charged -----------------------------------------------------------------------

CUnitsChargedDlg::CUnitsChargedDlg(CWnd* parent, CJobRegion* region, CJobBase* job)
    : CCeDialog(IDD_UNITS_CHARGED, parent), m_region(region), m_job(job) {
  SetTemplate(&kUnitsTemplate);
  CreateArialFont(m_normal, -12, FW_NORMAL);
  CreateArialFont(m_bold, -12, FW_BOLD);
}

CUnitsChargedDlg::~CUnitsChargedDlg() = default;

// The Add methods must be called before the dialog opens, since OnInitDialog sizes the grid and
// builds its rows from these lists once. Only pointers are kept, so the entries must live until
// the dialog closes.
void CUnitsChargedDlg::AddPerson(CJobPerson* person) { m_people.push_back(person); }
void CUnitsChargedDlg::AddEquipment(CJobEquipment* equipment) { m_equipment.push_back(equipment); }
// Supplies and tank mixes share one list through their base class; IsTankMix separates them again
// when the rows are built.
void CUnitsChargedDlg::AddEquipmentSupply(CJobSupply* supply, CJobEquipment* equipment) {
  m_loads.emplace_back(supply, equipment);
}
void CUnitsChargedDlg::AddEquipmentTankMix(CJobTankMix* tankMix, CJobEquipment* equipment) {
  m_loads.emplace_back(tankMix, equipment);
}

void CUnitsChargedDlg::SetTextCell(int row, int column, const CString& text, bool bold, bool header) {
  m_grid.SetCellType(row, column, kCellText, 64);
  m_grid.SetCellFont(row, column, static_cast<HFONT>((bold ? m_bold : m_normal).GetSafeHandle()));
  m_grid.SetCellReadOnly(row, column, true);
  m_grid.SetCellBackColour(row, column, header ? GetBackgroundColour() : RGB(255, 255, 255));
  m_grid.SetCellClipText(row, column, false);
  m_grid.SetCellString(row, column, text, false);
}

// Makes the framed, editable cells that Recompute and OnOK read back. Every other cell comes from
// SetTextCell and is read-only.
void CUnitsChargedDlg::SetValueCell(int row, int column, double value) {
  m_grid.SetCellType(row, column, kCellNumber, 0);
  m_grid.SetCellFont(row, column, static_cast<HFONT>(m_normal.GetSafeHandle()));
  m_grid.SetCellReadOnly(row, column, false);
  m_grid.SetCellBackColour(row, column, RGB(255, 255, 255));
  m_grid.SetCellBorders(row, column, kBorderFrame, true);
  m_grid.SetCellBorderColour(row, column, RGB(0x80, 0x80, 0x80));
  m_grid.SetCellAlignment(row, column, DT_RIGHT);
  m_grid.SetCellDecimals(row, column, 2);
  m_grid.SetCellNumber(row, column, value, false);
}

BOOL CUnitsChargedDlg::OnInitDialog() {
  CCeDialog::OnInitDialog();
  StretchTemplateToClient(this, kUnitsTemplate, 0, false);
  CreateGridInPlaceOf(this, 4000, m_grid, 4001);
  const bool charges = !m_people.empty() || !m_equipment.empty();
  const bool supplies = !m_loads.empty();
  // Each section takes a heading and a title row, and each entry a label row and a value row. One
  // person, two equipment entries and one load need 2 + 6 + 2 + 2 = 12 rows. The code below must
  // add exactly this many.
  const int rows = (charges ? 2 : 0) + 2 * static_cast<int>(m_people.size() + m_equipment.size()) + (supplies ? 2 : 0) +
                   2 * static_cast<int>(m_loads.size());
  m_grid.SetSize(std::max(rows, 1), 4);
  m_grid.SetGridLineColour(RGB(255, 255, 255));
  for (int r = 0; r < rows; ++r) m_grid.SetRowHeight(r, kRowHeight, false);
  ShowRowsScroll(m_grid, rows);
  CRect client;
  m_grid.GetClientRect(&client);
  const int quarter = client.Width() / 4;
  for (int c = 0; c < 3; ++c) m_grid.SetColumnWidth(c, quarter, false);
  // The last column takes the remainder of the division: a width of 203 gives 50, 50, 50 and 53.
  m_grid.SetColumnWidth(3, client.Width() - 3 * quarter, false);
  // Must come before the rows are built, because the hours below are summed from GetElapsed.
  if (m_region && m_job && m_job->GetCurrentRegion()) m_job->GetCurrentRegion()->UpdateElapsed();

  // The helpers below share this counter and move it on themselves, so the order of calls decides
  // the layout.
  int row = 0;
  auto titles = [&](const char16_t* const texts[4]) {
    for (int c = 0; c < 4; ++c) {
      SetTextCell(row, c, texts[c] ? Tr(texts[c]) : CString(), false, true);
      m_grid.SetCellAlignment(row, c, DT_RIGHT);
    }
    ++row;
  };
  auto header = [&](const char16_t* text) {
    SetTextCell(row, 0, Tr(text), true, true);
    for (int c = 1; c < 4; ++c) SetTextCell(row, c, CString(), false, true);
    ++row;
  };
  // Only the label row is recorded. The value row has to follow directly, as Recompute, ValueRowOf
  // and OnOK all find it as labelRow + 1.
  auto label = [&](const Row& tag, const CString& text) {
    m_rowTags.push_back(tag);
    m_rowTags.back().labelRow = row;
    SetTextCell(row, 0, text, false, false);
    for (int c = 1; c < 4; ++c) SetTextCell(row, c, CString(), false, false);
    ++row;
  };
  auto withUnit = [](const CString& desc, CRecord* unit) {
    return unit ? desc + u" (" + unit->GetDesc() + u")" : desc;
  };
  if (charges) {
    header(u"#10048723:Charge Units");
    const char16_t* t[4] = {nullptr, u"#10048724:Starting", u"#10048725:Ending", u"#10048726:Used"};
    titles(t);
  }
  for (CJobPerson* person : m_people) {
    Row tag;
    tag.kind = kPerson;
    tag.person = person;
    label(tag, DescOf(person->GetPerson()) + Tr(u"#10048727: (hours)"));
    double seconds = 0;
    for (CJobRegion* r : RunOf(m_region, [&](CJobRegion& x) { return x.FindPerson(person->GetPerson()) != nullptr; }))
      seconds += r->GetElapsed();
    for (int c = 0; c < 3; ++c) SetTextCell(row, c, CString(), false, false);
    // The factor is 1 / 3600 and turns seconds into hours: 5400 seconds show as 1.5.
    SetValueCell(row, 3, seconds * 0.0002777777777777778);
    ++row;
  }
  for (CJobEquipment* equipment : m_equipment) {
    CEquipmentRecord* record = equipment->GetEquipment();
    Row tag;
    tag.kind = kEquipment;
    tag.equipment = equipment;
    label(tag, record ? withUnit(record->GetDesc(), record->GetChargeUnitRecord()) : CString());
    const auto run = RunOf(m_region, [&](CJobRegion& x) { return x.FindEquipment(record) != nullptr; });
    const DWORD charge = record ? record->GetChargeUnitId() : kRecordIdNone;
    // The stored quantity stands unless the charge unit is one of the ids tested below. Those
    // replace it with the covered area or the elapsed hours, summed over the unbroken run of
    // regions that hold this equipment.
    double used = equipment->m_quantity;
    auto areaIn = [&](DWORD unit) {
      double sum = 0;
      for (CJobRegion* r : run) sum += r->GetCoveredArea().ConvertTo(unit).GetValue();
      return sum;
    };
    if (charge == 97) used = areaIn(4);
    if (charge == 96) used = areaIn(2);
    if (charge == 108) used = areaIn(13);
    if (charge == 98) {
      double seconds = 0;
      for (CJobRegion* r : run) seconds += r->GetElapsed();
      used = seconds * 0.0002777777777777778;
    }
    SetTextCell(row, 0, CString(), false, false);
    // The ending reading is derived, not stored: a start of 100 with 12.5 used shows 112.5.
    // Without a meter both reading cells stay blank and read-only, leaving only the used amount to
    // edit.
    if (record && record->IsMetered()) {
      SetValueCell(row, 1, equipment->m_startMeter);
      SetValueCell(row, 2, equipment->m_startMeter + used);
    } else {
      SetTextCell(row, 1, CString(), false, false);
      SetTextCell(row, 2, CString(), false, false);
    }
    SetValueCell(row, 3, used);
    ++row;
  }
  if (supplies) {
    header(u"#10048728:Supplies");
    const char16_t* t[4] = {u"#10048724:Starting", u"#10048729:Added", u"#10048725:Ending", u"#10048726:Used"};
    titles(t);
  }
  for (auto& [load, equipment] : m_loads) {
    Row tag;
    tag.kind = load->IsTankMix() ? kTankMix : kSupply;
    tag.load = load;
    tag.equipment = equipment;
    CRecord* unit = nullptr;
    // Stays 1 for a tank mix, whose rate and quantity share a unit. For a supply it brings the
    // rate to purchase units.
    double conversion = 1.0;
    if (load->IsTankMix()) {
      if (CTankMixRecord* mix = static_cast<CJobTankMix*>(load)->GetTankMix()) unit = mix->GetUnit();
    } else if (CSupplyRecord* supply = static_cast<CJobSupply*>(load)->GetSupply()) {
      unit = supply->GetPurchUnit();
      conversion = supply->GetUnitConversion();
    }
    label(tag, withUnit(DescOf(load->GetRecord()), unit));
    const double starting = load->GetInitialQty();
    double added = load->GetTotalQty() - starting;
    const double area = jobxml::AreaValue(load->GetAreaSinceFill());
    double ending = load->GetCurrentQty();
    // Takes off what was spread since the last fill. With 100 at the start, a total and current
    // quantity of 150, an area of 20, a conversion of 4 and a rate of 10, the use is 20 / 4 * 10 =
    // 50, so ending is 100, added 50 and used 50. A zero conversion skips the step, which avoids
    // the division.
    if (conversion != 0.0) ending -= area / conversion * load->m_expectedRate;
    // If no quantity was ever entered, the computed use is taken as having been added: an ending
    // of -30 becomes 30 added and 0 left, and used stays 30.
    if (ending < 0 && added == 0 && starting == 0) {
      added = -ending;
      ending = 0;
    }
    SetValueCell(row, 0, starting);
    SetValueCell(row, 1, added);
    SetValueCell(row, 2, ending);
    SetValueCell(row, 3, starting + added - ending);
    ++row;
  }
  m_grid.InvalidateCells();
  return TRUE;
}

// Gives null for any row that is not a label, which is how Recompute ignores edits outside the
// value rows.
const CUnitsChargedDlg::Row* CUnitsChargedDlg::RowAtLabel(int labelRow) const {
  for (const Row& r : m_rowTags) {
    if (r.labelRow == labelRow) return &r;
  }
  return nullptr;
}

// Compares plain addresses, so a load must be passed as the same base-class pointer the tag holds.
// Gives -1 when the entry has no row.
int CUnitsChargedDlg::ValueRowOf(const void* entry) const {
  for (const Row& r : m_rowTags) {
    const void* e = r.kind == kPerson ? static_cast<const void*>(r.person)
                    : r.kind == kEquipment ? static_cast<const void*>(r.equipment)
                                           : static_cast<const void*>(r.load);
    if (e == entry) return r.labelRow + 1;
  }
  return -1;
}

// Takes the cell the user changed as fixed and adjusts the others. A person has a single value, so
// nothing depends on it.
void CUnitsChargedDlg::Recompute(int valueRow, int column) {
  const Row* tag = RowAtLabel(valueRow - 1);
  if (tag == nullptr || tag->kind == kPerson) return;
  double v[4] = {0, 0, 0, 0};
  for (int c = 0; c < 4; ++c) m_grid.GetCellNumber(valueRow, c, v[c], false);
  if (tag->kind == kEquipment) {
    // Changing a reading changes the use: start 100 and end 130 give 30 used. Changing the use
    // moves the ending reading instead, and the start is never derived.
    if (column == 1 || column == 2) v[3] = v[2] - v[1];
    if (column == 3) v[2] = v[1] + v[3];
    const bool metered = tag->equipment->GetEquipment() && tag->equipment->GetEquipment()->IsMetered();
    if (metered) {
      m_grid.SetCellNumber(valueRow, 2, v[2], true);
    }
    m_grid.SetCellNumber(valueRow, 3, v[3], true);
    return;
  }
  // Keeps starting + added = ending + used. A new starting or added amount moves the ending and
  // leaves the use alone; a new ending moves the use.
  if (column == 0 || column == 1) v[2] = v[0] + v[1] - v[3];
  if (column == 2) v[3] = v[0] + v[1] - v[2];
  if (column == 3) {
    v[2] = v[0] + v[1] - v[3];
    // More used than was on hand means more must have been added. With 10 at the start, none added
    // and 25 used, ending comes to -15, so added becomes 15 and ending 0.
    if (v[2] < 0) {
      v[1] -= v[2];
      v[2] = 0;
    }
  }
  for (int c = 0; c < 4; ++c) m_grid.SetCellNumber(valueRow, c, v[c], true);
}

LRESULT CUnitsChargedDlg::DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  // The low word holds the row and the high word the column of the stored value.
  if (msg == kSheetValueStored && !s_unitsGuard) {
    s_unitsGuard = true;
    Recompute(static_cast<int>(LOWORD(lParam)), static_cast<int>(HIWORD(lParam)));
    s_unitsGuard = false;
  }
  return CCeDialog::DefWindowProc(msg, wParam, lParam);
}

void CUnitsChargedDlg::OnOK() {
  if (!UpdateData(TRUE)) return;
  // Brings a cell still being edited into the grid before the values are read below.
  m_grid.CommitCurrentEdit(true);
  for (const Row& tag : m_rowTags) {
    const int r = tag.labelRow + 1;
    double v[4] = {0, 0, 0, 0};
    for (int c = 0; c < 4; ++c) m_grid.GetCellNumber(r, c, v[c], true);
    if (tag.kind == kPerson) {
      // The edited hours are a total for the whole run of regions shown, so they are handed over
      // for distribution, not stored on this one entry.
      CJobRegion::DistributePersonHours(m_region, tag.person, v[3]);
    } else if (tag.kind == kEquipment) {
      CEquipmentRecord* record = tag.equipment->GetEquipment();
      // The ending reading goes to the equipment record, from where OnEquipment takes it as the
      // next starting value.
      if (record && record->IsMetered()) {
        record->SetLastMeterValue(v[2]);
        record->SetChanged(true);
        tag.equipment->m_startMeter = v[1];
        tag.equipment->m_endMeter = v[2];
        tag.equipment->m_quantity = v[2] - v[1];
      }
      CJobRegion::DistributeEquipmentCharge(m_region, tag.equipment, v[3]);
    } else {
      CJobLoad* load = tag.load;
      load->SetInitialQty(v[0]);
      // Only the difference from the total already recorded becomes a fill, so confirming
      // unchanged numbers adds none. With a recorded total of 150, cells of 100 and 70 add 20; a
      // lowered amount gives a negative fill.
      const double delta = v[0] + v[1] - load->GetTotalQty();
      if (delta != 0.0) load->AddFill(delta, load->GetCurrentQty(), load->GetAreaSinceFill(), load->m_expectedRate);
      // Loads pass on the ending quantity in v[2], whereas people and equipment pass the used
      // amount in v[3].
      if (tag.kind == kSupply)
        CJobRegion::DistributeSupplyUse(m_region, static_cast<CJobSupply*>(load), tag.equipment, v[2]);
      else
        CJobRegion::DistributeTankMixUse(m_region, static_cast<CJobTankMix*>(load), tag.equipment, v[2]);
    }
  }
  EndDialog(IDOK);
}
