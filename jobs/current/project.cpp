/*
 * Opens, closes and creates projects, each a folder "<root>\<name>.prj" with resource lists, a
 * project.xml that carries the display name, and a field-boundary shapefile. Open takes the folder
 * from its arguments or the registry, brings up boundary, lists and name in turn, and on success
 * writes the choice back to the registry. InstallCurrentProject sets the service hooks first and
 * then replaces the current project. The boundary hooks look that project up at call time, so they
 * keep working when it changes. Each project owns its lists, and the shared current-lists pointer
 * is cleared before they are destroyed.
 */
#include "jobs/current/project.h"

#include "foundation/formats/xml_document.h"
#include "foundation/hooks/hook_slot.h"
#include "foundation/settings/accessors.h"
#include "foundation/settings/app_settings.h"
#include "foundation/settings/settings_store.h"
#include "foundation/text/file_utils.h"
#include "foundation/text/translate.h"
#include "jobs/current/job_neighbours.h"
#include "mapdoc/layers/boundary_layer.h"
#include "mapdoc/layers/map_document.h"
#include "mapdoc/shapefile/shape_file.h"
#include "platform/files.h"
#include "platform/window.h"
#include "records/resource_lists.h"

namespace {

// Also false when the folder is already there, with ERROR_ALREADY_EXISTS as the last error;
// CreateDefaultProject relies on telling that case apart.
bool MakeFolder(const CString& folder) { return CreateDirectoryW(folder.GetString(), nullptr) != FALSE; }

// Writes an empty polygon shapefile set at the path.
bool WriteEmptyBoundary(const CString& path) {
  CBoundaryLayer empty(nullptr);
  CShapeFile file(nullptr);
  return file.WriteFieldBoundaries(path, &empty);
}

}  // namespace

// CreateDirectoryW makes one level only, so the parent has to exist before the call.
void EnsureFolder(const CString& folder) {
  if (!FileExists(folder.GetString())) MakeFolder(folder);
}

// Two empty names make Open fall back to the project named in the registry. The object may come
// out not loaded, so callers check IsLoaded.
CProject::CProject() { Open(CString(), CString()); }

bool OpenChosenProject(CProject& project, const CString& rootFolder, const CString& projectName) {
  if (project.Open(rootFolder, projectName)) return true;
  // The text is built from the arguments, because a failed Open leaves the project's own names
  // empty.
  MessageBoxW(nullptr,
              u"The project " + projectName + u" could not be opened: its files are missing or cannot be read.\n" +
                  rootFolder + u"\\" + projectName + u".prj",
              TranslateText(u"#18024:Project"), MB_OK | MB_ICONSTOP);
  return false;
}

CProject::~CProject() { Close(); }

bool CProject::Open(const CString& rootFolder, const CString& projectName) {
  if (m_loaded) Close();
  CString root = rootFolder;
  CString name = projectName;
  // Root and name count only as a pair: if either is empty, both are read from the registry.
  if (root.IsEmpty() || name.IsEmpty()) {
    RegReadString(CString(kRecordKeepingKey), CString(kRootDirValue), root);
    RegReadString(CString(kRecordKeepingKey), CString(kCurProjectValue), name);
  }
  if (!SetFolders(root, name)) return false;
  // The chain stops at the first step that fails, and the Close below then drops whatever lists
  // and paths were already set.
  m_loaded = OpenBoundaryLayer() && OpenResourceLists() && ReadProjectXml();
  if (m_loaded) {
    // Written only after a full load, so a failed open leaves the remembered project as it was.
    RegWriteString(CString(kRecordKeepingKey), CString(kRootDirValue), m_rootFolder, false);
    RegWriteString(CString(kRecordKeepingKey), CString(kCurProjectValue), m_projectName, false);
    // While the constructor runs, this object is not yet the current project, so the lists are not
    // published here; InstallCurrentProject does it afterwards.
    if (GetCurrentProject() == this) SetCurrentResourceLists(m_lists.get());
  } else {
    Close();
  }
  return m_loaded;
}

