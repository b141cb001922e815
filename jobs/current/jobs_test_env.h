// The fixture of the current project's and job's tests: a clean device and
// window system, the built-in list entries, the program's map document with
// no layer open, and no dialogs until a test scripts them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foundation/hooks/hook_slot.h"
#include "foundation/records/units.h"
#include "foundation/settings/accessors.h"
#include "foundation/settings/settings_store.h"
#include "foundation/text/file_utils.h"
#include "foundation/ui/ui_test_env.h"
#include "jobs/current/job_neighbours.h"
#include "jobs/current/project.h"
#include "mapdoc/layers/boundary_layer.h"
#include "mapdoc/layers/layer_neighbours.h"
#include "mapdoc/layers/map_document.h"
#include "mapdoc/logging/log_controller.h"
#include "mapdoc/logs/log_layer.h"
#include "mapdoc/logs/log_position.h"
#include "mapdoc/mapdoc_test_env.h"
#include "mapdoc/objects/field_object.h"
#include "mapdoc/shapefile/shape_file.h"
#include "mapview/items/data_item_catalog.h"
#include "mapview/items/data_item_catalog_test_env.h"
#include "positioning/gps/gps_fix.h"
#include "records/resource_lists.h"
#include "testing/map_ground.h"
#include "testing/prescription_zones.h"
#include "testing/test_env.h"

class JobsTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    GetStaticUnitTable().Clear();
    InitBuiltinListEntries();
    hooks_.Keep({PM_HOOK(CurrentResourceLists), PM_HOOK(MapDocument), PM_HOOK(DocumentServices),
                 PM_HOOK(LogLayerServices), PM_HOOK(LoggingServices), PM_HOOK(DataItemCatalogFactory),
                 ObjectKindSlot(kObjectField), PM_HOOK(LayerFileServices), PM_HOOK(CurrentJobDialogs),
                 PM_HOOK(JobRateServices), PM_HOOK(ProjectServices)});
    // The program's map document, with the layers' own services: the job
    // opens, logs and closes real layers on it.
    InstallShapefileServices();
    InstallLogLayerServices();
    InstallMapLoggingServices();
    InstallDocumentJobServices();
    RegisterDataItemCatalog();
    document_ = std::make_unique<CMapDocument>(nullptr);
    SetMapDocument(document_.get());
    hooks_.Clear(PM_HOOK(CurrentJobDialogs));
    hooks_.Clear(PM_HOOK(JobRateServices));
  }
  void TearDown() override {
    DeleteCurrentProject();
    if (document_) {
      document_->CloseActiveLog();
      document_->CloseAllLayers(false);
    }
    hooks_.Restore();
    document_.reset();
    g_gpsFix.Reset();
    GetStaticUnitTable().Clear();
    UiTest::TearDown();
  }

  static std::string Utf8(const CString& s) { return platform::ToUtf8(s.view()); }
  std::string Host(const std::string& deviceRelative) const { return root_ + "/" + deviceRelative; }
  bool Exists(const char16_t* devicePath) const;

  static void SetRegistryProject(const CString& root, const CString& name) {
    RegWriteString(CString(kRecordKeepingKey), CString(kRootDirValue), root, false);
    RegWriteString(CString(kRecordKeepingKey), CString(kCurProjectValue), name, false);
  }
  static CString RegistryValue(const char16_t* name) {
    CString value;
    RegReadString(CString(kRecordKeepingKey), CString(name), value);
    return value;
  }
  // The default project under "\KSPMData", named in the registry and open
  // as the current project.
  CProject& OpenDefaultProject() {
    EXPECT_TRUE(CProject::CreateDefaultProject(CString()));
    SetRegistryProject(u"\\KSPMData", u"10000000");
    InstallCurrentProject();
    EXPECT_TRUE(GetCurrentProject()->IsLoaded());
    return *GetCurrentProject();
  }

  CMapDocument& Document() { return *document_; }
  CLogLayer* ActiveLog() const { return dynamic_cast<CLogLayer*>(document_->GetActiveLogLayer()); }
  // The active log layer's file (empty: none) and the region it stamps.
  CString ActiveLogPath() const {
    return document_->GetActiveLogLayer() ? document_->GetActiveLogLayer()->GetFilePath() : CString();
  }
  std::int32_t LogRegion() const {
    auto* log = dynamic_cast<CLogLayer*>(document_->GetActiveLogLayer());
    return log ? log->GetRegionId() : -1;
  }

  // The display template the data-item catalog shows.
  static int Template() { return GetDataItemCatalog()->GetCurrentTemplate(); }
  // A new log layer at the path (its folder made) made the document's active one.
  bool MakeLog(const CString& path) {
    const int slash = path.ReverseFind(u'\\');
    if (slash > 0) testing_env::MakeDeviceFolder(path.Left(slash));
    return document_->NewLogLayer(nullptr, path) && document_->GetActiveLogLayer() != nullptr;
  }
  // A pass of the fixes, 10 m apart eastward, `north` metres north of the
  // corner, logged as a path into the log; the path.
  static CMapObject* LogAPass(CLogLayer& log, int fixes, double north = 0.0) {
    log.StartObject(kObjectPath, kLogModeAutomatic, false);
    CMapObject* path = log.GetCurrentObject();
    CLogPosition position;
    for (int i = 0; i < fixes; ++i) {
      position.SetFix(nullptr);
      position.m_latitude = 45.0;
      position.m_longitude = -93.0;
      position.m_mapPos = map_ground::At(10.0 * i, north);
      position.m_headingUsed = 90.0;
      position.m_fixTime = 1700000000.0 + i;
      log.AddLogPoint(position);
    }
    log.EndObject();
    return path;
  }
  // What the log covers, in the unit.
  static double Covered(CLogLayer& log, DWORD unit) {
    CQuantity area;
    log.GetCoveredArea(area);
    return area.ConvertTo(unit).GetValue();
  }
  // A polygon shapefile of one zone at the folder (".shp", ".shx", ".dbf"),
  // as another program writes it.
  static void WriteShapefile(const CString& folder, const std::string& name) {
    std::string report;
    ASSERT_TRUE(testing_env::WritePrescriptionZones(folder, name, "RATE", {{0, 0, 50, 50, 10.0}}, false, &report))
        << report;
  }
  // The field-boundary layer holds only a square field of the id, 100 m a
  // side at the corner, and the GPS stands in the middle of it.
  void StandInAField(DWORD fieldId) {
    CLayer* boundary = document_->GetFieldBoundaryLayer();
    ASSERT_NE(boundary, nullptr);
    boundary->ClearObjects();
    auto* field = dynamic_cast<CFieldObject*>(boundary->CreateObject(kObjectField, -1, false));
    ASSERT_NE(field, nullptr);
    std::vector<MapPoint> ring{map_ground::At(0, 0), map_ground::At(0, 100), map_ground::At(100, 100),
                               map_ground::At(100, 0), map_ground::At(0, 0)};
    field->AddPoints(ring.data(), 5);
    field->fieldRecordId = static_cast<std::int32_t>(fieldId);
    boundary->StyleObject(field, false);
    g_gpsFix.m_latitude = 45.0;
    g_gpsFix.m_longitude = -93.0;
    g_gpsFix.m_mapPos = map_ground::At(50, 50);
  }

  DataItemCatalogScope catalogs_;
  HookScope hooks_;
  std::unique_ptr<CMapDocument> document_;
};

inline bool JobsTest::Exists(const char16_t* devicePath) const { return FileExists(devicePath); }
