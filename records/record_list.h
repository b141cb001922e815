// Record lists: the list of one kind of master data, its id tree, and how it
// loads from and saves into its two documents.
//
// A list holds its records in the order in which they were added (a pointer
// list) and indexes them by id in a balanced tree (ids compare unsigned; of
// equal ids, a search finds the first met on the way down). The list owns its
// records, each in a heap block of its own, so a stored record keeps its
// address for as long as it stays in the list.
//
// A list is bound to one list element (the record element name followed by
// "_list") in each of two documents: the attached document (the open job's
// file) and the project document ("resource.vls"). Loading reads the job's
// element first (those records are used by the job), then the project's;
// saving writes used records into the job's element and changed or new ones
// into the project's.
#pragma once

#include <algorithm>
#include <new>

#include "foundation/containers/avl_tree.h"
#include "foundation/containers/linked_list.h"
#include "foundation/formats/xml_document.h"
#include "foundation/records/record.h"
#include "foundation/records/units.h"
#include "foundation/text/decimal.h"
#include "platform/cstring.h"

class CResourceLists;
class CWnd;

// The element name of a list: the record element name followed by "_list".
CString ListElementName(const CString& recordElementName);
// A base value of a record element ("desc", "deleted", ...): the first
// attribute or child of that name; null when there is none.
const char16_t* FindBaseValue(const CXmlNode& element, const char16_t* name);
// "deleted" and the flags of the kinds: set when the text reads as a number
// other than 0.
bool ReadFlagText(const char16_t* text);
// Whether two descriptions are equal (exactly, or ignoring case).
bool SameDesc(const CString& a, const CString& b, bool ignoreCase);

// What generic code (the list dialogs, the Lists dialog) sees of a list.
class CRecordListBase : public CRecordListInfo {
 public:
  CRecordListBase(const CString& displayName, const CString& elementName);
  ~CRecordListBase() override;
  CRecordListBase(const CRecordListBase&) = delete;
  CRecordListBase& operator=(const CRecordListBase&) = delete;

  // Runs the kind's dialog on a fresh record; on OK stores it with a new id
  // and returns it; null when the user cancelled.
  virtual CRecord* New(CWnd* parent) = 0;
  // Runs the record's own dialog; confirmed raises changed.
  virtual bool Edit(CRecord* record, CWnd* parent) = 0;
  // Sets deleted and changed; the record stays in the list and its documents.
  virtual bool MarkDeleted(CRecord* record) = 0;
  virtual CRecord* FindRecordById(DWORD id) = 0;
  virtual CRecord* FindRecordByDesc(const CString& desc, bool ignoreCase) = 0;
  // Add of the kind: the record with this id, else a new one (see CRecordList::Add).
  virtual CRecord* AddRecord(const CString& desc, DWORD id) = 0;
  // Frees a record of this list (its elements stay in the documents).
  virtual void RemoveRecord(CRecord* record) = 0;

  // Loads the list once from the two parent elements (either may be null).
  virtual void LoadFromXml(CXmlNode* attachedParent, CXmlNode* projectParent) = 0;
  // Writes the records into the two list elements (no file is written).
  virtual void Save() = 0;
  // Frees every record and clears loaded.
  virtual void Clear() = 0;
  virtual bool IsLoaded() const = 0;

  // CRecordListInfo
  const CString& GetRecordElementName() const override { return m_elementName; }

  const CString& GetDisplayName() const { return m_displayName; }
  const CString& GetElementName() const { return m_elementName; }
  // The records in the order in which they were added.
  const CRecordPtrList& GetRecords() const { return m_records; }
  int GetCount() const { return m_records.count(); }
  CResourceLists* GetOwner() const { return m_owner; }
  void SetOwner(CResourceLists* owner) { m_owner = owner; }

 protected:
  CRecordPtrList m_records;

 private:
  CString m_displayName;
  CString m_elementName;
  CResourceLists* m_owner = nullptr;
};

// The list of the record that lists hold, or null for a free record.
inline CRecordListBase* OwnerListOf(const CRecord& record) {
  return dynamic_cast<CRecordListBase*>(record.GetOwnerList());
}
// The resource lists that hold the record's list, or null.
inline CResourceLists* OwnerListsOf(const CRecord& record) {
  CRecordListBase* list = OwnerListOf(record);
  return list ? list->GetOwner() : nullptr;
}

