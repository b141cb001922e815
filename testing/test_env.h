// Shared test helpers: a fresh device root, an empty registry and the virtual clock.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/cstring.h"

namespace testing_env {

// A new empty folder under the system's temporary folder.
std::string MakeTempFolder(const char* tag);
// Writes a file below the device root (device path), making its folders.
void WriteDeviceFile(const CString& devicePath, const std::string& bytes);
std::string ReadDeviceFile(const CString& devicePath);
void MakeDeviceFolder(const CString& devicePath);
// Runs a shell command; returns its exit status and fills output (stdout+stderr).
int RunCommand(const std::string& command, std::string* output = nullptr);

// A device folder (made when missing) into which nothing can be written, as
// on a write-protected card: its mode allows no writing and, since the mode
// does not hold back a process with the administrator's rights, the folder is
// also marked immutable. Writable again when the object goes. ok() says that
// a file could really not be made in it.
class UnwritableFolder {
 public:
  explicit UnwritableFolder(const CString& devicePath);
  ~UnwritableFolder();
  UnwritableFolder(const UnwritableFolder&) = delete;
  UnwritableFolder& operator=(const UnwritableFolder&) = delete;
  bool ok() const { return ok_; }

 private:
  std::string host_;
  bool immutable_ = false;
  bool ok_ = false;
};

// The program runs under the named locale ("en_US.UTF-8") while the object
// lives: LC_ALL is set to it, as a user's environment sets it, and put back
// after. A locale the machine does not have fails the test (scripts/setup.sh
// generates the ones the tests use).
class UserLocale {
 public:
  explicit UserLocale(const std::string& name);
  ~UserLocale();
  UserLocale(const UserLocale&) = delete;
  UserLocale& operator=(const UserLocale&) = delete;

 private:
  bool had_ = false;
  std::string old_;
};

}  // namespace testing_env

// Each test gets its own device root, an empty registry, an empty message
// queue and the virtual clock; the serial fakes it attached and the device
// names it mapped are gone when it ends.
class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string root_;
};

inline std::ostream& operator<<(std::ostream& os, const CString& s) { return os << platform::ToUtf8(s.view()); }
