/*
 * Draws the command bar's pictures from rows of letters held in the code, so no image files are
 * needed. RegisterShellPictures adds DrawShellPicture as a provider of bitmap resources; asked for
 * one of its two ids, it makes a grey image and has the painters fill 16-pixel-wide places in it.
 */
#include "app/shell/shell_pictures.h"

#include "foundation/ui/artwork.h"

namespace {

// Drawn on light grey RGB(192, 192, 192), which the command bar shows through.
constexpr std::uint32_t kFace = 0xC0C0C0;

// Colours are 0xRRGGBB. Case matters: a capital letter is the lighter shade of the same colour.
const artwork::Ink kInks[] = {{'k', 0x000000}, {'g', 0x008000}, {'G', 0x60C060}, {'b', 0x1050B0},
                              {'B', 0x80B0F0}, {'y', 0xF0D000}, {'r', 0xD00000}, {'w', 0xFFFFFF},
                              {'s', 0x606060}};

void Paint(RasterImage& img, int left, std::initializer_list<const char*> rows) {
  // The inks are passed one by one, so an ink added to kInks must be added here too before a
  // picture can use it.
  artwork::Draw(img, left, 0, rows,
                {kInks[0], kInks[1], kInks[2], kInks[3], kInks[4], kInks[5], kInks[6], kInks[7], kInks[8]});
}

// Three stacked sheets: the map's layers.
void Layers(RasterImage& img, int left) {
  Paint(img, left, {"................", ".......kk.......", ".....kkGGkk.....", "...kkGGGGGGkk...",
                    ".kkGGGGGGGGGGkk.", "..kkGGGGGGGGkk..", "...k.kkGGkk.k...", ".kk.BBkkkkBB.kk.",
                    "..kkBBBBBBBBkk..", "...k.kkBBkk.k...", ".kk.yykkkkyy.kk.", "..kkyyyyyyyykk..",
                    "....kkyyyykk....", "......kkkk......", "................", "................"});
}

// A satellite: the GPS status.
void Satellite(RasterImage& img, int left) {
  Paint(img, left, {"................", ".bbb............", ".bBbb...........", ".bbBbb..........",
                    "..bbBbb..k......", "...bbbkkkkk.....", ".....kkssskk....", "......kssskk....",
                    "......kkkkk.bbb.", "........k..bbBbb", "............bbBb", "...k.........bbb",
                    "...k.k..........", "...k.k.k........", "...k.k.k........", "................"});
}

// Two turning arrows: sync.
void Sync(RasterImage& img, int left, bool waiting) {
  Paint(img, left, {"................", ".....gggggg.....", "...gg......gg...", "..g..........g..",
                    ".g.........ggggg", ".g..........ggg.", "g............g..", "g...............",
                    "...............g", "..b............g", ".bbb..........b.", "bbbbb.........b.",
                    "..b..........b..", "...bb......bb...", ".....bbbbbb.....", "................"});
  // Painted over the finished arrows, so it counts on empty rows and dots leaving them as they
  // are. The seven empty rows bring the box down to rows 7 to 9.
  if (waiting)  // a package waits: a red box in the middle
    Paint(img, left, {"", "", "", "", "", "", "", "......rrrr......", "......rwwr......", "......rrrr......"});
}

bool DrawShellPicture(UINT id, RasterImage& out) {
  const int s = kCommandBarImageSize;
  switch (id) {
    case IDB_COMMAND_BAR_BUTTONS:
      // The strip is 48 pixels wide, with the pictures at 0, 16 and 32 in the order of the
      // buttons.
      out = RasterImage(3 * s, s, kFace);
      Layers(out, 0);
      Satellite(out, s);
      Sync(out, 2 * s, false);
      return true;
    case IDB_SYNC_WAITING:
      out = RasterImage(s, s, kFace);
      Sync(out, 0, true);
      return true;
    default: return false;
  }
}

}  // namespace

void RegisterShellPictures() {
  // A static local is initialised once, so calling this again adds no second provider.
  static const bool added = (AddBitmapResourceProvider(DrawShellPicture), true);
  (void)added;
}