void CProject::Close() {
  // Cleared before the reset so that the shared pointer does not outlive the lists. Lists
  // published by another project are left in place.
  if (m_lists && GetCurrentResourceLists() == m_lists.get()) SetCurrentResourceLists(nullptr);
  m_lists.reset();
  m_loaded = false;
  m_projectName.Empty();
  m_rootFolder.Empty();
  m_projectFolder.Empty();
  m_resourceListFile.Empty();
  m_displayName.Empty();
}

// Sets the members only once the folder is known to exist. Root "\KSPMData" and name "10000000"
// give "\KSPMData\10000000.prj".
bool CProject::SetFolders(const CString& rootFolder, const CString& projectName) {
  if (rootFolder.IsEmpty() || projectName.IsEmpty()) return false;
  CString folder = rootFolder + u"\\" + projectName + u".prj";
  if (!FileExists(folder.GetString())) return false;
  m_rootFolder = rootFolder;
  m_projectFolder = folder;
  m_projectName = projectName;
  return true;
}

bool CProject::OpenBoundaryLayer() {
  CString path = m_projectFolder + u"\\FieldBounds\\boundary.shp";
  if (!FileExists(path.GetString())) CreateEmptyBoundaryFile();
  // With the layer switched off in the settings this step still succeeds, so a project can be
  // loaded without a boundary layer on the map.
  if (!GetAppSettings()->m_display.m_ShowBoundaryLayer) return true;
  return job_map::OpenBoundaryLayer(path);
}

void CProject::CloseBoundaryLayerOf(const CString& projectFolder) {
  CMapDocument* document = GetMapDocument();
  CLayer* boundary = document ? document->GetFieldBoundaryLayer() : nullptr;
  // Only a layer whose file lies inside the given folder is closed; a boundary opened from another
  // project stays.
  if (boundary == nullptr || projectFolder.IsEmpty() || !IsPathInside(boundary->GetFilePath(), projectFolder)) return;
  document->CloseLayer(boundary, nullptr, true);
}

bool CProject::OpenResourceLists() {
  CString path = m_projectFolder + u"\\resource.vls";
  if (!FileExists(path.GetString())) return false;
  m_lists = std::make_unique<CResourceLists>(path);
  m_resourceListFile = path;
  return true;
}

// Empty for a missing or unreadable file, or one without a project node or name. ReadProjectXml
// takes empty as failure, so a project without a display name does not open.
CString CProject::ReadDisplayName(const CString& projectFolder) {
  const CString path = projectFolder + u"\\project.xml";
  if (!FileExists(path.GetString())) return CString();
  CXmlDocument doc;
  if (!doc.Load(path)) return CString();
  CXmlNode* project = doc.GetRoot() ? doc.GetRoot()->FindChild(u"project") : nullptr;
  return project ? project->GetValue(u"name", CString()) : CString();
}

bool CProject::ReadProjectXml() {
  const CString name = ReadDisplayName(m_projectFolder);
  if (name.IsEmpty()) return false;
  m_displayName = name;
  return true;
}

CString CProject::SubFolder(const char16_t* name) const { return m_projectFolder + name; }

CString CProject::GetJobsFolder() {
  CString folder = SubFolder(u"\\Jobs");
  EnsureFolder(folder);
  return folder;
}

// These four getters only build the path; unlike the ones that call EnsureFolder, they may name a
// folder that does not exist.
CString CProject::GetJobsCompletedFolder() const { return SubFolder(u"\\Jobs\\Completed"); }
CString CProject::GetFieldBoundsFolder() const { return SubFolder(u"\\FieldBounds"); }
CString CProject::GetWorkordersFolder() const { return SubFolder(u"\\Workorders"); }
CString CProject::GetHistoryFolder() const { return SubFolder(u"\\History"); }

