// The program name, the edition tests on it, and the Terravue device test.
//
// The program name is "Mobile" until the edition's branding library names the
// edition at start-up; every edition test compares the name current at the
// moment of the call, so a test made earlier answers false.
#pragma once

#include "platform/cstring.h"

// A copy of the program name.
CString GetProgramName();
// Replaces the program name (the branding loader, once at start-up).
void SetProgramName(const CString& name);
// Back to the built-in "Mobile" (tests).
void ResetProgramName();

// Edition tests, each comparing the program name without regard to case.
bool IsMorrowOrOstrelEdition();      // "MORROWGPS" or "Ostrel"
bool IsPilotlineCompanionEdition();  // "Pilotline Companion"
bool IsZephalConsoleEdition();       // "Velmora Plotmark - Zephal"
bool IsCorvaEdition();               // "Corva-Office Mobile"
bool IsTarnwellEdition();            // "Tarnwell"

// True on a Terravue handheld: its OEM information text names the product, or
// the device's Ident "OrigName" or ActiveSync "DeviceModel" begins with "Ter".
bool IsTerravueDevice();

// The device's OEM information text (empty unless set; tests and the platform
// start-up set it).
void SetOemInfoText(const CString& text);
CString GetOemInfoText();
