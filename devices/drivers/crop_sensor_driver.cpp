/*
 * Configures the sensor system over its serial port, watches for silence in counted poll time, and
 * publishes the readings as named values and, in status mode, on the message bus. LoadSettings or
 * Configure comes before Open, since they choose the port and the mode; Open then resets the
 * counters and, for a VX300, sends the configuration and the first requests. The receive side
 * fills m_readings and m_status and restarts the silence counters, which OnPoll advances until it
 * clears the readings, clears the status or reopens the port. GetStatus reports from m_commState,
 * which both sides write.
 */
#include "devices/drivers/crop_sensor_driver.h"

#include <cstdio>
#include <cstring>

#include "foundation/bus/message_bus.h"
#include "foundation/text/translate.h"
#include "platform/serial.h"

namespace {

// Null until a source is installed; LoadSettings then keeps the index from the setup.
CropSensorJobIndexSource g_jobIndex = nullptr;

CString Indexed(const char16_t* format, int id) {
  CString name;
  name.Format(format, id);
  return name;
}

}  // namespace

void SetCropSensorJobIndexSource(CropSensorJobIndexSource source) { g_jobIndex = source; }
CropSensorJobIndexSource GetCropSensorJobIndexSource() { return g_jobIndex; }

double ComputeNdvi(double red, double nir) {
  const double sum = nir + red;
  // The guard keeps a dark sensor from dividing by zero: red 0.1 and nir 0.3 give 0.2 / 0.4 = 0.5,
  // while 0 and 0 give 0.
  return sum > 0.0 ? (nir - red) / sum : 0.0;
}

// ---- settings and values

void CVerdaluxDriver::DeriveMode() {
  // Both results start from 0, so nothing of an earlier format survives. Format 3 relies on this:
  // it sets simulation and leaves the mode at 0.
  m_mode = 0;
  m_simulation = 0;
  if (m_deviceType == 1) {
    switch (m_dataFormat) {
      case 1: m_mode = 1; break;
      case 2: m_mode = 9; break;
      case 3: m_simulation = 1; break;
      case 4: m_mode = 5; break;
      case 5: m_mode = 6; break;
      default: break;
    }
  } else if (m_deviceType == 0) {
    // Open sends no configuration to a single sensor, so its raw-line flag has to be set here; for
    // type 1 SendConfiguration decides it.
    m_rawLines = true;
  }
}

bool CVerdaluxDriver::LoadSettings(int setupNumber) {
  CDeviceDriver::LoadSettings(setupNumber);
  m_port = m_setup.controllerPort;
  auto integer = [&](const char16_t* key, const char16_t* def, int& out) {
    ScanSettingInt(ReadSetting(setupNumber, key, def), out);
  };
  integer(u"DeviceType", u"1", m_deviceType);
  integer(u"VegIndex", u"1", m_vegIndex);
  integer(u"UpdateInterval", u"495", m_updateInterval);
  integer(u"LeftQty", u"3", m_leftQty);
  integer(u"RightQty", u"3", m_rightQty);
  integer(u"DataFormat", u"1", m_dataFormat);
  ScanSettingDouble(ReadSetting(setupNumber, u"A", u"0.1"), m_a);
  ScanSettingDouble(ReadSetting(setupNumber, u"L", u"0.5"), m_l);
  DeriveMode();
  // The job's index replaces the one just read from the setup, so this must come before
  // RegisterValues, which picks the second value by index. A negative index means no job and
  // changes nothing.
  if (g_jobIndex) {
    const int index = g_jobIndex();
    if (index >= 0) m_vegIndex = index;
  }
  RegisterValues();
  return true;
}

void CVerdaluxDriver::RegisterValues() {
  // The table is rebuilt from empty, so values registered before this call, by the base class or
  // under other settings, do not remain beside the new ones.
  m_values.RemoveAll();
  const CString ndvi = TranslateText(u"#10054526:NDVI");
  RegisterNumber(ndvi, 0.0, CString(u"NDVI"));
  if (m_deviceType == 0 || (m_deviceType == 1 && m_vegIndex == 3)) RegisterNumber(CString(u"IRVI"), 0.0, CString(u"IRVI"));
  else if (m_deviceType == 1 && m_vegIndex == 2) RegisterNumber(CString(u"RVI"), 0.0, CString(u"RVI"));
  AddFormulaValues();
  SetLogValueName(ndvi);
}

// Runs when a sensor list arrives while the driver waits for it, because the value names contain
// sensor ids that are unknown until then. Sensor 5 becomes SENSOR_5 in mode 5, or RED_5 and NIR_5
// in mode 6; other modes add nothing.
void CVerdaluxDriver::RegisterSensorValues() {
  for (const CSensorReadingTree* list : {&m_leftSensors, &m_rightSensors}) {
    CSensorReadingTree::ConstIterator it;
    for (it.First(*list); it.Current(); it.Next()) {
      const int id = it.value().sensorId;
      if (m_mode == 5) {
        const CString name = Indexed(u"SENSOR_%d", id);
        RegisterNumber(name, 0.0, name);
      } else if (m_mode == 6) {
        const CString red = Indexed(u"RED_%d", id);
        const CString nir = Indexed(u"NIR_%d", id);
        RegisterNumber(red, 0.0, red);
        RegisterNumber(nir, 0.0, nir);
      }
    }
  }
}

