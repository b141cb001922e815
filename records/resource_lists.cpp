/*
 * Keeps the table of built-in entries and runs a project's lists from opening the resource file to
 * saving it. The constructor reads the file, settles which "vls" element to use and seeds the
 * built-in entries when there is none. Each list then loads on first use from m_attached and
 * m_projectRoot, and SaveAll writes the loaded ones back into those elements before the project
 * file is written. A raised m_listsChanged makes the destructor save. The file-level pointer to
 * the current lists lets unit lookups reach the open project's units.
 */
#include "records/resource_lists.h"

#include <vector>

#include "foundation/text/file_utils.h"
#include "foundation/text/translate.h"
#include "platform/files.h"
#include "foundation/timers/timer_service.h"
#include "platform/window.h"
#include "records/list_dialogs.h"
#include "foundation/text/tr.h"

namespace {

// List kinds of the built-in table.
enum BuiltinKind {
  // The number ties a group in BuiltinGroups to its list in SeedDefaults. A kind without a group,
  // such as kKindPests, simply seeds nothing.
  kKindUnits = 1,
  kKindAction = 2,
  kKindPests = 3,
  kKindChargeUnits = 4,
  kKindIconGroups = 5,
  kKindNoteTypes = 6,
  kKindGrowthStages = 7,
  kKindSoilConditions = 8,
  kKindSoilTypes = 9,
  kKindAppMethods = 10,
  kKindSkyConditions = 11,
  kKindWindDirection = 12,
  kKindSupplyTypes = 14,
  kKindCommodities = 19,
};

// An entry's id is firstId plus its position in texts, so the order is part of the data. A text
// put in the middle would shift the ids after it, and records already saved under those ids would
// no longer match the table; new texts belong at the end. With groups 32 apart, a longer group
// would run into the next one's ids.
struct BuiltinGroup {
  int kind;
  DWORD firstId;
  std::vector<const char16_t*> texts;
};

// Thirteen groups; group n numbers its entries from 32 * n (the units from 1).
const std::vector<BuiltinGroup>& BuiltinGroups() {
  static const std::vector<BuiltinGroup> groups = {
      {kKindUnits, 1,
       {u"#10048569:kg", u"#10048572:hectares", u"#10048571:head", u"#10048570:acres", u"#10048573:bags",
        u"#10048574:bushels", u"#10048575:each", u"#10048576:gallons", u"#10048577:lbs", u"#10048578:pop",
        u"#10048579:quarts", u"#10048580:tons", u"#10048888:dekares", u"#10048889:sq feet", u"#10048890:sq meters",
        u"#10048891:feet", u"#10048610:miles", u"#10048892:meters", u"#10048893:kilometers"}},
      {kKindAction, 32,
       {u"#10048581:baled", u"#10048582:chiseled", u"#10048583:combined", u"#10048584:culti-pack",
        u"#10048585:disked", u"#10048586:dragged", u"#10048587:dried", u"#10048588:drilled", u"#10048589:dug",
        u"#10048590:field cultivated", u"#10048591:ground", u"#10048592:harrowed", u"#10048593:harvested",
        u"#10048594:hauled", u"#10048595:hoed", u"#10048596:knifed", u"#10048597:loaded", u"#10048598:mowed",
        u"#10048599:planted", u"#10048600:plowed", u"#10048601:raked", u"#10048602:row cultivated",
        u"#10048603:sowed", u"#10048604:spread", u"#10048605:transported", u"#10048606:windrowed"}},
      {kKindNoteTypes, 64, {u"#10048607:Regular", u"#10048608:Farming"}},
      {kKindChargeUnits, 96,
       {u"#10048572:hectares", u"#10048570:acres", u"#10048609:hours", u"#10048610:miles", u"#10048611:loads",
        u"#10048612:fuel used", u"#10048613:tach. hours", u"#10048580:tons", u"#10048614:points X bushels",
        u"#10048574:bushels", u"#10048615:bales", u"#10048576:gallons", u"#10048888:dekares"}},
      {kKindWindDirection, 128,
       {u"#10048616:North", u"#10048617:North-northeast", u"#10048618:Northeast", u"#10048619:East-northeast",
        u"#10048620:East", u"#10048621:East-southeast", u"#10048622:Southeast", u"#10048623:South-southeast",
        u"#10048624:South", u"#10048625:South-southwest", u"#10048626:Southwest", u"#10048627:West-southwest",
        u"#10048628:West", u"#10048629:West-northwest", u"#10048630:Northwest", u"#10048631:North-northwest"}},
      {kKindSkyConditions, 160,
       {u"#10048632:Cloudy", u"#10048633:Partly Cloudy", u"#10048634:Mostly Cloudy", u"#10048635:Sunny",
        u"#10048636:Partly Sunny", u"#10048637:Mostly Sunny", u"#10048638:Hazy", u"#10048639:Overcast",
        u"#10048640:Rainy", u"#10048641:Clear"}},
      {kKindAppMethods, 192,
       {u"#10048642:Pre-emergence", u"#10048643:Pre-plant incorporated", u"#10048644:Post-emergence"}},
      {kKindSoilConditions, 224, {u"#10048645:Wet", u"#10048646:Dry"}},
      {kKindSoilTypes, 256,
       {u"#10048647:Sandy", u"#10048648:Sandy Loam", u"#10048649:Clay", u"#10048650:Clay Loam", u"#10048651:Loam",
        u"#10048652:Silt"}},
      {kKindGrowthStages, 288, {u"#10048653:Seedling"}},
      {kKindCommodities, 320, {u"#10048693:Corn", u"#10048694:Soybeans", u"#10048695:Wheat", u"#10048696:Oats"}},
      {kKindSupplyTypes, 352,
       {u"#10048849:Seed", u"#10048850:Other Chemical", u"#10048851:Fuel", u"#10048852:Feed",
        u"#10048853:Fertilizer/Lime", u"#10048854:Herbicide", u"#10048855:Insecticide", u"#10048856:Fungicide",
        u"#10048857:Adjuvant", u"#10048858:Growth Regulator", u"#10048859:Nematicide", u"#10048860:Rodenticide"}},
      {kKindIconGroups, 384,
       {u"#10052619:Tractors", u"#10052620:Land Preparation", u"#10052622:Application", u"#10052623:Harvesting",
        u"#10052624:Hauling/Transport", u"#10052625:Farm Maintenance", u"#10057095:Other",
        u"#10057096:Baling/Forage", u"#10052621:Planting/Seeding"}},
  };
  return groups;
}

std::vector<BuiltinListEntry>& BuiltinTable() {
  static std::vector<BuiltinListEntry> table;
  return table;
}

// Not owned. The destructor of the lists resets it, so it does not outlive the object it points
// to.
CResourceLists* g_currentLists = nullptr;
OperationTypeAddedHook g_operationTypeAdded = nullptr;

// Called back by the unit table code. It asks for the list anew each time, so the units load on
// first need and again after Attach has cleared them.
CUnitTable* CurrentProjectUnits() { return g_currentLists ? g_currentLists->GetUnitList() : nullptr; }

// The main window's wait cursor while the lists load or save.
class CListsWaitCursor {
 public:
  // The decision is kept in m_show so that the destructor restores a cursor only if this object
  // replaced one. Without a main window neither the cursor nor the message queue is touched. The
  // system wait cursor is shared and needs no release.
  CListsWaitCursor() : m_show(AfxGetMainWnd() != nullptr) {
    if (m_show) {
      m_old = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
      PumpPendingMessages();
    }
  }
  ~CListsWaitCursor() {
    if (m_show) SetCursor(m_old);
  }

