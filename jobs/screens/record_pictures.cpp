/*
 * Draws the pictures of the record trees, job lists and Job Setup buttons from rows of text in
 * which a character names the ink of a pixel. The picture functions hand their rows to Paint,
 * which places them in one slot of a raster. DrawImageMap and DrawJobSetupButton answer for
 * resource ids, and the two public functions register them as bitmap providers. LoadImageMap then
 * asks for the strip by its id and turns it into an image list, so registration has to come before
 * the load.
 */
#include "jobs/screens/record_pictures.h"

#include "foundation/ui/artwork.h"
#include "foundation/ui/bitmap_image.h"

namespace {

// Has to be the same colour as kImageMapMask, or the background would not be masked out. The
// numbers differ in form: a raster colour is 0xRRGGBB, while a COLORREF has red in its low byte,
// so RGB(0, 255, 255) is 0xFFFF00.
constexpr std::uint32_t kCyan = 0x00FFFF;

// Paint names these eleven entries one by one, so a new ink has to be added there too. Case
// matters: 'g' and 'G' are different greens.
const artwork::Ink kInks[] = {{'k', 0x000000}, {'w', 0xFFFFFF}, {'s', 0x808080}, {'g', 0x10A010},
                              {'G', 0x80D080}, {'b', 0x2060C0}, {'B', 0x90B8F0}, {'y', 0xF0C000},
                              {'o', 0xB06020}, {'r', 0xD02020}, {'t', 0xE0B080}};

using Rows = std::initializer_list<const char*>;

// Slot `index` starts at x = index * 20, so the work order, 38, is drawn from x = 760. A string
// should stay within 20 characters to keep out of the next slot.
void Paint(RasterImage& img, int index, Rows rows) {
  artwork::Draw(img, index * kImageMapSize, 0, rows,
                {kInks[0], kInks[1], kInks[2], kInks[3], kInks[4], kInks[5], kInks[6], kInks[7], kInks[8], kInks[9],
                 kInks[10]});
}

void Project(RasterImage& img) {  // a folder
  Paint(img, kImageProject,
        {"", "", "", " kkkkkk", "kyyyyyyk", "kyyyyyyykkkkkkkkk", "kyyyyyyyyyyyyyyyyk", "kyyyyyyyyyyyyyyyyk",
         "kyyyyyyyyyyyyyyyyk", "kyyyyyyyyyyyyyyyyk", "kyyyyyyyyyyyyyyyyk", "kyyyyyyyyyyyyyyyyk",
         "kyyyyyyyyyyyyyyyyk", "kyyyyyyyyyyyyyyyyk", "kyyyyyyyyyyyyyyyyk", "kkkkkkkkkkkkkkkkkk"});
}

void Farm(RasterImage& img) {  // a barn
  Paint(img, kImageFarm,
        {"", "", "", "........kk", ".......krrk", "......krrrrk", ".....krrrrrrk", "....krrrrrrrrk",
         "...krrrrrrrrrrk", "..krrrrrrrrrrrrk", "...krrrwwwwrrrk", "...krrrwrrwrrrk", "...krrrwwwwrrrk",
         "...krrrwrrwrrrk", "...krrrwwwwrrrk", "...krrrwrrwrrrk", "...kkkkkkkkkkkk"});
}

void Field(RasterImage& img) {  // green rows in a boundary
  Paint(img, kImageField,
        {"", "", "", "", "kkkkkkkkkkkkkkkkkkk", "kGgGgGgGgGgGgGgGgGk", "kGgGgGgGgGgGgGgGgGk", "kGgGgGgGgGgGgGgGgGk",
         "kGgGgGgGgGgGgGgGgGk", "kGgGgGgGgGgGgGgGgGk", "kGgGgGgGgGgGgGgGgGk", "kGgGgGgGgGgGgGgGgGk",
         "kGgGgGgGgGgGgGgGgGk", "kGgGgGgGgGgGgGgGgGk", "kGgGgGgGgGgGgGgGgGk", "kkkkkkkkkkkkkkkkkkk"});
}

void Crop(RasterImage& img) {  // an ear of grain
  Paint(img, kImageCrop,
        {"", "..........y", ".........yyy", "........y.y.y", "........yyyyy", ".......y.yyy.y", ".......yyyyyyy",
         "........yyyyy", ".......y.yyy.y", ".......yyyyyyy", "........yyyyy", "..........g", "..........g",
         ".........gg", "........g.g", ".......g..g", "..........g", "..........g"});
}

void Supply(RasterImage& img) {  // a drum
  Paint(img, kImageSupply,
        {"", "", ".....kkkkkkkkk", "....kBBBBBBBBBk", "....kkkkkkkkkkk", "....kbbbbbbbbbk", "....kbbbbbbbbbk",
         "....kkkkkkkkkkk", "....kbbbbbbbbbk", "....kbbwwwbbbbk", "....kbbwwwbbbbk", "....kbbbbbbbbbk",
         "....kkkkkkkkkkk", "....kbbbbbbbbbk", "....kbbbbbbbbbk", ".....kkkkkkkkk"});
}

// Puts `ink` in place of the eight X's and uses that one row five times, at rows 4, 6, 8, 10 and
// 12, as the ruled lines. The row list holds pointers only, so `text` has to live until Paint
// returns.
void Sheet(RasterImage& img, int index, char ink) {  // a page with lines
  char text[24] = "....kwXXXXXXXXwk";
  for (char& c : text)
    if (c == 'X') c = ink;
  Paint(img, index,
        {"", "....kkkkkkkkkk", "....kwwwwwwwwwk", "....kwwwwwwwwwwk", text, "....kwwwwwwwwwwk", text,
         "....kwwwwwwwwwwk", text, "....kwwwwwwwwwwk", text, "....kwwwwwwwwwwk", text, "....kwwwwwwwwwwk",
         "....kwwwwwwwwwwk", "....kkkkkkkkkkkk"});
}

void WorkOrder(RasterImage& img) {  // an order sheet with a red mark
  Sheet(img, kImageWorkOrder, 's');
  // Painted after the sheet so that the mark, in rows 12 to 15, lies over the page; the empty
  // strings only move it down.
  Paint(img, kImageWorkOrder, {"", "", "", "", "", "", "", "", "", "", "", "", "............rr", "...........rrr",
                               "..........rrr", ".........rr"});
}

void Job(RasterImage& img) {  // a tractor
  Paint(img, kImageJob,
        {"", "", "", "", "......kkkkk", "......kBBBk", "......kBBBk", "..kkkkkkkkkkkk", "..kgggggggggggk",
         "..kgggggggggggk", "..kgggggggggggk", ".kkkkgggggkkkkk", "kkkkkkkgggkkkkkk", "kkwwkkkkkkkkwwkk",
         "kwwwwkk...kwwwwk", "kkwwkk.....kwwk", ".kkkk......kkkk"});
}

void ScoutingJob(RasterImage& img) {  // a map pin on a page
  Sheet(img, kImageScoutingJob, 'G');
  Paint(img, kImageScoutingJob, {"", "", "", "", "", "........rrr", ".......rrrrr", ".......rrwrr", ".......rrrrr",
                                 "........rrr", ".........r"});
}

void Notes(RasterImage& img) {  // a note with a pencil
  Sheet(img, kImageNotes, 'b');
  Paint(img, kImageNotes, {"", "", "", "", "", "", "", "", "", "", "..............oy", ".............oyy",
                           "............oyy", "...........tyy", "...........kk"});
}

void Client(RasterImage& img) {  // a person
  Paint(img, kImageClient,
        {"", "", "........kkkk", ".......kttttk", "......kttttttk", "......kttttttk", "......kttttttk",
         ".......kttttk", "........kkkk", "......kkkkkkkk", ".....kbbbbbbbbk", "....kbbbbbbbbbbk", "....kbbbbbbbbbbk",
         "....kbbbbbbbbbbk", "....kbbbbbbbbbbk", "....kkkkkkkkkkkk"});
}

bool DrawImageMap(UINT id, RasterImage& out) {
  if (id != IDB_IMAGEMAP) return false;
  // The strip is 71 * 20 = 1420 pixels wide and starts out all cyan. Slots between the used
  // indices stay that way, which keeps each picture at the index its enum value gives.
  out = RasterImage(kImageMapCount * kImageMapSize, kImageMapSize, kCyan);
  Project(out), Farm(out), Field(out), Crop(out), Supply(out), WorkOrder(out), Job(out), ScoutingJob(out),
      Notes(out), Client(out);
  return true;
}

// Job Setup's buttons: drawn on light grey, which becomes the button face.
constexpr std::uint32_t kFace = 0xC0C0C0;

// The raster holds a single picture, so index 0 puts the rows at its left edge.
void Button(RasterImage& out, Rows rows) {
  out = RasterImage(24, 18, kFace);
  Paint(out, 0, rows);
}

bool DrawJobSetupButton(UINT id, RasterImage& out) {
  switch (id) {
    case IDB_KS_PEOPLE:
      Button(out, {"", "..........kkkk", ".........kttttk", "........kttttttk", "........kttttttk", "........kttttttk",
              ".........kttttk", "..........kkkk", "........kkkkkkkk", ".......kbbbbbbbbk", "......kbbbbbbbbbbk",
              "......kbbbbbbbbbbk", "......kbbbbbbbbbbk", "......kbbbbbbbbbbk", "......kkkkkkkkkkkk"});
      return true;
    case IDB_KS_EQUIPMENT:
      Button(out, {"", "", "", "..........kkkkk", "..........kBBBk", "..........kBBBk", "......kkkkkkkkkkkk",
              "......kgggggggggggk", "......kgggggggggggk", ".....kkkkgggggkkkkk", "....kkkkkkkgggkkkkkk",
              "....kkwwkkkkkkkkwwkk", "....kwwwwkk...kwwwwk", "....kkwwkk.....kwwk", ".....kkkk......kkkk"});
      return true;
    case IDB_KS_SUPPLY:
      Button(out, {"", ".........kkkkkkk", "........kBBBBBBBk", "........kkkkkkkkk", "........kbbbbbbbk",
              "........kbbbbbbbk", "........kkkkkkkkk", "........kbbwwbbbk", "........kbbwwbbbk",
              "........kbbbbbbbk", "........kkkkkkkkk", "........kbbbbbbbk", "........kbbbbbbbk",
              ".........kkkkkkk"});
      return true;
    case IDB_KS_HARVEST:
      Button(out, {"", "............y", "...........yyy", "..........y.y.y", "..........yyyyy", ".........y.yyy.y",
              ".........yyyyyyy", "..........yyyyy", ".........y.yyy.y", ".........yyyyyyy", "..........yyyyy",
              "............g", "...........gg", "..........g.g", "............g", "............g"});
      return true;
    case IDB_KS_CANCEL:
      Button(out, {"", "", ".......rr......rr", "........rr....rr", ".........rr..rr", "..........rrrr",
              "...........rr", "..........rrrr", ".........rr..rr", "........rr....rr", ".......rr......rr"});
      return true;
    default: return false;
  }
}

}  // namespace

void RegisterJobSetupPictures() {
  // The initialiser of a local static runs on the first call only, so later calls do not add the
  // provider again. The comma expression gives the call a value to store.
  static const bool added = (AddBitmapResourceProvider(DrawJobSetupButton), true);
  (void)added;
}

bool LoadImageMap(CImageList& list) {
  static const bool added = (AddBitmapResourceProvider(DrawImageMap), true);
  (void)added;
  // A list that already has a handle is left alone, so a second call adds no second set of
  // pictures.
  if (list.m_hImageList) return true;
  if (!list.Create(kImageMapSize, kImageMapSize, ILC_COLOR | ILC_MASK, kImageMapCount, 1)) return false;
  RasterImage strip;
  if (!LoadBitmapResource(IDB_IMAGEMAP, strip)) return false;
  CBitmap bitmap;
  bitmap.Attach(BitmapFromRaster(strip));
  // One Add takes the whole strip, and the list divides it by its image width. The result is the
  // index of the first new image, or -1 on failure.
  return list.Add(&bitmap, kImageMapMask) >= 0;
}
