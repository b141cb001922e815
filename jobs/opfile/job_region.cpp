/*
 * Keeps what was done in each stretch of a job: the people, the equipment and the loads on it,
 * their XML form, and the sharing out of hours, charges and used amounts. Regions link back
 * through m_previous, and a quantity is spread over the unbroken run of regions that hold the same
 * person, machine or load. When an entry is removed, the run ending at the previous region is
 * settled first, by calculation or by a dialog, and then the entry is erased. Entries belong to
 * unique_ptr lists, so pointers to them end with the erase.
 */
#include "jobs/opfile/job_region.h"

#include <algorithm>
#include <functional>

#include "foundation/formats/xml_document.h"
#include "foundation/settings/app_settings.h"
#include "jobs/opfile/job_base.h"
#include "jobs/opfile/job_hooks.h"
#include "jobs/opfile/job_xml.h"
#include "platform/clock.h"
#include "records/resource_lists.h"

using namespace jobxml;

namespace {

// Decides how a leaving entry is settled: true asks the user in a dialog, false works the amounts
// out from areas and times.
bool ConfirmJobQuantities() { return GetAppSettings()->m_userPrefs.m_ConfirmJobQtys; }

// Compares ids and not addresses, so two objects for the same record match. Null matches nothing,
// not even another null.
bool SameRecord(const CRecord* a, const CRecord* b) { return a != nullptr && b != nullptr && a->GetId() == b->GetId(); }


// The region and its previous regions while `has` holds for them.
std::vector<CJobRegion*> Chain(CJobRegion* from, const std::function<bool(CJobRegion&)>& has) {
  // Newest first, starting with the given region, and ended by the first gap. With a person in
  // regions 4, 3 and 1, a start at 4 gives 4 and 3; region 1 is not reached. The result is empty
  // when the start itself does not qualify.
  std::vector<CJobRegion*> chain;
  for (CJobRegion* region = from; region != nullptr && has(*region); region = region->GetPrevious()) {
    if (std::find(chain.begin(), chain.end(), region) != chain.end()) break;  // a damaged link loops
    chain.push_back(region);
  }
  return chain;
}

// Finds the entry by address and destroys it, so after a true result the caller's pointer must not
// be used any more.
template <typename T>
bool TakeOut(std::vector<std::unique_ptr<T>>& list, const T* entry) {
  auto it = std::find_if(list.begin(), list.end(), [entry](const auto& held) { return held.get() == entry; });
  if (it == list.end()) return false;
  list.erase(it);
  return true;
}

// Compares addresses without reading through the pointer, so callers can test an entry before they
// touch it.
template <typename T>
bool Holds(const std::vector<std::unique_ptr<T>>& list, const T* entry) {
  return std::any_of(list.begin(), list.end(), [entry](const auto& held) { return held.get() == entry; });
}

// Inserted after the last entry with the same container, or at the end.
template <typename T>
T* InsertByContainer(std::vector<std::unique_ptr<T>>& list, std::unique_ptr<T> entry) {
  // With loads in containers 1, 1 and 2, a new load for container 1 becomes the third, which keeps
  // the loads of a container together. The returned pointer stays good when the vector grows
  // later, as the vector moves the owners and not the loads.
  auto at = list.end();
  for (auto it = list.begin(); it != list.end(); ++it) {
    if ((*it)->GetContainerId() == entry->GetContainerId()) at = it + 1;
  }
  return (*list.insert(at, std::move(entry))).get();
}

// Matches by record alone and returns the first hit, whatever container it is in. Supplies and
// tank mixes are looked up in their own lists and are not mixed.
CJobLoad* FindLoadOn(const CJobEquipment* equipment, const CRecord* record, bool tankMix) {
  if (equipment == nullptr || record == nullptr) return nullptr;
  if (tankMix) {
    for (const auto& entry : equipment->GetTankMixes()) {
      if (SameRecord(entry->GetRecord(), record)) return entry.get();
    }
  } else {
    for (const auto& entry : equipment->GetSupplies()) {
      if (SameRecord(entry->GetRecord(), record)) return entry.get();
    }
  }
  return nullptr;
}

}  // namespace

// ---- people, equipment, notes ----------------------------------------------------

void CJobPerson::WriteXml(CXmlNode& element) const {
  AddId(element, u"id", m_person ? m_person->GetId() : kRecordIdNone, true);
  AddReal(element, u"quantity", m_hours);
}

// Reads the hours alone. The person is resolved from the id by CJobRegion::ReadXml, which needs it
// to create the entry.
void CJobPerson::ReadXml(CXmlNode& element) { m_hours = GetReal(&element, u"quantity"); }