 private:
  bool m_show;
  HCURSOR m_old = nullptr;
};

// Pounds per bushel and standard moisture of the seeded commodities.
void PresetCommodity(CCommodityRecord& commodity) {
  struct Preset {
    const char16_t* name;
    double unitConv;
    double dryMoisture;
  };
  static constexpr Preset kPresets[] = {
      {u"#10048693:Corn", 56.0, 15.0},
      {u"#10048694:Soybeans", 60.0, 13.0},
      {u"#10048695:Wheat", 60.0, 13.5},
      {u"#10048696:Oats", 32.0, 14.0},
  };
  // These values stay for a commodity whose description matches no preset.
  double unitConv = 60.0;
  double dryMoisture = 14.0;
  for (const Preset& preset : kPresets) {
    // The description was translated when the table was built and the preset name is translated
    // now, so both must be in the same language. After a change of language without a new
    // InitBuiltinListEntries, Corn would miss its preset and get 60 and 14 instead of 56 and 15.
    if (platform::EqualsNoCase(commodity.GetDesc().view(), std::u16string_view(TranslateText(preset.name)))) {
      unitConv = preset.unitConv;
      dryMoisture = preset.dryMoisture;
      break;
    }
  }
  commodity.SetUnitConv(unitConv);
  commodity.SetDryMoisture(dryMoisture);
  commodity.SetChanged(true);
}

}  // namespace

