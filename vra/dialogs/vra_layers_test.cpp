// The Variable Rate Layers dialog on a real map document.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "foundation/hooks/hook_slot.h"
#include "foundation/text/file_utils.h"
#include "foundation/text/ui_colours.h"
#include "foundation/ui/menu_pictures.h"
#include "mapdoc/layers/layer_neighbours.h"
#include "mapdoc/layers/map_document.h"
#include "mapdoc/mapdoc_test_env.h"
#include "platform/files.h"
#include "platform/ui/testhooks.h"
#include "testing/test_env.h"
#include "testing/touch_driving.h"
#include "vra/dialogs/vra_layers_dlg.h"

namespace {

using platform::test::DialogDriver;
using platform::test::ScriptDialog;

// Adds nothing to its base; it only gives these tests a suite name of their own.
class VraLayersTest : public MapDocTest {};

// The function is static, so no dialog or document is needed. The last case passes a job's log
// path while "north.vgp" exists, which shows that the job's path is the one looked at.
TEST_F(VraLayersTest, TheApplicationLogIsReusedOrNamedAfterTheRateColumn) {
  testing_env::MakeDeviceFolder(u"\\Rx");
  struct Case {
    const char16_t* jobLog;
    bool exists;
    const char16_t* expected;
  } cases[] = {
      {u"", false, u"\\Rx\\north_RATE_app.vgp"},
      {u"", true, u"\\Rx\\north.vgp"},
      {u"\\Scouting\\job1.vgp", false, u"\\Scouting\\job1_RATE_app.vgp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::ToUtf8(c.expected));
    // The file stays for the cases that follow, so the case that expects it to be missing has to
    // come first.
    if (c.exists) testing_env::WriteDeviceFile(u"\\Rx\\north.vgp", "x");
    EXPECT_EQ(CVraLayersDlg::ApplicationLogPath(u"\\Rx\\north.shp", c.jobLog, u"RATE"), CString(c.expected));
  }
}

TEST_F(VraLayersTest, LogWithoutControlDisablesTheRxMapAndIsStoredAtOnce) {
  InitUiColours();  // the buttons' face, as the program's start-up sets it
  CMapDocument doc(nullptr);
  // With control on, the box starts unticked and opening the dialog leaves the setting as it is.
  Settings().m_rateLogging.m_VRAControl = true;
  CVraLayersDlg dialog(nullptr, &doc, 0);
  // The script is registered before DoModal, which blocks until the dialog closes; the script is
  // what drives it and ends it.
  ScriptDialog(IDD_VRA_LAYERS, [&](DialogDriver& d) {
    EXPECT_EQ(::SendMessage(d.Control(401), BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_TRUE(::IsWindowEnabled(d.Control(110)));
    EXPECT_FALSE(::IsWindowEnabled(d.Control(210)));  // no log and control on
    EXPECT_EQ(dialog.RxMenuCommands(), std::vector<UINT>{kRxOpen});
    EXPECT_TRUE(dialog.LogMenuCommands().empty());
    ASSERT_TRUE(touch_day::TapCheck(d, 401)) << touch_day::Listing();
    // Checked while the dialog is still open, so the setting was changed by the tap and not on
    // closing.
    EXPECT_FALSE(Settings().m_rateLogging.m_VRAControl);
    EXPECT_FALSE(::IsWindowEnabled(d.Control(110)));
    EXPECT_FALSE(::IsWindowEnabled(d.Control(101)));
    EXPECT_TRUE(::IsWindowEnabled(d.Control(210)));
    // No log is listed and no job is open, so only the two commands that start a log are offered.
    EXPECT_EQ(dialog.LogMenuCommands(), (std::vector<UINT>{kLogNew, kLogOpen}));
    // A picture is saved only when the environment names a folder for it; ordinary runs skip this.
    if (const char* dir = std::getenv("PLOTMARK_GALLERY_DIR")) {
      EXPECT_TRUE(platform::test::SaveScreenPng(std::string(dir) + "/vra_layers_dialog.png"));
    }
    d.Press(IDCANCEL);
  });
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
}

// The prescription's button offers the prescription's commands, the log's
// button the log's, and Background Layers opens the background layers.
TEST_F(VraLayersTest, EachButtonOffersItsOwnCommands) {
  CMapDocument doc(nullptr);
  Settings().m_rateLogging.m_VRAControl = true;
  // Puts the services back when the test ends. The function installed below refers to this test's
  // local variables and must not stay installed after them.
  HookScope hooks{PM_HOOK(DocumentServices)};
  int background = 0;
  DocumentServices services = GetDocumentServices();
  services.runBackgroundLayersDialog = [&](CWnd*, CMapDocument& of) {
    // Counts only calls that pass this test's document, so a wrong document would leave the count
    // at 0.
    if (&of == &doc) ++background;
    return true;
  };
  SetDocumentServices(services);
  // The popup script has to be in place before the tap, because tracking the menu blocks inside
  // the button's handler. It only reads the entries' ids, so no command runs.
  const auto offered = [](UINT button) {
    std::vector<UINT> commands;
    platform::test::ScriptPopupMenu([&](HWND, HMENU menu) {
      for (int i = 0; i < ::GetMenuItemCount(menu); ++i) commands.push_back(::GetMenuItemID(menu, i));
    });
    EXPECT_TRUE(touch_day::TapShownId("BUTTON", button)) << touch_day::Listing();
    return commands;
  };
  CVraLayersDlg dialog(nullptr, &doc, 0);
  ScriptDialog(IDD_VRA_LAYERS, [&](DialogDriver& d) {
    EXPECT_EQ(offered(110), std::vector<UINT>{kRxOpen});
    ASSERT_TRUE(touch_day::TapCheck(d, 401)) << touch_day::Listing();  // a log without control
    // The log button is disabled while control is on and no log is listed, so it can be tapped
    // only after the box is ticked.
    EXPECT_EQ(offered(210), (std::vector<UINT>{kLogNew, kLogOpen}));
    EXPECT_TRUE(touch_day::TapShownId("BUTTON", 301)) << touch_day::Listing();
    EXPECT_EQ(background, 1);
    d.Press(IDCANCEL);
  });
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
}

TEST_F(VraLayersTest, MenuButtonsArePicturesAndTheListsCarryIcons) {
  CMapDocument doc(nullptr);
  CVraLayersDlg dialog(nullptr, &doc, 0);
  ScriptDialog(IDD_VRA_LAYERS, [&](DialogDriver& d) {
    for (int id : {110, 210}) {
      SCOPED_TRACE(id);
      // The template declares plain push buttons; attaching a picture is what makes them
      // owner-drawn.
      EXPECT_EQ(::GetWindowLongW(d.Control(id), GWL_STYLE) & BS_TYPEMASK, BS_OWNERDRAW);
    }
    for (int id : {101, 201}) {
      SCOPED_TRACE(id);
      // Setting a list hands back the one held, which goes straight back.
      auto* images = reinterpret_cast<HIMAGELIST>(::SendMessage(d.Control(id), LVM_SETIMAGELIST, LVSIL_SMALL, 0));
      ::SendMessage(d.Control(id), LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images));
      ASSERT_NE(images, nullptr);
      // The prescription's icon and the log's, in one image list that both list controls share.
      EXPECT_EQ(ImageList_GetImageCount(images), 2);
    }
    d.Press(IDCANCEL);
  });
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  // Every entry of the two menus has its picture for a low-resolution display.
  for (UINT id : {IDB_MENU_OPEN_LAYER, IDB_MENU_LEGEND, IDB_MENU_LABEL, IDB_MENU_CLOSE_LAYER, IDB_MENU_NEW_LOG,
                  IDB_MENU_SAVE_LOG, IDB_MENU_EXPORT_LOG, IDB_MENU_ATTRIBUTES})
    EXPECT_NE(SharedMenuPicture(id), nullptr) << id;
}

// No script is registered here, so each dialog must close by itself through its posted message.
// Mode 4 stays open and is therefore left out.
TEST_F(VraLayersTest, ModesThatActAtOnceCloseWithOk) {
  for (int mode : {1, 2, 3}) {
    SCOPED_TRACE(mode);
    CMapDocument doc(nullptr);
    CVraLayersDlg dialog(nullptr, &doc, mode);
    // The file choice is cancelled: the dialog still closes with OK.
    EXPECT_EQ(dialog.DoModal(), IDOK);
    // Modes 1 and 2 tick the box and so turn control off. Mode 3 runs last and has to turn it on
    // again, so the check also shows that opening the dialog writes the setting.
    EXPECT_EQ(Settings().m_rateLogging.m_VRAControl, mode == 3);
  }
}

// Checks only that a function is installed, without opening the dialog; the scope restores the
// earlier services afterwards.
TEST_F(VraLayersTest, TheDocumentRunsTheInstalledDialog) {
  HookScope hooks{PM_HOOK(DocumentServices)};
  InstallVraLayersDialog();
  EXPECT_TRUE(static_cast<bool>(GetDocumentServices().runRateLayersDialog));
}

}  // namespace
