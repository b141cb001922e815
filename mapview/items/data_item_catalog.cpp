/*
 * Holds the item tables, keeps the display texts of the current template's items and reads and
 * writes the templates. The constructor turns the tables into label lookups and chooser lists,
 * then loads the templates and selects the first. Selecting a template fills m_values with its
 * item ids, and that key set is the filter: a published value whose id is not in it is dropped.
 * Code that changes m_templates must therefore select the template again before new items can
 * receive values. The registration function connects the log layer's publishing calls to the
 * catalog.
 */
#include "mapview/items/data_item_catalog.h"

#include <utility>

#include "foundation/formats/ini_file.h"
#include "foundation/hooks/hook_slot.h"
#include "foundation/settings/accessors.h"
#include "foundation/text/line_tokenizer.h"
#include "foundation/text/translate.h"
#include "mapdoc/logs/log_layer.h"

namespace {

constexpr const char16_t* kTemplateFile = u".\\Template.ini";
constexpr const char16_t* kTemplateSection = u"Display_Templates";

// The built-in content of the real-time variable-rate template: NDVI,
// Target, Applied and GPS Speed in the last four slots.
constexpr DisplayTemplate kRealTimeVraDefault{{0, 0, kItemNdvi, kItemTarget, kItemApplied, kItemGpsSpeed}};

// A table row. The prefix has two uses: for sensors it names the device in the chooser, while for
// rate items it is the channel number that ShownLabel appends to the label.
struct ItemDef {
  std::int32_t id;
  const char16_t* label;
  const char16_t* prefix;  // chooser prefix of device items, not translated
};

constexpr ItemDef kGpsItems[] = {
    {100, u"#10054436:GPS Speed", nullptr}, {101, u"#10054437:Latitude", nullptr},
    {102, u"#10054438:Longitude", nullptr}, {103, u"#10054439:Satellites", nullptr},
    {104, u"#10054440:Quality", nullptr},   {105, u"#10054441:Heading", nullptr},
    {106, u"#10002602:Altitude", nullptr},
};

constexpr ItemDef kLogItems[] = {
    {200, u"#10054442:Coverage Area", nullptr},     {201, u"#10054443:Current Length", nullptr},
    {202, u"#10054444:Logged Boundaries", nullptr}, {203, u"#10054445:Logged Lines", nullptr},
    {204, u"#10054446:Logged Points", nullptr},     {205, u"#10054447:Next Sample ID", nullptr},
    {206, u"#10054448:Pass/Swath", nullptr},
};

// In chooser order.
constexpr ItemDef kSensorItems[] = {
    {300, u"#10054523:Flags", nullptr},
    {301, u"#10054524:Yield", nullptr},
    {302, u"#10054525:Moisture", nullptr},
    {303, u"#10054526:NDVI", nullptr},
    {305, u"#10054522:Swath Width", nullptr},
    {310, u"Conductivity 0.5m", u"EM38 - "},
    {311, u"Conductivity 1.0m", u"EM38 - "},
    {312, u"In-Phase 0.5m", u"EM38 - "},
    {313, u"In-Phase 1.0m", u"EM38 - "},
    {314, u"Temperature 0.5m", u"EM38 - "},
    {315, u"Temperature 1.0m", u"EM38 - "},
    {316, u"Dipole 1", u"EM38 - "},
    {317, u"Dipole 2", u"EM38 - "},
    {320, u"Load", u"GrainScan - "},
    {321, u"Protein", u"GrainScan - "},
    {322, u"Current Protein", u"GrainScan - "},
    {323, u"Current Moisture", u"GrainScan - "},
    {324, u"Load Moisture", u"GrainScan - "},
    {325, u"Smooth Moisture", u"GrainScan - "},
    {380, u"RVI", u"Verdalux - "},
    {381, u"IRVI", u"Verdalux - "},
    {390, u"#10054536:IR", u"CropCircle - "},
    {391, u"#10054537:VIS", u"CropCircle - "},
    {330, u"Cut Width", u"RDS - "},
    {331, u"Dry Yield", u"RDS - "},
    {332, u"Wet Yield", u"RDS - "},
    {333, u"Moisture", u"RDS - "},
    {334, u"Mass", u"RDS - "},
    {335, u"GPS Status", u"RDS - "},
    {336, u"Tag", u"RDS - "},
    {340, u"Speed", u"TeeJet - "},
    {341, u"Pressure", u"TeeJet - "},
    {342, u"Flow Rate", u"TeeJet - "},
    {343, u"Nozzle Bits", u"TeeJet - "},
    {344, u"Accum Area", u"TeeJet - "},
    {345, u"Accum Volume", u"TeeJet - "},
    {350, u"Total", u"DGH Counter - "},
    {351, u"Rate", u"DGH Counter - "},
    {360, u"#10007943:Deep", u"Veris EC - "},
    {361, u"#10007944:Shallow", u"Veris EC - "},
    {370, u"#10054525:Moisture", u"Zeltex - "},
    {371, u"#10054533:Protein", u"Zeltex - "},
};

// The second channel's items carry the channel number after the label.
constexpr ItemDef kRateItems[] = {
    {400, u"#10054529:Applied", nullptr},
    {401, u"#10054529:Applied", u"2"},
    {402, u"#10054528:Target", nullptr},
    {403, u"#10054528:Target", u"2"},
    {404, u"#10054530:Override - Factor", nullptr},
    {405, u"#10054531:Override - Fixed", nullptr},
    {406, u"#10054532:Target - Formula", nullptr},
};

// These two sit in the middle of the sensor table, which sets the chooser order, but are
// registered after the other sensors. The constructor uses this test to split the table into two
// passes.
bool IsCropCircleItem(std::int32_t id) { return id == 390 || id == 391; }

// The label as shown: translated, with the channel number of a second
// channel's item appended.
CString ShownLabel(const ItemDef& item, bool rateItem) {
  // Items 400 and 401 share one label text. Appending the "2" gives them different keys in
  // m_names; without it, 401 would take the name from 400.
  CString label(TranslateText(item.label));
  if (rateItem && item.prefix) label += item.prefix;
  return label;
}

CString TemplateKey(int t) { return FormatString(u"%d", t); }

}  // namespace

