// Tetra, the interface-box driver: connects a GPS receiver, directly or
// through the KXB3 interface box, and serves the decoded data to up to five
// client processes (sentence history, decoded record, callbacks and window
// notifications). It loads the sentence decoder and the serial-port library
// from its own folder and binds their exports by name.
#pragma once

#include <cstdint>

#include "gpsif/parsimon/parsimon.h"
#include "platform/types.h"
#include "platform/window.h"

inline constexpr double kTetraVersion = 0.3;
inline constexpr unsigned TETRA_INTERFACE_KXB3 = 0x1;
inline constexpr unsigned TETRA_INTERFACE_BOOM_LINES = 0x2;
inline constexpr unsigned TETRA_INTERFACE_GPS_INIT = 0x8;

using TETRA_CALLBACK = void (*)();
using TETRA_PROGRESS = void (*)(const char16_t* text);

#pragma GCC visibility push(default)
extern "C" {
double TetraGetVersion();
void TetraSetInterfaceType(int bits);
int TetraGetInterfaceType();
int TetraOpen(const char16_t* port, unsigned baud);
void TetraClose();
// Whether the box is open; openedHere (when not null) tells whether this
// process opened it. One export serves both forms of the call.
bool TetraIsOpened(bool* openedHere = nullptr);
int TetraGetlnkhHandle();
int TetraGetParsimonHandle();
void TetraGetParsimonData(PARSIMON_DATA* out);
bool TetraWrite(const unsigned char* bytes, int length);
std::uint32_t TetraGetNextMessageFromHistory(char* line, int* length);
bool TetraLogNmeaErrors(const char16_t* path);
void TetraPauseSerialInput(bool pause);
void TetraSetCourseOverGroundLock(double knots);
void TetraSetAntennaHorizontalOffsets(double lateral, double foreAft);
void TetraSetAntennaTiltCorrection(double height, double zero);
void TetraSetPosPrediction(double seconds1, double seconds2);

bool TetraSetCallbackGps(TETRA_CALLBACK change, TETRA_CALLBACK periodic, unsigned intervalMs);
bool TetraSetCallbackLb5(TETRA_CALLBACK change, TETRA_CALLBACK periodic, unsigned intervalMs);
bool TetraSetCallbackSprayController(TETRA_CALLBACK change, TETRA_CALLBACK periodic, unsigned intervalMs);
bool TetraSetCallbackBoomStatus(TETRA_CALLBACK change, TETRA_CALLBACK periodic, unsigned intervalMs);
bool TetraSetCallbackWaypoint(TETRA_CALLBACK change, TETRA_CALLBACK periodic, unsigned intervalMs);
bool TetraSetCallbackGpsPos(TETRA_CALLBACK change, unsigned filter, TETRA_CALLBACK periodic, unsigned intervalMs,
                            unsigned minSpacingMs, bool rmcCountsAsVtg);
bool TetraSetCallbackAllMsgs(TETRA_CALLBACK change, TETRA_CALLBACK periodic, unsigned intervalMs);
bool TetraClearCallback(TETRA_CALLBACK change);
bool TetraSetNotificationGps(HWND wnd, UINT changeMsg, UINT periodicMsg, unsigned intervalMs);
bool TetraSetNotificationSprayController(HWND wnd, UINT changeMsg, UINT periodicMsg, unsigned intervalMs);
bool TetraSetNotificationGpsPos(HWND wnd, UINT changeMsg, unsigned filter, UINT periodicMsg, unsigned intervalMs,
                                unsigned minSpacingMs, bool rmcCountsAsVtg);
bool TetraClearNotification(HWND wnd, UINT changeMsg);

int TetraAutoSetup(char16_t* port, bool portGiven, unsigned* baud, bool unused, unsigned long timeoutMs,
                   TETRA_PROGRESS progress);
bool _TetraAutoSetupLookForKxb3At38400(char16_t* port, bool portGiven, unsigned long timeoutMs,
                                       TETRA_PROGRESS progress);

bool TetraWriteToKxb3Port(char port, const unsigned char* bytes, int length);
void TetraSetKxb3PortBaud(char port, unsigned baud);
void TetraSetBoomSenseMode(unsigned bits);
unsigned TetraGetBoomSenseMode();
void TetraSetWaypointSenseMode(unsigned mode);
unsigned TetraGetWaypointSenseMode();
void TetraSetBoomStatus(unsigned bits);
void TetraToggleBoomStatus(unsigned bits);
void TetraSetWaypointSwitchStatus(unsigned bits);
bool TetraSetSimulation(const char16_t* file, unsigned long intervalMs);
void TetraEndSimulation();
}
#pragma GCC visibility pop
