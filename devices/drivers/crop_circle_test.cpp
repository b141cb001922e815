// The Crop Circle sensor on the far end of a pseudo-terminal: lines averaged
// between two fixes, however the bytes arrive.
#include <memory>
#include <string>

#include "devices/devices_test_env.h"
#include "devices/drivers/crop_circle_driver.h"
#include "positioning/gps/pty_peer.h"

namespace {

using namespace devices_test;

class CropCircleTest : public FieldDeviceTest {
 protected:
  void SetUp() override {
    FieldDeviceTest::SetUp();
    peer = std::make_unique<gpstest::PtyPeer>(u"COM3:");
    ASSERT_TRUE(peer->ok());
  }
  void TearDown() override {
    driver.reset();
    peer.reset();
    FieldDeviceTest::TearDown();
  }
  CCropCircleDriver& Start(const char16_t* dataItem = nullptr) {
    ini->DeleteSection(u"Setup2");
    if (dataItem) WriteSetup(2, {{u"DataItem", dataItem}});
    driver = std::make_unique<CCropCircleDriver>();
    driver->GetSetup().controllerPort = 3;
    EXPECT_TRUE(driver->LoadSettings(2));
    EXPECT_TRUE(driver->Open(nullptr));
    return *driver;
  }
  void Feed(const std::string& bytes) {
    peer->Send(bytes);
    Poll(1);
  }

  std::unique_ptr<gpstest::PtyPeer> peer;
  std::unique_ptr<CCropCircleDriver> driver;
};

// Three lines: a CR LF pair (one more, empty, line), nine commas, and a
// line of four commas that does not count.
constexpr const char* kLines =
    "a,b,c,0.5004,1.00005,0.2\r\n"
    "a,b,c,0.6,2.00006,0.3,x,y,z,w\n"
    "a,b,c,0.9,9\r"
    "a,b,c,0.7,3.00007,junk\r";

TEST_F(CropCircleTest, LinesAreAveragedBetweenFixesHoweverTheyArrive) {
  struct Way {
    const char* name;
    std::vector<std::string> pieces;
  } ways[] = {
      {"one write", {kLines}},
      {"split inside lines", {std::string(kLines).substr(0, 11), std::string(kLines).substr(11, 30),
                              std::string(kLines).substr(41)}},
      {"byte runs", {}},
  };
  const std::string all = kLines;
  for (size_t i = 0; i < all.size(); i += 7) ways[2].pieces.push_back(all.substr(i, 7));
  for (const Way& way : ways) {
    CCropCircleDriver& d = Start();
    for (const std::string& piece : way.pieces) Feed(piece);
    EXPECT_EQ(d.GetCount(), 3) << way.name;
    EXPECT_EQ(d.GetBufferFill(), 0);
    EXPECT_EQ(d.GetSensorValue(), 0.6) << way.name;  // (0.5004 + 0.6 + 0.7) / 3, three decimals
    EXPECT_EQ(d.Update(false), 1);
    EXPECT_EQ(d.GetNumber(u"NDVI"), 0.6) << way.name;
    EXPECT_EQ(d.GetNumber(u"IR"), 2.0001) << way.name;  // four decimals
    EXPECT_EQ(d.GetNumber(u"VIS"), 0.167);  // "junk" reads as 0
    EXPECT_EQ(d.GetCount(), 0);
  }
  // No line since the last fix: zeros.
  driver->Update(false);
  EXPECT_EQ(driver->GetNumber(u"NDVI"), 0.0);
}

TEST_F(CropCircleTest, ValuesAndTheChosenReading) {
  CCropCircleDriver& d = Start(u"390");
  EXPECT_FALSE(d.GetValueTable().HasValue(u"Target"));
  EXPECT_EQ(d.GetValueTable().GetDefault(u"NDVI"), u"-1.00000000");
  EXPECT_EQ(d.GetLoggedValueName(), u"NDVI");
  EXPECT_TRUE(d.LogsAsTrack());
  EXPECT_EQ(d.GetSensorValue(), 0.0);  // no line yet
  Feed("1,2,3,0.5,1.23456,0.25\r\n");
  EXPECT_EQ(d.GetSensorValue(), 1.2346);
  EXPECT_EQ(Start(u"391").GetDataItem(), 391);
  Feed("1,2,3,0.5,1.23456,0.25\r\n");
  EXPECT_EQ(driver->GetSensorValue(), 0.25);
  Start(u"100");
  Feed("1,2,3,0.5,1.23456,0.25\r\n");
  EXPECT_EQ(driver->GetSensorValue(), 0.0);
  // A run longer than the buffer without a line end is dropped, and the
  // next line is read.
  Feed(std::string(1500, 'x'));
  Feed("\n1,2,3,0.5,1,1\n");
  EXPECT_EQ(driver->GetCount(), 2);
}

}  // namespace