CJobSupply* CJobEquipment::InsertSupply(std::unique_ptr<CJobSupply> supply) {
  return InsertByContainer(m_supplies, std::move(supply));
}

CJobTankMix* CJobEquipment::InsertTankMix(std::unique_ptr<CJobTankMix> tankMix) {
  return InsertByContainer(m_tankMixes, std::move(tankMix));
}

bool CJobEquipment::DeleteSupply(CJobSupply* supply) { return TakeOut(m_supplies, supply); }
bool CJobEquipment::DeleteTankMix(CJobTankMix* tankMix) { return TakeOut(m_tankMixes, tankMix); }
bool CJobEquipment::HasSupply(const CJobSupply* supply) const { return Holds(m_supplies, supply); }
bool CJobEquipment::HasTankMix(const CJobTankMix* tankMix) const { return Holds(m_tankMixes, tankMix); }

// Writes one kind of load for one container. The container element is created at the first match,
// so a container without such loads leaves no trace. One with both supplies and tank mixes gets
// two container elements with the same id, each with one list, and the reader accepts that.
template <typename T>
static void WriteLoads(CXmlNode& containers, const std::vector<std::unique_ptr<T>>& loads, DWORD containerId,
                       const char16_t* listName, const char16_t* entryName) {
  CXmlNode* list = nullptr;
  for (const auto& load : loads) {
    if (load->GetContainerId() != containerId) continue;
    if (list == nullptr) {
      CXmlNode* container = containers.AddChild(u"container");
      AddId(*container, u"id", containerId, true);
      list = container->AddChild(listName);
    }
    load->WriteXml(*list->AddChild(entryName));
  }
}

void CJobEquipment::WriteXml(CXmlNode& element) const {
  AddId(element, u"id", m_equipment ? m_equipment->GetId() : kRecordIdNone, true);
  AddReal(element, u"quantity", m_quantity);
  AddReal(element, u"starting_quantity", m_startMeter);
  AddReal(element, u"ending_quantity", m_endMeter);
  if (m_supplies.empty() && m_tankMixes.empty()) return;
  CXmlNode* containers = element.AddChild(u"container_list");
  std::vector<DWORD> written;
  if (m_equipment != nullptr) {
    for (const CEquipmentContainer& container : m_equipment->GetContainers()) {
      // Loads without a container have their own pass at the end; taking them here as well would
      // write them twice.
      if (container.id == kRecordIdNone) continue;
      WriteLoads(*containers, m_supplies, container.id, u"supply_list", u"supply");
      WriteLoads(*containers, m_tankMixes, container.id, u"tankmix_list", u"tankmix");
      written.push_back(container.id);
    }
  }
  // A load whose container has since been removed from the equipment record
  // stays in the job (its quantities and fills are still to be charged):
  // under its own container id, which the reader takes as any other.
  std::vector<DWORD> gone;
  // Collects each container id that the record no longer lists, once. Two loads in a removed
  // container 0x3102 give one entry in gone; with two entries, both loads would be written twice.
  auto note = [&](DWORD id) {
    if (id != kRecordIdNone && std::find(written.begin(), written.end(), id) == written.end() &&
        std::find(gone.begin(), gone.end(), id) == gone.end())
      gone.push_back(id);
  };
  for (const auto& load : m_supplies) note(load->GetContainerId());
  for (const auto& load : m_tankMixes) note(load->GetContainerId());
  for (DWORD id : gone) {
    WriteLoads(*containers, m_supplies, id, u"supply_list", u"supply");
    WriteLoads(*containers, m_tankMixes, id, u"tankmix_list", u"tankmix");
  }
  // Last come the loads that are in no container, under kRecordIdNone.
  WriteLoads(*containers, m_supplies, kRecordIdNone, u"supply_list", u"supply");
  WriteLoads(*containers, m_tankMixes, kRecordIdNone, u"tankmix_list", u"tankmix");
}

template <typename T>
static void ReadLoads(CXmlNode* list, const char16_t* entryName, DWORD equipmentId, DWORD containerId, CJobBase* job,
                      std::vector<std::unique_ptr<T>>& into) {
  if (list == nullptr) return;
  for (CXmlNode* node : list->GetChildren()) {
    if (!IsElement(node, entryName)) continue;
    // Created without a record, which ReadXml has to find. An entry whose record is not found is
    // dropped below, before the table lookup, so it adds no item to the supply table.
    auto entry = std::make_unique<T>(nullptr);
    entry->ReadXml(*node, job);
    // The container id is not part of the load's own element; it comes from the container element
    // around the list.
    entry->SetContainerId(containerId);
    if (entry->GetRecord() == nullptr) continue;
    if (job != nullptr) {
      entry->SetTableItem(job->GetSupplyTable().FindOrAddShared(equipmentId, containerId, entry->GetRecordId()));
    }
    into.push_back(std::move(entry));
  }
}

