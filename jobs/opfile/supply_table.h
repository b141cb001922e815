// The job's supply table: for every equipment, container and supply (or tank
// mix) that the job uses, what was in the container at the start, what was
// added, what is in it now and the covered areas at which it started, was
// last filled and stands now. The supply and tank-mix entries of all regions
// that load the same combination share one item.
//
// Items are shared pointers: an entry of an earlier region holds a weak
// reference, so an item removed from the table is seen as gone (quantities 0)
// instead of dangling.
//
// When a job is finished the quantity left in every container is remembered
// in the project's "supplytable.xml"; the next job that loads the same supply
// into the same container starts with it.
#pragma once

#include <memory>
#include <vector>

#include "foundation/records/quantity.h"
#include "foundation/records/record.h"

class CJobBase;
class CXmlNode;

class CSupplyTableItem {
 public:
  CSupplyTableItem(DWORD equipmentId, DWORD containerId, DWORD supplyId);

  DWORD GetEquipmentId() const { return m_equipmentId; }
  DWORD GetContainerId() const { return m_containerId; }
  DWORD GetSupplyId() const { return m_supplyId; }

  // Working width in display length units (feet, or metres when metric).
  double GetWidth() const { return m_width; }
  void SetWidth(double width) { m_width = width; }

  const CQuantity& GetStartArea() const { return m_startArea; }
  const CQuantity& GetFillStartArea() const { return m_fillStartArea; }
  const CQuantity& GetStopArea() const { return m_stopArea; }
  // Start, fill-start and stop area.
  void SetStartArea(const CQuantity& area);
  // Fill-start and stop area.
  void SetFillStartArea(const CQuantity& area);
  void SetStopArea(const CQuantity& area);

  double GetInitialQty() const { return m_initialQty; }
  double GetTotalQty() const { return m_totalQty; }
  double GetCurrentQty() const { return m_currentQty; }
  // Shifts total and current quantity by the change of the initial quantity.
  void SetInitialQty(double quantity);
  void SetTotalQty(double quantity) { m_totalQty = quantity; }
  void SetCurrentQty(double quantity) { m_currentQty = quantity; }

 private:
  DWORD m_equipmentId;
  DWORD m_containerId;
  DWORD m_supplyId;
  double m_width = 0.0;
  CQuantity m_startArea;
  CQuantity m_fillStartArea;
  CQuantity m_stopArea;
  double m_initialQty = 0.0;
  double m_totalQty = 0.0;
  double m_currentQty = 0.0;
};

using CSupplyTableItemPtr = std::shared_ptr<CSupplyTableItem>;

class CSupplyTable {
 public:
  // The job gives the project folder and the Tank Mixes list; null for none.
  explicit CSupplyTable(CJobBase* job = nullptr) : m_job(job) {}
  CSupplyTable(const CSupplyTable&) = delete;
  CSupplyTable& operator=(const CSupplyTable&) = delete;

  void SetJob(CJobBase* job) { m_job = job; }

  // The first item with these ids; a new item, starting with the remembered
  // quantity, when there is none.
  CSupplyTableItem* FindOrAdd(DWORD equipmentId, DWORD containerId, DWORD supplyId);
  CSupplyTableItemPtr FindOrAddShared(DWORD equipmentId, DWORD containerId, DWORD supplyId);
  // The first item with these ids, or null.
  CSupplyTableItem* Find(DWORD equipmentId, DWORD containerId, DWORD supplyId) const;
  // Unlinks and releases the item; nothing when it is not in the table.
  void Remove(CSupplyTableItem* item);
  void RemoveAll();

  void SetStartAreaAll(const CQuantity& area);
  void SetStopAreaAll(const CQuantity& area);

  // Remembers every item's current quantity (0 when negative) in the
  // project's "supplytable.xml"; false, with the file error, when the file
  // cannot be written.
  bool SaveRemainingQuantities();
  // The quantity remembered for the combination, 0 when none.
  double ReadRememberedQuantity(DWORD equipmentId, DWORD containerId, DWORD supplyId) const;

  // The "supplyop_table" element.
  void WriteXml(CXmlNode& element) const;
  void ReadXml(CXmlNode& element);

  int GetCount() const { return static_cast<int>(m_items.size()); }
  CSupplyTableItem* GetItem(int index) const { return m_items[index].get(); }
  CSupplyTableItemPtr GetShared(const CSupplyTableItem* item) const;
  const std::vector<CSupplyTableItemPtr>& GetItems() const { return m_items; }
  // The error text of the last failed save.
  const CString& GetErrorText() const { return m_errorText; }

 private:
  bool IsTankMixId(DWORD id) const;
  CString GetFilePath() const;

  CJobBase* m_job;
  std::vector<CSupplyTableItemPtr> m_items;
  CString m_errorText;
};
