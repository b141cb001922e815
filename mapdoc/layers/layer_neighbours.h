// What the layers and the map document reach of the map view, through hooks
// that the map view installs; until then they answer "no window".
#pragma once

#include <functional>

#include "platform/window.h"

// The map canvas window: the owner of the legend messages, and the window
// repainted when a layer's selection changes. Null while there is none.
HWND GetMapCanvasWindow();
void SetMapCanvasWindowHook(std::function<HWND()> hook);
