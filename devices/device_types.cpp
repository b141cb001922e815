/*
 * Maps a device type number to its fixed properties and to a factory for its driver. One table
 * holds a row per type; Row finds the row by position, and the lookup, property and creation
 * functions go through it, so a number out of range yields null or false instead of a read past
 * the table. The setup sheet's three list orders are kept apart from the table and must agree with
 * its list column. The tables are constant and the functions keep no state, so calls may come in
 * any order.
 */
#include "devices/device_types.h"

#include "devices/drivers/al2000_driver.h"
#include "devices/drivers/amazone_driver.h"
#include "devices/drivers/axiomatic_driver.h"
#include "devices/drivers/bogballe_driver.h"
#include "devices/drivers/comspread_driver.h"
#include "devices/drivers/crop_circle_driver.h"
#include "devices/drivers/crop_sensor_driver.h"
#include "devices/drivers/dgh_counter_driver.h"
#include "devices/drivers/djfau_driver.h"
#include "devices/drivers/em38_driver.h"
#include "devices/drivers/farmscan_driver.h"
#include "devices/drivers/fenlow_driver.h"
#include "devices/drivers/grainscan_driver.h"
#include "devices/drivers/halvard_driver.h"
#include "devices/drivers/hardi_driver.h"
#include "devices/drivers/hiniker_driver.h"
#include "devices/drivers/john_blue_driver.h"
#include "devices/drivers/kverneland_driver.h"
#include "devices/drivers/land_manager_driver.h"
#include "devices/drivers/lhagro_driver.h"
#include "devices/drivers/loup_yield_driver.h"
#include "devices/drivers/micro_trak_driver.h"
#include "devices/drivers/micro_trak_yield_driver.h"
#include "devices/drivers/mid_tech_driver.h"
#include "devices/drivers/orlan_driver.h"
#include "devices/drivers/xlink_driver.h"
#include "devices/drivers/rts_onoff_driver.h"
#include "devices/drivers/spraystar_driver.h"
#include "devices/drivers/squibb_taylor_driver.h"
#include "devices/drivers/step_rate_drivers.h"
#include "devices/drivers/teejet_844_driver.h"
#include "devices/drivers/teejet_844e_driver.h"
#include "devices/drivers/vaaderstad_driver.h"
#include "devices/drivers/veris_ec_driver.h"
#include "devices/generic_driver.h"

