// The pictures of the map page, drawn by the program: the pocket toolbar's
// tools, log types, zoom and setup buttons, the implement and rate-control
// state pictures, the offset arrows and the small close button.
#include "foundation/ui/artwork.h"
#include <cmath>
#include <utility>

#include "mapview/page/map_page.h"

namespace {

using artwork::FillBox;
using artwork::Stroke;
using artwork::StrokePath;

// Colours are 0xRRGGBB. The tests look for kGreen, kBlue and kRed in the captured popup menus and
// for kInk and kGrey in the offset window, so a change of one of these values must be made there
// too.
constexpr std::uint32_t kInk = 0x000000, kGrey = 0x909090, kPaper = 0xE8E8E8, kGreen = 0x00A000, kRed = 0xD00000,
                        kBlue = 0x2060C0;

RasterImage Blank(int w, int h) { return RasterImage(w, h, kPaper); }

// Everything scales with the width, so the image must be square. At 19 pixels the lens has its
// centre near 8 and a radius near 5, and the handle runs from 11.4 to 17.1. A positive sign gives
// a plus, a negative one a bar, and zero a blue box painted over the bar.
void Magnifier(RasterImage& img, int sign) {
  const double s = img.width;
  // 6.3 is just above two pi, so the circle closes. At a radius of 4.94 a step of 0.05 moves a
  // quarter of a pixel, which leaves no gaps.
  for (double a = 0; a < 6.3; a += 0.05)
    artwork::Plot(img, static_cast<int>(s * 0.42 + s * 0.26 * std::cos(a)), static_cast<int>(s * 0.42 + s * 0.26 * std::sin(a)),
                  kInk);
  Stroke(img, s * 0.6, s * 0.6, s * 0.9, s * 0.9, s / 10, kInk);
  Stroke(img, s * 0.3, s * 0.42, s * 0.54, s * 0.42, 1.5, kInk);
  if (sign > 0) Stroke(img, s * 0.42, s * 0.3, s * 0.42, s * 0.54, 1.5, kInk);
  if (sign == 0) FillBox(img, static_cast<int>(s * 0.32), static_cast<int>(s * 0.32), static_cast<int>(s * 0.53),
                         static_cast<int>(s * 0.53), kBlue);
}

// An open chevron whose tip lies at mid-height. In the 10 by 19 picture the right arrow runs from
// (2, 3.8) to (8, 9.5) and back to (2, 15.2).
void Arrow(RasterImage& img, bool right, std::uint32_t c) {
  const double w = img.width, h = img.height;
  if (right) StrokePath(img, {w * 0.2, h * 0.2, w * 0.8, h * 0.5, w * 0.2, h * 0.8}, 2, c);
  else StrokePath(img, {w * 0.8, h * 0.2, w * 0.2, h * 0.5, w * 0.8, h * 0.8}, 2, c);
}

// Fills the image and returns true for an id drawn here; for another id it returns false and
// leaves the image as it was.
bool Draw(UINT id, RasterImage& out) {
  const bool big = id == 1453 || id == 1454 || id == 1280 || id == 1278;
  const int s = 19;
  switch (id) {
    case 1424: out = Blank(s, s), Magnifier(out, 1); return true;    // zoom in
    case 1425: out = Blank(s, s), Magnifier(out, -1); return true;   // zoom out
    case 1423: out = Blank(s, s), Magnifier(out, 0); return true;    // zoom all
    case 2284:  // pointer
      out = Blank(s, s);
      StrokePath(out, {5, 3, 5, 15, 8, 12, 11, 17, 13, 16, 10, 11, 14, 11, 5, 3}, 1.5, kInk);
      return true;
    case 2293: out = Blank(s, s), Magnifier(out, 1); return true;  // zoom tool
    case 2296:  // manual coordinates
      out = Blank(s, s);
      Stroke(out, 9.5, 2, 9.5, 17, 1.5, kInk);
      Stroke(out, 2, 9.5, 17, 9.5, 1.5, kInk);
      FillBox(out, 8, 8, 12, 12, kRed);
      return true;
    case 2292:  // navigation and align GPS
      out = Blank(s, s);
      StrokePath(out, {9.5, 2, 15, 16, 9.5, 12, 4, 16, 9.5, 2}, 1.5, kInk);
      return true;
    case 2287:  // measurement
      out = Blank(s, s);
      // The wide yellow stroke must come first, or it would cover the thin ink line.
      Stroke(out, 2, 14, 17, 5, 3, 0xC0C000);
      Stroke(out, 2, 14, 17, 5, 1, kInk);
      return true;
    case 2305:  // boundary
      out = Blank(s, s);
      StrokePath(out, {3, 4, 15, 3, 16, 15, 4, 16, 3, 4}, 1.5, kGreen);
      return true;
    case 2299:  // path
      out = Blank(s, s);
      StrokePath(out, {2, 16, 6, 6, 12, 12, 17, 3}, 1.5, kBlue);
      return true;
    case 2302:  // points
      out = Blank(s, s);
      for (auto [x, y] : {std::pair{4, 5}, {13, 4}, {8, 11}, {15, 14}, {4, 15}}) FillBox(out, x - 1, y - 1, x + 2, y + 2, kRed);
      return true;
    case 2326:  // sensor set-up
      out = Blank(s, s);
      StrokePath(out, {3, 15, 7, 8, 11, 12, 16, 4}, 1.5, kGreen);
      FillBox(out, 2, 16, 17, 17, kInk);
      return true;
    case 2308:  // rate-control set-up
      out = Blank(s, s);
      FillBox(out, 3, 10, 6, 17, kBlue), FillBox(out, 8, 6, 11, 17, kBlue), FillBox(out, 13, 3, 16, 17, kBlue);
      return true;
    // One drawing serves eight ids, which differ in state, kind and size: 1280 is on, rate and
    // big, so it becomes a green 67 by 31 picture with three bars.
    case 2319: case 1453: case 2320: case 1454: case 1431: case 1280: case 1430: case 1278: {
      const bool on = id == 2319 || id == 1453 || id == 1431 || id == 1280;
      const bool rate = id == 1431 || id == 1280 || id == 1430 || id == 1278;
      const int w = big ? 67 : 41, h = big ? 31 : 19;
      out = Blank(w, h);
      FillBox(out, 2, 2, w - 2, h - 2, on ? kGreen : kGrey);
      // In the 41 by 19 size the bars start at x 6, 16 and 26, with tops at 9, 7 and 5, so they
      // rise to the right.
      if (rate) for (int k = 0; k < 3; ++k) FillBox(out, 6 + k * (w / 4), h / 2 - k * 2, 6 + k * (w / 4) + w / 8, h - 4, kPaper);
      else FillBox(out, 5, h / 2 - 1, w - 5, h / 2 + 2, kPaper);
      return true;
    }
    case IDB_OFFSET_LEFT_OFF_POCKET: case IDB_OFFSET_LEFT_ON_POCKET:
    case IDB_OFFSET_RIGHT_OFF_POCKET: case IDB_OFFSET_RIGHT_ON_POCKET: {
      const bool on = id == IDB_OFFSET_LEFT_ON_POCKET || id == IDB_OFFSET_RIGHT_ON_POCKET;
      out = Blank(10, 19);
      // The second argument picks the direction, the third the colour: ink for a lit side, grey
      // for an unlit one.
      Arrow(out, id == IDB_OFFSET_RIGHT_OFF_POCKET || id == IDB_OFFSET_RIGHT_ON_POCKET, on ? kInk : kGrey);
      return true;
    }
    case IDB_CLOSE_SMALL:
      out = RasterImage(11, 11, 0xFFFFFF);
      Stroke(out, 2, 2, 8, 8, 1.5, kInk);
      Stroke(out, 8, 2, 2, 8, 1.5, kInk);
      return true;
    default: return false;
  }
}

}  // namespace

// The flag lasts as long as the program, so repeated calls add the provider only once.
void RegisterMapPageArt() {
  static bool registered = false;
  if (registered) return;
  AddBitmapResourceProvider(Draw);
  registered = true;
}
