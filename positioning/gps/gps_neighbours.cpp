/*
 * Keeps one pointer per hook and forwards the receiver's calls through it; a later Set call
 * replaces the earlier hook, and null removes it.
 */
#include "positioning/gps/gps_neighbours.h"

namespace {
// Not owned: whoever installs the target must clear it before destroying it.
CGpsCommandTarget* g_commandTarget = nullptr;
MapMessageHook g_mapMessage = nullptr;
GpsMessageBoxHook g_messageBox = nullptr;
}  // namespace

void SetGpsCommandTarget(CGpsCommandTarget* target) { g_commandTarget = target; }
CGpsCommandTarget* GetGpsCommandTarget() { return g_commandTarget; }

void SetMapMessageHook(MapMessageHook hook) { g_mapMessage = hook; }
MapMessageHook GetMapMessageHook() { return g_mapMessage; }
void ShowMapMessage(const char16_t* text) {
  // A null text reaches the hook as an empty one.
  if (g_mapMessage) g_mapMessage(text ? text : u"");
}

void SetGpsMessageBoxHook(GpsMessageBoxHook hook) { g_messageBox = hook; }
GpsMessageBoxHook GetGpsMessageBoxHook() { return g_messageBox; }
void ShowGpsMessageBox(const char16_t* text, const char16_t* caption) {
  if (g_messageBox) g_messageBox(text, caption);
}
