/*
 * Tests the functions through which the program reaches its shared objects and asks about screen,
 * colours, camera and project. The fixture keeps the hooks before a test and restores them after
 * it, so a test can record its own objects and callbacks without affecting the next one. Objects
 * are faked by the address of a local int, callbacks by lambdas that count calls or note their
 * arguments. Registry values and a small shell library compiled during the test stand for the
 * device.
 */
#include "foundation/settings/accessors.h"

#include <gtest/gtest.h>

#include "foundation/hooks/hook_slot.h"
#include "platform/registry.h"
#include "testing/test_env.h"

namespace {

template <class T>
T* Fake(int& slot) {
  // No T lives at this address, so the result serves only for comparing pointers or for binding a
  // reference that nobody reads through.
  return reinterpret_cast<T*>(&slot);
}

class AccessorsTest : public DeviceTest {
 protected:
  void SetUp() override {
    // The base class is set up first and torn down last, so the hooks are kept and restored while
    // the device environment stands.
    DeviceTest::SetUp();
    hooks_.Keep({PM_HOOK(ChoiceLists), PM_HOOK(AttributeTemplates), PM_HOOK(VrtSetupIni),
                 PM_HOOK(CropAlgorithmLibrary), PM_HOOK(DataItemCatalogFactory),
                 PM_HOOK(MainView), PM_HOOK(MapDocument), PM_HOOK(CurrentProject), PM_HOOK(ProjectServices),
                 PM_HOOK(DisplayColorQuery)});
  }
  void TearDown() override {
    hooks_.Restore();
    // The screen flags are not among the hooks kept in SetUp and need their own reset.
    ResetScreenFlags();
    DeviceTest::TearDown();
  }
  HookScope hooks_;
};

TEST_F(AccessorsTest, NullUntilTheOwnersRecordTheirObjects) {
  EXPECT_EQ(GetMainView(), nullptr);
  EXPECT_EQ(GetMapDocument(), nullptr);
  EXPECT_EQ(GetCurrentProject(), nullptr);
  EXPECT_EQ(GetChoiceLists(), nullptr);
  EXPECT_EQ(GetAttributeTemplates(), nullptr);
  EXPECT_EQ(GetVrtSetupIni(), nullptr);
  EXPECT_EQ(GetCropAlgorithmLibrary(), nullptr);
  EXPECT_EQ(GetDataItemCatalog(), nullptr);

  // Each owner's record reaches its own accessor only, and recording null
  // (the owner going away) answers null again.
  int slot = 0;
  void* const object = &slot;
  // Going through void* lets objects of different types share one table. The lambdas capture
  // nothing, which is what allows them to convert to plain function pointers.
  struct Accessor {
    const char* name;
    void (*record)(void*);
    void* (*get)();
  };
  const Accessor accessors[] = {
      {"main view", [](void* p) { SetMainView(static_cast<CPlotmarkView*>(p)); },
       [] { return static_cast<void*>(GetMainView()); }},
      {"map document", [](void* p) { SetMapDocument(static_cast<CMapDocument*>(p)); },
       [] { return static_cast<void*>(GetMapDocument()); }},
      {"project", [](void* p) { SetCurrentProject(static_cast<CProject*>(p)); },
       [] { return static_cast<void*>(GetCurrentProject()); }},
      {"choice lists", [](void* p) { SetChoiceLists(static_cast<CChoiceLists*>(p)); },
       [] { return static_cast<void*>(GetChoiceLists()); }},
      {"templates", [](void* p) { SetAttributeTemplates(static_cast<CTemplateStore*>(p)); },
       [] { return static_cast<void*>(GetAttributeTemplates()); }},
      {"device setups", [](void* p) { SetVrtSetupIni(static_cast<CIniFile*>(p)); },
       [] { return static_cast<void*>(GetVrtSetupIni()); }},
      {"crop algorithms", [](void* p) { SetCropAlgorithmLibrary(static_cast<CCropAlgorithmLibrary*>(p)); },
       [] { return static_cast<void*>(GetCropAlgorithmLibrary()); }},
  };
  for (const Accessor& owner : accessors) {
    owner.record(object);
    for (const Accessor& a : accessors) EXPECT_EQ(a.get(), &a == &owner ? object : nullptr) << owner.name << " " << a.name;
    // Must happen before the next round, which expects null from this accessor while another
    // owner's object is recorded.
    owner.record(nullptr);
    EXPECT_EQ(owner.get(), nullptr) << owner.name;
  }
  EXPECT_TRUE(UseOwnFileBrowser());
}

TEST_F(AccessorsTest, CatalogIsBuiltOnceOnFirstUseUntilItIsTaken) {
  // Whatever the test leaves built is taken again.
  struct Taken {
    // The fixture keeps the factory hook, not the catalog built from it. Without this call a
    // pointer to the dead local slot could stay behind for a later test.
    ~Taken() { TakeDataItemCatalog(); }
  } taken;
  int slot = 0, builds = 0;
  // The factory refers to slot and builds by reference, so it may run only while this test's
  // locals exist.
  SetDataItemCatalogFactory([&] {
    ++builds;
    return Fake<CDataItemCatalog>(slot);
  });
  EXPECT_EQ(builds, 0);
  EXPECT_EQ(GetDataItemCatalog(), Fake<CDataItemCatalog>(slot));
  EXPECT_EQ(GetDataItemCatalog(), Fake<CDataItemCatalog>(slot));
  EXPECT_EQ(builds, 1);
  // Taken (the owner deletes it): the next call builds a new one.
  EXPECT_EQ(TakeDataItemCatalog(), Fake<CDataItemCatalog>(slot));
  // Taking never builds: the second take finds nothing, and only the next GetDataItemCatalog
  // raises builds to 2.
  EXPECT_EQ(TakeDataItemCatalog(), nullptr);
  EXPECT_EQ(GetDataItemCatalog(), Fake<CDataItemCatalog>(slot));
  EXPECT_EQ(builds, 2);
}

TEST_F(AccessorsTest, ScreenFlagsFollowTheScreenSize) {
  EXPECT_TRUE(IsLargeScreen());  // until the view is set up
  EXPECT_FALSE(IsLandscapeScreen() || IsWideShortScreen() || IsShortScreen());
  struct Case {
    int cx, cy;
    bool large, landscape, wideShort, shortScreen;
  } cases[] = {
      {240, 320, false, false, false, false}, {320, 240, false, true, false, false},
      {480, 640, true, false, false, false},  {640, 480, true, false, false, false},
      {800, 480, true, false, false, false},  {400, 301, false, false, false, false},
      {401, 300, false, false, false, false}, {401, 299, false, true, true, false},
      {320, 239, false, true, false, true},   {200, 200, false, false, false, true},
  };
  // The flags are not reset between cases, so each call must replace them all: 400x301 has to
  // clear the large flag left by 800x480. Neighbouring sizes pin the limits: 401x300 sets no flag
  // but 401x299 sets landscape and wide-short, and 320x239 adds the short flag that 320x240 lacks.
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << k.cx << "x" << k.cy);
    SetScreenFlagsFromSize(k.cx, k.cy);
    EXPECT_EQ(IsLargeScreen(), k.large);
    EXPECT_EQ(IsLandscapeScreen(), k.landscape);
    EXPECT_EQ(IsWideShortScreen(), k.wideShort);
    EXPECT_EQ(IsShortScreen(), k.shortScreen);
  }
}

