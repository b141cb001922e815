// A named value that a device publishes (target rate, applied rate, swath
// width, sensor readings), and the table that keeps them by name.
#pragma once

#include "foundation/containers/avl_tree.h"
#include "foundation/containers/linked_list.h"
#include "platform/cstring.h"

struct CNamedValue {
  CString currentText;   // the value as text
  CString defaultText;   // what the value returns to
  int kind = -1;         // -1 not set, 1 text, 2 number
  int fieldNumber = 0;   // field in the log layer's value table; 0 not yet assigned
  CString exportColumn;  // field name in exported and logged tables
};

// Named values are keyed by their name (ordinal text order); the key list
// keeps the names in the order in which they were first registered.
template <>
struct CAvlTreePolicy<CString, CNamedValue> : CAvlMapPolicy<CString, CTextList> {};

// The table of a device's values. Every "set" operation registers an absent
// name, except SetValue, which changes only values that exist. A value set
// with SetValue is published through Publish, which the devices' own tables
// override to show it on the map's data items; the plain table shows nothing.
class CNamedValueTable : public CAvlTree<CString, CNamedValue> {
 public:
  static constexpr int kColumnLength = 11;

  CNamedValueTable() = default;
  CNamedValueTable(const CNamedValueTable&) = default;
  CNamedValueTable& operator=(const CNamedValueTable&) = default;
  virtual ~CNamedValueTable() = default;

  void SetKind(const CString& name, int kind) { FindOrInsert(name).kind = kind; }
  int GetKind(const CString& name) const {
    const CNamedValue* v = Find(name);
    return v ? v->kind : -1;
  }
  void SetFieldIndex(const CString& name, short field) { FindOrInsert(name).fieldNumber = field; }
  short GetFieldIndex(const CString& name) const {
    const CNamedValue* v = Find(name);
    return v ? static_cast<short>(v->fieldNumber) : 0;
  }
  void SetDefault(const CString& name, const CString& text) { FindOrInsert(name).defaultText = text; }
  CString GetDefault(const CString& name) const {
    const CNamedValue* v = Find(name);
    return v ? v->defaultText : CString();
  }
  bool HasValue(const CString& name) const { return HasKey(name); }
  // Stores and publishes; an absent name is neither created nor published.
  void SetValue(const CString& name, const CString& text) {
    CNamedValue* v = Find(name);
    if (!v) return;
    v->currentText = text;
    Publish(name, *v);
  }
  CString GetValue(const CString& name) const {
    const CNamedValue* v = Find(name);
    return v ? v->currentText : CString();
  }
  void SetColumn(const CString& name, const CString& column) {
    FindOrInsert(name).exportColumn = column.Left(kColumnLength);
  }
  // The export column; a value without one takes its name as its column.
  CString GetColumn(const CString& name) {
    CNamedValue* v = Find(name);
    if (!v) return name.Left(kColumnLength);
    if (v->exportColumn.IsEmpty()) v->exportColumn = name;
    return v->exportColumn;
  }
  // Every value back to its default text in registration order; published
  // only when asked.
  void ResetToDefaults(bool publish) {
    for (const CString& name : GetKeyList()) {
      CNamedValue* v = Find(name);
      if (!v) continue;
      if (publish) SetValue(name, v->defaultText);
      else v->currentText = v->defaultText;
    }
  }

 protected:
  virtual void Publish(const CString& /*name*/, const CNamedValue& /*value*/) {}
};