void InitBuiltinListEntries() {
  std::vector<BuiltinListEntry>& table = BuiltinTable();
  // Starting from empty keeps a second call from doubling the entries. References to entries taken
  // earlier are invalid from here on.
  table.clear();
  for (const BuiltinGroup& group : BuiltinGroups()) {
    // For example, the wind directions start at 128, so North is 128, North-northeast 129 and
    // North-northwest, the sixteenth, 143.
    DWORD id = group.firstId;
    for (const char16_t* text : group.texts) table.push_back({Tr(text), group.kind, id++});
  }
  // Ids 16 to 18 belong to the built-in time units (seconds, minutes, hours).
  // Feet, miles and meters take the ids of their built-in units instead, so
  // the built-in merge finds them rather than renaming them to time units.
  static const struct {
    DWORD seeded;
    DWORD builtIn;
  } kBuiltInUnitIds[] = {{16, 416}, {17, 417}, {18, 29}};
  // Feet is the sixteenth unit text and so was numbered 16; it becomes 416. Miles goes from 17 to
  // 417 and meters from 18 to 29, while kilometers keeps 19. The new ids are free: the icon groups
  // end at 392 and the units at 19. Nine more unit texts would fit before one reached 29.
  for (BuiltinListEntry& entry : table) {
    if (entry.kind != kKindUnits) continue;
    for (const auto& ids : kBuiltInUnitIds)
      if (entry.id == ids.seeded) entry.id = ids.builtIn;
  }
}

const std::vector<BuiltinListEntry>& GetBuiltinListEntries() {
  if (BuiltinTable().empty()) InitBuiltinListEntries();
  return BuiltinTable();
}

// ---- construction ---------------------------------------------------------------

