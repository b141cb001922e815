// The record kinds of the project's master-data lists.
//
// A link from one record to another is the other's id together with a cached
// pointer that is looked up by id in the named list of the same resource
// lists on first use; setting a link stores the id, drops the cached pointer
// and raises changed.
#pragma once

#include "foundation/containers/linked_list.h"
#include "foundation/records/quantity.h"
#include "foundation/records/record.h"
#include "foundation/records/units.h"

class CResourceLists;

// The resource lists of the record's list, else the current ones (or null).
CResourceLists* ResourceListsOf(const CRecord& record);
// The unit with that id: in the Units list of the record's resource lists,
// else in the unit table in use.
CUnitRecord* FindUnitFor(const CRecord& record, DWORD unitId);

// A cached link: the id and the record last found under it.
template <typename R>
struct CRecordLink {
  DWORD id = kRecordIdNone;
  R* cached = nullptr;
  void Set(DWORD newId) {
    id = newId;
    cached = nullptr;
  }
};

// ---- clients, farms and fields ---------------------------------------------

class CClientRecord : public CRecord {
 public:
  void ReadXml(CXmlNode& node) override;
  void WriteXml(CXmlNode& node) override;
  bool Edit(CWnd* parent) override;
};

class CFarmRecord : public CRecord {
 public:
  CFarmRecord();
  void ReadXml(CXmlNode& node) override;
  void WriteXml(CXmlNode& node) override;
  bool Edit(CWnd* parent) override;
  void MarkUsed(bool cascade) override;

  const CQuantity& GetArea() const { return m_area; }
  void SetArea(const CQuantity& area) { m_area = area; }
  DWORD GetAreaUnitId() const { return m_areaUnit.id; }
  void SetAreaUnitId(DWORD id) { m_areaUnit.Set(id); }
  CUnitRecord* GetUnit();
  DWORD GetClientId() const { return m_clientId; }
  void SetClientId(DWORD id) { m_clientId = id; }

 private:
  CQuantity m_area;
  CRecordLink<CUnitRecord> m_areaUnit;
  DWORD m_clientId = kRecordIdNone;
};

class CFieldRecord : public CRecord {
 public:
  CFieldRecord();
  void ReadXml(CXmlNode& node) override;
  void WriteXml(CXmlNode& node) override;
  bool Edit(CWnd* parent) override;
  void MarkUsed(bool cascade) override;

  const CQuantity& GetArea() const { return m_area; }
  void SetArea(const CQuantity& area) { m_area = area; }
  DWORD GetAreaUnitId() const { return m_areaUnit.id; }
  void SetAreaUnitId(DWORD id) { m_areaUnit.Set(id); }
  CUnitRecord* GetUnit();

  // The field's own client id, used while it has no farm.
  DWORD GetOwnClientId() const { return m_clientId; }
  void SetClientId(DWORD id) { m_clientId = id; }
  DWORD GetFarmId() const { return m_farmId; }
  void SetFarmId(DWORD id) { m_farmId = id; }
  // The own client id when set; else the farm's client id; else none.
  DWORD GetClientId();
  // "< Unassigned Client >" / "< Unassigned Farm >" when not found.
  CString GetClientName();
  CString GetFarmName();
  // "client - farm - field", built on the first call and kept.
  CString GetClientFarmText();

  int GetBoundaryRevision() const { return m_boundaryRevision; }
  void SetBoundaryRevision(int revision) { m_boundaryRevision = revision; }
  bool IsBoundaryModified() const { return m_boundaryModified; }
  void SetBoundaryModified(bool modified) { m_boundaryModified = modified; }

 private:
  CQuantity m_area;
  CRecordLink<CUnitRecord> m_areaUnit;
  DWORD m_clientId = kRecordIdNone;
  DWORD m_farmId = kRecordIdNone;
  CString m_placeText;
  int m_boundaryRevision = 0;
  bool m_boundaryModified = false;
};

// ---- commodities and crops --------------------------------------------------

class CCommodityRecord : public CRecord {
 public:
  void ReadXml(CXmlNode& node) override;
  void WriteXml(CXmlNode& node) override;
  bool Edit(CWnd* parent) override;
  void MarkUsed(bool cascade) override;

