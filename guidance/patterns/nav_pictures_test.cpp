// Pictures of two guidance patterns, drawn from the engine's own state after
// a headless drive: a headland area with its lines and a pass clipped to it,
// and contour passes each recorded from the one before. Set
// PLOTMARK_GALLERY_DIR to keep them (docs/ has them).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "guidance/patterns/nav_patterns_test_env.h"
#include "platform/gdi/image.h"

namespace {

constexpr int kWidth = 480;
constexpr int kHeight = 360;
constexpr int kStrip = 40;

// A picture of the local frame: metres to pixels around a window of the
// field, north up, with a lightbar strip along the top.
class NavPicture {
 public:
  NavPicture(double minX, double minY, double maxX, double maxY) {
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateBitmap(kWidth, kHeight, 1, 32, nullptr);
    SelectObject(dc_, bitmap_);
    scale_ = std::fmin((kWidth - 20) / (maxX - minX), (kHeight - kStrip - 20) / (maxY - minY));
    x0_ = minX - (kWidth / scale_ - (maxX - minX)) / 2;
    y0_ = maxY + ((kHeight - kStrip) / scale_ - (maxY - minY)) / 2;
    RECT all{0, 0, kWidth, kHeight};
    Fill(all, RGB(250, 250, 245));
    LOGFONTW lf{};
    lf.lfHeight = -14;
    const std::u16string face = u"Arial";
    std::copy(face.begin(), face.end(), lf.lfFaceName);
    font_ = CreateFontIndirectW(&lf);
    SelectObject(dc_, font_);
    SetBkMode(dc_, TRANSPARENT);
  }
  ~NavPicture() {
    DeleteDC(dc_);
    DeleteObject(bitmap_);
    DeleteObject(font_);
  }
  POINT At(const NavPoint& p) const {
    return {static_cast<LONG>(std::lround((p.x - x0_) * scale_)),
            static_cast<LONG>(kStrip + std::lround((y0_ - p.y) * scale_))};
  }
  void Fill(const RECT& r, COLORREF colour) {
    HBRUSH b = CreateSolidBrush(colour);
    FillRect(dc_, &r, b);
    DeleteObject(b);
  }
  void Polygon(const std::vector<NavPoint>& points, COLORREF fill, COLORREF edge) {
    std::vector<POINT> px;
    for (const NavPoint& p : points) px.push_back(At(p));
    HBRUSH b = CreateSolidBrush(fill);
    HPEN pen = CreatePen(PS_SOLID, 2, edge);
    HGDIOBJ oldBrush = SelectObject(dc_, b), oldPen = SelectObject(dc_, pen);
    ::Polygon(dc_, px.data(), static_cast<int>(px.size()));
    SelectObject(dc_, oldBrush);
    SelectObject(dc_, oldPen);
    DeleteObject(b);
    DeleteObject(pen);
  }
  void Line(const std::vector<NavPoint>& points, int width, COLORREF colour, int style = PS_SOLID) {
    std::vector<POINT> px;
    for (const NavPoint& p : points) px.push_back(At(p));
    HPEN pen = CreatePen(style, width, colour);
    HGDIOBJ old = SelectObject(dc_, pen);
    Polyline(dc_, px.data(), static_cast<int>(px.size()));
    SelectObject(dc_, old);
    DeleteObject(pen);
  }
  void Label(const NavPoint& at, const char16_t* text, COLORREF colour) {
    const POINT p = At(at);
    SetTextColor(dc_, colour);
    TextOutW(dc_, p.x + 6, p.y - 8, text, -1);
  }
  void Vehicle(const NavPoint& at, double headingDegrees) {
    const double h = headingDegrees * std::numbers::pi / 180.0;
    const NavPoint nose{at.x + 6 * std::sin(h) / scale_ * 2, at.y + 6 * std::cos(h) / scale_ * 2};
    const NavPoint left{at.x - 5 * std::cos(h) / scale_ * 2, at.y + 5 * std::sin(h) / scale_ * 2};
    const NavPoint right{at.x + 5 * std::cos(h) / scale_ * 2, at.y - 5 * std::sin(h) / scale_ * 2};
    Polygon({nose, right, left}, RGB(220, 40, 40), RGB(90, 0, 0));
  }
  // The lightbar strip: the engine's text in the middle, the error on the
  // right.
  void Strip(const std::u16string& text, const std::u16string& error) {
    RECT strip{0, 0, kWidth, kStrip};
    Fill(strip, RGB(30, 30, 30));
    SetTextColor(dc_, RGB(120, 255, 120));
    RECT left{10, 0, kWidth / 2, kStrip};
    DrawTextW(dc_, text.c_str(), -1, &left, DT_LEFT | DT_SINGLELINE | DT_VCENTER);
    RECT right{kWidth / 2, 0, kWidth - 10, kStrip};
    DrawTextW(dc_, error.c_str(), -1, &right, DT_RIGHT | DT_SINGLELINE | DT_VCENTER);
  }
  bool Save(const std::string& path) { return platform::WritePngFile(path, platform::ImageFromBitmap(bitmap_)); }

