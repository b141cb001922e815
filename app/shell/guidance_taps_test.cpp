// Guidance in the running program, every step a tap where the window list
// shows its target: the guidance strip over the map page, its Start Guidance
// dialog and its actions page, the guidance buttons on the map; a receiver on
// loopback TCP drives the vehicle. The job files the program saves are read
// back from the device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/settings/guidance_pages.h"
#include "guidance/engine/nav_state_codec.h"
#include "guidance/engine/zephal_nav.h"
#include "guidance/manager/guidance_dialogs.h"
#include "guidance/manager/guidance_manager.h"
#include "guidance/manager/guidance_menu_wnd.h"
#include "mapdoc/layers/layer.h"
#include "mapdoc/layers/map_document.h"
#include "mapdoc/logging/log_bar.h"
#include "mapdoc/mapdoc_test_env.h"
#include "mapview/map_canvas.h"
#include "positioning/gps/gps_test_support.h"
#include "testing/loopback_server.h"
#include "testing/swept_day.h"
#include "testing/test_env.h"
#include "testing/touch_day.h"

namespace {

using platform::test::DialogDriver;
using platform::test::ShownItem;
using namespace touch_day;

void Settle(DWORD ms = 300) { platform::test::AdvanceClock(ms); }

// One second of a receiver `east` and `north` metres from 45° 10' N 93° 30' W,
// heading north at 2 m/s: its GGA and RMC.
std::string EpochAt(int second, double east, double north) {
  constexpr double kMetresPerDegreeLat = 111132.0, kMetresPerDegreeLon = 78847.0;
  const double latMinutes = 10.0 + north / kMetresPerDegreeLat * 60.0;
  const double lonMinutes = 30.0 - east / kMetresPerDegreeLon * 60.0;
  char time[16], lat[24], lon[24], body[200];
  std::snprintf(time, sizeof time, "12%02d%02d.00", second / 60 % 60, second % 60);
  std::snprintf(lat, sizeof lat, "45%09.6f,N", latMinutes);
  std::snprintf(lon, sizeof lon, "093%09.6f,W", lonMinutes);
  std::snprintf(body, sizeof body, "GPGGA,%s,%s,%s,2,09,0.9,300.0,M,-30.0,M,,", time, lat, lon);
  std::string epoch = gpstest::Nmea(body);
  std::snprintf(body, sizeof body, "GPRMC,%s,A,%s,%s,3.888,0.0,100324,,,D", time, lat, lon);
  return epoch + gpstest::Nmea(body);
}

// The guidance strip along the top of the map page.
std::optional<ShownItem> ShownStrip() {
  for (const ShownItem& item : platform::test::ShownWindows())
    if (item.id == kGuidanceMenuWindowId && item.depth > 0 && item.rect.right > item.rect.left) return item;
  return std::nullopt;
}

// Taps the running strip, which opens the actions page, and there the button
// with the text.
bool TapAction(const CString& action) {
  bool tapped = false;
  OnDialog(IDD_GUIDANCE_ACTIONS, [&](DialogDriver&) { tapped = TapText(action); });
  const std::optional<ShownItem> strip = ShownStrip();
  if (!strip) return false;
  TapAt(*strip);
  Settle();
  return tapped;
}

// In the open drop-down list, the entry with the text brought into view:
// the list is dragged down (towards its start), then up, a few rows at a
// time while the entry is not shown. False when the list has none.
bool ScrollDropListTo(const CString& text) {
  const auto firstShown = [] {
    for (const ShownItem& item : platform::test::ShownWindows())
      if (item.kind == "ListItem") return item.text;
    return std::string();
  };
  for (const int rows : {3, -3}) {
    for (int drag = 0; drag < 20 && !Find(text, "ListItem"); ++drag) {
      std::optional<ShownItem> list;
      for (const ShownItem& item : platform::test::ShownWindows())
        if (item.kind == "ComboLBox") list = item;
      if (!list) return false;
      const int x = (list->rect.left + list->rect.right) / 2 - 10;
      const int from = rows > 0 ? list->rect.top + 4 : list->rect.bottom - 4;
      const std::string first = firstShown();
      platform::test::AdvanceClock(1000);
      platform::test::Drag(x, from, x, from + rows * 15);
      if (firstShown() == first) break;  // that end of the list is reached
    }
  }
  return Find(text, "ListItem").has_value();
}

// Start Guidance from the strip with the pattern (put in the list first
// through "More..." when the list does not offer it) and a width of 30 ft.
void StartGuidance(const CString& pattern) {
  bool started = false;
  OnDialog(IDD_START_GUIDANCE, [&](DialogDriver&) {
    ASSERT_TRUE(TapControl(IDC_SWATH_PATTERN)) << Listing();
    if (!ScrollDropListTo(pattern)) {
      OnDialog(IDD_SWATH_PATTERNS, [&](DialogDriver&) {
        EXPECT_TRUE(TapListEntry(pattern)) << Listing();
        EXPECT_TRUE(TapText(u"Ok")) << Listing();
      });
      ASSERT_TRUE(ScrollDropListTo(u"More...")) << Listing();
      ASSERT_TRUE(TapText(u"More...", "ListItem"));
      ASSERT_TRUE(TapControl(IDC_SWATH_PATTERN)) << Listing();
      ASSERT_TRUE(ScrollDropListTo(pattern)) << Listing();
    }
    ASSERT_TRUE(TapText(pattern, "ListItem"));
    EXPECT_TRUE(TypeInto(IDC_SWATH_WIDTH, u"30"));
    started = TapText(u"Ok");
  });
  ASSERT_TRUE(TapControl(u"Start Guidance")) << Listing();
  Settle();
  ASSERT_TRUE(started);
  ASSERT_TRUE(CGuidanceManager::GetInstance() && CGuidanceManager::GetInstance()->IsRunning());
}

// The guidance line a job file holds, as points of the engine's frame
// (metres east and north of the first fix).
std::vector<NavPoint> SavedLine(const CString& jobFile) {
  const std::string bytes = testing_env::ReadDeviceFile(jobFile);
  if (bytes.size() < kNavStateFileSize + 16) {
    ADD_FAILURE() << "no job file " << jobFile;
    return {};
  }
  std::uint8_t head[kNavStateFileSize];
  std::memcpy(head, bytes.data(), sizeof head);
  NavState state;
  NavBufferMarks marks;
  DecodeNavState(head, state, marks);
  std::vector<NavPoint> line;
  if (!marks.linePoints || state.lineCount <= 0) return line;
  const std::size_t at = kNavStateFileSize + 16;
  if (bytes.size() < at + 16 * static_cast<std::size_t>(state.lineCount)) {
    ADD_FAILURE() << "a job file shorter than its line";
    return line;
  }
  for (int i = 0; i < state.lineCount; ++i) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data() + at + 16 * static_cast<std::size_t>(i));
    line.push_back(NavPoint{GetLeDouble(p), GetLeDouble(p + 8)});
  }
  return line;
}