// Appends to the load lists without clearing them, so it expects a freshly created entry whose
// equipment is already set, as CJobRegion::ReadXml makes it. The equipment's id is part of the key
// for each load's table item.
void CJobEquipment::ReadXml(CXmlNode& element, CJobBase* job) {
  m_quantity = GetReal(&element, u"quantity");
  m_startMeter = GetReal(&element, u"starting_quantity");
  m_endMeter = GetReal(&element, u"ending_quantity");
  const DWORD equipmentId = m_equipment ? m_equipment->GetId() : kRecordIdNone;
  CXmlNode* containers = Child(&element, u"container_list");
  if (containers == nullptr) return;
  for (CXmlNode* container : containers->GetChildren()) {
    if (!IsElement(container, u"container")) continue;
    const DWORD containerId = GetId(container, u"id");
    ReadLoads(Child(container, u"supply_list"), u"supply", equipmentId, containerId, job, m_supplies);
    ReadLoads(Child(container, u"tankmix_list"), u"tankmix", equipmentId, containerId, job, m_tankMixes);
  }
}

void CJobNote::WriteXml(CXmlNode& element) const {
  AddId(element, u"notetype", m_noteType);
  element.AddValue(u"note", m_text, false);
}

void CJobNote::ReadXml(CXmlNode& element) {
  m_noteType = GetId(&element, u"notetype");
  m_text = GetText(&element, u"note");
}

// ---- the region ------------------------------------------------------------------------

CJobRegion::CJobRegion(int id) : m_id(id), m_startArea(ZeroAcres()), m_stopArea(ZeroAcres()) {
  m_startTime = platform::UtcNow();
  // Elapsed time is counted from the last update, so a new region begins counting at its start.
  m_lastUpdate = m_startTime;
}

// Copies the id, areas, times and link. The people, equipment, note and job are left out, so a
// copy begins without entries and has to be given its job separately. Its m_previous points at the
// same earlier region as the original's.
CJobRegion::CJobRegion(const CJobRegion& other)
    : m_id(other.m_id),
      m_startArea(other.m_startArea),
      m_stopArea(other.m_stopArea),
      m_startTime(other.m_startTime),
      m_stopTime(other.m_stopTime),
      m_lastUpdate(other.m_lastUpdate),
      m_elapsed(other.m_elapsed),
      m_previous(other.m_previous) {}

CJobRegion::~CJobRegion() = default;

// Moves the stop area too, so that the covered area restarts at zero. Call it before SetStopArea:
// a start of 5 then a stop of 8 covers 3, while the other order loses the 8.
void CJobRegion::SetStartArea(const CQuantity& area) {
  m_startArea = area;
  m_stopArea = area;
}

void CJobRegion::SetStopArea(const CQuantity& area) { m_stopArea = area; }

CQuantity CJobRegion::GetCoveredArea() const { return Subtract(m_stopArea, m_startArea); }

void CJobRegion::SetStartTime(TimeValue time) { m_startTime = time; }
void CJobRegion::SetStopTime(TimeValue time) { m_stopTime = time; }

// Adds the time since the last update, but none after the stop time. With the last update at 100,
// a stop at 160 and the clock at 200, it adds 60 and sets the mark to 160, so another call adds
// nothing. A clock that was set back takes nothing away.
void CJobRegion::UpdateElapsed() {
  TimeValue now = platform::UtcNow();
  if (m_stopTime != 0 && now > m_stopTime) now = m_stopTime;
  // Only the job's current region is worked in: an earlier one that has no
  // stop time (a file written without it) gains nothing while another runs.
  if (m_stopTime == 0 && m_job != nullptr && m_job->GetCurrentRegion() != this) {
    // The mark moves on although nothing is added. Otherwise the whole idle time would be added at
    // once if this region became current again.
    m_lastUpdate = now;
    return;
  }
  if (now > m_lastUpdate) {
    const TimeValue sum = static_cast<TimeValue>(m_elapsed) + (now - m_lastUpdate);
    // The sum is formed as a TimeValue and held at the largest LONG, so a very long time cannot
    // wrap to a negative one.
    m_elapsed = sum > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<LONG>(sum);
  }
  m_lastUpdate = now;
}

void CJobRegion::ClearEntries() {
  m_people.clear();
  m_equipment.clear();
}

