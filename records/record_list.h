// Record lists: the list of one kind of master data, its id tree, and how it
// loads from and saves into its two documents.
//
// A list holds its records in the order in which they were added (a pointer
// list) and indexes them by id in a balanced tree. Each record lives in one
// heap block together with its tree links, so a stored record keeps its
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

// The id tree of a list. It owns its nodes; each node is the stored record
// itself followed by its links. Ids compare unsigned; an equal id goes to the
// right of the one already stored, and a search returns the first equal id
// met on the way down. Only single rotations are used.
template <typename T>
class CRecordTree {
 public:
  struct Node : T {
    explicit Node(const T& record) : T(record) {}
    Node* left = nullptr;
    Node* right = nullptr;
    Node* parent = nullptr;
    int height = 1;
  };

  CRecordTree() = default;
  ~CRecordTree() { Clear(); }
  CRecordTree(const CRecordTree&) = delete;
  CRecordTree& operator=(const CRecordTree&) = delete;

  Node* GetRoot() const { return m_root; }
  int GetCount() const { return m_count; }

  // Stores a copy of the record; null (and no change) when memory runs out.
  Node* Insert(const T& record) {
    Node* node = new (std::nothrow) Node(record);
    if (node == nullptr) return nullptr;
    Attach(node);
    return node;
  }

  // Files a node that is not in the tree (new, or taken out with Detach).
  void Attach(Node* node) {
    node->left = node->right = node->parent = nullptr;
    node->height = 1;
    if (m_root == nullptr) {
      m_root = node;
      m_count = 1;
      return;
    }
    InsertNode(node, m_root);
    Rebalance(m_root);
  }

  Node* FindNode(DWORD id) const {
    Node* s = m_root;
    while (s != nullptr) {
      if (id == s->GetId()) return s;
      s = id < s->GetId() ? s->left : s->right;
    }
    return nullptr;
  }
  bool Contains(DWORD id) const { return FindNode(id) != nullptr; }

  // Takes the node out of the tree without freeing it.
  void Detach(Node* node) {
    RemoveNode(node, &m_root);
    --m_count;
  }
  // Takes the node out and frees it.
  void Remove(Node* node) {
    if (node == nullptr) return;
    Detach(node);
    delete node;
  }

  void Clear() {
    DeleteSubtree(m_root);
    m_root = nullptr;
    m_count = 0;
  }

  static Node* NodeOf(T* record) { return static_cast<Node*>(record); }
  static int Height(const Node* n) { return n ? n->height : 0; }

 private:
  static void UpdateHeight(Node* n) { n->height = 1 + std::max(Height(n->left), Height(n->right)); }

  // The link that holds the node: its parent's left or right field, or the root.
  Node** LinkOf(Node* n) {
    if (n->parent == nullptr) return &m_root;
    return n->parent->left == n ? &n->parent->left : &n->parent->right;
  }

  void InsertNode(Node* node, Node* s) {
    Node*& side = node->GetId() < s->GetId() ? s->left : s->right;
    if (side == nullptr) {
      side = node;
      node->parent = s;
      ++m_count;
    } else {
      InsertNode(node, side);
      Rebalance(side);
    }
    UpdateHeight(s);
  }

  // A right rotation when the left side is higher by two or more, else a
  // left rotation when the right side is.
  void Rebalance(Node*& link) {
    Node* c = link;
    if (Height(c->left) - Height(c->right) >= 2)
      RotateRight(link);
    else if (Height(c->right) - Height(c->left) >= 2)
      RotateLeft(link);
  }

  void RotateRight(Node*& link) {
    Node* x = link;
    Node* y = x->left;
    y->parent = x->parent;
    x->left = y->right;
    if (x->left) x->left->parent = x;
    y->right = x;
    x->parent = y;
    UpdateHeight(x);
    link = y;
    UpdateHeight(y);
  }

  void RotateLeft(Node*& link) {
    Node* x = link;
    Node* y = x->right;
    y->parent = x->parent;
    x->right = y->left;
    if (x->right) x->right->parent = x;
    y->left = x;
    x->parent = y;
    UpdateHeight(x);
    link = y;
    UpdateHeight(y);
  }

