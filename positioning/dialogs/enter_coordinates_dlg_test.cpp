/*
 * Drives the dialog through scripted input and checks both what it shows and what it hands back.
 * The larger test goes on from there: it publishes each entered position as a fix, captures the
 * coordinate texts from the message bus and compares them with the results of the external cs2cs
 * program. Those comparisons are collected while the cases run and settled afterwards in a single
 * shell script. The display style in the settings must be set before each step that reads it,
 * since it selects both the dialog's opening form and the coordinate system of the published
 * texts.
 */
#include "positioning/dialogs/enter_coordinates_dlg.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

#include "foundation/settings/settings_test_env.h"
#include "platform/ui/testhooks.h"
#include "positioning/coords/coord_system.h"
#include "positioning/gps/gps_receiver.h"
#include "positioning/gps/gps_simulator.h"
#include "foundation/text/decimal.h"
#include "testing/touch_driving.h"

namespace {

using platform::test::DialogDriver;

// The coordinate texts of the next processed fix.
struct CapturedFix : CMessageBusListener {
  // Only the first fix is kept, so each publication to be examined needs a fresh object.
  bool seen = false;
  CString text1, text2;
  bool OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) override {
    if (message == BusGps && code == BusGpsFix && data && !seen) {
      const auto* fix = reinterpret_cast<const CGpsFix*>(data);
      seen = true;
      // The texts are copied into strings of this object, and a null text is stored as an empty
      // one, so the checks can run after the message has been handled.
      text1 = fix->m_coordText1 ? fix->m_coordText1 : u"";
      text2 = fix->m_coordText2 ? fix->m_coordText2 : u"";
    }
    return false;
  }
};

// The user interface is reset before and after each test, so scripts and recorded message boxes do
// not carry over. The clean-up runs in the reverse order of the set-up.
class EnterCoordinatesTest : public SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    platform::test::ResetUi();
  }
  void TearDown() override {
    platform::test::ResetUi();
    SettingsTest::TearDown();
  }
  // Runs the dialog on a start with a script; the dialog's result.
  INT_PTR Run(double& latitude, double& longitude, platform::test::DialogScript script) {
    // The script has to be in place before DoModal, which does not return until the dialog has
    // closed.
    platform::test::ScriptDialog(IDD_ENTER_COORDINATES, std::move(script));
    CEnterCoordinatesDlg dialog(nullptr, &latitude, &longitude);
    return dialog.DoModal();
  }
  static bool Checked(DialogDriver& d, UINT id) {
    return SendMessageW(d.Control(id), BM_GETCHECK, 0, 0) == BST_CHECKED;
  }
  static bool Visible(DialogDriver& d, UINT id) { return IsWindowVisible(d.Control(id)) != FALSE; }
};

// One position is opened in each of the three notations. 33.8688 degrees is 33 and 52.128 minutes,
// and 0.128 of a minute is 7.68 seconds; 151.2093 likewise gives 12.558 minutes and 33.48 seconds.
TEST_F(EnterCoordinatesTest, TheStartShowsInTheStyleOfTheSettings) {
  using D = CEnterCoordinatesDlg;
  struct Case {
    int style;
    std::vector<std::pair<UINT, const char16_t*>> fields;
  } cases[] = {
      {3, {{D::kLatDmsDeg, u"33"}, {D::kLatDmsMin, u"52"}, {D::kLatDmsSec, u"7.68"},
           {D::kLonDmsDeg, u"151"}, {D::kLonDmsMin, u"12"}, {D::kLonDmsSec, u"33.48"}}},
      {2, {{D::kLatDmDeg, u"33"}, {D::kLatDmMin, u"52.128"}, {D::kLonDmDeg, u"151"}, {D::kLonDmMin, u"12.558"}}},
      {1, {{D::kLatDeg, u"33.8688"}, {D::kLonDeg, u"151.2093"}}},
  };
  for (const Case& c : cases) {
    // The dialog reads the style while it opens, so a change made after Run has started would have
    // no effect on it.
    GetAppSettings()->m_display.m_LatLongStyle = c.style;
    double latitude = -33.8688, longitude = 151.2093;
    Run(latitude, longitude, [&](DialogDriver& d) {
      for (auto [id, text] : c.fields) {
        EXPECT_EQ(d.Text(id), CString(text)) << c.style << " " << id;
        EXPECT_TRUE(Visible(d, id));
      }
      // The southern start shows as positive numbers with the South button checked, which is how
      // the sign is expected to travel.
      EXPECT_TRUE(Checked(d, D::kSouth));
      EXPECT_TRUE(Checked(d, D::kEast));
      d.Press(IDCANCEL);
    });
    // Cancel leaves the caller holding the magnitudes.
    EXPECT_DOUBLE_EQ(latitude, 33.8688);
    // An eastern longitude was positive from the start, so Cancel leaves it as it was.
    EXPECT_DOUBLE_EQ(longitude, 151.2093);
  }
}

