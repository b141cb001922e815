#include "positioning/pages/gps_data_views.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/window.h"
#include "platform/ui/testhooks.h"
#include "positioning/gps/gps_test_support.h"
#include "positioning/gps/pty_peer.h"
#include "testing/touch_driving.h"

namespace {

using namespace gpstest;
using platform::test::DialogDriver;

// A receiver's log of ten epochs (RMC, VTG, GGA, GSA, three GSV, GLL each),
// replayed through a pseudo-terminal into the receiver on COM4.
class GpsDataViewTest : public GpsTest {
 protected:
  void SetUp() override {
    GpsTest::SetUp();
    platform::test::ResetUi();
    CGsvGraphWnd::ResetSignalRange();
    std::ifstream in(std::string(std::getenv("PLOTMARK_SOURCE_DIR")) + "/positioning/pages/testdata/receiver_log.nmea",
                     std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    log = text.str();
    for (size_t at = 0; at < log.size();) {
      const size_t end = log.find('\n', at);
      lines.push_back(log.substr(at, end - at + 1));
      at = end + 1;
    }
    peer = std::make_unique<PtyPeer>(u"COM4:");
    ASSERT_TRUE(peer->ok());
    Settings().m_gpsPort.m_Port = 4;
    receiver = std::make_unique<CGpsReceiver>();
    ASSERT_TRUE(receiver->Open());
  }
  void TearDown() override {
    receiver.reset();
    peer.reset();
    platform::test::ResetUi();
    platform::SetScreenSize(240, 320);
    GpsTest::TearDown();
  }
  // The bytes as they come from the receiver: in one write, which the port
  // reads on its polls as the line fills.
  void Replay(const std::string& bytes) {
    for (size_t done = 0; done < bytes.size();) {
      done += peer->SendSome(std::string_view(bytes).substr(done));
      platform::AdvanceVirtualClock(100);
    }
    platform::AdvanceVirtualClock(200);
  }
  // The field of a sentence of the log (fields from 1 after the address).
  static std::string Field(const std::string& line, int field) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : line.substr(0, line.find('*'))) {
      if (c == ',') {
        parts.push_back(part);
        part.clear();
      } else {
        part += c;
      }
    }
    parts.push_back(part);
    return field < static_cast<int>(parts.size()) ? parts[static_cast<size_t>(field)] : "";
  }
  // A choice in the sentence box, by taps on the box and on its entry.
  static void Choose(CGpsDataView& view, const char16_t* text) {
    ASSERT_TRUE(touch_day::TapComboEntry(view.GetSentenceBox().GetSafeHwnd(), text)) << touch_day::Listing();
  }
  static CString Value(CGpsDataView& view, int row) { return view.GetTable().GetItemText(row, 1); }
  static CString W(const std::string& s) { return CString(std::u16string(s.begin(), s.end()).c_str()); }
  std::string Out(const std::string& name) {
    const char* dir = std::getenv("PLOTMARK_GALLERY_DIR");
    const std::string base = dir && *dir ? std::string(dir) : root_;
    std::filesystem::create_directories(base);
    return base + "/" + name;
  }

  std::string log;
  std::vector<std::string> lines;
  std::unique_ptr<PtyPeer> peer;
  std::unique_ptr<CGpsReceiver> receiver;
};

TEST_F(GpsDataViewTest, TheTableFollowsTheChosenSentenceLive) {
  CGpsDataDlg dialog(nullptr);
  platform::test::ScriptDialog(IDD_GPS_DATA, [&](DialogDriver& d) {
    CGpsDataView& view = *dialog.GetView();
    EXPECT_EQ(view.GetChoice(), CGpsDataView::kGga);
    ASSERT_EQ(view.GetTable().GetItemCount(), 11);
    EXPECT_EQ(view.GetTable().GetItemText(9, 0), CString(u"Station ID"));
    // Line by line: every GGA shows at once, and only a GGA does.
    for (const std::string& line : lines) {
      const CString before = Value(view, 0);
      Replay(line);
      if (line.compare(3, 3, "GGA") == 0) {
        EXPECT_EQ(Value(view, 0), W(Field(line, 1)));
        EXPECT_EQ(Value(view, 1), W(Field(line, 2) + " " + Field(line, 3)));
        EXPECT_EQ(Value(view, 6), W(Field(line, 9) + " " + Field(line, 10)));
        EXPECT_EQ(Value(view, 9), CString(u"0131"));
        EXPECT_EQ(Value(view, 10), W(line.substr(line.find('*') + 1, 2)));
      } else {
        EXPECT_EQ(Value(view, 0), before);
      }
    }
    // The other tables, from the whole log in one write: its last sentences.
    struct Case {
      const char* sentence;
      int row;
      std::string want;
    } cases[] = {{"RMC", 5, "150526"}, {"RMC", 6, "1.9 E"}, {"VTG", 3, "18.00 K"}, {"GLL", 3, "A"}, {"GLL", 2, ""}};
    for (const Case& c : cases) {
      Choose(view, W(c.sentence).GetString());
      Replay(log);
      std::string want = c.want;
      if (want.empty())  // the time of the last GLL
        for (const std::string& line : lines)
          if (line.compare(3, 3, "GLL") == 0) want = Field(line, 5);
      EXPECT_EQ(Value(view, c.row), W(want)) << c.sentence << " " << c.row;
    }
    CMessageBus::Send(BusGps, BusGpsLost, 0);
    for (int row = 0; row < view.GetTable().GetItemCount(); ++row) EXPECT_EQ(Value(view, row), CString());
    d.Press(IDOK);
  });
  dialog.DoModal();
}

