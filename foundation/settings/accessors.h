// The program's long-lived objects, reached through small accessors: the
// global stores that the application object makes at start-up, the display
// data-item catalog, the main view with its screen flags, the map document
// and the current project; and the device and camera probes.
//
// The owners record what they make (the application object its stores, the
// main view itself and its map document, the project subsystem the current
// project); until then the accessors answer null. Everything here runs on the
// user-interface thread.
#pragma once

#include <functional>

#include "platform/cstring.h"
#include "platform/types.h"

class CChoiceLists;
class CTemplateStore;
class CIniFile;
class CCropAlgorithmLibrary;
class CDataItemCatalog;
class CPlotmarkView;
class CMapDocument;
class CProject;
struct SHCAMERACAPTURE;  // the platform's camera capture record

using HRESULT = LONG;
constexpr HRESULT S_OK = 0;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);

// The global stores.
CChoiceLists* GetChoiceLists();                  // pick lists on ".\Choice.ini"
CTemplateStore* GetAttributeTemplates();         // attribute templates on ".\Template.ini"
CIniFile* GetVrtSetupIni();                      // device setups ".\VRTSetup.ini"
CCropAlgorithmLibrary* GetCropAlgorithmLibrary();
void SetChoiceLists(CChoiceLists* store);
void SetAttributeTemplates(CTemplateStore* store);
void SetVrtSetupIni(CIniFile* ini);
void SetCropAlgorithmLibrary(CCropAlgorithmLibrary* library);

// The display data-item catalog, built on the first call by the factory that
// the map view registers (null while none is registered), the same object
// afterwards. The catalog is kept here, not installed: the factory is the
// seam. TakeDataItemCatalog hands the catalog built so far (or null) to the
// caller, who deletes it (the application at exit), and forgets it.
CDataItemCatalog* GetDataItemCatalog();
void SetDataItemCatalogFactory(std::function<CDataItemCatalog*()> factory);
const std::function<CDataItemCatalog*()>& GetDataItemCatalogFactory();
CDataItemCatalog* TakeDataItemCatalog();

// The main view (recorded by its constructor), the map document (made by the
// main view's constructor) and the current project.
CPlotmarkView* GetMainView();
CMapDocument* GetMapDocument();
CProject* GetCurrentProject();
void SetMainView(CPlotmarkView* view);
void SetMapDocument(CMapDocument* document);
void SetCurrentProject(CProject* project);

// The main view's screen flags, decided from the screen size in pixels when
// the view is set up. Before that: a large screen and none of the others.
bool IsLargeScreen();      // cx > 400 and cy > 300
bool IsLandscapeScreen();  // cx > cy and cy < 300
bool IsWideShortScreen();  // cx > 400 and cy < 300
bool IsShortScreen();      // cy < 240
void SetScreenFlagsFromSize(int cx, int cy);
void ResetScreenFlags();

// File prompts use the program's own file browser.
bool UseOwnFileBrowser();

// Entries of the display's colour table; 256 when the display reports a
// negative count (more than 8 bits per pixel). The main view registers how
// the count is read from its device context; without that, the display is
// the platform's 32-bit raster, which has no colour table.
int GetDisplayColorCount();
void SetDisplayColorQuery(std::function<int()> numColors);
const std::function<int()>& GetDisplayColorQuery();

// True when HKEY_LOCAL_MACHINE\System\State\Hardware holds "Camera" = 1 and
// "CameraEnabled" = 1, both 32-bit numbers.
bool IsCameraPresent();

// Loads the shell library ("\Windows\aygshell.dll", by its absolute path
// only), calls its "SHCameraCapture" with the caller's parameters, returns its
// result and unloads the library. When the library or the function is
// missing, nothing is called and the result is the system error as a status
// code (StatusFromSystemError).
HRESULT RunCameraCapture(SHCAMERACAPTURE* parameters);

// What EnsureProjectOpen needs of the project subsystem, which registers it.
struct ProjectServices {
  // The current project is open.
  std::function<bool(CProject&)> isOpen;
  // Its root folder and project name.
  std::function<void(CProject&, CString& rootFolder, CString& projectName)> names;
  // Runs the Project dialog over the main view with the two texts, which it
  // replaces with the user's choice; true when the dialog ended with OK.
  std::function<bool(CString& rootFolder, CString& projectName)> runProjectDialog;
  // CProject::Open.
  std::function<bool(CProject&, const CString& rootFolder, const CString& projectName)> open;
};
void SetProjectServices(ProjectServices services);
const ProjectServices& GetProjectServices();

// True when the current project is open, or the user opened one through the
// Project dialog; false when cancelled, when the chosen project did not open,
// and while no project object or project services exist.
bool EnsureProjectOpen();

// The status code of a system error: 0x80070000 + (error AND 0xFFFF) for an
// error above 0, E_FAIL for 0.
HRESULT StatusFromSystemError(DWORD error);
