/*
 * Checks the lightbar's display words bit by bit and its sentences as exact text. A capture
 * function takes the place of the real sender and collects whatever would go on the wire, so a
 * test can compare a whole exchange, including the calls that must send nothing. Within a test the
 * calls build on each other's state, so their order matters.
 */
#include "guidance/engine/lightbar_output.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

namespace {

// Global because the sender is a plain function pointer and cannot carry a target object with it.
std::string g_wire;
// Appends, so that several calls, such as prefix and line, read as one stream.
void Capture(const char* bytes, int count) { g_wire.append(bytes, static_cast<std::size_t>(count)); }

double Rad(double degrees) { return degrees * std::numbers::pi / 180.0; }

// The checksum as any NMEA tool computes it: XOR of the bytes between "$" and "*".
unsigned Checksum(const std::string& sentence) {
  unsigned x = 0;
  // Starts after the "$" and stops at the "*", so it can be given a finished sentence.
  for (std::size_t i = 1; i < sentence.size() && sentence[i] != '*'; ++i) x ^= static_cast<unsigned char>(sentence[i]);
  return x;
}

// Google Test builds a new fixture for each test, so out_ starts with no LED scale, no guidance
// mode and blank text. g_wire outlives the fixture and has to be cleared in SetUp.
class LightbarOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_wire.clear();
    out_.SetSender(Capture);
  }
  CLightbarOutput out_;
};

TEST_F(LightbarOutputTest, TextLightsSegmentsAndKeepsMarks) {
  // Mode 3 sets all six marks, so the text written next would show if it overwrote one.
  out_.SetIndicatorMode(3);
  out_.SetText(0, "SETA  ");
  EXPECT_STREQ(out_.GetText(), "SETA  ");
  EXPECT_EQ(out_.Word(0) & 0x3FFF, LightbarSegments('S'));
  EXPECT_EQ((out_.Word(0) >> 16) & 0x3FFF, LightbarSegments('E'));
  EXPECT_EQ(out_.Word(1) & 0x3FFF, 0x1201u);  // T
  EXPECT_EQ(out_.Word(3) & 0x3FFF, 0x00F7u);  // A
  EXPECT_EQ(out_.Word(4) & 0x3FFF, 0u);
  EXPECT_TRUE(out_.Word(0) & (1u << 14));  // marks stay
  // "ABC" at 4: A and B light positions 4 and 5, C is dropped, the text stays.
  out_.SetText(4, "ABC");
  EXPECT_STREQ(out_.GetText(), "SETA  ");
  EXPECT_EQ((out_.Word(3) >> 16) & 0x3FFF, 0x00F7u);
  EXPECT_EQ(out_.Word(4) & 0x3FFF, 0x128Fu);
  // Lower case and control characters show blank.
  out_.SetText(0, "a\t");
  // 'a' is 97 and tab is 9, both outside the table's 32 to 95.
  EXPECT_EQ(out_.Word(0) & 0x3FFF, 0u);
  EXPECT_EQ((out_.Word(0) >> 16) & 0x3FFF, 0u);
  out_.SetTextW(0, u"NO GPS");
  EXPECT_STREQ(out_.GetText(), "NO GPS");
}

