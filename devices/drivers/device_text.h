// Helpers of the drivers that write NMEA-style sentences, and of the monitors
// that keep files beside the log layer.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/cstring.h"

// The XOR of the characters of a sentence's body (between "$" and "*").
int NmeaChecksum(std::string_view body);
// "$" + body + "*" + two upper-case hexadecimal digits + CR LF.
std::string NmeaSentence(std::string_view body);

// Files beside the log layer (device paths): opened for appending, or for
// reading and writing, created when missing; null when they cannot be opened.
std::FILE* OpenAppendFile(const CString& path);
std::FILE* OpenUpdateFile(const CString& path);
