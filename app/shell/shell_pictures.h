// The main window's pictures: the command bar's Layers, GPS Status and Sync
// buttons (one strip of three 16 x 16 images) and the Sync picture shown
// while a received package waits to be applied.
#pragma once

#include "platform/types.h"

constexpr UINT IDB_COMMAND_BAR_BUTTONS = 2231;
constexpr UINT IDB_SYNC_WAITING = 2324;
constexpr int kCommandBarImageSize = 16;

// Makes the pictures known to the program's bitmap resources (drawn only
// when first loaded).
void RegisterShellPictures();
