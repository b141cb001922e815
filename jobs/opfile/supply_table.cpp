/*
 * Keeps the quantities and areas of a job's containers and carries the leftovers from one job to
 * the next through supplytable.xml. FindOrAddShared looks an item up by its three ids and, when
 * there is none, starts a new one from the quantity the file remembers; SaveRemainingQuantities
 * later writes the current quantities back under the same ids. WriteXml and ReadXml are a separate
 * path that stores the items themselves in an element the caller passes. The job supplies the
 * folder and the tank mix list, so without a job nothing is remembered.
 */
#include "jobs/opfile/supply_table.h"

#include <algorithm>

#include "foundation/formats/xml_document.h"
#include "foundation/text/file_utils.h"
#include "jobs/opfile/job_base.h"
#include "jobs/opfile/job_xml.h"
#include "records/resource_lists.h"

using namespace jobxml;

CSupplyTableItem::CSupplyTableItem(DWORD equipmentId, DWORD containerId, DWORD supplyId)
    : m_equipmentId(equipmentId),
      m_containerId(containerId),
      m_supplyId(supplyId),
      m_startArea(ZeroAcres()),
      m_fillStartArea(ZeroAcres()),
      m_stopArea(ZeroAcres()) {}

// Moves all three marks, so a caller that needs different values must set start, then fill-start,
// then stop, as ReadXml does.
void CSupplyTableItem::SetStartArea(const CQuantity& area) {
  m_startArea = area;
  m_fillStartArea = area;
  m_stopArea = area;
}

void CSupplyTableItem::SetFillStartArea(const CQuantity& area) {
  m_fillStartArea = area;
  m_stopArea = area;
}

void CSupplyTableItem::SetStopArea(const CQuantity& area) { m_stopArea = area; }

// The change is measured from the old initial quantity, so m_initialQty is replaced last. On a new
// item all three are 0, so setting 12.5 makes all three 12.5.
void CSupplyTableItem::SetInitialQty(double quantity) {
  const double change = quantity - m_initialQty;
  m_totalQty += change;
  m_currentQty += change;
  m_initialQty = quantity;
}

CSupplyTableItem* CSupplyTable::Find(DWORD equipmentId, DWORD containerId, DWORD supplyId) const {
  for (const auto& item : m_items) {
    if (item->GetEquipmentId() == equipmentId && item->GetContainerId() == containerId &&
        item->GetSupplyId() == supplyId) {
      return item.get();
    }
  }
  return nullptr;
}

// Turns a raw pointer from Find back into the pointer that shares ownership. A new shared_ptr
// built from the raw one would count owners separately and delete the item twice.
CSupplyTableItemPtr CSupplyTable::GetShared(const CSupplyTableItem* item) const {
  for (const auto& held : m_items) {
    if (held.get() == item) return held;
  }
  return nullptr;
}

CSupplyTableItemPtr CSupplyTable::FindOrAddShared(DWORD equipmentId, DWORD containerId, DWORD supplyId) {
  if (CSupplyTableItem* found = Find(equipmentId, containerId, supplyId)) return GetShared(found);
  auto item = std::make_shared<CSupplyTableItem>(equipmentId, containerId, supplyId);
  // Reads the file anew for each item added; the setter lifts total and current along with the
  // initial quantity.
  item->SetInitialQty(ReadRememberedQuantity(equipmentId, containerId, supplyId));
  m_items.push_back(item);
  return item;
}

// The raw pointer stays valid only while the table or another shared pointer holds the item.
CSupplyTableItem* CSupplyTable::FindOrAdd(DWORD equipmentId, DWORD containerId, DWORD supplyId) {
  return FindOrAddShared(equipmentId, containerId, supplyId).get();
}

// Compares addresses, not ids, so of two items with equal ids just the given one leaves the table.
void CSupplyTable::Remove(CSupplyTableItem* item) {
  auto it = std::find_if(m_items.begin(), m_items.end(), [item](const auto& held) { return held.get() == item; });
  if (it != m_items.end()) m_items.erase(it);
}

void CSupplyTable::RemoveAll() { m_items.clear(); }

void CSupplyTable::SetStartAreaAll(const CQuantity& area) {
  for (const auto& item : m_items) item->SetStartArea(area);
}

void CSupplyTable::SetStopAreaAll(const CQuantity& area) {
  for (const auto& item : m_items) item->SetStopArea(area);
}

CString CSupplyTable::GetFilePath() const {
  if (m_job == nullptr) return CString();
  const CString folder = m_job->GetProjectFolder();
  if (folder.IsEmpty()) return CString();
  return JoinPath(folder, u"supplytable.xml");
}

// Without a job or its lists every id counts as a supply; the answer decides the element name used
// in the file.
bool CSupplyTable::IsTankMixId(DWORD id) const {
  CResourceLists* lists = m_job ? m_job->GetResourceLists() : nullptr;
  return lists != nullptr && id != kRecordIdNone && lists->GetTankMixList()->FindById(id) != nullptr;
}

