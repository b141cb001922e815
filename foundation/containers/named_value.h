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

using CNamedValueTable = CAvlTree<CString, CNamedValue>;