double CVerdaluxDriver::GetSensorValue() {
  if (m_vegIndex == 1) return m_readings.values[0];
  // Indexes 2 and 3 share slot 2, the average second index. Any index outside 1 to 3 gives -1.
  if (m_vegIndex == 2 || m_vegIndex == 3) return m_readings.values[2];
  return -1.0;
}

int CVerdaluxDriver::Update(bool) {
  PublishReadings();
  return 1;
}

void CVerdaluxDriver::PublishReadings() {
  SetNumber(CString(TranslateText(u"#10054526:NDVI")), m_readings.values[0]);
  const double second = m_readings.values[2];
  if (m_deviceType == 0 || m_dataFormat == 2) SetNumber(CString(u"IRVI"), second);
  else if (m_vegIndex == 2) SetNumber(CString(u"RVI"), second);
  else if (m_vegIndex == 3) SetNumber(CString(u"IRVI"), second);
  // Modes 5 and 6 are the ones with per-sensor values; the others stop at the averages.
  if (m_mode != 5 && m_mode != 6) return;
  for (const CSensorReadingTree* tree : {&m_readings.left, &m_readings.right}) {
    CSensorReadingTree::ConstIterator it;
    for (it.First(*tree); it.Current(); it.Next()) {
      const CSensorReading& r = it.value();
      if (m_mode == 5) {
        SetNumber(Indexed(u"SENSOR_%d", r.sensorId),
                  m_vegIndex == 1 ? r.values[kReadingNdvi] : r.values[kReadingSecondIndex]);
      } else {
        SetNumber(Indexed(u"RED_%d", r.sensorId), r.values[kReadingRed]);
        SetNumber(Indexed(u"NIR_%d", r.sensorId), r.values[kReadingNir]);
      }
    }
  }
}

// ---- opening and configuring

bool CVerdaluxDriver::Open(CWnd*) {
  // The silence counters restart with the port, so a reopened system gets a full grace period
  // again. m_sinceConstruction is left running, as it belongs to the driver and not to the
  // connection.
  m_sinceOpen = m_request = m_noSentence = m_longNoSentence = m_noLine = 0;
  m_buffer.Clear();
  if (!CSerialPort::Open(m_port, 38400, u'N', 8, 1, 1024, 128, FlowNone)) return false;
  if (!IsOpen()) return false;
  FlushInput();
  if (m_deviceType == 1) {
    // With formats 4 and 5 the sensor list must come before the data counts as flowing; the
    // configuration below also requests that list.
    m_commState = (m_dataFormat == 4 || m_dataFormat == 5) ? kCropSensorWaitingInfo : kCropSensorWaitingData;
    SendConfiguration();
  } else {
    m_commState = kCropSensorWaitingData;
  }
  return true;
}

bool CVerdaluxDriver::EnterStatusMode() {
  m_statusMode = true;
  return IsOpen();
}

bool CVerdaluxDriver::OpenForCalibration(CWnd* parent) {
  m_statusMode = true;
  // Replaces the mode derived from the settings with averaged output. It stays in force, also when
  // OnPoll reopens the port, until DeriveMode runs again.
  m_mode = 1;
  return Open(parent);
}

bool CVerdaluxDriver::Configure(CWnd* parent, int port, int deviceType, int dataFormat, int vegIndex,
                                int updateInterval, int leftQty, int rightQty, double a, double l) {
  m_port = port;
  m_setup.controllerPort = port;
  m_deviceType = deviceType;
  m_dataFormat = dataFormat;
  m_vegIndex = vegIndex;
  m_updateInterval = updateInterval;
  m_leftQty = leftQty;
  m_rightQty = rightQty;
  m_a = a;
  m_l = l;
  m_statusMode = true;
  // Must follow the assignments above and precede Open, which sends the derived mode to the
  // system.
  DeriveMode();
  return Open(parent);
}

void CVerdaluxDriver::SendConfiguration() {
  if (m_mode == 9) {
    m_rawLines = true;
    m_rawIndexCode = m_vegIndex;
  } else {
    m_rawLines = false;
  }
  // The sentence numbers the indexes differently from the setup: 0 and 1 pass unchanged, 2 becomes
  // V4 and 3 becomes V5. ParseSentence sees the same codes 4 and 5 in the replies.
  const int v = m_vegIndex < 2 ? m_vegIndex : m_vegIndex + 2;
  char sentence[160];
  std::snprintf(sentence, sizeof sentence, "$PVDX,P%d,I%d,V%d,A%0.1lf,L%0.1lf,D0\r\n", m_mode, m_updateInterval, v,
                m_a, m_l);
  Write(reinterpret_cast<const BYTE*>(sentence), static_cast<int>(std::strlen(sentence)));
  std::snprintf(sentence, sizeof sentence, "$PVDX,S%d\r\n", m_simulation);
  Write(reinterpret_cast<const BYTE*>(sentence), static_cast<int>(std::strlen(sentence)));
  SendRequest(1);
}

