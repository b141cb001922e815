// A user's day by touch alone, through the program's own start-up at each
// of the device's five screens: a new project and a new field, a field-record
// job set up with two pieces of equipment, a person and a supply loaded onto
// a tapped row, a tapped row removed, an operation change whose removal of a
// person asks for the units charged, and the finish with Units Charged. Every
// step is a tap where the window list shows its target or text typed on the
// on-screen keyboard; the job's files are read back at the end.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/ui/keyboard_dialog.h"
#include "jobs/opfile/job_base.h"
#include "jobs/opfile/job_region.h"
#include "jobs/opfile/job_supply.h"
#include "jobs/page/job_dialogs.h"
#include "jobs/page/load_dialogs.h"
#include "jobs/page/supply_dialogs.h"
#include "jobs/screens/job_dialogs.h"
#include "jobs/screens/job_setup_dialogs.h"
#include "mapdoc/logging/log_bar.h"
#include "mapdoc/mapdoc_test_env.h"
#include "records/list_dialogs.h"
#include "records/record_dialogs.h"
#include "records/resource_lists.h"
#include "testing/test_env.h"
#include "testing/touch_day.h"

namespace {

using platform::test::DialogDriver;
using namespace touch_day;

// The texts of column 0 of the grid rows the top-most dialog shows, from the top.
std::vector<std::string> GridRows() {
  std::vector<std::string> rows;
  int last = -1;
  for (const platform::test::ShownItem& item : platform::test::ShownWindows())
    if (item.topLevel == 0 && item.kind == "GridCell" && static_cast<int>(item.id) != last) {
      rows.push_back(item.text);
      last = static_cast<int>(item.id);
    }
  return rows;
}

// The grid cell of the top-most dialog in the row whose first cell reads
// `label`, `below` rows further down, in the column counted from the left.
std::optional<platform::test::ShownItem> GridCell(const std::string& label, int below, int column) {
  std::vector<platform::test::ShownItem> cells;
  for (const platform::test::ShownItem& item : platform::test::ShownWindows())
    if (item.topLevel == 0 && item.kind == "GridCell") cells.push_back(item);
  for (size_t i = 0; i < cells.size(); ++i) {
    if (cells[i].text != label || (i > 0 && cells[i - 1].id == cells[i].id)) continue;
    const UINT row = cells[i].id + static_cast<UINT>(below);
    int at = 0;
    for (const platform::test::ShownItem& cell : cells)
      if (cell.id == row && at++ == column) return cell;
  }
  ADD_FAILURE() << "no cell " << column << " of the row " << below << " below \"" << label << "\"; shown:\n"
                << Listing();
  return std::nullopt;
}

// Taps a grid cell and types the number on the keyboard that opens.
void TypeIntoCell(const std::string& label, int below, int column, const CString& text) {
  const std::optional<platform::test::ShownItem> cell = GridCell(label, below, column);
  if (!cell) return;
  bool typed = false;
  OnDialog(IDD_KEYBOARD, [&typed, text](DialogDriver& d) {
    keyboard_typing::TypeOnKeyboard(d, text);
    typed = true;
  });
  TapAt(*cell);
  EXPECT_TRUE(typed) << "no keyboard for the cell of " << label;
}

// In a list of records (Select Equipment, Select People ...): New, the
// record's own dialog with its name typed and the rest filled by `more`,
// its Ok, then Ok for the new record, which the list has chosen.
void AddRecord(UINT recordDialog, const CString& name, std::function<void()> more = {}) {
  OnDialog(recordDialog, [name, more](DialogDriver&) {
    TypeInto(101, name);
    if (more) more();
    TapText(u"Ok");
  });
  TapText(u"New");
  EXPECT_TRUE(Find(name, "TreeItem")) << Listing();
  TapText(u"Ok");
}

void AddEquipment(const CString& name) {
  OnDialog(IDD_ADD_EDIT, [name](DialogDriver&) {
    AddRecord(IDD_EQUIPMENT, name, [] {
      ChooseInCombo(102, u"hours");
      ChooseInCombo(104, u"Application");
      TypeInto(106, u"40");
    });
  });
  TapControl(IDC_JOBSETUP_EQUIPMENT);
}

// Job Setup of the new job: Sprayer and Spreader, Anna, then Seed loaded onto
// the tapped Sprayer (Spreader, added last, is the grid's own choice), and
// the tapped Spreader removed.
void SetUpTheJob() {
  AddEquipment(u"Sprayer");
  AddEquipment(u"Spreader");
  OnDialog(IDD_ADD_EDIT, [](DialogDriver&) { AddRecord(IDD_PEOPLE, u"Anna"); });
  TapControl(IDC_JOBSETUP_PEOPLE);
  EXPECT_EQ(GridRows(), (std::vector<std::string>{"Anna", "Sprayer", "Spreader"}));

  OnDialog(IDD_SELECT_SUPPLY, [](DialogDriver&) {
    TapText(u"Supplies", "TreeItem");
    OnDialog(IDD_SUPPLY_SETUP, [](DialogDriver&) {
      TypeInto(101, u"Seed");
      ChooseInCombo(102, u"Fertilizer/Lime");
      OnDialog(IDD_SUPPLY_UNITS, [](DialogDriver&) {
        ChooseInCombo(101, u"bags");
        ChooseInCombo(102, u"lbs");  // below the list's first page: dragged into view
        TypeInto(103, u"50");
        TapText(u"Ok");
      });
      TapText(u"Units");
      TapText(u"Ok");
    });
    TapText(u"New");
    OnDialog(IDD_JOB_SUPPLY_SETUP, [](DialogDriver&) {
      TypeInto(103, u"100");
      TypeInto(104, u"150");
      TapText(u"Ok");
    });
    TapText(u"Ok");
  });
  TapText(u"Sprayer", "GridCell");
  TapControl(IDC_JOBSETUP_SUPPLY);
  EXPECT_EQ(GridRows(), (std::vector<std::string>{"Anna", "Sprayer", "Seed", "Spreader"}));

  TapText(u"Spreader", "GridCell");
  TapControl(IDC_JOBSETUP_DELETE);
  EXPECT_EQ(GridRows(), (std::vector<std::string>{"Anna", "Sprayer", "Seed"}));
}

// The day, from the job start page.
void TheDay() {
  // Field Record Job: no project yet, so the Project dialog comes first.
  OnDialog(IDD_PROJECT, [](DialogDriver&) {
    TapText(u"Create Project");
    TapText(u"Mobile", "ListItem");
    TapText(u"Ok");
  });
  OnDialog(IDD_SELECT_FIELD, [](DialogDriver&) {
    OnDialog(IDD_FIELD, [](DialogDriver&) {
      TypeInto(101, u"Seed Plot 100");
      TapText(u"Ok");
    });
    platform::test::ScriptPopupMenu([](HWND, HMENU) { TapText(u"Field", "MenuItem"); });
    TapText(u"New");
    OnDialog(IDD_NEW_JOB, [](DialogDriver&) {
      OnDialog(IDD_JOB_SETUP, [](DialogDriver&) {
        SetUpTheJob();
        TapText(u"Ok");
      });
      TapText(u"Ok");
    });
    TapText(u"Ok");
  });
  TapText(u"Field Record Job");
  ASSERT_TRUE(Find(u"Change", "BUTTON")) << "the job page did not come\n" << Listing();

  // A new operation: Anna leaves, and her hours are asked for.
  OnDialog(IDD_CHANGE_OPERATION, [](DialogDriver&) {
    OnDialog(IDD_JOB_SETUP, [](DialogDriver&) {
      TapText(u"Anna", "GridCell");
      bool asked = false;
      OnDialog(IDD_UNITS_CHARGED, [&asked](DialogDriver&) {
        asked = true;
        EXPECT_TRUE(Find(u"Anna (hours)", "GridCell")) << Listing();
        TypeIntoCell("Anna (hours)", 1, 3, u"2.5");
        TapText(u"Ok");
      });
      TapControl(IDC_JOBSETUP_DELETE);
      EXPECT_TRUE(asked);
      EXPECT_EQ(GridRows(), (std::vector<std::string>{"Sprayer", "Seed"}));
      TapText(u"Ok");
    });
    TapText(u"Ok");
  });
  TapText(u"Change");

  // Finish: the job is complete; the units charged of the last operation.
  OnDialog(IDD_JOB_FINISH, [](DialogDriver&) {
    OnDialog(IDD_CHANGE_OPERATION, [](DialogDriver&) { TapText(u"Ok"); });
    OnDialog(IDD_UNITS_CHARGED, [](DialogDriver&) {
      TypeIntoCell("Sprayer (hours)", 1, 3, u"3");
      TypeIntoCell("Seed (bags)", 1, 2, u"60");  // Ending
      TapText(u"Ok");
    });
    TapControl(1234);  // FINISHED
    TapText(u"Ok");
  });
  TapControl(kCmdFinishJob);
  EXPECT_TRUE(Find(u"Field Record Job", "BUTTON")) << "the start page did not come back\n" << Listing();
}

class TouchDayTest : public MapDocTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(TouchDayTest, ANewFieldAndAJobSetUpChangedAndFinishedByTaps) {
  const int status = RunProgram(root_, GetParam(), TheDay);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(WalkRan());
  EXPECT_EQ(BoxesSince(0), "");
  EXPECT_TRUE(platform::test::UnscriptedModals().empty()) << testing::PrintToString(platform::test::UnscriptedModals());

