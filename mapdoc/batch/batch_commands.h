// The batch command language of the map document: ".pmb" files (a "PMB"
// header line, then one command a line) and the single commands that arrive
// from the GPS port as "PPMB" sentences. CMapDocument runs both
// (RunBatchFile, ExecuteBatchCommand).
//
// What a command may do depends on where it comes from. Batch files run every
// command: running them is their job. A sentence from the GPS serial port runs
// only the logging commands (log type and mode, start, stop, marker,
// implement on and off, scrolling); the others (settings, files and layers,
// positions, bringing the program forward or ending it) only while the GPS
// setting "AcceptPortCommands" is set, and never from a TCP source. Every path
// a command names must lie in the data folder, a storage card or the documents
// folder, and settings keys stay inside the program's registry key.
#pragma once

#include <functional>

#include "mapdoc/layers/map_document.h"
#include "platform/cstring.h"

class CWnd;

// What the batch commands reach of the application and of later subsystems;
// installed by them (tests install fakes). Without a hook the command does
// without it, as described at each one.
struct BatchServices {
  // The batch file viewer (true: the user lets the file run). Without it
  // the file runs.
  std::function<bool(CWnd* parent, const CString& path)> previewBatchFile;
  // The layer file prompt (request code; path out). Without it the
  // document's own file browser asks.
  std::function<bool(CWnd* parent, int requestCode, CString& path)> promptLayerFile;
  // Finds (or adds, asking to edit it) the attribute template of that name and
  // applies its definitions to the attribute table, records not kept. Without
  // it the program's template store does so.
  std::function<void(const CString& templateName, const CString& attributeTable)> applyTemplate;
  // Brings the main window to the foreground; without it the document's view.
  std::function<void()> activateApp;
  // The main view's exit sequence, without asking.
  std::function<void()> terminate;
};
void SetBatchServices(BatchServices services);
const BatchServices& GetBatchServices();

// True when the command word runs from that source with the given setting.
bool IsBatchCommandAllowed(const char* command, BatchSource source, bool acceptPortCommands);

// True when the absolute device path lies inside the data folder (once one is
// set), a storage card or the documents folder, with no "." or ".." part.
bool IsBatchPathAllowed(const CString& path);

// A path of at least two characters that neither begins with "%" nor is
// absolute, made absolute in the folder of the "FileDir" setting.
CString MakeBatchPathAbsolute(const CString& path);

// Makes the document run the "PPMB" sentences of the GPS receiver (null stops
// it). Each sentence is one command; settings it writes are loaded at once.
void InstallBatchCommandTarget(CMapDocument* document);
