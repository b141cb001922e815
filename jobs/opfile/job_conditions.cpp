/*
 * Moves a job's field conditions, weather and harvest to and from XML, marks the records they
 * refer to as used, and turns scale tickets into a harvest quantity. The condition classes hold
 * bare ids and numbers and look records up only to mark them. The harvest owns its tickets, and
 * each ticket points back to it for the crop's commodity, the dry moisture and the shrink
 * settings. SetCrop overwrites those settings from the commodity, so values that should differ
 * must be set after it, as ReadXml does.
 */
#include "jobs/opfile/job_conditions.h"

#include <algorithm>
#include <cmath>

#include "foundation/formats/xml_document.h"
#include "jobs/opfile/job_xml.h"
#include "records/resource_lists.h"

using namespace jobxml;

// A template because the lists differ in type; it needs only a FindById whose result converts to
// CRecord*.
template <typename L>
static void MarkIdUsed(L* list, DWORD id) {
  if (list == nullptr || id == kRecordIdNone) return;
  if (CRecord* record = list->FindById(id)) record->MarkUsed(true);
}

void CFieldConditions::MarkUsed(CResourceLists* lists) const {
  if (lists == nullptr) return;
  MarkIdUsed(lists->GetSoilTypeList(), m_soilType);
  MarkIdUsed(lists->GetSoilConditionList(), m_soilCondition);
  MarkIdUsed(lists->GetAppMethodList(), m_appMethod);
  MarkIdUsed(lists->GetGrowthStageList(), m_growthStage);
}

void CFieldConditions::WriteXml(CXmlNode& element) const {
  AddId(element, u"soiltype", m_soilType);
  AddId(element, u"soilcond", m_soilCondition);
  AddId(element, u"appmethod", m_appMethod);
  AddId(element, u"growthstage", m_growthStage);
  AddFlag(element, u"isset", m_isSet, true);
}

void CFieldConditions::ReadXml(CXmlNode& element) {
  // The current value goes in as the default, so an id missing from the element survives: soil
  // condition 0x22 stays 0x22 when only soiltype is present.
  m_soilType = GetId(&element, u"soiltype", m_soilType);
  m_soilCondition = GetId(&element, u"soilcond", m_soilCondition);
  m_appMethod = GetId(&element, u"appmethod", m_appMethod);
  m_growthStage = GetId(&element, u"growthstage", m_growthStage);
  // No old value is passed here, so a missing element clears a flag that was true.
  m_isSet = GetFlag(&element, u"isset");
}

void CWeatherConditions::MarkUsed(CResourceLists* lists) const {
  if (lists == nullptr) return;
  MarkIdUsed(lists->GetWindDirList(), m_windDirection);
  MarkIdUsed(lists->GetSkyConditionList(), m_skyCondition);
}

void CWeatherConditions::WriteXml(CXmlNode& element) const {
  AddLong(element, u"temperature", m_temperature);
  AddLong(element, u"humidity", m_humidity);
  AddLong(element, u"windspeed", m_windSpeed);
  AddLong(element, u"windgust", m_windGust);
  AddId(element, u"winddir", m_windDirection);
  AddId(element, u"skycond", m_skyCondition);
  AddFlag(element, u"isset", m_isSet, true);
}

void CWeatherConditions::ReadXml(CXmlNode& element) {
  m_temperature = GetLong(&element, u"temperature", m_temperature);
  m_humidity = GetLong(&element, u"humidity", m_humidity);
  m_windSpeed = GetLong(&element, u"windspeed", m_windSpeed);
  m_windGust = GetLong(&element, u"windgust", m_windGust);
  m_windDirection = GetId(&element, u"winddir", m_windDirection);
  m_skyCondition = GetId(&element, u"skycond", m_skyCondition);
  m_isSet = GetFlag(&element, u"isset");
}

// ---- harvest -------------------------------------------------------------------

static CCommodityRecord* CommodityOf(CCropRecord* crop) { return crop ? crop->GetCommodity() : nullptr; }

double CScaleTicket::GetWetQuantity() const {
  CCommodityRecord* commodity = m_harvest ? CommodityOf(m_harvest->GetCrop()) : nullptr;
  if (commodity == nullptr) return 0.0;
  // A commodity without a unit counts weight as quantity, one to one. With a factor of 50, gross
  // 1200 and tare 200 give 20.
  const double factor = commodity->GetUnit() != nullptr ? commodity->GetUnitConv() : 1.0;
  // A unit whose weight is still 0 gives no quantity rather than a division by 0.
  if (factor == 0.0) return 0.0;
  return (m_gross - m_tare) / factor;
}

// Foreign material and shrink are percentages that add up to one deduction from the wet quantity.
// With dry moisture 15, step 0.1 and amount 0.135, moisture 15.25 gives ratio 2.5, so 3 steps and
// 0.00405; 1 percent foreign material makes it 0.01405, and a wet quantity of 1000 nets 985.95.
double CScaleTicket::GetNetQuantity() const {
  double deduction = m_foreignMaterial * 0.01;
  if (m_harvest != nullptr && m_moisture > m_harvest->m_dryMoisture) {
    double steps = 0.0;
    // A step of 0 means no moisture shrink; the test also keeps the division below from running on
    // 0.
    if (m_harvest->m_shrinkStep != 0.0) {
      // Rounded first so that 16.0 - 15.0 = 1.0000000000000009 counts 10 steps, not 11.
      const double ratio = (m_moisture - m_harvest->m_dryMoisture) / m_harvest->m_shrinkStep;
      steps = std::ceil(ratio - 1e-9);
    }
    deduction = m_harvest->m_shrinkAmount * steps * 0.01 + m_foreignMaterial * 0.01;
  }
  return (1.0 - deduction) * GetWetQuantity();
}

