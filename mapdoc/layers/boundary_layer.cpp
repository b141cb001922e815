/*
 * Loads and saves a project's field boundaries, finds the field under the GPS fix and packages
 * changed fields for upload. Loading ties each object to its table row and takes the field id from
 * there; searching, change handling and packaging then work by that id. A change passes from
 * OnBoundaryChanged to WriteFieldInfo, which writes loose files, has them queued and deletes them.
 * The project and the upload queue are reached through the callbacks in g_project, which must be
 * installed first.
 */
#include "mapdoc/layers/boundary_layer.h"

#include "foundation/bus/message_bus.h"
#include "foundation/formats/dbf_file.h"
#include "foundation/formats/xml_document.h"
#include "foundation/settings/app_settings.h"
#include "mapdoc/layers/layer_neighbours.h"
#include "mapdoc/objects/field_object.h"
#include "mapdoc/shapefile/shape_file.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "positioning/gps/gps_fix.h"

namespace {

BoundaryProjectServices g_project;

CString FieldBoundsFolder() { return g_project.fieldBoundsFolder ? g_project.fieldBoundsFolder() : CString(); }

}  // namespace

void SetBoundaryProjectServices(BoundaryProjectServices services) { g_project = std::move(services); }
const BoundaryProjectServices& GetBoundaryProjectServices() { return g_project; }

// The result is that of Load alone: the table pass and the message follow a failed load too.
bool CBoundaryLayer::LoadFieldRecords(CWnd* parent) {
  bool loaded = Load(parent, false);
  CDbfFile table(GetAttributeFileName());
  std::int32_t token = BeginIteration();
  for (First(token); HasCurrent(token); Next(token)) {
    auto* field = dynamic_cast<CFieldObject*>(GetCurrent());
    // Objects without a table row keep the id they have.
    if (!field || field->recordId < 0) continue;
    LONG id = 0;
    // An unreadable row resets the id, so no earlier one survives.
    if (table.GoToRecord(static_cast<DWORD>(field->recordId)) && table.GetLong(1, id))
      field->fieldRecordId = static_cast<std::int32_t>(id);
    else
      field->fieldRecordId = kNoFieldRecord;
  }
  EndIteration(token);
  CMessageBus::Send(BusCommand, 7, 3);
  return loaded;
}

std::int32_t CBoundaryLayer::FindFieldAtGpsPosition() {
  std::int32_t found = kNoFieldRecord;
  if (!g_gpsFix.IsValid()) return found;
  std::int32_t token = BeginIteration();
  // The first match in list order ends the loop by its condition, so EndIteration is still
  // reached.
  for (First(token); HasCurrent(token) && found == kNoFieldRecord; Next(token)) {
    auto* field = dynamic_cast<CFieldObject*>(GetCurrent());
    if (field && field->fieldRecordId != kNoFieldRecord && field->Contains(g_gpsFix.m_mapPos, false, false))
      found = field->fieldRecordId;
  }
  EndIteration(token);
  return found;
}

void CBoundaryLayer::OnBoundaryChanged(std::int32_t fieldId) {
  // An unset callback counts as an unknown field: no flag, no package.
  if (!g_project.markBoundaryChanged || !g_project.markBoundaryChanged(fieldId)) return;
  SetModified(true);
  if (GetAppSettings()->m_sync.m_UseSync) WriteFieldInfo(fieldId);
}

bool CBoundaryLayer::SaveBoundaryShapefile(const CString& path) {
  CString target = path;
  if (target.IsEmpty()) {
    CString folder = FieldBoundsFolder();
    if (folder.IsEmpty()) return false;
    target = folder + u"\\boundary.shp";
  }
  CShapeFile file(GetOwnerWindow());
  bool ok = file.WriteFieldBoundaries(target, this);
  // A failed write sets the flag even if it was clear before.
  SetModified(!ok);
  return ok;
}

bool CBoundaryLayer::WriteFieldInfo(std::int32_t fieldId) {
  CString bounds = FieldBoundsFolder();
  if (bounds.IsEmpty()) return false;
  SYSTEMTIME now{};
  GetLocalTime(&now);
  CString name;
  // Local time to the second plus the id in eight hex digits: field 0x10 gives a name ending in
  // _00000010.
  name.Format(u"%04d%02d%02d_%02d%02d%02d_%08X", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
              now.wSecond, static_cast<unsigned>(fieldId));
  CString folder = bounds + u"\\Fields";
  platform::CreateDeviceFolders(folder.view());
  CString xmlPath = folder + u"\\" + name + u".xml";
  DeleteFileW(xmlPath.GetString());
  {
    CXmlDocument doc;
    CXmlNode* root = doc.GetRoot()->AddChild(u"field_info");
    if (root) {
      root->AddValue(u"prjid", g_project.projectId ? g_project.projectId().GetString() : u"", false);
      std::int32_t farmId = kNoFieldRecord, clientId = kNoFieldRecord, farmClient = kNoFieldRecord, unused = 0;
      if (g_project.appendRecord) {
        g_project.appendRecord(0, fieldId, *root, farmId, clientId);
        // The farm's client takes precedence; the field's own client serves only when no farm
        // record was appended.
        bool farm = farmId != kNoFieldRecord && g_project.appendRecord(1, farmId, *root, unused, farmClient);
        std::int32_t client = farm ? farmClient : clientId;
        if (client != kNoFieldRecord) g_project.appendRecord(2, client, *root, unused, unused);
      }
      doc.Save(xmlPath);
    }
  }
  CShapeFile file(GetOwnerWindow());
  bool queued = false;
  if (file.WriteFieldBoundary(folder + u"\\" + name + u".shp", *this, fieldId) && g_project.queueUpload)
    queued = g_project.queueUpload(folder, name, bounds + u"\\Queued\\");
  // The package holds copies; the loose files go again.
  WIN32_FIND_DATAW found;
  // The wildcard also catches the companion files of the shapefile, whether or not queueing
  // succeeded.
  CString pattern = folder + u"\\" + name + u".*";
  HANDLE find = FindFirstFileW(pattern.GetString(), &found);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        DeleteFileW((folder + u"\\" + CString(found.cFileName)).GetString());
    } while (FindNextFileW(find, &found));
    FindClose(find);
  }
  // Removal fails while other files remain, which leaves them in place.
  RemoveDirectoryW(folder.GetString());
  return queued;
}
