// Pictures of the toolkit's screens at the small and the large screen size,
// written to PLOTMARK_GALLERY_DIR when it is set (docs/ keeps a copy of
// each). Each test also checks that the picture shows what it should.
#include <gtest/gtest.h>

#include <string>

#include "foundation/ui/ce_dialog.h"
#include "foundation/ui/color_picker.h"
#include "foundation/ui/file_browser_dialog.h"
#include "foundation/ui/keyboard_dialog.h"
#include "foundation/ui/ui_test_env.h"
#include "testing/touch_driving.h"

namespace {

// One screen size to picture; its name goes into the failure trace and the picture's file name, so
// the two sizes do not overwrite each other.
struct ScreenSize {
  int width, height;
  std::string Name() const { return std::to_string(width) + "x" + std::to_string(height); }
};
// Each test loops over both sizes and sets the screen itself, before any dialog opens. The fixture
// puts 240 x 320 back afterwards.
const ScreenSize kSizes[] = {{240, 320}, {480, 640}};

// The script is matched to the dialog by this id, so the template, the constructor and
// ScriptDialog must all use the same one.
constexpr UINT kSampleDialog = 39101;
const DialogTemplate kSampleTemplate{kSampleDialog,
                                     u"#10099903:Field Notes",
                                     WS_POPUP,
                                     138,
                                     153,
                                     u"MS Sans Serif",
                                     8,
                                     {
                                         {-1, kStatic, SS_LEFT, u"Field:", 4, 4, 40, 10},
                                         {101, kEdit, 0, u"North 40", 46, 3, 86, 13},
                                         {-1, kStatic, SS_LEFT, u"Operator:", 4, 20, 40, 10},
                                         {102, kEdit, 0, u"J. Smith", 46, 19, 86, 13},
                                         {103, kButton, BS_AUTOCHECKBOX, u"Log boundary", 4, 38, 100, 12},
                                     }};

class SampleDialog : public CCeDialog {
 public:
  // The template is defined in this test, so it is handed over here, before DoModal needs it to
  // build the window.
  SampleDialog() : CCeDialog(kSampleDialog, nullptr) { SetTemplate(&kSampleTemplate); }
};

class ToolkitScreenshots : public UiTest {};

TEST_F(ToolkitScreenshots, CaptionBar) {
  for (const ScreenSize& size : kSizes) {
    SCOPED_TRACE(size.Name());
    ASSERT_TRUE(platform::SetScreenSize(size.width, size.height));
    SampleDialog dlg;
    // Registering the script comes first; its body runs while DoModal below is open, and the
    // Cancel press ends that call.
    platform::test::ScriptDialog(kSampleDialog, [&](platform::test::DialogDriver& d) {
      SaveScreenshot("toolkit-caption-bar-" + size.Name());
      platform::Image screen = platform::test::CaptureScreen();
      // A point 5 pixels in from the top right corner lies on the caption bar at either size, and
      // is expected to be pure blue.
      EXPECT_EQ(ScreenPixel(screen, size.width - 5, 5), RGB(0, 0, 255));
      d.Press(IDCANCEL);
    });
    dlg.DoModal();
  }
}

TEST_F(ToolkitScreenshots, Keyboard) {
  for (const ScreenSize& size : kSizes) {
    SCOPED_TRACE(size.Name());
    ASSERT_TRUE(platform::SetScreenSize(size.width, size.height));
    platform::test::ScriptDialog(IDD_KEYBOARD, [&](platform::test::DialogDriver& d) {
      // The typed pointer is needed for GetGrid; the null check stops the script before it is used
      // on another kind of window.
      auto* kb = dynamic_cast<CKeyboardDialog*>(CWnd::FromHandle(d.Window()));
      ASSERT_NE(kb, nullptr);
      // The text box shows the caret at the end rather than a selection.
      ::SendMessageW(d.Control(IDC_KEYBOARD_TEXT), EM_SETSEL, 8, 8);
      // Saved only after the caret was moved, so that the picture has no highlighted text.
      SaveScreenshot("toolkit-keyboard-" + size.Name());
      platform::Image screen = platform::test::CaptureScreen();
      // Grid lines are black; the keys' cells white.
      KeyboardGrid grid = kb->GetGrid();
      // The grid's own left edge is a line, so any point along it is black; two pixels in from the
      // corner is already inside the first cell.
      EXPECT_EQ(ScreenPixel(screen, grid.left, grid.top + 5), RGB(0, 0, 0));
      EXPECT_EQ(ScreenPixel(screen, grid.left + 2, grid.top + 2), RGB(255, 255, 255));
      // The keys must reach to within 8 pixels of the right edge, 232 on the small screen and 472
      // on the large one.
      EXPECT_GE(grid.right, size.width - 8);
      d.Press(IDCANCEL);
    });
    // The text has eight characters, which is why the script sets the caret at 8. It is declared
    // inside the loop, so both sizes start from the same text.
    CString text(u"North 40");
    PromptKeyboardText(nullptr, text, CString(u"Field Name"));
  }
}

TEST_F(ToolkitScreenshots, ColorPicker) {
  for (const ScreenSize& size : kSizes) {
    SCOPED_TRACE(size.Name());
    ASSERT_TRUE(platform::SetScreenSize(size.width, size.height));
    COLORREF colour = 0;
    CColorPickerPage picker(nullptr, &colour);
    platform::test::ScriptDialog(IDD_COLOR_PICKER, [&](platform::test::DialogDriver& d) {
      SaveScreenshot("toolkit-color-picker-" + size.Name());
      auto* page = dynamic_cast<CColorPickerPage*>(CWnd::FromHandle(d.Window()));
      ASSERT_NE(page, nullptr);
      RECT grid;
      page->Grid().GetWindowRect(&grid);
      EXPECT_EQ(page->Grid().GetRowCount(), 7);
      // The grid fills most of the screen below the caption bar.
      EXPECT_GT(grid.right - grid.left, size.width * 8 / 10);
      EXPECT_GT(grid.bottom - grid.top, size.height * 6 / 10);
      d.Press(IDCANCEL);
    });
    picker.DoModal();
  }
}

TEST_F(ToolkitScreenshots, FileBrowser) {
  // The files and folders are made once, before the loop, so both pictures show the same device
  // content.
  for (const char16_t* f :
       {u"\\My Documents\\Notes.txt", u"\\KSPMData\\Jobs\\north.vgp", u"\\KSPMData\\Jobs\\north.gpl",
        u"\\KSPMData\\Jobs\\south.vgp", u"\\KSPMData\\Jobs\\fields.shp", u"\\KSPMData\\Jobs\\Registry.pmb",
        u"\\KSPMData\\Jobs\\photo.jpg", u"\\KSPMData\\Jobs\\readme.txt", u"\\KSPMData\\Legends\\yield.lgd",
        u"\\Storage Card\\Maps\\farm.shp"})
    MakeFile(f);
  MakeFolder(u"\\KSPMData\\Jobs\\2024");
  MakeFolder(u"\\KSPMData\\Templates");
  for (const ScreenSize& size : kSizes) {
    SCOPED_TRACE(size.Name());
    ASSERT_TRUE(platform::SetScreenSize(size.width, size.height));
    platform::test::ScriptDialog(IDD_FILE_NEW, [&](platform::test::DialogDriver& d) {
      auto* browser = dynamic_cast<CFileBrowserDialog*>(CWnd::FromHandle(d.Window()));
      ASSERT_NE(browser, nullptr);
      CTreeCtrl& tree = browser->Tree();
      std::string why;
      // Opens the branches by touch down to the file; when a step fails, the reason is left in
      // `why` for the message.
      ASSERT_TRUE(touch_day::TapTreePath({u"KSPMData", u"Jobs", u"north.vgp"}, &why)) << why;
      // The picture shows the tree from its top row: pages turned up on the scroll bar.
      for (int page = 0; page < 10 && !platform::test::FindShown("TreeItem", u"My Documents"); ++page)
        ASSERT_TRUE(platform::test::TapShown("ScrollPage", u"up")) << touch_day::Listing();
      // The loop above gives up after ten pages, so this check tells whether the top row really
      // came into view.
      EXPECT_TRUE(platform::test::FindShown("TreeItem", u"My Documents")) << touch_day::Listing();
      SaveScreenshot("toolkit-file-browser-" + size.Name());
      // Scrolling must not disturb the choice: the name box still holds the file tapped before.
      EXPECT_EQ(d.Text(IDC_FILE_NAME), u"north.vgp");
      RECT r;
      tree.GetWindowRect(&r);
      // The tree stops 45 pixels above the bottom, at 275 or 595, which leaves room for the
      // buttons.
      EXPECT_EQ(r.bottom, size.height - 45);
      EXPECT_GT(r.right - r.left, size.width * 9 / 10);
      d.Press(IDCANCEL);
    });
    CString path(u"\\KSPMData\\Jobs\\north.vgp");
    // The filter lists label and pattern in pairs split by "|" and ends with "||". This call opens
    // the dialog that the script waits for under IDD_FILE_NEW.
    PromptSaveFile(path, CString(u"All Files (*.*)|*.*|Logs (*.vgp)|*.vgp||"), CString(u"\\KSPMData\\Jobs"), CString());
  }
}

}  // namespace
