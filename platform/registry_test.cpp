/*
 * Checks the registry calls and the helpers over them on the in-memory trees. One test writes and
 * reads values through differently cased paths; the other uses the raw calls to check buffer
 * sizes, enumeration and deletion.
 */
#include "platform/registry.h"

#include "testing/test_env.h"

namespace {

using RegistryTest = DeviceTest;

TEST_F(RegistryTest, NamesAreCaseInsensitiveAndTypesKept) {
  ASSERT_TRUE(platform::RegWriteString(HKEY_CURRENT_USER, u"Software\\Velmora\\GPS", u"WinSockIP", u"10.0.0.1"));
  ASSERT_TRUE(platform::RegWriteDword(HKEY_CURRENT_USER, u"software\\VELMORA\\gps", u"Baud", 4800));
  CString s;
  DWORD d = 0;
  EXPECT_TRUE(platform::RegReadString(HKEY_CURRENT_USER, u"SOFTWARE\\velmora\\Gps", u"winsockip", s));
  EXPECT_EQ(s, u"10.0.0.1");
  EXPECT_TRUE(platform::RegReadDword(HKEY_CURRENT_USER, u"Software\\Velmora\\GPS", u"BAUD", d));
  EXPECT_EQ(d, 4800u);
  // A value of another type does not read as text or number.
  EXPECT_FALSE(platform::RegReadString(HKEY_CURRENT_USER, u"Software\\Velmora\\GPS", u"Baud", s));
  EXPECT_FALSE(platform::RegReadDword(HKEY_CURRENT_USER, u"Software\\Velmora\\GPS", u"WinSockIP", d));
  // Software, Velmora and GPS: the second write, in other letter case, added no keys. The count
  // relies on a registry that starts out empty.
  EXPECT_EQ(platform::RegKeyPaths().size(), 3u);
}

TEST_F(RegistryTest, QuerySizesEnumerationAndDeletion) {
  HKEY k;
  DWORD disp = 0;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Drivers\\Active\\01", 0, nullptr, 0, 0, nullptr, &k, &disp), ERROR_SUCCESS);
  EXPECT_EQ(disp, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  const char16_t name[] = u"COM3:";
  RegSetValueExW(k, u"Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(name), sizeof name);
  // Room for 2 bytes, while the stored text takes 12: five characters and the zero, two bytes
  // each.
  DWORD type = 0, size = 2;
  BYTE small[2];
  EXPECT_EQ(RegQueryValueExW(k, u"name", nullptr, &type, small, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, sizeof name);
  EXPECT_EQ(RegQueryValueExW(k, u"other", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
  RegCloseKey(k);

  HKEY active;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"drivers\\active", 0, KEY_READ, &active), ERROR_SUCCESS);
  char16_t sub[64];
  DWORD len = 64;
  EXPECT_EQ(RegEnumKeyExW(active, 0, sub, &len, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(CString(sub), u"01");
  // The call before replaced len with the name's length, 2, so the capacity has to be set again.
  len = 64;
  EXPECT_EQ(RegEnumKeyExW(active, 1, sub, &len, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(RegDeleteKeyW(active, u"01"), ERROR_SUCCESS);
  RegCloseKey(active);
  // Opened by its full path from the root, to show that the deletion through the other handle
  // changed the shared tree.
  EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Drivers\\Active\\01", 0, KEY_READ, &k), ERROR_SUCCESS);
}

}  // namespace
