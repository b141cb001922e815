// Beeps. MessageBeep records every beep (tests read them here) and, while the
// sound is enabled, plays a short tone on the default audio device through
// SDL2, which is loaded only when the sound is first enabled. Opening the
// display enables the sound; a machine without an audio device keeps
// recording beeps silently.
#pragma once

#include <vector>

#include "platform/types.h"

namespace platform {

// Beeps since the start of the run, and the types of the newest (at least
// the last 512) in order.
int BeepCount();
std::vector<UINT> BeepTypes();

namespace sound {

// Opens the default audio device; false (and the sound stays off) when SDL2
// or an audio device is missing.
bool Enable();
// Closes the audio device; beeps are only recorded from now on.
void Disable();
bool IsEnabled();
// Waits until every queued tone has been handed to the device, at most the
// given time; true when nothing is left to play.
bool WaitUntilPlayed(int timeoutMs);

// The tone of a beep type: frequency in Hz and length in milliseconds.
struct Tone {
  int frequency;
  int milliseconds;
};
Tone ToneOf(UINT type);

}  // namespace sound
}  // namespace platform
