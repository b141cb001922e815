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

#include <cstdint>
#include <initializer_list>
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
constexpr UINT IDB_SS_CHECK_ON = 1417;     // the grids' check box, ticked
constexpr UINT IDB_SS_CHECK_OFF = 1418;    // and empty
constexpr UINT IDB_PLUS = 1463;            // Add buttons: a plus
constexpr UINT IDB_MINUS = 1464;           // Remove buttons: a minus
constexpr UINT IDB_SCROLL_LEFT = 1187;     // Prev buttons: an arrow to the left
constexpr UINT IDB_SCROLL_RIGHT = 1191;    // Next buttons: an arrow to the right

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
// Each picture is drawn once and kept for later loads.
bool LoadBitmapResource(UINT id, RasterImage& out);
// Whether the picture of an id has been drawn (and is kept).
bool IsBitmapResourceDrawn(UINT id);
// Drops the kept pictures; the next load draws again.
void ForgetDrawnBitmapResources();

// The drawing helpers of the built-in pictures, for the parts that add their
// own. Pixels are 0x00RRGGBB; anything outside the picture is left alone.
namespace artwork {
void Plot(RasterImage& img, int x, int y, std::uint32_t c);
// The box [l, r) x [t, b).
void FillBox(RasterImage& img, int l, int t, int r, int b, std::uint32_t c);
// A round-ended stroke of the given width from (x0, y0) to (x1, y1).
void Stroke(RasterImage& img, double x0, double y0, double x1, double y1, double width, std::uint32_t c);
// Strokes through the points x0, y0, x1, y1 ...
void StrokePath(RasterImage& img, std::initializer_list<double> xy, double width, std::uint32_t c);
// Pixel art: one string per row, one character per pixel, coloured by the
// legend; '.' is transparent (left as it is).
struct Ink {
  char key;
  std::uint32_t colour;
};
void Draw(RasterImage& img, int left, int top, std::initializer_list<const char*> rows, std::initializer_list<Ink> legend);
}  // namespace artwork
