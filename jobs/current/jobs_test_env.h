// The fixture of the current project's and job's tests: a clean device and
// window system, the built-in list entries, a map document stood in by
// recording fakes (the boundary file itself is written by the real
// shapefile writer) and no dialogs until a test scripts them.
#pragma once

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
#include "mapdoc/layers/layer_neighbours.h"
#include "records/resource_lists.h"
#include "testing/test_env.h"

class JobsTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    GetStaticUnitTable().Clear();
    InitBuiltinListEntries();
    calls_.clear();
    hooks_.Keep({PM_HOOK(CurrentResourceLists), PM_HOOK(JobMapServices), PM_HOOK(DocumentServices),
                 PM_HOOK(CurrentJobDialogs), PM_HOOK(JobRateServices), PM_HOOK(ProjectServices)});
    InstallJobMapServices();  // the real boundary writer
    JobMapServices map = GetJobMapServices();
    map.hasBoundaryLayer = [this] { return boundaryShown_; };
    map.fieldAtGpsPosition = [this] { return gpsField_; };
    map.highlightField = [this](DWORD id) { Note("highlight " + Hex(id)); };
    map.openBoundaryLayer = [this](const CString& path) {
      Note("boundary " + Utf8(path));
      boundaryShown_ = boundaryOpens_;
      return boundaryOpens_;
    };
    map.activeLogCoveredArea = [this](CQuantity& covered) {
      if (!logActive_) return false;
      covered = covered_;
      return true;
    };
    map.activeLogFolder = [this] { return logFolder_; };
    map.setActiveLogRegion = [this](std::int32_t n) { logRegion_ = n; };
    map.setLogMode = [this](int mode) {
      Note("logmode " + std::to_string(mode));
      return logModeAccepted_;
    };
    map.setRateSource = [this](int s) { Note("ratesource " + std::to_string(s)); };
    map.newLogLayer = [this](const CString& path, int type) {
      Note("newlog " + Utf8(path) + " " + std::to_string(type));
      logActive_ = true;
      return true;
    };
    map.openLogLayer = [this](const CString& path, int type, bool) {
      Note("openlog " + Utf8(path) + " " + std::to_string(type));
      logActive_ = true;
      return true;
    };
    map.openSampleLayer = [this](const CString& path) {
      Note("sample " + Utf8(path));
      return sampleResult_;
    };
    map.openRateLayer = [this](const CString& path) {
      Note("rate " + Utf8(path));
      return rateOpens_;
    };
    map.runRateLayersDialog = [this] { Note("ratedialog"); };
    map.setupRateLayersForJob = [this] { Note("setuprate"); };
    map.prescriptionLayerPath = [this] { return prescription_; };
    map.openReadOnlyLayer = [this](const CString& path) {
      Note("extra " + Utf8(path));
      return true;
    };
    map.closeActiveLog = [this] {
      Note("closelog");
      logActive_ = false;
    };
    map.closeAllLayers = [this] {
      Note("closeall");
      logActive_ = false;
    };
    map.invalidateMainWindow = [] {};
    map.selectDisplayTemplate = [this](int n) { Note("template " + std::to_string(n)); };
    map.updateLogBar = [this] { Note("logbar"); };
    SetJobMapServices(std::move(map));
    hooks_.Clear(PM_HOOK(CurrentJobDialogs));
    hooks_.Clear(PM_HOOK(JobRateServices));
  }
  void TearDown() override {
    DeleteCurrentProject();
    hooks_.Restore();
    GetStaticUnitTable().Clear();
    UiTest::TearDown();
  }

  static std::string Utf8(const CString& s) { return platform::ToUtf8(s.view()); }
  static std::string Hex(DWORD id) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%08X", static_cast<unsigned>(id));
    return buffer;
  }
  void Note(const std::string& call) { calls_.push_back(call); }
  bool Called(const std::string& prefix) const {
    for (const std::string& c : calls_)
      if (c.rfind(prefix, 0) == 0) return true;
    return false;
  }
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

  std::vector<std::string> calls_;
  bool boundaryShown_ = false;
  bool boundaryOpens_ = true;
  DWORD gpsField_ = kRecordIdNone;
  bool logActive_ = false;
  CQuantity covered_;
  CString logFolder_;
  std::int32_t logRegion_ = -1;
  bool logModeAccepted_ = true;
  SampleLayerResult sampleResult_ = SampleLayerResult::kNotOpened;
  bool rateOpens_ = true;
  CString prescription_;
  HookScope hooks_;
};

inline bool JobsTest::Exists(const char16_t* devicePath) const { return FileExists(devicePath); }
