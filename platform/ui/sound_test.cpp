// Beeps are recorded always and heard through SDL2's audio where a device
// opens; SDL's own disk driver stands in for a sound card and writes what
// would be played to a file, which is read back here.
#include "platform/ui/sound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/window.h"
#include "testing/test_env.h"

TEST(Sound, BeepsAreRecordedWithTheirTypes) {
  const int before = platform::BeepCount();
  MessageBeep(0);
  MessageBeep(0xFFFFFFFF);
  EXPECT_EQ(platform::BeepCount(), before + 2);
  const std::vector<UINT> types = platform::BeepTypes();
  ASSERT_GE(types.size(), 2u);
  EXPECT_EQ(types[types.size() - 2], 0u);
  EXPECT_EQ(types.back(), 0xFFFFFFFFu);
}

TEST(Sound, ABeepPlaysItsToneOnTheAudioDevice) {
  const std::string folder = testing_env::MakeTempFolder("sound");
  const std::string file = folder + "/beep.raw";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  setenv("SDL_DISKAUDIODELAY", "1", 1);
  ASSERT_TRUE(platform::sound::Enable()) << "SDL2's disk audio driver did not open";
  MessageBeep(0);
  EXPECT_TRUE(platform::sound::WaitUntilPlayed(3000));
  platform::sound::Disable();
  unsetenv("SDL_AUDIODRIVER");
  unsetenv("SDL_DISKAUDIOFILE");
  unsetenv("SDL_DISKAUDIODELAY");

  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int> samples;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    samples.push_back(static_cast<std::int16_t>(static_cast<unsigned char>(bytes[i]) |
                                                (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  // The tone: its loud samples and their sign changes give its length and pitch.
  size_t first = samples.size(), last = 0;
  for (size_t i = 0; i < samples.size(); ++i)
    if (std::abs(samples[i]) > 1000) {
      first = std::min(first, i);
      last = i;
    }
  ASSERT_LT(first, last) << "no tone in " << samples.size() << " samples";
  int crossings = 0;
  for (size_t i = first + 1; i <= last; ++i) crossings += (samples[i - 1] < 0) != (samples[i] < 0);
  const platform::sound::Tone tone = platform::sound::ToneOf(0);
  const double seconds = static_cast<double>(last - first) / 22050.0;
  EXPECT_NEAR(seconds, tone.milliseconds / 1000.0, 0.015);
  EXPECT_NEAR(crossings / 2.0 / seconds, tone.frequency, tone.frequency * 0.05);
}
