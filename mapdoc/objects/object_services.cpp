#include "mapdoc/objects/object_services.h"

#include <utility>

namespace {
CLayerQueries* g_layerQueries = nullptr;
LogRunningQuery g_logRunning = nullptr;
PropertiesDlgFactory& Factory() {
  static PropertiesDlgFactory factory;
  return factory;
}
MessageOwnerSource g_messageOwner = nullptr;
}  // namespace

CLayerQueries* SetLayerQueries(CLayerQueries* queries) { return std::exchange(g_layerQueries, queries); }

int GetLayerKind(const CLayer* layer) { return layer && g_layerQueries ? g_layerQueries->GetKind(*layer) : 0; }

bool IsShapefileLayer(const CLayer* layer) {
  return layer && g_layerQueries && g_layerQueries->IsShapefile(*layer);
}

CString GetLayerVsnFileName(const CLayer* layer) {
  return layer && g_layerQueries ? g_layerQueries->GetVsnFileName(*layer) : CString();
}

LogRunningQuery SetLogRunningQuery(LogRunningQuery query) { return std::exchange(g_logRunning, query); }

bool IsLogRunning() { return g_logRunning && g_logRunning(); }

void SetPropertiesDlgFactory(PropertiesDlgFactory factory) { Factory() = std::move(factory); }
const PropertiesDlgFactory& GetPropertiesDlgFactory() { return Factory(); }

std::unique_ptr<CObjectPropertiesDlg> MakePropertiesDlg(CWnd* parent, CLayer* layer, std::int32_t recordId,
                                                        int flag) {
  return Factory() ? Factory()(parent, layer, recordId, flag) : nullptr;
}

MessageOwnerSource SetMessageOwnerSource(MessageOwnerSource source) { return std::exchange(g_messageOwner, source); }

CWnd* GetMessageOwner() { return g_messageOwner ? g_messageOwner() : nullptr; }