TEST_F(GpsDataViewTest, TheSatelliteGraphFollowsTheGsvCycles) {
  CGpsDataDlg dialog(nullptr);
  platform::test::ScriptDialog(IDD_GPS_DATA, [&](DialogDriver& d) {
    CGpsDataView& view = *dialog.GetView();
    CGsvGraphWnd& graph = view.GetGraph();
    Choose(view, u"GSV Graph");
    EXPECT_TRUE(IsWindowVisible(graph.GetSafeHwnd()));
    EXPECT_FALSE(IsWindowVisible(view.GetTable().GetSafeHwnd()));
    // One cycle line by line: 4, 8, then all 11 satellites.
    int expected = 0;
    for (size_t i = 0; i < 8; ++i) {
      Replay(lines[i]);
      if (lines[i].compare(3, 3, "GSV") == 0) expected += lines[i].compare(7, 3, "3,3") == 0 ? 3 : 4;
      EXPECT_EQ(graph.GetCount(), expected);
    }
    // Satellite 05 at elevation 45 and azimuth 90: half way to the right edge.
    const POINT centre = graph.GetCentre();
    EXPECT_EQ(graph.GetPlotPoint(1).x, centre.x + graph.GetRadius() / 2);
    EXPECT_EQ(graph.GetPlotPoint(1).y, centre.y);
    // The rest of the log in one write.
    Replay(log.substr(log.find(lines[8])));
    UpdateWindow(graph.GetSafeHwnd());
    EXPECT_EQ(graph.GetCount(), 11);
    // Satellite 07 has no SNR: no bar. The bars span the run's range of
    // signals, 16 to 48: satellite 20 at 16 is red, 18 at 46 nearly green.
    EXPECT_EQ(graph.GetBarColourIndex(2), -1);
    EXPECT_EQ(graph.GetBarColourIndex(8), 0);
    EXPECT_EQ(graph.GetBarColourIndex(7), 15);
    EXPECT_EQ(graph.GetBarColour(0), RGB(255, 0, 0));
    EXPECT_EQ(graph.GetBarColour(16), RGB(0, 255, 0));
    // A tap on satellite 18 selects it; a tap far from all clears it.
    RECT r{};
    GetWindowRect(graph.GetSafeHwnd(), &r);
    platform::test::Tap(r.left + graph.GetPlotPoint(7).x + 1, r.top + graph.GetPlotPoint(7).y);
    EXPECT_EQ(graph.GetSelectedPrn(), 18);
    UpdateWindow(graph.GetSafeHwnd());
    ASSERT_TRUE(platform::test::SaveWindowPng(d.Window(), Out("gps_data_gsv_240x320.png")));
    platform::test::Tap(r.left + 2, r.bottom - 2);
    EXPECT_EQ(graph.GetSelectedPrn(), -1);
    // Garbled numbers: the satellite stays on the plot and shows no signal,
    // and the other bars keep the run's range.
    graph.SetSatellite(2, 7, 90, 2000000000, 1000000);
    UpdateWindow(graph.GetSafeHwnd());
    EXPECT_EQ(graph.GetPlotPoint(2).x, centre.x + graph.GetRadius());
    EXPECT_EQ(graph.GetPlotPoint(2).y, centre.y);
    EXPECT_EQ(graph.GetBarColourIndex(2), -1);
    EXPECT_EQ(graph.GetBarColourIndex(7), 15);
    CMessageBus::Send(BusGps, BusGpsLost, 0);
    EXPECT_EQ(graph.GetCount(), 0);
    d.Press(IDOK);
  });
  dialog.DoModal();
}

// Pictures of the views at three screen sizes, with the log's last epoch
// (the signal bars have room beside the sky plot on a wide screen).
TEST_F(GpsDataViewTest, Screenshots) {
  struct Shot {
    int w, h;
    std::vector<const char*> choices;
  } shots[] = {{240, 320, {"GGA", "GSV Graph"}}, {480, 640, {"GGA", "RMC"}}, {800, 480, {"GSV Graph"}}};
  for (const Shot& s : shots) {
    platform::SetScreenSize(s.w, s.h);
    CGpsDataDlg dialog(nullptr);
    platform::test::ScriptDialog(IDD_GPS_DATA, [&](DialogDriver& d) {
      const std::string size = std::to_string(s.w) + "x" + std::to_string(s.h);
      for (const char* choice : s.choices) {
        Choose(*dialog.GetView(), W(choice).GetString());
        Replay(log);
        std::string name = choice == std::string("GSV Graph") ? "gsv" : choice;
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        ASSERT_TRUE(platform::test::SaveWindowPng(d.Window(), Out("gps_data_" + name + "_" + size + ".png")));
      }
      d.Press(IDOK);
    });
    dialog.DoModal();
  }
}

}  // namespace
