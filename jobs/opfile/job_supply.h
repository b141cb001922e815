// The supplies and tank mixes loaded on an equipment entry of an operation
// region, and the fills that add quantity to their container.
//
// A supply is bought in a purchase unit and applied in a distribution unit;
// the supply record's conversion factor gives the distribution units in one
// purchase unit. Container quantities are in purchase units, rates in
// distribution units per area unit. Tank mixes have one unit.
//
// The quantities in the container live in the job's supply table, one item
// per equipment, container and supply, shared by the entries of all regions.
#pragma once

#include <memory>
#include <vector>

#include "foundation/records/quantity.h"
#include "foundation/records/record.h"
#include "jobs/opfile/supply_table.h"

class CCarrierRecord;
class CJobBase;
class CRecord;
class CSupplyRecord;
class CTankMixRecord;
class CUnitRecord;
class CXmlNode;

// Element "fill".
class CJobFill {
 public:
  CJobFill();

  double m_quantity = 0.0;
  CQuantity m_startArea;
  CQuantity m_stopArea;
  double m_actualRate = 0.0;
  // Kept as read; fills made here hold 0x80000000.
  DWORD m_attrId = kRecordIdNone;
  // The fill before this one of the same supply in the same container.
  std::shared_ptr<CJobFill> m_previous;

  void WriteXml(CXmlNode& element) const;
  void ReadXml(CXmlNode& element);
};

using CJobFillPtr = std::shared_ptr<CJobFill>;

// What supply and tank-mix entries have in common.
class CJobLoad {
 public:
  virtual ~CJobLoad() = default;
  CJobLoad(const CJobLoad&) = delete;
  CJobLoad& operator=(const CJobLoad&) = delete;

  virtual bool IsTankMix() const = 0;
  // Distribution units in one purchase unit (a supply), or the factor of the
  // tank mix's unit; 0 means "no use can be worked out".
  virtual double GetConversionFactor() const = 0;

  CRecord* GetRecord() const { return m_record; }
  DWORD GetRecordId() const;
  CJobBase* GetJob() const { return m_job; }
  void SetJob(CJobBase* job) { m_job = job; }

  DWORD GetContainerId() const { return m_containerId; }
  void SetContainerId(DWORD id) { m_containerId = id; }

  // The table item's quantities and width; 0 without a table item.
  double GetInitialQty() const;
  double GetTotalQty() const;
  double GetCurrentQty() const;
  double GetOpWidth() const;
  // The table item's SetInitialQty; nothing without a table item.
  void SetInitialQty(double quantity);

  // Records a fill of `amount` made when the container held `before`, at the
  // covered area `area`, with the rate achieved since the last fill. Returns
  // the new fill, or null for an amount of 0 or less.
  CJobFill* AddFill(double amount, double before, const CQuantity& area, double rate);
  // Areas worked since the last fill and since the start, scaled by the
  // item's width against the job's operation width; 0 acres without an item.
  CQuantity GetAreaSinceFill() const;
  CQuantity GetAreaSinceStart() const;

  // Sets the carrier and its rate unit (the carrier's unit); none clears both.
  void SetCarrier(DWORD carrierId);
  CCarrierRecord* GetCarrier() const { return m_carrier; }
  CUnitRecord* GetCarrierRateUnit() const { return m_carrierRateUnit; }

  void SetTableItem(const CSupplyTableItemPtr& item) { m_tableItem = item; }
  // The item, or null when the entry is not bound or the item was removed.
  CSupplyTableItem* GetTableItem() const { return m_tableItem.lock().get(); }

  const std::vector<CJobFillPtr>& GetFills() const { return m_fills; }
  CJobFill* GetLastFill() const { return m_lastFill.get(); }
  const CJobFillPtr& GetLastFillShared() const { return m_lastFill; }
  // Continues the fill chain of an earlier entry (carried-over loads).
  void SetLastFill(const CJobFillPtr& fill) { m_lastFill = fill; }

  void WriteXml(CXmlNode& element) const;
  // Reads everything but the container; the record from "id" in the list of
  // the kind (null record when not found). The job gives the field's area.
  void ReadXml(CXmlNode& element, CJobBase* job);

  double m_expectedArea = 0.0;
  double m_expectedQty = 0.0;
  double m_actualQty = 0.0;
  double m_landlordQty = 0.0;
  double m_expectedRate = 0.0;
  double m_actualRate = 0.0;
  std::vector<DWORD> m_pests;
  double m_carrierRate = 0.0;

 protected:
  explicit CJobLoad(CRecord* record) : m_record(record) {}
  // The record of that id in the kind's list of the job, or null.
  virtual CRecord* LookUpRecord(CJobBase* job, DWORD id) const = 0;

  CRecord* m_record;
  CJobBase* m_job = nullptr;
  DWORD m_containerId = kRecordIdNone;
  CCarrierRecord* m_carrier = nullptr;
  CUnitRecord* m_carrierRateUnit = nullptr;
  std::vector<CJobFillPtr> m_fills;
  CJobFillPtr m_lastFill;
  std::weak_ptr<CSupplyTableItem> m_tableItem;
};

// Element "supply".
class CJobSupply : public CJobLoad {
 public:
  // Copies the supply's pest ids.
  explicit CJobSupply(CSupplyRecord* supply);
  bool IsTankMix() const override { return false; }
  double GetConversionFactor() const override;
  CSupplyRecord* GetSupply() const;

 protected:
  CRecord* LookUpRecord(CJobBase* job, DWORD id) const override;
};

// Element "tankmix"; its pest list stays empty.
class CJobTankMix : public CJobLoad {
 public:
  explicit CJobTankMix(CTankMixRecord* tankMix);
  bool IsTankMix() const override { return true; }
  // The factor of the tank mix's unit; 1.0 when it has no unit record.
  double GetConversionFactor() const override;
  CTankMixRecord* GetTankMix() const;

 protected:
  CRecord* LookUpRecord(CJobBase* job, DWORD id) const override;
};