CString CProject::GetScoutingFolder() {
  CString folder = SubFolder(u"\\Scouting");
  EnsureFolder(folder);
  return folder;
}

CString CProject::GetScoutingCompletedFolder() {
  // Going through GetScoutingFolder makes the parent first, which "Completed" needs.
  CString folder = GetScoutingFolder() + u"\\Completed";
  EnsureFolder(folder);
  return folder;
}

CString CProject::GetBackgroundsFolder() {
  CString folder = SubFolder(u"\\Backgrounds");
  EnsureFolder(folder);
  return folder;
}

bool CProject::HasBackgroundsXml() { return FileExists((GetBackgroundsFolder() + u"\\Backgrounds.xml").GetString()); }

// Creates the default project only where none exists. False with an empty failure text can mean
// that some folder was already there; otherwise the text holds the first real error.
bool CProject::CreateDefaultProject(const CString& rootFolder, CString* failure) {
  // A folder that could not be made (not one that is there), by name and error.
  const auto made = [failure](const CString& path) {
    if (MakeFolder(path)) return true;
    // Read at once, before another call can replace the last error.
    const DWORD error = GetLastError();
    if (failure && failure->IsEmpty() && error != ERROR_ALREADY_EXISTS)
      failure->Format(u"%s: %ld", path.GetString(), static_cast<long>(error));
    return false;
  };
  if (failure) failure->Empty();
  CString root = rootFolder.IsEmpty() ? CString(kDefaultRootFolder) : rootFolder;
  if (!FileExists(root.GetString()) && !made(root)) return false;
  CString folder = root + u"\\" + kDefaultProjectName + u".prj";
  bool allNew = true;
  // Parents come before their children: the empty entry is the project folder itself, and Jobs
  // precedes Jobs\Completed. Calling made before testing allNew tries every folder even after one
  // has failed.
  for (const char16_t* sub : {u"", u"\\FieldBounds", u"\\Jobs", u"\\Jobs\\Completed", u"\\Scouting",
                              u"\\Scouting\\Completed"})
    allNew = made(folder + sub) && allNew;
  // Stopping here keeps the files of an existing project from being overwritten below.
  if (!allNew) return false;
  {
    CXmlDocument doc;
    if (CXmlNode* project = doc.GetRoot()->AddChild(u"project")) {
      project->AddValue(u"name", kDefaultProjectDisplayName, false);
      doc.Save(folder + u"\\project.xml");
    }
  }
  {
    CResourceLists lists(folder + u"\\resource.vls");
    lists.SaveAll(true);
    lists.SetListsChanged(false);
  }
  return WriteEmptyBoundary(folder + u"\\FieldBounds\\boundary.shp");
}

bool CProject::CreateEmptyBoundaryFile() {
  CString folder = m_projectFolder + u"\\FieldBounds";
  MakeFolder(folder);
  return WriteEmptyBoundary(folder + u"\\boundary.shp");
}

// A field under the GPS position wins without a dialog. Otherwise the user chooses, and
// kRecordIdNone comes back if no project can be opened or no dialog is installed.
DWORD CProject::ChooseField(bool useGps) {
  DWORD result = kRecordIdNone;
  if (useGps && job_map::HasBoundaryLayer()) {
    result = job_map::FieldAtGpsPosition();
    if (result != kRecordIdNone) return result;
  }
  const CurrentJobDialogs& dialogs = GetCurrentJobDialogs();
  if (EnsureProjectOpen() && dialogs.selectField) dialogs.selectField(result);
  return result;
}

CResourceLists* GetCurrentProjectLists() {
  CProject* project = GetCurrentProject();
  return project && project->IsLoaded() ? project->GetResourceLists() : nullptr;
}