// The first element of the kind with the three ids under "supply_table".
static CXmlNode* FindRemembered(CXmlNode* table, const char16_t* kind, DWORD equipmentId, DWORD containerId,
                                DWORD supplyId) {
  if (table == nullptr) return nullptr;
  for (CXmlNode* node : table->GetChildren()) {
    if (!IsElement(node, kind)) continue;
    // The kind names both the element and the attribute with the third id, as in a tankmix element
    // with a tankmix attribute.
    if (GetId(node, u"equip") == equipmentId && GetId(node, u"container") == containerId &&
        GetId(node, kind) == supplyId) {
      return node;
    }
  }
  return nullptr;
}

double CSupplyTable::ReadRememberedQuantity(DWORD equipmentId, DWORD containerId, DWORD supplyId) const {
  const CString path = GetFilePath();
  if (path.IsEmpty()) return 0.0;
  CXmlDocument document;
  // A damaged copy is said and kept aside; its whole records still count.
  LoadCompanion(document, path);
  CXmlNode* table = Child(Child(document.GetRoot(), u"history"), u"supply_table");
  const char16_t* kind = IsTankMixId(supplyId) ? u"tankmix" : u"supply";
  CXmlNode* found = FindRemembered(table, kind, equipmentId, containerId, supplyId);
  return found ? GetReal(found, u"quantity") : 0.0;
}

bool CSupplyTable::SaveRemainingQuantities() {
  m_errorText.Empty();
  const CString path = GetFilePath();
  if (path.IsEmpty()) {
    m_errorText = u"No project is open.";
    return false;
  }
  CXmlDocument document;
  // The file is loaded first so that records of containers this job does not use survive the save.
  CXmlNode* history = LoadHistory(document, path, u"supply_table");
  if (history == nullptr) {
    m_errorText = FormatString(u"%s was not written.", path.GetString());
    return false;
  }
  CXmlNode* table = jobxml::FindOrAdd(*history, u"supply_table");
  // Items with equal ids end in one record with the last one's quantity, since the second finds
  // the node that the first added.
  for (const auto& item : m_items) {
    const bool tankMix = IsTankMixId(item->GetSupplyId());
    const char16_t* kind = tankMix ? u"tankmix" : u"supply";
    const double quantity = std::max(0.0, item->GetCurrentQty());
    CXmlNode* node =
        FindRemembered(table, kind, item->GetEquipmentId(), item->GetContainerId(), item->GetSupplyId());
    if (node != nullptr) {
      if (CXmlNode* value = node->FindChild(u"quantity")) {
        value->SetDoubleText(quantity, false);
      } else {
        AddReal(*node, u"quantity", quantity);
      }
      continue;
    }
    node = table->AddChild(kind);
    AddId(*node, u"equip", item->GetEquipmentId(), true);
    AddId(*node, u"container", item->GetContainerId(), true);
    AddId(*node, kind, item->GetSupplyId(), true);
    AddReal(*node, u"quantity", quantity);
  }
  if (!document.Save(path, false)) {
    m_errorText = document.GetErrorText();
    return false;
  }
  return true;
}

// The ids are child elements here, not attributes as in the remembered file, and duplicates are
// written one by one.
void CSupplyTable::WriteXml(CXmlNode& element) const {
  for (const auto& item : m_items) {
    CXmlNode* node = element.AddChild(u"tableitem");
    AddId(*node, u"equip_id", item->GetEquipmentId());
    AddId(*node, u"container_id", item->GetContainerId());
    AddId(*node, u"supply_id", item->GetSupplyId());
    AddReal(*node, u"op_width", item->GetWidth());
    item->GetStartArea().WriteQuantityXml(*node, u"startarea");
    item->GetFillStartArea().WriteQuantityXml(*node, u"fillstartarea");
    item->GetStopArea().WriteQuantityXml(*node, u"stoparea");
    AddReal(*node, u"initialqty", item->GetInitialQty());
    AddReal(*node, u"totalqty", item->GetTotalQty());
    AddReal(*node, u"currentqty", item->GetCurrentQty());
  }
}

// Appends without clearing, so a table that already holds items keeps them.
void CSupplyTable::ReadXml(CXmlNode& element) {
  for (CXmlNode* node : element.GetChildren()) {
    if (!IsElement(node, u"tableitem")) continue;
    auto item = std::make_shared<CSupplyTableItem>(GetId(node, u"equip_id"), GetId(node, u"container_id"),
                                                   GetId(node, u"supply_id"));
    item->SetWidth(GetReal(node, u"op_width"));
    // The order start, fill-start, stop matters: each setter also overwrites the marks after it.
    item->SetStartArea(ReadArea(node, u"startarea"));
    item->SetFillStartArea(ReadArea(node, u"fillstartarea"));
    item->SetStopArea(ReadArea(node, u"stoparea"));
    // Must come before the totals, because it shifts both. With an initialqty of 5 and no totals,
    // they go to 5 here and to 0 in the next two lines.
    item->SetInitialQty(GetReal(node, u"initialqty"));
    item->SetTotalQty(GetReal(node, u"totalqty"));
    item->SetCurrentQty(GetReal(node, u"currentqty"));
    m_items.push_back(item);
  }
}
