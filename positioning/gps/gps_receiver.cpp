#include "positioning/gps/gps_receiver.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/settings/app_settings.h"
#include "foundation/text/text_utils.h"
#include "foundation/text/translate.h"
#include "foundation/timers/timer_service.h"
#include "platform/clock.h"
#include "positioning/gps/gps_internal.h"
#include "positioning/gps/gps_neighbours.h"

namespace gpsstate {
RmcDate g_rmcDate;
PostProcessing g_post;
}  // namespace gpsstate

using gpsstate::g_post;
using namespace mapplane;

namespace {

CGpsReceiver* g_receiver = nullptr;

// The watchdog's thresholds in serial polls: 3, 6 and 9 seconds of silence.
constexpr std::uint32_t kRepublish1 = 1500 / CSerialPort::kPollIntervalMs;
constexpr std::uint32_t kRepublish2 = 3000 / CSerialPort::kPollIntervalMs;
constexpr std::uint32_t kGiveUp = 4500 / CSerialPort::kPollIntervalMs;
// The silence after which an epoch held for its GGA is published: the
// watchdog's first threshold, in milliseconds, for a TCP source too.
constexpr std::uint32_t kHeldEpochSilenceMs = kRepublish1 * CTimerWnd::kPeriodMs;

// Widens bytes one for one into characters, sixteen at a time where it can.
void WidenBytes(const BYTE* from, DWORD count, char16_t* to) {
  typedef unsigned char Bytes16 __attribute__((vector_size(16)));
  typedef char16_t Chars16 __attribute__((vector_size(32)));
  DWORD i = 0;
  for (; i + 16 <= count; i += 16) {
    Bytes16 bytes;
    std::memcpy(&bytes, from + i, sizeof bytes);
    const Chars16 chars = __builtin_convertvector(bytes, Chars16);
    std::memcpy(to + i, &chars, sizeof chars);
  }
  for (; i < count; ++i) to[i] = from[i];
}

const char16_t* const kPortFailed = u"#10002001:Unable to open comm port for GPS data.";
const char16_t* const kNoData = u"#10002002:No GPS data received.";

}  // namespace

void ResetGpsProgramState() {
  gpsstate::g_rmcDate = gpsstate::RmcDate{};
  g_post = gpsstate::PostProcessing{};
}

CGpsReceiver* GetGpsReceiver() { return g_receiver; }

CSerialPort* GetGpsOutputPort() { return g_receiver ? g_receiver->GetOutputPort() : nullptr; }

CGpsReceiver::CGpsReceiver() {
  m_lineBuffer[0] = 0;
  m_coordText1[0] = m_coordText2[0] = 0;
  // A fix goes on as soon as its sentences have come, not at the next tick.
  SetReadOnArrival(true);
  // A receiver unplugged is noticed at the next poll and its port opened
  // again each second until it is back, as every device port is.
  SetWatchDevice(true);
  g_receiver = this;
}

CGpsReceiver::~CGpsReceiver() {
  // The end of the program: what came whole is not lost with it.
  if (!m_closed) {
    DeliverWaitingInput();
    PublishWaitingEpoch();
  }
  m_closed = true;
  // The port's watcher asks this object what to do with its bytes: it stops first.
  CSerialPort::Close();
  m_socketWnd.SetEventHook(nullptr);
  m_socketWnd.Disconnect();
  // No timer of its own calls it back any more.
  StopSilenceWatch();
  StopReconnecting();
  if (g_receiver == this) g_receiver = nullptr;
}

