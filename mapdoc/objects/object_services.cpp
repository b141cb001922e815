/*
 * Holds the process-wide hooks through which map objects reach the running log, the Properties
 * dialog, the message owner and the makers of field and as-applied objects. Installers store a
 * hook here and objects look it up when needed. A hook that was not installed yields false, null
 * or an empty factory.
 */
#include "mapdoc/objects/object_services.h"

#include <utility>

#include "mapdoc/objects/map_object.h"

namespace {
const CLogActivity* g_logActivity = nullptr;
// Built on first use, so it is ready even for an installer that runs during static initialisation.
PropertiesDlgFactory& Factory() {
  static PropertiesDlgFactory factory;
  return factory;
}
MessageOwnerSource g_messageOwner = nullptr;
ObjectKindFactory g_kindFactories[2];  // field (8) and as-applied (16)

ObjectKindFactory* KindFactorySlot(int typeCode) {
  if (typeCode == kObjectField) return &g_kindFactories[0];
  if (typeCode == kObjectAsApplied) return &g_kindFactories[1];
  return nullptr;
}
}  // namespace

CLogActivity::CLogActivity() { g_logActivity = this; }

CLogActivity::~CLogActivity() {
  // A newer controller may have taken the slot, and its registration must survive.
  if (g_logActivity == this) g_logActivity = nullptr;
}

bool IsLogRunning() { return g_logActivity && g_logActivity->IsLogging(); }

void SetPropertiesDlgFactory(PropertiesDlgFactory factory) { Factory() = std::move(factory); }
const PropertiesDlgFactory& GetPropertiesDlgFactory() { return Factory(); }

std::unique_ptr<CObjectPropertiesDlg> MakePropertiesDlg(CWnd* parent, CLayer* layer, std::int32_t recordId,
                                                        int flag) {
  return Factory() ? Factory()(parent, layer, recordId, flag) : nullptr;
}

// Returns the previous source so a caller can restore it.
MessageOwnerSource SetMessageOwnerSource(MessageOwnerSource source) { return std::exchange(g_messageOwner, source); }

CWnd* GetMessageOwner() { return g_messageOwner ? g_messageOwner() : nullptr; }

void SetObjectKindFactory(int typeCode, ObjectKindFactory factory) {
  if (ObjectKindFactory* slot = KindFactorySlot(typeCode)) *slot = std::move(factory);
}

ObjectKindFactory GetObjectKindFactory(int typeCode) {
  const ObjectKindFactory* slot = KindFactorySlot(typeCode);
  return slot ? *slot : ObjectKindFactory();
}
