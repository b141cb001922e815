// The program's built-in pictures: every bitmap resource that the toolkit
// names, drawn by the program itself from small pixel tables and shapes.
//
// Button pictures are drawn on light grey RGB(192, 192, 192), in colours of
// the recolouring palette, so that a recoloured load turns the grey into the
// button face and keeps the rest. The 15 x 15 list icons come in pairs of
// picture and mask (mask black where the picture shows, white elsewhere; the
// picture black where the mask is white). The keyboard's Shift and Backspace
// pictures are black on white.
#pragma once

#include <vector>

#include "foundation/ui/raster_image.h"
#include "platform/types.h"

// Bitmap resource ids.
constexpr UINT IDB_OK2_BIG = 27005;          // the dialogs' OK button
constexpr UINT IDB_CANCEL_BIG = 27007;       // the dialogs' Cancel button
constexpr UINT IDB_LIST_FILE = 28003;        // list icons: picture, then mask (+1)
constexpr UINT IDB_LIST_FOLDER = 28005;
constexpr UINT IDB_LIST_FOLDER_OPEN = 28007;
constexpr UINT IDB_LIST_LOG_FILE = 28009;
constexpr UINT IDB_LIST_SHAPEFILE = 28011;
constexpr UINT IDB_LIST_BATCH_FILE = 28013;
constexpr UINT IDB_LIST_IMAGE_FILE = 28015;
constexpr UINT IDB_FOLDER_NEW_BTN = 28017;
constexpr UINT IDB_FOLDER_DEL_BTN = 28018;
constexpr UINT IDB_KEY_SHIFT = 28019;
constexpr UINT IDB_KEY_BACKSPACE = 28020;
constexpr UINT IDB_KEY_OK = 28021;
constexpr UINT IDB_KEY_CANCEL = 28022;

// The list icons' size.
constexpr int kListIconSize = 15;

// Draws the built-in bitmap of a resource id (the low 16 bits count); false
// for an id that the program has no picture for.
bool LoadBuiltInBitmap(UINT id, RasterImage& out);

// Every id that LoadBuiltInBitmap knows.
std::vector<UINT> BuiltInBitmapIds();

// The program's bitmap resources: the toolkit's pictures above and those that
// other parts of the program add with their own drawing functions. A
// provider answers false for ids that are not its own.
using BitmapResourceProvider = bool (*)(UINT id, RasterImage& out);
void AddBitmapResourceProvider(BitmapResourceProvider provider);
// The picture of a resource id (low 16 bits): the toolkit's own first, then
// each provider in the order added; false when nobody has one.
bool LoadBitmapResource(UINT id, RasterImage& out);