bool CGpsReceiver::Open() {
  const CCommSettings& s = GetAppSettings()->m_gpsPort;
  StartConnection();
  m_previousKinds = 0;  // perhaps another receiver
  if (s.m_Port != kTcpPort) {
    m_tcpSource = false;
    bool ok = CSerialPort::Open(s.m_Port, static_cast<DWORD>(s.m_Baud), s.m_Parity, static_cast<DWORD>(s.m_WordSize),
                                static_cast<DWORD>(s.m_StopBits), 1024, 128, FlowNone) &&
              SetThresholds(0, 1);
    if (ok) SetRts(true);
    else {
      // Tried again each second until the receiver is there.
      CloseDevice();
      SetDeviceGone();
      ShowMapMessage(TranslateText(kPortFailed));
      CMessageBus::Send(BusGps, BusGpsLost, 0);
    }
    m_noDataTicks = 0;
    m_closed = false;
    return ok;
  }
  // The TCP source: no serial port, no watchdog; failures arrive as events.
  // The end of an earlier connection is no failure of this one.
  m_closed = true;
  m_socketWnd.Disconnect();
  StopReconnecting();
  m_reconnectDelayMs = kFirstReconnectDelayMs;
  m_tcpSource = true;
  m_socketWnd.SetEventHook(OnSocketData);
  m_closed = false;
  return ConnectTcp();
}

void CGpsReceiver::StartConnection() {
  // A new connection starts with an empty line and no epoch in progress: the
  // old one's unfinished line and sentences are not the new one's data.
  m_lineCount = 0;
  m_lineBuffer[0] = 0;
  ForgetEpochs();
  StopSilenceWatch();
}

void CGpsReceiver::WatchHeldEpoch() {
  m_lastDataTick = GetTickCount();
  if (EpochHeld() && m_silenceTimer == 0) m_silenceTimer = SetClientTimer(this, kHeldEpochSilenceMs);
}

void CGpsReceiver::StopSilenceWatch() {
  if (m_silenceTimer != 0) KillClientTimer(this, m_silenceTimer);
  m_silenceTimer = 0;
}

bool CGpsReceiver::ConnectTcp() {
  StartConnection();
  const CCommSettings& s = GetAppSettings()->m_gpsPort;
  const UINT port = s.m_WinSockPort == 0 ? kTcpPort : static_cast<UINT>(s.m_WinSockPort);
  if (!m_socketWnd.Connect(WideToAnsi(s.m_WinSockIP.GetString()), port)) {
    ReportTcpFailure(true);
    return false;
  }
  return true;
}

void CGpsReceiver::StopReconnecting() {
  if (m_reconnectTimer != 0) KillClientTimer(this, m_reconnectTimer);
  m_reconnectTimer = 0;
}

void CGpsReceiver::Close() {
  // An epoch that came whole goes on before its connection ends, with the
  // lines the port's watcher still holds for it.
  if (!m_closed) {
    DeliverWaitingInput();
    PublishWaitingEpoch();
  }
  // Closed first, so that the connection's last events report nothing.
  m_closed = true;
  CSerialPort::Close();
  m_socketWnd.Disconnect();
  StopReconnecting();
  m_tcpSource = false;
  StartConnection();
  m_previousKinds = 0;
  m_noDataTicks = 0;
  m_fix.Reset();
  m_published.Reset();
  g_gpsFix.Reset();
}

bool CGpsReceiver::IsImplementOn() const { return IsCtsOn() || m_implementOn; }

void CGpsReceiver::OnReceive() {
  BYTE chunk[kReadChunk];
  DWORD n = Read(chunk, kReadChunk);
  if (n > 0) {
    AppendAndDispatch(chunk, n);
    // An epoch left waiting for its GGA is published once the line has been
    // silent for 3 s, not while its sentences are still coming.
    if (!m_closed) WatchHeldEpoch();
  }
}

void CGpsReceiver::OnSocketData(DWORD code, DWORD connectionId) {
  CGpsReceiver* r = GetGpsReceiver();
  if (!r || r->m_closed || !r->m_tcpSource) return;
  switch (code) {
    case SocketData: {
      // A source that delivers is healthy again: a later loss is retried soon.
      r->m_reconnectDelayMs = kFirstReconnectDelayMs;
      // Everything that waits, so that no bytes are left behind for a later block.
      BYTE chunk[kReadChunk];
      DWORD n;
      while ((n = r->m_socketWnd.Receive(connectionId, chunk, kReadChunk)) > 0) r->AppendAndDispatch(chunk, n);
      // An epoch left waiting for its GGA is published after 3 s of
      // silence, as on a serial source.
      if (!r->m_closed && r->m_tcpSource) r->WatchHeldEpoch();
      break;
    }
    case SocketConnectFailed: r->ReportTcpFailure(true); break;
    case SocketDisconnected: r->ReportTcpFailure(false); break;
    default: break;
  }
}

