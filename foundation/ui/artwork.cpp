/*
 * Draws the program's bitmap resources in code, from character tables and simple shapes, and keeps
 * finished pictures for later loads. LoadBitmapResource looks among the kept pictures, then asks
 * LoadBuiltInBitmap, then the registered providers, and stores what it gets. LoadBuiltInBitmap
 * picks a drawing function by id; that function sizes the image, fills the ground and draws on
 * top, so later calls cover earlier ones. The provider list and the kept pictures are shared
 * between threads behind one mutex, which is released while a picture is being drawn.
 */
#include "foundation/ui/artwork.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <unordered_map>

namespace {

// Packs a colour as 0x00RRGGBB, so Px(255, 192, 0) is 0xFFC000. Nothing is clamped: each channel
// must be 0 to 255, or it spills into its neighbour's bits.
constexpr std::uint32_t Px(int r, int g, int b) {
  return (static_cast<std::uint32_t>(r) << 16) | (static_cast<std::uint32_t>(g) << 8) | static_cast<std::uint32_t>(b);
}

constexpr std::uint32_t kBlack = Px(0, 0, 0);
constexpr std::uint32_t kWhite = Px(255, 255, 255);
constexpr std::uint32_t kFace = Px(192, 192, 192);     // becomes the button face
constexpr std::uint32_t kShadow = Px(128, 128, 128);   // becomes the button shadow
// The greens, reds and folder colours appear in button pictures, and artwork_test.cpp requires
// each of those to equal an entry of RecolourPalette() exactly. A new shade must be a palette
// colour too.
constexpr std::uint32_t kGreen = Px(0, 160, 0);
constexpr std::uint32_t kDarkGreen = Px(0, 128, 0);
constexpr std::uint32_t kRed = Px(224, 0, 0);
constexpr std::uint32_t kDarkRed = Px(160, 0, 0);
constexpr std::uint32_t kFolderYellow = Px(255, 224, 128);
constexpr std::uint32_t kFolderLight = Px(255, 255, 192);
constexpr std::uint32_t kFolderEdge = Px(160, 128, 0);

}  // namespace

// ---- drawing on a raster ---------------------------------------------------

namespace artwork {

// This bounds test lets the shapes below run past the picture's edge: they work out their extent
// without looking at the image size.
void Plot(RasterImage& img, int x, int y, std::uint32_t c) {
  if (x >= 0 && y >= 0 && x < img.width && y < img.height) img.At(x, y) = c;
}

// The right and bottom edges are exclusive: r - l is the width, and a box with r <= l or b <= t
// draws nothing.
void FillBox(RasterImage& img, int l, int t, int r, int b, std::uint32_t c) {
  for (int y = t; y < b; ++y)
    for (int x = l; x < r; ++x) Plot(img, x, y, c);
}

// A round-ended stroke of the given width from (x0, y0) to (x1, y1).
void Stroke(RasterImage& img, double x0, double y0, double x1, double y1, double width, std::uint32_t c) {
  const double r = width / 2.0;
  // The scan covers the segment's bounding box grown by the radius and rounded outwards. From (3,
  // 6) to (5, 9) at width 1.5 it visits x 2 to 6 and y 5 to 10.
  const int l = static_cast<int>(std::floor(std::min(x0, x1) - r)), t = static_cast<int>(std::floor(std::min(y0, y1) - r));
  const int rr = static_cast<int>(std::ceil(std::max(x0, x1) + r)), b = static_cast<int>(std::ceil(std::max(y0, y1) + r));
  const double dx = x1 - x0, dy = y1 - y0, len2 = dx * dx + dy * dy;
  for (int y = t; y <= b; ++y)
    for (int x = l; x <= rr; ++x) {
      // Distance from the pixel centre to the segment.
      const double px = x + 0.5, py = y + 0.5;
      // u is where the pixel centre projects onto the segment, 0 at the first point and 1 at the
      // second. A segment of no length has len2 0; u is then 0, which avoids the division and
      // draws a round dot.
      double u = len2 > 0 ? ((px - x0) * dx + (py - y0) * dy) / len2 : 0.0;
      // Beyond either end the clamp measures to the end point itself, which makes the ends round.
      // Without it the distance would be to the endless line, and the stroke would run on to the
      // edge of the scanned box.
      u = std::clamp(u, 0.0, 1.0);
      const double qx = x0 + u * dx - px, qy = y0 + u * dy - py;
      // A pixel gets the full colour or stays as it is. No blended edge shades arise, so a picture
      // holds only the colours it was given, as the palette test needs.
      if (qx * qx + qy * qy <= r * r) Plot(img, x, y, c);
    }
}

void StrokePath(RasterImage& img, std::initializer_list<double> xy, double width, std::uint32_t c) {
  const double* p = xy.begin();
  // Each point after the first is joined to the one before it: {3, 6, 5, 9, 10, 3} gives (3,
  // 6)-(5, 9) and (5, 9)-(10, 3). Fewer than two points draw nothing, and an odd last number is
  // ignored.
  for (size_t i = 2; i + 1 < xy.size(); i += 2) Stroke(img, p[i - 2], p[i - 1], p[i], p[i + 1], width, c);
}

void Draw(RasterImage& img, int left, int top, std::initializer_list<const char*> rows,
          std::initializer_list<Ink> legend) {
  int y = top;
  for (const char* row : rows) {
    for (int x = 0; row[x]; ++x) {
      if (row[x] == '.') continue;
      // The search does not stop at a match, so with a repeated key the later ink wins. A
      // character missing from the legend leaves its pixel unchanged, just as '.' does.
      for (const Ink& ink : legend)
        if (ink.key == row[x]) Plot(img, left + x, y, ink.colour);
    }
    ++y;
  }
}

}  // namespace artwork