// ---- people ---------------------------------------------------------------------------------

CJobPerson* CJobRegion::AddPerson(CPersonRecord* person) {
  // There is no check for a person who is already in the region: a second call makes a second
  // entry, and FindPerson returns the first.
  if (person == nullptr) return nullptr;
  person->MarkUsed(true);
  m_people.push_back(std::make_unique<CJobPerson>(person));
  return m_people.back().get();
}

CJobPerson* CJobRegion::FindPerson(const CPersonRecord* person) const {
  for (const auto& entry : m_people) {
    if (SameRecord(entry->GetPerson(), person)) return entry.get();
  }
  return nullptr;
}

namespace {
// Each region's part of a quantity charged over a run of regions: by the
// area it covered; by its elapsed time when the run covered no area (work
// that logs no area, such as hauling, still has its hours); the whole to the
// first when neither is known, so that a charge confirmed by the user is
// never dropped.
std::vector<double> ChainShares(const std::vector<CJobRegion*>& chain) {
  // Two regions of 2 and 6 acres get 0.25 and 0.75. With no area but 1800 and 5400 seconds, the
  // result is the same. With neither, the first region, the newest of the run, gets 1 and the
  // others 0. So the shares of a run that is not empty add up to 1.
  std::vector<double> shares(chain.size(), 0.0);
  if (chain.empty()) return shares;
  double area = 0.0, seconds = 0.0;
  for (CJobRegion* r : chain) {
    area += AreaIn(r->GetCoveredArea(), kAcres);
    // A negative elapsed time, which a file could contain, counts as zero here and in the share
    // below, so that the parts still add up to the total.
    seconds += std::max<LONG>(0, r->GetElapsed());
  }
  for (size_t i = 0; i < chain.size(); ++i) {
    if (area > 0.0) shares[i] = AreaIn(chain[i]->GetCoveredArea(), kAcres) / area;
    else if (seconds > 0.0) shares[i] = std::max<LONG>(0, chain[i]->GetElapsed()) / seconds;
  }
  // Put as negations so that a total that is not a number also counts as unknown.
  if (!(area > 0.0) && !(seconds > 0.0)) shares[0] = 1.0;
  return shares;
}
}  // namespace

// Settles the hours of the run that ends at the previous region; this region's own time is not
// part of it. A cancelled dialog returns false with the entry still in place. Without an entry for
// the person in the previous region, there is nothing to settle.
bool CJobRegion::RemovePerson(CJobPerson* entry) {
  if (!Holds(m_people, entry)) return false;
  CJobRegion* previous = m_previous;
  CJobPerson* earlier = previous ? previous->FindPerson(entry->GetPerson()) : nullptr;
  if (earlier != nullptr) {
    if (ConfirmJobQuantities()) {
      if (!GetJobDialogs().ConfirmPerson(*previous, *earlier)) return false;
    } else {
      CPersonRecord* person = entry->GetPerson();
      double seconds = 0.0;
      for (CJobRegion* region : Chain(previous, [person](CJobRegion& r) { return r.FindPerson(person) != nullptr; })) {
        seconds += region->GetElapsed();
      }
      // The total comes from time, but it is spread by area where there is any. Regions of 1800
      // and 5400 seconds give 2 hours; if they covered 3 acres and 1 acre, they get 1.5 and 0.5
      // hours.
      DistributePersonHours(previous, earlier, seconds / 3600.0);
    }
  }
  return TakeOut(m_people, entry);
}

// The entry serves to name the person. The hours of every region in the run are overwritten,
// including any entered before.
void CJobRegion::DistributePersonHours(CJobRegion* region, CJobPerson* entry, double hours) {
  if (region == nullptr || entry == nullptr) return;
  CPersonRecord* person = entry->GetPerson();
  const auto chain = Chain(region, [person](CJobRegion& r) { return r.FindPerson(person) != nullptr; });
  const std::vector<double> shares = ChainShares(chain);
  for (size_t i = 0; i < chain.size(); ++i) chain[i]->FindPerson(person)->m_hours = shares[i] * hours;
}

// ---- equipment ------------------------------------------------------------------------------

CJobEquipment* CJobRegion::AddEquipment(CEquipmentRecord* equipment) {
  if (equipment == nullptr) return nullptr;
  equipment->MarkUsed(true);
  m_equipment.push_back(std::make_unique<CJobEquipment>(equipment));
  if (m_job != nullptr) m_job->WidenOpWidth(equipment->GetDisplayWidth(), false);
  return m_equipment.back().get();
}