// Writes the record into the element: the base values of the list's form,
// then the kind's own fields.
void WriteRecordElement(const CRecordListInfo& list, CRecord& record, CXmlNode& element);

// The list of one record kind.
template <typename T>
class CRecordList : public CRecordListBase {
 public:
  using Tree = CAvlTree<DWORD, T*>;

  CRecordList(const CString& displayName, const CString& elementName, bool attributeForm)
      : CRecordListBase(displayName, elementName), m_attributeForm(attributeForm) {}
  ~CRecordList() override { FreeRecords(); }

  // CRecordListInfo
  bool IsAttributeForm() const override { return m_attributeForm; }
  bool ContainsRecordId(DWORD id) const override { return m_tree.HasKey(id); }

  T* New(CWnd* parent) override {
    T record;
    record.SetOwnerList(this);
    if (!record.T::Edit(parent)) return nullptr;
    record.SetId(NewRecordId(*this));
    record.SetChanged(true);
    return Store(record);
  }

  bool Edit(CRecord* record, CWnd* parent) override {
    const bool confirmed = record->Edit(parent);
    if (confirmed) record->SetChanged(true);
    return confirmed;
  }

  bool MarkDeleted(CRecord* record) override {
    record->SetDeleted(true);
    record->SetChanged(true);
    return true;
  }

  // Stores a copy exactly as given (no id assigned, changed untouched).
  virtual T* Insert(const T& record) { return Store(record); }

  // The record with this id when there is one (its desc left alone); else a
  // new record with the desc and the id (0: a new random id; kRecordIdNone:
  // no id), marked changed.
  virtual T* Add(const CString& desc, DWORD id) {
    T record;
    record.SetOwnerList(this);
    record.SetDesc(desc);
    record.SetId(id == 0 ? NewRecordId(*this) : id);
    record.SetChanged(true);
    if (T* found = FindById(record.GetId())) return found;
    return Store(record);
  }

  CRecord* AddRecord(const CString& desc, DWORD id) override { return Add(desc, id); }

  virtual void Remove(T* record) {
    if (record == nullptr) return;
    m_records.Remove(record);
    m_tree.Erase(m_tree.FindEntry(record->GetId(), record));
    delete record;
  }
  void RemoveRecord(CRecord* record) override { Remove(dynamic_cast<T*>(record)); }

  virtual T* FindById(DWORD id) {
    T** found = m_tree.Find(id);
    return found ? *found : nullptr;
  }
  virtual T* FindByDesc(const CString& desc, bool ignoreCase) {
    for (CRecord* record : m_records)
      if (SameDesc(record->GetDesc(), desc, ignoreCase)) return static_cast<T*>(record);
    return nullptr;
  }
  CRecord* FindRecordById(DWORD id) override { return FindById(id); }
  CRecord* FindRecordByDesc(const CString& desc, bool ignoreCase) override { return FindByDesc(desc, ignoreCase); }

  void Clear() override {
    FreeRecords();
    m_loaded = false;
  }
  bool IsLoaded() const override { return m_loaded; }

  void LoadFromXml(CXmlNode* attachedParent, CXmlNode* projectParent) override {
    if (m_loaded) return;
    m_attachedListElement = FindOrAddListElement(attachedParent);
    m_projectListElement = FindOrAddListElement(projectParent);
    ReadPass(m_attachedListElement, true);
    ReadPass(m_projectListElement, false);
    m_loaded = true;
  }

  void Save() override {
    for (CRecord* record : m_records) {
      if (!record->HasId()) continue;
      const bool changed = record->IsChanged();
      if (m_attachedListElement != nullptr && record->IsUsed()) {
        if (record->GetAttachedNode() == nullptr) {
          record->SetAttachedNode(m_attachedListElement->AddChild(GetElementName()));
          WriteRecord(*record, *record->GetAttachedNode());
        } else if (changed) {
          WriteRecord(*record, *record->GetAttachedNode());
        }
      }
      if (m_projectListElement != nullptr) {
        if (record->GetProjectNode() == nullptr) {
          record->SetProjectNode(m_projectListElement->AddChild(GetElementName()));
          WriteRecord(*record, *record->GetProjectNode());
        } else if (changed) {
          WriteRecord(*record, *record->GetProjectNode());
        }
        record->SetChanged(false);
      }
    }
  }

  // Replaces the element's whole content with the record's values.
  void WriteRecord(CRecord& record, CXmlNode& element) { WriteRecordElement(*this, record, element); }