namespace {

using namespace artwork;

// A list icon: the picture (black where transparent) in the left of `out`
// and, from the same art, its mask (black where the picture shows).
void ListIcon(RasterImage& picture, RasterImage& mask, std::initializer_list<const char*> rows,
              std::initializer_list<Ink> legend) {
  picture = RasterImage(kListIconSize, kListIconSize, kBlack);
  mask = RasterImage(kListIconSize, kListIconSize, kWhite);
  Draw(picture, 0, 0, rows, legend);
  int y = 0;
  for (const char* row : rows) {
    // The mask is made from the characters and not from the finished picture, because a black
    // outline pixel there looks the same as a transparent one. A character missing from the legend
    // still counts as shown.
    for (int x = 0; row[x]; ++x)
      if (row[x] != '.') Plot(mask, x, y, kBlack);
    ++y;
  }
}

// Passing an initializer_list by value copies no elements. This one has namespace scope, so its
// array lasts as long as the program.
const std::initializer_list<Ink> kIconInks = {
    {'#', kBlack},
    {'w', kWhite},
    {'g', kShadow},
    {'l', kFace},
    {'y', kFolderYellow},
    {'Y', kFolderLight},
    {'o', kFolderEdge},
    {'r', Px(224, 0, 0)},
    {'G', Px(0, 160, 0)},
    {'b', Px(0, 0, 224)},
    {'s', Px(128, 192, 255)},
    {'h', Px(64, 160, 64)},
    {'u', Px(255, 192, 0)},
};

// The list icons. Pages share one outline.
void FileIcon(RasterImage& p, RasterImage& m) {
  // Each table is 15 rows of 15 characters, to match kListIconSize. Plot would cut off anything
  // longer, and a shorter row would leave its remainder transparent.
  ListIcon(p, m,
           {"..#######......",
            "..#wwwww##.....",
            "..#wwwww#w#....",
            "..#wwwww#ww#...",
            "..#wwwww####...",
            "..#wwwwwwwww#..",
            "..#wgggggggw#..",
            "..#wwwwwwwww#..",
            "..#wgggggggw#..",
            "..#wwwwwwwww#..",
            "..#wgggggggw#..",
            "..#wwwwwwwww#..",
            "..#wggggwwww#..",
            "..#wwwwwwwww#..",
            "..###########.."},
           kIconInks);
}

void FolderIcon(RasterImage& p, RasterImage& m) {
  ListIcon(p, m,
           {"...............",
            "...............",
            ".oooo..........",
            "oYYYYo.........",
            "oYyyyyoooooooo.",
            "oYYYYYYYYYYYYYo",
            "oYyyyyyyyyyyyyo",
            "oYyyyyyyyyyyyyo",
            "oYyyyyyyyyyyyyo",
            "oYyyyyyyyyyyyyo",
            "oYyyyyyyyyyyyyo",
            "oYyyyyyyyyyyyyo",
            "oyyyyyyyyyyyyyo",
            ".ooooooooooooo.",
            "..............."},
           kIconInks);
}

void OpenFolderIcon(RasterImage& p, RasterImage& m) {
  ListIcon(p, m,
           {"...............",
            "...............",
            ".oooo..........",
            "oYYYYo.........",
            "oYyyyyoooooo...",
            "oYyyyyyyyyyyo..",
            "oYyyooooooooooo",
            "oYyoYYYYYYYYYYo",
            "oYyoYyyyyyyyyyo",
            "oYoYyyyyyyyyyo.",
            "oYoYyyyyyyyyyo.",
            "ooYyyyyyyyyyo..",
            "ooYyyyyyyyyyo..",
            ".ooooooooooo...",
            "..............."},
           kIconInks);
}

// The page outline is written out again in each page icon's table. Nothing ties the tables
// together, so a change to the outline has to be made in all four: file, log file, shapefile and
// batch file.
void LogFileIcon(RasterImage& p, RasterImage& m) {
  ListIcon(p, m,
           {"..#######......",
            "..#wwwww##.....",
            "..#wwwww#w#....",
            "..#wwwww#ww#...",
            "..#wwwwwr###...",
            "..#wwwwrrww#...",
            "..#wwwrrwwww#..",
            "..#wwrrwwwww#..",
            "..#wwwrrwwww#..",
            "..#wwwwwrrww#..",
            "..#wwwwwwrrw#..",
            "..#wwwwwrrww#..",
            "..#wwGGrrwww#..",
            "..#wwGGwwwww#..",
            "..###########.."},
           kIconInks);
}

void ShapefileIcon(RasterImage& p, RasterImage& m) {
  ListIcon(p, m,
           {"..#######......",
            "..#wwwww##.....",
            "..#wwwww#w#....",
            "..#wwwww#ww#...",
            "..#wwwww####...",
            "..#wwbbbwwww#..",
            "..#wwbssbbbw#..",
            "..#wbsssssbw#..",
            "..#wbssssssb#..",
            "..#wbsssssbw#..",
            "..#wwbssssbw#..",
            "..#wwbsssbww#..",
            "..#wwwbbbwww#..",
            "..#wwwwwwwww#..",
            "..###########.."},
           kIconInks);
}

void BatchFileIcon(RasterImage& p, RasterImage& m) {
  ListIcon(p, m,
           {"..#######......",
            "..#wwwww##.....",
            "..#wwwww#w#....",
            "..#wwwww#ww#...",
            "..#wwwww####...",
            "..#wwwbbwwww#..",
            "..#ggggbbggw#..",
            "..#wwwbbwwww#..",
            "..#wwwwwwwww#..",
            "..#wwwwwwbbw#..",
            "..#ggggggbbg#..",
            "..#wwwwwwbbw#..",
            "..#wwwwwwwww#..",
            "..#wwwwwwwww#..",
            "..###########.."},
           kIconInks);
}

// This icon has a frame of its own instead of the page outline. The frame fills rows 2 to 13, and
// the clear rows above and below stay white in the mask.
void ImageFileIcon(RasterImage& p, RasterImage& m) {
  ListIcon(p, m,
           {"...............",
            "...............",
            "###############",
            "#sssssssssssss#",
            "#sssssssssuuss#",
            "#ssssssssuuuus#",
            "#ssssssssuuuus#",
            "#sssshssssuuss#",
            "#ssshhhsssssss#",
            "#sshhhhhssshss#",
            "#shhhhhhhshhhs#",
            "#hhhhhhhhhhhhh#",
            "#hhhhhhhhhhhhh#",
            "###############",
            "..............."},
           kIconInks);
}

// ---- button pictures ---------------------------------------------------------

// A check mark in a w x h box at (l, t).
void CheckMark(RasterImage& img, double l, double t, double w, double h, double stroke) {
  // The three corners are fractions of the box, so the mark scales with the button. In BigOk's 24
  // x 22 box at (27, 3) the first is (29.4, 15.1) and the lowest (36.12, 21.7).
  const double ax = l + w * 0.10, ay = t + h * 0.55;
  const double bx = l + w * 0.38, by = t + h * 0.85;
  const double cx = l + w * 0.90, cy = t + h * 0.15;
  // The whole path is drawn two pixels wider in dark green and then again in green, which leaves a
  // rim about one pixel wide on each side.
  StrokePath(img, {ax, ay, bx, by, cx, cy}, stroke + 2, kDarkGreen);
  StrokePath(img, {ax, ay, bx, by, cx, cy}, stroke, kGreen);
}

// A cross in a w x h box at (l, t).
void Cross(RasterImage& img, double l, double t, double w, double h, double stroke) {
  const double r = l + w, b = t + h;
  // Both dark strokes come before both red ones; otherwise the second dark stroke would cut
  // through the first red bar at the crossing. The strokes reach (stroke + 2) / 2 beyond the box,
  // so callers must leave that margin.
  Stroke(img, l, t, r, b, stroke + 2, kDarkRed);
  Stroke(img, l, b, r, t, stroke + 2, kDarkRed);
  Stroke(img, l, t, r, b, stroke, kRed);
  Stroke(img, l, b, r, t, stroke, kRed);
}

// The dialogs' OK and Cancel buttons: 78 x 28, the inside of the 80 x 30
// button. The symbol sits in the middle, so that a 16 x 16 button of a short
// screen still shows its centre.
void BigOk(RasterImage& img) {
  img = RasterImage(78, 28, kFace);
  CheckMark(img, 27, 3, 24, 22, 4);
}

void BigCancel(RasterImage& img) {
  img = RasterImage(78, 28, kFace);
  // The box is centred: 30 + 18 / 2 = 39 and 5 + 18 / 2 = 14, half of 78 x 28. With a reach of 3
  // pixels the cross spans y 2 to 26 and stays inside the picture.
  Cross(img, 30, 5, 18, 18, 4);
}

void KeyOk(RasterImage& img) {
  img = RasterImage(24, 20, kFace);
  CheckMark(img, 2, 1, 20, 18, 3);
}

void KeyCancel(RasterImage& img) {
  img = RasterImage(24, 20, kFace);
  Cross(img, 5, 3, 14, 14, 3);
}

// A folder on the face colour for the browser's folder buttons (26 x 22).
void ButtonFolder(RasterImage& img) {
  img = RasterImage(26, 22, kFace);
  // The 18 x 14 art covers x 1 to 18 and y 4 to 17. The face-coloured space to the right and above
  // gives the plus and the cross room to overhang the folder.
  Draw(img, 1, 4,
       {".oooooo...........",
        "oYYYYYYo..........",
        "oYyyyyyyoooooooooo",
        "oYYYYYYYYYYYYYYYYo",
        "oYyyyyyyyyyyyyyyyo",
        "oYyyyyyyyyyyyyyyyo",
        "oYyyyyyyyyyyyyyyyo",
        "oYyyyyyyyyyyyyyyyo",
        "oYyyyyyyyyyyyyyyyo",
        "oYyyyyyyyyyyyyyyyo",
        "oYyyyyyyyyyyyyyyyo",
        "oYyyyyyyyyyyyyyyyo",
        "oyyyyyyyyyyyyyyyyo",
        ".oooooooooooooooo."},
       kIconInks);
}

void FolderNewButton(RasterImage& img) {
  ButtonFolder(img);
  // A green plus at the upper right.
  FillBox(img, 15, 6, 25, 10, kDarkGreen);
  FillBox(img, 18, 3, 22, 13, kDarkGreen);
  // The green bars are one pixel smaller on each side than the dark ones. They must follow both
  // dark bars, or the upright dark bar would break the level green one.
  FillBox(img, 16, 7, 24, 9, kGreen);
  FillBox(img, 19, 4, 21, 12, kGreen);
}

void FolderDeleteButton(RasterImage& img) {
  ButtonFolder(img);
  // The half coordinates put the ends of the diagonals on pixel centres, since Stroke measures
  // from x + 0.5. The cross reaches 2 pixels beyond its box, to x 25.5 and y 19.5, still inside 26
  // x 22.
  Cross(img, 14.5, 8.5, 9, 9, 2);
}

// The keyboard's Shift key: a hollow arrow pointing up, black on white.
void ShiftPicture(RasterImage& img) {
  img = RasterImage(17, 17, kWhite);
  Draw(img, 0, 0,
       {"........#........",
        ".......#.#.......",
        "......#...#......",
        ".....#.....#.....",
        "....#.......#....",
        "...#.........#...",
        "..#...........#..",
        ".#.............#.",
        "#####.......#####",
        "....#.......#....",
        "....#.......#....",
        "....#.......#....",
        "....#.......#....",
        "....#.......#....",
        "....#.......#....",
        "....#########....",
        "................."},
       {{'#', kBlack}});
}

// The keyboard's Backspace key: a key cap pointing left with a cross.
void BackspacePicture(RasterImage& img) {
  img = RasterImage(23, 15, kWhite);
  Draw(img, 0, 0,
       {"......################.",
        ".....#...............#.",
        "....#................#.",
        "...#.....#.....#.....#.",
        "..#.......#...#......#.",
        ".#.........#.#.......#.",
        "#...........#........#.",
        ".#.........#.#.......#.",
        "..#.......#...#......#.",
        "...#.....#.....#.....#.",
        "....#................#.",
        ".....#...............#.",
        "......################.",
        ".......................",
        "......................."},
       {{'#', kBlack}});
}

// The grids' 13 x 13 check box, black on white, ticked or empty.
void CheckBox(RasterImage& img, bool ticked) {
  img = RasterImage(13, 13, kWhite);
  FillBox(img, 0, 0, 13, 1, kBlack);
  FillBox(img, 0, 12, 13, 13, kBlack);
  FillBox(img, 0, 0, 1, 13, kBlack);
  FillBox(img, 12, 0, 13, 13, kBlack);
  // With a radius of 0.75 the tick spans x 2.25 to 10.75 and y 2.25 to 9.75, clear of the frame in
  // rows and columns 0 and 12.
  if (ticked) StrokePath(img, {3, 6, 5, 9, 10, 3}, 1.5, kBlack);
}

// The Add and Remove buttons: a 16 x 16 plus or minus on the button face.
void PlusMinus(RasterImage& img, bool plus) {
  img = RasterImage(16, 16, kFace);
  // The 10 x 2 bar leaves 3 pixels at each side and 7 above and below. The plus adds the same bar
  // turned upright, so both signs are centred.
  FillBox(img, 3, 7, 13, 9, kBlack);
  if (plus) FillBox(img, 7, 3, 9, 13, kBlack);
}

// The Prev and Next buttons: a solid 16 x 16 arrow head on the button face.
void ScrollArrow(RasterImage& img, bool right) {
  img = RasterImage(16, 16, kFace);
  for (int i = 0; i < 6; ++i) {
    // Each step draws one column, shorter by a pixel at both ends. To the right, i = 0 fills rows
    // 2 to 13 at x = 5 and i = 5 fills rows 7 and 8 at x = 10; to the left the same columns run
    // from x = 10 down to 5.
    const int x = right ? 5 + i : 10 - i;
    FillBox(img, x, 2 + i, x + 1, 14 - i, kBlack);
  }
}

}  // namespace