CResourceLists::CResourceLists(const CString& path, CXmlNode* attachedElement)
    : m_attached(attachedElement),
      m_clients(Tr(u"#10048761:Clients"), u"client", false),
      m_commodities(Tr(u"#10048730:Commodities"), u"commodity", false),
      m_crops(Tr(u"#10048731:Crops"), u"crop", false),
      m_equipment(Tr(u"#10048732:Equipment"), u"equipment", false),
      m_farms(Tr(u"#10048760:Farms"), u"farm", false),
      m_fields(Tr(u"#10048733:Fields"), u"field", false),
      m_people(Tr(u"#10048734:People"), u"people", false),
      m_supplies(Tr(u"#10048735:Supplies"), u"supply", false),
      m_tankMixes(Tr(u"#10053481:Tank Mixes"), u"tankmix", false),
      m_iconGroups(Tr(u"#10048736:Icon Groups"), u"icongroup", true),
      m_supplyTypes(Tr(u"#10048737:Supply Types"), u"supply_type", true),
      m_operationTypes(Tr(u"#10048738:Operation Types"), u"optype", true),
      m_chargeUnits(Tr(u"#10048739:Charge Units"), u"charge_unit", true),
      m_actions(Tr(u"#10048740:Action"), u"action", true),
      m_growthStages(Tr(u"#10048741:Growth Stages"), u"growth_stage", true),
      m_appMethods(Tr(u"#10048742:Application Methods"), u"app_method", true),
      m_soilConditions(Tr(u"#10048743:Soil Conditions"), u"soil_condition", true),
      m_soilTypes(Tr(u"#10048744:Soil Types"), u"soil_type", true),
      m_windDirs(Tr(u"#10048745:Wind Direction"), u"wind_dir", true),
      m_skyConditions(Tr(u"#10048746:Sky Conditions"), u"sky_condition", true),
      m_noteTypes(Tr(u"#10048747:Note Types"), u"note_type", true),
      m_pests(Tr(u"#10048748:Pests"), u"pest", true),
      m_carriers(Tr(u"#10048749:Carriers"), u"carrier", true),
      m_units(Tr(u"#10048750:Units"), u"unit", true),
      m_quickNotes(Tr(u"#10054773:Quick Notes"), u"quick_note", true) {
  // The lists are only named at this point. Their getters load from m_projectRoot, so no getter
  // may be called until the root is settled below.
  m_path = path;
  // The plain kinds and the units edit through the list item setup dialog.
  EnsureListItemSetupDialog();
  CListsWaitCursor wait;
  // Load also fails for a missing file, which is normal for a new project, so only an existing
  // file is copied. The FALSE lets the copy replace an earlier one. A failed load does not stop
  // here: whatever was read is still searched for a "vls" element.
  if (!m_document.Load(m_path, true) && FileExists(m_path)) {
    // A damaged file is reported and kept aside before anything overwrites it.
    CopyFileW(m_path, m_path + u".bad", FALSE);
  }
  for (CXmlNode* child : m_document.GetRoot()->GetChildren()) {
    if (!child->IsAttribute() && child->GetName() && platform::EqualsNoCase(child->GetName(), u"vls")) {
      m_projectRoot = child;
      break;
    }
  }
  // This has to come before any list loads, because loaded records keep pointers to their nodes
  // and the cut nodes are removed here.
  if (m_projectRoot != nullptr) DropCutRecords(m_document, *m_projectRoot);
  if (m_projectRoot == nullptr) {
    // A new file, or one that is unreadable or not ours: a fresh "vls" that
    // replaces whatever was read (the document must keep one top element).
    m_document.GetRoot()->Clear();
    m_projectRoot = m_document.GetRoot()->AddChild(u"vls");
    // Seeding goes through the getters, so it needs the new m_projectRoot set just above.
    SeedDefaults();
  }
  // The project goes first so that its id can be passed on: with 5 in the project and none in the
  // job, the job's element receives 5. If both have one, the job's is what m_projectId holds
  // afterwards.
  ExchangeProjectId(*m_projectRoot);
  if (m_attached) ExchangeProjectId(*m_attached);
}

CResourceLists::~CResourceLists() {
  // Withdrawing the pointer first stops unit lookups from reaching an object that is going away.
  // Lists that another project has since installed are left in place. The save follows in the
  // body, while the lists and the document still exist.
  if (g_currentLists == this) SetCurrentResourceLists(nullptr);
  SaveIfChanged();
}

// Works in both directions: an element with a "prjid" sets m_projectId, and one without is given
// the current value.
void CResourceLists::ExchangeProjectId(CXmlNode& element) {
  if (CXmlNode* prjid = element.FindChild(u"prjid"))
    m_projectId = ParseRecordId(prjid->GetText());
  else
    element.AddValue(u"prjid", FormatRecordId(m_projectId), true);
}