  // What is stored: the project's lists and the finished job, read back.
  const std::string project = root_ + "/KSPMData/10000000.prj";
  std::string lint;
  EXPECT_EQ(testing_env::RunCommand("xmllint --noout '" + project + "/resource.vls' 2>&1", &lint), 0) << lint;
  std::vector<std::string> finished;
  for (const auto& entry : std::filesystem::directory_iterator(project + "/Jobs/Completed"))
    if (entry.path().extension() == ".vop") finished.push_back(entry.path().filename().string());
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_NE(finished[0].find("Seed_Plot_100"), std::string::npos) << finished[0];
  EXPECT_EQ(testing_env::RunCommand("xmllint --noout '" + project + "/Jobs/Completed/" + finished[0] + "' 2>&1", &lint), 0)
      << lint;

  DeleteAppSettings();
  CResourceLists lists(u"\\KSPMData\\10000000.prj\\resource.vls");
  CJobBase job(&lists);
  ASSERT_TRUE(job.LoadOperationFile(u"\\KSPMData\\10000000.prj\\Jobs\\Completed\\" + platform::FromUtf8(finished[0])));
  ASSERT_EQ(job.GetRegionCount(), 2);
  CJobRegion* first = job.GetRegion(1);
  CJobRegion* second = job.GetRegion(2);
  ASSERT_TRUE(first && second);
  ASSERT_EQ(first->GetPeople().size(), 1u);
  EXPECT_EQ(first->GetPeople()[0]->GetPerson()->GetDesc(), CString(u"Anna"));
  EXPECT_DOUBLE_EQ(first->GetPeople()[0]->m_hours, 2.5);
  EXPECT_TRUE(second->GetPeople().empty());
  for (CJobRegion* region : {first, second}) {
    ASSERT_EQ(region->GetEquipment().size(), 1u);
    const CJobEquipment& sprayer = *region->GetEquipment()[0];
    EXPECT_EQ(sprayer.GetEquipment()->GetDesc(), CString(u"Sprayer"));
    ASSERT_EQ(sprayer.GetSupplies().size(), 1u);
    EXPECT_EQ(sprayer.GetSupplies()[0]->GetRecord()->GetDesc(), CString(u"Seed"));
    EXPECT_DOUBLE_EQ(sprayer.GetSupplies()[0]->m_expectedRate, 150.0);
  }
  // The Sprayer's 3 hours, charged over both operations (by their time: no area was covered).
  EXPECT_NEAR(first->GetEquipment()[0]->m_quantity + second->GetEquipment()[0]->m_quantity, 3.0, 1e-9);
  EXPECT_GT(first->GetEquipment()[0]->m_quantity, second->GetEquipment()[0]->m_quantity);
  EXPECT_DOUBLE_EQ(first->GetEquipment()[0]->GetSupplies()[0]->GetInitialQty(), 100.0);
}

INSTANTIATE_TEST_SUITE_P(Screens, TouchDayTest, ::testing::ValuesIn(ScreenSizes()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return "At" + info.param; });

}  // namespace