class GuidanceTapsTest : public MapDocTest {};

// Contour Manual: A set, a pass driven 40 m north along x = 0 and B set make
// a contour line of 2 m pieces. With the vehicle 3 m to the right of it,
// Recal A-B on the actions page leaves it as it is: a contour has no base
// line to move, and moving its first points would put a 3 m jog in it. Close
// Guidance saves it so in the job file.
TEST_F(GuidanceTapsTest, RecalABLeavesAContourLineWhole) {
  testing_env::LoopbackServer receiver;
  CString jobFile;
  std::vector<NavPoint> before;
  const int status = RunProgram(
      root_, "240x320",
      [&] {
        TapChild(kLogBarWindowId, kCmdPageButton1);  // the map page
        Settle();
        ASSERT_TRUE(receiver.Accept(20000)) << "the program did not connect to the receiver";
        CMapCanvas* canvas = GetMapCanvas();
        ASSERT_NE(canvas, nullptr);
        int second = 0;
        const auto drive = [&](double east, double north) {
          const MapPoint was = canvas->GetVehiclePosition();
          ASSERT_TRUE(receiver.Send(EpochAt(second++, east, north)));
          ASSERT_TRUE(swept_day::PumpUntil([&] { return !(canvas->GetVehiclePosition() == was); }, 20000))
              << "fix " << second;
        };
        drive(0, -2);
        ASSERT_NO_FATAL_FAILURE(StartGuidance(u"Contour Manual"));
        drive(0, 0);
        ASSERT_TRUE(swept_day::PumpUntil([] { return FindShownId("BUTTON", kGuidanceButton1Id).has_value(); }, 20000))
            << Listing();
        ASSERT_TRUE(TapText(u"Set A", "BUTTON")) << Listing();
        for (int north = 2; north <= 40; north += 2) drive(0, north);
        ASSERT_TRUE(TapText(u"Set B", "BUTTON")) << Listing();
        ASSERT_NE(zephalNav::getStateFlags() & 0x10, 0u) << "no line";
        // The next pass, 3 m to the right.
        for (int north = 0; north <= 20; north += 2) drive(3, north);
        jobFile = CGuidanceManager::GetInstance()->GetJobFile();
        ASSERT_TRUE(TapAction(u"Recal A-B")) << Listing();
        ASSERT_TRUE(CGuidanceManager::GetInstance()->IsRunning());
        drive(3, 22);
        ASSERT_TRUE(TapAction(u"Close Guidance")) << Listing();
        EXPECT_FALSE(CGuidanceManager::GetInstance()->IsRunning());
      },
      {"--gps-tcp", "127.0.0.1:" + std::to_string(receiver.port()), "--gps-source", "receiver"});
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(WalkRan());
  EXPECT_EQ(BoxesSince(0), "");
  ASSERT_FALSE(jobFile.IsEmpty());
  const std::vector<NavPoint> line = SavedLine(jobFile);
  EXPECT_GE(line.size(), 18u);
  std::string off;
  for (size_t i = 0; i < line.size(); ++i)
    if (std::fabs(line[i].x) > 0.2)
      off += " point " + std::to_string(i) + " at x = " + std::to_string(line[i].x) + ";";
  EXPECT_EQ(off, "") << "the contour was driven along x = 0";
}