CJobEquipment* CJobRegion::FindEquipment(const CEquipmentRecord* equipment) const {
  for (const auto& entry : m_equipment) {
    if (SameRecord(entry->GetEquipment(), equipment)) return entry.get();
  }
  return nullptr;
}

// Settles the charge of the run ending at the previous region, then removes the loads, then the
// entry itself. The order matters: RemoveLoad looks up the entry's equipment and changes its load
// lists, so the entry must still exist.
bool CJobRegion::RemoveEquipment(CJobEquipment* entry) {
  if (!Holds(m_equipment, entry)) return false;
  bool failed = false;
  CJobRegion* previous = m_previous;
  CEquipmentRecord* equipment = entry->GetEquipment();
  CJobEquipment* earlier = previous ? previous->FindEquipment(equipment) : nullptr;
  if (earlier != nullptr) {
    if (!ConfirmJobQuantities()) {
      const auto chain =
          Chain(previous, [equipment](CJobRegion& r) { return r.FindEquipment(equipment) != nullptr; });
      // Stays the charge if the equipment is charged by neither area nor hours. Otherwise it is
      // replaced by the run's covered area in the charge unit, or by its elapsed hours.
      double charge = earlier->m_quantity;
      const DWORD unit = equipment->GetChargeUnitId();
      if (unit == kChargeAcres || unit == kChargeHectares || unit == kChargeDekares) {
        const DWORD areaUnit = unit == kChargeAcres ? kAcres : unit == kChargeHectares ? kHectares : kDekares;
        charge = 0.0;
        for (CJobRegion* r : chain) charge += AreaIn(r->GetCoveredArea(), areaUnit);
      } else if (unit == kChargeHours) {
        double seconds = 0.0;
        for (CJobRegion* r : chain) seconds += r->GetElapsed();
        charge = seconds / 3600.0;
      }
      if (equipment->IsMetered()) {
        // The meter advances by the charge of the whole run, while m_quantity ends up as this
        // region's share of it. From a start of 250, a charge of 3 gives an end of 253, which is
        // also stored in the equipment record as its last reading.
        earlier->m_endMeter = earlier->m_startMeter + charge;
        equipment->SetLastMeterValue(earlier->m_endMeter);
        equipment->SetChanged(true);
        earlier->m_quantity = earlier->m_endMeter - earlier->m_startMeter;
      }
      DistributeEquipmentCharge(previous, earlier, charge);
    } else if (!GetJobDialogs().ConfirmEquipment(*previous, *earlier)) {
      failed = true;
    }
  }
  // Every load leaves with the equipment; a removal the user does not
  // confirm is offered again.
  while (!entry->GetSupplies().empty()) RemoveSupply(entry->GetSupplies().front().get(), entry);
  while (!entry->GetTankMixes().empty()) RemoveTankMix(entry->GetTankMixes().front().get(), entry);
  // Checked after the loads have gone, so a cancelled equipment dialog keeps the entry but not its
  // loads.
  if (failed) return false;
  return TakeOut(m_equipment, entry);
}

void CJobRegion::DistributeEquipmentCharge(CJobRegion* region, CJobEquipment* entry, double charge) {
  if (region == nullptr || entry == nullptr) return;
  CEquipmentRecord* equipment = entry->GetEquipment();
  const auto chain = Chain(region, [equipment](CJobRegion& r) { return r.FindEquipment(equipment) != nullptr; });
  const std::vector<double> shares = ChainShares(chain);
  // FindEquipment cannot return null here, since Chain admitted only regions that have the
  // equipment.
  for (size_t i = 0; i < chain.size(); ++i) chain[i]->FindEquipment(equipment)->m_quantity = shares[i] * charge;
}

// ---- loads ------------------------------------------------------------------------------------

