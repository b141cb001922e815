// Tests that build the data-item catalog: the one built before the scope and
// the one built within it are taken and deleted, so each test starts and
// ends without one however it ends.
#pragma once

#include "foundation/settings/accessors.h"
#include "mapview/items/data_item_catalog.h"

class DataItemCatalogScope {
 public:
  DataItemCatalogScope() { delete TakeDataItemCatalog(); }
  ~DataItemCatalogScope() { delete TakeDataItemCatalog(); }
  DataItemCatalogScope(const DataItemCatalogScope&) = delete;
  DataItemCatalogScope& operator=(const DataItemCatalogScope&) = delete;
};
