/*
 * Keeps the amounts, carrier, pests and fills of one load and moves them to and from XML. Supplies
 * and tank mixes share this code and differ in the list an id is looked up in, the conversion
 * factor and whether pests are stored. Container quantities and area marks live in a table item
 * reached through a weak pointer, so SetTableItem must come before calls that use them. AddFill
 * and ReadXml both append to a chain in which a fill points back to the one before.
 */
#include "jobs/opfile/job_supply.h"

#include "foundation/formats/xml_document.h"
#include "jobs/opfile/job_base.h"
#include "jobs/opfile/job_xml.h"
#include "records/resource_lists.h"

using namespace jobxml;

CJobFill::CJobFill() : m_startArea(ZeroAcres()), m_stopArea(ZeroAcres()) {}

void CJobFill::WriteXml(CXmlNode& element) const {
  AddReal(element, u"quantity", m_quantity);
  m_startArea.WriteQuantityXml(element, u"startarea");
  m_stopArea.WriteQuantityXml(element, u"stoparea");
  AddReal(element, u"actual_rate", m_actualRate);
  // The id goes out as a signed number, so 0x80000000 is written as -2147483648. ReadXml casts it
  // back, and GetLong's lower limit just admits that value.
  AddLong(element, u"attrid", static_cast<LONG>(m_attrId));
}

void CJobFill::ReadXml(CXmlNode& element) {
  m_quantity = GetReal(&element, u"quantity");
  m_startArea = ReadArea(&element, u"startarea");
  m_stopArea = ReadArea(&element, u"stoparea");
  m_actualRate = GetReal(&element, u"actual_rate");
  m_attrId = static_cast<DWORD>(GetLong(&element, u"attrid", static_cast<LONG>(kRecordIdNone)));
}

DWORD CJobLoad::GetRecordId() const { return m_record ? m_record->GetId() : kRecordIdNone; }

double CJobLoad::GetInitialQty() const {
  // The raw pointer does not keep the item alive, because the lock inside GetTableItem ends with
  // that call. Use it at once and do not store it.
  CSupplyTableItem* item = GetTableItem();
  return item ? item->GetInitialQty() : 0.0;
}

double CJobLoad::GetTotalQty() const {
  CSupplyTableItem* item = GetTableItem();
  return item ? item->GetTotalQty() : 0.0;
}

double CJobLoad::GetCurrentQty() const {
  CSupplyTableItem* item = GetTableItem();
  return item ? item->GetCurrentQty() : 0.0;
}

double CJobLoad::GetOpWidth() const {
  CSupplyTableItem* item = GetTableItem();
  return item ? item->GetWidth() : 0.0;
}

void CJobLoad::SetInitialQty(double quantity) {
  if (CSupplyTableItem* item = GetTableItem()) item->SetInitialQty(quantity);
}

CJobFill* CJobLoad::AddFill(double amount, double before, const CQuantity& area, double rate) {
  // The previous fill ends where this one starts, so its stop area and rate are set now, even for
  // an amount of 0. After SetLastFill it may belong to an earlier entry. A rate of 0 gives way to
  // the entry's own actual rate.
  if (m_lastFill) {
    m_lastFill->m_stopArea = area;
    m_lastFill->m_actualRate = rate != 0.0 ? rate : m_actualRate;
  }
  CJobFill* added = nullptr;
  if (amount > 0.0) {
    auto fill = std::make_shared<CJobFill>();
    fill->m_quantity = amount;
    fill->m_startArea = area;
    fill->m_stopArea = area;
    fill->m_previous = m_lastFill;
    m_fills.push_back(fill);
    m_lastFill = fill;
    added = fill.get();
  }
  // The current quantity restarts from what the container held, so an earlier computed value does
  // not carry on. With before 20, amount 100 and a total of 150, it is set to 20 and then 120, and
  // the total to 250. GetAreaSinceFill now counts from this area.
  if (CSupplyTableItem* item = GetTableItem()) {
    item->SetCurrentQty(before);
    item->SetTotalQty(item->GetTotalQty() + amount);
    item->SetCurrentQty(item->GetCurrentQty() + amount);
    item->SetFillStartArea(area);
  }
  return added;
}

