// CDataItemCatalog: the live values the map shows at its lower edge.
//
// The catalog knows every item that can be shown (id, label, the chooser
// group it is offered in), holds the six display templates of six item slots
// each (one per kind of work) with the number of the current one, and keeps
// the display text of the items of the current template. Producers publish
// by item id or by label; values of items that are not shown are dropped.
// The templates live in section "Display_Templates" of ".\Template.ini".
// One catalog for the whole run (GetDataItemCatalog); user-interface thread.
#pragma once

#include <cstdint>

#include "foundation/containers/avl_tree.h"
#include "foundation/containers/linked_list.h"
#include "platform/cstring.h"

// Item ids.
enum DataItemId : std::int32_t {
  kItemNone = 0,
  // GPS
  kItemGpsSpeed = 100,
  kItemLatitude = 101,
  kItemLongitude = 102,
  kItemSatellites = 103,
  kItemQuality = 104,
  kItemHeading = 105,
  kItemAltitude = 106,
  // Log
  kItemCoverageArea = 200,
  kItemCurrentLength = 201,
  kItemLoggedBoundaries = 202,
  kItemLoggedLines = 203,
  kItemLoggedPoints = 204,
  kItemNextSampleId = 205,
  kItemPassSwath = 206,
  // Sensors (the first few; the device items run to 391)
  kItemFlags = 300,
  kItemYield = 301,
  kItemMoisture = 302,
  kItemNdvi = 303,
  kItemSwathWidth = 305,
  // Rates
  kItemApplied = 400,
  kItemApplied2 = 401,
  kItemTarget = 402,
  kItemTarget2 = 403,
  kItemOverrideFactor = 404,
  kItemOverrideFixed = 405,
  kItemTargetFormula = 406,
};

// Templates by the work they serve.
enum DisplayTemplateNumber : int {
  kTemplateDefault = 0,
  kTemplateFieldRecords = 1,
  kTemplateMapping = 2,
  kTemplateSensor = 3,
  kTemplateVra = 4,
  kTemplateRealTimeVra = 5,
};

constexpr int kDisplayTemplateCount = 6;
constexpr int kDisplaySlotCount = 6;

// The text shown for an item without a value.
inline constexpr const char16_t* kNoItemValue = u"---";

// Six item ids; 0 is an empty slot.
struct DisplayTemplate {
  std::int32_t slots[kDisplaySlotCount] = {0, 0, 0, 0, 0, 0};
};

// An entry of a chooser list.
struct CIdText {
  std::int32_t id = 0;
  CString name;
};
using CIdTextList = CLinkedList<CIdText>;

class CDataItemCatalog {
 public:
  // Item ids to texts and labels to item ids, each with its key list.
  using CIdTextTree = CAvlTree<std::int32_t, CString, CAvlMapPolicy<std::int32_t, CKeyList>>;
  using CTextIdTree = CAvlTree<CString, std::int32_t, CAvlMapPolicy<CString, CTextList>>;

  // Builds the tables and chooser lists in the user's language, loads the
  // templates and selects template 0.
  CDataItemCatalog();
  CDataItemCatalog(const CDataItemCatalog&) = delete;
  CDataItemCatalog& operator=(const CDataItemCatalog&) = delete;

  // Makes template 0 to 5 current; every shown value reads "---" again.
  // Other numbers change nothing.
  void SelectTemplate(int templateNumber);
  int GetCurrentTemplate() const { return m_current; }
  // The item id in a slot; 0 outside the templates and slots.
  std::int32_t GetTemplateItem(int templateNumber, int slot) const;

  // Publishing; ids that the current template does not show are dropped.
  void SetText(std::int32_t id, const CString& text);  // empty: "---"
  void SetNumber(std::int32_t id, double value);       // "%.2lf"; below zero: "---"
  void SetInteger(std::int32_t id, long value);        // decimal; below zero: "---"
  void SetInteger(std::int32_t id, int value);
  // By label, exactly as the catalog shows it; an unknown label does nothing.
  void SetValueByName(const CString& label, double value);
  void SetTextByName(const CString& label, const CString& text);

  // The item's shown text; "---" when the current template does not show it.
  CString GetItemText(std::int32_t id) const;
  // The item's label; empty for an unknown id.
  CString GetItemLabel(std::int32_t id) const;
  // The item id of a label; 0 when none.
  std::int32_t FindItemByLabel(const CString& label) const;

  // The templates in ".\Template.ini", section "Display_Templates".
  void LoadTemplates();
  // Writes the six keys, then selects the current template again; false when
  // the file could not be written (the file reports it).
  bool SaveTemplates();

  // Changed in place by the Map Display List page, which then saves them.
  DisplayTemplate m_templates[kDisplayTemplateCount];
  // The chooser lists: GPS, Log, Sensors, Rates.
  CIdTextList m_gpsItems;
  CIdTextList m_logItems;
  CIdTextList m_sensorItems;
  CIdTextList m_rateItems;

 private:
  void AddItem(std::int32_t id, const CString& label, const char16_t* prefix, CIdTextList* chooser);
  void Store(std::int32_t id, const CString& text);

  int m_current = 0;
  CIdTextTree m_values;
  CIdTextTree m_labels;
  CTextIdTree m_names;
};

// Registers the catalog's factory with GetDataItemCatalog, which then builds
// the one catalog on its first call, and lets the log layer and the logging
// controller publish into it.
void RegisterDataItemCatalog();
