// The Variable Rate Layers dialog on a real map document.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "foundation/hooks/hook_slot.h"
#include "foundation/text/file_utils.h"
#include "mapdoc/layers/layer_neighbours.h"
#include "mapdoc/layers/map_document.h"
#include "mapdoc/mapdoc_test_env.h"
#include "platform/files.h"
#include "platform/ui/testhooks.h"
#include "testing/test_env.h"
#include "vra/dialogs/vra_layers_dlg.h"

namespace {

using platform::test::DialogDriver;
using platform::test::ScriptDialog;

class VraLayersTest : public MapDocTest {};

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
    if (c.exists) testing_env::WriteDeviceFile(u"\\Rx\\north.vgp", "x");
    EXPECT_EQ(CVraLayersDlg::ApplicationLogPath(u"\\Rx\\north.shp", c.jobLog, u"RATE"), CString(c.expected));
  }
}

TEST_F(VraLayersTest, LogWithoutControlDisablesTheRxMapAndIsStoredAtOnce) {
  CMapDocument doc(nullptr);
  Settings().m_rateLogging.m_VRAControl = true;
  CVraLayersDlg dialog(nullptr, &doc, 0);
  ScriptDialog(IDD_VRA_LAYERS, [&](DialogDriver& d) {
    EXPECT_EQ(::SendMessage(d.Control(401), BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_TRUE(::IsWindowEnabled(d.Control(110)));
    EXPECT_FALSE(::IsWindowEnabled(d.Control(210)));  // no log and control on
    EXPECT_EQ(dialog.RxMenuCommands(), std::vector<UINT>{kRxOpen});
    EXPECT_TRUE(dialog.LogMenuCommands().empty());
    d.Check(401);
    EXPECT_FALSE(Settings().m_rateLogging.m_VRAControl);
    EXPECT_FALSE(::IsWindowEnabled(d.Control(110)));
    EXPECT_FALSE(::IsWindowEnabled(d.Control(101)));
    EXPECT_TRUE(::IsWindowEnabled(d.Control(210)));
    EXPECT_EQ(dialog.LogMenuCommands(), (std::vector<UINT>{kLogNew, kLogOpen}));
    if (const char* dir = std::getenv("PLOTMARK_GALLERY_DIR"))
      EXPECT_TRUE(platform::test::SaveScreenPng(std::string(dir) + "/vra_layers_dialog.png"));
    d.Press(IDCANCEL);
  });
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
}

TEST_F(VraLayersTest, ModesThatActAtOnceCloseWithOk) {
  for (int mode : {1, 2, 3}) {
    SCOPED_TRACE(mode);
    CMapDocument doc(nullptr);
    CVraLayersDlg dialog(nullptr, &doc, mode);
    // The file choice is cancelled: the dialog still closes with OK.
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(Settings().m_rateLogging.m_VRAControl, mode == 3);
  }
}

TEST_F(VraLayersTest, TheDocumentRunsTheInstalledDialog) {
  HookScope hooks{PM_HOOK(DocumentServices)};
  InstallVraLayersDialog();
  EXPECT_TRUE(static_cast<bool>(GetDocumentServices().runRateLayersDialog));
}

}  // namespace
