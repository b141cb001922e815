// Start-up decisions on modules: the module switches evaluated from the
// user's Modules mask, and the guidance module's display name.
#pragma once

#include "platform/cstring.h"

// Evaluates CUserPrefs Modules into the module switches. A mask never set
// (negative) is derived from the rate-control and sensor settings and saved;
// "Mapping with Attributes" always brings "Mapping" with it (saved again).
// Run when the main view is set up and after the modules dialog stores a mask.
void ApplyModuleSettings();

// The guidance module's name: "Holmtrack", or on the Morrow and Ostrel editions
// the translation of their own name, kept from then on.
CString GetGuidanceProductName();
// Back to the built-in name (tests).
void ResetGuidanceProductName();