CJobLoad* CJobRegion::AddLoad(std::unique_ptr<CJobLoad> entry, CRecord* record, CJobEquipment* equipment,
                              DWORD containerId, bool carryOver) {
  // Neither record nor equipment may be null from here on; AddSupply and AddTankMix check both
  // before they call.
  record->MarkUsed(true);
  CEquipmentRecord* equipmentRecord = equipment->GetEquipment();
  double width = 0.0;
  // A container with a positive width of its own decides the working width; otherwise the
  // equipment's display width is used.
  CEquipmentContainer* container =
      containerId != kRecordIdNone && equipmentRecord ? equipmentRecord->FindContainer(containerId) : nullptr;
  if (container != nullptr && container->width > 0.0) {
    width = container->width;
  } else if (equipmentRecord != nullptr) {
    width = equipmentRecord->GetDisplayWidth();
  }
  entry->SetJob(m_job);
  entry->SetContainerId(containerId);
  CJobLoad* added;
  // IsTankMix() has to agree with the real type of the entry, because the casts rely on it.
  // Ownership passes to the equipment here, so the code below uses the pointer returned by the
  // insert.
  if (entry->IsTankMix()) {
    added = equipment->InsertTankMix(std::unique_ptr<CJobTankMix>(static_cast<CJobTankMix*>(entry.release())));
  } else {
    added = equipment->InsertSupply(std::unique_ptr<CJobSupply>(static_cast<CJobSupply*>(entry.release())));
  }
  // Outside a job there is no supply table, so the load stays without a table item, quantity
  // carried in or width.
  if (m_job == nullptr) return added;
  const DWORD equipmentId = equipmentRecord ? equipmentRecord->GetId() : kRecordIdNone;
  CSupplyTableItemPtr item = m_job->GetSupplyTable().FindOrAddShared(equipmentId, containerId, record->GetId());
  added->SetTableItem(item);
  // A newly added load starts with what the table says is still in the container: if 40 are left,
  // its initial quantity is 40, and its area is counted from the region's present stop area. A
  // carried-over load keeps the item's start area, and its initial quantity is not set here.
  if (!carryOver && item->GetCurrentQty() > 0.0) added->SetInitialQty(item->GetCurrentQty());
  item->SetWidth(width);
  if (!carryOver) item->SetStartArea(m_stopArea);
  return added;
}

CJobSupply* CJobRegion::AddSupply(CSupplyRecord* supply, CJobEquipment* equipment, DWORD containerId,
                                  bool carryOver) {
  if (supply == nullptr || equipment == nullptr) return nullptr;
  return static_cast<CJobSupply*>(
      AddLoad(std::make_unique<CJobSupply>(supply), supply, equipment, containerId, carryOver));
}

CJobTankMix* CJobRegion::AddTankMix(CTankMixRecord* tankMix, CJobEquipment* equipment, DWORD containerId,
                                    bool carryOver) {
  if (tankMix == nullptr || equipment == nullptr) return nullptr;
  return static_cast<CJobTankMix*>(
      AddLoad(std::make_unique<CJobTankMix>(tankMix), tankMix, equipment, containerId, carryOver));
}

CJobSupply* CJobRegion::FindSupply(const CSupplyRecord* supply, const CJobEquipment* equipment) const {
  return static_cast<CJobSupply*>(FindLoadOn(equipment, supply, false));
}

CJobTankMix* CJobRegion::FindTankMix(const CTankMixRecord* tankMix, const CJobEquipment* equipment) const {
  return static_cast<CJobTankMix*>(FindLoadOn(equipment, tankMix, true));
}

// Takes the expected use since the last fill off the current quantity. With 100 loaded, 20 of
// area, a rate of 2.5 and a factor of 1, 50 remain. A tank mix is worked out without the factor,
// and a supply whose factor is 0 is taken as unused. A shortfall after a real fill is returned as
// a negative number.
double CJobRegion::EstimateRemaining(CJobLoad& entry) {
  const double area = AreaValue(entry.GetAreaSinceFill());
  const double rate = entry.m_expectedRate;
  const double current = entry.GetCurrentQty();
  const double initial = entry.GetInitialQty();
  const double total = entry.GetTotalQty();
  double remaining = current;
  if (entry.IsTankMix()) {
    remaining = current - area * rate;
  } else {
    const double factor = entry.GetConversionFactor();
    if (factor != 0.0) remaining = current - (area / factor) * rate;
  }
  if (remaining < 0.0 && total - initial == 0.0 && initial == 0.0) {
    // Nothing was ever loaded: the shortfall is taken as filled, at the area
    // covered now.
    CSupplyTableItem* item = entry.GetTableItem();
    // This changes the entry: for a shortfall of 50, a fill of 50 is recorded and 0 remains. The
    // total read afterwards by DistributeLoadUse then includes it.
    entry.AddFill(-remaining, 0.0, item ? item->GetStopArea() : ZeroAcres(), rate);
    remaining = 0.0;
  }
  return remaining;
}