TEST_F(AccessorsTest, DisplayColorCount) {
  EXPECT_EQ(GetDisplayColorCount(), 256);  // the 32-bit raster has no colour table
  // The first element names its type so that the bare pairs after it can be deduced. Negative
  // reports mean no usable count and give 256.
  for (auto [reported, expected] : {std::pair{16, 16}, {2, 2}, {256, 256}, {-1, 256}, {-5, 256}}) {
    // Captured as a copy, because the query stays set after this iteration's variables are gone.
    SetDisplayColorQuery([r = reported] { return r; });
    EXPECT_EQ(GetDisplayColorCount(), expected) << reported;
  }
}

TEST_F(AccessorsTest, CameraPresentOnlyWithBothValuesOne) {
  const CString key = u"System\\State\\Hardware";
  EXPECT_FALSE(IsCameraPresent());  // no key
  struct Case {
    int camera, enabled;  // -1: value missing
    bool present;
  } cases[] = {{1, 1, true}, {1, 0, false}, {0, 1, false}, {1, -1, false}, {-1, 1, false}, {2, 1, false}};
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << k.camera << "," << k.enabled);
    // Without clearing, case {1, -1} would find the CameraEnabled 1 left by {0, 1} and wrongly
    // report a camera.
    platform::RegClearAll();
    platform::RegWriteString(HKEY_LOCAL_MACHINE, key, u"Other", u"x");
    if (k.camera >= 0) platform::RegWriteDword(HKEY_LOCAL_MACHINE, key, u"Camera", static_cast<DWORD>(k.camera));
    if (k.enabled >= 0)
      platform::RegWriteDword(HKEY_LOCAL_MACHINE, key, u"CameraEnabled", static_cast<DWORD>(k.enabled));
    EXPECT_EQ(IsCameraPresent(), k.present);
  }
  // A text "1" is not the number 1.
  platform::RegClearAll();
  platform::RegWriteString(HKEY_LOCAL_MACHINE, key, u"Camera", u"1");
  platform::RegWriteDword(HKEY_LOCAL_MACHINE, key, u"CameraEnabled", 1);
  EXPECT_FALSE(IsCameraPresent());
}

