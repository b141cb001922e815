// Port discovery: the serial ports of the device from the registry of active
// drivers, the search for a receiver sending GGA sentences and the search for
// the KXB3 box.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "gpsif/tetra/tetra_state.h"
#include "platform/registry.h"
#include "platform/serial.h"

namespace tetra {

namespace {

constexpr unsigned kBauds[] = {4800, 9600, 19200, 38400, 57600, 115200};
constexpr int kMaxPorts = 15;

// friendlyName is in upper case and at most 63 characters, or empty when the registry gives none.
struct PortEntry {
  std::u16string friendlyName;
  int number;
};

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void Report(TETRA_PROGRESS progress, const CString& text) {
  if (progress) progress(text.GetString());
}

// Gives an empty string for a missing, non-text or overlong value. The size offered is one
// character short of the zeroed buffer, so the text is terminated even if the stored value is not.
std::u16string ReadString(HKEY key, const char16_t* name) {
  char16_t buffer[256] = {};
  DWORD size = sizeof(buffer) - sizeof(char16_t);
  DWORD type = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS ||
      type != REG_SZ)
    return std::u16string();
  return std::u16string(buffer);
}

// The host's serial ports: the ttyS, ttyUSB and ttyACM devices the host has
// (numbered as the settings page's scan numbers them: a "COMn:" mapped to the
// device already, else the lowest number neither the registry nor the
// configuration uses, mapped to it), and every other "COMn:" the
// configuration maps, unless the registry listed the number already. They
// carry no friendly name, so none is taken for a wireless or built-in port.
void AddHostPorts(std::vector<PortEntry>& ports) {
  const auto listed = [](int number, void* context) {
    const auto& entries = *static_cast<const std::vector<PortEntry>*>(context);
    return std::any_of(entries.begin(), entries.end(), [&](const PortEntry& e) { return e.number == number; });
  };
  // Must run before the loop below, which finds the devices mapped here through their "COMn:"
  // names.
  platform::NumberHostSerialPorts(1, 100, listed, &ports);
  for (int number = 1; number < 100 && static_cast<int>(ports.size()) < kMaxPorts; ++number) {
    if (std::any_of(ports.begin(), ports.end(), [&](const PortEntry& e) { return e.number == number; })) continue;
    CString name;
    name.Format(u"COM%d:", number);
    if (!platform::CommDeviceHostPath(name.view()).empty()) ports.push_back({std::u16string(), number});
  }
}

std::vector<PortEntry> EnumeratePorts() {
  std::vector<PortEntry> ports;
  HKEY active = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Drivers\\Active", 0, 0, &active) != ERROR_SUCCESS) {
    AddHostPorts(ports);
    return ports;
  }
  for (DWORD i = 0; ports.size() < kMaxPorts; ++i) {
    char16_t sub[256];
    DWORD length = 255;
    if (RegEnumKeyExW(active, i, sub, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    HKEY driver = nullptr;
    if (RegOpenKeyExW(active, sub, 0, 0, &driver) != ERROR_SUCCESS) continue;
    std::u16string name = ReadString(driver, u"Name");
    if (name.rfind(u"COM", 0) == 0) {
      long number = 0;
      // "COM12:" gives 12. Stopping once the number reaches 100000 keeps it to six digits, at most
      // 999999, so a long run of digits cannot overflow.
      for (std::size_t k = 3; k < name.size() && name[k] >= u'0' && name[k] <= u'9' && number < 100000; ++k)
        number = number * 10 + (name[k] - u'0');
      if (number > 0) {
        std::u16string friendly;
        std::u16string keyPath = ReadString(driver, u"Key");
        HKEY device = nullptr;
        if (!keyPath.empty() && RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, 0, &device) == ERROR_SUCCESS) {
          friendly = ReadString(device, u"FriendlyName");
          RegCloseKey(device);
        }
        // IsCandidate looks for upper-case words, so "Bluetooth" has to become "BLUETOOTH" here.
        for (auto& c : friendly)
          if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
        if (friendly.size() > 63) friendly.resize(63);
        ports.push_back({friendly, static_cast<int>(number)});
      }
    }
    RegCloseKey(driver);
  }
  RegCloseKey(active);
  AddHostPorts(ports);
  // The search goes by rising port number; entries of equal number keep their order.
  std::stable_sort(ports.begin(), ports.end(), [](auto& a, auto& b) { return a.number < b.number; });
  return ports;
}

// Asked only when the caller names no port: COM3 and ports whose friendly name shows a wireless,
// USB or infrared link are passed over. A port without a friendly name is judged by its number
// alone.
bool IsCandidate(const PortEntry& e) {
  for (const char16_t* word : {u"BT UART", u"BLUETOOTH", u"USB", u"NATIVE IR:"})
    if (e.friendlyName.find(word) != std::u16string::npos) return false;
  return e.number != 3;
}

// The buffer must hold 11 characters: "COM999999:" is the longest name EnumeratePorts can lead to,
// plus the terminator.
void PortName(const PortEntry& e, char16_t* out) {
  CString name;
  name.Format(u"COM%d:", e.number);
  std::u16string s(name.GetString());
  std::copy(s.begin(), s.end(), out);
  out[s.size()] = 0;
}

// Raises flags and does not clear them; a search clears its own flag before it listens. Lines of
// 256 bytes or more are ignored.
void ProbeHandler(int, unsigned char* bytes, unsigned int length) {
  if (length >= 256) return;
  std::string line(reinterpret_cast<const char*>(bytes), length);
  if (line.find("$GPGGA") != std::string::npos) P().ggaSeen = true;
  if (line.find("$PQZTR,DID,KXB3") != std::string::npos) P().boxSeen = true;
}

template <class F>
bool WaitFlag(unsigned long timeoutMs, F seen) {
  // Checks at 0, 100, 200 ms and so on: a timeout of 250 ends after the check at 300, and 0 still
  // checks once. It counts its own sleeps, not the clock.
  for (unsigned long waited = 0;; waited += 100) {
    if (seen()) return true;
    if (waited >= timeoutMs) return false;
    SleepMs(100);
  }
}

DWORD Settings(int h, unsigned baud) {
  return P().linkhaul.UseStandardSettings(h, baud, 8, NOPARITY, ONESTOPBIT, 1024, 1024);
}

// The port of the probe as the driver's port, for the box commands.
struct ProbePort {
  int handle = -1;
  ~ProbePort() { Free(); }
  void Free() {
    // Makes a second call harmless, as when a search frees the port before a message and the
    // destructor runs after it.
    if (handle < 0) return;
    P().linkhaul.FreeHandle(handle);
    handle = -1;
    // The box commands go through this handle, so it must not outlive the port.
    Block()->portHandle = -1;
  }
  bool Create() {
    handle = P().linkhaul.CreateHandle();
    Block()->portHandle = handle;
    return handle >= 0;
  }
  // Direct callback, writing and reading on the line feed, the probe handler.
  // The port gets its buffers (standard settings at the first rate) first.
  bool Start() {
    LinkhaulApi& l = P().linkhaul;
    if (l.IsReadingEnabled(handle) == false && Settings(handle, kBauds[0]) != 0) return false;
    l.SetHighPriorityCallback(handle, true);
    if (!l.EnableWriting(handle)) return false;
    if (!l.EnableReading(handle, kLnkhTriggerMode, '\n', 0)) return false;
    l.SetDataArrivalCallback(handle, &ProbeHandler);
    return true;
  }
};

// baud goes both ways: with allRates false it holds the one rate to test, with allRates true it is
// changed only on success. The timeout counts per rate, so a silent port costs about six times
// timeoutMs.
bool ProbeGps(int h, const char16_t* port, bool allRates, unsigned* baud, unsigned long timeoutMs,
              TETRA_PROGRESS progress, const char16_t* baudText) {
  for (unsigned rate : kBauds) {
    if (!allRates) rate = *baud;
    CString text;
    if (baudText) text.Format(u"Testing: GPS on KXB3 at %s", baudText);
    else text.Format(u"Testing: GPS on %s at %d", port, static_cast<int>(rate));
    Report(progress, text);
    // Through the box the host's side stays at 38400 whatever the receiver's rate; the caller has
    // then set that rate on the box's port B.
    if (Settings(h, baudText ? 38400 : rate) == 0) {
      // Cleared after the rate change, so a sentence seen at an earlier rate does not count.
      P().ggaSeen = false;
      if (WaitFlag(timeoutMs, [] { return P().ggaSeen.load(); })) {
        *baud = rate;
        return true;
      }
    }
    if (!allRates) break;
  }
  return false;
}

void SetReceiverTo19200(int h, bool throughBox) {
  const std::string a = "\r\n\r\n$PQZTS,SPD,A,19200\r\n\r\n", b = "\r\n\r\n$PQZTS,SPD,B,19200\r\n\r\n";
  // The receiver's present rate and port are not known, so the command goes out for both A and B
  // at each rate: 6 * 2 = 12 writes, of which those at its own rate are readable.
  for (unsigned rate : kBauds) {
    if (throughBox) TetraSetKxb3PortBaud('B', rate);
    else if (Settings(h, rate) != 0) continue;
    for (const std::string* s : {&a, &b}) {
      if (throughBox) TetraWriteToKxb3Port('B', reinterpret_cast<const unsigned char*>(s->data()), int(s->size()));
      else P().linkhaul.Write(h, reinterpret_cast<const unsigned char*>(s->data()), static_cast<int>(s->size()));
      // The bytes must be out before the next rate change, or they would leave garbled.
      WaitUntilWritten();
      SleepMs(50);
    }
  }
  if (throughBox) TetraSetKxb3PortBaud('B', 19200);
  else Settings(h, 19200);
}

// The flag lies in a shared block, hence the atomic load; without a block nothing counts as open.
bool BoxOpen() { return Block() && __atomic_load_n(&Block()->open, __ATOMIC_SEQ_CST); }

}  // namespace

}  // namespace tetra

