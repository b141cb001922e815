// The message bus: a synchronous broadcast on the user-interface thread.
//
// A listener joins when it is constructed and leaves when it is destroyed; a
// send calls every listener, newest first, and returns the OR of their answers.
#pragma once

#include <cstdint>

// Messages and codes that the subsystems share.
enum BusMessage : std::int32_t {
  BusApp = 1,
  BusCommand = 3,
  BusGps = 4,
  BusLogStatusText = 5,
  BusLayer = 6,
  BusMapRedraw = 8,
  BusSampleGrid = 9,
  BusMapTool = 10,
  BusLogController = 11,
  BusReceiver = 12,
  BusPositionUpdated = 13,
  BusSimulator = 14,
  BusObjectSelect = 16,
  BusDisplaySettings = 17,
  BusMapReferencePoint = 18,
  BusFieldBoundary = 19,
  BusUnitsApplied = 20,
  BusJob = 21,
  BusModulesChanged = 22,
  BusGuidance = 23,
  BusDisplayOptions = 24,
  BusMeasurementSystem = 25,
  BusShowPage = 26,
  BusSync = 27,
  BusCropSensor = 28,
};

enum BusAppCode : std::int32_t { BusAppClosing = 1 };

enum BusCommandCode : std::int32_t {
  BusCmdFile = 1,
  BusCmdSelectTool = 2,
  BusCmdLogType = 3,
  BusCmdLogMode = 4,
  BusCmdStartStop = 5,
  BusCmdPauseResume = 6,
  BusCmdZoom = 7,
  BusCmdView = 8,
  BusCmdLogPoint = 9,
  BusCmdLegendSetup = 10,
  BusCmdLabelSetup = 11,
  BusCmdDeviceSetup = 13,
  BusCmdEnterCoordinates = 14,
  BusCmdSuspend = 15,
  BusCmdUnsuspend = 16,
  BusCmdFinishJob = 17,
  BusCmdLabel = 18,
  BusCmdSensorSetup = 19,
  BusCmdRealTimeJobSetup = 20,
  BusCmdCropSensorStatus = 21,
  BusQueryTool = 130,
  BusQueryLogType = 131,
  BusQueryLogMode = 132,
  BusQueryStartStop = 133,
  BusQueryPauseResume = 134,
  BusQueryViewMode = 136,
  BusQueryLayerMenu1 = 138,
  BusQueryLayerMenu2 = 139,
  BusQueryVraDevices1 = 141,
  BusQueryLogActive = 143,
  BusQuerySuspended = 144,
  BusQueryVraDevices2 = 147,
  BusQueryVraDevices3 = 148,
};

enum BusGpsCode : std::int32_t {
  BusGpsLost = 1,
  BusGpsSentenceGga = 2,
  BusGpsSentenceVtg = 3,
  BusGpsSentenceGll = 4,
  BusGpsSentenceRmc = 5,
  BusGpsRawFix = 6,
  BusGpsLogFix = 7,
  BusGpsSentenceGsv = 8,
  BusGpsFix = 9,
};

enum BusShowPageCode : std::int32_t { BusShowJobPage = 0, BusShowMapPage = 1, BusShowSettingsPage = 5 };

class CMessageBusListener {
 public:
  CMessageBusListener();
  virtual ~CMessageBusListener();
  CMessageBusListener(const CMessageBusListener&) = delete;
  CMessageBusListener& operator=(const CMessageBusListener&) = delete;

  // True means handled or, for the queries of BusCommand, yes.
  virtual bool OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data);

  struct Link;

 private:
  // The listener's place in the list. It outlives the listener while a send is
  // walking, so that a listener may be destroyed by any handler (its own or
  // another's) without the walk touching freed memory; the place is unlinked
  // when the outermost send ends.
  Link* m_link;
};

class CMessageBus {
 public:
  // Calls every listener newest first; returns false when there is none.
  // The data is a 32-bit value or a pointer valid only during the send.
  static bool Send(std::int32_t message, std::int32_t code, std::intptr_t data = 0);
  template <typename T>
  static bool Send(std::int32_t message, std::int32_t code, const T* data) {
    return Send(message, code, reinterpret_cast<std::intptr_t>(data));
  }
  // Number of listeners on the bus (tests).
  static int ListenerCount();
};