void DropCutRecords(const CXmlDocument& document, CXmlNode& vls) {
  // Nodes to drop are gathered first and removed afterwards, since removing them inside the loop
  // would change the children being walked.
  std::vector<CXmlNode*> cutLists;
  for (CXmlNode* list : vls.GetChildren()) {
    // A list the cut did not reach is skipped, so one that was written whole but empty stays.
    if (list->IsAttribute() || !document.IsCut(list)) continue;
    std::vector<CXmlNode*> cutRecords;
    for (CXmlNode* record : list->GetChildren())
      if (!record->IsAttribute() && document.IsCut(record)) cutRecords.push_back(record);
    for (CXmlNode* record : cutRecords) list->RemoveChild(record);
    // If the file ends inside the third of three clients, two remain and the list stays; if it
    // ends inside the first, the list is now empty and goes too. Attributes are children as well,
    // so a list that has one is kept.
    if (list->GetChildren().IsEmpty()) cutLists.push_back(list);
  }
  for (CXmlNode* list : cutLists) vls.RemoveChild(list);
}

// ---- attaching, loading and saving ---------------------------------------------

std::vector<CRecordListBase*> CResourceLists::AllLists() {
  // Saving, clearing, loading all and finding by name all walk this vector, so a new list member
  // must be added here or they will pass it by. The pointers are to members and stay good as long
  // as this object.
  return {&m_clients,       &m_commodities,    &m_crops,      &m_equipment,     &m_farms,      &m_fields,
          &m_people,        &m_supplies,       &m_tankMixes,  &m_iconGroups,    &m_supplyTypes, &m_operationTypes,
          &m_chargeUnits,   &m_actions,        &m_growthStages, &m_appMethods,  &m_soilConditions, &m_soilTypes,
          &m_windDirs,      &m_skyConditions,  &m_noteTypes,  &m_pests,         &m_carriers,
          static_cast<CRecordListBase*>(&m_units), &m_quickNotes};
}

CRecordListBase* CResourceLists::GetListByElementName(const CString& elementName) {
  for (CRecordListBase* list : AllLists()) {
    if (list->GetElementName() != elementName) continue;
    // Equipment has its own getter because loading it also adds an extra choice, which the plain
    // load below would leave out.
    if (list == &m_equipment) return GetEquipmentList();
    if (!list->IsLoaded()) {
      list->SetOwner(this);
      list->LoadFromXml(m_attached, m_projectRoot);
    }
    return list;
  }
  return nullptr;
}

void CResourceLists::Attach(CXmlNode* element) {
  // The order matters: the lists must be saved while they still belong to the old element, then
  // cleared, and only then may m_attached change. Record pointers taken from the lists before this
  // call must not be used after it.
  SaveAll(false);
  for (CRecordListBase* list : AllLists())
    if (list->IsLoaded()) list->Clear();
  // The element is not owned. Later saves, including the one in the destructor, write into it, so
  // its document must live until another Attach or the end of this object.
  m_attached = element;
  if (m_attached) ExchangeProjectId(*m_attached);
}

void CResourceLists::LoadAll() {
  CListsWaitCursor wait;
  // Lists already loaded are skipped, which keeps their unsaved edits. Going by name rather than
  // calling LoadFromXml directly gives equipment its extra entry.
  for (CRecordListBase* list : AllLists())
    if (!list->IsLoaded()) GetListByElementName(list->GetElementName());
  m_listsChanged = false;
}

bool CResourceLists::SaveAll(bool saveFile) {
  CListsWaitCursor wait;
  // This step comes before the file is written, because the file receives only what the document
  // holds. Lists not yet loaded have nothing to write, and their elements stay as they were read.
  // The job's document is updated in memory only; writing its file is left to its holder.
  for (CRecordListBase* list : AllLists())
    if (list->IsLoaded()) list->Save();
  bool written = true;
  // A failed write is reported, and the flag stays so that closing tries again.
  if (saveFile) written = m_document.Save(m_path, true);
  m_listsChanged = !written;
  return written;
}

