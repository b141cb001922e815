// Operation regions: every change of operation closes the job's current
// region and opens a new one that starts where the last one stopped and
// takes over its people, equipment and loads. A region records its covered
// area, its time, who and what worked in it, and a note.
//
// When a person, an equipment or a load leaves the job in a later region (or
// the job is finished) the hours, charge units and supply use are worked out
// over the chain of earlier regions in which it was present, and spread over
// those regions in proportion to their covered area or expected use.
#pragma once

#include <memory>
#include <vector>

#include "foundation/records/quantity.h"
#include "foundation/records/record.h"
#include "foundation/text/time_utils.h"
#include "jobs/opfile/job_supply.h"

class CEquipmentRecord;
class CJobBase;
class CPersonRecord;
class CSupplyRecord;
class CTankMixRecord;
class CXmlNode;

// Element "people".
class CJobPerson {
 public:
  explicit CJobPerson(CPersonRecord* person) : m_person(person) {}
  virtual ~CJobPerson() = default;

  CPersonRecord* GetPerson() const { return m_person; }
  double m_hours = 0.0;

  void WriteXml(CXmlNode& element) const;
  // Hours from "quantity" (the record comes from the region's reader).
  void ReadXml(CXmlNode& element);

 private:
  CPersonRecord* m_person;
};

// Element "equipment".
class CJobEquipment {
 public:
  explicit CJobEquipment(CEquipmentRecord* equipment) : m_equipment(equipment) {}
  virtual ~CJobEquipment() = default;
  CJobEquipment(const CJobEquipment&) = delete;
  CJobEquipment& operator=(const CJobEquipment&) = delete;

  CEquipmentRecord* GetEquipment() const { return m_equipment; }
  double m_startMeter = 0.0;
  double m_endMeter = 0.0;
  // In the equipment's charge unit.
  double m_quantity = 0.0;

  const std::vector<std::unique_ptr<CJobSupply>>& GetSupplies() const { return m_supplies; }
  const std::vector<std::unique_ptr<CJobTankMix>>& GetTankMixes() const { return m_tankMixes; }
  // Inserts the entry after the last one with the same container, or at the end.
  CJobSupply* InsertSupply(std::unique_ptr<CJobSupply> supply);
  CJobTankMix* InsertTankMix(std::unique_ptr<CJobTankMix> tankMix);
  // Takes the entry out and deletes it; false when it is not on this equipment.
  bool DeleteSupply(CJobSupply* supply);
  bool DeleteTankMix(CJobTankMix* tankMix);
  bool HasSupply(const CJobSupply* supply) const;
  bool HasTankMix(const CJobTankMix* tankMix) const;

  // Writes "container_list" only when there are loads: per container of the
  // record, its supplies and then its tank mixes in separate "container"
  // elements; then the loads without a container. Loads in a container the
  // record no longer has are not written.
  void WriteXml(CXmlNode& element) const;
  // Meters, quantity and the loads; loads whose record is missing are
  // dropped and the others are bound to the job's supply table.
  void ReadXml(CXmlNode& element, CJobBase* job);

 private:
  CEquipmentRecord* m_equipment;
  std::vector<std::unique_ptr<CJobSupply>> m_supplies;
  std::vector<std::unique_ptr<CJobTankMix>> m_tankMixes;
};

// Element "notes".
class CJobNote {
 public:
  DWORD m_noteType = 64;  // the built-in "Regular" note type
  CString m_text;

  void WriteXml(CXmlNode& element) const;
  void ReadXml(CXmlNode& element);
};

// Element "region".
class CJobRegion {
 public:
  explicit CJobRegion(int id = static_cast<int>(kRecordIdNone));
  // Copies id, areas, times, elapsed and the previous region; the lists start
  // empty and the job is cleared.
  CJobRegion(const CJobRegion& other);
  CJobRegion& operator=(const CJobRegion&) = delete;
  virtual ~CJobRegion();

  int GetId() const { return m_id; }
  void SetId(int id) { m_id = id; }
  CJobBase* GetJob() const { return m_job; }
  void SetJob(CJobBase* job) { m_job = job; }
  CJobRegion* GetPrevious() const { return m_previous; }
  void SetPrevious(CJobRegion* region) { m_previous = region; }

  const CQuantity& GetStartArea() const { return m_startArea; }
  const CQuantity& GetStopArea() const { return m_stopArea; }
  // Start and stop area.
  void SetStartArea(const CQuantity& area);
  void SetStopArea(const CQuantity& area);
  // Stop area minus start area.
  CQuantity GetCoveredArea() const;