 private:
  HDC dc_;
  HBITMAP bitmap_;
  HFONT font_;
  double scale_, x0_, y0_;
};

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

class NavPicturesTest : public NavPatternTest {
 protected:
  std::string Out(const std::string& name) {
    const char* dir = std::getenv("PLOTMARK_GALLERY_DIR");
    const std::string base = dir && *dir ? std::string(dir) : root_;
    std::filesystem::create_directories(base);
    return base + "/" + name;
  }
  void ExpectPicture(const std::string& path) {
    std::string bytes, error;
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr) << path;
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    std::fclose(f);
    platform::Image image;
    ASSERT_TRUE(platform::DecodePng(bytes, image, &error)) << error;
    EXPECT_EQ(image.width, kWidth);
    EXPECT_EQ(image.height, kHeight);
  }
  std::vector<NavPoint> Line() {
    return std::vector<NavPoint>(Buffers().linePoints, Buffers().linePoints + State().lineCount);
  }
  static std::u16string Error() {
    char text[32];
    std::snprintf(text, sizeof text, "%+.1f m", NavEngineState().crossTrackError);
    return std::u16string(text, text + std::strlen(text));
  }
};

TEST_F(NavPicturesTest, HeadlandArea) {
  ASSERT_EQ(Open(ModeHeadlands, 10.0, true), 0);
  const struct {
    double x, y, heading;
  } marks[] = {{0, 0, 0}, {0, 100, 0}, {3, 100, 90}, {5, 0, 90}, {195, 0, 90}, {200, 0, 0}, {200, 100, 0}, {197, 50, 0}};
  for (const auto& m : marks) {
    Fix(m.x, m.y, m.heading);
    zephalNav::pressButton(0);
  }
  ASSERT_NE(State().stateFlags & AreaReady, 0u);
  // Driving the third pass eastwards, 60 m from the far headland.
  Fix(125, 20.4, 90);
  ASSERT_EQ(State().passNumber, 2);
  const NavState& s = State();

  NavPicture picture(-15, -15, 215, 115);
  const std::vector<NavPoint> area(Buffers().boundaryPoints, Buffers().boundaryPoints + s.boundaryCount);
  picture.Polygon({{0, 0}, {0, 100}, {200, 100}, {200, 0}}, RGB(214, 196, 140), RGB(120, 90, 40));
  picture.Polygon(area, RGB(238, 214, 120), RGB(150, 110, 30));
  picture.Line({s.headland1Start, s.headland1End}, 3, RGB(40, 120, 40));
  picture.Line({s.headland2Start, s.headland2End}, 3, RGB(40, 120, 40));
  picture.Line({{s.innerHeadland1[0], s.innerHeadland1[1]}, {s.innerHeadland1[2], s.innerHeadland1[3]}}, 1,
               RGB(40, 120, 40), PS_DASH);
  picture.Line({{s.innerHeadland2[0], s.innerHeadland2[1]}, {s.innerHeadland2[2], s.innerHeadland2[3]}}, 1,
               RGB(40, 120, 40), PS_DASH);
  picture.Line({s.headlandMarkA, s.headlandMarkB}, 1, RGB(60, 60, 200), PS_DOT);
  picture.Line(Line(), 2, RGB(30, 60, 220));
  picture.Label(s.headlandMarkA, u"A", RGB(30, 60, 220));
  picture.Label(s.headlandMarkB, u"B", RGB(30, 60, 220));
  picture.Label(s.headland1End, u"headland 1", RGB(40, 120, 40));
  picture.Label({150, 100}, u"headland 2", RGB(40, 120, 40));
  picture.Vehicle({125, 20.4}, 90);
  picture.Strip(std::u16string(u"pass 3, ") + Wide(Text()), Error());
  const std::string path = Out("guidance-headland.png");
  ASSERT_TRUE(picture.Save(path));
  ExpectPicture(path);
}