// With the flag down this returns true without touching the file.
bool CResourceLists::SaveIfChanged() { return m_listsChanged ? SaveAll(true) : true; }

CRecordList<CEquipmentRecord>* CResourceLists::GetEquipmentList() {
  if (!m_equipment.IsLoaded()) {
    // The extra choice is added only right after a load, so it comes back when Attach has cleared
    // the list and the next call loads it again.
    Bind(m_equipment);
    // The "Equipment" choice of the combo boxes: in memory only, never saved.
    m_equipment.Add(Tr(u"#10048732:Equipment"), kRecordIdNone);
  }
  return &m_equipment;
}

// ---- built-in entries ------------------------------------------------------------

void CResourceLists::SeedDefaults() {
  // Filling this array calls every getter in it, so these lists are loaded before the first is
  // seeded. Units stand before commodities because the commodities look up their bushels unit
  // there.
  const std::pair<int, CRecordListBase*> order[] = {
      {kKindIconGroups, GetIconGroupList()},        {kKindSupplyTypes, GetSupplyTypeList()},
      {kKindGrowthStages, GetGrowthStageList()},    {kKindAppMethods, GetAppMethodList()},
      {kKindSoilConditions, GetSoilConditionList()}, {kKindSoilTypes, GetSoilTypeList()},
      {kKindWindDirection, GetWindDirList()},       {kKindSkyConditions, GetSkyConditionList()},
      {kKindNoteTypes, GetNoteTypeList()},          {kKindAction, GetActionList()},
      {kKindChargeUnits, GetChargeUnitList()},      {kKindUnits, GetUnitList()},
      {kKindCommodities, GetCommodityList()},       {kKindPests, GetPestList()},
  };
  for (const auto& [kind, list] : order) {
    // A list that already has records, for example from the attached job, is left as it is.
    if (list->GetCount() > 0) continue;
    const CUnitRecord* bushels = nullptr;
    if (kind == kKindCommodities) bushels = GetUnitList()->FindByDesc(Tr(u"#10048574:bushels"), true);
    for (const BuiltinListEntry& entry : GetBuiltinListEntries()) {
      if (entry.kind != kind) continue;
      // Commodities need the typed Add, since a unit and preset values must be set on the new
      // record. Corn, for instance, gets id 320, the bushels unit, 56 pounds per bushel and 15
      // percent moisture.
      if (kind == kKindCommodities) {
        if (CCommodityRecord* commodity = m_commodities.Add(entry.text, entry.id)) {
          commodity->SetUnit(bushels);
          PresetCommodity(*commodity);
        }
      } else {
        list->AddRecord(entry.text, entry.id);
      }
    }
  }
}

// ---- the current project's lists ---------------------------------------------------

void SetCurrentResourceLists(CResourceLists* lists) {
  g_currentLists = lists;
  // With null the callback is taken out as well, so the unit table no longer asks a project for
  // its units.
  SetCurrentUnitListSource(lists ? &CurrentProjectUnits : nullptr);
}

CResourceLists* GetCurrentResourceLists() { return g_currentLists; }

// There is a single slot, so a new hook replaces the old one. The previous hook is returned so
// that the caller can put it back.
OperationTypeAddedHook SetOperationTypeAddedHook(OperationTypeAddedHook hook) {
  OperationTypeAddedHook previous = g_operationTypeAdded;
  g_operationTypeAdded = hook;
  return previous;
}

// Does nothing while no hook is installed.
void NotifyOperationTypeAdded(const CString& name, CWnd* parent) {
  if (g_operationTypeAdded) g_operationTypeAdded(name, parent);
}
