/*
 * Turns small drawings written as text into menu bitmaps and hands out one shared handle for each
 * id. SharedMenuPicture registers DrawMenuPicture as a bitmap provider, loads the picture through
 * LoadBitmapResource and keeps the resulting bitmap in a map. Art picks the drawing for an id, and
 * Make renders it together with its mask in one image. The order matters: the provider has to be
 * registered before the first load, or these drawings could not be found through it.
 */
#include "foundation/ui/menu_pictures.h"

#include <mutex>
#include <unordered_map>

#include "foundation/ui/artwork.h"
#include "foundation/ui/bitmap_image.h"

namespace {

// The size of one picture. The finished image is 24 x 15, since the mask lies beside the picture.
constexpr int kW = 12, kH = 15;

// 12 x 15 pixel art, '.' where the menu shows through.
using Rows = std::initializer_list<const char*>;

// Make lists these entries one by one, so an ink added here must be added to its call of
// artwork::Draw as well.
const artwork::Ink kInks[] = {{'k', 0x000000}, {'g', 0x00A000}, {'b', 0x2060C0}, {'r', 0xD00000},
                              {'y', 0xE0B000}, {'w', 0xFFFFFF}, {'s', 0x808080}};

// Declared ahead because Art calls it before its definition.
void Make(RasterImage& out, Rows rows);

// Returns false for an id it has no drawing for and leaves the image untouched. A new picture
// needs a case here with 15 rows of 12 characters.
bool Art(UINT id, RasterImage& out) {
  switch (id) {
    // The inside of the green outline is made of dots, so the menu shows through there too.
    case IDB_MENU_BOUNDARY_PIC:
      Make(out, {"............", "..gggggg....", ".g......gg..", ".g........g.", "g.........g.", "g.........g.",
              "g........g..", ".g.......g..", ".g........g.", "..g.......g.", "..g......g..", "...g....g...",
              "...ggggg....", "............", "............"});
      return true;
    case IDB_MENU_PATH_PIC:
      Make(out, {"............", "..........b.", ".........bb.", "........b...", ".......b....", "......b.....",
              ".....b......", "....bb......", "...b..b.....", "..b....b....", ".b......b...", "b........b..",
              "..........b.", "............", "............"});
      return true;
    case IDB_MENU_POINTS_PIC:
      Make(out, {"............", ".rr.........", ".rr.....rr..", "........rr..", "............", "....rr......",
              "....rr......", "..........rr", "..........rr", ".rr.........", ".rr.....rr..", "........rr..",
              "............", "............", "............"});
      return true;
    // The arrow's body is 'w', which paints white; a dot would let the menu's own colour through
    // instead.
    case IDB_MENU_POINTER:
      Make(out, {"k...........", "kk..........", "kwk.........", "kwwk........", "kwwwk.......", "kwwwwk......",
              "kwwwwwk.....", "kwwwwwwk....", "kwwwwkkkk...", "kwkwwk......", "kk.kwwk.....", "k...kwwk....",
              "....kwwk....", ".....kk.....", "............"});
      return true;
    case IDB_MENU_MEASURE:
      Make(out, {"............", "............", "............", "............", "yyyyyyyyyyyy", "ykyykyykyyky",
              "ykyykyykyyky", "yyyykyyyykyy", "yyyyyyyyyyyy", "kkkkkkkkkkkk", "............", "............",
              "............", "............", "............"});
      return true;
    case IDB_MENU_COORDS:
      Make(out, {".....k......", ".....k......", ".....k......", "....kkk.....", "...k.r.k....", "kkkkrrrkkkkk",
              "...k.r.k....", "....kkk.....", ".....k......", ".....k......", ".....k......", "............",
              "............", "............", "............"});
      return true;
    case IDB_MENU_NAVIGATE:
      Make(out, {".....k......", ".....k......", "....kbk.....", "....kbk.....", "...kbbbk....", "...kbbbk....",
              "..kbbbbbk...", "..kbbbbbk...", ".kbbbkbbbk..", ".kbbk.kbbk..", "kbk.....kbk.", "kk.......kk.",
              "............", "............", "............"});
      return true;
    // A lens with a plus sign in it and a handle to the lower right.
    case IDB_MENU_ZOOM:
      Make(out, {"...kkkk.....", "..k....k....", ".k..kk..k...", ".k..kk..k...", ".k.kkkk.k...", ".k..kk..k...",
              "..k.kk.k....", "...kkkkk....", ".......kk...", "........kk..", ".........kk.", "..........kk",
              "...........k", "............", "............"});
      return true;
    case IDB_MENU_OPEN_LAYER:
      Make(out, {"............", "............", ".kkkk.......", "kyyyyk......", "kyyyyykkkkk.", "kyyyyyyyyyk.",
              "kyykkkkkkkkk", "kyk.yyyyyyyk", "kykyyyyyyyk.", "kkyyyyyyyyk.", "kkyyyyyyyk..", "kkkkkkkkkk..",
              "............", "............", "............"});
      return true;
    case IDB_MENU_LEGEND:
      Make(out, {"............", "rrr.kkkkkk..", "rrr.........", "rrr.kkkkk...", "............", "ggg.kkkkkk..",
              "ggg.........", "ggg.kkkk....", "............", "bbb.kkkkkk..", "bbb.........", "bbb.kkkkk...",
              "............", "............", "............"});
      return true;
    // A capital A above a line.
    case IDB_MENU_LABEL:
      Make(out, {"............", "....kk......", "...kkkk.....", "...k..k.....", "..kk..kk....", "..k....k....",
              ".kkkkkkkk...", ".k......k...", "kk......kk..", "k........k..", "............", "kkkkkkkkkkk.",
              "............", "............", "............"});
      return true;
    case IDB_MENU_CLOSE_LAYER:
      Make(out, {"............", "............", ".rr.....rr..", "..rr...rr...", "...rr.rr....", "....rrr.....",
              "....rrr.....", "...rr.rr....", "..rr...rr...", ".rr.....rr..", "............", "............",
              "............", "............", "............"});
      return true;
    // Two crosses, the second lower and to the right, set it apart from the single cross for one
    // layer.
    case IDB_MENU_CLOSE_ALL:
      Make(out, {"............", "r...r.......", ".r.r........", "..r.........", ".r.r........", "r...rr.....r",
              "......rr..rr", ".......rrrr.", "........rr..", ".......rrrr.", "......rr..rr", ".....rr....r",
              "............", "............", "............"});
      return true;
    case IDB_MENU_NEW_LOG:  // a sheet with a star
      Make(out, {"............", ".kkkkkk..y..", ".kwwwwk.yyy.", ".kwwwwwk.y..", ".kwwwwwwk...", ".kwwwwwwk...",
              ".kwwwwwwk...", ".kwwwwwwk...", ".kwwwwwwk...", ".kwwwwwwk...", ".kwwwwwwk...", ".kkkkkkkk...",
              "............", "............", "............"});
      return true;
    case IDB_MENU_SAVE_LOG:  // a disk
      Make(out, {"............", "kkkkkkkkkk..", "kbbwwwwbbk..", "kbbwwwwbbk..", "kbbwwwwbbk..", "kbbbbbbbbk..",
              "kbbbbbbbbk..", "kbbkkkkbbk..", "kbbkskkbbk..", "kbbkskkbbk..", "kkkkkkkkkk..", "............",
              "............", "............", "............"});
      return true;
    case IDB_MENU_EXPORT_LOG:  // a sheet with an arrow out
      Make(out, {"............", "kkkkkk......", "kwwwwk......", "kwwwwk...g..", "kwwwwk...gg.", "kwwggggggggg",
              "kwwwwk...gg.", "kwwwwk...g..", "kwwwwk......", "kwwwwk......", "kkkkkk......", "............",
              "............", "............", "............"});
      return true;
    case IDB_MENU_ATTRIBUTES:  // a table
      Make(out, {"............", "kkkkkkkkkkk.", "kbbbbbbbbbk.", "kkkkkkkkkkk.", "kwwwkwwwwwk.", "kkkkkkkkkkk.",
              "kwwwkwwwwwk.", "kkkkkkkkkkk.", "kwwwkwwwwwk.", "kkkkkkkkkkk.", "............", "............",
              "............", "............", "............"});
      return true;
    default: return false;
  }
}

// The picture in the left half, its mask in the right.
void Make(RasterImage& out, Rows rows) {
  RasterImage picture(kW, kH, 0x000000);  // black where the menu shows through
  // Drawn on a scratch image first; the loop below then copies over only the pixels the rows mark
  // as inked.
  artwork::Draw(picture, 0, 0, rows, {kInks[0], kInks[1], kInks[2], kInks[3], kInks[4], kInks[5], kInks[6]});
  out = RasterImage(2 * kW, kH, 0x000000);
  // The mask starts out white, meaning see-through everywhere, and inked pixels are blackened
  // afterwards. A row shorter than 12 characters therefore leaves its remaining cells see-through.
  for (int x = 0; x < kW; ++x)
    for (int y = 0; y < kH; ++y) out.At(kW + x, y) = 0xFFFFFF;
  int y = 0;
  // There must be no more than kH rows, because y is not limited in this loop.
  for (const char* row : rows) {
    for (int x = 0; x < kW && row[x]; ++x)
      if (row[x] != '.') {
        out.At(x, y) = picture.At(x, y);
        // Black ink and see-through cells are both black in the left half, so the mask alone tells
        // them apart. In the pointer's third row, "kwk.", x = 2 is black with mask pixel 14 black,
        // while x = 3 is black with mask pixel 15 white.
        out.At(kW + x, y) = 0x000000;
      }
    ++y;
  }
}

bool DrawMenuPicture(UINT id, RasterImage& out) { return Art(id, out); }

}  // namespace

// The handle stays in the map and is given out again for the same id, so callers must not delete
// it. Null means that no picture could be loaded.
HBITMAP SharedMenuPicture(UINT id) {
  static std::mutex lock;
  // Kept for the whole run: the pictures outlive every menu that shows them.
  static auto& shared = *new std::unordered_map<UINT, HBITMAP>;
  // The static initialiser runs once, even with several threads, so the provider is added a single
  // time however often pictures are asked for. The comma expression only gives the call a value to
  // store.
  static const bool added = (AddBitmapResourceProvider(DrawMenuPicture), true);
  (void)added;
  // Held from the lookup to the insertion, so two threads asking for the same new id cannot each
  // make a bitmap. The mutex is not recursive: a provider reached from here must not call
  // SharedMenuPicture.
  std::lock_guard<std::mutex> hold(lock);
  if (auto known = shared.find(id); known != shared.end()) return known->second;
  RasterImage image;
  // A failed load is not remembered, so the next request for the id tries again.
  if (!LoadBitmapResource(id, image)) return nullptr;
  HBITMAP bitmap = BitmapFromRaster(image);
  shared.emplace(id, bitmap);
  return bitmap;
}
