// The device types: every device setup names its device by a number from 1
// to 50, which decides the driver class, the name in the setup sheet's type
// lists and three properties the variable-rate logging controller and the
// setup dialogs test.
#pragma once

#include "platform/cstring.h"

class CDeviceDriver;
class CLayer;

constexpr int kFirstDeviceType = 1;
constexpr int kLastDeviceType = 50;

// Where the setup sheet offers a type.
enum DeviceTypeList : int { kListNone = 0, kListSensors = 1, kListControllers = 2, kListBoth = 3 };

struct DeviceTypeInfo {
  int type;
  const char16_t* name;    // the name in the type lists; null for types without an entry
  int list;                // DeviceTypeList
  int shownAs;             // the type whose entry shows this one (itself when it has one; 0 none)
  const char16_t* driver;  // the driver class
};

// The row of a type; null outside 1 to 50.
const DeviceTypeInfo* FindDeviceType(int type);

// Cannot work without rate control: 3, 4, 30, 39, 41, 45.
bool RequiresVraControl(int type);
// Cannot do rate control: 24, 26, 28, 31, 32, 35, 37, 43, 44, 47.
bool IsSensorOnlyType(int type);
// Crop sensors whose reading can drive real-time rates: 32, 43.
bool IsCropSensorType(int type);

// The order in which the setup sheet's general page adds the entries.
extern const int kSensorListOrder[10];
extern const int kControllerListOrder[6];
extern const int kBothListOrder[25];

// A new driver of the type's class, or null (types 18 and 40, types outside
// 1 to 50, and types whose driver is not built). `model` is the "Model" key
// that chooses among the TeeJet drivers (type 19); `logLayer` goes to the
// drivers that need the log layer at construction.
CDeviceDriver* CreateDeviceDriver(int type, const CString& model, CLayer* logLayer);