bool LoadBuiltInBitmap(UINT id, RasterImage& out) {
  RasterImage picture, mask;
  // Single pictures return here, before the pairing by odd and even ids below. Otherwise 28018, a
  // button, would be taken for the mask of 28017.
  switch (id & 0xFFFFu) {
    case IDB_OK2_BIG: BigOk(out); return true;
    case IDB_CANCEL_BIG: BigCancel(out); return true;
    case IDB_FOLDER_NEW_BTN: FolderNewButton(out); return true;
    case IDB_FOLDER_DEL_BTN: FolderDeleteButton(out); return true;
    case IDB_KEY_SHIFT: ShiftPicture(out); return true;
    case IDB_KEY_BACKSPACE: BackspacePicture(out); return true;
    case IDB_KEY_OK: KeyOk(out); return true;
    case IDB_KEY_CANCEL: KeyCancel(out); return true;
    case IDB_SS_CHECK_ON: CheckBox(out, true); return true;
    case IDB_SS_CHECK_OFF: CheckBox(out, false); return true;
    case IDB_PLUS: PlusMinus(out, true); return true;
    case IDB_MINUS: PlusMinus(out, false); return true;
    case IDB_SCROLL_LEFT: ScrollArrow(out, false); return true;
    case IDB_SCROLL_RIGHT: ScrollArrow(out, true); return true;
    default: break;
  }
  // List icons: the picture has the odd id (28003 ... 28015), its mask the next.
  const UINT icon = (id & 1u) ? (id & 0xFFFFu) : (id & 0xFFFFu) - 1;
  // Here 28003 and 28004 both arrive as 28003. For id 0 the unsigned subtraction wraps to a value
  // that matches no case. When the answer is false, out has not been touched.
  switch (icon) {
    case IDB_LIST_FILE: FileIcon(picture, mask); break;
    case IDB_LIST_FOLDER: FolderIcon(picture, mask); break;
    case IDB_LIST_FOLDER_OPEN: OpenFolderIcon(picture, mask); break;
    case IDB_LIST_LOG_FILE: LogFileIcon(picture, mask); break;
    case IDB_LIST_SHAPEFILE: ShapefileIcon(picture, mask); break;
    case IDB_LIST_BATCH_FILE: BatchFileIcon(picture, mask); break;
    case IDB_LIST_IMAGE_FILE: ImageFileIcon(picture, mask); break;
    default: return false;
  }
  out = (id & 1u) ? picture : mask;
  return true;
}