TEST_F(NavPicturesTest, ContourPasses) {
  ASSERT_EQ(Open(ModeContourAuto, 8.0, true), 0);
  auto curve = [](double y) { return 12.0 * std::sin(y / 25.0); };
  Fix(curve(0), 0, 0);
  zephalNav::markA();
  for (double y = 0; y <= 150; y += 3) Fix(curve(y), y, 0);
  zephalNav::markB();
  std::vector<std::vector<NavPoint>> passes = {Line()};
  // Each pass follows the line of the one before, a width over, north and
  // south in turn, with a little of the driver's wander.
  double x0 = 8.0;
  for (int pass = 1; pass <= 3; ++pass) {
    const bool north = pass % 2 == 0;
    // The turn beyond the end of the pass before.
    const double end = north ? -12.0 : 162.0;
    for (double x = x0 - 8.0; x <= x0; x += 2.0) Fix(curve(end) + x, end, 90);
    std::vector<NavPoint> driven;
    for (int i = 0; i <= 56; ++i) {
      const double y = north ? -6 + i * 3.0 : 156 - i * 3.0;
      const double x = curve(y) + x0 + 0.4 * std::sin(i / 5.0);
      Fix(x, y, north ? 0.0 : 180.0);
      if (State().stateFlags & PassRecording) driven.push_back({x, y});
    }
    ASSERT_NE(State().stateFlags & PassIdle, 0u) << pass;
    passes.push_back(Line());
    x0 += 8.0;
  }
  // The fourth pass, under way.
  for (double x = x0 - 8.0; x <= x0; x += 2.0) Fix(curve(-12) + x, -12, 90);
  double worst = 0.0;
  for (double y = -6; y <= 60; y += 3) {
    Fix(curve(y) + x0 + 0.6, y, 0);
    worst = std::fmax(worst, std::fabs(State().crossTrackError));
  }
  // The pass before wandered by 0.4 m either way; this one runs 0.6 m over.
  EXPECT_LT(worst, 1.0);

  NavPicture picture(-20, -10, 50, 160);
  const COLORREF colours[] = {RGB(30, 60, 220), RGB(20, 140, 60), RGB(200, 120, 20), RGB(160, 40, 160)};
  for (std::size_t i = 0; i < passes.size(); ++i) picture.Line(passes[i], 4, colours[i % 4]);
  picture.Label(passes[0].front(), u"A", colours[0]);
  picture.Label(passes[0].back(), u"B", colours[0]);
  picture.Line(Line(), 1, RGB(0, 0, 0), PS_DASH);
  picture.Vehicle({curve(60) + x0 + 0.6, 60}, 0);
  picture.Strip(u"contour pass 4, " + Wide(Text()), Error());
  const std::string path = Out("guidance-contours.png");
  ASSERT_TRUE(picture.Save(path));
  ExpectPicture(path);
}

}  // namespace
