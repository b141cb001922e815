/*
 * Keeps one program-wide set of hooks per subsystem; a setter replaces the whole set, so hooks
 * left empty in the new one are gone.
 */
#include "mapdoc/layers/layer_neighbours.h"

#include <utility>

namespace {
MapViewServices g_view;
LoggingServices g_logging;
DocumentServices g_document;
}  // namespace

void SetMapViewServices(MapViewServices services) { g_view = std::move(services); }
const MapViewServices& GetMapViewServices() { return g_view; }
// Calling an empty std::function would throw, hence the test.
HWND GetMapCanvasWindow() { return g_view.canvasWindow ? g_view.canvasWindow() : nullptr; }

void SetLoggingServices(LoggingServices services) { g_logging = std::move(services); }
const LoggingServices& GetLoggingServices() { return g_logging; }

void SetDocumentServices(DocumentServices services) { g_document = std::move(services); }
const DocumentServices& GetDocumentServices() { return g_document; }