// Both starts are positive, so the minus of the longitude can come only from the tap on West. The
// expected 45 + 30/60 and 93 + 15/60 also need the dialog to open in degrees, minutes and seconds,
// the only boxes filled here.
TEST_F(EnterCoordinatesTest, EnteredDegreesMinutesAndSecondsComeBackSigned) {
  double latitude = 10.0, longitude = 20.0;
  EXPECT_EQ(Run(latitude, longitude, [](DialogDriver& d) {
              d.SetText(CEnterCoordinatesDlg::kLatDmsDeg, u"45");
              d.SetText(CEnterCoordinatesDlg::kLatDmsMin, u"30");
              d.SetText(CEnterCoordinatesDlg::kLatDmsSec, u"0");
              d.SetText(CEnterCoordinatesDlg::kLonDmsDeg, u"93");
              d.SetText(CEnterCoordinatesDlg::kLonDmsMin, u"15");
              d.SetText(CEnterCoordinatesDlg::kLonDmsSec, u"0");
              // A failed ASSERT inside the script leaves just the lambda, not the test around it.
              ASSERT_TRUE(touch_day::TapCheck(d, CEnterCoordinatesDlg::kNorth)) << touch_day::Listing();
              ASSERT_TRUE(touch_day::TapCheck(d, CEnterCoordinatesDlg::kWest)) << touch_day::Listing();
              d.Press(IDOK);
            }),
            IDOK);
  EXPECT_DOUBLE_EQ(latitude, 45.5);
  EXPECT_DOUBLE_EQ(longitude, -93.25);
}

TEST_F(EnterCoordinatesTest, OutOfRangeNumbersAreRefusedInEveryFormAndSixtyMinutesPass) {
  // A start beyond the map's range starts at 0, 0.
  double latitude = 40.0, longitude = 175.0;
  int refused = 0;
  Run(latitude, longitude, [&](DialogDriver& d) {
    EXPECT_EQ(d.Text(CEnterCoordinatesDlg::kLatDmsDeg), CString(u"0"));
    EXPECT_EQ(d.Text(CEnterCoordinatesDlg::kLonDmsDeg), CString(u"0"));
    // 95 degrees of latitude in the hidden decimal-degrees form.
    d.SetText(CEnterCoordinatesDlg::kLatDeg, u"95");
    // The answer is queued before the press, because the message box opens and waits while OK is
    // being handled.
    platform::test::AnswerMessageBox(IDOK);
    d.Press(IDOK);
    EXPECT_TRUE(d.IsOpen());
    // Taken right after the first OK. Together with the count of one at the end, it shows that the
    // second OK raised no message.
    refused = static_cast<int>(platform::test::MessageBoxes().size());
    EXPECT_EQ(GetFocus(), d.Control(CEnterCoordinatesDlg::kLatDeg));
    // The bad number has to go, as OK checks hidden boxes too and would refuse again.
    d.SetText(CEnterCoordinatesDlg::kLatDeg, u"0");
    // With the other latitude boxes at 0, 60 minutes must come back as exactly 1 degree.
    d.SetText(CEnterCoordinatesDlg::kLatDmsMin, u"60");
    d.Press(IDOK);
  });
  EXPECT_EQ(refused, 1);
  ASSERT_EQ(platform::test::MessageBoxes().size(), 1u);
  EXPECT_EQ(platform::test::MessageBoxes()[0].text, CString(u"Invalid number."));
  EXPECT_DOUBLE_EQ(latitude, 1.0);  // 60 minutes pass
  EXPECT_DOUBLE_EQ(longitude, 0.0);
}

