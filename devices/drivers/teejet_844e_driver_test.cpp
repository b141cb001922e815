// The TeeJet 844e console printing its status lines on a pseudo-terminal,
// and its raw log beside the log layer.
#include "devices/drivers/teejet_844e_driver.h"

#include <fstream>
#include <sstream>

#include "devices/device_sim_test_env.h"

namespace {

using namespace devices_test;

class TeeJet844eTest : public DeviceSimTest {
 protected:
  std::string HostFile(const char* name) {
    std::ifstream in(root_ + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(TeeJet844eTest, StatusLinesBecomeValues) {
  auto& d = Start<CTeeJet844eDriver>();
  ASSERT_TRUE(opened);
  EXPECT_EQ(d.GetLoggedValueName(), u"Flow Rate");
  EXPECT_FALSE(d.GetValueTable().HasValue(u"Target"));
  EXPECT_EQ(d.GetValueTable().GetColumn(u"Accum Volume"), u"ACCUM_VOL");
  EXPECT_EQ(d.GetStatus(), kDeviceWaiting);  // no line yet
  Reply("junk s8.5 P40 F12.3 N255 B18 A120.5 V34.2\r\n");
  EXPECT_EQ(d.GetStatus(), kDeviceOk);
  const struct {
    const char16_t* name;
    const char16_t* text;
  } expected[] = {{u"Speed", u"8.50000000"},      {u"Pressure", u"40.00000000"},
                  {u"Flow Rate", u"12.30000000"}, {u"Nozzle Bits", u"255"},
                  {u"Swath Width", u"18.00000000"}, {u"Accum Volume", u"120.50000000"},
                  {u"Accum Area", u"34.20000000"}};
  for (const auto& e : expected) EXPECT_EQ(Text(e.name), e.text) << platform::ToUtf8(e.name);
  // Other orders by letter; a line of six tokens is dropped; an unknown
  // letter is ignored, and so is an eighth token.
  Reply("s2 V1 x9 f3 p4 n5.9 b6 a7\r\ns1 p1 f1 n1 b1 a1\r\n");
  EXPECT_EQ(Value(u"Speed"), 2.0);
  EXPECT_EQ(Value(u"Accum Area"), 1.0);
  EXPECT_EQ(Text(u"Nozzle Bits"), u"5");
  EXPECT_EQ(Value(u"Accum Volume"), 120.5);
  // Nozzle bits beyond a word, or no number, leave the last bits.
  Reply("s1 p1 f3 n1e300 b1 a1 v1\r\ns1 p1 f3 nnan b1 a1 v1\r\ns1 p1 f3 n-inf b1 a1 v1\r\n");
  EXPECT_EQ(Text(u"Nozzle Bits"), u"5");
  // Every update publishes the last values again.
  d.GetValueTable().ResetToDefaults(false);
  d.Update(false);
  EXPECT_EQ(Value(u"Flow Rate"), 3.0);
  EXPECT_EQ(Sent(), "");  // the console is never written to
}

TEST_F(TeeJet844eTest, AFloodDoesNotDeafen) {
  auto& d = Start<CTeeJet844eDriver>();
  device->Send("s" + std::string(400, '1'));
  Poll(3);
  Reply("s1 p2 f3 n4 b5 a6 v7\r\n");
  EXPECT_EQ(Value(u"Flow Rate"), 3.0);
  EXPECT_EQ(d.GetBufferFill(), 0);
}

TEST_F(TeeJet844eTest, RawLogAppendsEverythingReceived) {
  auto& d = Start<CTeeJet844eDriver>({{u"RawOutput", u"1"}});
  ASSERT_TRUE(d.OpenRawLog(CString(u"\\field")));
  EXPECT_TRUE(d.HasRawLog());
  Reply("s1 p2 f3 n4 b5 a6 v7\r\n");
  Reply("noise");
  driver.reset();
  auto& again = Start<CTeeJet844eDriver>({{u"RawOutput", u"1"}});
  ASSERT_TRUE(again.OpenRawLog(CString(u"\\field")));
  Reply("s9");
  driver.reset();
  EXPECT_EQ(HostFile("field.dbg"), "s1 p2 f3 n4 b5 a6 v7\r\nnoises9");
  // Only exactly 1 turns it on; a log that cannot be made still logs.
  auto& off = Start<CTeeJet844eDriver>({{u"RawOutput", u"2"}});
  EXPECT_TRUE(off.OpenRawLog(CString(u"\\other")));
  EXPECT_FALSE(off.HasRawLog());
  auto& nowhere = Start<CTeeJet844eDriver>({{u"RawOutput", u"1"}});
  EXPECT_TRUE(nowhere.OpenRawLog(CString(u"\\missing\\folder\\log")));
  EXPECT_FALSE(nowhere.HasRawLog());
}

}  // namespace