void CGpsReceiver::ReportTcpFailure(bool connectFailed) {
  // A dropped stream's last epoch that came whole is published, not lost
  // with the connection (the silence that would publish it never comes: a
  // new connection starts first).
  PublishWaitingEpoch();
  StartConnection();
  m_fix.Reset();
  m_published.Reset();
  g_gpsFix.Reset();
  CMessageBus::Send(BusGps, BusGpsLost, 0);
  // The source is tried again while it stays selected (a bridge that
  // restarts, a receiver's Wi-Fi that comes back), waiting longer after
  // each failure. The timer service calls back on this thread; the attempt
  // itself runs on the socket window's worker.
  const std::uint32_t delay = m_reconnectDelayMs;
  m_reconnectDelayMs = std::min(delay * 2, kLastReconnectDelayMs);
  StopReconnecting();
  m_reconnectTimer = SetClientTimer(this, delay);
  CString text;
  text.Format(TranslateText(u"%s Connecting again in %ld s."), TranslateText(connectFailed ? kPortFailed : kNoData),
              static_cast<long>(delay / 1000));
  ShowMapMessage(text);
}

void CGpsReceiver::AppendAndDispatch(const BYTE* bytes, DWORD count) {
  if (m_outputPort) m_outputPort->Write(bytes, count);
  // The bytes go in as far as the buffer has room, and the complete lines
  // are parsed before the next part goes in, so that a large block loses no
  // sentence. Only a buffer full of bytes without a line feed loses its
  // oldest bytes, which cannot belong to a sentence.
  while (count > 0) {
    if (m_lineCount == kLineBufferSize) {
      const DWORD drop = std::min(count, kLineBufferSize);
      std::memmove(m_lineBuffer, m_lineBuffer + drop, kLineBufferSize - drop);
      m_lineCount -= drop;
    }
    const DWORD n = std::min(count, kLineBufferSize - m_lineCount);
    // A zero byte would end the text early and hide the sentences behind it:
    // it becomes a line end, which breaks only the sentence it fell into.
    BYTE* to = m_lineBuffer + m_lineCount;
    std::memcpy(to, bytes, n);
    for (BYTE* zero = to; (zero = static_cast<BYTE*>(std::memchr(zero, 0, n - (zero - to)))) != nullptr;) *zero = '\n';
    m_lineCount += n;
    m_lineBuffer[m_lineCount] = 0;
    bytes += n;
    count -= n;
    DispatchCompleteLines();
  }
}

void CGpsReceiver::DispatchCompleteLines() {
  const BYTE* feed = static_cast<const BYTE*>(memrchr(m_lineBuffer, '\n', m_lineCount));
  if (!feed) return;
  const DWORD lastFeed = static_cast<DWORD>(feed - m_lineBuffer);

  // Every complete line, widened byte for byte into a text of its own, so
  // that what the parse sets off (a batch command that opens the source
  // again) cannot change the text under it.
  WidenBytes(m_lineBuffer, lastFeed, m_parseText);
  m_parseText[lastFeed] = 0;
  const DWORD rest = m_lineCount - lastFeed - 1;
  std::memmove(m_lineBuffer, m_lineBuffer + lastFeed + 1, rest);
  m_lineCount = rest;
  m_lineBuffer[m_lineCount] = 0;
  ParseLine(m_parseText);
}

void CGpsReceiver::PublishPosition(double latitude, double longitude) {
  m_fix.m_latitude = latitude;
  m_fix.m_longitude = longitude;
  if (!(m_fix.m_fixTime > 0.0)) m_fix.m_fixTime = GetTickCount() / 1000.0;
  m_published = m_fix;
  CMessageBus::Send(BusGps, BusGpsRawFix, &m_fix);
  g_gpsFix = m_fix;
}

