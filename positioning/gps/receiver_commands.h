// Set-up commands to the equipment behind the GPS port.
//
// The tilt module sits between receiver and program and corrects the position
// for the vehicle's tilt: the program tells it the antenna height, that the
// vehicle stands level, and to save its settings; its replies are read by the
// sentence parser into the receiver's tilt status bits and reported height.
#pragma once

#include "positioning/gps/gps_receiver.h"

// Sends "<sentence>*hh\r\n", hh the XOR of the characters after the first in
// two upper-case hexadecimal digits. True when the port took any bytes.
bool SendTiltCommand(CGpsReceiver& receiver, const char* sentence);
// Clears the level-confirmed bit and the module's reported height, then sends
// the AntennaHeight setting: "$PMDT,u,,,,h.hhh" in metres when IsMetric is
// on, else "$PMDT,u,,feet,inches" in whole feet and inches.
bool SetTiltAntennaHeight(CGpsReceiver& receiver);
// Clears the level-confirmed bit and sends "$PMDT,l".
bool SetTiltLevel(CGpsReceiver& receiver);
// Sends "$PMDT,x".
bool SaveTiltSettings(CGpsReceiver& receiver);
