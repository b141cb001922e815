/*
 * Runs both dialogs modally with scripted presses and checks the text shown, the message boxes
 * raised and the file written. Each script is registered before DoModal, which returns once the
 * script has pressed OK.
 */
#include "app/shell/about_dialog.h"

#include <gtest/gtest.h>

#include "foundation/settings/app_settings.h"
#include "mapdoc/mapdoc_test_env.h"
#include "platform/ui/testhooks.h"

namespace {

using AboutDialogTest = MapDocTest;

TEST_F(AboutDialogTest, TheViewerShowsEveryLineAndAnEmptyOneAfterAFinalLineFeed) {
  struct Case {
    const char* bytes;
    const char16_t* shown;
  } cases[] = {{"PMB\nCMD_SCOUT_PATH\nCMD_SCOUT_START\n", u"PMB\r\nCMD_SCOUT_PATH\r\nCMD_SCOUT_START\r\n\r\n"},
               {"PMB\nCMD_SCOUT_PATH\nCMD_SCOUT_START", u"PMB\r\nCMD_SCOUT_PATH\r\nCMD_SCOUT_START\r\n"}};
  for (const Case& c : cases) {
    testing_env::WriteDeviceFile(u"\\run.pmb", c.bytes);
    CString shown;
    platform::test::ScriptDialog(IDD_PMB_VIEWER, [&](platform::test::DialogDriver& d) {
      // Read while the dialog is open, because OK ends it and its controls.
      shown = d.Text(IDC_PMB_TEXT);
      d.Press(IDOK);
    });
    // A new viewer for each case, since LoadFile appends to the text it already holds.
    CPmbViewerDlg viewer(nullptr, u"\\run.pmb");
    EXPECT_EQ(viewer.DoModal(), IDOK);
    EXPECT_EQ(shown, CString(c.shown));
  }
}

TEST_F(AboutDialogTest, AMissingFileIsReportedAndTheViewerStillOpens) {
  platform::test::ScriptDialog(IDD_PMB_VIEWER, [](platform::test::DialogDriver& d) { d.Press(IDOK); });
  CPmbViewerDlg viewer(nullptr, u"\\missing.pmb");
  EXPECT_EQ(viewer.DoModal(), IDOK);
  ASSERT_FALSE(platform::test::MessageBoxes().empty());
  EXPECT_EQ(platform::test::MessageBoxes().back().caption, CString(u"File Error"));
  // LoadFile returns before it appends anything, so the text stays empty.
  EXPECT_TRUE(viewer.GetText().IsEmpty());
}

TEST_F(AboutDialogTest, TheHiddenButtonExportsTheSettings) {
  GetAppSettings();
  platform::test::ScriptDialog(IDD_ABOUTBOX, [](platform::test::DialogDriver& d) {
    EXPECT_FALSE(::IsWindowVisible(d.Control(IDC_ABOUT_EXPORT))) << "the button stays hidden";
    // The press reaches OnExportSettings through the message map although the button is hidden;
    // the message box checked below comes from that handler.
    d.Press(IDC_ABOUT_EXPORT);
    d.Press(IDOK);
  });
  CAboutDlg about(nullptr);
  about.DoModal();
  EXPECT_FALSE(testing_env::ReadDeviceFile(u"\\Registry.pmb").empty());
  ASSERT_FALSE(platform::test::MessageBoxes().empty());
  EXPECT_EQ(platform::test::MessageBoxes().back().text, CString(u"File 'Registry.pmb' has been exported."));
}

}  // namespace