// Guidance closed while its path log runs on: each new start on that log
// takes the log's name again (opening the log later resumes the job), never
// a name with a number of its own.
TEST_F(GuidanceTapsTest, GuidanceStartedAgainOnTheSameLogTakesTheLogsName) {
  std::vector<std::string> jobs;
  CString log;
  const int status = RunProgram(root_, "240x320", [&] {
    TapChild(kLogBarWindowId, kCmdPageButton1);  // the map page
    Settle();
    for (int start = 0; start < 3; ++start) {
      SCOPED_TRACE(start);
      ASSERT_NO_FATAL_FAILURE(StartGuidance(u"Straight AB"));
      CMapDocument* document = GetMapDocument();
      ASSERT_TRUE(document && document->GetActiveLogLayer());
      if (start == 0) log = document->GetActiveLogLayer()->GetBaseName();
      EXPECT_EQ(document->GetActiveLogLayer()->GetBaseName(), log);
      jobs.push_back(platform::ToUtf8(CGuidanceManager::GetInstance()->GetJobFile().view()));
      ASSERT_TRUE(TapAction(u"Close Guidance")) << Listing();
      EXPECT_FALSE(CGuidanceManager::GetInstance()->IsRunning());
    }
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(WalkRan());
  EXPECT_EQ(BoxesSince(0), "");
  const std::string named = platform::ToUtf8((log + u".htj").view());
  EXPECT_EQ(jobs, (std::vector<std::string>{named, named, named}));
  EXPECT_FALSE(testing_env::ReadDeviceFile(log + u".htj").empty());
  // Nothing else in the log's folder is a guidance job.
  std::string folder = platform::ToUtf8(log.Left(log.ReverseFind(u'\\')).view());
  std::replace(folder.begin(), folder.end(), '\\', '/');
  std::vector<std::string> saved;
  for (const auto& entry : std::filesystem::directory_iterator(root_ + folder))
    if (entry.path().extension() == ".htj") saved.push_back(entry.path().filename().string());
  EXPECT_EQ(saved, std::vector<std::string>{named.substr(named.rfind('\\') + 1)});
}

}  // namespace