// The bar rows show the mirrored filling, left from the low bit and right from the high bit, and
// that 9 is limited to 8. The dimming rows show rounding down (229.5 gives 229) and limits at both
// ends.
TEST_F(LightbarOutputTest, BarsIndicatorsAndDimming) {
  struct {
    int n;
    std::uint32_t left, right;
  } bars[] = {{0, 0, 0}, {1, 0x01, 0x80}, {2, 0x03, 0xC0}, {8, 0xFF, 0xFF}, {9, 0xFF, 0xFF}};
  for (const auto& b : bars) {
    out_.SetLeftBar(b.n);
    out_.SetRightBar(b.n);
    EXPECT_EQ((out_.Word(2) >> 16) & 0xFF, b.left) << b.n;
    EXPECT_EQ((out_.Word(1) >> 16) & 0xFF, b.right) << b.n;
  }
  out_.SetLeftHeading(1);
  out_.SetRightHeading(2);
  EXPECT_EQ((out_.Word(2) >> 24) & 0x1F, 0x01u);
  EXPECT_EQ((out_.Word(1) >> 24) & 0x1F, 0x18u);
  struct {
    int percent;
    std::uint32_t dimming;
  } dims[] = {{100, 0}, {50, 127}, {10, 229}, {0, 255}, {120, 0}, {-5, 255}};
  for (const auto& d : dims) {
    out_.SetBrightness(d.percent);
    EXPECT_EQ((out_.Word(2) >> 3) & 0xFF, d.dimming) << d.percent;
  }
  out_.SetIndicatorMode(5);
  EXPECT_TRUE(out_.Word(0) & (1u << 14));
  EXPECT_TRUE(out_.Word(0) & (1u << 30));
  EXPECT_FALSE(out_.Word(1) & (1u << 14));
  EXPECT_FALSE(out_.Word(3) & (1u << 14));
  EXPECT_TRUE(out_.Word(3) & (1u << 30));
  // 9 is not a known mode, so the marks left by mode 5 must go out.
  out_.SetIndicatorMode(9);
  EXPECT_FALSE(out_.Word(0) & (1u << 30));
}

TEST_F(LightbarOutputTest, LedsFromErrorAndThresholds) {
  out_.SetLedsFromError(0.0, Rad(1.0));
  EXPECT_EQ((out_.Word(1) >> 16) & 0xFF, 0u);
  EXPECT_EQ((out_.Word(2) >> 16) & 0xFF, 0u);
  EXPECT_EQ((out_.Word(1) >> 24) & 0x1F, 0x10u);  // 1 degree right: level 1
  // The LED scale is still 0 here, so even a tiny error lights all eight.
  out_.SetLedsFromError(-0.001, Rad(-15.0));
  EXPECT_EQ((out_.Word(2) >> 16) & 0xFF, 0xFFu);  // no scale: all eight
  EXPECT_EQ((out_.Word(2) >> 24) & 0x1F, 0x1Fu);  // 15 degrees: level 5
  EXPECT_EQ((out_.Word(1) >> 24) & 0x1F, 0u);
  // The left heading bar must still show the -15 degrees of the call before.
  out_.SetLedsFromError(0.001, 999.0);  // heading bars left as they are
  EXPECT_EQ((out_.Word(2) >> 24) & 0x1F, 0x1Fu);
  out_.SetLedScale(0.01);
  // 0.005 / 0.01 * 9 is 4.5, cut to 4 lights, which the right bar shows as 0xF0.
  out_.SetLedsFromError(0.005, 0.0);  // 4.5 steps
  EXPECT_EQ((out_.Word(1) >> 16) & 0xFF, 0xF0u);

  const double thresholds[8] = {0.1, 0.2, 0.4, 0.6, 0.8, 1.0, 1.5, 2.0};
  // Dividing by 1852 turns metres into nautical miles. 0.5 m lies between the third threshold,
  // 0.4, and the fourth, 0.6.
  out_.SetLedsFromThresholds(0.5 / 1852.0, thresholds, 0.0, false);
  EXPECT_EQ((out_.Word(1) >> 16) & 0xFF, 0xE0u);  // level 3 on the right
  out_.SetLedsFromThresholds(0.5 / 1852.0, thresholds, 0.0, true);
  EXPECT_EQ((out_.Word(2) >> 16) & 0xFF, 0x07u);
  // Cleared first, so that the 7 read below can only come from the level 0 call.
  out_.SetCentreLights(0);
  out_.SetLedsFromThresholds(0.01 / 1852.0, thresholds, 0.0, false);
  EXPECT_EQ(out_.Word(2) & 7u, 7u);
}

