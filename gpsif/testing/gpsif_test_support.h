// Test helpers of the GPS interface libraries: a device root with the
// libraries in the program folder, shared objects of their own per test, and
// a second process.
#pragma once

#include <string>
#include <vector>
#include <functional>

#include "platform/library.h"
#include "testing/pty_name.h"
#include "testing/test_env.h"

class GpsifTest : public DeviceTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Loads "<name>.dll" from the program folder; fails the test when it cannot.
  HMODULE Load(const char16_t* name);
  // Runs the peer program with the arguments; returns its exit status and
  // fills its standard output.
  int RunPeer(const std::vector<std::string>& args, std::string* output = nullptr);
  // Texts of the message boxes shown since the test began.
  std::vector<std::string> MessageTexts();

 private:
  std::vector<HMODULE> loaded_;
};

// A pseudo-terminal: the program opens the slave under a device name, the
// test plays the device on the master.
class PseudoTerminal {
 public:
  // Maps the device name ("COM1:") to the slave side (none: not mapped).
  explicit PseudoTerminal(const char16_t* deviceName);
  // The slave side's path.
  const std::string& Path() const { return path_; }
  ~PseudoTerminal();
  void Send(const std::string& bytes);
  // What the program wrote, waiting up to timeoutMs for at least minBytes.
  std::string Receive(std::size_t minBytes, int timeoutMs = 30000);

 private:
  int master_ = -1;
  int slave_ = -1;
  testing_env::PtyName name_;
  std::string path_;
};

// Deliveries of a data-arrival callback, collected across threads.
struct Deliveries {
  static void Clear();
  static void Callback(int handle, unsigned char* bytes, unsigned int length);
  // Waits up to timeoutMs for at least count deliveries; returns them all.
  static std::vector<std::string> WaitFor(std::size_t count, int timeoutMs = 30000);
};

// Polls until done() or the real time is up. The bound only ends a hang: a
// thread of a busy machine may wait seconds for its turn.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 30000);
