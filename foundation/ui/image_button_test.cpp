/*
 * Exercises the button and its picture loading against a simulated device, with real windows,
 * stylus input and screen captures. Small bitmap files are generated in memory and written to the
 * device to stand in for pictures of known size and colour. A popup host at the screen origin owns
 * the buttons and collects their commands, so a button's rectangle in the host can be used
 * directly as screen coordinates. Several tests depend on call order, since colours are read when
 * a button is constructed or a picture is loaded, and loading a picture clears the caption.
 */
#include "foundation/ui/image_button.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/settings/folders.h"
#include "foundation/ui/artwork.h"
#include "foundation/ui/ui_test_env.h"

namespace {

// A 24-bit bitmap file of one colour.
std::string SolidBmp(int w, int h, COLORREF c) {
  // Bitmap rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes and gets 16. The
  // 54 bytes ahead of the pixels are the 14-byte file header and the 40-byte information header.
  const size_t row = static_cast<size_t>((24 * w + 31) / 32 * 4);
  std::string s(54 + row * static_cast<size_t>(h), '\0');
  auto put32 = [&](size_t at, std::uint32_t v) {
    // Writes the value lowest byte first, as the format requires, whatever the byte order of the
    // machine.
    for (int i = 0; i < 4; ++i) s[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xff);
  };
  s[0] = 'B';
  s[1] = 'M';
  put32(2, static_cast<std::uint32_t>(s.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<std::uint32_t>(w));
  put32(22, static_cast<std::uint32_t>(h));
  s[26] = 1;
  s[28] = 24;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      size_t at = 54 + row * static_cast<size_t>(y) + 3 * static_cast<size_t>(x);
      // Pixels are stored blue, green, red. Rows run from the bottom up, which makes no difference
      // here because they all have the same colour.
      s[at] = static_cast<char>(GetBValue(c));
      s[at + 1] = static_cast<char>(GetGValue(c));
      s[at + 2] = static_cast<char>(GetRValue(c));
    }
  return s;
}

// A pixel with its top byte set differs from the 24-bit values expected in these tests, so a
// missing bitmap fails the comparison instead of crashing.
std::uint32_t FirstPixel(HBITMAP b) { return b ? b->Row(0)[0] : 0xFFFFFFFFu; }

// A top-level window that hosts buttons and records their commands.
class Host : public CWnd {
 public:
  Host() { CreateEx(0, AfxRegisterWndClass(0), u"Host", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320, nullptr, 0); }
  ~Host() override {
    if (m_hWnd) DestroyWindow();
  }
  std::vector<UINT> commands;

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
    // The low word holds the control id. The command is recorded before the base class handles it.
    commands.push_back(LOWORD(wParam));
    return CWnd::OnCommand(wParam, lParam);
  }
};

class ImageButtonTest : public UiTest {
 protected:
  static constexpr const char16_t* kPmRes = u"\\Program Files\\Plotmark\\PmRes";
  static constexpr const char16_t* kGerman = u"\\Program Files\\Plotmark\\Languages\\German";
};

// The three sources have different sizes, 78 x 28, 5 x 4 and 6 x 3, so the size alone tells which
// one was loaded. The earlier file stays in place when the next is added, which makes each step a
// test of precedence.
TEST_F(ImageButtonTest, NamedPictureSearchOrder) {
  CBitmapImage image;
  // The built-in picture.
  ASSERT_NE(image.Load(IDB_OK2_BIG, u"IDB_OK2_BIG", 0), nullptr);
  EXPECT_EQ(image.GetSize(), CSize(78, 28));

  // A file in the program's picture folder replaces it.
  testing_env::WriteDeviceFile(CString(kPmRes) + u"\\IDB_OK2_BIG.bmp", SolidBmp(5, 4, RGB(10, 20, 30)));
  image.Load(IDB_OK2_BIG, u"IDB_OK2_BIG", 0);
  EXPECT_EQ(image.GetSize(), CSize(5, 4));
  // RGB(10, 20, 30) reads 0x0A141E because bitmap pixels hold red in the high byte, the reverse of
  // a COLORREF.
  EXPECT_EQ(FirstPixel(image.GetHandle()), 0x0A141Eu);

  // A file in the language's folder comes first.
  MakeFolder(kGerman);
  WriteText(ProgramSubKeyPath(kUserPrefSubKey), kLanguageValue, u"German");
  ResetApplicationFolders();
  ASSERT_EQ(GetLanguageFolder(), kGerman);
  testing_env::WriteDeviceFile(CString(kGerman) + u"\\IDB_OK2_BIG.bmp", SolidBmp(6, 3, RGB(40, 50, 60)));
  image.Load(IDB_OK2_BIG, u"IDB_OK2_BIG", 0);
  EXPECT_EQ(image.GetSize(), CSize(6, 3));

  // An unknown picture leaves the image empty.
  EXPECT_EQ(image.Load(31999, u"NO_SUCH", 0), nullptr);
  EXPECT_EQ(image.GetSize(), CSize(0, 0));
}