namespace {

using DriverMaker = CDeviceDriver* (*)(CLayer* logLayer);

// The factory for drivers with a default constructor. The layer parameter is there so that the
// function fits DriverMaker and can share a table column with MakeWithLayer; its value is dropped.
// The new object belongs to whoever called the factory.
template <typename T>
CDeviceDriver* Make(CLayer*) {
  return new T;
}

// Drivers that need the log layer.
template <typename T>
CDeviceDriver* MakeWithLayer(CLayer* logLayer) {
  // Type 28 takes this path. The layer pointer goes to the constructor as it came, null included.
  return new T(logLayer);
}

struct DeviceTypeRow {
  DeviceTypeInfo info;
  // In the table, requiresControl goes with list C and sensorOnly with list S, so no type has
  // both; cropSensor is set for 32 and 43, which are sensorOnly as well. Nothing checks this at
  // compile time, so a new row has to keep the columns in step.
  bool requiresControl, sensorOnly, cropSensor;
  DriverMaker make;  // null while the driver is not built
};

// Plain ints, as DeviceTypeInfo::list is an int. B is 3, the sum of S (1) and C (2).
constexpr int S = kListSensors, C = kListControllers, B = kListBoth, N = kListNone;

// Type 19's maker is chosen by the model (CreateDeviceDriver).
const DeviceTypeRow kTypes[kLastDeviceType] = {
    {{1, u"Rawson", B, 1, u"CRawsonDriver"}, false, false, false, &Make<CRawsonDriver>},
    {{2, nullptr, N, 1, u"CRawsonDriver"}, false, false, false, &Make<CRawsonDriver>},
    {{3, u"Amazone Amatron II", C, 3, u"CAmatronIIDriver"}, true, false, false, &Make<CAmatronIIDriver>},
    {{4, u"Bogballe", C, 4, u"CBogballeDriver"}, true, false, false, &Make<CBogballeDriver>},
    {{5, u"Dickey-john Land Manager", B, 5, u"CLandManagerDriver"}, false, false, false, &Make<CLandManagerDriver>},
    {{6, u"Hiniker", B, 6, u"CHinikerDriver"}, false, false, false, &Make<CHinikerDriver>},
    {{7, u"Kverneland", B, 7, u"CKvernelandDriver"}, false, false, false, &Make<CKvernelandDriver>},
    {{8, u"LH-Agro", B, 8, u"CLhAgroDriver"}, false, false, false, &Make<CLhAgroDriver>},
    {{9, u"New Leader", B, 9, u"CRawsonDriver"}, false, false, false, &Make<CRawsonDriver>},
    {{10, nullptr, N, 9, u"CRawsonDriver"}, false, false, false, &Make<CRawsonDriver>},
    {{11, u"Mid-Tech", B, 11, u"CMidTechDriver"}, false, false, false, &Make<CMidTechDriver>},
    {{12, nullptr, N, 11, u"CMidTechDriver"}, false, false, false, &Make<CMidTechDriver>},
    {{13, u"Halvard", B, 13, u"CHalvardDriver"}, false, false, false, &Make<CHalvardDriver>},
    {{14, nullptr, N, 13, u"CHalvardDriver"}, false, false, false, &Make<CHalvardDriver>},
    {{15, nullptr, N, 13, u"CHalvardDriver"}, false, false, false, &Make<CHalvardDriver>},
    {{16, nullptr, N, 13, u"CHalvardDriver"}, false, false, false, &Make<CHalvardDriver>},
    {{17, nullptr, N, 13, u"CHalvardDriver"}, false, false, false, &Make<CHalvardDriver>},
    {{18, nullptr, N, 0, nullptr}, false, false, false, nullptr},
    {{19, u"TeeJet", B, 19, u"CTeeJet844Driver"}, false, false, false, nullptr},
    {{20, u"Micro-Trak", B, 20, u"CMicroTrakDriver"}, false, false, false, &Make<CMicroTrakDriver>},
    {{21, u"Fenlow", B, 21, u"CFenlowDriver"}, false, false, false, &Make<CFenlowDriver>},
    {{22, u"RTS On/Off", B, 22, u"CRtsOnOffDriver"}, false, false, false, &Make<CRtsOnOffDriver>},
    {{23, u"Axiomatic", B, 23, u"CAxiomaticDriver"}, false, false, false, &Make<CAxiomaticDriver>},
    {{24, u"EM38", S, 24, u"CEm38Driver"}, false, true, false, &Make<CEm38Driver>},
    {{25, u"Veris 3-Speed", B, 25, u"CVeris3SpeedDriver"}, false, false, false, &Make<CVeris3SpeedDriver>},
    {{26, u"Micro-Trak Yield", S, 26, u"CMicroTrakYieldDriver"}, false, true, false, &Make<CMicroTrakYieldDriver>},
    {{27, u"Hardi International", B, 27, u"CHardiDriver"}, false, false, false, &Make<CHardiDriver>},
    {{28, u"DGH Counter", S, 28, u"CDghCounterDriver"}, false, true, false, &MakeWithLayer<CDghCounterDriver>},
    {{29, u"Farm Scan", B, 29, u"CFarmScanDriver"}, false, false, false, &Make<CFarmScanDriver>},
    {{30, u"Squibb-Taylor", C, 30, u"CSquibbTaylorDriver"}, true, false, false, &Make<CSquibbTaylorDriver>},
    {{31, u"Grain Scan", S, 31, u"CGrainScanDriver"}, false, true, false, &Make<CGrainScanDriver>},
    {{32, u"Verdalux", S, 32, u"CVerdaluxDriver"}, false, true, true, &Make<CVerdaluxDriver>},
    {{33, u"John Blue", B, 33, u"CJohnBlueDriver"}, false, false, false, &Make<CJohnBlueDriver>},
    {{34, u"Amazone Amatron+", B, 34, u"CAmatronPlusDriver"}, false, false, false, &Make<CAmatronPlusDriver>},
    {{35, u"Veris EC", S, 35, u"CVerisEcDriver"}, false, true, false, &Make<CVerisEcDriver>},
    {{36, u"Hardi Mustang", B, 36, u"CMicroTrakDriver"}, false, false, false, &Make<CMicroTrakDriver>},
    {{37, u"AL2000 Yield", S, 37, u"CAl2000Driver"}, false, true, false, &Make<CAl2000Driver>},
    {{38, u"Vaaderstad", B, 38, u"CVaaderstadDriver"}, false, false, false, &Make<CVaaderstadDriver>},
    {{39, u"Orlan Kitewing", C, 39, u"CKitewingDriver"}, true, false, false, &Make<CKitewingDriver>},
    {{40, nullptr, N, 0, nullptr}, false, false, false, nullptr},
    {{41, u"Orlan Ardentis", C, 41, u"CArdentisDriver"}, true, false, false, &Make<CArdentisDriver>},
    {{42, u"Eagle XLink", B, 42, u"CXLinkDriver"}, false, false, false, &Make<CXLinkDriver>},
    {{43, u"Crop Circle", S, 43, u"CCropCircleDriver"}, false, true, true, &Make<CCropCircleDriver>},
    {{44, u"Loup/RDS Yield", S, 44, u"CLoupYieldDriver"}, false, true, false, &Make<CLoupYieldDriver>},
    {{45, u"DJF/AU", C, 45, u"CDjfAuDriver"}, true, false, false, &Make<CDjfAuDriver>},
    {{46, u"Comspread", B, 46, u"CComspreadDriver"}, false, false, false, &Make<CComspreadDriver>},
    {{47, u"Zeltex", S, 47, u"CZeltexDriver"}, false, true, false, &Make<CZeltexDriver>},
    {{48, u"Greenstar II SprayStar", B, 48, u"CSprayStarDriver"}, false, false, false, &Make<CSprayStarDriver>},
    {{49, u"Greenstar Europe", B, 49, u"CLhAgroDriver"}, false, false, false, &Make<CLhAgroDriver>},
    {{50, u"Generic", B, 50, u"CGenericDriver"}, false, false, false, &Make<CGenericDriver>},
};

const DeviceTypeRow* Row(int type) {
  // Type 1 maps to index 0 and type 50 to index 49. Raising kLastDeviceType without adding a row
  // would leave a zero-filled row at the end that passes this test but has type 0 and no maker.
  if (type < kFirstDeviceType || type > kLastDeviceType) return nullptr;
  return &kTypes[type - 1];
}

// The TeeJet models: "854", "844e" and, for anything else, the 844.
DriverMaker TeeJetMaker(const CString& model) {
  if (model == u"854") return &Make<CTeeJet854Driver>;
  if (model == u"844e") return &Make<CTeeJet844eDriver>;
  // An empty model lands here too. This is the class that type 19's row names.
  return &Make<CTeeJet844Driver>;
}

}  // namespace

