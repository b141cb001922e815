/*
 * Loads, saves and edits the resource records, such as fields, crops, equipment and supplies, and
 * follows the links between them. ReadXml takes values from an XML node through small helpers,
 * WriteXml writes them out, and both end by clearing the changed flag. Edit runs a dialog and sets
 * that flag only when the dialog is confirmed. A link stores a record id; the record is looked up
 * on first use, in the owner's lists or else the current ones, and the pointer found is kept in
 * the link. MarkUsed with cascade goes through the same lookups to mark linked records too.
 */
#include "records/record_kinds.h"

#include <cmath>
#include <limits>

#include "foundation/formats/xml_document.h"
#include "foundation/records/xml_numbers.h"
#include "foundation/settings/app_settings.h"
#include "foundation/text/decimal.h"
#include "foundation/text/translate.h"
#include "records/record_dialogs.h"
#include "records/record_editors.h"
#include "records/resource_lists.h"

namespace {

// Only the pointer is kept, with no locking, so the installed object has to stay alive until it is
// replaced or removed.
CRecordEditors* g_editors = nullptr;

// ---- reading and writing the kinds' values ----

const char16_t* ValueText(const CXmlNode& node, const char16_t* name) {
  // Keeps two cases apart: null means that the element is absent, an empty string that it is there
  // without text. The Read helpers rely on this to leave a value alone only when its element is
  // absent.
  const CXmlNode* child = node.FindChild(name);
  if (child == nullptr) return nullptr;
  return child->GetText() ? child->GetText() : u"";
}

// Without the element, id keeps what the caller put in it, so a default set beforehand survives.
// An element that is present but empty still goes through the parser and overwrites id.
void ReadId(const CXmlNode& node, const char16_t* name, DWORD& id) {
  if (const char16_t* text = ValueText(node, name)) id = ParseRecordId(text);
}

// Keeps the caller's value when the element is absent, as ReadId does; callers that want a fixed
// default assign it just before the call.
void ReadDouble(const CXmlNode& node, const char16_t* name, double& value) {
  if (const char16_t* text = ValueText(node, name)) value = ParseDecimal(text);
}

// Any number other than zero counts as true, so the 1 and 0 written by WriteFlag read back as they
// were.
void ReadFlag(const CXmlNode& node, const char16_t* name, bool& value) {
  if (const char16_t* text = ValueText(node, name)) value = ParseDecimal(text) != 0.0;
}

// Digits up to a point, an optional minus; clamped to 32 bits.
int ReadIntText(const char16_t* text) {
  // Rounds towards zero: a parsed 2.9 becomes 2 and -2.9 becomes -2.
  const double value = std::trunc(ParseDecimal(text));
  // NaN fails both comparisons below and would reach the cast, so it is turned into 0 here. The
  // limits are tested before the cast because converting an out-of-range double to int is
  // undefined in C++.
  if (std::isnan(value)) return 0;
  if (value <= std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  if (value >= std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  return static_cast<int>(value);
}

void WriteId(CXmlNode& node, const char16_t* name, DWORD id) { node.AddValue(name, FormatRecordId(id), false); }
// Written so that it reads back unchanged ("56.0", "0.135", "304.8000000012192").
void WriteDouble(CXmlNode& node, const char16_t* name, double value) {
  node.AddValue(name, FormatFactorText(value), false);
}
void WriteFlag(CXmlNode& node, const char16_t* name, bool value) { node.AddValue(name, value ? u"1" : u"0", false); }

// ---- linked records ----

template <typename R, typename ListGetter>
R* Resolve(const CRecord& owner, CRecordLink<R>& link, ListGetter getter) {
  // The id decides first: with no id the result is null, whatever the cached pointer holds.
  if (link.id == kRecordIdNone) return nullptr;
  if (link.cached != nullptr) return link.cached;
  // A search that finds nothing leaves the cached pointer null, so the next call searches again. A
  // link read before its target was loaded can therefore still resolve later.
  if (CResourceLists* lists = ResourceListsOf(owner)) {
    if (auto* list = (lists->*getter)()) link.cached = list->FindById(link.id);
  }
  return link.cached;
}

// Works like Resolve, but searches through FindUnitFor, which can fall back on the unit table when
// there are no resource lists.
CUnitRecord* ResolveUnit(const CRecord& owner, CRecordLink<CUnitRecord>& link) {
  if (link.id == kRecordIdNone) return nullptr;
  if (link.cached == nullptr) link.cached = FindUnitFor(owner, link.id);
  return link.cached;
}

// Accepts null, so callers can pass a lookup result straight in. The linked record is asked to
// cascade in its turn.
void MarkUsedIf(CRecord* record) {
  if (record) record->MarkUsed(true);
}

// ---- area of farms and fields ----

void ReadArea(CXmlNode& node, CQuantity& area, CRecordLink<CUnitRecord>& areaUnit) {
  // The number is the element's own text and the unit is a child of that element. Without an area
  // element both outputs stay as they are.
  CXmlNode* element = node.FindChild(u"area");
  if (element == nullptr) return;
  const double value = ParseDecimal(element->GetText() ? element->GetText() : u"");
  // Applies when the area has no unit child.
  DWORD unit = GetDefaultAreaUnit();
  if (const char16_t* text = ValueText(*element, u"unit")) {
    // The texts 0 and 1 are codes for acre and hectare, not record ids, so they must be tested
    // before the id parser sees them. An area of 40 with unit 1 becomes 40 hectares; any other
    // text is parsed as a unit id.
    const CString unitText(text);
    if (unitText == u"0")
      unit = unit_ids::kAcre;
    else if (unitText == u"1")
      unit = unit_ids::kHectare;
    else
      unit = ParseRecordId(text);
  }
  // The quantity and the link receive the same unit. They have to change together, because GetUnit
  // goes by the link while WriteXml saves the quantity.
  area = CQuantity(value, unit);
  areaUnit.Set(unit);
}

}  // namespace

// Returning the previous editors lets a caller install its own for a while and then put the old
// ones back.
CRecordEditors* SetRecordEditors(CRecordEditors* editors) {
  CRecordEditors* previous = g_editors;
  g_editors = editors;
  return previous;
}

CRecordEditors* GetRecordEditors() { return g_editors; }

// The lists that own the record come before the current ones, so its ids are looked up among the
// records it belongs with. The result can be null when there are neither, which is why callers
// test it.
CResourceLists* ResourceListsOf(const CRecord& record) {
  if (CResourceLists* lists = OwnerListsOf(record)) return lists;
  return GetCurrentResourceLists();
}

// The unit table serves only when there are no resource lists at all. A unit that the lists do not
// contain is not searched for in the table.
CUnitRecord* FindUnitFor(const CRecord& record, DWORD unitId) {
  if (unitId == kRecordIdNone) return nullptr;
  if (CResourceLists* lists = ResourceListsOf(record)) return lists->GetUnitList()->FindById(unitId);
  return GetUnitTable()->FindById(unitId);
}

bool EditPlainRecord(CWnd* parent, CRecord& record, const char16_t* setupTitle) {
  // Leaves before the changed flag is touched, so a cancelled dialog does not mark the record as
  // changed.
  if (!RunRecordSetupDialog(parent, record, CString(TranslateText(setupTitle)))) return false;
  record.SetChanged(true);
  return true;
}

// Gives the title for a kind number in the marked form that TranslateText is given elsewhere here.
// A kind without a title yields an empty string, never null, so the result can be used as text
// without a test.
const char16_t* PlainRecordSetupTitle(int kind) {
  switch (kind) {
    case 5: return u"#10048865:Icon Group";
    case 14: return u"#10048866:Supply Type";
    case 100: return u"#10048864:Operation Type";
    case 4: return u"#10048867:Charge Unit";
    case 2: return u"#10048868:Action";
    case 7: return u"#10048869:Growth Stage";
    case 10: return u"#10048870:Application Method";
    case 8: return u"#10048871:Soil Condition";
    case 9: return u"#10048872:Soil Type";
    case 12: return u"#10048873:Wind Direction";
    case 11: return u"#10048874:Sky Condition";
    case 6: return u"#10048875:Note Type";
    case 3: return u"#10048876:Pest";
    case 101: return u"#10054775:Quick Note";
    default: return u"";
  }
}

// ---- clients, farms, fields ---------------------------------------------------------

void CClientRecord::ReadXml(CXmlNode&) { SetChanged(false); }
void CClientRecord::WriteXml(CXmlNode&) { SetChanged(false); }
bool CClientRecord::Edit(CWnd* parent) {
  if (!RunClientDialog(parent, *this)) return false;
  SetChanged(true);
  return true;
}

// Gives the area a valid unit from the start: a new farm has zero acres until ReadXml finds an
// area element or the area is set otherwise.
CFarmRecord::CFarmRecord() : m_area(0.0, unit_ids::kAcre) {}

void CFarmRecord::ReadXml(CXmlNode& node) {
  ReadArea(node, m_area, m_areaUnit);
  ReadId(node, u"clientid", m_clientId);
  SetChanged(false);
}

void CFarmRecord::WriteXml(CXmlNode& node) {
  // Writes the unit along with the number. The areaUnit link is not saved separately; ReadArea
  // sets it again from this element.
  m_area.WriteQuantityXml(node, u"area");
  WriteId(node, u"clientid", m_clientId);
  SetChanged(false);
}

bool CFarmRecord::Edit(CWnd* parent) {
  if (!RunFarmDialog(parent, *this)) return false;
  SetChanged(true);
  return true;
}

CUnitRecord* CFarmRecord::GetUnit() { return ResolveUnit(*this, m_areaUnit); }

void CFarmRecord::MarkUsed(bool cascade) {
  CRecord::MarkUsed(cascade);
  if (cascade) MarkUsedIf(GetUnit());
}

CFieldRecord::CFieldRecord() : m_area(0.0, unit_ids::kAcre) {}

void CFieldRecord::ReadXml(CXmlNode& node) {
  ReadArea(node, m_area, m_areaUnit);
  ReadId(node, u"clientid", m_clientId);
  ReadId(node, u"farmid", m_farmId);
  // Revision and modified flag are children of the boundary element, and each keeps its present
  // value when it is absent.
  if (CXmlNode* boundary = node.FindChild(u"boundary")) {
    if (const char16_t* text = ValueText(*boundary, u"revision")) m_boundaryRevision = ReadIntText(text);
    ReadFlag(*boundary, u"modified", m_boundaryModified);
  }
  SetChanged(false);
}

void CFieldRecord::WriteXml(CXmlNode& node) {
  m_area.WriteQuantityXml(node, u"area");
  WriteId(node, u"clientid", m_clientId);
  WriteId(node, u"farmid", m_farmId);
  // Written for every field, even when the revision is zero and the flag is off.
  CXmlNode* boundary = node.AddChild(u"boundary");
  boundary->AddLongValue(u"revision", m_boundaryRevision, false);
  boundary->AddLongValue(u"modified", m_boundaryModified ? 1 : 0, false);
  SetChanged(false);
}

bool CFieldRecord::Edit(CWnd* parent) {
  if (!RunFieldDialog(parent, *this)) return false;
  SetChanged(true);
  return true;
}

CUnitRecord* CFieldRecord::GetUnit() { return ResolveUnit(*this, m_areaUnit); }

void CFieldRecord::MarkUsed(bool cascade) {
  CRecord::MarkUsed(cascade);
  if (cascade) MarkUsedIf(GetUnit());
}

// The field's own client comes first and the farm's client is the fallback. A field without a
// client on a farm of client 7 gives 7; with its own client 3 it gives 3, whatever the farm says.
DWORD CFieldRecord::GetClientId() {
  if (m_clientId != kRecordIdNone) return m_clientId;
  if (m_farmId != kRecordIdNone) {
    if (CResourceLists* lists = ResourceListsOf(*this))
      if (CFarmRecord* farm = lists->GetFarmList()->FindById(m_farmId)) return farm->GetClientId();
  }
  return kRecordIdNone;
}

CString CFieldRecord::GetClientName() {
  CResourceLists* lists = ResourceListsOf(*this);
  DWORD clientId = kRecordIdNone;
  // Here the farm comes first: once a farm id is set, the name is that of the farm's client and
  // the field's own client id is not consulted. A field of client 3 on a farm of client 7 shows
  // client 7. If the farm is not found, the text for an unassigned client is returned.
  if (m_farmId != kRecordIdNone) {
    if (lists)
      if (CFarmRecord* farm = lists->GetFarmList()->FindById(m_farmId)) clientId = farm->GetClientId();
  } else {
    clientId = GetClientId();
  }
  if (lists && clientId != kRecordIdNone)
    if (CClientRecord* client = lists->GetClientList()->FindById(clientId)) return client->GetDesc();
  return CString(u"< Unassigned Client >");
}

CString CFieldRecord::GetFarmName() {
  if (m_farmId != kRecordIdNone)
    if (CResourceLists* lists = ResourceListsOf(*this))
      if (CFarmRecord* farm = lists->GetFarmList()->FindById(m_farmId)) return farm->GetDesc();
  return CString(u"< Unassigned Farm >");
}

CString CFieldRecord::GetClientFarmText() {
  // The text is built once and then reused. A later change of the client, farm or description
  // shows only after m_placeText has been emptied.
  if (!m_placeText.IsEmpty()) return m_placeText;
  CResourceLists* lists = ResourceListsOf(*this);
  CString client;
  const DWORD clientId = GetClientId();
  // No id gives the translated "unassigned" text, while an id whose record is not found leaves the
  // part empty. The result looks like "Client A - Farm B - Field C", or " - Farm B - Field C" when
  // the client's record is missing.
  if (clientId == kRecordIdNone) {
    client = TranslateText(u"#10054757:< Unassigned Client >");
  } else if (lists) {
    if (CClientRecord* record = lists->GetClientList()->FindById(clientId)) client = record->GetDesc();
  }
  CString farm;
  if (m_farmId == kRecordIdNone) {
    farm = TranslateText(u"#10054758:< Unassigned Farm >");
  } else if (lists) {
    if (CFarmRecord* record = lists->GetFarmList()->FindById(m_farmId)) farm = record->GetDesc();
  }
  m_placeText = client + u" - " + farm + u" - " + GetDesc();
  return m_placeText;
}

// ---- commodities and crops ---------------------------------------------------------

void CCommodityRecord::ReadXml(CXmlNode& node) {
  // A missing or empty element gives the default of a read record.
  auto value = [&](const char16_t* name, double defaultValue) {
    const char16_t* text = ValueText(node, name);
    // The test covers both an absent element (null) and an empty one. Every number is therefore
    // overwritten on each read, and nothing from an earlier read remains.
    return (text && *text) ? ParseDecimal(text) : defaultValue;
  };
  const char16_t* unit = ValueText(node, u"unit");
  // An absent unit resets the link to none, where most other kinds keep the id they had.
  m_unit.Set(unit ? ParseRecordId(unit) : kRecordIdNone);
  m_unitConv = value(u"unitconv", 0.0);
  m_dryMoisture = value(u"dry_moisture", 15.0);
  m_shrinkAmount = value(u"shrink_amount", 0.135);
  m_shrinkStep = value(u"shrink_step", 0.1);
  SetChanged(false);
}

void CCommodityRecord::WriteXml(CXmlNode& node) {
  WriteId(node, u"unit", m_unit.id);
  WriteDouble(node, u"unitconv", m_unitConv);
  WriteDouble(node, u"dry_moisture", m_dryMoisture);
  WriteDouble(node, u"shrink_amount", m_shrinkAmount);
  WriteDouble(node, u"shrink_step", m_shrinkStep);
  SetChanged(false);
}

bool CCommodityRecord::Edit(CWnd* parent) {
  if (!RunCommodityDialog(parent, *this)) return false;
  SetChanged(true);
  return true;
}

CUnitRecord* CCommodityRecord::GetUnit() { return ResolveUnit(*this, m_unit); }

void CCommodityRecord::MarkUsed(bool cascade) {
  CRecord::MarkUsed(cascade);
  if (cascade) MarkUsedIf(GetUnit());
}

void CCropRecord::ReadXml(CXmlNode& node) {
  // Only the year and the commodity link are read; either one keeps its value when its element is
  // absent.
  if (const char16_t* text = ValueText(node, u"year")) m_year = ReadIntText(text);
  if (const char16_t* text = ValueText(node, u"commodity")) m_commodity.Set(ParseRecordId(text));
  SetChanged(false);
}

void CCropRecord::WriteXml(CXmlNode& node) {
  node.AddLongValue(u"year", m_year, false);
  WriteId(node, u"commodity", m_commodity.id);
  SetChanged(false);
}

// The year has at least two digits: 7 with commodity Corn gives "07 Corn", 2024 gives "2024 Corn".
// The cast to long is needed to match the format.
CString ComposeCropName(int year, const CString& commodity) {
  return FormatString(u"%.02ld %s", static_cast<long>(year), commodity.GetString());
}

bool CCropRecord::Edit(CWnd* parent) {
  if (!RunCropDialog(parent, *this)) return false;
  CCommodityRecord* commodity = nullptr;
  // Looks the commodity up by its id and not through the link's cached pointer, so the name
  // follows the id that the dialog left behind.
  if (CResourceLists* lists = ResourceListsOf(*this)) commodity = lists->GetCommodityList()->FindById(m_commodity.id);
  // The description of a crop is derived, so any description it had is replaced here. An unknown
  // commodity gives the placeholder name, and the edit still counts as confirmed.
  SetDesc(commodity ? ComposeCropName(m_year, commodity->GetDesc()) : CString(u"<invalid crop>"));
  SetChanged(true);
  return true;
}

CCommodityRecord* CCropRecord::GetCommodity() {
  return Resolve(*this, m_commodity, &CResourceLists::GetCommodityList);
}

void CCropRecord::MarkUsed(bool cascade) {
  CRecord::MarkUsed(cascade);
  if (cascade) MarkUsedIf(GetCommodity());
}

// ---- equipment ------------------------------------------------------------------------

namespace {
// Feet per centimetre and centimetres per foot, as the program has always used them.
constexpr double kFeetPerCentimetre = 0.032808398950000005;
// The two factors are reciprocals of each other, apart from rounding. Changing one alone would
// make a width drift each time it is shown and stored again.
constexpr double kCentimetresPerFoot = 30.48000000012192;
}  // namespace

void CEquipmentRecord::ReadXml(CXmlNode& node) {
  // Starts from the present id, so that an absent element changes nothing. The link is set only
  // when the id differs, which leaves an already resolved link as it is.
  DWORD id = m_iconGroup.id;
  ReadId(node, u"icon_group", id);
  if (id != m_iconGroup.id) m_iconGroup.Set(id);
  id = m_chargeUnit.id;
  ReadId(node, u"charge_units", id);
  if (id != m_chargeUnit.id) m_chargeUnit.Set(id);
  ReadFlag(node, u"metered", m_metered);
  ReadFlag(node, u"locked", m_locked);
  // Zeroed before reading, so an absent element gives 0 here and for the width below, while the
  // two flags above keep their values.
  m_lastMeterValue = 0.0;
  ReadDouble(node, u"last_meter_value", m_lastMeterValue);
  m_width = 0.0;
  ReadDouble(node, u"width", m_width);
  if (CXmlNode* list = node.FindChild(u"container_list")) {
    for (CXmlNode* child : list->GetChildren()) {
      // The children can also include attributes and elements of other names, which are skipped.
      // The name must match exactly, including case.
      if (child->IsAttribute() || child->GetName() == nullptr || CString(child->GetName()) != u"container") continue;
      CEquipmentContainer container;
      container.id = ParseRecordId(ValueText(*child, u"id"));
      if (const char16_t* desc = ValueText(*child, u"desc")) container.desc = desc;
      if (CXmlNode* capacity = child->FindChild(u"capacity")) {
        container.capacity = ParseDecimal(capacity->GetText() ? capacity->GetText() : u"");
        container.unit = ParseRecordId(ValueText(*capacity, u"unit"));
      }
      ReadDouble(*child, u"width", container.width);
      // Container ids stay unique: of two containers with id 3, the first is kept and the second
      // dropped. The list is not emptied beforehand, so reading into a filled record adds only ids
      // it does not have yet.
      if (FindContainer(container.id) == nullptr) m_containers.AddTail(container);
    }
  }
  SetChanged(false);
}

void CEquipmentRecord::WriteXml(CXmlNode& node) {
  WriteId(node, u"icon_group", m_iconGroup.id);
  WriteId(node, u"charge_units", m_chargeUnit.id);
  WriteFlag(node, u"metered", m_metered);
  WriteFlag(node, u"locked", m_locked);
  WriteDouble(node, u"last_meter_value", m_lastMeterValue);
  WriteDouble(node, u"width", m_width);
  // An empty list leaves no element behind.
  if (!m_containers.IsEmpty()) {
    CXmlNode* list = node.AddChild(u"container_list");
    for (const CEquipmentContainer& container : m_containers) {
      CXmlNode* element = list->AddChild(u"container");
      element->AddValue(u"id", FormatRecordId(container.id), true);
      element->AddValue(u"desc", container.desc, false);
      WriteDouble(*element, u"width", container.width);
      // The unit goes under capacity and not under the container, because that is where ReadXml
      // looks for it.
      CXmlNode* capacity = element->AddValue(u"capacity", FormatFactorText(container.capacity), false);
      capacity->AddValue(u"unit", FormatRecordId(container.unit), true);
    }
  }
  SetChanged(false);
}

bool CEquipmentRecord::Edit(CWnd* parent) {
  if (!RunEquipmentDialog(parent, *this)) return false;
  SetChanged(true);
  return true;
}

// Same steps as Resolve: no id gives null, a pointer found earlier is reused, and a failed search
// is repeated on the next call.
CRecord* CEquipmentRecord::GetChargeUnitRecord() {
  if (m_chargeUnit.id == kRecordIdNone) return nullptr;
  if (m_chargeUnit.cached == nullptr)
    if (CResourceLists* lists = ResourceListsOf(*this))
      m_chargeUnit.cached = lists->GetChargeUnitList()->FindById(m_chargeUnit.id);
  return m_chargeUnit.cached;
}

CRecord* CEquipmentRecord::GetIconGroup() {
  if (m_iconGroup.id == kRecordIdNone) return nullptr;
  if (m_iconGroup.cached == nullptr)
    if (CResourceLists* lists = ResourceListsOf(*this))
      m_iconGroup.cached = lists->GetIconGroupList()->FindById(m_iconGroup.id);
  return m_iconGroup.cached;
}

void CEquipmentRecord::MarkUsed(bool cascade) {
  CRecord::MarkUsed(cascade);
  if (!cascade) return;
  MarkUsedIf(GetIconGroup());
  MarkUsedIf(GetChargeUnitRecord());
}

double CEquipmentRecord::GetDisplayWidth() const {
  // The width is stored in centimetres and shown in metres or feet: 304.8 becomes 3.048 metres or
  // about 10 feet. The setting is asked on each call, so switching it changes the display and not
  // the stored value.
  return m_width * (IsMetric() ? 0.01 : kFeetPerCentimetre);
}

void CEquipmentRecord::SetDisplayWidth(double value) {
  // The inverse of GetDisplayWidth, so both must be called under the same unit setting: 10 feet
  // are stored as about 304.8 centimetres.
  m_width = value * (IsMetric() ? 100.0 : kCentimetresPerFoot);
}

// Returns a pointer into the list, so changes made through it alter the record itself. It holds
// only as long as the element stays in the list. ReadXml uses the null result to recognise a new
// id.
CEquipmentContainer* CEquipmentRecord::FindContainer(DWORD id) {
  for (CEquipmentContainer& container : m_containers)
    if (container.id == id) return &container;
  return nullptr;
}

// ---- people and carriers --------------------------------------------------------------

void CPersonRecord::ReadXml(CXmlNode& node) {
  ReadId(node, u"icon_group", m_iconGroupId);
  // An empty element clears the licence number; an absent one keeps it.
  if (const char16_t* text = ValueText(node, u"epa_num")) m_licence = text;
  SetChanged(false);
}

void CPersonRecord::WriteXml(CXmlNode& node) {
  node.AddValue(u"epa_num", m_licence, false);
  SetChanged(false);
}

bool CPersonRecord::Edit(CWnd* parent) {
  if (g_editors == nullptr || !g_editors->EditPerson(parent, *this)) return false;
  SetChanged(true);
  return true;
}

void CPersonRecord::MarkUsed(bool cascade) {
  CRecord::MarkUsed(cascade);
  if (cascade) MarkUsedIf(GetIconGroup());
}

void CCarrierRecord::ReadXml(CXmlNode& node) {
  const char16_t* text = ValueText(node, u"unit");
  // As with a commodity, an absent unit resets the link to none.
  m_unit.Set(text ? ParseRecordId(text) : kRecordIdNone);
  SetChanged(false);
}

void CCarrierRecord::WriteXml(CXmlNode& node) {
  WriteId(node, u"unit", m_unit.id);
  SetChanged(false);
}

bool CCarrierRecord::Edit(CWnd* parent) {
  if (!RunCarrierDialog(parent, *this)) return false;
  SetChanged(true);
  return true;
}

CUnitRecord* CCarrierRecord::GetUnit() { return ResolveUnit(*this, m_unit); }

void CCarrierRecord::MarkUsed(bool cascade) {
  CRecord::MarkUsed(cascade);
  if (cascade) MarkUsedIf(GetUnit());
}

// ---- supplies -------------------------------------------------------------------------

CSupplyRecord::CSupplyRecord(const CSupplyRecord& other) : CSupplyRecord() {
  *this = other;
  // The assignment copies ids and cached pointers alike. The pointers are dropped because the copy
  // may belong to other lists than the original; it keeps the ids and looks the records up again
  // when they are first needed.
  m_type.cached = nullptr;
  m_purchUnit.cached = nullptr;
  m_distribUnit.cached = nullptr;
}

void CSupplyRecord::ReadXml(CXmlNode& node) {
  // Takes the link as auto because the type link and the unit links point to different record
  // classes. An absent element leaves the link alone.
  auto readLink = [&](const char16_t* name, auto& link) {
    if (const char16_t* text = ValueText(node, name)) link.Set(ParseRecordId(text));
  };
  readLink(u"type", m_type);
  ReadFlag(node, u"keep_chem_rec", m_keepChemRecords);
  ReadFlag(node, u"restricted_use", m_restrictedUse);
  readLink(u"purch_unit", m_purchUnit);
  readLink(u"distrib_unit", m_distribUnit);
  ReadDouble(node, u"unit_conversion", m_unitConversion);
  ReadId(node, u"carrier_id", m_carrierId);
  ReadDouble(node, u"carrier_rate", m_carrierRate);
  ReadDouble(node, u"last_rate", m_lastRate);
  if (CXmlNode* list = node.FindChild(u"pest_list")) {
    // The pests are replaced as a whole, but only when the list element exists; without it the
    // present ones stay.
    m_pests.RemoveAll();
    for (CXmlNode* child : list->GetChildren()) {
      // Unlike equipment containers, pest elements are matched without regard to case.
      if (child->IsAttribute() || child->GetName() == nullptr || !platform::EqualsNoCase(child->GetName(), u"pest"))
        continue;
      // A pest element without an id adds nothing.
      if (const char16_t* id = ValueText(*child, u"id")) m_pests.AddTail(ParseRecordId(id));
    }
  }
  SetChanged(false);
}

void CSupplyRecord::WriteXml(CXmlNode& node) {
  WriteId(node, u"type", m_type.id);
  WriteFlag(node, u"keep_chem_rec", m_keepChemRecords);
  WriteFlag(node, u"restricted_use", m_restrictedUse);
  WriteId(node, u"purch_unit", m_purchUnit.id);
  WriteId(node, u"distrib_unit", m_distribUnit.id);
  WriteDouble(node, u"unit_conversion", m_unitConversion);
  WriteId(node, u"carrier_id", m_carrierId);
  WriteDouble(node, u"carrier_rate", m_carrierRate);
  WriteDouble(node, u"last_rate", m_lastRate);
  // The list element is written only when there are pests to put in it.
  if (!m_pests.IsEmpty()) {
    CXmlNode* list = node.AddChild(u"pest_list");
    for (UINT id : m_pests) list->AddChild(u"pest")->AddValue(u"id", FormatRecordId(id), true);
  }
  SetChanged(false);
}

bool CSupplyRecord::Edit(CWnd* parent) {
  if (g_editors == nullptr || !g_editors->EditSupply(parent, *this)) return false;
  SetChanged(true);
  return true;
}

CRecord* CSupplyRecord::GetType() {
  if (m_type.id == kRecordIdNone) return nullptr;
  if (m_type.cached == nullptr)
    if (CResourceLists* lists = ResourceListsOf(*this)) m_type.cached = lists->GetSupplyTypeList()->FindById(m_type.id);
  return m_type.cached;
}

CUnitRecord* CSupplyRecord::GetPurchUnit() { return ResolveUnit(*this, m_purchUnit); }
// The unit record of a supply is its distribution unit; the purchase unit has its own getter.
CUnitRecord* CSupplyRecord::GetUnitRecord() { return ResolveUnit(*this, m_distribUnit); }

void CSupplyRecord::MarkUsed(bool cascade) {
  CRecord::MarkUsed(cascade);
  // The cascade covers the supply type and both units. The carrier and the pests are held as plain
  // ids and are not followed from here.
  if (!cascade) return;
  MarkUsedIf(GetType());
  MarkUsedIf(GetPurchUnit());
  MarkUsedIf(GetUnitRecord());
}

// ---- tank mixes -----------------------------------------------------------------------

CTankMixRecord::CTankMixRecord(const CTankMixRecord& other) : CTankMixRecord() {
  *this = other;
  // Dropped for the same reason as in the copy of a supply: the unit has to be found again from
  // the copy's own lists.
  m_unit.cached = nullptr;
}

void CTankMixRecord::ReadXml(CXmlNode& node) {
  // Emptied before anything is read, so a second read does not append, and a node without an
  // ingredient list gives a mix without ingredients.
  m_ingredients.RemoveAll();
  if (const char16_t* text = ValueText(node, u"unit")) m_unit.Set(ParseRecordId(text));
  ReadId(node, u"carrier_id", m_carrierId);
  ReadDouble(node, u"total_qty", m_totalQty);
  if (const char16_t* text = ValueText(node, u"format")) m_format = ReadIntText(text);
  if (CXmlNode* list = node.FindChild(u"ingredient_list")) {
    for (CXmlNode* child : list->GetChildren()) {
      if (child->IsAttribute() || child->GetName() == nullptr ||
          !platform::EqualsNoCase(child->GetName(), u"ingredient"))
        continue;
      // A fresh ingredient for each element, so a value absent in one cannot carry over from the
      // one before. Elements are added in document order, and two with the same supply both stay.
      CTankMixIngredient ingredient;
      ReadId(*child, u"supply_id", ingredient.supplyId);
      ReadDouble(*child, u"supply_qty", ingredient.amount);
      m_ingredients.AddTail(ingredient);
    }
  }
  SetChanged(false);
}

void CTankMixRecord::WriteXml(CXmlNode& node) {
  WriteId(node, u"unit", m_unit.id);
  WriteId(node, u"carrier_id", m_carrierId);
  WriteDouble(node, u"total_qty", m_totalQty);
  node.AddLongValue(u"format", m_format, false);
  if (!m_ingredients.IsEmpty()) {
    CXmlNode* list = node.AddChild(u"ingredient_list");
    for (const CTankMixIngredient& ingredient : m_ingredients) {
      CXmlNode* element = list->AddChild(u"ingredient");
      element->AddValue(u"supply_id", FormatRecordId(ingredient.supplyId), true);
      element->AddValue(u"supply_qty", FormatFactorText(ingredient.amount), true);
    }
  }
  SetChanged(false);
}

bool CTankMixRecord::Edit(CWnd* parent) {
  if (g_editors == nullptr || !g_editors->EditTankMix(parent, *this)) return false;
  SetChanged(true);
  return true;
}

CUnitRecord* CTankMixRecord::GetUnit() { return ResolveUnit(*this, m_unit); }

void CTankMixRecord::MarkUsed(bool cascade) {
  CRecord::MarkUsed(cascade);
  // Only the unit is followed; the carrier and the supplies of the ingredients are plain ids and
  // are not marked from here.
  if (cascade) MarkUsedIf(GetUnit());
}