  CXmlNode* GetAttachedListElement() const { return m_attachedListElement; }
  CXmlNode* GetProjectListElement() const { return m_projectListElement; }
  const Tree& GetTree() const { return m_tree; }

 protected:
  // Stores a copy of the record; null (and no change) when memory runs out.
  T* Store(const T& record) {
    T* stored = new (std::nothrow) T(record);
    if (stored == nullptr) return nullptr;
    try {
      m_tree.Add(stored->GetId(), stored);
    } catch (const std::bad_alloc&) {
      delete stored;
      return nullptr;
    }
    stored->SetOwnerList(this);
    m_records.AddTail(stored);
    return stored;
  }

 private:
  CXmlNode* FindOrAddListElement(CXmlNode* parent) {
    if (parent == nullptr) return nullptr;
    const CString name = ListElementName(GetElementName());
    CXmlNode* element = parent->FindChild(name);
    return element ? element : parent->AddChild(name);
  }

  void ReadPass(CXmlNode* listElement, bool attached) {
    if (listElement == nullptr) return;
    for (CXmlNode* child : listElement->GetChildren()) {
      if (child->IsAttribute() || child->GetName() == nullptr || GetElementName() != child->GetName()) continue;
      const char16_t* desc = FindBaseValue(*child, u"desc");
      T working;
      working.SetOwnerList(this);
      working.SetId(ParseRecordId(FindBaseValue(*child, u"id")));
      working.SetExtId(CString(FindBaseValue(*child, u"extid")));
      working.SetDesc(desc ? CString(desc) : CString(u"<unknown>"));
      working.SetDeleted(ReadFlagText(FindBaseValue(*child, u"deleted")));
      working.SetChanged(false);
      if (attached) working.CRecord::MarkUsed(false);
      // Elements without an id never meet each other: each is a record of its own.
      T* stored = working.HasId() ? FindById(working.GetId()) : nullptr;
      if (stored == nullptr) {
        stored = Store(working);
        if (stored == nullptr) continue;
      } else if (attached) {
        // The same id twice in the job's element: the later element wins.
        *stored = working;
        stored->SetOwnerList(this);
      }
      if (attached)
        stored->SetAttachedNode(child);
      else
        stored->SetProjectNode(child);
      stored->ReadXml(*child);
    }
    // Records read without an id get a new one, and are written back with it.
    for (CRecord* record : m_records) {
      if (record->HasId()) continue;
      T* stored = static_cast<T*>(record);
      m_tree.Erase(m_tree.FindEntry(stored->GetId(), stored));
      stored->SetId(NewRecordId(*this));
      stored->SetChanged(true);
      m_tree.Add(stored->GetId(), stored);
    }
  }

  // Frees every record: the list owns them, the tree indexes them.
  void FreeRecords() {
    for (CRecord* record : m_records) delete static_cast<T*>(record);
    m_records.RemoveAll();
    m_tree.RemoveAll();
  }

  Tree m_tree;
  CXmlNode* m_attachedListElement = nullptr;
  CXmlNode* m_projectListElement = nullptr;
  bool m_loaded = false;
  bool m_attributeForm;
};

// The Units list: a record list that the units service also uses as its unit
// table, with the flag that the built-in units have been merged into it.
class CUnitList : public CRecordList<CUnitRecord>, public CUnitTable {
 public:
  CUnitList(const CString& displayName, const CString& elementName, bool attributeForm)
      : CRecordList<CUnitRecord>(displayName, elementName, attributeForm) {}

  // Both bases answer with the list's values.
  const CString& GetRecordElementName() const override { return CRecordListBase::GetRecordElementName(); }
  bool IsAttributeForm() const override { return CRecordList::IsAttributeForm(); }
  bool ContainsRecordId(DWORD id) const override { return CRecordList::ContainsRecordId(id); }
  CUnitRecord* FindById(DWORD id) override { return CRecordList::FindById(id); }
  CUnitRecord* FindByDesc(const CString& desc, bool ignoreCase) override {
    return CRecordList::FindByDesc(desc, ignoreCase);
  }
  CUnitRecord* Insert(const CUnitRecord& unit) override { return CRecordList::Insert(unit); }
  int GetRecordCount() const override { return GetCount(); }
  bool AreBuiltInUnitsAdded() const override { return m_builtInsAdded; }
  void SetBuiltInUnitsAdded(bool added) override { m_builtInsAdded = added; }

 private:
  bool m_builtInsAdded = false;
};