CHarvestInfo::CHarvestInfo() : m_area(ZeroAcres()) {}

void CHarvestInfo::SetCrop(bool hasHarvest, CCropRecord* crop) {
  m_hasHarvest = hasHarvest;
  m_crop = crop;
  // With no crop or no commodity the three settings keep their earlier values.
  if (CCommodityRecord* commodity = CommodityOf(crop)) {
    m_dryMoisture = commodity->GetDryMoisture();
    m_shrinkAmount = commodity->GetShrinkAmount();
    m_shrinkStep = commodity->GetShrinkStep();
  }
}

// The harvest keeps ownership. Each ticket is its own heap object, so the returned pointer stays
// good while the vector grows, until the ticket is removed or the harvest is read again.
CScaleTicket* CHarvestInfo::AddScaleTicket() {
  m_tickets.push_back(std::make_unique<CScaleTicket>(this));
  return m_tickets.back().get();
}

// Destroys the ticket, so the caller's pointer is dead afterwards; a pointer that is not in the
// list changes nothing.
void CHarvestInfo::RemoveScaleTicket(CScaleTicket* ticket) {
  auto it = std::find_if(m_tickets.begin(), m_tickets.end(), [ticket](const auto& held) { return held.get() == ticket; });
  if (it != m_tickets.end()) m_tickets.erase(it);
}

void CHarvestInfo::RemoveAllScaleTickets() { m_tickets.clear(); }

double CHarvestInfo::GetQuantity() const {
  if (m_tickets.empty()) return m_quantity;
  double sum = 0.0;
  for (const auto& ticket : m_tickets) sum += ticket->GetNetQuantity();
  return sum;
}

void CHarvestInfo::WriteXml(CXmlNode& element) const {
  // Copied before Clear so that the element can be given its own name back.
  CString name(element.GetName());
  element.Clear();
  element.SetName(name);
  CCommodityRecord* commodity = CommodityOf(m_crop);
  if (!m_hasHarvest || commodity == nullptr) return;
  m_area.WriteQuantityXml(element, u"area");
  // Stores the entered quantity, not the ticket sum; GetQuantity works the sum out again from the
  // tickets after reading.
  CXmlNode* quantity = element.AddDoubleValue(u"quantity", m_quantity, false);
  AddId(*quantity, u"unit", commodity->GetUnitId(), true);
  quantity->AddDoubleValue(u"unitconv", commodity->GetUnitConv(), true);
  // Without tickets the shrink settings are not stored either, and a later ReadXml leaves them at
  // 0.
  if (m_tickets.empty()) return;
  CXmlNode* info = element.AddChild(u"scale_ticket_info");
  AddReal(*info, u"dry_moisture", m_dryMoisture);
  AddReal(*info, u"shrink_amount", m_shrinkAmount);
  AddReal(*info, u"shrink_step", m_shrinkStep);
  CXmlNode* list = element.AddChild(u"scale_ticket_list");
  for (const auto& ticket : m_tickets) {
    CXmlNode* node = list->AddChild(u"scale_ticket");
    node->AddValue(u"desc", ticket->m_desc, false);
    AddReal(*node, u"gross", ticket->m_gross);
    AddReal(*node, u"tare", ticket->m_tare);
    AddReal(*node, u"moisture", ticket->m_moisture);
    AddReal(*node, u"foreign_material", ticket->m_foreignMaterial);
  }
}

void CHarvestInfo::ReadXml(CXmlNode& element, CCropRecord* crop) {
  m_hasHarvest = false;
  // The area element doubles as the harvest flag, which has no element of its own. Without it the
  // crop passed in is ignored and the earlier one stays.
  if (Has(&element, u"area")) SetCrop(true, crop);
  m_area = ReadArea(&element, u"area");
  m_quantity = GetReal(&element, u"quantity");
  m_tickets.clear();
  // Must follow SetCrop, which has just filled these from the commodity. The values stored with
  // the tickets win, so a later change to the commodity does not alter an old harvest's net
  // quantity.
  m_dryMoisture = 0.0;
  m_shrinkAmount = 0.0;
  m_shrinkStep = 0.0;
  CXmlNode* info = Child(&element, u"scale_ticket_info");
  if (info == nullptr) return;
  m_dryMoisture = GetReal(info, u"dry_moisture");
  m_shrinkAmount = GetReal(info, u"shrink_amount");
  m_shrinkStep = GetReal(info, u"shrink_step");
  CXmlNode* list = Child(&element, u"scale_ticket_list");
  // WriteXml puts the list beside the info element, but a list nested inside it is accepted too.
  if (list == nullptr) list = Child(info, u"scale_ticket_list");
  if (list == nullptr) return;
  for (CXmlNode* node : list->GetChildren()) {
    if (!IsElement(node, u"scale_ticket")) continue;
    CScaleTicket* ticket = AddScaleTicket();
    ticket->m_desc = GetText(node, u"desc");
    ticket->m_gross = GetReal(node, u"gross");
    ticket->m_tare = GetReal(node, u"tare");
    ticket->m_moisture = GetReal(node, u"moisture");
    ticket->m_foreignMaterial = GetReal(node, u"foreign_material");
  }
}