// Records the remaining quantity, takes the rest of the total as used and splits that over the run
// in proportion to each region's expected use. The stored results are the actual quantity and the
// actual rate per region.
void CJobRegion::DistributeLoadUse(CJobRegion* region, CJobLoad* entry, CJobEquipment* equipment,
                                   double remaining) {
  if (region == nullptr || entry == nullptr) return;
  entry->AddFill(0.0, remaining, region->GetStopArea(), entry->m_expectedRate);
  const double used = entry->GetTotalQty() - remaining;
  const double factor = entry->GetConversionFactor();
  CEquipmentRecord* equipmentRecord = equipment ? equipment->GetEquipment() : nullptr;
  CRecord* record = entry->GetRecord();
  const bool tankMix = entry->IsTankMix();
  // In the first region the caller's equipment entry is used directly; in earlier regions the
  // entry is found through the equipment record.
  auto loadIn = [&](CJobRegion& r) -> CJobLoad* {
    if (&r == region && equipment != nullptr) return FindLoadOn(equipment, record, tankMix);
    return FindLoadOn(r.FindEquipment(equipmentRecord), record, tankMix);
  };
  const auto chain = Chain(region, [&](CJobRegion& r) { return loadIn(r) != nullptr; });
  // Expected use of each region; a factor of 0 means no use can be worked out.
  auto expectedUse = [&](CJobRegion& r, double& area) {
    area = AreaValue(r.GetCoveredArea());
    if (factor == 0.0 || area <= 0.0) return 0.0;
    return area / factor * loadIn(r)->m_expectedRate;
  };
  double sum = 0.0;
  for (CJobRegion* r : chain) {
    double area;
    sum += expectedUse(*r, area);
  }
  // No area, rate or factor to go by: the actual values stay as they were, and the division by the
  // sum below is avoided.
  if (sum == 0.0) return;
  for (CJobRegion* r : chain) {
    double area;
    const double use = expectedUse(*r, area);
    CJobLoad* load = loadIn(*r);
    // With expected uses of 30 and 70 and 150 really used, the regions get 45 and 105. If the
    // first covered 10 with a factor of 1, its actual rate becomes 4.5.
    load->m_actualQty = use / sum * used;
    load->m_actualRate = area > 0.0 ? load->m_actualQty / area * factor : 0.0;
  }
}

void CJobRegion::DistributeSupplyUse(CJobRegion* region, CJobSupply* entry, CJobEquipment* equipment,
                                     double remaining) {
  DistributeLoadUse(region, entry, equipment, remaining);
}

void CJobRegion::DistributeTankMixUse(CJobRegion* region, CJobTankMix* entry, CJobEquipment* equipment,
                                      double remaining) {
  DistributeLoadUse(region, entry, equipment, remaining);
}

// The entry must not be null; RemoveSupply and RemoveTankMix see to that. The previous region's
// matching load is settled first, and a cancelled dialog returns before anything in this region
// has changed.
bool CJobRegion::RemoveLoad(CJobLoad* entry, CJobEquipment* equipment) {
  const bool tankMix = entry->IsTankMix();
  if (equipment == nullptr) return false;
  if (tankMix ? !equipment->HasTankMix(static_cast<CJobTankMix*>(entry))
              : !equipment->HasSupply(static_cast<CJobSupply*>(entry))) {
    return false;
  }
  CJobRegion* previous = m_previous;
  CJobEquipment* earlierEquipment = previous ? previous->FindEquipment(equipment->GetEquipment()) : nullptr;
  CJobLoad* earlier = FindLoadOn(earlierEquipment, entry->GetRecord(), tankMix);
  if (earlier != nullptr) {
    if (!ConfirmJobQuantities()) {
      DistributeLoadUse(previous, earlier, earlierEquipment, EstimateRemaining(*earlier));
    } else {
      const bool confirmed =
          tankMix ? GetJobDialogs().ConfirmEquipmentTankMix(*previous, *earlierEquipment,
                                                            *static_cast<CJobTankMix*>(earlier))
                  : GetJobDialogs().ConfirmEquipmentSupply(*previous, *earlierEquipment,
                                                           *static_cast<CJobSupply*>(earlier));
      if (!confirmed) return false;
    }
  }
  // Has to follow the settlement, which still reads the earlier load's table item for its stop
  // area, and that can be the same item as this one.
  if (CSupplyTableItem* item = entry->GetTableItem()) {
    item->SetCurrentQty(0.0);
    if (m_job != nullptr) m_job->GetSupplyTable().Remove(item);
  }
  return tankMix ? equipment->DeleteTankMix(static_cast<CJobTankMix*>(entry))
                 : equipment->DeleteSupply(static_cast<CJobSupply*>(entry));
}

bool CJobRegion::RemoveSupply(CJobSupply* entry, CJobEquipment* equipment) { return entry && RemoveLoad(entry, equipment); }

bool CJobRegion::RemoveTankMix(CJobTankMix* entry, CJobEquipment* equipment) {
  return entry && RemoveLoad(entry, equipment);
}

// ---- the region's element --------------------------------------------------------------------

