// The fixture of the record list tests: a clean device and window system
// (UiTest), a project folder, the list item setup dialog installed and the
// record ids drawn from a scripted sequence.
#pragma once

#include <string>
#include <vector>

#include "foundation/hooks/hook_slot.h"
#include "foundation/records/units.h"
#include "foundation/ui/ui_test_env.h"
#include "records/list_dialogs.h"
#include "records/resource_lists.h"
#include "testing/test_env.h"

class RecordListsTest : public UiTest {
 protected:
  static constexpr const char16_t* kPath = u"\\Projects\\North.prj\\resource.vls";

  void SetUp() override {
    UiTest::SetUp();
    testing_env::MakeDeviceFolder(u"\\Projects\\North.prj");
    GetStaticUnitTable().Clear();
    InitBuiltinListEntries();
    hooks_.Keep({PM_HOOK(CurrentResourceLists), PM_EXCHANGED_HOOK(RecordIdRandomSource, SetRecordIdRandomSource),
                 PM_EXCHANGED_HOOK(RecordSetupDialogRunner, SetRecordSetupDialogRunner)});
    InstallListItemSetupDialog();
    s_draw = 0;
    SetRecordIdRandomSource(&Draw);
  }
  void TearDown() override {
    hooks_.Restore();
    GetStaticUnitTable().Clear();
    UiTest::TearDown();
  }

  // Random values that give the ids 0x01010101, 0x02020202, ...
  static int Draw() { return static_cast<int>((s_draw++ / 4) + 1); }
  static inline int s_draw = 0;

  static std::string ReadProjectFile() { return testing_env::ReadDeviceFile(kPath); }
  static void WriteProjectFile(const std::string& text) { testing_env::WriteDeviceFile(kPath, text); }
  std::string HostPath(const char* deviceRelative) const { return root_ + "/" + deviceRelative; }
  HookScope hooks_;
};
