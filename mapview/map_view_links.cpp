#include "mapview/map_view_links.h"

#include "foundation/settings/accessors.h"
#include "mapdoc/layers/map_document.h"
#include "mapdoc/logs/log_layer.h"
#include "mapview/items/data_item_catalog.h"

namespace {

CMapGuidance* g_guidance = nullptr;

CLogController* DocumentController() {
  CMapDocument* document = GetMapDocument();
  return document ? document->GetLogController() : nullptr;
}

// The neighbours that exist today: the map document's logging controller and
// log layer, and the data-item catalog once it is registered.
MapCanvasLinks BuiltInLinks() {
  MapCanvasLinks links;
  // The controller's mode, state, marker mode and photo point are installed
  // with the controller's own code.
  links.hasLogController = [] { return DocumentController() != nullptr; };
  links.loggedObjectExtent = [](CLayer& layer, RECT& extent) {
    auto* log = dynamic_cast<CLogLayer*>(&layer);
    if (!log) return false;
    log->GetLogExtent(extent);
    return extent.left != 0x7FFFFFFF;
  };
  links.hasImageAttribute = [](CLayer& layer) {
    auto* log = dynamic_cast<CLogLayer*>(&layer);
    return log && log->HasImageAttribute();
  };
  links.setItemText = [](int id, const CString& text) {
    if (CDataItemCatalog* catalog = GetDataItemCatalog()) catalog->SetText(id, text);
  };
  links.setItemNumber = [](int id, double value) {
    if (CDataItemCatalog* catalog = GetDataItemCatalog()) catalog->SetNumber(id, value);
  };
  links.setItemInteger = [](int id, long value) {
    if (CDataItemCatalog* catalog = GetDataItemCatalog()) catalog->SetInteger(id, value);
  };
  links.slotItem = [](int slot) {
    CDataItemCatalog* catalog = GetDataItemCatalog();
    return catalog ? catalog->GetTemplateItem(catalog->GetCurrentTemplate(), slot) : 0;
  };
  links.itemLabel = [](int id) {
    CDataItemCatalog* catalog = GetDataItemCatalog();
    return catalog ? catalog->GetItemLabel(id) : CString();
  };
  links.itemText = [](int id) {
    CDataItemCatalog* catalog = GetDataItemCatalog();
    return catalog ? catalog->GetItemText(id) : CString();
  };
  return links;
}

MapCanvasLinks& Links() {
  static MapCanvasLinks links = BuiltInLinks();
  return links;
}

}  // namespace

CMapGuidance* GetMapGuidance() { return g_guidance; }
void SetMapGuidance(CMapGuidance* guidance) { g_guidance = guidance; }

void SetMapCanvasLinks(MapCanvasLinks links) { Links() = std::move(links); }
MapCanvasLinks& GetMapCanvasLinks() { return Links(); }
MapCanvasLinks GetBuiltInMapCanvasLinks() { return BuiltInLinks(); }