TEST_F(ImageButtonTest, BrokenPictureFilesAreRefused) {
  // The text starts with the correct BM signature, so it has to be refused for what follows the
  // signature.
  testing_env::WriteDeviceFile(CString(u"\\bad.bmp"), "BM and then nothing like a bitmap at all, just words.....");
  EXPECT_EQ(LoadBmpFile(u"\\bad.bmp"), nullptr);
  EXPECT_EQ(LoadBmpFile(u"\\missing.bmp"), nullptr);
  testing_env::WriteDeviceFile(CString(u"\\good.bmp"), SolidBmp(7, 2, RGB(1, 2, 3)));
  HBITMAP good = LoadBmpFile(u"\\good.bmp");
  ASSERT_NE(good, nullptr);
  EXPECT_EQ(good->width, 7);
  EXPECT_EQ(good->height, 2);
  ::DeleteObject(good);
}

TEST_F(ImageButtonTest, SetImageRecoloursAndEmptiesTheCaption) {
  // Must be set before the button is constructed and the picture loaded, because both take the
  // face colour at that moment.
  g_uiColours.face = RGB(200, 200, 100);
  Host host;
  CImageButton button;
  ASSERT_TRUE(button.Create(u"Ok", 0, CRect(10, 10, 90, 40), &host, 5));
  button.SetText(u"caption");
  ASSERT_TRUE(button.SetImage(IDB_OK2_BIG, u"IDB_OK2_BIG", 0));
  EXPECT_TRUE(button.GetText().IsEmpty());
  // The picture's grey became the face colour.
  EXPECT_EQ(FirstPixel(button.GetImage().GetHandle()), 0xC8C864u);
  EXPECT_FALSE(button.SetImage(31999, u"NO_SUCH", 0));
}

TEST_F(ImageButtonTest, IdOneBecomesTheOkCommand) {
  Host host;
  CImageButton button;
  ASSERT_TRUE(button.Create(u"Ok", 0, CRect(10, 10, 90, 40), &host, 1));
  EXPECT_EQ(button.GetDlgCtrlID(), static_cast<int>(kCeOkCommand));
  // The style passed was 0, so both centring pairs must have been filled in by Create.
  EXPECT_EQ(button.GetStyle() & BS_CENTER, BS_CENTER);
  EXPECT_EQ(button.GetStyle() & BS_VCENTER, BS_VCENTER);
  platform::test::TapWindow(button.m_hWnd, 20, 10);
  ASSERT_FALSE(host.commands.empty());
  EXPECT_EQ(host.commands.back(), kCeOkCommand);
}

TEST_F(ImageButtonTest, SizeToImageAddsTheFrame) {
  testing_env::WriteDeviceFile(CString(kPmRes) + u"\\SQUARE24.bmp", SolidBmp(24, 24, RGB(0, 0, 0)));
  struct Case {
    UINT flags;
    int size;
  };
  // The picture is 24 pixels square: flags 0 add 2, flag 1 adds one more, and flag 4 adds nothing.
  const Case cases[] = {{0, 26}, {1, 27}, {4, 24}};
  Host host;
  for (const Case& c : cases) {
    CImageButton button;
    button.SizeToImage();  // no window yet: nothing
    ASSERT_TRUE(button.Create(u"", 0, CRect(0, 0, 50, 50), &host, 7));
    ASSERT_TRUE(button.SetImage(0, u"SQUARE24", c.flags));
    button.SizeToImage();
    CRect r;
    button.GetWindowRect(&r);
    EXPECT_EQ(r.Width(), c.size) << c.flags;
    EXPECT_EQ(r.Height(), c.size) << c.flags;
  }
}

