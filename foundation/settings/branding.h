// The edition's branding library: which library the edition uses, and the
// calls the program makes of it (splash screen, program icon, program name,
// About picture).
//
// The library is loaded only by absolute path from the program folder
// (platform/library.h), never through a search of other places. Each export
// is looked up by name; a missing export is skipped, and without a library the
// program shows no splash screen or About picture, uses its own icon and keeps
// the built-in program name.
#pragma once

#include "platform/cstring.h"
#include "platform/library.h"
#include "platform/types.h"

// The exports, plain C names, wide (UTF-16) texts.
extern "C" {
// Starts the splash screen on a thread of its own; the result is not used.
using DisplaySplashScreenProc = HANDLE (*)(const char16_t* version);
// Ends the splash screen thread; nothing when none is shown.
using RemoveSplashScreenProc = void (*)();
// The edition's program name, a constant of the library, copied at once.
using ProgramNameProc = const char16_t* (*)();
// The edition's program icon; null when it cannot be loaded.
using ProgramIconProc = struct HICON__* (*)();
// A new bitmap with the About picture and the texts drawn on it; the caller
// owns it, and it stays valid after the library is unloaded.
using AboutBitmapProc = struct HBITMAP__* (*)(const char16_t* version, const char16_t* buildDate);
}

// The program's version text, handed to the splash screen and the About picture.
inline constexpr const char16_t* kProgramVersionText = u"2012.03";

// The branding edition: a value of the product configuration that selects the
// library: none (the built-in value), 7 "PmLogoBk.dll", 8 "PmLogoSr.dll", any
// other number "PmLogo.dll". The program's start-up sets it from its
// configuration; nothing else changes it.
inline constexpr int kNoBrandingEdition = -1;
void SetBrandingEdition(int edition);
int GetBrandingEdition();

// The library file of the branding edition; empty for none.
CString GetBrandingLibraryName();

// Loads the branding edition's library from the program folder; null for
// edition none (nothing is tried) or when it does not load.
HMODULE LoadBrandingLibrary();

// At start-up, after the settings are loaded: loads the library and holds it
// for the run, starts the splash screen, and names the edition (the library's
// ProgramName becomes the program name). Returns the edition's icon, or null
// when the program's own icon 1 is to be used.
struct HICON__* StartBranding();
// The library held since StartBranding; null when none.
HMODULE GetBrandingLibrary();
// The About picture: loads the library a second time, asks for the picture
// with the version and the build's date and time ("Jan  6 2012 13:37:14") and
// unloads it again. Null without a library or export. The caller owns it.
struct HBITMAP__* GetBrandingAboutBitmap(const char16_t* buildDate);
// At exit: ends the splash screen and unloads the library.
void EndBranding();