  DWORD GetUnitId() const { return m_unit.id; }
  CUnitRecord* GetUnit();
  void SetUnit(const CUnitRecord* unit) {
    m_unit.Set(unit ? unit->GetId() : kRecordIdNone);
    SetChanged(true);
  }
  double GetUnitConv() const { return m_unitConv; }
  void SetUnitConv(double value) { m_unitConv = value; }
  double GetDryMoisture() const { return m_dryMoisture; }
  void SetDryMoisture(double value) { m_dryMoisture = value; }
  double GetShrinkAmount() const { return m_shrinkAmount; }
  void SetShrinkAmount(double value) { m_shrinkAmount = value; }
  double GetShrinkStep() const { return m_shrinkStep; }
  void SetShrinkStep(double value) { m_shrinkStep = value; }

 private:
  CRecordLink<CUnitRecord> m_unit;
  double m_unitConv = 1.0;
  double m_dryMoisture = 15.0;
  double m_shrinkAmount = 0.135;
  double m_shrinkStep = 0.1;
};

class CCropRecord : public CRecord {
 public:
  void ReadXml(CXmlNode& node) override;
  void WriteXml(CXmlNode& node) override;
  bool Edit(CWnd* parent) override;
  void MarkUsed(bool cascade) override;

  int GetYear() const { return m_year; }
  void SetYear(int year) { m_year = year; }
  DWORD GetCommodityId() const { return m_commodity.id; }
  CCommodityRecord* GetCommodity();
  void SetCommodity(const CCommodityRecord* commodity) {
    m_commodity.Set(commodity ? commodity->GetId() : kRecordIdNone);
    SetChanged(true);
  }
  void SetCommodityId(DWORD id) {
    m_commodity.Set(id);
    SetChanged(true);
  }

 private:
  int m_year = -1;
  CRecordLink<CCommodityRecord> m_commodity;
};

// The crop's name: "%.02ld %s" of the year and the commodity's description.
CString ComposeCropName(int year, const CString& commodity);

// ---- equipment and containers -----------------------------------------------

struct CEquipmentContainer {
  DWORD id = kRecordIdNone;
  DWORD unit = kRecordIdNone;
  CString desc;
  double capacity = 0.0;
  double width = 0.0;
};

class CContainerList : public CLinkedList<CEquipmentContainer> {
 public:
  virtual ~CContainerList() = default;
};

class CEquipmentRecord : public CRecord {
 public:
  void ReadXml(CXmlNode& node) override;
  void WriteXml(CXmlNode& node) override;
  bool Edit(CWnd* parent) override;
  CRecord* GetLinkedRecord() override { return GetIconGroup(); }
  void MarkUsed(bool cascade) override;

  CRecord* GetChargeUnitRecord();
  CRecord* GetIconGroup();
  DWORD GetChargeUnitId() const { return m_chargeUnit.id; }
  DWORD GetIconGroupId() const { return m_iconGroup.id; }
  void SetChargeUnit(const CRecord* record) {
    m_chargeUnit.Set(record ? record->GetId() : kRecordIdNone);
    SetChanged(true);
  }
  void SetIconGroup(const CRecord* record) {
    m_iconGroup.Set(record ? record->GetId() : kRecordIdNone);
    SetChanged(true);
  }
  bool IsMetered() const { return m_metered; }
  void SetMetered(bool on) { m_metered = on; }
  bool IsLocked() const { return m_locked; }
  void SetLocked(bool on) { m_locked = on; }
  double GetLastMeterValue() const { return m_lastMeterValue; }
  void SetLastMeterValue(double value) { m_lastMeterValue = value; }
  // Centimetres.
  double GetWidth() const { return m_width; }
  void SetWidth(double centimetres) { m_width = centimetres; }
  // Feet, or metres with the metric setting.
  double GetDisplayWidth() const;
  void SetDisplayWidth(double value);

  CContainerList& GetContainers() { return m_containers; }
  const CContainerList& GetContainers() const { return m_containers; }
  CEquipmentContainer* FindContainer(DWORD id);

