/*
 * Draws the pictures and masks of the on-map buttons with GDI calls when their bitmap ids are
 * asked for. RegisterMapButtonArt adds DrawMapButtonArt as a bitmap resource provider; that
 * function picks the drawing for an id, and Picture runs it on a temporary bitmap and returns the
 * pixels as a raster image. A picture and its mask are drawn with the same shape function or the
 * same disc, so a change of outline reaches both.
 */
#include "mapview/map_button_art.h"

#include <algorithm>

#include "foundation/ui/artwork.h"
#include "foundation/ui/bitmap_image.h"
#include "mapview/map_canvas.h"
#include "platform/gdi/gdi.h"

namespace {

constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);

// Draws on a 30 x 30 picture filled with the background colour.
template <typename Paint>
RasterImage Picture(COLORREF background, Paint paint) {
  HBITMAP bitmap = CreateBitmap(kMapButtonSize, kMapButtonSize, 1, 32, nullptr);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  HBRUSH fill = CreateSolidBrush(background);
  const RECT all{0, 0, kMapButtonSize, kMapButtonSize};
  FillRect(dc, &all, fill);
  DeleteObject(fill);
  paint(dc);
  // The bitmap has to leave the device context before it is read and deleted, since GDI does not
  // delete an object that is still selected.
  SelectObject(dc, old);
  DeleteDC(dc);
  RasterImage image = RasterFromBitmap(bitmap);
  DeleteObject(bitmap);
  return image;
}

// Runs draw with brush and pen in one colour, so outline and filling merge. The former objects are
// selected again before the new ones are deleted.
void Shape(HDC dc, COLORREF colour, auto draw) {
  HBRUSH brush = CreateSolidBrush(colour);
  HPEN pen = CreatePen(PS_SOLID, 1, colour);
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  HGDIOBJ oldPen = SelectObject(dc, pen);
  draw();
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(brush);
  DeleteObject(pen);
}

void Disc(HDC dc, COLORREF colour) {
  Shape(dc, colour, [&] { Ellipse(dc, 0, 0, kMapButtonSize, kMapButtonSize); });
}

void Label(HDC dc, const char16_t* text) {
  LOGFONTW lf{};
  lf.lfHeight = 14;
  lf.lfWeight = FW_BOLD;
  const char16_t face[] = u"Arial";
  // The end of the array lies behind its terminating null, so the null is copied with the name.
  std::copy(std::begin(face), std::end(face), lf.lfFaceName);
  HFONT font = CreateFontIndirectW(&lf);
  HGDIOBJ old = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, kWhite);
  RECT r{0, 0, kMapButtonSize, kMapButtonSize};
  DrawTextW(dc, text, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  SelectObject(dc, old);
  DeleteObject(font);
}

void FlagShape(HDC dc, COLORREF pole, COLORREF cloth) {
  // Rectangle leaves out its right and bottom edges: the pole covers x 6 to 8, and the cloth
  // begins right beside it at 9.
  Shape(dc, pole, [&] { Rectangle(dc, 6, 3, 9, 28); });
  const POINT flag[] = {{9, 4}, {26, 10}, {9, 17}};
  Shape(dc, cloth, [&] { Polygon(dc, flag, 3); });
}

void CameraShape(HDC dc, COLORREF body, COLORREF lens, COLORREF glass) {
  Shape(dc, body, [&] {
    Rectangle(dc, 3, 9, 27, 25);
    Rectangle(dc, 10, 5, 20, 10);
  });
  // The parts lie on each other, so the order counts: the lens covers the body, and the glass
  // covers the lens.
  Shape(dc, lens, [&] { Ellipse(dc, 9, 11, 22, 24); });
  Shape(dc, glass, [&] { Ellipse(dc, 12, 14, 19, 21); });
}

void CompassRose(HDC dc) {
  Disc(dc, RGB(0, 96, 0));
  const POINT north[] = {{15, 2}, {19, 15}, {11, 15}};
  const POINT south[] = {{15, 28}, {19, 15}, {11, 15}};
  const POINT east[] = {{28, 15}, {15, 11}, {15, 19}};
  const POINT west[] = {{2, 15}, {15, 11}, {15, 19}};
  Shape(dc, kWhite, [&] {
    Polygon(dc, south, 3);
    Polygon(dc, east, 3);
    Polygon(dc, west, 3);
  });
  // The red north needle comes last because the triangles overlap around the centre; drawn
  // earlier, it would lose its base to the white ones.
  Shape(dc, RGB(255, 0, 0), [&] { Polygon(dc, north, 3); });
}

}  // namespace

bool DrawMapButtonArt(UINT id, RasterImage& out) {
  // The low 16 bits alone choose the picture. For an id not listed here, out is left untouched.
  switch (id & 0xFFFF) {
    case IDB_VIEWMODE_MASK: out = Picture(kWhite, [](HDC dc) { Disc(dc, kBlack); }); return true;
    case IDB_VIEWMODE_2D:
      out = Picture(kBlack, [](HDC dc) {
        Disc(dc, RGB(0, 64, 160));
        Label(dc, u"2D");
      });
      return true;
    case IDB_VIEWMODE_3D:
      out = Picture(kBlack, [](HDC dc) {
        Disc(dc, RGB(128, 0, 128));
        Label(dc, u"3D");
      });
      return true;
    case IDB_VIEWMODE_GUIDANCE: out = Picture(kBlack, CompassRose); return true;
    case IDB_FLAG_MASK: out = Picture(kWhite, [](HDC dc) { FlagShape(dc, kBlack, kBlack); }); return true;
    case IDB_FLAG: out = Picture(kBlack, [](HDC dc) { FlagShape(dc, RGB(128, 128, 128), RGB(255, 0, 0)); }); return true;
    case IDB_CAMERA_MASK:
      out = Picture(kWhite, [](HDC dc) { CameraShape(dc, kBlack, kBlack, kBlack); });
      return true;
    case IDB_CAMERA:
      out = Picture(kBlack, [](HDC dc) { CameraShape(dc, RGB(80, 80, 80), RGB(160, 160, 160), RGB(0, 0, 96)); });
      return true;
    default: return false;
  }
}

void RegisterMapButtonArt() {
  // A canvas calls this each time it is constructed; the flag keeps the provider from being added
  // a second time.
  static bool registered = false;
  if (registered) return;
  AddBitmapResourceProvider(DrawMapButtonArt);
  registered = true;
}