// A position typed in degrees, minutes and seconds and published as the map
// page publishes it, shown in every display coordinate system: the texts
// of the published fix are where cs2cs places the position (one script runs
// every cs2cs at once).
TEST_F(EnterCoordinatesTest, EnteredPositionsShowWhereCs2csPlacesThemInEverySystem) {
  struct Case {
    // The type goes into the display style and the zone into the GCTP zone setting. None of the
    // types used here is 1 or 2, so the dialog opens in degrees, minutes and seconds for every
    // case.
    int type, zone;
    int lat[3], lon[3];  // degrees, minutes, seconds; south and west negative degrees
    const char* target;  // cs2cs's system; "EPSG:a EPSG:b" takes "lat lon", "+proj" strings "lon lat"
    // The factor 3.280839895 turns metres into feet. Types 5 and -6 use the same zone and position
    // and differ only in this unit.
    double scale;        // metres to the system's unit
    bool northingFirst;  // cs2cs writes northing, easting
  } cases[] = {
      {4, 15, {44, 58, 38}, {-93, 15, 50}, "EPSG:4326 EPSG:32615", 1.0, false},
      {5, 2202, {45, 30, 0}, {-94, 10, 0}, "EPSG:4269 EPSG:26992", 3.280839895, false},
      {-6, 2202, {45, 30, 0}, {-94, 10, 0}, "EPSG:4269 EPSG:26992", 1.0, false},
      {6, 25832, {48, 8, 14}, {11, 34, 31}, "EPSG:4258 EPSG:25832", 1.0, false},
      {7, 2154, {46, 30, 0}, {2, 30, 0}, "EPSG:4171 EPSG:2154", 1.0, false},
      {8, 28356, {-33, 52, 7}, {151, 12, 33}, "EPSG:4283 EPSG:28356", 1.0, false},
      {9, 2193, {-41, 0, 0}, {174, 30, 0}, "EPSG:4167 EPSG:2193", 1.0, true},
      {10, 31982, {-23, 30, 0}, {-51, 30, 0}, "EPSG:4674 EPSG:31982", 1.0, false},
      {11, 31467, {53, 33, 0}, {9, 59, 24}, "+proj=tmerc +lat_0=0 +k=1 +y_0=0 +ellps=bessel +lon_0=9 +x_0=3500000 "
       "+towgs84=598.1,73.7,418.2,0.202,0.045,-2.455,6.7", 1.0, false},
      {12, 27700, {51, 30, 0}, {0, -7, 12}, "+proj=tmerc +lat_0=49 +lon_0=-2 +k=0.9996012717 +x_0=400000 +y_0=-100000 "
       "+ellps=airy +towgs84=446.448,-125.157,542.06,0.15,0.247,0.842,-20.489", 1.0, false},
      {13, 28992, {52, 22, 12}, {4, 54, 0}, "+proj=sterea +lat_0=52.15616055555555 +lon_0=5.38763888888889 "
       "+k=0.9999079 +x_0=155000 +y_0=463000 +ellps=bessel "
       "+towgs84=565.417,50.3319,465.552,-0.398957,0.343988,-1.8774,4.0725", 1.0, false},
  };
  // Turns a signed triple into what a user would enter: three magnitudes and a hemisphere flag. An
  // integer zero cannot carry a sign, so a value within one degree puts it on the minutes: {0, -7,
  // 12} becomes 0, 7, 12 and west.
  auto typed = [](const int (&dms)[3]) {
    const bool negative = dms[0] < 0 || (dms[0] == 0 && dms[1] < 0);
    return std::array<int, 4>{std::abs(dms[0]), std::abs(dms[1]), dms[2], negative ? 1 : 0};
  };
  struct Shown {
    double lat, lon;
    CString northing, easting;
  };
  std::vector<Shown> shown;
  std::string script;
  // The key is the whole command with its input line and the values are indexes into the cases.
  // The two cases that differ only in unit build the same key and share one run.
  std::map<std::string, std::vector<size_t>> calls;  // one cs2cs per system and position
  CGpsReceiver receiver;  // the post-processing that publishes the fix
  for (const Case& c : cases) {
    CDisplaySettings& display = GetAppSettings()->m_display;
    display.m_LatLongStyle = c.type;
    display.m_GCTPDatum = 8;
    display.m_GCTPZone = c.zone;
    // Starting from zero means that every digit and sign in the result comes from the script.
    double latitude = 0.0, longitude = 0.0;
    const auto lat = typed(c.lat), lon = typed(c.lon);
    ASSERT_EQ(Run(latitude, longitude, [&](DialogDriver& d) {
                using D = CEnterCoordinatesDlg;
                d.SetText(D::kLatDmsDeg, CString(std::to_string(lat[0]).c_str()));
                d.SetText(D::kLatDmsMin, CString(std::to_string(lat[1]).c_str()));
                d.SetText(D::kLatDmsSec, CString(std::to_string(lat[2]).c_str()));
                ASSERT_TRUE(touch_day::TapCheck(d, lat[3] ? D::kSouth : D::kNorth)) << touch_day::Listing();
                d.SetText(D::kLonDmsDeg, CString(std::to_string(lon[0]).c_str()));
                d.SetText(D::kLonDmsMin, CString(std::to_string(lon[1]).c_str()));
                d.SetText(D::kLonDmsSec, CString(std::to_string(lon[2]).c_str()));
                ASSERT_TRUE(touch_day::TapCheck(d, lon[3] ? D::kWest : D::kEast)) << touch_day::Listing();
                d.Press(IDOK);
              }),
              IDOK)
        << c.zone;
    // Created after the dialog has closed and just before the publication, so the first fix it
    // sees is the one under test.
    CapturedFix published;
    PublishPositionFix(latitude, longitude, 0.0, 0.0, false);
    ASSERT_TRUE(published.seen) << c.zone;
    // One entry is added per case, and a failure ends the test instead of skipping the case, so an
    // index into shown is also an index into cases.
    shown.push_back({latitude, longitude, published.text1, published.text2});
    char call[640];
    const bool epsg = std::string(c.target).rfind("EPSG", 0) == 0;
    // Each call becomes a background job fed by a here-document. Its input line is left open after
    // the height, so that the call's number can be added later. The doubled percent signs leave a
    // plain %.4f for cs2cs, finer than the centimetre being compared.
    std::snprintf(call, sizeof call, "cs2cs -f %%.4f %s%s <<E &\n%.10f %.10f 0", epsg ? "" : "+proj=longlat +datum=WGS84 +to ",
                  c.target, epsg ? latitude : longitude, epsg ? longitude : latitude);
    calls[call].push_back(shown.size() - 1);
  }
  std::vector<std::vector<size_t>> users;
  // cs2cs copies what follows the height on a line to its output: the call's number.
  for (const auto& [call, cases] : calls) {
    // The number written is the size before the push below, which is the index this call's list is
    // about to get.
    script += call + " " + std::to_string(users.size()) + "\nE\n";
    users.push_back(cases);
  }
  // The jobs run side by side, so the shell must wait for them before it ends and the output is
  // read.
  script += "wait\n";
  const std::string path = testing_env::MakeTempFolder("enter_cs2cs") + "/check.sh";
  FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_TRUE(f);
  std::fputs(script.c_str(), f);
  std::fclose(f);
  std::string output;
  // A plain wait returns zero whatever the jobs returned, so this checks the shell run itself. A
  // conversion that failed shows up below, as a line that cannot be read or as a missing check.
  ASSERT_EQ(testing_env::RunCommand("sh " + path, &output), 0) << output;
  std::istringstream lines(output);
  std::string text;
  size_t checked = 0;
  // Lines arrive in the order in which the jobs finish; the number at the end of each ties it back
  // to its cases.
  while (std::getline(lines, text)) {
    std::istringstream l(text);
    size_t call = 0;
    double a = 0, b = 0, height = 0;
    // Text in place of a number, such as an error message, fails here and is printed.
    ASSERT_TRUE(l >> a >> b >> height >> call) << text;
    ASSERT_LT(call, users.size());
    for (size_t i : users[call]) {
    const Case& c = cases[i];
    // The columns are put in order first and then scaled to the unit the texts use, so the metres
    // of cs2cs can be compared with feet.
    const double easting = (c.northingFirst ? b : a) * c.scale, northing = (c.northingFirst ? a : b) * c.scale;
    // "%.2lf N" and "%.2lf E": the grid to the centimetre (and half a
    // centimetre of the texts' rounding).
    EXPECT_NEAR(ParseDecimal(shown[i].northing.GetString()), northing, 0.011) << c.zone << " " << shown[i].northing;
    EXPECT_NEAR(ParseDecimal(shown[i].easting.GetString()), easting, 0.011) << c.zone << " " << shown[i].easting;
    EXPECT_EQ(shown[i].northing.Right(1), CString(u"N"));
    ++checked;
    }
  }
  // Guards against a pass by silence: a job without output would otherwise just leave its cases
  // uncompared.
  EXPECT_EQ(checked, std::size(cases));
  // The latitude and longitude forms show the typed position itself.
  const struct {
    int style;
    const char16_t* latitude;
    const char16_t* longitude;
  } forms[] = {{3, u"044\u00b0 58' 38.000\" N", u"093\u00b0 15' 50.000\" W"},
               {2, u"044\u00b0 58.63333 N'", u"093\u00b0 15.83333 W'"},
               {1, u"44.97722222\u00b0 N", u"93.26388889\u00b0 W"}};
  for (const auto& form : forms) {
    GetAppSettings()->m_display.m_LatLongStyle = form.style;
    CapturedFix published;
    // The position is computed from its parts and published directly, without the dialog, so this
    // part tests the texts alone.
    PublishPositionFix(44.0 + 58.0 / 60 + 38.0 / 3600, -(93.0 + 15.0 / 60 + 50.0 / 3600), 0.0, 0.0, false);
    EXPECT_EQ(published.text1, CString(form.latitude));
    EXPECT_EQ(published.text2, CString(form.longitude));
  }
}

}  // namespace