// The orders hold type numbers, not table indexes, and cover exactly the types with the matching
// list value: ten S here, six C and 25 B below. A type that gets a list entry in the table needs a
// place here as well, with the array size changed in the header too.
const int kSensorListOrder[10] = {43, 32, 37, 28, 24, 31, 26, 44, 35, 47};
const int kControllerListOrder[6] = {3, 4, 39, 41, 45, 30};
// This order is neither numeric nor alphabetical, so sorting it would change the order of the
// entries in the sheet.
const int kBothListOrder[25] = {1, 38, 5, 8, 9, 11, 13, 19, 6, 20, 36, 33, 34, 21, 22, 23, 25, 7, 27, 29, 42, 46, 48, 50, 49};

// The result points into the static table: it stays valid and must not be deleted. A non-null
// result does not promise a name or a driver, since type 18 has a row with both null.
const DeviceTypeInfo* FindDeviceType(int type) {
  const DeviceTypeRow* row = Row(type);
  return row ? &row->info : nullptr;
}

bool RequiresVraControl(int type) {
  const DeviceTypeRow* row = Row(type);
  // The null test must come first: types 0 and 51 have no row and answer false.
  return row && row->requiresControl;
}

// Not the opposite of RequiresVraControl: for type 1, offered in both lists, the two are false.
bool IsSensorOnlyType(int type) {
  const DeviceTypeRow* row = Row(type);
  return row && row->sensorOnly;
}

bool IsCropSensorType(int type) {
  const DeviceTypeRow* row = Row(type);
  return row && row->cropSensor;
}

CDeviceDriver* CreateDeviceDriver(int type, const CString& model, CLayer* logLayer) {
  const DeviceTypeRow* row = Row(type);
  if (!row) return nullptr;
  // Row 19 has a null maker, so the model must be looked at before the null test below; otherwise
  // a TeeJet would get no driver. Other types ignore the model.
  DriverMaker make = type == 19 ? TeeJetMaker(model) : row->make;
  return make ? make(logLayer) : nullptr;
}
