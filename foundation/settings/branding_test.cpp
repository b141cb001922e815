/*
 * Runs the branding calls against stub libraries copied into the test device's folders. The stubs
 * record the calls made to them, so the tests can check which exports were used and in what order,
 * besides the resulting program name and handles. Each test sets the edition before loading, since
 * that number decides the file name.
 */
#include "foundation/settings/branding.h"

#include <filesystem>
#include <string>

#include "foundation/settings/editions.h"
#include "foundation/settings/module_eval.h"
#include "foundation/settings/settings_store_test_env.h"

namespace {

class BrandingTest : public StoreTest {
 protected:
  // Puts a stand-in branding library into the device's program folder.
  static void InstallLibrary(const char* file) {
    MakeFolder(kProgramFolder);
    std::filesystem::copy_file(std::string(PLOTMARK_BRANDING_STUB_FOLDER) + "/" + file,
                               HostPath(kProgramFolder) / file);
  }
  // Returns the stub's call log, in call order and separated by semicolons. A null library or one
  // without the log export yields a fixed text that matches no expected log.
  static CString Calls(HMODULE library) {
    using CallsProc = const char16_t* (*)();
    auto calls = reinterpret_cast<CallsProc>(GetProcAddressW(library, u"BrandingStubCalls"));
    return calls ? CString(calls()) : CString(u"(no library)");
  }
};

TEST_F(BrandingTest, TheLibraryInTheProgramFolderNamesTheEdition) {
  InstallLibrary("libPmLogo.so");
  SetBrandingEdition(0);
  EXPECT_FALSE(IsMorrowOrOstrelEdition());  // before the library has named the edition

  EXPECT_NE(StartBranding(), nullptr);
  ASSERT_NE(GetBrandingLibrary(), nullptr);
  EXPECT_EQ(GetProgramName(), u"MORROWGPS");
  EXPECT_TRUE(IsMorrowOrOstrelEdition());
  EXPECT_EQ(GetGuidanceProductName(), u"MorrowGuide");
  EXPECT_EQ(Calls(GetBrandingLibrary()), u"DisplaySplashScreen(2012.03);ProgramIcon;ProgramName;");

  EXPECT_NE(GetBrandingAboutBitmap(u"Jan  6 2012 13:37:14"), nullptr);
  // The entry joins the earlier ones, so the second load made for the picture reached the same
  // loaded library and not a fresh copy.
  EXPECT_EQ(Calls(GetBrandingLibrary()),
            u"DisplaySplashScreen(2012.03);ProgramIcon;ProgramName;AboutBitmap(2012.03,Jan  6 2012 13:37:14);");

  // This extra reference keeps the library and its log in memory when EndBranding releases its
  // own.
  HMODULE held = LoadLibraryW(u"\\Program Files\\Plotmark\\PmLogo.dll");  // look on after the end
  EndBranding();
  EXPECT_EQ(GetBrandingLibrary(), nullptr);
  EXPECT_NE(Calls(held).Find(u"RemoveSplashScreen;"), -1);
  FreeLibrary(held);
}

TEST_F(BrandingTest, EachEditionLoadsItsOwnFileOrNone) {
  InstallLibrary("libPmLogo.so");
  InstallLibrary("libPmLogoSr.so");
  struct Case {
    int edition;
    const char16_t* file;
    bool loads;
  } cases[] = {{kNoBrandingEdition, u"", false}, {7, u"PmLogoBk.dll", false}, {8, u"PmLogoSr.dll", true},
               {0, u"PmLogo.dll", true},         {42, u"PmLogo.dll", true}};
  // 7 yields a name but its file is not installed, so the load fails; 42 has no name of its own
  // and falls to the common one.
  for (const Case& c : cases) {
    SetBrandingEdition(c.edition);
    EXPECT_EQ(GetBrandingLibraryName(), c.file);
    HMODULE library = LoadBrandingLibrary();
    EXPECT_EQ(library != nullptr, c.loads) << c.edition;
    if (library) FreeLibrary(library);
  }
}

TEST_F(BrandingTest, MissingLibrariesAndExportsLeaveTheBuiltIns) {
  // Edition none tries nothing, even with a library in place; 7 finds none.
  InstallLibrary("libPmLogo.so");
  for (int edition : {kNoBrandingEdition, 7}) {
    SetBrandingEdition(edition);
    EXPECT_EQ(StartBranding(), nullptr);
    EXPECT_EQ(GetBrandingLibrary(), nullptr);
    EXPECT_EQ(GetBrandingAboutBitmap(u"date"), nullptr);
    EXPECT_EQ(GetProgramName(), u"Mobile");
    // With nothing loaded, EndBranding returns at once, so it may follow a failed start.
    EndBranding();
  }
  // A library with ProgramName alone: no splash, no icon, but the name.
  InstallLibrary("libPmLogoSr.so");
  SetBrandingEdition(8);
  EXPECT_EQ(StartBranding(), nullptr);
  EXPECT_EQ(GetProgramName(), u"Ostrel");
  EXPECT_EQ(GetBrandingAboutBitmap(u"date"), nullptr);
  // Exports the stub lacks leave no trace in the log.
  EXPECT_EQ(Calls(GetBrandingLibrary()), u"ProgramName;");
  EndBranding();
}

TEST_F(BrandingTest, AConfiguredHostFolderStandsForTheProgramFolder) {
  // Nothing in the device's program folder; the build's folder holds the libraries.
  platform::SetProgramLibraryFolder(PLOTMARK_BRANDING_STUB_FOLDER);
  SetBrandingEdition(8);
  StartBranding();
  EXPECT_EQ(GetProgramName(), u"Ostrel");
  EndBranding();
  // A library elsewhere on the device is never found.
  platform::SetProgramLibraryFolder("");
  // EndBranding does not restore the program name; without this reset "Ostrel" would remain and
  // the last check would fail.
  ResetProgramName();
  testing_env::MakeDeviceFolder(u"\\Windows");
  std::filesystem::copy_file(std::string(PLOTMARK_BRANDING_STUB_FOLDER) + "/libPmLogoSr.so",
                             HostPath(u"\\Windows") / "libPmLogoSr.so");
  // The edition is still 8, so the wanted file exists, but only in \Windows.
  EXPECT_EQ(StartBranding(), nullptr);
  EXPECT_EQ(GetProgramName(), u"Mobile");
}

}  // namespace