void CGpsReceiver::OnTimer(std::uint32_t timerId) {
  if (timerId != 0 && timerId == m_reconnectTimer) {
    StopReconnecting();
    if (!m_closed && m_tcpSource) ConnectTcp();
    return;
  }
  if (timerId != 0 && timerId == m_silenceTimer) {
    StopSilenceWatch();
    if (m_closed || !EpochHeld()) return;
    const std::uint32_t silent = GetTickCount() - m_lastDataTick;
    if (silent >= kHeldEpochSilenceMs) FinishEpoch(false);
    else m_silenceTimer = SetClientTimer(this, kHeldEpochSilenceMs - silent);
    return;
  }
  ++m_noDataTicks;
  if (!m_closed) {
    if (m_noDataTicks == kRepublish1 || m_noDataTicks == kRepublish2) {
      if (EpochHeld()) {
        // An epoch that waited for its GGA is complete after this silence,
        // counted from its last byte: 3 s without a fix are no silence while
        // its sentences still come (a slow line, a receiver just opened).
        if (GetTickCount() - m_lastDataTick >= kHeldEpochSilenceMs) FinishEpoch(false);
      } else if (m_published.IsValid()) {
        // The last fix published, never what a dropped leftover stored.
        CGpsFix again = m_published;
        CMessageBus::Send(BusGps, BusGpsRawFix, &again);
        g_gpsFix = again;
      }
    } else if (m_noDataTicks >= kGiveUp) {
      // The fix is lost; an epoch being received keeps what came of it
      // (the silence ended inside it).
      const bool receiving = EpochHeld();
      const CGpsFix inProgress = m_fix;
      m_fix.Reset();
      m_published.Reset();
      g_gpsFix.Reset();
      CMessageBus::Send(BusGps, BusGpsLost, 0);
      // A port whose device hung up (the receiver was unplugged) is closed
      // and opened again, so that a receiver plugged back in is read again;
      // one already gone is tried each second by the port itself.
      const DeviceCheck check = IsDeviceGone() ? DeviceMissing : CheckDevice();
      // A device that hung up or went away cut its last line: whatever
      // comes next is a new connection's.
      if (check != DevicePresent) StartConnection();
      else if (receiving && EpochHeld()) m_fix = inProgress;
      if (check == DeviceReopened) {
        SetThresholds(0, 1);
        SetRts(true);
      } else if (check == DeviceMissing && !IsDeviceGone()) {
        // Gone now: the port tries again each second.
        SetDeviceGone();
      }
      ShowMapMessage(TranslateText(check != DeviceMissing ? kNoData : kPortFailed));
      m_noDataTicks = 0;
    }
  }
  CSerialPort::OnTimer(timerId);
}

void CGpsReceiver::OnDeviceLost() {
  // The port has handed over what it read before the hang-up: an epoch that
  // came whole goes on, and what comes after the receiver is back is a new
  // connection's. The watchdog's re-publication is for a receiver that is
  // there and silent: the fix of one that hung up is not sent again, above
  // all not after it is back, where it would come with its old time.
  PublishWaitingEpoch();
  StartConnection();
  m_published.Reset();
}

void CGpsReceiver::OnDeviceReturned() {
  StartConnection();
  SetThresholds(0, 1);
  SetRts(true);
}

bool CGpsReceiver::OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) {
  if (message == BusGps && code == BusGpsRawFix && data) {
    ProcessFix(*reinterpret_cast<CGpsFix*>(data));
    return true;
  }
  if (message == BusReceiver && code == 1) {
    Close();
    Open();
    return true;
  }
  return false;
}