  // Unlinks the node and rebalances from its old place up to the root.
  void RemoveNode(Node* n, Node** /*rootLink*/) {
    Node* start;
    Node** link = LinkOf(n);
    if (n->left == nullptr || n->right == nullptr) {
      Node* child = n->left ? n->left : n->right;
      *link = child;
      if (child) child->parent = n->parent;
      start = n->parent;
    } else {
      // The greatest id below n takes n's place.
      Node* p = n->left;
      while (p->right) p = p->right;
      start = p->parent == n ? p : p->parent;
      // Unlink p (it has no right child).
      Node** pLink = LinkOf(p);
      *pLink = p->left;
      if (p->left) p->left->parent = p->parent;
      // p takes n's place.
      p->left = n->left;
      p->right = n->right;
      p->parent = n->parent;
      if (p->left) p->left->parent = p;
      if (p->right) p->right->parent = p;
      *link = p;
      UpdateHeight(p);
    }
    n->left = n->right = n->parent = nullptr;
    for (Node* m = start; m != nullptr;) {
      Node** mLink = LinkOf(m);
      UpdateHeight(m);
      Rebalance(*mLink);
      m = (*mLink)->parent;
    }
  }

  static void DeleteSubtree(Node* n) {
    if (n == nullptr) return;
    DeleteSubtree(n->left);
    DeleteSubtree(n->right);
    delete n;
  }

  Node* m_root = nullptr;
  int m_count = 0;
};

// Writes the record into the element: the base values of the list's form,
// then the kind's own fields.
void WriteRecordElement(const CRecordListInfo& list, CRecord& record, CXmlNode& element);

// The list of one record kind.
template <typename T>
class CRecordList : public CRecordListBase {
 public:
  using Tree = CRecordTree<T>;
  using Node = typename Tree::Node;

  CRecordList(const CString& displayName, const CString& elementName, bool attributeForm)
      : CRecordListBase(displayName, elementName), m_attributeForm(attributeForm) {}
  ~CRecordList() override {
    m_records.RemoveAll();
    m_tree.Clear();
  }

  // CRecordListInfo
  bool IsAttributeForm() const override { return m_attributeForm; }
  bool ContainsRecordId(DWORD id) const override { return m_tree.Contains(id); }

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
    if (Node* found = m_tree.FindNode(record.GetId())) return found;
    return Store(record);
  }

  CRecord* AddRecord(const CString& desc, DWORD id) override { return Add(desc, id); }

  virtual void Remove(T* record) {
    if (record == nullptr) return;
    m_records.Remove(record);
    m_tree.Remove(Tree::NodeOf(record));
  }
  void RemoveRecord(CRecord* record) override { Remove(dynamic_cast<T*>(record)); }

  virtual T* FindById(DWORD id) { return m_tree.FindNode(id); }
  virtual T* FindByDesc(const CString& desc, bool ignoreCase) {
    for (CRecord* record : m_records)
      if (SameDesc(record->GetDesc(), desc, ignoreCase)) return static_cast<T*>(record);
    return nullptr;
  }
  CRecord* FindRecordById(DWORD id) override { return FindById(id); }
  CRecord* FindRecordByDesc(const CString& desc, bool ignoreCase) override { return FindByDesc(desc, ignoreCase); }

  void Clear() override {
    m_records.RemoveAll();
    m_tree.Clear();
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
  T* Store(const T& record) {
    Node* node = m_tree.Insert(record);
    if (node == nullptr) return nullptr;
    node->SetOwnerList(this);
    m_records.AddTail(node);
    return node;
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
      Node* stored = working.HasId() ? m_tree.FindNode(working.GetId()) : nullptr;
      if (stored == nullptr) {
        stored = static_cast<Node*>(Store(working));
        if (stored == nullptr) continue;
      } else if (attached) {
        // The same id twice in the job's element: the later element wins.
        static_cast<T&>(*stored) = working;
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
      Node* node = Tree::NodeOf(static_cast<T*>(record));
      m_tree.Detach(node);
      node->SetId(NewRecordId(*this));
      node->SetChanged(true);
      m_tree.Attach(node);
    }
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