  TimeValue GetStartTime() const { return m_startTime; }
  TimeValue GetStopTime() const { return m_stopTime; }
  void SetStartTime(TimeValue time);
  void SetStopTime(TimeValue time);
  TimeValue GetLastUpdate() const { return m_lastUpdate; }
  LONG GetElapsed() const { return m_elapsed; }
  void SetElapsed(LONG seconds) { m_elapsed = seconds; }
  // Adds the time since the last update, up to the stop time when it is set.
  void UpdateElapsed();

  CJobNote& GetNote() { return m_note; }
  const CJobNote& GetNote() const { return m_note; }

  // People.
  CJobPerson* AddPerson(CPersonRecord* person);
  bool RemovePerson(CJobPerson* entry);
  CJobPerson* FindPerson(const CPersonRecord* person) const;
  const std::vector<std::unique_ptr<CJobPerson>>& GetPeople() const { return m_people; }
  // Takes every person and equipment entry out without charging anything.
  void ClearEntries();

  // Equipment.
  CJobEquipment* AddEquipment(CEquipmentRecord* equipment);
  bool RemoveEquipment(CJobEquipment* entry);
  CJobEquipment* FindEquipment(const CEquipmentRecord* equipment) const;
  const std::vector<std::unique_ptr<CJobEquipment>>& GetEquipment() const { return m_equipment; }

  // Loads.
  CJobSupply* AddSupply(CSupplyRecord* supply, CJobEquipment* equipment, DWORD containerId, bool carryOver);
  CJobTankMix* AddTankMix(CTankMixRecord* tankMix, CJobEquipment* equipment, DWORD containerId, bool carryOver);
  bool RemoveSupply(CJobSupply* entry, CJobEquipment* equipment);
  bool RemoveTankMix(CJobTankMix* entry, CJobEquipment* equipment);
  CJobSupply* FindSupply(const CSupplyRecord* supply, const CJobEquipment* equipment) const;
  CJobTankMix* FindTankMix(const CTankMixRecord* tankMix, const CJobEquipment* equipment) const;
  // What is left of the load when its expected use since the last fill is
  // taken out; a shortfall with nothing ever loaded becomes an automatic fill.
  static double EstimateRemaining(CJobLoad& entry);

  // Spreading over the chain from `region` (the region itself and its
  // previous regions while they have an entry for the same record).
  static void DistributePersonHours(CJobRegion* region, CJobPerson* entry, double hours);
  static void DistributeEquipmentCharge(CJobRegion* region, CJobEquipment* entry, double charge);
  static void DistributeSupplyUse(CJobRegion* region, CJobSupply* entry, CJobEquipment* equipment, double remaining);
  static void DistributeTankMixUse(CJobRegion* region, CJobTankMix* entry, CJobEquipment* equipment,
                                   double remaining);

  void WriteXml(CXmlNode& element);
  void ReadXml(CXmlNode& element);

 private:
  static void DistributeLoadUse(CJobRegion* region, CJobLoad* entry, CJobEquipment* equipment, double remaining);
  bool RemoveLoad(CJobLoad* entry, CJobEquipment* equipment);
  CJobLoad* AddLoad(std::unique_ptr<CJobLoad> entry, CRecord* record, CJobEquipment* equipment, DWORD containerId,
                    bool carryOver);

  int m_id;
  CQuantity m_startArea;
  CQuantity m_stopArea;
  TimeValue m_startTime = 0;
  TimeValue m_stopTime = 0;
  TimeValue m_lastUpdate = 0;
  LONG m_elapsed = 0;
  std::vector<std::unique_ptr<CJobPerson>> m_people;
  std::vector<std::unique_ptr<CJobEquipment>> m_equipment;
  CJobNote m_note;
  CJobRegion* m_previous = nullptr;
  CJobBase* m_job = nullptr;
};

// The job's regions in the order they were started.
class CJobRegionList {
 public:
  CJobRegionList() = default;
  CJobRegionList(const CJobRegionList&) = delete;
  CJobRegionList& operator=(const CJobRegionList&) = delete;

  // Appends a copy of the region and returns it.
  CJobRegion* AddCopy(const CJobRegion& region);
  void DeleteAll();
  // The last region is deleted; later regions' links to it are cleared.
  void DeleteLast();
  CJobRegion* FindById(int id) const;
  int GetCount() const { return static_cast<int>(m_regions.size()); }
  // 0-based.
  CJobRegion* GetAt(int index) const { return m_regions[index].get(); }
  CJobRegion* GetLast() const { return m_regions.empty() ? nullptr : m_regions.back().get(); }
  bool Contains(const CJobRegion* region) const;

 private:
  std::vector<std::unique_ptr<CJobRegion>> m_regions;
};