namespace {

// What the field-boundary layer needs of the project and its lists.
void InstallBoundaryProjectServices() {
  InstallScope scope("InstallBoundaryProjectServices");
  // Starts from a copy of the installed services, so that entries not set here keep their values.
  BoundaryProjectServices services = GetBoundaryProjectServices();
  services.fieldBoundsFolder = []() -> CString {
    CProject* project = GetCurrentProject();
    return project && project->IsLoaded() ? project->GetFieldBoundsFolder() : CString();
  };
  services.projectId = []() -> CString {
    CResourceLists* lists = GetCurrentProjectLists();
    return lists ? FormatRecordId(lists->GetProjectId()) : CString();
  };
  services.markBoundaryChanged = [](std::int32_t fieldId) {
    CResourceLists* lists = GetCurrentProjectLists();
    if (!lists) return false;
    CFieldRecord* field = lists->GetFieldList()->FindById(static_cast<DWORD>(fieldId));
    if (!field) return false;
    // A revision of 4 becomes 5, and the lists are saved at once.
    field->SetBoundaryRevision(field->GetBoundaryRevision() + 1);
    field->SetBoundaryModified(true);
    field->SetChanged(true);
    lists->SaveAll(true);
    return true;
  };
  // Kind 0 is a field, 1 a farm, anything else a client. A field hands back its farm and client
  // ids and a farm its client id, so the caller can go on to the owners; the other ids stay
  // untouched.
  services.appendRecord = [](int kind, std::int32_t id, CXmlNode& parent, std::int32_t& farmId,
                             std::int32_t& clientId) {
    CResourceLists* lists = GetCurrentProjectLists();
    if (!lists) return false;
    CRecord* record = nullptr;
    CRecordListBase* list = nullptr;
    const char16_t* element = nullptr;
    DWORD key = static_cast<DWORD>(id);
    if (kind == 0) {
      CFieldRecord* field = lists->GetFieldList()->FindById(key);
      if (field) {
        farmId = static_cast<std::int32_t>(field->GetFarmId());
        clientId = static_cast<std::int32_t>(field->GetOwnClientId());
      }
      record = field;
      list = lists->GetFieldList();
      element = u"field";
    } else if (kind == 1) {
      CFarmRecord* farm = lists->GetFarmList()->FindById(key);
      if (farm) clientId = static_cast<std::int32_t>(farm->GetClientId());
      record = farm;
      list = lists->GetFarmList();
      element = u"farm";
    } else {
      record = lists->GetClientList()->FindById(key);
      list = lists->GetClientList();
      element = u"client";
    }
    // Checked before AddChild, so an unknown id leaves the parent without an empty element.
    if (!record) return false;
    CXmlNode* node = parent.AddChild(element);
    if (!node) return false;
    WriteRecordElement(*list, *record, *node);
    return true;
  };
  SetBoundaryProjectServices(std::move(services));
}

}  // namespace

void InstallCurrentProject() {
  InstallScope scope("InstallCurrentProject");
  InstallBoundaryProjectServices();
  ProjectServices services;
  services.isOpen = [](CProject& project) { return project.IsLoaded(); };
  services.names = [](CProject& project, CString& root, CString& name) {
    root = project.GetRootFolder();
    name = project.GetProjectName();
  };
  services.runProjectDialog = [](CString& root, CString& name) {
    const CurrentJobDialogs& dialogs = GetCurrentJobDialogs();
    return dialogs.project && dialogs.project(nullptr, root, name);
  };
  services.open = [](CProject& project, const CString& root, const CString& name) {
    return OpenChosenProject(project, root, name);
  };
  SetProjectServices(std::move(services));
  // The old project goes first; its destructor withdraws its lists before the new one publishes
  // its own.
  DeleteCurrentProject();
  auto* project = new CProject();
  // Made current even when loading failed, so a later open can reuse the object.
  SetCurrentProject(project);
  if (project->IsLoaded()) SetCurrentResourceLists(project->GetResourceLists());
}

void DeleteCurrentProject() {
  CProject* project = GetCurrentProject();
  // Unhooked before the delete, so that nothing reached from the destructor finds a half-destroyed
  // current project.
  SetCurrentProject(nullptr);
  delete project;
}
