/*
 * Keeps six on/off flags in file-local variables, one getter and setter pair for each, plus a
 * second getter for the VRA flag. The flags are independent, and GetVraProductCount looks at the
 * multi-product flag alone. Three further answers are constants that no setter changes.
 */
#include "foundation/settings/modules.h"

namespace {

// Values at program start, until the first evaluation of the Modules mask.
bool g_fieldRecords = false;
bool g_attributeMapping = false;
bool g_vra = false;
bool g_multiProductVra = false;
bool g_realTimeVra = true;
bool g_mapping = false;

}  // namespace

bool IsFieldRecordsModuleOn() { return g_fieldRecords; }
void SetFieldRecordsModuleOn(bool on) { g_fieldRecords = on; }

bool IsAttributeMappingModuleOn() { return g_attributeMapping; }
void SetAttributeMappingModuleOn(bool on) { g_attributeMapping = on; }

bool IsVraModuleOn() { return g_vra; }
bool IsVraEnabled() { return g_vra; }
void SetVraModuleOn(bool on) { g_vra = on; }

bool IsMultiProductVraModuleOn() { return g_multiProductVra; }
void SetMultiProductVraModuleOn(bool on) { g_multiProductVra = on; }

bool IsRealTimeVraModuleOn() { return g_realTimeVra; }
void SetRealTimeVraModuleOn(bool on) { g_realTimeVra = on; }

bool IsMappingModuleOn() { return g_mapping; }
void SetMappingModuleOn(bool on) { g_mapping = on; }

int GetVraProductCount() { return g_multiProductVra ? 2 : 1; }

bool IsRealTimeVraAvailable() { return true; }
bool IsFixedFeatureOn() { return true; }
bool FeatureOffSwitch() { return false; }

// These values repeat the initialisers at the top. A change to one list must be made in the other
// too, or a reset gives a state the program does not start in.
void ResetModuleSwitches() {
  g_fieldRecords = false;
  g_attributeMapping = false;
  g_vra = false;
  g_multiProductVra = false;
  g_realTimeVra = true;
  g_mapping = false;
}
