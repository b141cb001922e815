// A VRA job reopened from Unfinished Jobs, by taps through the program's own
// start-up: the job's prescription map is not taken (its Target Rate Map
// cancelled), and the user opens one in the Variable Rate Layers dialog.
// The mapping job of the same field and day, whose name the VRA job's name
// begins with, is another job: its file is never read into the VRA job or
// written with the VRA job's content, every job file stays one that reads,
// and the dialog's Ok leaves the reopened job open.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "exchange/dialogs/target_rate_map_dlg.h"
#include "foundation/formats/file_error.h"
#include "foundation/ui/file_browser_dialog.h"
#include "jobs/current/job.h"
#include "jobs/page/job_dialogs.h"
#include "jobs/screens/job_dialogs.h"
#include "jobs/screens/job_start_page.h"
#include "mapdoc/layers/layer.h"
#include "mapdoc/layers/map_document.h"
#include "mapdoc/logging/log_bar.h"
#include "mapdoc/mapdoc_test_env.h"
#include "records/record_dialogs.h"
#include "testing/prescription_zones.h"
#include "testing/sweep_checks.h"
#include "testing/touch_day.h"
#include "vra/dialogs/vra_layers_dlg.h"

namespace {

namespace fs = std::filesystem;
using platform::test::DialogDriver;
using namespace touch_day;

constexpr const char* kScouting = "KSPMData/10000000.prj/Scouting";

std::string ReadHost(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The files of the Scouting folder with the extension, by name, with their bytes.
std::map<std::string, std::string> JobFiles(const std::string& root, const std::string& extension = ".vop") {
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(fs::path(root) / kScouting, ec))
    if (entry.is_regular_file() && entry.path().extension() == extension &&
        !sweep_checks::IsLeftoverName(entry.path().filename().string()))
      files[entry.path().filename().string()] = ReadHost(entry.path());
  return files;
}

// The device: mapping and VRA, automatic file naming, no export asked; the
// prescription map where the file browser opens.
std::vector<std::string> StoreDevice() {
  testing_env::MakeDeviceFolder(u"\\Data");
  testing_env::WriteDeviceFile(u"\\Data\\Registry.pmb",
                               "PMB1\n"
                               "CMD_SETTING \"UserPref\" \"Modules\" 36 NUMBER\n"
                               "CMD_SETTING \"UserPref\" \"AskExport\" 1 NUMBER\n"
                               "CMD_SETTING \"UserPref\" \"FileDir\" \"\\My Documents\\Rx\" STRING\n"
                               "CMD_SETTING \"UserPref\" \"AutoCompleteJobs\" 0 NUMBER\n"
                               "CMD_SETTING \"Log\" \"UseAutoName\" 1 NUMBER\n"
                               "CMD_SETTING \"Log\" \"VRASetup\" 0 NUMBER\n");
  std::string report;
  EXPECT_TRUE(testing_env::WritePrescriptionZones(u"\\My Documents\\Rx", "north", "RATE",
                                                  {{-30.0, 0.0, 30.0, 50.0, 100.0}, {-30.0, 50.0, 30.0, 100.0, 150.0}},
                                                  true, &report))
      << report;
  return {"C\\Data"};
}

// The file browser: the prescription map, then Ok.
void ChooseThePrescription() {
  OnDialog(IDD_FILE_OPEN, [](DialogDriver& d) {
    std::string why;
    EXPECT_TRUE(TapTreePath({u"My Documents", u"Rx", u"north.shp"}, &why)) << why;
    d.Press(static_cast<int>(kCeOkCommand));
  });
}

// Select Field: a new field "Seed Plot 100" the first time, else that one.
void ChooseTheField() {
  OnDialog(IDD_SELECT_FIELD, [](DialogDriver&) {
    ChooseOrMakeField(u"Seed Plot 100");
    TapText(u"Ok");
  });
}

// Finish from the log bar, the job left unfinished; then the job start page.
void LeaveTheJobUnfinished() {
  OnDialog(IDD_JOB_FINISH, [](DialogDriver& d) {
    EXPECT_TRUE(TapCheck(d, 1235)) << Listing();  // not finished
    TapText(u"Ok");
  });
  TapChild(kLogBarWindowId, kCmdFinishJob);
  if (!FindShownId("BUTTON", IDC_JS_UNFINISHED)) TapChild(kLogBarWindowId, kCmdPageButton1);
}

// Taps the row of the Open Job list whose file (its hidden last column) is
// the name; false when no row has it.
bool TapJobRow(DialogDriver& d, const std::string& name) {
  HWND list = d.Control(101);
  if (!list) return false;
  const int rows = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
  for (int row = 0; row < rows; ++row) {
    char16_t text[260] = {};
    LVITEMW item{};
    item.iSubItem = 5;
    item.pszText = text;
    item.cchTextMax = 260;
    SendMessageW(list, LVM_GETITEMTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    if (platform::ToUtf8(std::u16string_view(text)) != name) continue;
    RECT bounds{0, 0, 0, 0};  // the whole row (LVIR_BOUNDS)
    if (!SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&bounds))) return false;
    POINT centre{(bounds.left + bounds.right) / 2, (bounds.top + bounds.bottom) / 2};
    ClientToScreen(list, &centre);
    platform::test::AdvanceClock(1000);
    platform::test::Tap(centre.x, centre.y);
    return true;
  }
  return false;
}

class VraReopenWalkTest : public MapDocTest, public testing::WithParamInterface<std::string> {};

