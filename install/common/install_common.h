// What the installation tools share: the line reader and field splitter of
// their line files, the decimal reader of the install scripts, the storage
// card names, process starts and messages.
#pragma once

#include <string>
#include <vector>

#include "platform/cstring.h"
#include "platform/types.h"

namespace install {

// One line of a line file: at most 255 bytes up to and including a line
// feed, trailing bytes below 0x20 removed. False when no byte was left.
bool ReadLine255(const std::string& data, size_t& pos, std::string& line);

// Splits a line at the separator into at most `max` fields: with the space,
// leading spaces are skipped and a run of spaces is one separator; double
// quotes group, a field quoted at both ends loses its quotes; the last field
// takes the rest of the line.
std::vector<std::string> SplitFields(const std::string& line, char separator, size_t max);

// A decimal text as the install scripts write numbers: digits, one "." for
// decimals, a "-" anywhere makes it negative, everything else is skipped.
double ParseDecimalText(const std::string& text);

// The tools' 8-bit texts as the device calls take them: each byte widened to
// one character of the same value, and back (each character's low byte).
CString NarrowToWide(const std::string& bytes);
std::string WideToNarrow(const CString& text);

// The storage card folders a device may have, in the order they are tried.
const std::vector<const char16_t*>& StorageCardNames();

// Starts a program with an argument vector (never through a shell) and waits
// for it; the exit status, or -1 when it could not be started.
int RunProcess(const std::vector<std::string>& argv);

// A host file read whole; false when it cannot be read.
bool ReadHostFile(const std::string& path, std::string& out);
// The folder of this program's own file.
std::string OwnProgramFolder();

// Shows a message box and prints it, so that an unattended run leaves a trace.
// With unattended answers set, the box is answered with its first button.
int ShowMessage(const char16_t* text, const char16_t* caption, UINT type);
void SetUnattended(bool unattended);
bool IsUnattended();

// The screen the tools show their dialogs on: the program's display, opened
// where one exists unless the run is to stay headless. Takes "--headless"
// and "--screen WxH" (the program's screen sizes) out of the arguments; the
// display closes with the object.
class ToolDisplay {
 public:
  ToolDisplay(std::vector<std::string>& args, const char* title, int width, int height);
  ~ToolDisplay();
  ToolDisplay(const ToolDisplay&) = delete;
  ToolDisplay& operator=(const ToolDisplay&) = delete;
  // False when the arguments were wrong (said on the error output).
  bool ok = true;
};

}  // namespace install