 private:
  CRecordLink<CRecord> m_iconGroup;
  CRecordLink<CRecord> m_chargeUnit;
  bool m_metered = false;
  bool m_locked = false;
  double m_lastMeterValue = 0.0;
  double m_width = 0.0;
  CContainerList m_containers;
};

// ---- people and carriers ----------------------------------------------------

class CPersonRecord : public CRecord {
 public:
  void ReadXml(CXmlNode& node) override;
  void WriteXml(CXmlNode& node) override;
  bool Edit(CWnd* parent) override;
  CRecord* GetLinkedRecord() override { return GetIconGroup(); }
  void MarkUsed(bool cascade) override;

  const CString& GetLicenceNumber() const { return m_licence; }
  void SetLicenceNumber(const CString& text) { m_licence = text; }
  DWORD GetIconGroupId() const { return m_iconGroupId; }
  // Nothing fills it: people are not grouped.
  CRecord* GetIconGroup() { return m_iconGroup; }

 private:
  CString m_licence;
  DWORD m_iconGroupId = kRecordIdNone;
  CRecord* m_iconGroup = nullptr;
};

class CCarrierRecord : public CRecord {
 public:
  void ReadXml(CXmlNode& node) override;
  void WriteXml(CXmlNode& node) override;
  bool Edit(CWnd* parent) override;
  void MarkUsed(bool cascade) override;

  DWORD GetUnitId() const { return m_unit.id; }
  CUnitRecord* GetUnit();
  void SetUnit(const CUnitRecord* unit) {
    m_unit.Set(unit ? unit->GetId() : kRecordIdNone);
    SetChanged(true);
  }

 private:
  CRecordLink<CUnitRecord> m_unit;
};

// ---- supplies -----------------------------------------------------------------

class CSupplyRecord : public CRecord {
 public:
  CSupplyRecord() = default;
  // A copy starts with empty cached records; assignment copies them too.
  CSupplyRecord(const CSupplyRecord& other);
  CSupplyRecord& operator=(const CSupplyRecord&) = default;

  void ReadXml(CXmlNode& node) override;
  void WriteXml(CXmlNode& node) override;
  bool Edit(CWnd* parent) override;
  CRecord* GetLinkedRecord() override { return GetType(); }
  void MarkUsed(bool cascade) override;

  CRecord* GetType();
  CUnitRecord* GetPurchUnit();
  CUnitRecord* GetUnitRecord();
  DWORD GetTypeId() const { return m_type.id; }
  DWORD GetPurchUnitId() const { return m_purchUnit.id; }
  DWORD GetDistribUnitId() const { return m_distribUnit.id; }
  void SetType(const CRecord* type) {
    m_type.Set(type ? type->GetId() : kRecordIdNone);
    SetChanged(true);
  }
  void SetPurchUnit(const CRecord* unit) {
    m_purchUnit.Set(unit ? unit->GetId() : kRecordIdNone);
    SetChanged(true);
  }
  void SetDistribUnit(const CRecord* unit) {
    m_distribUnit.Set(unit ? unit->GetId() : kRecordIdNone);
    SetChanged(true);
  }
  bool IsKeepChemRecords() const { return m_keepChemRecords; }
  void SetKeepChemRecords(bool on) { m_keepChemRecords = on; }
  bool IsRestrictedUse() const { return m_restrictedUse; }
  void SetRestrictedUse(bool on) { m_restrictedUse = on; }
  double GetUnitConversion() const { return m_unitConversion; }
  void SetUnitConversion(double value) { m_unitConversion = value; }
  DWORD GetCarrierId() const { return m_carrierId; }
  void SetCarrierId(DWORD id) {
    m_carrierId = id;
    SetChanged(true);
  }
  double GetCarrierRate() const { return m_carrierRate; }
  void SetCarrierRate(double value) { m_carrierRate = value; }
  double GetLastRate() const { return m_lastRate; }
  void SetLastRate(double value) { m_lastRate = value; }
  CIdList& GetPests() { return m_pests; }
  const CIdList& GetPests() const { return m_pests; }