CDataItemCatalog::CDataItemCatalog() {
  // Labels and names go in the order the names resolve by (the last item
  // with a label wins it); the crop-sensor items follow the other sensors.
  for (const ItemDef& item : kGpsItems) AddItem(item.id, ShownLabel(item, false), nullptr, &m_gpsItems);
  for (const ItemDef& item : kLogItems) AddItem(item.id, ShownLabel(item, false), nullptr, &m_logItems);
  // No chooser is passed because the sensor chooser is filled separately below. Labels are stored
  // without the device prefix, so they can repeat: 302 and 370 have the same label text, and as
  // 370 comes later, a lookup by that label finds 370. A value meant for 302 has to be published
  // by id.
  for (const ItemDef& item : kSensorItems)
    if (!IsCropCircleItem(item.id)) AddItem(item.id, ShownLabel(item, false), item.prefix, nullptr);
  for (const ItemDef& item : kSensorItems)
    if (IsCropCircleItem(item.id)) AddItem(item.id, ShownLabel(item, false), item.prefix, nullptr);
  for (const ItemDef& item : kRateItems) AddItem(item.id, ShownLabel(item, true), nullptr, &m_rateItems);
  // The sensors' chooser in its own order, device items under their prefix.
  for (const ItemDef& item : kSensorItems) {
    // The chooser shows "EM38 - Dipole 1" for item 316, while GetItemLabel gives just "Dipole 1".
    CString name = item.prefix ? CString(item.prefix) : CString();
    name += TranslateText(item.label);
    m_sensorItems.AddTail(CIdText{item.id, name});
  }
  // Must come before the selection, which copies the item ids out of the loaded slots.
  LoadTemplates();
  SelectTemplate(kTemplateDefault);
}

void CDataItemCatalog::AddItem(std::int32_t id, const CString& label, const char16_t* /*prefix*/,
                               CIdTextList* chooser) {
  // The two maps treat repeats differently: each id keeps its own label, but a label that is added
  // again points to the newer id.
  m_labels.FindOrInsert(id) = label;
  m_names.FindOrInsert(label) = id;
  if (chooser) chooser->AddTail(CIdText{id, label});
}

// Rebuilds the set of shown items from the slots. An item that fills two slots gets one entry, and
// an empty slot enters id 0 like any other. Selecting the template that is already current also
// clears its texts, so they read "---" until the next value is published.
void CDataItemCatalog::SelectTemplate(int templateNumber) {
  if (templateNumber < 0 || templateNumber >= kDisplayTemplateCount) return;
  m_values.RemoveAll();
  for (std::int32_t id : m_templates[templateNumber].slots)
    if (!m_values.HasKey(id)) m_values.FindOrInsert(id) = kNoItemValue;
  m_current = templateNumber;
}

std::int32_t CDataItemCatalog::GetTemplateItem(int templateNumber, int slot) const {
  if (templateNumber < 0 || templateNumber >= kDisplayTemplateCount || slot < 0 || slot >= kDisplaySlotCount) return 0;
  return m_templates[templateNumber].slots[slot];
}

void CDataItemCatalog::Store(std::int32_t id, const CString& text) {
  // Find gives null for an item that is not shown, and the text is dropped without adding a key.
  // Adding one here would break the filter.
  if (CString* shown = m_values.Find(id)) *shown = text;
}

void CDataItemCatalog::SetText(std::int32_t id, const CString& text) {
  Store(id, text.IsEmpty() ? CString(kNoItemValue) : text);
}

