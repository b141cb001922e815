/*
 * Drives both dialogs through scripted input and checks the rows, icons, menu commands and
 * returned names against a real CMapDocument. The fixture replaces the file prompt with a counter,
 * so no test waits for a user, and puts the shared services back afterwards. A script is
 * registered before DoModal, which then runs it while the dialog is open. The files the tests need
 * are written to a device folder first.
 */
#include "mapview/dialogs/background_layers_dlg.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/hooks/hook_slot.h"
#include "foundation/text/ui_colours.h"
#include "mapdoc/batch/batch_commands.h"
#include "mapdoc/layers/layer_neighbours.h"
#include "mapdoc/layers/map_document.h"
#include "mapdoc/mapdoc_test_env.h"
#include "platform/ui/testhooks.h"
#include "testing/touch_driving.h"

namespace {

using platform::test::DialogDriver;

// Holds the replaced services and the helpers the tests share for adding layers, reading rows and
// running the dialog.
class BackgroundLayersTest : public MapDocTest {
 protected:
  void SetUp() override {
    MapDocTest::SetUp();
    // Both service sets are process-wide, so they are remembered before the first change; tests
    // replace DocumentServices as well.
    hooks_.Keep({PM_HOOK(BatchServices), PM_HOOK(DocumentServices)});
    BatchServices batch;
    batch.promptLayerFile = [this](CWnd*, int, CString&) {
      ++prompts;
      // False stands for a prompt that chose no file, so the document stays as it was.
      return false;
    };
    SetBatchServices(batch);
  }
  void TearDown() override {
    // The installed lambda captures this, so the old services must be back before the fixture goes
    // away.
    hooks_.Restore();
    MapDocTest::TearDown();
  }
  HookScope hooks_;

  // Each call puts its layer on top, so the rows read in the reverse order of the calls. The shape
  // kind is set by hand because no file is opened.
  CLayer* Add(CMapDocument& doc, const char16_t* path, int shapeKind = 0) {
    auto* layer = new CLayer(nullptr, kLayerReadOnly);
    layer->SetFilePath(path);
    layer->m_shapeKind = shapeKind;
    doc.AddLayer(layer, false);  // on top
    return layer;
  }

  static std::vector<CString> Rows(CListCtrl& list) {
    std::vector<CString> rows;
    for (int i = 0; i < list.GetItemCount(); ++i) rows.push_back(list.GetItemText(i, 0));
    return rows;
  }
  static int Icon(CListCtrl& list, int row) {
    LVITEMW item{};
    // Only the image index is requested; -1 means that the row has no icon.
    item.mask = LVIF_IMAGE;
    item.iItem = row;
    list.GetItem(&item);
    return item.iImage;
  }

  // Runs the dialog; the script gets the dialog object.
  static INT_PTR Run(CMapDocument& doc, std::function<void(CBackgroundLayersDialog&, DialogDriver&)> script) {
    CBackgroundLayersDialog dialog(nullptr, doc);
    // Registered before DoModal because that call does not return until the dialog closes. The
    // captured references stay valid for the same reason.
    platform::test::ScriptDialog(IDD_BACKGROUND_LAYERS, [&](DialogDriver& d) { script(dialog, d); });
    return dialog.DoModal();
  }