 private:
  CRecordLink<CRecord> m_type;
  bool m_keepChemRecords = false;
  bool m_restrictedUse = false;
  CRecordLink<CUnitRecord> m_purchUnit;
  CRecordLink<CUnitRecord> m_distribUnit;
  double m_unitConversion = 1.0;
  DWORD m_carrierId = kRecordIdNone;
  double m_carrierRate = 0.0;
  double m_lastRate = 0.0;
  CIdList m_pests;
};

// ---- tank mixes ---------------------------------------------------------------

struct CTankMixIngredient {
  DWORD supplyId = kRecordIdNone;
  double amount = 0.0;
};

class CIngredientList : public CLinkedList<CTankMixIngredient> {
 public:
  virtual ~CIngredientList() = default;
};

class CTankMixRecord : public CRecord {
 public:
  CTankMixRecord() = default;
  CTankMixRecord(const CTankMixRecord& other);
  CTankMixRecord& operator=(const CTankMixRecord&) = default;

  void ReadXml(CXmlNode& node) override;
  void WriteXml(CXmlNode& node) override;
  bool Edit(CWnd* parent) override;
  void MarkUsed(bool cascade) override;

  DWORD GetUnitId() const { return m_unit.id; }
  CUnitRecord* GetUnit();
  void SetUnit(const CUnitRecord* unit) {
    m_unit.Set(unit ? unit->GetId() : kRecordIdNone);
    SetChanged(true);
  }
  double GetTotalQty() const { return m_totalQty; }
  void SetTotalQty(double value) { m_totalQty = value; }
  DWORD GetCarrierId() const { return m_carrierId; }
  void SetCarrierId(DWORD id) { m_carrierId = id; }
  // 0: the amounts are quantities; 1: rates; other values are kept as read.
  int GetFormat() const { return m_format; }
  void SetFormat(int format) { m_format = format; }
  CIngredientList& GetIngredients() { return m_ingredients; }
  const CIngredientList& GetIngredients() const { return m_ingredients; }

 private:
  CRecordLink<CUnitRecord> m_unit;
  double m_totalQty = 0.0;
  DWORD m_carrierId = kRecordIdNone;
  int m_format = 0;
  CIngredientList m_ingredients;
};

// ---- the plain kinds ------------------------------------------------------------

// A record with nothing but the base fields; its Edit opens the list item
// setup dialog titled with the kind's singular name.
template <int Kind>
class CPlainRecord : public CRecord {
 public:
  void ReadXml(CXmlNode&) override {}
  void WriteXml(CXmlNode&) override {}
  bool Edit(CWnd* parent) override;
};

// The untranslated setup title of a plain kind ("#10048864:Operation Type").
const char16_t* PlainRecordSetupTitle(int kind);
// Runs the list item setup dialog with the translated title; confirmed
// raises changed.
bool EditPlainRecord(CWnd* parent, CRecord& record, const char16_t* setupTitle);

template <int Kind>
bool CPlainRecord<Kind>::Edit(CWnd* parent) {
  return EditPlainRecord(parent, *this, PlainRecordSetupTitle(Kind));
}

// Kinds numbered as the built-in entries' kinds; the four without built-ins
// (operation types, quick notes) take numbers of their own.
using CIconGroupRecord = CPlainRecord<5>;
using CSupplyTypeRecord = CPlainRecord<14>;
using COperationTypeRecord = CPlainRecord<100>;
using CChargeUnitRecord = CPlainRecord<4>;
using CActionRecord = CPlainRecord<2>;
using CGrowthStageRecord = CPlainRecord<7>;
using CAppMethodRecord = CPlainRecord<10>;
using CSoilConditionRecord = CPlainRecord<8>;
using CSoilTypeRecord = CPlainRecord<9>;
using CWindDirRecord = CPlainRecord<12>;
using CSkyConditionRecord = CPlainRecord<11>;
using CNoteTypeRecord = CPlainRecord<6>;
using CPestRecord = CPlainRecord<3>;
using CQuickNoteRecord = CPlainRecord<101>;