void CDataItemCatalog::SetNumber(std::int32_t id, double value) {
  // Store would drop the value anyway; asking first saves formatting numbers that nobody sees.
  if (!m_values.HasKey(id)) return;
  // Negative numbers stand for "no value", while zero is a real reading: 0 shows as "0.00" and
  // 3.14159 as "3.14".
  Store(id, value < 0.0 ? CString(kNoItemValue) : FormatString(u"%.2lf", value));
}

void CDataItemCatalog::SetInteger(std::int32_t id, long value) {
  if (!m_values.HasKey(id)) return;
  Store(id, value < 0 ? CString(kNoItemValue) : CString(std::to_string(value).c_str()));
}

void CDataItemCatalog::SetInteger(std::int32_t id, int value) {
  if (!m_values.HasKey(id)) return;
  Store(id, value < 0 ? CString(kNoItemValue) : FormatString(u"%d", value));
}

void CDataItemCatalog::SetValueByName(const CString& label, double value) {
  // From here the rules for ids apply, so a known label whose item is not shown is dropped as
  // well.
  if (const std::int32_t* id = m_names.Find(label)) SetNumber(*id, value);
}

void CDataItemCatalog::SetTextByName(const CString& label, const CString& text) {
  if (const std::int32_t* id = m_names.Find(label)) SetText(*id, text);
}

CString CDataItemCatalog::GetItemText(std::int32_t id) const {
  const CString* shown = m_values.Find(id);
  return shown ? *shown : CString(kNoItemValue);
}

CString CDataItemCatalog::GetItemLabel(std::int32_t id) const {
  const CString* label = m_labels.Find(id);
  return label ? *label : CString();
}

std::int32_t CDataItemCatalog::FindItemByLabel(const CString& label) const {
  const std::int32_t* id = m_names.Find(label);
  return id ? *id : 0;
}

// Replaces all six templates but leaves m_values alone, so the shown items change only at the next
// SelectTemplate.
void CDataItemCatalog::LoadTemplates() {
  CIniFile ini(kTemplateFile);
  CLineTokenizer fields(',');
  for (int t = 0; t < kDisplayTemplateCount; ++t) {
    const CString value = ini.GetString(kTemplateSection, TemplateKey(t).GetString(), CString());
    DisplayTemplate loaded;
    if (value.IsEmpty()) {
      // Only an absent or empty entry gets the built-in content. A template saved with six empty
      // slots is written as "0,0,0,0,0,0", which is not empty, so it stays blank when loaded.
      if (t == kTemplateRealTimeVra) loaded = kRealTimeVraDefault;
    } else {
      // Missing fields and fields that are not numbers leave their slots empty.
      const int count = fields.SplitText(value.GetString());
      for (int slot = 0; slot < kDisplaySlotCount && slot < count; ++slot) {
        LONG id = 0;
        // Fields are counted from 1 and slots from 0. For "100,x,303" the first and third slots
        // are filled and the second keeps its 0. Fields after the sixth are ignored.
        if (fields.ScanFieldLong(slot + 1, id) == 1) loaded.slots[slot] = id;
      }
    }
    m_templates[t] = loaded;
  }
}

bool CDataItemCatalog::SaveTemplates() {
  bool saved;
  {
    CIniFile ini(kTemplateFile);
    // Clears the section first, so that it ends up holding just the six keys written below.
    ini.DeleteSection(kTemplateSection);
    for (int t = 0; t < kDisplayTemplateCount; ++t) {
      const std::int32_t* s = m_templates[t].slots;
      const CString value = FormatString(u"%d,%d,%d,%d,%d,%d", s[0], s[1], s[2], s[3], s[4], s[5]);
      ini.WriteString(kTemplateSection, TemplateKey(t).GetString(), value.GetString());
    }
    saved = ini.Save();
  }
  // The slots may have been edited in place, and m_values still has the keys of the old ones.
  // Selecting again brings them into line, even when saving failed, and resets every shown text to
  // "---".
  SelectTemplate(m_current);
  return saved;
}

// Changes two entries in a copy of the log layer's services and sets the copy back, which keeps
// the other entries as they were. Services that are replaced as a whole after this call would lose
// the two connections.
void RegisterDataItemCatalog() {
  InstallScope scope("RegisterDataItemCatalog");
  SetDataItemCatalogFactory([] { return new CDataItemCatalog(); });
  // The log layer and the logging controller publish the log's items.
  LogLayerServices log = GetLogLayerServices();
  log.setDataItemText = [](int item, const CString& text) {
    // The catalog is looked up at each call instead of being captured, so nothing is built at
    // registration and a null catalog just drops the value.
    if (CDataItemCatalog* catalog = GetDataItemCatalog()) catalog->SetText(item, text);
  };
  log.setDataItemInteger = [](int item, std::int32_t value) {
    // The cast picks the int overload of SetInteger, whatever type std::int32_t stands for on the
    // platform.
    if (CDataItemCatalog* catalog = GetDataItemCatalog()) catalog->SetInteger(item, static_cast<int>(value));
  };
  SetLogLayerServices(std::move(log));
}