TEST_P(VraReopenWalkTest, AReopenedVraJobStaysOpenAndItsNeighboursFileUntouchedAfterVariableRateLayers) {
  const std::vector<std::string> arguments = StoreDevice();
  std::map<std::string, std::string> before, logsBefore;
  std::string activeLog;
  std::string vraName, openName, boxes, saves;
  const FileErrorReporter outside = SetFileErrorReporter(nullptr);
  SetFileErrorReporter(outside);
  bool listed = false, cancelled = false, layersShown = false, rxOpened = false;
  const int status = RunProgram(root_, GetParam(), [&] {
    // The VRA job: project, field, New Job, then the map and its log; left
    // unfinished.
    OnDialog(IDD_PROJECT, [](DialogDriver&) {
      TapText(u"Create Project");
      if (Find(u"Mobile", "ListItem")) TapText(u"Mobile", "ListItem");
      TapText(u"Ok");
    });
    ChooseTheField();
    OnDialog(IDD_NEW_JOB, [](DialogDriver&) { TapText(u"Ok"); });
    ChooseThePrescription();
    OnDialog(IDD_TARGET_RATE_MAP, [](DialogDriver&) { TapText(u"Ok"); });
    TapChild(kJobStartPageId, IDC_JS_VRA);
    ASSERT_NE(GetCurrentJob(), nullptr) << Listing() << BoxesSince(0);
    vraName = platform::ToUtf8(GetCurrentJob()->m_name.view());
    LeaveTheJobUnfinished();
    // A mapping job on the same field the same day, left unfinished: its
    // name is the one the VRA job's name begins with.
    ChooseTheField();
    OnDialog(IDD_NEW_JOB, [](DialogDriver&) { TapText(u"Ok"); });
    TapChild(kJobStartPageId, IDC_JS_NEW_MAPPING);
    ASSERT_NE(GetCurrentJob(), nullptr) << Listing() << BoxesSince(0);
    LeaveTheJobUnfinished();
    before = JobFiles(root_);
    logsBefore = JobFiles(root_, ".vgp");
    ASSERT_EQ(before.size(), 2u) << Listing();

    // Unfinished Jobs, the VRA job, Ok: its Target Rate Map cancelled, a
    // prescription opened from the Rx menu of Variable Rate Layers, Ok.
    const size_t boxesBefore = platform::test::MessageBoxes().size();
    // Failed saves are said through the file error reporter, up to the
    // program's end (which saves the open job again).
    SetFileErrorReporter([&saves](const CString& text, const CString& caption) {
      saves += platform::ToUtf8(caption.view()) + ": " + platform::ToUtf8(text.view()) + "\n";
    });
    OnDialog(IDD_OPEN_JOB, [&](DialogDriver& d) {
      listed = TapJobRow(d, vraName);
      OnDialog(IDD_TARGET_RATE_MAP, [&](DialogDriver&) {
        cancelled = true;
        TapText(u"Cancel");
      });
      OnDialog(IDD_VRA_LAYERS, [&](DialogDriver&) {
        layersShown = true;
        ChooseThePrescription();
        OnDialog(IDD_TARGET_RATE_MAP, [&](DialogDriver&) {
          rxOpened = true;
          TapText(u"Ok");
        });
        platform::test::ScriptPopupMenu([](HWND, HMENU) { TapText(u"Open", "MenuItem"); });
        TapControl(110);  // the Rx menu
        TapText(u"Ok");
      });
      TapText(u"Ok");
    });
    TapChild(kJobStartPageId, IDC_JS_UNFINISHED);
    if (GetCurrentJob()) openName = platform::ToUtf8(GetCurrentJob()->m_name.view());
    if (CLayer* log = GetMapDocument()->GetActiveLogLayer()) activeLog = platform::ToUtf8(log->GetFilePath().view());
    boxes = BoxesSince(boxesBefore);
  }, arguments);
  SetFileErrorReporter(outside);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(WalkRan());
  EXPECT_TRUE(platform::test::UnscriptedModals().empty()) << testing::PrintToString(platform::test::UnscriptedModals());
  EXPECT_EQ(saves, "");
  EXPECT_TRUE(listed && cancelled && layersShown && rxOpened) << listed << cancelled << layersShown << rxOpened;
  // Nothing failed, and the reopened job stayed open.
  EXPECT_EQ(boxes, "");
  EXPECT_EQ(openName, vraName);
  // Every job file reads; the mapping job's is as it was.
  const std::map<std::string, std::string> after = JobFiles(root_);
  for (const auto& [name, bytes] : after)
    EXPECT_TRUE(sweep_checks::XmlReads(fs::path(root_) / kScouting / name)) << name << "\n" << bytes;
  const std::string mapping = vraName.substr(0, vraName.rfind("_RATE_app")) + ".vop";
  ASSERT_EQ(before.count(mapping), 1u) << mapping;
  EXPECT_TRUE(after.count(mapping) && after.at(mapping) == before.at(mapping)) << "the mapping job's file changed";
  EXPECT_EQ(after.count(vraName + ".vop"), 1u);
  // The reopened job logs into its own log; the mapping job's log is as it was.
  EXPECT_EQ(activeLog, "\\KSPMData\\10000000.prj\\Scouting\\" + vraName + ".vgp");
  const std::string mappingLog = mapping.substr(0, mapping.size() - 4) + ".vgp";
  const std::map<std::string, std::string> logsAfter = JobFiles(root_, ".vgp");
  ASSERT_EQ(logsBefore.count(mappingLog), 1u) << mappingLog;
  EXPECT_TRUE(logsAfter.count(mappingLog) && logsAfter.at(mappingLog) == logsBefore.at(mappingLog))
      << "the mapping job's log changed";
}

INSTANTIATE_TEST_SUITE_P(Screens, VraReopenWalkTest, testing::ValuesIn(ScreenSizes()),
                         [](const testing::TestParamInfo<std::string>& info) { return "At" + info.param; });

}  // namespace
