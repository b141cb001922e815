// The logging bar's pictures, drawn by the program itself: small ones for
// small screens and the same twice as large for large screens. Drawn on the
// button face grey, so that a recoloured load takes the real face colour.
#include <cmath>

#include "foundation/ui/artwork.h"
#include "mapdoc/logging/log_bar.h"

namespace {

using namespace artwork;

// Packs red into the high byte (kRed is 0xE00000), the reverse of a COLORREF, so the two kinds of
// value must not be mixed.
constexpr std::uint32_t Px(int r, int g, int b) {
  return (static_cast<std::uint32_t>(r) << 16) | (static_cast<std::uint32_t>(g) << 8) | static_cast<std::uint32_t>(b);
}
constexpr std::uint32_t kFace = Px(192, 192, 192);
constexpr std::uint32_t kShadow = Px(128, 128, 128);
constexpr std::uint32_t kBlack = Px(0, 0, 0);
constexpr std::uint32_t kWhite = Px(255, 255, 255);
constexpr std::uint32_t kGreen = Px(0, 160, 0);
constexpr std::uint32_t kDarkGreen = Px(0, 96, 0);
constexpr std::uint32_t kRed = Px(224, 0, 0);
constexpr std::uint32_t kDarkRed = Px(128, 0, 0);
constexpr std::uint32_t kBlue = Px(0, 64, 192);
constexpr std::uint32_t kSea = Px(64, 128, 255);
constexpr std::uint32_t kLand = Px(32, 160, 64);
constexpr std::uint32_t kSkin = Px(255, 204, 153);
constexpr std::uint32_t kBoard = Px(160, 96, 32);
constexpr std::uint32_t kSteel = Px(96, 96, 112);

// All coordinates below lie on this 36 by 22 grid. Large pictures are scaled up from it to 72 by
// 44.
constexpr int kWidth = 36;
constexpr int kHeight = 22;

// Five-by-seven letters.
void Letter(RasterImage& img, int x, int y, char letter, std::uint32_t c) {
  // Only the letters of "Go" and "Stop" have shapes. Any other draws nothing, but Word still moves
  // on by its width.
  const Ink ink[] = {{'#', c}};
  switch (letter) {
    case 'G': Draw(img, x, y, {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"}, {ink[0]}); break;
    case 'o': Draw(img, x, y, {".....", ".....", ".###.", "#...#", "#...#", "#...#", ".###."}, {ink[0]}); break;
    case 'S': Draw(img, x, y, {".####", "#....", "#....", ".###.", "....#", "....#", "####."}, {ink[0]}); break;
    case 't': Draw(img, x, y, {"..#..", "..#..", "#####", "..#..", "..#..", "..#..", "...##"}, {ink[0]}); break;
    case 'p': Draw(img, x, y, {".....", "####.", "#...#", "#...#", "####.", "#....", "#...."}, {ink[0]}); break;
    default: break;
  }
}

void Word(RasterImage& img, int x, int y, const char* word, std::uint32_t c) {
  // Five pixels of letter and one of gap.
  for (; *word; ++word, x += 6) Letter(img, x, y, *word, c);
}

// A filled triangle pointing right, in the box [l, r) x [t, b).
void RightTriangle(RasterImage& img, int l, int t, int r, int b, std::uint32_t fill, std::uint32_t edge) {
  // `reach` is half the height of a column and shrinks linearly to the right. For the box 3, 3,
  // 16, 19 the middle is 11: column 3 reaches 8 rows each way and column 9 reaches 8 * 7 / 13 =
  // 4.3, so rows 7 to 14. The first column and the outermost pixel of each other column take the
  // edge colour.
  const double mid = (t + b) / 2.0, half = (b - t) / 2.0;
  for (int x = l; x < r; ++x) {
    const double reach = half * (1.0 - static_cast<double>(x - l) / (r - l));
    for (int y = t; y < b; ++y) {
      const double d = std::fabs(y + 0.5 - mid);
      if (d <= reach) Plot(img, x, y, d > reach - 1.0 || x == l ? edge : fill);
    }
  }
}

void Disc(RasterImage& img, double cx, double cy, double r, std::uint32_t c) {
  // The bounds go one pixel further than the radius, because the casts cut off fractions. The test
  // below, made at pixel centres, decides what is drawn.
  for (int y = static_cast<int>(cy - r) - 1; y <= static_cast<int>(cy + r) + 1; ++y)
    for (int x = static_cast<int>(cx - r) - 1; x <= static_cast<int>(cx + r) + 1; ++x) {
      const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
      if (dx * dx + dy * dy <= r * r) Plot(img, x, y, c);
    }
}

void StartPicture(RasterImage& img, bool disabled) {
  // The disabled arrow is filled with the background colour, so only its grey outline shows.
  RightTriangle(img, 3, 3, 16, 19, disabled ? kFace : kGreen, disabled ? kShadow : kDarkGreen);
  Word(img, 20, 8, "Go", disabled ? kShadow : kBlack);
}

void StopPicture(RasterImage& img) {
  // A raised hand: palm, four fingers and the thumb.
  FillBox(img, 4, 10, 13, 19, kSkin);
  // The left edges come to 4, 6, 9 and 11 and the right edges to 6, 8, 10 and 12. The outer
  // fingers start at row 5 and the middle two at row 3. All end at row 10, where the palm begins.
  for (int f = 0; f < 4; ++f) FillBox(img, 4 + f * 2 + (f > 0 ? f : 0) / 2, 3 + (f == 0 || f == 3 ? 2 : 0), 6 + f * 2, 10, kSkin);
  Stroke(img, 13.5, 15, 16, 10, 2, kSkin);
  // Drawn after the skin, so that the outline lies on top of it.
  StrokePath(img, {3.5, 9.5, 3.5, 19.5, 13.5, 19.5, 13.5, 9.5}, 1, kDarkRed);
  Word(img, 18, 8, "Stop", kRed);
}

void PausePicture(RasterImage& img) {
  FillBox(img, 12, 4, 16, 18, kBlue);
  FillBox(img, 20, 4, 24, 18, kBlue);
}

void ResumePicture(RasterImage& img) { RightTriangle(img, 12, 3, 25, 19, kGreen, kDarkGreen); }

void LogPicture(RasterImage& img) {
  // A pin with its point on a cross hair.
  Stroke(img, 18, 19, 18, 3, 1, kBlack);
  Stroke(img, 10, 11, 26, 11, 1, kBlack);
  // Drawn last, so that it covers the crossing of the two lines.
  Disc(img, 18, 11, 4, kRed);
}

void CheckPicture(RasterImage& img) {
  // The same path twice: the narrower red stroke leaves one pixel of dark red on either side.
  StrokePath(img, {10, 11, 15, 17, 26, 4}, 5, kDarkRed);
  StrokePath(img, {10, 11, 15, 17, 26, 4}, 3, kRed);
}

void GlobePicture(RasterImage& img) {
  Disc(img, 18, 11, 9, kSea);
  Disc(img, 15, 9, 4, kLand);
  Disc(img, 21, 14, 3, kLand);
  // A step of 0.05 moves 0.45 pixels at radius 9, so the rim has no gaps. 6.3 is just over a full
  // turn.
  for (double a = 0; a < 6.3; a += 0.05) Plot(img, static_cast<int>(18 + 9 * std::cos(a)), static_cast<int>(11 + 9 * std::sin(a)), kBlue);
  Stroke(img, 18, 2, 18, 20, 1, kBlue);
  Stroke(img, 9, 11, 27, 11, 1, kBlue);
}

void ClipboardPicture(RasterImage& img, bool fieldSheet) {
  // Painted from back to front: board, paper, then the clip over the top edge of both.
  FillBox(img, 10, 2, 26, 21, kBoard);
  FillBox(img, 12, 5, 24, 20, kWhite);
  FillBox(img, 15, 1, 21, 4, kSteel);
  if (fieldSheet) {
    // Rules at rows 8, 11, 14 and 17, with one column line across them.
    for (int y = 8; y < 20; y += 3) Stroke(img, 13, y, 23, y, 1, kShadow);
    Stroke(img, 17, 7, 17, 19, 1, kShadow);
  } else {
    StrokePath(img, {14, 12, 17, 16, 22, 8}, 2, kGreen);
  }
}

void WrenchPicture(RasterImage& img) {
  Stroke(img, 11, 18, 22, 7, 4, kSteel);
  Disc(img, 23, 6, 4.5, kSteel);
  // A disc in the background colour cuts the open jaw out of the head.
  Disc(img, 25, 4, 2.2, kFace);
}

// Each pixel becomes a two by two block: (5, 3) is taken from (2, 1).
RasterImage Doubled(const RasterImage& small) {
  RasterImage big(small.width * 2, small.height * 2);
  for (int y = 0; y < big.height; ++y)
    for (int x = 0; x < big.width; ++x) big.At(x, y) = small.At(x / 2, y / 2);
  return big;
}

// Answers false and leaves `out` untouched for an id that is not one of the bar's, so other
// providers' ids are not claimed. The large ids set a flag and fall through to the small picture,
// so both sizes share one drawing.
bool LogBarPicture(UINT id, RasterImage& out) {
  RasterImage img(kWidth, kHeight, kFace);
  bool big = false;
  // Resource ids are 16 bits wide, so only the low word is compared.
  switch (id & 0xFFFFu) {
    case IDB_START_BTN_BIG: big = true; [[fallthrough]];
    case IDB_START_BTN: StartPicture(img, false); break;
    case IDB_START_BTN_BIG_DA: big = true; [[fallthrough]];
    case IDB_START_BTN_DA: StartPicture(img, true); break;
    case IDB_STOP_BTN_BIG: big = true; [[fallthrough]];
    case IDB_STOP_BTN: StopPicture(img); break;
    case IDB_PAUSE_BTN_BIG: big = true; [[fallthrough]];
    case IDB_PAUSE_BTN: PausePicture(img); break;
    case IDB_RESUME_BTN_BIG: big = true; [[fallthrough]];
    case IDB_RESUME_BTN: ResumePicture(img); break;
    case IDB_LOG_BTN_BIG: big = true; [[fallthrough]];
    case IDB_LOG_BTN: LogPicture(img); break;
    case IDB_KS_CHECK: CheckPicture(img); break;
    case IDB_GLOBE_BTN: GlobePicture(img); break;
    case IDB_CLIPBOARD_BTN: ClipboardPicture(img, false); break;
    case IDB_FIELD_SHEET_BTN: ClipboardPicture(img, true); break;
    case IDB_WRENCH_BTN: WrenchPicture(img); break;
    default: return false;
  }
  out = big ? Doubled(img) : img;
  return true;
}

}  // namespace

// Hands over the function only; a picture is drawn when LogBarPicture is called with its id.
void AddLogBarPictures() { AddBitmapResourceProvider(LogBarPicture); }