  int prompts = 0;
};

// The first fill finds neither a row nor a boundary layer, so OnInitDialog prompts exactly once.
TEST_F(BackgroundLayersTest, AnEmptyDocumentStartsWithTheOpenFileDialog) {
  CMapDocument doc(nullptr);
  Run(doc, [](CBackgroundLayersDialog& dialog, DialogDriver& d) {
    EXPECT_EQ(dialog.List().GetItemCount(), 0);
    d.Press(IDCANCEL);
  });
  EXPECT_EQ(prompts, 1);
}

TEST_F(BackgroundLayersTest, TheListShowsTheTopLayerFirstAndMovesKeepTheSelection) {
  CMapDocument doc(nullptr);
  Add(doc, u"\\Maps\\soil.shp", 1);
  CLayer* log = Add(doc, u"\\Logs\\old.vgp");
  Add(doc, u"\\Maps\\photo.jpg");
  Run(doc, [&](CBackgroundLayersDialog& dialog, DialogDriver& d) {
    CListCtrl& list = dialog.List();
    EXPECT_EQ(Rows(list), (std::vector<CString>{u"photo.jpg", u"old.vgp", u"soil.shp"}));
    EXPECT_EQ(Icon(list, 0), 4);   // an image
    EXPECT_EQ(Icon(list, 1), -1);  // a read-only log has none
    EXPECT_EQ(Icon(list, 2), 1);   // points
    EXPECT_EQ(dialog.GetSelectedLayer()->GetFileName(), CString(u"photo.jpg"));  // the first row at first
    ASSERT_TRUE(touch_day::TapListViewRow(list, 1));
    EXPECT_EQ(dialog.GetSelectedLayer(), log);
    const struct {
      UINT button;
      std::vector<CString> rows;
    } moves[] = {
        {IDC_MOVE_UP, {u"old.vgp", u"photo.jpg", u"soil.shp"}},
        {IDC_MOVE_BOTTOM, {u"photo.jpg", u"soil.shp", u"old.vgp"}},
        {IDC_MOVE_TOP, {u"old.vgp", u"photo.jpg", u"soil.shp"}},
        {IDC_MOVE_DOWN, {u"photo.jpg", u"old.vgp", u"soil.shp"}},
    };
    // The moves build on each other: every expected order starts from the previous one. Up takes
    // old.vgp from row 1 to row 0, then Bottom takes it to row 2. The log must stay selected each
    // time, which checks that the refill finds it by pointer.
    for (const auto& move : moves) {
      EXPECT_TRUE(touch_day::TapShownId("BUTTON", move.button)) << move.button << "\n" << touch_day::Listing();
      EXPECT_EQ(Rows(list), move.rows) << move.button;
      EXPECT_EQ(dialog.GetSelectedLayer(), log);
    }
    d.Press(IDCANCEL);
  });
  EXPECT_EQ(prompts, 0);
}

TEST_F(BackgroundLayersTest, TheLayerMenuOffersWhatApplies) {
  testing_env::MakeDeviceFolder(u"\\Project\\Backgrounds");
  testing_env::WriteDeviceFile(u"\\Project\\Backgrounds\\Backgrounds.xml", "<field_list/>");
  // Captured by reference, so the script can open the job while the dialog is already running.
  bool job = false;
  DocumentServices services;
  services.isJobOpen = [&] { return job; };
  services.backgroundsFolder = [] { return CString(u"\\Project\\Backgrounds"); };
  SetDocumentServices(services);
  CMapDocument doc(nullptr);
  Add(doc, u"\\Maps\\soil.shp", 3);
  auto* rx = new CLayer(nullptr, kLayerRate);
  rx->SetFilePath(u"\\Maps\\rx.shp");
  // Added last, the rate layer is the top row and therefore the one selected at first.
  doc.AddLayer(rx, false);
  doc.SetPrescriptionLayer(rx);
  Run(doc, [&](CBackgroundLayersDialog& dialog, DialogDriver& d) {
    // The prescription layer is selected: neither Close nor Close All.
    EXPECT_EQ(dialog.MenuCommands(), (std::vector<UINT>{ID_LAYER_OPEN, 0, ID_LAYER_LEGEND, ID_LAYER_LABEL}));
    ASSERT_TRUE(touch_day::TapListViewRow(dialog.List(), u"soil.shp"));
    job = true;
    EXPECT_EQ(dialog.MenuCommands(), (std::vector<UINT>{ID_LAYER_OPEN, ID_LAYER_FIELD_LAYERS, 0, ID_LAYER_LEGEND,
                                                        ID_LAYER_LABEL, 0, ID_LAYER_CLOSE, ID_LAYER_CLOSE_ALL}));
    // Close All keeps the prescription layer.
    platform::test::ChooseNextMenuCommand(ID_LAYER_CLOSE_ALL);
    // The press runs the whole path: OnLayerMenu builds the menu, TrackPopupMenu returns the
    // command chosen above, and RunCommand closes the layers and refills the list.
    d.Press(IDC_LAYER_MENU);
    EXPECT_EQ(Rows(dialog.List()), (std::vector<CString>{u"rx.shp"}));
    d.Press(IDCANCEL);
  });
}

// The file mixes both ways of giving a value, as an attribute and as a child element, and a
// hexadecimal id with a decimal one. Field 42 is the entry with 0x2A; other.jpg belongs to field 7
// and must not appear.
TEST_F(BackgroundLayersTest, FieldLayersListTheJobFieldsFilesAndOpenThemInRowOrder) {
  testing_env::MakeDeviceFolder(u"\\Project\\Backgrounds");
  testing_env::WriteDeviceFile(u"\\Project\\Backgrounds\\Backgrounds.xml",
                               "<field_list>"
                               "<field id='0x2A'><layer_list>"
                               "<layer><filename>north.jpg</filename></layer>"
                               "<layer filename='..\\..\\Windows\\evil.shp'/>"
                               "<layer filename='soil.shp'/>"
                               "</layer_list></field>"
                               "<field><id>7</id><layer_list><layer filename='other.jpg'/></layer_list></field>"
                               "</field_list>");
  DocumentServices services;
  services.isJobOpen = [] { return true; };
  services.jobFieldId = [] { return std::int32_t{42}; };
  services.backgroundsFolder = [] { return CString(u"\\Project\\Backgrounds"); };
  services.fieldDescription = [](std::int32_t id) { return id == 42 ? CString(u"North 40") : CString(); };
  SetDocumentServices(services);

  std::vector<CString> names;
  platform::test::ScriptDialog(IDD_FIELD_LAYERS, [](DialogDriver& d) {
    CString caption;
    CWnd::FromHandle(d.Window())->GetWindowText(caption);
    EXPECT_EQ(caption, CString(u"North 40"));
    auto& list = *static_cast<CListCtrl*>(CWnd::FromHandle(d.Control(IDC_FIELD_LAYER_LIST)));
    ASSERT_EQ(list.GetItemCount(), 2);  // the name that leaves the folder is not listed
    EXPECT_EQ(list.GetItemText(0, 0), CString(u"soil.shp"));
    EXPECT_EQ(list.GetItemText(1, 0), CString(u"north.jpg"));
    // Dragging over rows 0 and 1 selects both, which needs a list without single selection.
    ASSERT_TRUE(touch_day::DragListViewRows(list, 0, 1));
    EXPECT_EQ(list.GetSelectedCount(), 2u);
    d.Press(IDOK);
  });
  CFieldLayersDlg dialog(nullptr, 42, names);
  ASSERT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(names, (std::vector<CString>{u"soil.shp", u"north.jpg"}));

  // Another field's id: an empty list, and OK returns no names.
  platform::test::ScriptDialog(IDD_FIELD_LAYERS, [](DialogDriver& d) { d.Press(IDOK); });
  // names still holds two files from the run above, so an empty vector afterwards shows that OnOK
  // clears it.
  CFieldLayersDlg other(nullptr, 43, names);
  other.DoModal();
  EXPECT_TRUE(names.empty());

  // A copy cut inside a layer entry does not parse: an empty list (no name
  // read up to the cut is offered), and the file is left as it is.
  const std::string whole = testing_env::ReadDeviceFile(u"\\Project\\Backgrounds\\Backgrounds.xml");
  // The cut falls right after "soil", inside an attribute value. The north.jpg entry before it is
  // complete, so this would show if part of a broken file were used.
  const std::string cut = whole.substr(0, whole.find("soil.shp") + 4);
  testing_env::WriteDeviceFile(u"\\Project\\Backgrounds\\Backgrounds.xml", cut);
  platform::test::ScriptDialog(IDD_FIELD_LAYERS, [](DialogDriver& d) {
    EXPECT_EQ(static_cast<CListCtrl*>(CWnd::FromHandle(d.Control(IDC_FIELD_LAYER_LIST)))->GetItemCount(), 0);
    d.Press(IDOK);
  });
  CFieldLayersDlg cutCopy(nullptr, 42, names);
  cutCopy.DoModal();
  EXPECT_TRUE(names.empty());
  // Compared with the cut text, to show that a failed load neither repairs nor rewrites the file.
  EXPECT_EQ(testing_env::ReadDeviceFile(u"\\Project\\Backgrounds\\Backgrounds.xml"), cut);
}

TEST_F(BackgroundLayersTest, Screenshot) {
  InitUiColours();
  platform::SetScreenSize(240, 320);
  const char* dir = std::getenv("PLOTMARK_GALLERY_DIR");
  // The picture goes to the folder named by the environment variable, or to the test's own root
  // when that is unset or empty.
  const std::string folder = dir && *dir ? std::string(dir) : root_;
  CMapDocument doc(nullptr);
  // Shape kinds 3, 2 and 1 and a photo bring all four icons that FillList assigns into one
  // picture.
  Add(doc, u"\\Maps\\soil.shp", 3);
  Add(doc, u"\\Maps\\drains.shp", 2);
  Add(doc, u"\\Maps\\wells.shp", 1);
  Add(doc, u"\\Maps\\photo.jpg");
  Run(doc, [&](CBackgroundLayersDialog&, DialogDriver& d) {
    EXPECT_TRUE(platform::test::SaveWindowPng(d.Window(), folder + "/background_layers.png"));
    d.Press(IDCANCEL);
  });
}

}  // namespace
