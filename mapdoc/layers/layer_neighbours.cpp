#include "mapdoc/layers/layer_neighbours.h"

#include <utility>

namespace {
std::function<HWND()> g_canvasWindow;
}  // namespace

HWND GetMapCanvasWindow() { return g_canvasWindow ? g_canvasWindow() : nullptr; }
void SetMapCanvasWindowHook(std::function<HWND()> hook) { g_canvasWindow = std::move(hook); }