// The area scaled by the item's width against the job's operation width.
static CQuantity ScaleByWidth(const CQuantity& area, const CSupplyTableItem& item, CJobBase* job) {
  if (item.GetWidth() <= 0.0 || job == nullptr) return area;
  const double jobWidth = job->GetOpWidth();
  if (jobWidth <= 0.0) return area;
  // Both widths are above 0 here. An item 30 wide in a job 60 wide turns 10 acres into 5.
  return area.MultiplyBy(item.GetWidth() / jobWidth);
}

CQuantity CJobLoad::GetAreaSinceFill() const {
  CSupplyTableItem* item = GetTableItem();
  if (item == nullptr) return ZeroAcres();
  return ScaleByWidth(Subtract(item->GetStopArea(), item->GetFillStartArea()), *item, m_job);
}

CQuantity CJobLoad::GetAreaSinceStart() const {
  CSupplyTableItem* item = GetTableItem();
  if (item == nullptr) return ZeroAcres();
  return ScaleByWidth(Subtract(item->GetStopArea(), item->GetStartArea()), *item, m_job);
}

void CJobLoad::SetCarrier(DWORD carrierId) {
  // Cleared first, so an early return or an unknown id leaves nothing of the former carrier.
  // m_carrierRate keeps its value.
  m_carrier = nullptr;
  m_carrierRateUnit = nullptr;
  CResourceLists* lists = m_job ? m_job->GetResourceLists() : nullptr;
  if (lists == nullptr || carrierId == kRecordIdNone) return;
  m_carrier = lists->GetCarrierList()->FindById(carrierId);
  if (m_carrier != nullptr) m_carrierRateUnit = m_carrier->GetUnit();
}

void CJobLoad::WriteXml(CXmlNode& element) const {
  AddId(element, u"id", GetRecordId(), true);
  AddReal(element, u"expected_area", m_expectedArea);
  AddReal(element, u"expected_qty", m_expectedQty);
  AddReal(element, u"actual_qty", m_actualQty);
  AddReal(element, u"landlord_qty", m_landlordQty);
  AddReal(element, u"expected_rate", m_expectedRate);
  AddReal(element, u"actual_rate", m_actualRate);
  if (!IsTankMix() && !m_pests.empty()) {
    CXmlNode* list = element.AddChild(u"pest_list");
    for (DWORD pest : m_pests) AddId(*list->AddChild(u"pest"), u"id", pest, true);
  }
  if (m_carrier != nullptr) {
    CXmlNode* carrier = element.AddChild(u"carrier");
    AddId(*carrier, u"id", m_carrier->GetId(), true);
    CXmlNode* rate = carrier->AddDoubleValue(u"rate", m_carrierRate, false);
    if (m_carrierRateUnit != nullptr) AddId(*rate, u"unit", m_carrierRateUnit->GetId(), true);
  }
  if (!m_fills.empty()) {
    CXmlNode* list = element.AddChild(u"fill_list");
    for (const auto& fill : m_fills) fill->WriteXml(*list->AddChild(u"fill"));
  }
}