TEST_F(ImageButtonTest, PressedLookFollowsTheStylus) {
  Host host;
  CImageButton button;
  ASSERT_TRUE(button.Create(u"Go", 0, CRect(20, 20, 100, 50), &host, 8));
  // The button covers x 20 to 99 and y 20 to 49 on the screen, so this point is inside it and
  // (150, 150) is well outside.
  platform::test::StylusDown(40, 30);
  EXPECT_TRUE(button.IsTracking());
  EXPECT_TRUE(button.IsPointerInside());
  // Pressed, not raised: the inside is inverted (the white face turns dark).
  platform::Image screen = platform::test::CaptureScreen();
  EXPECT_NE(ScreenPixel(screen, 60, 45), GetButtonFaceColour());
  platform::test::StylusMove(150, 150);
  EXPECT_FALSE(button.IsPointerInside());
  platform::test::StylusUp(150, 150);
  EXPECT_FALSE(button.IsTracking());
  EXPECT_TRUE(host.commands.empty());  // released outside: no click
  screen = platform::test::CaptureScreen();
  EXPECT_EQ(ScreenPixel(screen, 60, 45), GetButtonFaceColour());
  EXPECT_EQ(ScreenPixel(screen, 20, 20), RGB(0, 0, 0));  // the black outline
  // A full tap after the cancelled press shows that the tracking state was left ready for the next
  // one, with exactly one command sent.
  platform::test::Tap(40, 30);
  EXPECT_EQ(host.commands.size(), 1u);
}

TEST_F(ImageButtonTest, DisabledButtonMakesItsDisabledPictureOnFirstPaint) {
  Host host;
  CImageButton button;
  ASSERT_TRUE(button.Create(u"", 0, CRect(20, 20, 100, 50), &host, 9));
  button.SetImage(IDB_OK2_BIG, u"IDB_OK2_BIG", 0);
  // Still empty because DrawItem makes this picture, and only when it paints the button disabled.
  // The screen capture below is what brings that paint about.
  EXPECT_EQ(button.GetDisabledImage().GetHandle(), nullptr);
  button.EnableWindow(FALSE);
  platform::test::CaptureScreen();
  ASSERT_NE(button.GetDisabledImage().GetHandle(), nullptr);
  // Embossed: only the background, highlight and shadow colours.
  RasterImage disabled = RasterFromBitmap(button.GetDisabledImage().GetHandle());
  for (std::uint32_t p : disabled.pixels) {
    COLORREF c = ColorrefFromPixel(p);
    EXPECT_TRUE(c == GetBackgroundColour() || c == GetButtonHighlightColour() || c == GetButtonShadowColour());
  }
}

TEST_F(ImageButtonTest, RaisedFrameAndCaptionBesideThePicture) {
  Host host;
  CImageButton button;
  ASSERT_TRUE(button.Create(u"", 0, CRect(20, 20, 140, 60), &host, 10));
  button.SetImage(IDB_KEY_OK, u"", kImageButtonRaised);
  // Has to follow SetImage, which would otherwise empty the caption again.
  button.SetText(u"Apply");
  platform::Image screen = platform::test::CaptureScreen();
  // Highlight along the top and left edges.
  EXPECT_EQ(ScreenPixel(screen, 60, 20), GetButtonHighlightColour());
  EXPECT_EQ(ScreenPixel(screen, 20, 40), GetButtonHighlightColour());
  // Shadow along the last row and column (the dark line lies one past them).
  EXPECT_EQ(ScreenPixel(screen, 60, 59), GetButtonShadowColour());
  EXPECT_EQ(ScreenPixel(screen, 139, 40), GetButtonShadowColour());
  // The caption's dark pixels lie to the right of the picture.
  int dark = 0;
  // The start adds up the layout of DrawItem: button left 20, inset 1, gap 5, picture 24, gap 5,
  // which gives 55. The end stops short of the raised frame on the right.
  for (int x = 20 + 1 + 5 + 24 + 5; x < 138; ++x)
    for (int y = 22; y < 58; ++y) dark += ScreenPixel(screen, x, y) == GetButtonTextColour();
  EXPECT_GT(dark, 20);
}

}  // namespace
