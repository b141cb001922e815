// The job's field conditions, weather and harvest with its scale tickets.
#pragma once

#include <memory>
#include <vector>

#include "foundation/records/quantity.h"
#include "foundation/records/record.h"

class CCropRecord;
class CResourceLists;
class CXmlNode;
class CHarvestInfo;

// Element "fieldcond".
class CFieldConditions {
 public:
  DWORD m_soilType = kRecordIdNone;
  DWORD m_soilCondition = kRecordIdNone;
  DWORD m_appMethod = kRecordIdNone;
  DWORD m_growthStage = kRecordIdNone;
  bool m_isSet = false;

  // Marks the referenced records used; records not found are skipped.
  void MarkUsed(CResourceLists* lists) const;
  void WriteXml(CXmlNode& element) const;
  // Fields whose element is present are replaced; "isset" defaults to 0.
  void ReadXml(CXmlNode& element);
};

// Element "weather".
class CWeatherConditions {
 public:
  LONG m_temperature = 0;
  LONG m_humidity = 0;
  LONG m_windSpeed = 0;
  LONG m_windGust = 0;
  DWORD m_windDirection = kRecordIdNone;
  DWORD m_skyCondition = kRecordIdNone;
  bool m_isSet = false;

  void MarkUsed(CResourceLists* lists) const;
  void WriteXml(CXmlNode& element) const;
  void ReadXml(CXmlNode& element);
};

// Element "scale_ticket". Weights in the commodity's weighing unit.
class CScaleTicket {
 public:
  explicit CScaleTicket(CHarvestInfo* harvest) : m_harvest(harvest) {}

  CString m_desc;
  double m_gross = 0.0;
  double m_tare = 0.0;
  double m_moisture = 0.0;
  double m_foreignMaterial = 0.0;

  // (gross - tare) / the commodity's factor; 0 without a crop or commodity.
  double GetWetQuantity() const;
  // The wet quantity less foreign material and moisture shrink.
  double GetNetQuantity() const;
  CHarvestInfo* GetHarvest() const { return m_harvest; }

 private:
  CHarvestInfo* m_harvest;
};

// Element "harvest".
class CHarvestInfo {
 public:
  CHarvestInfo();
  CHarvestInfo(const CHarvestInfo&) = delete;
  CHarvestInfo& operator=(const CHarvestInfo&) = delete;

  // Sets the flag and the crop; a crop with a commodity brings its dry
  // moisture, shrink amount and shrink step.
  void SetCrop(bool hasHarvest, CCropRecord* crop);
  CCropRecord* GetCrop() const { return m_crop; }
  bool HasHarvest() const { return m_hasHarvest; }

  CScaleTicket* AddScaleTicket();
  void RemoveScaleTicket(CScaleTicket* ticket);
  void RemoveAllScaleTickets();
  int GetScaleTicketCount() const { return static_cast<int>(m_tickets.size()); }
  CScaleTicket* GetScaleTicket(int index) const { return m_tickets[index].get(); }

  // The sum of the tickets' net quantities, or the quantity field without tickets.
  double GetQuantity() const;

  void WriteXml(CXmlNode& element) const;
  void ReadXml(CXmlNode& element, CCropRecord* crop);

  CQuantity m_area;
  double m_quantity = 0.0;
  double m_dryMoisture = 15.0;
  double m_shrinkAmount = 0.135;
  double m_shrinkStep = 0.1;

 private:
  bool m_hasHarvest = false;
  CCropRecord* m_crop = nullptr;
  std::vector<std::unique_ptr<CScaleTicket>> m_tickets;
};