void CVerdaluxDriver::SendRequest(int code) {
  const char* text = nullptr;
  switch (code) {
    case 1: text = "$PVDX,R5\r\n$PVDX,R6\r\n$PVDX,R7\r\n$PVDX,R2\r\n"; break;
    case 2: text = "$PVDX,R2\r\n"; break;
    case 3: text = "$PVDX,R1\r\n"; break;
    case 4: text = "$PVDX,R0\r\n"; break;
    default: return;
  }
  // One write per sentence, as the system takes them.
  const char* start = text;
  // Each line feed closes one write that includes its CR LF, so code 1 results in four writes.
  for (const char* p = text; *p; ++p) {
    if (*p == '\n') {
      Write(reinterpret_cast<const BYTE*>(start), static_cast<int>(p + 1 - start));
      start = p + 1;
    }
  }
}

// ---- time

void CVerdaluxDriver::ClearReadings() {
  // The per-sensor values have to be reset here: once m_readings is cleared its trees are empty,
  // and PublishReadings reaches just the averages.
  m_values.ResetToDefaults(true);
  m_readings.Clear();
  PublishReadings();
  SendReadings(true);
}

void CVerdaluxDriver::SendReadings(bool cleared) {
  if (m_statusMode) CMessageBus::Send(BusCropSensor, BusCropSensorReadings, cleared ? nullptr : &m_readings);
}

void CVerdaluxDriver::SendStatus(bool cleared) {
  if (m_statusMode) CMessageBus::Send(BusCropSensor, BusCropSensorStatus, cleared ? nullptr : &m_status);
}

void CVerdaluxDriver::OnPoll() {
  CDeviceDriver::OnPoll();
  if (!IsOpen()) return;
  const auto dt = static_cast<std::int32_t>(m_pollInterval);
  if (m_deviceType == 1) {
    m_sinceOpen += dt;
    // Silence is not counted until the grace period is over. The counter is held at its limit so
    // that it cannot grow without end.
    if (m_sinceOpen >= kGracePeriod) {
      m_sinceOpen = kGracePeriod;
      m_noSentence += dt;
      m_longNoSentence += dt;
    }
    m_request += dt;
    if (m_request >= kRequestPeriod) {
      m_request = 0;
      // Requests go out every 5000 counted ms, also during the grace period. Format 2 asks for R0
      // and the others for the error counts.
      SendRequest(m_dataFormat == 2 ? 4 : 3);
    }
    // From 3000 ms on this repeats with each poll, until data arrives or the step below restarts
    // the counter.
    if (m_noSentence >= kNoDataTimeout) ClearReadings();
    if (m_noSentence >= kNoStatusTimeout && m_dataFormat != 2) {
      // Restarting this counter makes the status step recur every 5000 ms. m_longNoSentence runs
      // on and is tested just at these steps, so unbroken silence reaches 15000, and the
      // reopening, at the third one.
      m_noSentence = 0;
      m_commState = kCropSensorWaitingData;
      m_status.Clear();
      SendStatus(true);
      if (m_longNoSentence >= kGracePeriod) {
        m_longNoSentence = 0;
        m_commState = kCropSensorResetting;
        // The port is opened again on its watch: should the system be gone
        // meanwhile, the port keeps trying and configures it when it is back.
        CloseDevice();
        if (!Open(nullptr)) {
          m_commState = kCropSensorResetting;
          SetDeviceGone();
        }
        // Open has already reset the counters, so nothing more is done for this poll.
        return;
      }
    }
  } else if (m_deviceType == 0) {
    m_noLine += dt;
    if (m_noLine >= kNoDataTimeout) {
      // A single sensor has no grace period, and its port is not reopened here; continued silence
      // clears the readings again every 3000 ms.
      m_noLine = 0;
      m_commState = kCropSensorWaitingData;
      ClearReadings();
    }
  }
  if (m_sinceConstruction < 1000) m_sinceConstruction += dt;
}

int CVerdaluxDriver::GetStatus() {
  int status = kDeviceOk;
  // During the first 1000 counted ms after construction the waiting texts are held back, though
  // the hold status itself is reported at once.
  const bool spoken = m_sinceConstruction >= 1000;
  if ((m_dataFormat == 4 || m_dataFormat == 5) && m_commState == kCropSensorWaitingInfo) {
    status = kDeviceHold;
    if (spoken) m_statusText = TranslateText(u"#10054359:Waiting for sensor information.");
  }
  if (m_commState == kCropSensorResetting) {
    status = kDeviceHold;
    m_statusText = TranslateText(u"#10054360:Resetting VX300 Communications.");
  }
  if (m_commState == kCropSensorWaitingData) {
    status = kDeviceHold;
    if (spoken) m_statusText = TranslateText(u"#10054361:Waiting for sensor data.");
  }
  return status;
}
