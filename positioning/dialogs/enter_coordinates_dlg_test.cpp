#include "positioning/dialogs/enter_coordinates_dlg.h"

#include <gtest/gtest.h>

#include "foundation/settings/settings_test_env.h"
#include "platform/ui/testhooks.h"

namespace {

using platform::test::DialogDriver;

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
    platform::test::ScriptDialog(IDD_ENTER_COORDINATES, std::move(script));
    CEnterCoordinatesDlg dialog(nullptr, &latitude, &longitude);
    return dialog.DoModal();
  }
  static bool Checked(DialogDriver& d, UINT id) {
    return SendMessageW(d.Control(id), BM_GETCHECK, 0, 0) == BST_CHECKED;
  }
  static bool Visible(DialogDriver& d, UINT id) { return IsWindowVisible(d.Control(id)) != FALSE; }
};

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
    GetAppSettings()->m_display.m_LatLongStyle = c.style;
    double latitude = -33.8688, longitude = 151.2093;
    Run(latitude, longitude, [&](DialogDriver& d) {
      for (auto [id, text] : c.fields) {
        EXPECT_EQ(d.Text(id), CString(text)) << c.style << " " << id;
        EXPECT_TRUE(Visible(d, id));
      }
      EXPECT_TRUE(Checked(d, D::kSouth));
      EXPECT_TRUE(Checked(d, D::kEast));
      d.Press(IDCANCEL);
    });
    // Cancel leaves the caller holding the magnitudes.
    EXPECT_DOUBLE_EQ(latitude, 33.8688);
    EXPECT_DOUBLE_EQ(longitude, 151.2093);
  }
}

TEST_F(EnterCoordinatesTest, EnteredDegreesMinutesAndSecondsComeBackSigned) {
  double latitude = 10.0, longitude = 20.0;
  EXPECT_EQ(Run(latitude, longitude, [](DialogDriver& d) {
              d.SetText(CEnterCoordinatesDlg::kLatDmsDeg, u"45");
              d.SetText(CEnterCoordinatesDlg::kLatDmsMin, u"30");
              d.SetText(CEnterCoordinatesDlg::kLatDmsSec, u"0");
              d.SetText(CEnterCoordinatesDlg::kLonDmsDeg, u"93");
              d.SetText(CEnterCoordinatesDlg::kLonDmsMin, u"15");
              d.SetText(CEnterCoordinatesDlg::kLonDmsSec, u"0");
              d.Check(CEnterCoordinatesDlg::kNorth);
              d.Check(CEnterCoordinatesDlg::kWest);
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
    platform::test::AnswerMessageBox(IDOK);
    d.Press(IDOK);
    EXPECT_TRUE(d.IsOpen());
    refused = static_cast<int>(platform::test::MessageBoxes().size());
    EXPECT_EQ(GetFocus(), d.Control(CEnterCoordinatesDlg::kLatDeg));
    d.SetText(CEnterCoordinatesDlg::kLatDeg, u"0");
    d.SetText(CEnterCoordinatesDlg::kLatDmsMin, u"60");
    d.Press(IDOK);
  });
  EXPECT_EQ(refused, 1);
  ASSERT_EQ(platform::test::MessageBoxes().size(), 1u);
  EXPECT_EQ(platform::test::MessageBoxes()[0].text, CString(u"Invalid number."));
  EXPECT_DOUBLE_EQ(latitude, 1.0);  // 60 minutes pass
  EXPECT_DOUBLE_EQ(longitude, 0.0);
}

}  // namespace
