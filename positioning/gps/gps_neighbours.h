// What the GPS receiver needs of subsystems built on top of it, reached
// through narrow hooks that those subsystems install when they start.
//
// - The map document runs the batch commands that arrive as "PPMB" sentences.
// - The map canvas shows the receiver's failure messages on its message line.
// - A message box for the tilt module's height-limit warning.
// Until a hook is installed, the calls do nothing.
#pragma once

#include "platform/types.h"

// Where a batch command came from; the map document decides what each source
// may run.
enum class GpsCommandSource { SerialPort, TcpStream };

class CGpsCommandTarget {
 public:
  virtual ~CGpsCommandTarget() = default;
  // One batch command line (8-bit text without checksum and line end), its
  // field separator (","), and its source. Runs it as a batch-file line.
  virtual void ExecuteBatchCommand(const char* command, char separator, GpsCommandSource source) = 0;
};

void SetGpsCommandTarget(CGpsCommandTarget* target);
CGpsCommandTarget* GetGpsCommandTarget();

// Shows the text on the map canvas's message line; an empty text changes nothing.
using MapMessageHook = void (*)(const char16_t* text);
void SetMapMessageHook(MapMessageHook hook);
MapMessageHook GetMapMessageHook();
void ShowMapMessage(const char16_t* text);

// A warning in a message box: text, caption.
using GpsMessageBoxHook = void (*)(const char16_t* text, const char16_t* caption);
void SetGpsMessageBoxHook(GpsMessageBoxHook hook);
GpsMessageBoxHook GetGpsMessageBoxHook();
void ShowGpsMessageBox(const char16_t* text, const char16_t* caption);
