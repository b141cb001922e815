// CGpsReceiver: the program's one GPS source.
//
// It reads a receiver on a serial port, or the same sentences over TCP,
// assembles lines, parses them into its own fix, watches for silence, and as a
// listener of its own bus message post-processes every new fix: it projects
// the position, derives speed and heading where the receiver gave none,
// applies the antenna offsets and the tilt correction, decides which fixes go
// to logging and announces the processed fix.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/bus/message_bus.h"
#include "foundation/net/socket_wnd.h"
#include "foundation/serial/serial_port.h"
#include "positioning/gps/gps_fix.h"

// Field records of the sentences, sent on the bus as (BusGps, code, record).
// Every field points to zero-terminated wide text valid during the send only.
struct CGgaRecord {  // BusGpsSentenceGga
  const char16_t* utcTime;
  const char16_t* latitude;
  const char16_t* northSouth;
  const char16_t* longitude;
  const char16_t* eastWest;
  const char16_t* quality;
  const char16_t* satellites;
  const char16_t* hdop;
  const char16_t* altitude;
  const char16_t* altitudeUnit;
  const char16_t* geoidSeparation;
  const char16_t* geoidUnit;
  const char16_t* differentialAge;
  const char16_t* station;
  const char16_t* checksum;
};

struct CVtgRecord {  // BusGpsSentenceVtg
  const char16_t* courseTrue;
  const char16_t* trueMark;
  const char16_t* courseMagnetic;
  const char16_t* magneticMark;
  const char16_t* speedKnots;
  const char16_t* knotsMark;
  const char16_t* speedKmh;
  const char16_t* kmhMark;
  const char16_t* last;
};

struct CGllRecord {  // BusGpsSentenceGll
  const char16_t* latitude;
  const char16_t* northSouth;
  const char16_t* longitude;
  const char16_t* eastWest;
  const char16_t* utcTime;
  const char16_t* status;
  const char16_t* last;
};

struct CRmcRecord {  // BusGpsSentenceRmc
  const char16_t* utcTime;
  const char16_t* status;
  const char16_t* latitude;
  const char16_t* northSouth;
  const char16_t* longitude;
  const char16_t* eastWest;
  const char16_t* speedKnots;
  const char16_t* course;
  const char16_t* date;
  const char16_t* magneticVariation;
  const char16_t* variationEastWest;
  const char16_t* last;
};

struct CGsvRecord {  // BusGpsSentenceGsv
  const char16_t* messageCount;
  const char16_t* messageNumber;
  const char16_t* reserved;
  std::int32_t count;  // satellites in this record, 0 to 4
  const char16_t* prn[4];
  const char16_t* elevation[4];
  const char16_t* azimuth[4];
  const char16_t* snr[4];
  const char16_t* last;
};

// Tilt-module status bits.
enum TiltStatus : std::uint32_t { TiltHeightReceived = 1, TiltLevelConfirmed = 2, TiltSettingsSaved = 4 };

class CGpsReceiver : public CSerialPort, public CMessageBusListener {
 public:
  static constexpr int kTcpPort = 9000;
  static constexpr DWORD kLineBufferSize = 2048;
  static constexpr DWORD kReadChunk = 2047;
  // The delays before a lost TCP source is tried again: doubling from the
  // first to the last.
  static constexpr std::uint32_t kFirstReconnectDelayMs = 1000;
  static constexpr std::uint32_t kLastReconnectDelayMs = 30000;

  CGpsReceiver();
  ~CGpsReceiver() override;

  // Opens the source the GPS settings name: the serial port, or with Port
  // 9000 the TCP stream. False when it could not be opened (or a connection
  // attempt could not start); the user has been told.
  virtual bool Open();
  using CSerialPort::Open;
  // Closes the serial port and any TCP connection, clears the fix and the
  // global fix; the watchdog rests until the next open.
  void Close();
  bool IsClosed() const { return m_closed; }
  bool IsTcpSource() const { return m_tcpSource; }

  // The parser: every complete line received so far, as wide text that it
  // may change (fields are cut in place).
  virtual void ParseLine(char16_t* text);
  // Line assembly of received bytes.
  void AppendAndDispatch(const BYTE* bytes, DWORD count);
  // The socket window's event hook.
  static void OnSocketData(DWORD code, DWORD connectionId);

