#include "platform/secrets.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "testing/test_env.h"

namespace {

class SecretsTest : public DeviceTest {
 protected:
  static std::vector<BYTE> Bytes(std::string_view s) { return std::vector<BYTE>(s.begin(), s.end()); }
  static std::string KeyFile() { return platform::DeviceToHostPath(platform::kDefaultProtectionKeyPath); }
};

TEST_F(SecretsTest, SealsUnderAnOwnerOnlyKeyAndOpensOnlyWhatItSealed) {
  const auto secret = Bytes("Tr0ub4dor&3");
  const auto purpose = Bytes("Sync\\Password");
  std::vector<BYTE> sealed, sealedAgain, clear;
  ASSERT_TRUE(platform::CryptProtectData(secret, purpose, sealed));
  ASSERT_TRUE(platform::CryptProtectData(secret, purpose, sealedAgain));

  struct stat st;
  ASSERT_EQ(::stat(KeyFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);

  EXPECT_NE(sealed, sealedAgain);  // a fresh nonce every time
  EXPECT_EQ(std::search(sealed.begin(), sealed.end(), secret.begin(), secret.end()), sealed.end());
  ASSERT_TRUE(platform::CryptUnprotectData(sealed, purpose, clear));
  EXPECT_EQ(clear, secret);

  // Changed data, another purpose, a cut blob and a foreign blob do not open.
  std::vector<BYTE> flipped = sealed;
  flipped[flipped.size() / 2] ^= 1;
  const std::vector<BYTE> cut(sealed.begin(), sealed.end() - 1);
  const std::vector<std::vector<BYTE>> bad = {flipped, cut, Bytes("PMP1"), secret};
  for (const auto& b : bad) {
    EXPECT_FALSE(platform::CryptUnprotectData(b, purpose, clear));
    EXPECT_TRUE(clear.empty());
  }
  EXPECT_FALSE(platform::CryptUnprotectData(sealed, Bytes("Sync\\SSOPassword"), clear));

  // An empty secret seals and opens too.
  ASSERT_TRUE(platform::CryptProtectData({}, {}, sealed));
  ASSERT_TRUE(platform::CryptUnprotectData(sealed, {}, clear));
  EXPECT_TRUE(clear.empty());
}

TEST_F(SecretsTest, AnotherDevicesKeyDoesNotOpenTheData) {
  std::vector<BYTE> sealed, clear;
  ASSERT_TRUE(platform::CryptProtectData(Bytes("secret"), {}, sealed));
  std::filesystem::remove(KeyFile());
  EXPECT_FALSE(platform::CryptUnprotectData(sealed, {}, clear));
  EXPECT_FALSE(std::filesystem::exists(KeyFile()));  // opening never makes a key
  ASSERT_TRUE(platform::CryptProtectData(Bytes("x"), {}, clear));  // a new key
  EXPECT_FALSE(platform::CryptUnprotectData(sealed, {}, clear));
}

TEST_F(SecretsTest, AKeyFileOthersCouldReadOrThatIsDamagedIsRefused) {
  std::vector<BYTE> sealed, clear;
  ASSERT_TRUE(platform::CryptProtectData(Bytes("secret"), {}, sealed));
  const std::string key = KeyFile();
  std::string keyBytes = testing_env::ReadDeviceFile(platform::kDefaultProtectionKeyPath);

  ::chmod(key.c_str(), 0644);
  EXPECT_FALSE(platform::CryptProtectData(Bytes("secret"), {}, sealed));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(platform::CryptUnprotectData(sealed, {}, clear));

  // A short key file is not replaced (that would lose what it protects) but refused.
  std::filesystem::remove(key);
  testing_env::WriteDeviceFile(platform::kDefaultProtectionKeyPath, keyBytes.substr(0, 16));
  ::chmod(key.c_str(), 0600);
  EXPECT_FALSE(platform::CryptProtectData(Bytes("secret"), {}, sealed));
  EXPECT_EQ(std::filesystem::file_size(key), 16u);

  // A link in place of the key file is not followed.
  std::filesystem::remove(key);
  std::string elsewhere = root_ + "/elsewhere.key";
  testing_env::WriteDeviceFile(u"\\elsewhere.key", keyBytes);
  ::chmod(elsewhere.c_str(), 0600);
  std::filesystem::create_symlink(elsewhere, key);
  EXPECT_FALSE(platform::CryptProtectData(Bytes("secret"), {}, sealed));

  // Nor is a FIFO waited on: it is refused at once.
  std::filesystem::remove(key);
  ASSERT_EQ(::mkfifo(key.c_str(), 0600), 0);
  EXPECT_FALSE(platform::CryptProtectData(Bytes("secret"), {}, sealed));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(platform::CryptUnprotectData(sealed, {}, clear));
}

}  // namespace
