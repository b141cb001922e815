/*
 * Holds pointers to shared objects, the screen flags and a few registered callbacks in file-scope
 * variables, with plain get and set functions over them. The setters neither delete the old object
 * nor take ownership of the new one, so an owner that deletes its object must first record null
 * here. Nothing is locked. The remaining functions do their work through the callbacks, the
 * registry or a library loaded for one call.
 */
#include "foundation/settings/accessors.h"

#include <utility>

#include "platform/library.h"
#include "platform/registry.h"

namespace {

CChoiceLists* g_choiceLists = nullptr;
CTemplateStore* g_attributeTemplates = nullptr;
CIniFile* g_vrtSetupIni = nullptr;
CCropAlgorithmLibrary* g_cropAlgorithms = nullptr;
CDataItemCatalog* g_dataItemCatalog = nullptr;
std::function<CDataItemCatalog*()> g_catalogFactory;
CPlotmarkView* g_mainView = nullptr;
CMapDocument* g_mapDocument = nullptr;
CProject* g_currentProject = nullptr;

struct ScreenFlags {
  bool large = true;
  bool landscape = false;
  bool wideShort = false;
  bool shortScreen = false;
};
ScreenFlags g_screen;

std::function<int()> g_numColors;
ProjectServices g_projectServices;

}  // namespace

CChoiceLists* GetChoiceLists() { return g_choiceLists; }
CTemplateStore* GetAttributeTemplates() { return g_attributeTemplates; }
CIniFile* GetVrtSetupIni() { return g_vrtSetupIni; }
CCropAlgorithmLibrary* GetCropAlgorithmLibrary() { return g_cropAlgorithms; }
void SetChoiceLists(CChoiceLists* store) { g_choiceLists = store; }
void SetAttributeTemplates(CTemplateStore* store) { g_attributeTemplates = store; }
void SetVrtSetupIni(CIniFile* ini) { g_vrtSetupIni = ini; }
void SetCropAlgorithmLibrary(CCropAlgorithmLibrary* library) { g_cropAlgorithms = library; }

CDataItemCatalog* GetDataItemCatalog() {
  // A factory that returns null is asked again on the next call, since only a non-null pointer
  // counts as built. The pointer is set after the factory returns, so a factory that calls this
  // function would recurse.
  if (!g_dataItemCatalog && g_catalogFactory) g_dataItemCatalog = g_catalogFactory();
  return g_dataItemCatalog;
}
// A catalog already built stays in use; the new factory matters only once that one has been taken.
void SetDataItemCatalogFactory(std::function<CDataItemCatalog*()> factory) { g_catalogFactory = std::move(factory); }
const std::function<CDataItemCatalog*()>& GetDataItemCatalogFactory() { return g_catalogFactory; }
// Clears the pointer as it hands it over, so a later get builds a fresh catalog if a factory is
// still registered.
CDataItemCatalog* TakeDataItemCatalog() { return std::exchange(g_dataItemCatalog, nullptr); }

CPlotmarkView* GetMainView() { return g_mainView; }
CMapDocument* GetMapDocument() { return g_mapDocument; }
CProject* GetCurrentProject() { return g_currentProject; }
void SetMainView(CPlotmarkView* view) { g_mainView = view; }
void SetMapDocument(CMapDocument* document) { g_mapDocument = document; }
void SetCurrentProject(CProject* project) { g_currentProject = project; }

bool IsLargeScreen() { return g_screen.large; }
bool IsLandscapeScreen() { return g_screen.landscape; }
bool IsWideShortScreen() { return g_screen.wideShort; }
bool IsShortScreen() { return g_screen.shortScreen; }

void SetScreenFlagsFromSize(int cx, int cy) {
  // All comparisons are strict: 480 x 272 sets landscape and wideShort, while 480 x 300 sets no
  // flag at all.
  g_screen.large = cx > 400 && cy > 300;
  g_screen.landscape = cx > cy && cy < 300;
  g_screen.wideShort = cx > 400 && cy < 300;
  g_screen.shortScreen = cy < 240;
}

void ResetScreenFlags() { g_screen = ScreenFlags{}; }

bool UseOwnFileBrowser() { return true; }

int GetDisplayColorCount() {
  // A missing query takes the same path as a negative count; a count of 0 is returned as 0.
  int colors = g_numColors ? g_numColors() : -1;
  return colors < 0 ? 256 : colors;
}

void SetDisplayColorQuery(std::function<int()> numColors) { g_numColors = std::move(numColors); }
const std::function<int()>& GetDisplayColorQuery() { return g_numColors; }

bool IsCameraPresent() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"System\\State\\Hardware", 0, KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  auto readOne = [key](const char16_t* name) {
    DWORD type = 0, value = 0, size = sizeof value;
    LONG r = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    // Type and size are checked too, so a text value or a number other than 1 counts as no camera.
    return r == ERROR_SUCCESS && type == REG_DWORD && size == sizeof value && value == 1;
  };
  bool present = readOne(u"Camera") && readOne(u"CameraEnabled");
  RegCloseKey(key);
  return present;
}

HRESULT RunCameraCapture(SHCAMERACAPTURE* parameters) {
  HMODULE shell = LoadLibraryW(u"\\Windows\\aygshell.dll");
  if (!shell) return StatusFromSystemError(GetLastError());
  using CaptureFn = HRESULT (*)(SHCAMERACAPTURE*);
  auto capture = reinterpret_cast<CaptureFn>(GetProcAddressW(shell, u"SHCameraCapture"));
  if (!capture) {
    // Read before FreeLibrary, which may overwrite the thread's last error.
    HRESULT status = StatusFromSystemError(GetLastError());
    FreeLibrary(shell);
    return status;
  }
  HRESULT result = capture(parameters);
  FreeLibrary(shell);
  return result;
}

void SetProjectServices(ProjectServices services) { g_projectServices = std::move(services); }
const ProjectServices& GetProjectServices() { return g_projectServices; }

bool EnsureProjectOpen() {
  CProject* project = GetCurrentProject();
  const ProjectServices& s = g_projectServices;
  if (!project || !s.isOpen) return false;
  if (s.isOpen(*project)) return true;
  // Checked before the dialog appears, because calling an empty std::function throws.
  if (!s.names || !s.runProjectDialog || !s.open) return false;
  CString root, name;
  s.names(*project, root, name);
  if (!s.runProjectDialog(root, name)) return false;
  return s.open(*project, root, name);
}

HRESULT StatusFromSystemError(DWORD error) {
  // Without this, 0 would give 0x80070000, a failure carrying no error number; error 2 gives
  // 0x80070002.
  if (error == 0) return E_FAIL;
  return static_cast<HRESULT>(0x80070000u | (error & 0xFFFFu));
}