std::vector<UINT> BuiltInBitmapIds() {
  std::vector<UINT> ids = {IDB_OK2_BIG,     IDB_CANCEL_BIG, IDB_SS_CHECK_ON,  IDB_SS_CHECK_OFF,
                           IDB_PLUS,        IDB_MINUS,      IDB_SCROLL_LEFT,  IDB_SCROLL_RIGHT};
  // This relies on the ids from 28003 to 28022 having no gaps, masks included. A picture with an
  // id outside that range has to be added to the list above.
  for (UINT id = IDB_LIST_FILE; id <= IDB_KEY_CANCEL; ++id) ids.push_back(id);
  return ids;
}

namespace {

// The lock guards both the list and the kept pictures. The pictures are keyed by the low 16 bits
// of the id.
struct Providers {
  std::mutex lock;
  std::vector<BitmapResourceProvider> list;
  // Every picture is drawn once, when first asked for, and kept.
  std::unordered_map<UINT, RasterImage> drawn;
};
// The local static is built on the first call, so a provider can be added even from another file's
// static initialiser, whatever order the files start in.
Providers& ResourceProviders() {
  static Providers providers;
  return providers;
}

}  // namespace

void AddBitmapResourceProvider(BitmapResourceProvider provider) {
  Providers& p = ResourceProviders();
  std::lock_guard<std::mutex> hold(p.lock);
  // Providers are compared as function pointers, so adding the same function again changes nothing
  // and keeps its first place in the order.
  for (BitmapResourceProvider known : p.list)
    if (known == provider) return;
  p.list.push_back(provider);
}

