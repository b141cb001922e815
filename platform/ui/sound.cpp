/*
 * Counts each beep and, while an audio device is open, builds a tone for it and queues it as
 * 16-bit mono samples. One mutex-guarded state holds the count, the recent types and the device
 * id, and a non-zero id is what marks the sound as enabled. SDL is reached through pointers bound
 * at run time. Enable stores a device id only after that binding succeeded, so code that has seen
 * a device uses LoadAudio() without a null check.
 */
#include "platform/ui/sound.h"

#include <SDL2/SDL.h>
#include <dlfcn.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

#include "platform/window.h"

namespace platform::detail {
void* SdlLibrary();  // display.cpp: the SDL2 library, loaded on first use
}

namespace {

// One list produces both the pointer members and their binding, so a function added here gets
// both.
#define PLOTMARK_SDL_AUDIO_FUNCTIONS(X) \
  X(SDL_InitSubSystem) \
  X(SDL_QuitSubSystem) \
  X(SDL_OpenAudioDevice) \
  X(SDL_CloseAudioDevice) \
  X(SDL_PauseAudioDevice) \
  X(SDL_QueueAudio) \
  X(SDL_GetQueuedAudioSize)

struct SdlAudio {
#define PLOTMARK_SDL_MEMBER(name) decltype(&::name) name = nullptr;
  PLOTMARK_SDL_AUDIO_FUNCTIONS(PLOTMARK_SDL_MEMBER)
#undef PLOTMARK_SDL_MEMBER
};

const SdlAudio* LoadAudio() {
  // The result is kept for the whole run, a failure included: once this has returned null, it does
  // so on later calls too.
  static const SdlAudio* loaded = []() -> const SdlAudio* {
    void* handle = platform::detail::SdlLibrary();
    if (!handle) return nullptr;
    static SdlAudio a;
    bool all = true;
#define PLOTMARK_SDL_BIND(name) \
  all = all && (a.name = reinterpret_cast<decltype(a.name)>(dlsym(handle, #name))) != nullptr;
    PLOTMARK_SDL_AUDIO_FUNCTIONS(PLOTMARK_SDL_BIND)
#undef PLOTMARK_SDL_BIND
    return all ? &a : nullptr;
  }();
  return loaded;
}

constexpr int kSampleRate = 22050;
constexpr size_t kKeptBeeps = 1024;

struct SoundState {
  std::mutex mutex;
  int count = 0;
  std::vector<UINT> beeps;  // the newest kKeptBeeps
  SDL_AudioDeviceID device = 0;
};

// The object is never deleted, so it stays usable while other static objects are destroyed at
// exit.
SoundState& State() {
  static auto* state = new SoundState;
  return *state;
}

// A sine tone with 5 ms fades, so that it starts and ends without a click.
std::vector<std::int16_t> MakeTone(platform::sound::Tone tone) {
  // For 120 ms this gives 22050 * 120 / 1000 = 2646 samples, and the fade below is 110 samples
  // long.
  const int count = kSampleRate * tone.milliseconds / 1000;
  const int fade = kSampleRate * 5 / 1000;
  std::vector<std::int16_t> samples(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    double gain = 1.0;
    if (i < fade) gain = static_cast<double>(i) / fade;
    if (count - 1 - i < fade) gain = static_cast<double>(count - 1 - i) / fade;
    const double phase = 2.0 * 3.141592653589793 * tone.frequency * i / kSampleRate;
    samples[static_cast<size_t>(i)] = static_cast<std::int16_t>(std::lround(9000.0 * gain * std::sin(phase)));
  }
  return samples;
}

}  // namespace

BOOL MessageBeep(UINT type) {
  SoundState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  ++s.count;
  // At 1024 entries the oldest 512 go before the new one is added, leaving 513; the count is not
  // reduced.
  if (s.beeps.size() >= kKeptBeeps) s.beeps.erase(s.beeps.begin(), s.beeps.begin() + kKeptBeeps / 2);
  s.beeps.push_back(type);
  if (s.device) {
    const std::vector<std::int16_t> samples = MakeTone(platform::sound::ToneOf(type));
    // The length is in bytes: 2646 samples are 5292. SDL copies the data, so the local vector may
    // go out of scope.
    LoadAudio()->SDL_QueueAudio(s.device, samples.data(), static_cast<Uint32>(samples.size() * sizeof(std::int16_t)));
  }
  return TRUE;
}

namespace platform {

int BeepCount() {
  std::lock_guard<std::mutex> lock(State().mutex);
  return State().count;
}

std::vector<UINT> BeepTypes() {
  std::lock_guard<std::mutex> lock(State().mutex);
  return State().beeps;
}

namespace sound {

Tone ToneOf(UINT type) {
  switch (type) {
    case 0xFFFFFFFF: return Tone{1000, 80};  // the simple beep
    case MB_ICONHAND: return Tone{440, 200};
    case MB_ICONQUESTION: return Tone{660, 120};
    case MB_ICONEXCLAMATION: return Tone{740, 150};
    default: return Tone{880, 120};  // MB_OK, MB_ICONASTERISK and the rest
  }
}

bool Enable() {
  SoundState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.device) return true;
  const SdlAudio* a = LoadAudio();
  if (!a || a->SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  SDL_AudioSpec want{};
  want.freq = kSampleRate;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = 512;
  SDL_AudioSpec have{};
  // The 0 for allowed changes makes SDL convert from the wanted format, so MakeTone's rate holds
  // on other hardware. Without a callback the device takes queued audio.
  s.device = a->SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (!s.device) {
    // Balances the successful SDL_InitSubSystem, as SDL counts these calls.
    a->SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  // SDL opens a device paused; queued tones would not play without this.
  a->SDL_PauseAudioDevice(s.device, 0);
  return true;
}

void Disable() {
  SoundState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!s.device) return;
  LoadAudio()->SDL_CloseAudioDevice(s.device);
  LoadAudio()->SDL_QuitSubSystem(SDL_INIT_AUDIO);
  s.device = 0;
}

bool IsEnabled() {
  std::lock_guard<std::mutex> lock(State().mutex);
  return State().device != 0;
}

bool WaitUntilPlayed(int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(State().mutex);
      // The lock is dropped before the sleep, so beeps can still be queued meanwhile. The queue is
      // looked at before the deadline, so a timeout of 0 still checks once.
      if (!State().device || LoadAudio()->SDL_GetQueuedAudioSize(State().device) == 0) return true;
    }
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace sound
}  // namespace platform