// Scripted project services: the flags choose how each step ends, the other fields record what was
// passed in. The callbacks hold this, so the object must outlive every call made through them.
struct FakeProjects {
  bool open = false;
  bool dialogOk = true;
  bool opens = true;
  int dialogs = 0;
  CString dialogRoot, dialogName, openedRoot, openedName;

  ProjectServices Services() {
    ProjectServices s;
    s.isOpen = [this](CProject&) { return open; };
    s.names = [](CProject&, CString& root, CString& name) {
      root = u"\\Records";
      name = u"Farm A";
    };
    s.runProjectDialog = [this](CString& root, CString& name) {
      ++dialogs;
      dialogRoot = root;
      dialogName = name;
      // The names are overwritten even when the dialog is refused, so the test can show that a
      // refused choice is not opened.
      root = u"\\Storage Card\\Records";
      name = u"Farm B";
      return dialogOk;
    };
    s.open = [this](CProject&, const CString& root, const CString& name) {
      openedRoot = root;
      openedName = name;
      // A successful open also makes isOpen answer true from then on.
      open = opens;
      return opens;
    };
    return s;
  }
};

TEST_F(AccessorsTest, EnsureProjectOpen) {
  int slot = 0;
  FakeProjects p;
  SetProjectServices(p.Services());
  EXPECT_FALSE(EnsureProjectOpen());  // no project object yet
  SetCurrentProject(Fake<CProject>(slot));

  p.open = true;
  EXPECT_TRUE(EnsureProjectOpen());
  // Covers both calls so far: neither a missing project object nor an already open project may
  // bring up the dialog.
  EXPECT_EQ(p.dialogs, 0);

  p.open = false;
  p.dialogOk = false;
  EXPECT_FALSE(EnsureProjectOpen());
  EXPECT_EQ(p.dialogs, 1);
  EXPECT_EQ(p.dialogRoot, u"\\Records");
  EXPECT_EQ(p.dialogName, u"Farm A");
  EXPECT_TRUE(p.openedName.IsEmpty());

  p.dialogOk = true;
  p.opens = false;
  EXPECT_FALSE(EnsureProjectOpen());
  // The names chosen in the dialog are opened, not the "\\Records" and "Farm A" it was offered.
  EXPECT_EQ(p.openedRoot, u"\\Storage Card\\Records");
  EXPECT_EQ(p.openedName, u"Farm B");

  p.opens = true;
  EXPECT_TRUE(EnsureProjectOpen());
  // One dialog each for the refused, the failed and the successful attempt.
  EXPECT_EQ(p.dialogs, 3);
}

// Builds the device's shell library from C source with the system's compiler.
void BuildShellLibrary(const std::string& root, const std::string& source) {
  // The folder must exist before the compiler writes the library into it.
  testing_env::MakeDeviceFolder(u"\\Windows");
  const std::string c = root + "/shell.c";
  testing_env::WriteDeviceFile(u"\\shell.c", source);
  std::string output;
  ASSERT_EQ(testing_env::RunCommand("cc -shared -fPIC -o " + root + "/Windows/libaygshell.so " + c, &output), 0) << output;
}

TEST_F(AccessorsTest, CameraCaptureThroughTheShellLibrary) {
  // No library: the system error as a status, nothing called.
  EXPECT_EQ(static_cast<DWORD>(RunCameraCapture(nullptr)), 0x8007007Eu);

  BuildShellLibrary(root_, "int SomethingElse(void) { return 1; }\n");
  // The library now loads but lacks the entry point, so the status carries error 127 (0x7F)
  // instead of 126 (0x7E).
  EXPECT_EQ(static_cast<DWORD>(RunCameraCapture(nullptr)), 0x8007007Fu);

  BuildShellLibrary(root_,
                    "struct capture { int width; };\n"
                    "long SHCameraCapture(struct capture* c) { c->width = 640; return 0x1234; }\n");
  int parameters = 0;
  // The int doubles as the C struct, whose single member is an int, so the library's write of 640
  // lands in parameters. The library's own result comes back unchanged.
  EXPECT_EQ(RunCameraCapture(reinterpret_cast<SHCAMERACAPTURE*>(&parameters)), 0x1234);
  EXPECT_EQ(parameters, 640);
}

// An error becomes 0x80070000 plus its low 16 bits: 126 is 0x7E and gives 0x8007007E, while
// 0x12345 keeps only 0x2345. Error 0 must still read as a failure, hence the general 0x80004005.
TEST(SystemErrorStatus, Conversion) {
  EXPECT_EQ(static_cast<DWORD>(StatusFromSystemError(0)), 0x80004005u);
  EXPECT_EQ(static_cast<DWORD>(StatusFromSystemError(126)), 0x8007007Eu);
  EXPECT_EQ(static_cast<DWORD>(StatusFromSystemError(0x12345)), 0x80072345u);
}

}  // namespace
