// A device unplugged and plugged in again is set up as at the start: the
// pseudo-terminal behind the port's name goes away for ten seconds and a new
// one comes in its place (as a udev name follows a USB adapter), and the
// device hears again what it heard when the driver first opened it.
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>

#include "devices/device_sim_test_env.h"
#include "devices/drivers/axiomatic_driver.h"
#include "devices/drivers/comspread_driver.h"
#include "devices/drivers/crop_sensor_driver.h"
#include "devices/drivers/halvard_driver.h"
#include "devices/drivers/land_manager_driver.h"
#include "devices/drivers/mid_tech_driver.h"
#include "testing/test_env.h"

namespace {

using namespace devices_test;

class DeviceReopenTest : public DeviceSimTest {};

TEST_F(DeviceReopenTest, AReturnedDeviceHearsItsStartUpAgain) {
  struct Case {
    const char* driver;
    std::function<CDeviceDriver&()> start;
  };
  const Case cases[] = {
      {"Halvard", [this]() -> CDeviceDriver& { return Start<CHalvardDriver>(); }},
      {"Verdalux crop sensor", [this]() -> CDeviceDriver& { return Start<CVerdaluxDriver>(); }},
      {"Comspread", [this]() -> CDeviceDriver& { return Start<CComspreadDriver>(); }},
      {"Axiomatic", [this]() -> CDeviceDriver& { return Start<CAxiomaticDriver>(); }},
      {"Land Manager", [this]() -> CDeviceDriver& { return Start<CLandManagerDriver>(); }},
      {"TeeJet 854", [this]() -> CDeviceDriver& { return Start<CTeeJet854Driver>(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.driver);
    // The port's name leads through a link to whichever terminal is plugged in.
    device = std::make_unique<gpstest::PtyPeer>(u"COM9:");
    ASSERT_TRUE(device->ok());
    const std::string link = testing_env::MakeTempFolder("reopen") + "/device";
    ASSERT_EQ(symlink(device->slaveName().c_str(), link.c_str()), 0);
    platform::MapCommDevice(u"COM5:", link);

    CDeviceDriver& d = c.start();
    ASSERT_TRUE(opened);
    const std::string startUp = Sent();
    ASSERT_FALSE(startUp.empty());

    // Unplugged for ten seconds: the port notices at its next poll.
    device.reset();
    ASSERT_EQ(unlink(link.c_str()), 0);
    Poll(1);
    EXPECT_TRUE(d.IsDeviceGone());
    Poll(100);
    EXPECT_TRUE(d.IsDeviceGone());

    // Plugged in again: the port opens by itself and the start-up is sent
    // again, before anything else.
    device = std::make_unique<gpstest::PtyPeer>(u"COM9:");
    ASSERT_TRUE(device->ok());
    ASSERT_EQ(symlink(device->slaveName().c_str(), link.c_str()), 0);
    Poll(CSerialPort::kReopenMs / 50 + 1);
    EXPECT_FALSE(d.IsDeviceGone());
    EXPECT_TRUE(d.IsOpen());
    EXPECT_EQ(Hex(Sent().substr(0, startUp.size())), Hex(startUp));
    driver.reset();
  }
}

// A crop sensor system that stays silent is reset (its port closed and
// opened again): when its port cannot be opened at that moment, the port
// keeps trying and the system is configured once it is back.
TEST_F(DeviceReopenTest, ACropSensorResetWhileItsPortIsGoneIsConfiguredOnceBack) {
  const std::string link = testing_env::MakeTempFolder("reopen-reset") + "/device";
  ASSERT_EQ(symlink(device->slaveName().c_str(), link.c_str()), 0);
  platform::MapCommDevice(u"COM5:", link);
  CVerdaluxDriver& d = Start<CVerdaluxDriver>();
  ASSERT_TRUE(opened);
  const std::string startUp = Sent();
  ASSERT_FALSE(startUp.empty());
  // The name goes while the open terminal stays, silent: the grace period,
  // then 15000 counted ms of silence, and the reset finds no device.
  ASSERT_EQ(unlink(link.c_str()), 0);
  Poll(620);
  EXPECT_TRUE(d.IsDeviceGone());
  EXPECT_FALSE(d.IsOpen());
  Sent();
  ASSERT_EQ(symlink(device->slaveName().c_str(), link.c_str()), 0);
  Poll(CSerialPort::kReopenMs / 50 + 1);
  EXPECT_FALSE(d.IsDeviceGone());
  EXPECT_TRUE(d.IsOpen());
  EXPECT_EQ(Sent().substr(0, startUp.size()), startUp);
}

}  // namespace