  void SetOutputPort(CSerialPort* port) { m_outputPort = port; }
  CSerialPort* GetOutputPort() const { return m_outputPort; }
  void SetImplementOn(bool on) { m_implementOn = on; }
  bool IsImplementOn() const;
  // Publishes a position that no sentence brought (a batch command).
  void PublishPosition(double latitude, double longitude);

  bool OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) override;
  void OnTimer(std::uint32_t timerId) override;

  const CGpsFix& GetFix() const { return m_fix; }
  double GetTiltAngle() const { return m_tiltAngle; }
  void SetTiltAngle(double degrees) { m_tiltAngle = degrees; }
  std::uint32_t GetTiltStatus() const { return m_tiltStatus; }
  // Forgets confirmations, so that a new command waits for its own.
  void ClearTiltStatus(std::uint32_t bits) { m_tiltStatus &= ~bits; }
  double GetTiltAntennaHeight() const { return m_tiltAntennaHeight; }
  std::uint32_t GetNoDataTicks() const { return m_noDataTicks; }
  CQRXSocketWnd& GetSocketWnd() { return m_socketWnd; }

 protected:
  void OnReceive() override;
  void OnDeviceLost() override;
  void OnDeviceReturned() override;
  HandOver HandOverAfter(const BYTE* bytes, DWORD count) const override;

  // What the parser knows of the epoch in progress: the sentences that carry
  // one time of day, which may arrive over several blocks.
  struct EpochState {
    double timeOfDay = kGpsNoTime;
    bool gga = false;       // its GGA came
    bool timed = false;     // another sentence with its time came
    bool altitude = false;  // an altitude was given
    int modeQuality = -1;   // the quality that an RMC or GLL mode gives
    bool finished = false;  // stored and published (when valid)
    bool whole = false;     // it began after another epoch, so none of it was missed
    bool lastCame = false;  // the receiver's last sentence of an epoch came
    bool sameShape = false;  // it began with the sentence the epoch before began with
    bool streamStart = false;  // it opened its connection's first epoch, nothing cut before it
    bool speed = false;      // a speed was given
    bool heading = false;    // a course was given
    unsigned kinds = 0;      // the timed sentences that came (EpochKind bits)
    std::uint64_t firstKey = 0;  // the kind of its first sentence with a time
  };
  // The timed sentences an epoch may carry, as bits.
  enum EpochKind : unsigned { KindGga = 1, KindRmc = 2, KindGll = 4, KindPashr = 8, KindGxp = 16 };
  // Where a stream puts its GGA in an epoch, learned from the stream.
  enum class GgaOrder { Unknown, First, Last, None };

  // The parser's state while it reads one block, and its sentence readers
  // behind a table of sentence names.
  struct BlockParse;
  // Stores the values a block brought (the parser's own record) into the fix.
  void StoreValues(const void* values);
  // The epoch in progress is complete: the fix takes only its own quality
  // and altitude and is published when it is new. `nextBegun` when a
  // sentence of the next epoch completed it, `nextKey` that sentence's kind.
  void FinishEpoch(bool nextBegun, std::uint64_t nextKey = 0);
  // The epoch in progress is neither published nor abandoned yet.
  bool EpochHeld() const;
  // A sentence with a new time of day came: the sentence before it may be
  // the receiver's last of each epoch.
  void LearnEpochEnd();
  // A new source: nothing known of its epochs.
  void ForgetEpochs();
  // Whether the next sentence of an epoch is the first thing its connection
  // brought (it began at a line's start), or something came before it: a
  // line the join cut, or a sentence of the epoch the join fell into.
  enum class StreamStart { Undecided, AtSentence, Past };
  // Reads a connection's first lines up to its first sentence: a line with
  // text ended before it was cut by the join, and is kept (its end) for the
  // sentence after it.
  void NoteStreamStart(const char16_t* text);
  // The connection ends (a drop, a close, the end of the program): an epoch
  // that has come whole and only waits for what would end it (the
  // receiver's last sentence, the next epoch, the silence) is published now;
  // one the end cut short is not.
  void PublishWaitingEpoch();
  // The kind of the sentence the unfinished line begins when it is one of a
  // time of day other than the held epoch's (the next epoch had begun); 0
  // otherwise.
  std::uint64_t CutLineBeginsEpoch() const;
  // Bytes of a line that has not ended are waiting.
  bool LineLeftUnfinished() const;
  // The epoch in progress has every timed sentence a whole epoch of the
  // receiver had (a GLL beside an RMC or a GGA repeats only their
  // position); a GGA and an RMC while none was seen whole.
  bool EpochComplete() const;
  // Post-processing and publication of a new fix (BusGpsRawFix).
  void ProcessFix(CGpsFix& fix);
  // Parses every complete line the buffer holds and keeps the rest.
  void DispatchCompleteLines();
  // The TCP source could not connect or was dropped: reported, and tried
  // again after a delay that grows while it keeps failing.
  void ReportTcpFailure(bool connectFailed);
  bool ConnectTcp();
  void StopReconnecting();
  // A new connection (an open, a TCP connection, a serial device back):
  // an empty line, no epoch in progress.
  void StartConnection();
  // Data came: an epoch that waits for its GGA is published once the
  // source has been silent for 3 s (the watchdog's first threshold).
  void WatchHeldEpoch();
  void StopSilenceWatch();

  CQRXSocketWnd m_socketWnd;
  CSerialPort* m_outputPort = nullptr;
  BYTE m_lineBuffer[kLineBufferSize + 1];
  DWORD m_lineCount = 0;
  double m_lastTimeOfDay = 0.0;
  std::uint32_t m_noDataTicks = 0;
  char16_t m_coordText1[32];
  char16_t m_coordText2[32];
  bool m_implementOn = false;
  bool m_closed = true;
  CGpsFix m_fix;
  // The last fix published: the one the watchdog sends again while the
  // receiver that sent it stays connected (the fix holds the values of an
  // epoch in progress, or of one dropped as a leftover).
  CGpsFix m_published;
  double m_tiltAngle = 0.0;
  std::uint32_t m_tiltStatus = 0;
  double m_tiltAntennaHeight = 0.0;
  bool m_tcpSource = false;
  std::uint32_t m_reconnectTimer = 0;
  std::uint32_t m_reconnectDelayMs = kFirstReconnectDelayMs;
  std::uint32_t m_silenceTimer = 0;
  std::uint32_t m_lastDataTick = 0;
  EpochState m_epoch;
  GgaOrder m_ggaOrder = GgaOrder::Unknown;
  StreamStart m_streamStart = StreamStart::Undecided;
  // The end of the line a join cut, until the line after it has been read:
  // when it ended as that line's sentence ends (a sentence of the same kind,
  // so of the epoch before), the epoch that sentence opens came whole.
  static constexpr int kCutLineKept = 120;
  char16_t m_cutLine[kCutLineKept + 1] = {};
  // Where the line after it begins in the text being parsed; null while it
  // begins the next text (m_cutLinePending then stays set).
  const char16_t* m_afterCutLine = nullptr;
  bool m_cutLinePending = false;
  // The receiver's last sentence of an epoch, learned from the stream (0
  // until the first epoch ended), the last candidate, and the last sentence
  // parsed: kinds as the parser numbers them.
  std::uint64_t m_epochEnd = 0;
  std::uint64_t m_endCandidate = 0;
  std::uint64_t m_lastSentence = 0;
  std::uint64_t m_epochBegin = 0;  // the sentence that began the last epoch
  bool m_endConfirmed = false;     // two epochs in a row ended with m_epochEnd
  unsigned m_previousKinds = 0;    // the timed sentences of the last whole epoch (0: none seen whole)
  // m_epochEnd as the port's watcher thread reads it.
  std::atomic<std::uint64_t> m_handOverEnd{0};
  // The parse text: the complete lines of the line buffer widened, one
  // character per byte.
  char16_t m_parseText[kLineBufferSize + 1] = {};
};

// The program-wide RMC date (day, month, year; -1 until the first RMC with a
// date) and the state of the post-processing; tests start from scratch.
void ResetGpsProgramState();
