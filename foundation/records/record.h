// The record base that every master-data kind derives from, and record ids.
//
// A record id is an unsigned 32-bit number. kRecordIdNone (0x80000000) means
// that a record has no id; ids below 1024 are the fixed ids of built-in list
// entries and ids made at run time lie above 1024. Ids compare unsigned.
//
// The record lists themselves (loading, saving, the id tree) live with the
// record lists; a record sees the list that holds it only through
// CRecordListInfo.
#pragma once

#include "platform/cstring.h"
#include "platform/types.h"

class CWnd;
class CXmlNode;
class CRecord;

constexpr DWORD kRecordIdNone = 0x80000000u;
// Built-in entries have fixed ids below this; new records get ids above it.
constexpr DWORD kFirstRunTimeRecordId = 1024;

// What the record base needs of the list that holds a record: the name of a
// record's element, whether the base fields "desc" and "deleted" are written as
// attributes (true) or as child elements, and whether an id is in use.
class CRecordListInfo {
 public:
  virtual ~CRecordListInfo() = default;
  virtual const CString& GetRecordElementName() const = 0;
  virtual bool IsAttributeForm() const = 0;
  virtual bool ContainsRecordId(DWORD id) const = 0;
};

class CRecord {
 public:
  CRecord() = default;
  virtual ~CRecord() = default;
  // Copy every base field, owner list and both document nodes included.
  CRecord(const CRecord&) = default;
  CRecord& operator=(const CRecord&) = default;

  // The kind's own fields from and into its element.
  virtual void ReadXml(CXmlNode& node) = 0;
  virtual void WriteXml(CXmlNode& node) = 0;
  // The kind's setup dialog; true when the user confirmed.
  virtual bool Edit(CWnd* parent) = 0;
  // The record that this one refers to, or null.
  virtual CRecord* GetLinkedRecord() { return nullptr; }
  // Marks the record used by the current job; kinds with a linked record pass
  // the mark on when `cascade` is true.
  virtual void MarkUsed(bool cascade);

  CRecordListInfo* GetOwnerList() const { return m_ownerList; }
  void SetOwnerList(CRecordListInfo* list) { m_ownerList = list; }

  DWORD GetId() const { return m_id; }
  void SetId(DWORD id) { m_id = id; }
  bool HasId() const { return m_id != kRecordIdNone; }

  bool IsChanged() const { return m_changed; }
  void SetChanged(bool changed) { m_changed = changed; }

  const CString& GetExtId() const { return m_extId; }
  // Replaces the external id and raises changed, even for the same text.
  void SetExtId(const CString& extId);

  const CString& GetDesc() const { return m_desc; }
  // Replaces the description and raises changed, even for the same text.
  void SetDesc(const CString& desc);

  bool IsDeleted() const { return m_deleted; }
  void SetDeleted(bool deleted) { m_deleted = deleted; }

  bool IsUsed() const { return m_used; }
  void SetUsed(bool used) { m_used = used; }

  // The record's elements in the attached (job) document and in the project
  // document; owned by their documents, never freed here.
  CXmlNode* GetAttachedNode() const { return m_attachedNode; }
  void SetAttachedNode(CXmlNode* node) { m_attachedNode = node; }
  CXmlNode* GetProjectNode() const { return m_projectNode; }
  void SetProjectNode(CXmlNode* node) { m_projectNode = node; }

 protected:
  // Sets the description without raising changed (constructors of built-ins).
  void InitDesc(const CString& desc) { m_desc = desc; }

 private:
  CRecordListInfo* m_ownerList = nullptr;
  DWORD m_id = kRecordIdNone;
  bool m_changed = false;
  CString m_extId;
  CString m_desc;
  bool m_deleted = false;
  bool m_used = false;
  CXmlNode* m_attachedNode = nullptr;
  CXmlNode* m_projectNode = nullptr;
};

// Clears the node and makes it the record's element: named by the list's
// record element name, "id" and (when set) "extid" as attributes, "desc" and
// (when deleted) "deleted" = "1" as attributes or child elements as the list
// says; then the kind's WriteXml adds its own fields.
void WriteBaseXml(const CRecordListInfo& list, CRecord& record, CXmlNode& node);

// A new random id: four 15-bit values from rand() are folded into 32 bits,
// drawn again while the result is 1024 or less or kRecordIdNone.
DWORD NewRecordId();
// The same, drawn again also while the list already holds the id, so a new
// record never shares an id with a record of its list.
DWORD NewRecordId(const CRecordListInfo& list);

// Where NewRecordId draws its values: std::rand by default (a test seam:
// tests script it).
// Returns the previous source; null restores std::rand.
using RecordIdRandomSource = int (*)();
RecordIdRandomSource SetRecordIdRandomSource(RecordIdRandomSource source);

// "0x" and the id in upper-case hexadecimal: 4 digits below 1024, else 8.
// kRecordIdNone gives the empty text.
CString FormatRecordId(DWORD id);

// The id a text denotes. Null or empty: kRecordIdNone. "0x" (lower-case x)
// and hexadecimal digits of either case: the last eight digits, any other
// character counting as the digit 0. Anything else: read with ParseDecimal and
// truncated; negative values down to -2^31 wrap as 32-bit two's complement
// ("-1" is 0xFFFFFFFF), and values outside [-2^31, 2^32) denote no id.
DWORD ParseRecordId(const char16_t* text);

// The list item setup dialog on a record (the record lists provide it): true
// when the user confirmed the edit. Returns the previous runner; null removes
// it, and edits then report "not confirmed".
using RecordSetupDialogRunner = bool (*)(CWnd* parent, CRecord& record, const CString& caption);
RecordSetupDialogRunner SetRecordSetupDialogRunner(RecordSetupDialogRunner runner);
// Runs the installed dialog; false when none is installed.
bool RunRecordSetupDialog(CWnd* parent, CRecord& record, const CString& caption);