using namespace tetra;

extern "C" {

bool _TetraAutoSetupLookForKxb3At38400(char16_t* port, bool portGiven, unsigned long timeoutMs,
                                       TETRA_PROGRESS progress) {
  SharedBlock* b = Block();
  if (!b || !port) return false;
  if (!(b->interfaceType & TETRA_INTERFACE_KXB3)) {
    Message(CString(u"Error: use TetraSetInterfaceType(TETRA_INTERFACE_KXB3) before calling "
                    u"_TetraAutoSetupLookForKxb3At38400()"));
    return false;
  }
  if (BoxOpen()) {
    Message(CString(u"Cannot call _TetraAutoSetupLookForKxb3At38400() after TetraOpen()"));
    return false;
  }
  std::vector<PortEntry> ports = EnumeratePorts();
  if (ports.empty()) return false;
  LinkhaulApi& l = P().linkhaul;
  // With a port given, each path through the body returns, so just that port is tried, whatever
  // the list holds.
  for (const PortEntry& e : ports) {
    if (!portGiven) {
      if (!IsCandidate(e)) continue;
      PortName(e, port);
    }
    CString text;
    text.Format(u"Testing: KXB3 on %s", port);
    Report(progress, text);
    ProbePort probe;
    if (!probe.Create()) return false;
    if (l.OpenPort(probe.handle, port) != 0 || Settings(probe.handle, 38400) != 0) {
      if (portGiven) return false;
      continue;
    }
    l.SetHighPriorityCallback(probe.handle, true);
    if (!l.EnableWriting(probe.handle)) {
      probe.Free();
      Message(CString(u"_TetraAutoSetupLookForKxb3At38400 could not enable writing"));
      return false;
    }
    if (!l.EnableReading(probe.handle, kLnkhTriggerMode, '\n', 0)) {
      probe.Free();
      Message(CString(u"_TetraAutoSetupLookForKxb3At38400 could not enable reading"));
      return false;
    }
    l.SetDataArrivalCallback(probe.handle, &ProbeHandler);
    // The box's present rate is not known, so the command to use 38400 is sent at each rate in
    // turn; afterwards both sides should meet at 38400.
    for (unsigned rate : kBauds) {
      Settings(probe.handle, rate);
      SleepMs(30);
      TetraSetKxb3PortBaud('A', 38400);
    }
    Settings(probe.handle, 38400);
    SleepMs(30);
    // Line ends close any broken line left over from the wrong rates.
    l.Write(probe.handle, reinterpret_cast<const unsigned char*>("\r\n\r\n"), 4);
    WaitUntilWritten();
    SleepMs(30);
    // Cleared before asking, so an answer from a port tried before does not count.
    P().boxSeen = false;
    for (int i = 0; i < 5; ++i) {
      l.Write(probe.handle, reinterpret_cast<const unsigned char*>("$PQZTQ,DID\r\n"), 12);
      WaitUntilWritten();
      SleepMs(30);
    }
    if (WaitFlag(timeoutMs, [] { return P().boxSeen.load(); })) {
      // Called while the probe still owns the port, since the box commands need its handle.
      SetUpKxb3(19200);
      return true;
    }
    if (portGiven) return false;
  }
  return false;
}

// Returns 0 when sentences were found, 1 for wrong use or a port failure, 2 when the box is
// missing, 3 when no GGA came after initialising and 4 when none came at any rate. The contents of
// port and baud may have changed even on failure.
int TetraAutoSetup(char16_t* port, bool portGiven, unsigned* baud, bool, unsigned long timeoutMs,
                   TETRA_PROGRESS progress) {
  SharedBlock* b = Block();
  if (!b) return 1;
  if (b->interfaceType == 0) {
    Message(CString(u"Must call TetraSetInterface() before calling TetraAutoSetup()"));
    return 1;
  }
  if (BoxOpen()) {
    Message(CString(u"Cannot call TetraAutoSetupGPS() after TetraOpen()"));
    return 1;
  }
  if (!port || !baud) return 1;
  const bool init = b->interfaceType & TETRA_INTERFACE_GPS_INIT;
  const int notFound = init ? 3 : 4;
  LinkhaulApi& l = P().linkhaul;
  if (!(b->interfaceType & TETRA_INTERFACE_KXB3)) {
    for (const PortEntry& e : EnumeratePorts()) {
      if (!portGiven) {
        if (!IsCandidate(e)) continue;
        PortName(e, port);
      }
      ProbePort probe;
      if (!probe.Create()) return 1;
      CString text;
      text.Format(u"Testing: GPS on %s", port);
      Report(progress, text);
      if (l.OpenPort(probe.handle, port) != 0) {
        if (portGiven) return 1;
        continue;
      }
      if (!probe.Start()) return 1;
      bool found;
      if (init) {
        *baud = 19200;
        // With the receiver told to use 19200 first, the file is sent and the sentences are
        // awaited at that one rate.
        SetReceiverTo19200(probe.handle, false);
        SendGpsInitFile();
        found = ProbeGps(probe.handle, port, false, baud, timeoutMs, progress, nullptr);
      } else {
        found = ProbeGps(probe.handle, port, true, baud, timeoutMs, progress, nullptr);
      }
      if (found) return 0;
      if (portGiven) return notFound;
    }
    return notFound;
  }
  if (!_TetraAutoSetupLookForKxb3At38400(port, portGiven, timeoutMs, progress)) return 2;
  ProbePort probe;
  if (!probe.Create()) return 1;
  if (l.OpenPort(probe.handle, port) != 0) return 1;
  l.SetHighPriorityCallback(probe.handle, true);
  if (Settings(probe.handle, 38400) != 0 || !probe.Start()) return 1;
  if (init) {
    SetReceiverTo19200(probe.handle, true);
    SendGpsInitFile();
    *baud = 19200;
    return ProbeGps(probe.handle, port, false, baud, timeoutMs, progress, u"19200") ? 0 : 3;
  }
  for (unsigned rate : kBauds) {
    *baud = rate;
    // Here the rate changes between box and receiver; ProbeGps gets a single rate and keeps the
    // host's side at 38400.
    TetraSetKxb3PortBaud('B', rate);
    CString rateText;
    rateText.Format(u"%d", static_cast<int>(rate));
    if (ProbeGps(probe.handle, port, false, baud, timeoutMs, progress, rateText.GetString())) return 0;
  }
  return 4;
}

}  // extern "C"
