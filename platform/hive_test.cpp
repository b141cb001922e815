/*
 * Checks that the registry comes back whole from its hive file and that a bad file is neither half
 * read nor lost. The registry and its attached hive belong to the process, so the order of calls
 * matters: the first load attaches the path, and only then does a flush have a file to write.
 * Round trips compare a snapshot of the values and a separate list of keys, and also look at the
 * text on disk. Other tests feed in damaged text, unreadable files and names that would break the
 * line format, then check both the registry and the disk.
 */
#include "platform/hive.h"

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/registry.h"
#include "testing/test_env.h"

namespace {

class HiveTest : public DeviceTest {
 protected:
  // The attachment outlives the fixture object, so it is dropped before the base class cleans up;
  // otherwise a later flush could still aim at this test's file.
  void TearDown() override {
    platform::DetachRegistryHive();
    DeviceTest::TearDown();
  }

  static std::string HostFile(const char16_t* devicePath) { return platform::DeviceToHostPath(devicePath); }
};

// Fills the registry with every kind of value and name the hive must keep.
void FillRegistry() {
  // Takes raw bytes and a type separately, so that values whose size does not fit their type can
  // be stored too, such as a REG_DWORD of two bytes. Creating a key that exists just opens it, so
  // repeated calls with one path add to the same key.
  auto set = [](HKEY root, const char16_t* path, const char16_t* name, DWORD type, std::vector<BYTE> data) {
    HKEY k;
    RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
    RegSetValueExW(k, name, 0, type, data.data(), static_cast<DWORD>(data.size()));
    RegCloseKey(k);
  };
  auto text = [](std::u16string_view s) {
    // One more unit than the text, all zero: the copy below leaves the last two bytes as the
    // terminator. "u" becomes 75 00 00 00, and an empty text becomes 00 00.
    std::vector<BYTE> b((s.size() + 1) * 2, 0);
    std::memcpy(b.data(), s.data(), s.size() * 2);
    return b;
  };
  const char16_t* gps = u"Software\\Velmora Software, Inc.\\Velmora Plotmark\\GPS";
  set(HKEY_LOCAL_MACHINE, gps, u"Baud", REG_DWORD, {0xC0, 0x12, 0, 0});
  set(HKEY_LOCAL_MACHINE, gps, u"Minus", REG_DWORD, {0xFF, 0xFF, 0xFF, 0xFF});
  set(HKEY_LOCAL_MACHINE, gps, u"WinSockIP", REG_SZ, text(u"127.0.1.1"));
  set(HKEY_LOCAL_MACHINE, gps, u"Quote \"and\" \\slash\\", REG_SZ, text(u"say \"hi\" C:\\dir\\"));
  set(HKEY_LOCAL_MACHINE, gps, u"Unicode", REG_SZ, text(u"Gr\u00fcn \u6771 \U0001F600"));
  set(HKEY_LOCAL_MACHINE, gps, u"Empty", REG_SZ, text(u""));
  set(HKEY_LOCAL_MACHINE, gps, u"", REG_SZ, text(u"default value"));
  // Texts that the quoted form cannot carry go as hex(1).
  set(HKEY_LOCAL_MACHINE, gps, u"LineBreak", REG_SZ, text(u"two\r\nlines"));
  set(HKEY_LOCAL_MACHINE, gps, u"LoneSurrogate", REG_SZ, text(u"a\xD800z"));
  set(HKEY_LOCAL_MACHINE, gps, u"NoTerminator", REG_SZ, {'a', 0, 'b', 0});
  set(HKEY_LOCAL_MACHINE, gps, u"OddSize", REG_SZ, {'a', 0, 0});
  // At three characters a byte, 300 bytes need about 900 characters, so the list has to be wrapped
  // over many lines. As 7 and 256 share no factor, the first 256 entries hold each byte value
  // once.
  std::vector<BYTE> big(300);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<BYTE>(i * 7);
  set(HKEY_LOCAL_MACHINE, u"Software\\Velmora Software, Inc.\\Velmora Plotmark\\Sync", u"Password", REG_BINARY, big);
  set(HKEY_LOCAL_MACHINE, u"Software\\Velmora Software, Inc.\\Velmora Plotmark\\Sync", u"Nothing", REG_BINARY, {});
  set(HKEY_LOCAL_MACHINE, u"Software\\Kinds", u"Expand", REG_EXPAND_SZ, text(u"%TEMP%"));
  set(HKEY_LOCAL_MACHINE, u"Software\\Kinds", u"Multi", REG_MULTI_SZ, {'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0});
  set(HKEY_LOCAL_MACHINE, u"Software\\Kinds", u"ShortDword", REG_DWORD, {1, 2});
  set(HKEY_LOCAL_MACHINE, u"Software\\Kinds", u"None", REG_NONE, {9});
  set(HKEY_LOCAL_MACHINE, u"Software\\Kinds [x] ]", u"Odd key", REG_DWORD, {1, 0, 0, 0});
  set(HKEY_LOCAL_MACHINE, u"", u"AtRoot", REG_DWORD, {2, 0, 0, 0});
  set(HKEY_CURRENT_USER, u"Software", u"User", REG_SZ, text(u"u"));
  // A key without values does not show in a snapshot of values; only the list of key paths can
  // tell whether it was kept.
  HKEY k;
  RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Empty\\Deeper", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
  RegCloseKey(k);
}

// Compares position by position, so both snapshots must list the same values in the same order.
bool SameSnapshot(const std::vector<platform::RegValueSnapshot>& a, const std::vector<platform::RegValueSnapshot>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!(a[i].keyPath == b[i].keyPath) || !(a[i].name == b[i].name) || a[i].type != b[i].type ||
        a[i].data != b[i].data)
      return false;
  }
  return true;
}

TEST_F(HiveTest, EveryKeyAndValueSurvivesARestart) {
  // No file exists yet, but this load is still needed: it attaches the path that the flush below
  // writes to.
  ASSERT_EQ(platform::LoadRegistryHive(platform::kDefaultHivePath), platform::HiveLoad::kNoHive);
  FillRegistry();
  auto values = platform::RegSnapshot();
  auto keys = platform::RegKeyPaths();
  ASSERT_EQ(RegFlushKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);

  // Emptied in memory first, so that what is compared afterwards can only have come from the file.
  platform::RegClearAll();
  CString problem;
  ASSERT_EQ(platform::LoadRegistryHive(platform::kDefaultHivePath, &problem), platform::HiveLoad::kLoaded) << problem;
  EXPECT_TRUE(SameSnapshot(values, platform::RegSnapshot()));
  EXPECT_EQ(keys, platform::RegKeyPaths());

  std::string text = testing_env::ReadDeviceFile(platform::kDefaultHivePath);
  // Searching backwards from position 0 can match only at the very start, so this tests a prefix.
  EXPECT_EQ(text.rfind("Windows Registry Editor Version 5.00\r\n\r\n", 0), 0u);
  // The stored bytes C0 12 00 00 are little-endian, and the file shows the number with its highest
  // digit first: 000012c0.
  EXPECT_NE(text.find("\"Baud\"=dword:000012c0\r\n"), std::string::npos);
  EXPECT_NE(text.find("\"Quote \\\"and\\\" \\\\slash\\\\\"=\"say \\\"hi\\\" C:\\\\dir\\\\\"\r\n"), std::string::npos);
  EXPECT_NE(text.find("@=\"default value\"\r\n"), std::string::npos);
  // The 2 in brackets is the type number of REG_EXPAND_SZ, and 25,00 is "%" as a UTF-16 unit, low
  // byte first.
  EXPECT_NE(text.find("\"Expand\"=hex(2):25,00,"), std::string::npos);
  EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\Software\\Empty\\Deeper]\r\n"), std::string::npos);
  EXPECT_NE(text.find("\"Unicode\"=\"Gr\xc3\xbcn "), std::string::npos);
  // Walks the file line by line; the length leaves out the line end, and start skips its two
  // characters.
  for (size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    EXPECT_LE(end - start, 80u) << text.substr(start, end - start);
  // Loading again finds the keys it made: nothing is created anew.
  HKEY k;
  // Zero is neither of the two results the call can report, so the check below cannot pass on a
  // leftover value.
  DWORD disposition = 0;
  RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Empty\\Deeper", 0, nullptr, 0, KEY_READ, nullptr, &k, &disposition);
  RegCloseKey(k);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
}

TEST_F(HiveTest, FlushWritesOnlyAfterAChangeAndThroughATemporaryFile) {
  platform::LoadRegistryHive(platform::kDefaultHivePath);
  EXPECT_EQ(RegFlushKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
  EXPECT_FALSE(std::filesystem::exists(HostFile(platform::kDefaultHivePath)));  // nothing changed yet
  ASSERT_TRUE(platform::RegWriteDword(HKEY_LOCAL_MACHINE, u"Software\\A", u"V", 1));
  EXPECT_EQ(RegFlushKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
  std::string host = HostFile(platform::kDefaultHivePath);
  ASSERT_TRUE(std::filesystem::exists(host));
  // Runs over the whole folder, so a leftover file under any name would fail the test.
  for (auto& e : std::filesystem::directory_iterator(std::filesystem::path(host).parent_path()))
    EXPECT_EQ(e.path().filename(), "Registry.reg");  // no temporary file left behind
  // Without a hive the registry stays in memory and flushing does nothing.
  platform::DetachRegistryHive();
  // This change is pending when the flush is called, so its success shows that a missing hive is
  // no error there, while an explicit save does report failure.
  platform::RegWriteDword(HKEY_LOCAL_MACHINE, u"Software\\A", u"V", 2);
  EXPECT_EQ(RegFlushKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
  EXPECT_FALSE(platform::SaveRegistryHive());
}

TEST_F(HiveTest, DamagedHivesAreRefusedWhole) {
  // Ends inside an open key, so a value line added to it is in a valid place and the case fails
  // for its own defect.
  const std::string head = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\A]\r\n";
  const std::string end = "; end of registry\r\n";
  // The text is parsed directly, without a file; "what" only names the case in a failure message.
  // The bad dword has ten hex digits where 32 bits take at most eight, and the cut hex list ends
  // in a "\" with no line after it.
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"empty file", ""},
      {"another header", "REGEDIT4\r\n" + end},
      {"cut short", head + "\"V\"=dword:00000001\r\n\"W\"=dwo"},
      {"end missing", head + "\"V\"=dword:00000001\r\n"},
      {"text after the end", head + end + "\"V\"=dword:1\r\n"},
      {"bad dword", head + "\"V\"=dword:1234567890\r\n" + end},
      {"not hex", head + "\"V\"=hex:0g\r\n" + end},
      {"trailing comma", head + "\"V\"=hex:01,\r\n" + end},
      {"hex list cut", head + "\"V\"=hex:01,\\\r\n"},
      {"unknown root", "Windows Registry Editor Version 5.00\r\n[HKEY_NOWHERE\\A]\r\n" + end},
      {"unclosed key", "Windows Registry Editor Version 5.00\r\n[HKEY_LOCAL_MACHINE\\A\r\n" + end},
      {"open quote", head + "\"V=\"x\"\r\n" + end},
      {"bad escape", head + "\"V\"=\"a\\n\"\r\n" + end},
      {"unknown kind", head + "\"V\"=qword:1\r\n" + end},
      {"value before a key", "Windows Registry Editor Version 5.00\r\n\"V\"=dword:1\r\n" + end},
      {"invalid UTF-8", head + "\"V\"=\"\xff\"\r\n" + end},
      {"control character in a name", head + "\"a\x01\"=dword:1\r\n" + end},
  };
  for (const Case& c : cases) {
    // Each case starts from exactly one known value, so a count of one afterwards covers both
    // directions: a value let in would make it two, a registry emptied by the failed parse would
    // make it zero.
    platform::RegClearAll();
    platform::RegWriteDword(HKEY_LOCAL_MACHINE, u"Software\\Kept", u"K", 5);
    CString problem;
    EXPECT_FALSE(platform::ParseRegistryHive(c.text, &problem)) << c.what;
    EXPECT_FALSE(problem.IsEmpty()) << c.what;
    // Nothing of the damaged text went in, and nothing already held was lost.
    EXPECT_EQ(platform::RegSnapshot().size(), 1u) << c.what;
  }
  // Comments, blank lines, LF line ends, a BOM and a wrapped list are fine.
  std::string good = "\xEF\xBB\xBFWindows Registry Editor Version 5.00\n; note\n[HKEY_LOCAL_MACHINE\\Software\\A]\n"
                     "\"V\"=hex:01,02,\\\n   03\n\n; end of registry\n\n";
  platform::RegClearAll();
  CString problem;
  ASSERT_TRUE(platform::ParseRegistryHive(good, &problem)) << problem;
  ASSERT_EQ(platform::RegSnapshot().size(), 1u);
  // The "\" joins the two lines and the indent before 03 is skipped, which gives one list of three
  // bytes.
  EXPECT_EQ(platform::RegSnapshot()[0].data, (std::vector<BYTE>{1, 2, 3}));
}

TEST_F(HiveTest, ADamagedFileIsKeptAsideAndTheRegistryStartsEmpty) {
  const std::string damaged = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\A]\r\n\"V\"=dwo";
  testing_env::WriteDeviceFile(platform::kDefaultHivePath, damaged);
  // Present before the load, so the empty snapshot below shows that a failed load also drops what
  // memory held.
  platform::RegWriteDword(HKEY_LOCAL_MACHINE, u"Software\\Old", u"V", 1);
  CString problem;
  EXPECT_EQ(platform::LoadRegistryHive(platform::kDefaultHivePath, &problem), platform::HiveLoad::kDamaged);
  EXPECT_NE(problem.Find(u".damaged"), -1) << problem;
  EXPECT_TRUE(platform::RegSnapshot().empty());
  EXPECT_EQ(testing_env::ReadDeviceFile(u"\\Windows\\Registry.reg.damaged"), damaged);
  // The next save writes a sound hive; the damaged one is still there.
  platform::RegWriteDword(HKEY_LOCAL_MACHINE, u"Software\\New", u"V", 2);
  // The damaged file was moved, not copied, so its old path is free, and that path stays attached
  // for this flush.
  ASSERT_EQ(RegFlushKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
  EXPECT_EQ(platform::LoadRegistryHive(platform::kDefaultHivePath), platform::HiveLoad::kLoaded);
  EXPECT_EQ(platform::RegSnapshot().size(), 1u);
  EXPECT_EQ(testing_env::ReadDeviceFile(u"\\Windows\\Registry.reg.damaged"), damaged);
  // A second damaged hive is kept beside the first, not over it.
  testing_env::WriteDeviceFile(platform::kDefaultHivePath, damaged + "2");
  EXPECT_EQ(platform::LoadRegistryHive(platform::kDefaultHivePath, &problem), platform::HiveLoad::kDamaged);
  EXPECT_NE(problem.Find(u".damaged.2"), -1) << problem;
  EXPECT_EQ(testing_env::ReadDeviceFile(u"\\Windows\\Registry.reg.damaged"), damaged);
  EXPECT_EQ(testing_env::ReadDeviceFile(u"\\Windows\\Registry.reg.damaged.2"), damaged + "2");
}

TEST_F(HiveTest, AnUnreadableHiveMakesEverySaveFailAndLeavesItAlone) {
  // A folder, and a FIFO (which must not hang the start), where the hive should be.
  for (bool fifo : {false, true}) {
    const std::string host = root_ + "/Windows/Registry.reg";
    // The second round finds the folder made by the first, and mkfifo would fail on a name already
    // taken.
    std::filesystem::remove_all(host);
    std::filesystem::create_directories(root_ + "/Windows");
    ASSERT_EQ(fifo ? ::mkfifo(host.c_str(), 0600) : ::mkdir(host.c_str(), 0755), 0);
    CString problem;
    EXPECT_EQ(platform::LoadRegistryHive(platform::kDefaultHivePath, &problem), platform::HiveLoad::kUnreadable);
    EXPECT_FALSE(problem.IsEmpty());
    // A flush writes only after a change, so without this one it could succeed without touching
    // the hive.
    platform::RegWriteDword(HKEY_LOCAL_MACHINE, u"Software\\A", u"V", 1);
    EXPECT_EQ(RegFlushKey(HKEY_LOCAL_MACHINE), static_cast<LONG>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(platform::SaveRegistryHive());
    struct stat st;
    // Looks at the entry itself and not at a link's target; an unchanged kind shows that no save
    // renamed a plain file over it.
    ASSERT_EQ(::lstat(host.c_str(), &st), 0);
    EXPECT_EQ(fifo ? S_ISFIFO(st.st_mode) : S_ISDIR(st.st_mode), true);
  }
  platform::DetachRegistryHive();
}

TEST_F(HiveTest, NamesWithLineBreaksAreRefused) {
  HKEY k;
  // A key's path takes one line of the hive file, so a line break in it could not be read back.
  EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\a\nb", 0, nullptr, 0, 0, nullptr, &k, nullptr),
            static_cast<LONG>(ERROR_INVALID_NAME));
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\ok", 0, nullptr, 0, 0, nullptr, &k, nullptr), ERROR_SUCCESS);
  DWORD one = 1;
  // Written out as it stands, this name would put a key header on a line of its own, and the next
  // load would read it as a real key.
  EXPECT_EQ(RegSetValueExW(k, u"x\r\n[HKEY_LOCAL_MACHINE\\Evil]", 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), 4),
            static_cast<LONG>(ERROR_INVALID_PARAMETER));
  RegCloseKey(k);
  // The key "ok" does exist, but a snapshot holds values only, so empty means that the refused
  // value was not stored.
  EXPECT_TRUE(platform::RegSnapshot().empty());
}

}  // namespace