bool LoadBitmapResource(UINT id, RasterImage& out) {
  // Cut down once here, so that the key of the kept picture and the id a provider compares are the
  // same for 0x20000 + 40001 as for 40001.
  id &= 0xFFFFu;
  Providers& p = ResourceProviders();
  std::vector<BitmapResourceProvider> list;
  {
    std::lock_guard<std::mutex> hold(p.lock);
    if (auto known = p.drawn.find(id); known != p.drawn.end()) {
      out = known->second;
      return true;
    }
    // The list is copied so that drawing can run without the lock. The mutex is not recursive: a
    // provider that itself loads a bitmap resource would otherwise block on it.
    list = p.list;
  }
  // The built-in pictures are asked first, so a provider cannot replace one of them.
  bool found = LoadBuiltInBitmap(id, out);
  for (size_t i = 0; !found && i < list.size(); ++i) found = list[i](id, out);
  // A failure is not recorded, so an id that nobody knows now can still be found once its provider
  // has been added.
  if (!found) return false;
  std::lock_guard<std::mutex> hold(p.lock);
  // Two threads may draw the same picture at once. emplace then keeps the one stored first, and
  // the other caller still has its own result in out.
  p.drawn.emplace(id, out);
  return true;
}

// Only LoadBitmapResource stores pictures, so one drawn by calling LoadBuiltInBitmap directly does
// not count here.
bool IsBitmapResourceDrawn(UINT id) {
  Providers& p = ResourceProviders();
  std::lock_guard<std::mutex> hold(p.lock);
  return p.drawn.count(id & 0xFFFFu) != 0;
}

// The providers stay registered; only the pictures go.
void ForgetDrawnBitmapResources() {
  Providers& p = ResourceProviders();
  std::lock_guard<std::mutex> hold(p.lock);
  p.drawn.clear();
}
