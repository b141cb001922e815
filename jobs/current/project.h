// CProject: the one current project of the program: a folder of field
// records ("<root>\<name>.prj") with its master-data lists ("resource.vls"),
// its field boundaries, its jobs, work orders, scouting jobs, backgrounds and
// history. It opens and closes the project, remembers the last opened one in
// the registry, hands out the paths of the project's folders and creates the
// default project on request.
#pragma once

#include "foundation/settings/folders.h"

#include <cstdint>
#include <memory>

#include "platform/cstring.h"
#include "platform/types.h"

class CResourceLists;

// The registry key of the record-keeping module (below HKEY_LOCAL_MACHINE)
// and its two values.
constexpr const char16_t* kRootDirValue = u"RootDir";
constexpr const char16_t* kCurProjectValue = u"CurProject";
// The root folder of the default project, its folder name and display name.
constexpr const char16_t* kDefaultRootFolder = u"\\KSPMData";
constexpr const char16_t* kDefaultProjectName = u"10000000";
constexpr const char16_t* kDefaultProjectDisplayName = u"Mobile";

class CProject {
 public:
  // Opens the project that the registry names (nothing when it names none).
  CProject();
  virtual ~CProject();
  CProject(const CProject&) = delete;
  CProject& operator=(const CProject&) = delete;

  // Opens <root>\<name>.prj: its boundary layer, its lists and "project.xml".
  // An empty root or name takes both from the registry. True when all three
  // opened; the registry then names this project. A project that does not
  // open leaves the project closed and the registry as it was.
  bool Open(const CString& rootFolder, const CString& projectName);
  // Deletes the lists (which save what changed) and clears every text.
  void Close();

  bool SetFolders(const CString& rootFolder, const CString& projectName);
  bool OpenBoundaryLayer();
  // Closes the map's field-boundary layer when it is the one in this project
  // folder (its legend is saved there first): for a project about to be
  // deleted, whose layer would otherwise stay in the map.
  static void CloseBoundaryLayerOf(const CString& projectFolder);
  bool OpenResourceLists();
  bool ReadProjectXml();
  // The display name in a project folder's "project.xml"; empty when the
  // file is missing, unreadable or names none.
  static CString ReadDisplayName(const CString& projectFolder);

  // Folder paths; the creating ones make a missing folder (a failure shows
  // later, when the folder is used).
  CString GetJobsFolder();                   // creates
  CString GetJobsCompletedFolder() const;    // never creates
  CString GetFieldBoundsFolder() const;      // never creates
  CString GetWorkordersFolder() const;       // never creates
  CString GetScoutingFolder();               // creates
  CString GetScoutingCompletedFolder();      // creates both levels
  CString GetHistoryFolder() const;          // never creates
  CString GetBackgroundsFolder();            // creates
  bool HasBackgroundsXml();

  // Creates "10000000.prj" under the root (an empty root: "\KSPMData") with
  // its folders, "project.xml", "resource.vls" and an empty boundary file.
  // True only when none of its folders existed and everything was written.
  // Neither opens the new project nor changes the current one.
  // False when the project is there already or could not be made; then
  // `failure`, when given, says which folder could not be made (empty when
  // the project was there).
  static bool CreateDefaultProject(const CString& rootFolder, CString* failure = nullptr);
  // Writes an empty polygon shapefile "boundary.shp" into FieldBounds.
  bool CreateEmptyBoundaryFile();
  // The field for a new job: the one under the GPS position (when asked and
  // a boundary layer is shown), else the one chosen in the Select Field
  // dialog; 0x80000000 when none.
  DWORD ChooseField(bool useGps);

  bool IsLoaded() const { return m_loaded; }
  const CString& GetProjectName() const { return m_projectName; }
  const CString& GetRootFolder() const { return m_rootFolder; }
  const CString& GetProjectFolder() const { return m_projectFolder; }
  const CString& GetResourceListFile() const { return m_resourceListFile; }
  const CString& GetDisplayName() const { return m_displayName; }
  CResourceLists* GetResourceLists() const { return m_lists.get(); }

 private:
  CString SubFolder(const char16_t* name) const;

  CString m_projectName;
  CString m_rootFolder;
  CString m_resourceListFile;
  CString m_projectFolder;
  CString m_displayName;
  bool m_loaded = false;
  std::unique_ptr<CResourceLists> m_lists;
};

// Makes the folder when FileExists does not find it; one attempt, failure
// ignored.
void EnsureFolder(const CString& folder);

// Opens the project the user chose (in the Project dialog); one that does not
// open (its files missing or unreadable) is said in a message box, so the
// user is never left at the same screen with nothing said.
bool OpenChosenProject(CProject& project, const CString& rootFolder, const CString& projectName);

// The current project's resource lists, or null (no project, or not open).
CResourceLists* GetCurrentProjectLists();

// Creates the current project at start-up (the registry decides what opens),
// records it with SetCurrentProject, and installs what EnsureProjectOpen and
// the field-boundary layer need of it. DeleteCurrentProject undoes that.
void InstallCurrentProject();
void DeleteCurrentProject();