// In the expected frame, 6 is the "1" at position 2, the low byte of word 1. 248 and 3 are the
// dimming 127 shifted left by 3: 1016 is 3 * 256 + 248. The second SendDisplay must add nothing.
TEST_F(LightbarOutputTest, DisplayFrameOnlyWhenChanged) {
  out_.SetBrightness(50);
  out_.SetText(0, "  1");
  out_.SendDisplay(false);
  out_.SendDisplay(false);
  EXPECT_EQ(g_wire, "$PQZTS,LBX,DSP,0,0,0,0,6,0,0,0,248,3,0,0,0,0,0,0,0,0\r\n");
  g_wire.clear();
  out_.ForceResend();
  out_.SendDisplay(false);
  EXPECT_EQ(g_wire, "$PQZTS,LBX,DSP,0,0,0,0,6,0,0,0,248,3,0,0,0,0,0,0,0,0\r\n");
  // The dimming of 50 percent (127) sits in bits 3-10 of word 2.
  EXPECT_EQ((out_.Word(2) >> 3) & 0xFF, 127u);
}

// The first three calls come before SetGuidanceMode1 and must leave the wire empty. The points
// cover all four hemisphere letters and the zero padding: 7 degrees east becomes 00700.000000.
TEST_F(LightbarOutputTest, GuidancePointsAndModes) {
  out_.SendGuidancePoint0(Rad(45.5), Rad(-93.25));
  out_.ResetGuidanceLine();
  out_.SetGuidanceMode0();
  EXPECT_EQ(g_wire, "");
  out_.SetGuidanceMode1();
  out_.SendGuidancePoint0(Rad(45.5), Rad(-93.25));
  out_.SendGuidancePoint2(Rad(-12.1), Rad(7.0));
  out_.ResetGuidanceLine();
  out_.SetGuidanceMode0();
  EXPECT_EQ(g_wire,
            "$PQZTS,LBX,SGM,1\r\n"
            "$PQZTS,LBX,SGP,0,4530.000000,N,09315.000000,W\r\n"
            "$PQZTS,LBX,SGP,2,1206.000000,S,00700.000000,E\r\n"
            "$PQZTS,LBX,RGL\r\n"
            "$PQZTS,LBX,SGM,0\r\n");
  g_wire.clear();
  out_.SetPrefix("#1");
  out_.Send("X\r\n");
  EXPECT_EQ(g_wire, "#1X\r\n");
}

// The fields are compared as text up to and including the "*", and the rest against a checksum
// worked out by this file's own function.
TEST(LightbarSentencesTest, ReportsCarryTheirChecksum) {
  struct {
    std::string sentence, fields;
  } cases[] = {
      {FormatCrossTrackReport(-0.004, 0.0), "$PQZTR,LBX,GER,-0.00,+0.0*"},
      {FormatCrossTrackReport(0.0, Rad(-2.25)), "$PQZTR,LBX,GER,+0.00,-2.2*"},
      {FormatCrossTrackReport(12.345, Rad(10.0)), "$PQZTR,LBX,GER,+12.35,+10.0*"},
      {FormatVelocityReport(5.0 * 1.944, 270.0), "$PQZTR,LBX,VCT,9.720000,270.000000*"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(c.sentence.compare(0, c.fields.size(), c.fields), 0) << c.sentence;
    char tail[8];
    std::snprintf(tail, sizeof tail, "%X\r\n", Checksum(c.sentence));
    EXPECT_EQ(c.sentence.substr(c.fields.size()), tail) << c.sentence;
  }
  // A checksum below 0x10 has one digit.
  EXPECT_EQ(FinishReportSentence("$AB"), "$AB*3\r\n");
}

// Lights 0 and 13 are tried one at a time to pin the mapping: light 0 is bit 6 (0x40) and light 13
// is bit 13 (0x2000), each added to the fixed 0xC000.
TEST(LightbarSentencesTest, BeamrowMask) {
  std::uint8_t lights[14] = {};
  EXPECT_EQ(FormatLightbarLeds(lights), "$PQZTS,LBL,C000\r\n");
  lights[0] = 1;
  EXPECT_EQ(FormatLightbarLeds(lights), "$PQZTS,LBL,C040\r\n");
  lights[0] = 0;
  lights[13] = 1;
  EXPECT_EQ(FormatLightbarLeds(lights), "$PQZTS,LBL,E000\r\n");
  lights[13] = 0;
  lights[0] = lights[7] = 1;  // the two centre-most lights
  EXPECT_EQ(FormatLightbarLeds(lights), "$PQZTS,LBL,C0C0\r\n");
}

}  // namespace