void CGpsReceiver::ProcessFix(CGpsFix& fix) {
  CMapProjection& projection = *GetMapProjection();
  const CAppSettings& settings = *GetAppSettings();
  const CCommSettings& gps = settings.m_gpsPort;
  const bool metric = IsMetric();

  MapPoint point{0, 0};
  projection.LatLongToMap(fix.m_latitude, fix.m_longitude, point);

  const bool havePrevious = g_post.previousRaw.X >= 1 && g_post.previousRaw.Y >= 1;
  const bool haveTime = g_post.previousFixTime != kGpsNoTime;
  const double dt = fix.m_fixTime - g_post.previousFixTime;
  // A fix published again (the watchdog) or one whose time went back has no
  // time step to derive from: speed and heading stay as they were.
  const bool noStep = havePrevious && haveTime && !(dt > 0.0);

  // Without a previous point the fix gets 0 for speed and heading; these
  // stand-ins are not measurements and do not become the history that later
  // values are smoothed with.
  bool speedPlaceholder = false, headingPlaceholder = false;
  double speed;
  if (fix.m_speed != kGpsNoValue) {
    speed = fix.m_speed;
  } else if (havePrevious && haveTime) {
    if (noStep) {
      speed = g_post.speedUsed != kGpsNoValue ? g_post.speedUsed : 0.0;
    } else {
      double d = projection.Distance(point, g_post.previousRaw, false) * 0.001;
      if (!metric) d *= 0.621371192237334;
      speed = d / (dt * 0.0002777777777777778);
      if (g_post.speedUsed != kGpsNoValue) speed = (2.0 * speed + g_post.speedUsed) * 0.3333333333333333;
    }
  } else {
    speed = 0.0;
    speedPlaceholder = true;
  }

  double heading;
  if (speed < 1.0 && g_post.headingUsed != kGpsNoValue) {
    heading = g_post.headingUsed;
  } else if (fix.m_heading != kGpsNoValue) {
    heading = fix.m_heading;
  } else if (havePrevious) {
    if (noStep) {
      heading = g_post.headingUsed != kGpsNoValue ? g_post.headingUsed : 0.0;
    } else {
      const double dx = static_cast<double>(point.X) - g_post.previousRaw.X;
      const double dy = static_cast<double>(point.Y) - g_post.previousRaw.Y;
      double a = std::atan2(dy, dx) + 1.5707963267948966;
      if (a < 0.0) a += 6.283185307179586;
      a *= kRadToDeg;
      if (g_post.headingUsed != kGpsNoValue) {
        double previous = g_post.headingUsed;
        if (previous < a - 180.0) previous += 360.0;
        if (previous > a + 180.0) previous -= 360.0;
        a = (2.0 * a + previous) * 0.3333333333333333;
        if (a >= 360.0) a -= 360.0;
        if (a < 0.0) a += 360.0;
      }
      heading = a;
    }
  } else {
    heading = 0.0;
    headingPlaceholder = true;
  }

  g_post.previousRaw = point;
  g_post.previousFixTime = fix.m_fixTime;
  if (!speedPlaceholder) g_post.speedUsed = speed;
  if (!headingPlaceholder) g_post.headingUsed = heading;
  fix.m_speedUsed = speed;
  fix.m_headingUsed = heading;

  double lateral = gps.m_HOffset ? gps.m_HOffsetDist : 0.0;
  if (m_tiltAngle != 0.0) lateral += gps.m_AntennaHeight * std::cos((90.0 - m_tiltAngle) * kDegToRad);
  if (lateral != 0.0) projection.OffsetMapPoint(point, heading + 90.0, lateral, !metric);
  if (gps.m_VOffset && gps.m_VOffsetDist != 0.0) projection.OffsetMapPoint(point, heading, gps.m_VOffsetDist, !metric);
  fix.m_mapPos = point;

  // Fixes go to logging paced by their fix times as logging paces them
  // (within the receiver's timing jitter, so that a 10 Hz epoch 99 ms after
  // the last is not lost), as often as the recording interval asks and at
  // least once a second. Fix times compare in whole milliseconds, so that
  // epochs 0.1 s apart are 0.1 s apart, never 0.0999999. The last one's time
  // again (the watchdog's) is not sent again; a time that went back (a new
  // day, a restarted source) and a fix without a time are.
  const double recording = settings.m_logging.m_RecordingTime;
  const std::uint32_t interval = FixPacingIntervalMs(recording > 0.0 && recording < 1.0 ? recording : 1.0);
  const std::int64_t fixTime = fix.FixTimeMs();
  const std::int64_t step = FixTimeStepMs(g_post.lastLogTimeMs, fixTime);
  if (fixTime == 0 || g_post.lastLogTimeMs == 0 || step < 0 || step >= static_cast<std::int64_t>(interval)) {
    g_post.lastLogTimeMs = fixTime;
    CMessageBus::Send(BusGps, BusGpsLogFix, &fix);
  }
  CMessageBus::Send(BusGps, BusGpsFix, &fix);
  CMessageBus::Send(BusPositionUpdated, 0, 0);
}
