// The channel tables of the multi-channel rate controllers, by taps through
// the program's own start-up at every screen size: in Device Setup a new
// setup of each family gets its channel count on the keyboard, a channel
// marked variable and a rate typed into another channel's cell; the grid
// keeps every column in view ("Ch." first) after the entry, and the rates
// are stored.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mapdoc/logging/log_bar.h"
#include "mapdoc/mapdoc_test_env.h"
#include "testing/test_env.h"
#include "testing/touch_day.h"
#include "vra/dialogs/device_setup_sheet.h"
#include "vra/dialogs/device_setups_dlg.h"

namespace channel_table_walk {

using platform::test::DialogDriver;
using platform::test::ShownItem;
using namespace touch_day;

// The cells the top-most dialog's grid shows in the row, left to right.
std::vector<ShownItem> ShownRow(UINT row) {
  std::vector<ShownItem> cells;
  for (const ShownItem& item : platform::test::ShownWindows())
    if (item.topLevel == 0 && item.kind == "GridCell" && item.id == row) cells.push_back(item);
  std::sort(cells.begin(), cells.end(), [](const ShownItem& a, const ShownItem& b) { return a.rect.left < b.rect.left; });
  return cells;
}

std::vector<std::string> Texts(const std::vector<ShownItem>& cells) {
  std::vector<std::string> texts;
  for (const ShownItem& cell : cells) texts.push_back(cell.text);
  return texts;
}

// The row's cell under the header cell of that text, as the grid shows it.
std::optional<ShownItem> CellUnder(const char* header, UINT row) {
  for (const ShownItem& top : ShownRow(0))
    if (top.text == header)
      for (const ShownItem& cell : ShownRow(row))
        if (cell.rect.left == top.rect.left) return cell;
  return std::nullopt;
}

struct Family {
  const char16_t* type;  // as the Device Type list offers it
  UINT countEdit;        // 0: a fixed count of rows
  const char* key;       // its type as VRTSetup.ini keeps it
};
const Family kFamilies[] = {
    {u"Eagle XLink", 301, "ControllerType=42"},
    {u"Fenlow", 101, "ControllerType=21"},
    {u"Halvard", 301, "ControllerType=13"},
    {u"Mid-Tech", 0, "ControllerType=11"},
};

// A new setup of the family: two channels typed on the keyboard, channel 2
// marked variable by a tap on its "Var." cell, 7.5 typed into channel 1's
// rate cell; then what the grid shows is checked and Ok stores the setup.
// Each setup is described by its own number.
void NewSetup(const Family& family, const std::string& screen, int number) {
  SCOPED_TRACE(screen + " " + platform::ToUtf8(std::u16string_view(family.type)));
  bool opened = false;
  OnDialog(IDD_DEVICE_GENERAL, [&](DialogDriver&) {
    opened = true;
    CString description;
    description.Format(u"Rig %d", number);
    ASSERT_TRUE(TypeInto(101, description));
    ASSERT_TRUE(ChooseInCombo(201, family.type));
    ASSERT_TRUE(platform::test::TapTab(u"Device")) << Listing();
    if (family.countEdit) {
      ASSERT_TRUE(TypeInto(family.countEdit, u"2"));
    }
    const std::vector<std::string> header = {"Ch.", "Var.", "Rate"};
    EXPECT_EQ(Texts(ShownRow(0)), header) << "the table does not fit its grid\n" << Listing();
    const std::optional<ShownItem> mark = CellUnder("Var.", 2);
    ASSERT_TRUE(mark) << Listing();
    TapAt(*mark);
    // A grid too low for both channels shows channel 1 again by its bar's up arrow.
    for (int tap = 0; tap < 3 && ShownRow(1).empty(); ++tap)
      if (std::optional<ShownItem> arrow = FindShownId("SCROLLBAR", kSheetVertBarId)) {
        arrow->rect.bottom = arrow->rect.top + 8;
        TapAt(*arrow);
      }
    // Channel 1's rate: the cell right of its "Var." cell.
    std::optional<ShownItem> rate = CellUnder("Var.", 1);
    ASSERT_TRUE(rate) << Listing();
    rate->rect.left = rate->rect.right + 2;
    rate->rect.right = rate->rect.left + 16;
    keyboard_typing::ScriptTyping(u"7.5");
    TapAt(*rate);
    // The entry leaves the whole table in view, the channel numbers first.
    EXPECT_EQ(Texts(ShownRow(0)), header) << Listing();
    const std::vector<std::string> channel1 = {"1", "", "7.500"};
    EXPECT_EQ(Texts(ShownRow(1)), channel1) << Listing();
    EXPECT_TRUE(TapText(u"Ok"));
  });
  ASSERT_TRUE(TapText(u"&New"));
  EXPECT_TRUE(opened);
}

class ChannelTableWalkTest : public MapDocTest {};

TEST_F(ChannelTableWalkTest, ARateTypedIntoTheTableKeepsEveryColumnInViewOnEveryScreen) {
  testing_env::MakeDeviceFolder(u"\\Data");
  testing_env::WriteDeviceFile(u"\\Data\\Registry.pmb", "PMB1\nCMD_SETTING \"UserPref\" \"Modules\" 37 NUMBER\n");
  int made = 0;
  for (const std::string& screen : ScreenSizes()) {
    bool listed = false;
    const int status = RunProgram(root_, screen, [&] {
      OnDialog(IDD_DEVICE_SETUPS, [&](DialogDriver&) {
        listed = true;
        ASSERT_TRUE(TapText(u"Controllers"));
        for (const Family& family : kFamilies) NewSetup(family, screen, ++made);
        EXPECT_TRUE(TapText(u"Ok"));
      });
      ASSERT_TRUE(TapChild(kLogBarWindowId, kCmdPageButton2)) << Listing();
      platform::test::AdvanceClock(300);
      ASSERT_TRUE(TapText(u"Logging"));
      platform::test::AdvanceClock(300);
      ASSERT_TRUE(TapText(u"Device Setup"));
    }, {"C\\Data"});
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(WalkRan());
    EXPECT_TRUE(listed) << screen;
  }
  // Every setup of every screen keeps its rate and its variable channel.
  std::string setups;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root_))
    if (entry.path().filename() == "VRTSetup.ini") {
      std::ifstream in(entry.path(), std::ios::binary);
      setups.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  auto count = [&](const std::string& text) {
    size_t n = 0;
    for (size_t at = setups.find(text); at != std::string::npos; at = setups.find(text, at + 1)) ++n;
    return n;
  };
  const size_t screens = ScreenSizes().size(), setupsMade = screens * std::size(kFamilies);
  EXPECT_EQ(count("CH1=7.500000"), setupsMade) << setups;
  EXPECT_EQ(count("CH2=-1.000000"), setupsMade) << setups;
  for (const Family& family : kFamilies) EXPECT_EQ(count(family.key), screens) << family.key << "\n" << setups;
}

}  // namespace channel_table_walk
