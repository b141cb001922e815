// Module switches: which of the program's modules are on.
//
// Plain process-wide flags, set from the user's Modules mask when the main
// view is set up (ApplyModuleSettings) and read by every subsystem before it
// offers a module's screens, menu items and behaviour. Until the first
// evaluation only the Real-Time VRA switch is on.
#pragma once

// Bits of the CUserPrefs Modules mask.
constexpr int kModuleFieldRecords = 1 << 0;
constexpr int kModuleAttributeMapping = 1 << 1;
constexpr int kModuleVra = 1 << 2;
constexpr int kModuleMultiProductVra = 1 << 3;
constexpr int kModuleRealTimeVra = 1 << 4;
constexpr int kModuleMapping = 1 << 5;

bool IsFieldRecordsModuleOn();
void SetFieldRecordsModuleOn(bool on);

// "Mapping with Attributes".
bool IsAttributeMappingModuleOn();
void SetAttributeMappingModuleOn(bool on);

bool IsVraModuleOn();
bool IsVraEnabled();  // the same switch as IsVraModuleOn
void SetVraModuleOn(bool on);

bool IsMultiProductVraModuleOn();
void SetMultiProductVraModuleOn(bool on);

bool IsRealTimeVraModuleOn();
void SetRealTimeVraModuleOn(bool on);

bool IsMappingModuleOn();
void SetMappingModuleOn(bool on);

// The number of rate channels that variable-rate application drives:
// 2 with the Multi-Product VRA switch on (whatever the VRA switch says), else 1.
int GetVraProductCount();

// Fixed feature answers.
bool IsRealTimeVraAvailable();  // always true
bool IsFixedFeatureOn();        // always true
bool FeatureOffSwitch();        // always false

// Puts every switch back to its value at program start (tests).
void ResetModuleSwitches();