void CJobRegion::WriteXml(CXmlNode& element) {
  AddLong(element, u"id", static_cast<LONG>(m_id), true);
  m_startArea.WriteQuantityXml(element, u"startarea");
  m_stopArea.WriteQuantityXml(element, u"stoparea");
  AddTime(element, u"starttime", m_startTime, false);
  AddTime(element, u"stoptime", m_stopTime, false);
  // Brings the elapsed time up to now before it is written, so saving a region also changes it.
  UpdateElapsed();
  AddLong(element, u"elapsedtime", m_elapsed);
  CXmlNode* people = element.AddChild(u"people_list");
  for (const auto& entry : m_people) entry->WriteXml(*people->AddChild(u"people"));
  CXmlNode* equipment = element.AddChild(u"equipment_list");
  for (const auto& entry : m_equipment) entry->WriteXml(*equipment->AddChild(u"equipment"));
  m_note.WriteXml(*element.AddChild(u"notes"));
}

void CJobRegion::ReadXml(CXmlNode& element) {
  m_id = static_cast<int>(jobxml::GetId(&element, u"id"));
  m_startArea = ReadArea(&element, u"startarea");
  m_stopArea = ReadArea(&element, u"stoparea");
  // A time missing from the file leaves the member alone, so a newly created region keeps its
  // creation time as its start.
  if (CXmlNode* start = Child(&element, u"starttime")) m_startTime = ReadTime(*start, true);
  if (CXmlNode* stop = Child(&element, u"stoptime")) m_stopTime = ReadTime(*stop, true);
  m_elapsed = GetLong(&element, u"elapsedtime");
  // Counting goes on from the moment of reading; otherwise the time since the region was created
  // would be added on top of the elapsed time from the file.
  m_lastUpdate = platform::UtcNow();
  // The region needs its job before it is read: without the job's lists no id can be resolved, and
  // the people and equipment stay empty.
  CResourceLists* lists = m_job ? m_job->GetResourceLists() : nullptr;
  m_people.clear();
  m_equipment.clear();
  if (CXmlNode* people = Child(&element, u"people_list"); people != nullptr && lists != nullptr) {
    for (CXmlNode* node : people->GetChildren()) {
      if (!IsElement(node, u"people")) continue;
      const DWORD id = jobxml::GetId(node, u"id");
      CPersonRecord* person = id == kRecordIdNone ? nullptr : lists->GetPeopleList()->FindById(id);
      if (person == nullptr) continue;
      // Added directly and not through AddPerson, so reading a file does not mark the record as
      // used. Entries with no id, or one the list does not know, were skipped above.
      m_people.push_back(std::make_unique<CJobPerson>(person));
      m_people.back()->ReadXml(*node);
    }
  }
  if (CXmlNode* equipment = Child(&element, u"equipment_list"); equipment != nullptr && lists != nullptr) {
    for (CXmlNode* node : equipment->GetChildren()) {
      if (!IsElement(node, u"equipment")) continue;
      const DWORD id = jobxml::GetId(node, u"id");
      CEquipmentRecord* record = id == kRecordIdNone ? nullptr : lists->GetEquipmentList()->FindById(id);
      if (record == nullptr) continue;
      // Likewise bypasses AddEquipment, so reading a region neither marks the record nor widens
      // the job's working width.
      m_equipment.push_back(std::make_unique<CJobEquipment>(record));
      m_equipment.back()->ReadXml(*node, m_job);
    }
  }
  if (CXmlNode* notes = Child(&element, u"notes")) m_note.ReadXml(*notes);
}

// ---- the region list ----------------------------------------------------------------------------

CJobRegion* CJobRegionList::AddCopy(const CJobRegion& region) {
  m_regions.push_back(std::make_unique<CJobRegion>(region));
  return m_regions.back().get();
}

void CJobRegionList::DeleteAll() { m_regions.clear(); }

// Clears the links to the removed region so that none is left dangling. After pop_back the old
// address is only compared, not read.
void CJobRegionList::DeleteLast() {
  if (m_regions.empty()) return;
  CJobRegion* last = m_regions.back().get();
  m_regions.pop_back();
  for (const auto& region : m_regions) {
    if (region->GetPrevious() == last) region->SetPrevious(nullptr);
  }
}

// Searches by id and not by position: a file may number its regions 40 and 41. With duplicate ids
// the first one is returned.
CJobRegion* CJobRegionList::FindById(int id) const {
  for (const auto& region : m_regions) {
    if (region->GetId() == id) return region.get();
  }
  return nullptr;
}

bool CJobRegionList::Contains(const CJobRegion* region) const { return Holds(m_regions, region); }
