// CBoundaryLayer: the project's field boundaries ("boundary.shp" in the
// project's FieldBounds folder). Its objects are field polygons, each
// carrying the id of the project field it outlines; the table's first column
// holds that id.
//
// A changed field's boundary is also written as a "field_info" package (an
// XML file with the field, farm and client records and a one-record
// shapefile) and handed to the sync's upload queue.
#pragma once

#include <cstdint>
#include <functional>

#include "mapdoc/layers/layer.h"

class CXmlNode;

// What the boundary layer reaches of the project, its record lists and the
// sync, installed by those subsystems (tests install fakes).
struct BoundaryProjectServices {
  // The project's FieldBounds folder; empty while no project is open.
  std::function<CString()> fieldBoundsFolder;
  // The project's record id as written in "prjid".
  std::function<CString()> projectId;
  // Marks the field's boundary modified, counts up its revision and saves
  // the project's lists; false when the field is not in the Fields list.
  std::function<bool(std::int32_t fieldId)> markBoundaryChanged;
  // Appends one record in its list form: kind 0 the field (element "field";
  // gives its farm id and its own client id), 1 a farm ("farm"; gives its
  // client id), 2 a client ("client"). False when there is no such record.
  std::function<bool(int kind, std::int32_t id, CXmlNode& parent, std::int32_t& farmId, std::int32_t& clientId)>
      appendRecord;
  // Packs every file "name.*" of the folder and queues it for upload.
  std::function<bool(const CString& folder, const CString& name, const CString& queuedFolder)> queueUpload;
};
void SetBoundaryProjectServices(BoundaryProjectServices services);
const BoundaryProjectServices& GetBoundaryProjectServices();

class CBoundaryLayer : public CLayer {
 public:
  explicit CBoundaryLayer(CWnd* owner) : CLayer(owner, kLayerBoundary) {}

  // Loads the file and reads each object's field id from the table.
  bool LoadFieldRecords(CWnd* parent);
  // The field under the last GPS fix; 0x80000000 when none.
  std::int32_t FindFieldAtGpsPosition();
  // The boundary of the field changed.
  void OnBoundaryChanged(std::int32_t fieldId);
  // Writes the whole layer (an empty path: the project's "boundary.shp").
  bool SaveBoundaryShapefile(const CString& path);
  // Writes and queues the field's "field_info" package; true when queued.
  bool WriteFieldInfo(std::int32_t fieldId);
};
