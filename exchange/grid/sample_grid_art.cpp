// The pictures of the sample grid tool's buttons, drawn by the program on
// the button face grey: set-up (a lattice with a pencil), rotate (a turned
// lattice with a turning arrow), move (arrows four ways), and the small OK
// and Cancel of the side panel; each in the small (22 x 22) and the large
// screen's (40 x 40) form.
#include "exchange/grid/sample_grid_tool.h"
#include "foundation/ui/artwork.h"

#include <cmath>

namespace {

using artwork::FillBox;
using artwork::Stroke;
using artwork::StrokePath;

constexpr std::uint32_t kFace = 0xC0C0C0, kInk = 0x000000, kLattice = 0x0000FF, kPencil = 0xA00000,
                        kGreen = 0x00A000, kDarkGreen = 0x008000, kRed = 0xE00000, kDarkRed = 0xA00000;

// A 3 x 3 lattice of cells in the square (l, t, size).
void Lattice(RasterImage& img, double l, double t, double size, double stroke) {
  for (int k = 0; k <= 3; ++k) {
    const double at = k * size / 3;
    Stroke(img, l + at, t, l + at, t + size, stroke, kLattice);
    Stroke(img, l, t + at, l + size, t + at, stroke, kLattice);
  }
}

void Setup(RasterImage& img, double u) {
  Lattice(img, 2 * u, 2 * u, 13 * u, u);
  Stroke(img, 10 * u, 19 * u, 19.5 * u, 9.5 * u, 2.5 * u, kPencil);
  Stroke(img, 8.5 * u, 20.5 * u, 10 * u, 19 * u, 1.2 * u, kInk);
}

void Rotate(RasterImage& img, double u) {
  const double c = 11 * u, r = 6.5 * u;
  // The lattice turned by 30 degrees about the middle.
  const double a = 3.14159265358979 / 6, ca = std::cos(a), sa = std::sin(a);
  auto at = [&](double x, double y, double& px, double& py) {
    px = c + (x * ca - y * sa), py = c + (x * sa + y * ca);
  };
  for (int k = 0; k <= 2; ++k) {
    const double v = -r + k * r;
    double x0, y0, x1, y1;
    at(v, -r, x0, y0), at(v, r, x1, y1);
    Stroke(img, x0, y0, x1, y1, u, kLattice);
    at(-r, v, x0, y0), at(r, v, x1, y1);
    Stroke(img, x0, y0, x1, y1, u, kLattice);
  }
  // A turning arrow round the top right.
  double px = 0, py = 0;
  for (double t = -1.4; t < 0.2; t += 0.1) {
    const double x = c + 9.5 * u * std::cos(t), y = c + 9.5 * u * std::sin(t);
    if (t > -1.4) Stroke(img, px, py, x, y, 1.5 * u, kInk);
    px = x, py = y;
  }
  StrokePath(img, {px - 2.5 * u, py - 2.5 * u, px, py, px + 2.5 * u, py - 2.5 * u}, 1.5 * u, kInk);
}

void Move(RasterImage& img, double u) {
  const double c = 11 * u, e = 9 * u, h = 3 * u;
  Stroke(img, c - e, c, c + e, c, 1.5 * u, kInk);
  Stroke(img, c, c - e, c, c + e, 1.5 * u, kInk);
  StrokePath(img, {c - e + h, c - h, c - e, c, c - e + h, c + h}, 1.5 * u, kInk);
  StrokePath(img, {c + e - h, c - h, c + e, c, c + e - h, c + h}, 1.5 * u, kInk);
  StrokePath(img, {c - h, c - e + h, c, c - e, c + h, c - e + h}, 1.5 * u, kInk);
  StrokePath(img, {c - h, c + e - h, c, c + e, c + h, c + e - h}, 1.5 * u, kInk);
  FillBox(img, static_cast<int>(c - 2 * u), static_cast<int>(c - 2 * u), static_cast<int>(c + 2 * u) + 1,
          static_cast<int>(c + 2 * u) + 1, kLattice);
}

void Tick(RasterImage& img, double u) {
  StrokePath(img, {4 * u, 12 * u, 9 * u, 17 * u, 18 * u, 5 * u}, 3.5 * u, kDarkGreen);
  StrokePath(img, {4 * u, 12 * u, 9 * u, 17 * u, 18 * u, 5 * u}, 2 * u, kGreen);
}

void Cross(RasterImage& img, double u) {
  for (auto [width, colour] : {std::pair{3.5 * u, kDarkRed}, std::pair{2 * u, kRed}}) {
    Stroke(img, 5 * u, 5 * u, 17 * u, 17 * u, width, colour);
    Stroke(img, 5 * u, 17 * u, 17 * u, 5 * u, width, colour);
  }
}

bool Draw(UINT id, RasterImage& out) {
  void (*draw)(RasterImage&, double) = nullptr;
  bool big = false;
  switch (id) {
    case 1087: draw = Setup; break;
    case 1088: draw = Setup, big = true; break;
    case 1083: draw = Rotate; break;
    case 1084: draw = Rotate, big = true; break;
    case 1079: draw = Move; break;
    case 1080: draw = Move, big = true; break;
    case 27004: draw = Tick; break;
    case 27006: draw = Cross; break;
    default: return false;
  }
  const double unit = big ? 40.0 / 22.0 : 1.0;
  const int side = big ? 40 : 22;
  out = RasterImage(side, side, kFace);
  draw(out, unit);
  return true;
}

}  // namespace

void RegisterSampleGridArt() {
  static bool registered = false;
  if (registered) return;
  AddBitmapResourceProvider(Draw);
  registered = true;
}