void CJobLoad::ReadXml(CXmlNode& element, CJobBase* job) {
  m_job = job;
  m_record = LookUpRecord(job, GetId(&element, u"id"));
  m_expectedArea = GetReal(&element, u"expected_area");
  m_expectedQty = GetReal(&element, u"expected_qty");
  m_actualQty = GetReal(&element, u"actual_qty");
  m_landlordQty = GetReal(&element, u"landlord_qty");
  m_expectedRate = GetReal(&element, u"expected_rate");
  m_actualRate = GetReal(&element, u"actual_rate");
  // The area must be settled before the quantity, which may be derived from it. With both at 0, a
  // rate of 2 and a field of 40 in the default area unit, the area becomes 40 and the quantity 80.
  if (m_expectedArea == 0.0 && job != nullptr) {
    if (CFieldRecord* field = job->GetField()) m_expectedArea = AreaValue(field->GetArea());
  }
  if (m_expectedQty == 0.0) m_expectedQty = m_expectedRate * m_expectedArea;
  // This also drops the pests the CJobSupply constructor copied, even when the element has no
  // "pest_list".
  m_pests.clear();
  if (!IsTankMix()) {
    if (CXmlNode* list = Child(&element, u"pest_list")) {
      for (CXmlNode* node : list->GetChildren()) {
        if (!IsElement(node, u"pest")) continue;
        m_pests.push_back(GetId(node, u"id"));
      }
    }
  }
  m_carrier = nullptr;
  m_carrierRateUnit = nullptr;
  m_carrierRate = 0.0;
  if (CXmlNode* carrier = Child(&element, u"carrier")) {
    CResourceLists* lists = job ? job->GetResourceLists() : nullptr;
    if (lists != nullptr) m_carrier = lists->GetCarrierList()->FindById(GetId(carrier, u"id"));
    m_carrierRate = GetReal(carrier, u"rate");
    // The unit stored with the rate is used here, whereas SetCarrier takes the carrier's own unit.
    if (CXmlNode* rate = Child(carrier, u"rate"); rate != nullptr && lists != nullptr) {
      m_carrierRateUnit = lists->GetUnitList()->FindById(GetId(rate, u"unit"));
    }
  }
  m_fills.clear();
  // Without this reset the first fill read would link back to a fill of the former content. For
  // fills A, B and C, B points to A, C points to B, and C becomes the last fill.
  m_lastFill.reset();
  if (CXmlNode* list = Child(&element, u"fill_list")) {
    for (CXmlNode* node : list->GetChildren()) {
      if (!IsElement(node, u"fill")) continue;
      auto fill = std::make_shared<CJobFill>();
      fill->ReadXml(*node);
      fill->m_previous = m_lastFill;
      m_fills.push_back(fill);
      m_lastFill = fill;
    }
  }
}

// ---- supplies and tank mixes ---------------------------------------------------

CJobSupply::CJobSupply(CSupplyRecord* supply) : CJobLoad(supply) {
  if (supply != nullptr) {
    for (UINT pest : supply->GetPests()) m_pests.push_back(pest);
  }
}

// The cast is unchecked. It holds because m_record is set by the constructor or from LookUpRecord,
// and both supply a record of this kind.
CSupplyRecord* CJobSupply::GetSupply() const { return static_cast<CSupplyRecord*>(m_record); }

double CJobSupply::GetConversionFactor() const {
  CSupplyRecord* supply = GetSupply();
  return supply ? supply->GetUnitConversion() : 0.0;
}

CRecord* CJobSupply::LookUpRecord(CJobBase* job, DWORD id) const {
  CResourceLists* lists = job ? job->GetResourceLists() : nullptr;
  if (lists == nullptr || id == kRecordIdNone) return nullptr;
  return lists->GetSupplyList()->FindById(id);
}

CJobTankMix::CJobTankMix(CTankMixRecord* tankMix) : CJobLoad(tankMix) {}

CTankMixRecord* CJobTankMix::GetTankMix() const { return static_cast<CTankMixRecord*>(m_record); }

double CJobTankMix::GetConversionFactor() const {
  CTankMixRecord* tankMix = GetTankMix();
  CUnitRecord* unit = tankMix ? tankMix->GetUnit() : nullptr;
  return unit ? unit->GetUnitConv() : 1.0;
}

CRecord* CJobTankMix::LookUpRecord(CJobBase* job, DWORD id) const {
  CResourceLists* lists = job ? job->GetResourceLists() : nullptr;
  if (lists == nullptr || id == kRecordIdNone) return nullptr;
  return lists->GetTankMixList()->FindById(id);
}
