// The display: headless by default. Where a display exists, Open() shows the
// screen raster 1:1 in a real window over SDL2 (X11, Wayland, or the console's
// KMS without a desktop), turns mouse and touch into stylus messages and keys
// into key messages, and repaints only what changed. While it is open, modal
// loops wait for the user instead of ending themselves.
#pragma once

namespace platform::display {

// True when a display server or a console display may be reached.
bool Available();
// Opens the window (title in UTF-8); false when no display can be opened.
bool Open(const char* title = "Plotmark");
void Close();
bool IsOpen();
// Shows what changed on the screen raster now (the message loop does it too).
void Present();
// Times the window was presented, and pixels uploaded in the last one (tests).
int PresentCount();
long LastPresentedPixels();

}  // namespace platform::display
