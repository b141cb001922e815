// The settings record: every user setting of the program with its built-in
// default, in one sub-record per area of the settings.
//
// GetAppSettings builds the record on first use; the settings store fills it
// from the registry at start-up and writes it back. Other code reads fields
// directly; option pages edit a copy of one sub-record and assign it back.
//
// Each stored field is named m_ followed by its registry value name
// (CLogSettings::m_RecordingTime is Log "RecordingTime"); the two rate-channel
// pairs and the seven lightbar offsets are arrays indexed by the digit that
// ends their value names. settings_table.h describes every field for the
// store and the export file.
//
// Distances marked "user unit" are metres when IsMetric is true, else feet.
// The field blocks were generated from the settings tables and are edited by
// hand from now on.
#pragma once

#include <utility>

#include "platform/cstring.h"
#include "platform/types.h"

// The record id that stands for "no unit".
constexpr int kNoRecordId = static_cast<int>(0x80000000u);

// Boom section offsets: the count of pairs in use and up to 15 pairs of
// signed 32-bit numbers.
struct CBoomOffsets {
  static constexpr int kMaxPairs = 15;
  int m_count = 0;
  int m_pairs[kMaxPairs][2] = {};

  friend bool operator==(const CBoomOffsets&, const CBoomOffsets&) = default;
};

// Display settings (subkey "Display").
class CDisplaySettings {
 public:
  CDisplaySettings();
  CDisplaySettings(const CDisplaySettings&) = default;
  CDisplaySettings& operator=(const CDisplaySettings&) = default;
  virtual ~CDisplaySettings() = default;

  bool m_ShowGrid = true;  // draw the map grid
  double m_GridSize = 50.0;  // map grid spacing
  COLORREF m_GridColor = RGB(192, 192, 192);  // map grid colour
  int m_MarkerShape = 2;  // shape code of the GPS position marker
  double m_MarkerSize = 30.0;  // position marker size
  bool m_MarkerSizeAsPixels = true;  // MarkerSize counts screen pixels
  COLORREF m_MarkerColor = RGB(0, 0, 255);  // position marker colour
  int m_LatLongStyle = 3;  // system type of the display coordinate system
  int m_GCTPDatum = 8;  // datum of the display coordinate system
  int m_GCTPZone = 101;  // zone of the display coordinate system
  int m_GCTPOrigin = 1;  // stored and restored only
  COLORREF m_BkPolyColor = RGB(192, 192, 192);  // fill of background polygons
  COLORREF m_BkLineColor = RGB(255, 0, 0);  // background lines
  COLORREF m_BkPointColor = RGB(0, 0, 255);  // background points
  double m_BkLineWidth = 0.0;  // background line width
  // What the GPS indicator shows: 0 "#17539:GPS and Differential Status",
  // 1 "#17540:Number of Satellites and HDOP".
  int m_GPSIndicator = 0;
  bool m_ShowCoordinates = true;  // show the coordinates line ("#18306:Show Coordinates Line")
  bool m_ShowSpeed = true;  // show the speed and GPS status line ("#18307:Show Speed and GPS Status Line")
  int m_MapMode = 0;  // map view mode; kept up to date by the map view
  // Perspective view, in metres; metric defaults 1000, 100, 50 and 10, imperial
  // 3000, 300, 150 and 30 feet.
  double m_3DMaxDist = 914.4000000036575;  // farthest distance
  double m_3DElevation = 91.44000000036576;  // elevation
  double m_3DOffset = 45.72000000018288;  // offset
  double m_3DCursorSize = 9.144000000036575;  // cursor size
  bool m_3DFilled = false;  // fill areas in the perspective view
  bool m_ShowBoundaryLayer = true;  // draw the project's boundary layer
  int m_MapDisplay = 0;  // stored and restored only
};

// The GPS port (subkey "GPS"; MinGPSQuality, RecordOnlyWithMaxHDOP and MaxHDOP
// under "Log").
class CCommSettings {
 public:
  CCommSettings();
  CCommSettings(const CCommSettings&) = default;
  CCommSettings& operator=(const CCommSettings&) = default;
  virtual ~CCommSettings() = default;

  void SetWinSockIP(CString ip) { m_WinSockIP = std::move(ip); }

  // Not stored: where positions come from (0 the GPS receiver, 1 the simulator,
  // any other value no GPS, positions entered by hand); 0 at every start.
  int m_Source = 0;
  int m_Port = 1;  // GPS receiver port number; 9000 selects the TCP source
  int m_Baud = 4800;  // receiver port speed
  char16_t m_Parity = u'N';  // receiver port parity letter
  int m_WordSize = 8;  // receiver port data bits
  int m_StopBits = 1;  // receiver port stop bits
  CString m_WinSockIP = u"127.0.1.1";  // host of the TCP source
  int m_WinSockPort = 9000;  // TCP port of the TCP source
  int m_SimPattern = 0;  // pattern of the GPS simulator
  double m_SimSpeed = 20.0;  // simulator speed, km/h when IsMetric, else mph
  double m_SimSwath = 60.0;  // simulator swath width
  bool m_SimClearLog = false;  // simulator option
  bool m_OutputNMEA = false;  // write NMEA sentences to the output port
  bool m_DoDebugLog = false;  // write the raw GPS data to a text log ("#18283:Log raw GPS output to text file.")
  int m_OutPort = 1;  // NMEA output port number
  int m_OutBaud = 4800;  // NMEA output port speed
  char16_t m_OutParity = u'N';  // NMEA output port parity
  int m_OutWordSize = 8;  // NMEA output port data bits
  int m_OutStopBits = 1;  // NMEA output port stop bits
  // Least fix quality that logging accepts, as the GGA fix-quality code: 0 no
  // minimum, 1 standard position, 2 differential, 4 RTK fixed, 5 RTK float.
  int m_MinGPSQuality = 1;
  bool m_RecordOnlyWithMaxHDOP = false;  // refuse fixes whose HDOP exceeds MaxHDOP
  double m_MaxHDOP = 50.0;  // HDOP limit
  bool m_CheckNmeaChecksum = true;  // not stored; a received sentence must carry a matching checksum
  bool m_HOffset = false;  // apply the horizontal antenna offset
  bool m_VOffset = false;  // apply the vertical antenna offset
  double m_HOffsetDist = 0.0;  // horizontal antenna offset
  double m_VOffsetDist = 0.0;  // vertical antenna offset
  double m_AntennaHeight = 0.0;  // antenna height
  // Read from the registry, never stored or exported: batch commands that
  // reach beyond logging (settings, files, positions, ending the program) are
  // run from the GPS serial port only when this is set; never from a TCP source.
  bool m_AcceptPortCommands = false;
};

// Logging (subkey "Log").
class CLogSettings {
 public:
  CLogSettings();
  CLogSettings(const CLogSettings&) = default;
  CLogSettings& operator=(const CLogSettings&) = default;
  virtual ~CLogSettings() = default;

  // These four answer false while the Mapping with Attributes module is off.
  bool GetAttributeFlag() const;  // StackLogs
  bool GetDefaultAttrToPrevLog() const;
  bool GetAttrBeforeLog() const;
  bool LaserRestartsAtStartup() const;  // LaserRangeFinderAutostart

  void SetAvlHost(CString host) { m_AVLHost = std::move(host); }
  void SetAvlId(CString id) { m_AVLID = std::move(id); }

  double m_OffsetDist = 0.0;  // user unit; horizontal offset of logged positions
  int m_OffsetDir = 0;  // side of the horizontal offset: 0 no offset, 1 left, 2 right
  double m_ElevOffsetDist = 0.0;  // user unit; vertical offset of logged positions
  double m_RecordingTime = 1.0;  // seconds; least time between two logged points (metric 2.0)
  double m_RecordingDist = 10.0;  // user unit; least distance between two logged points (metric 2.0)
  bool m_UseAutoName = true;  // name new logs automatically
  bool m_UseSampleID = true;  // give logged points sample ids
  bool m_UniqueSampleID = false;  // sample ids must be unique
  bool m_ConfirmSampleID = false;  // ask to confirm each sample id
  bool m_AutoRenumber = false;  // renumber sample ids automatically
  bool m_ShowWaypointPath = true;  // draw the path between waypoints
  // User unit; a boundary log closes itself within this distance of its start
  // ("#10207:Auto-close boundaries within"); 0 off (metric 3.0).
  double m_AutoCloseDist = 0.0;
  bool m_PointsAuto = false;  // points are logged in automatic mode
  bool m_PathAuto = true;  // paths are logged in automatic mode
  bool m_BoundaryAuto = true;  // boundaries are logged in automatic mode
  // Map scroll mode in the codes of the view command (0 none, 5 auto scroll,
  // 6 auto scroll and zoom); kept up to date by the map canvas.
  int m_ScrollStyle = 6;
  bool m_StackLogs = false;  // read through GetAttributeFlag
  bool m_DefaultAttrToPrevLog = false;  // read through GetDefaultAttrToPrevLog
  bool m_AttrBeforeLog = false;  // read through GetAttrBeforeLog
  bool m_FieldTemplate = false;  // read from the registry; always stored as false
  int m_LaserRangeFinderPort = 2;  // laser range finder port
  int m_LaserRangeFinderBaud = 9600;  // laser range finder speed
  bool m_LaserRangeFinderAutostart = false;  // restart the laser range finder at start-up
  // Log type last chosen (1 boundary, 2 path, 3 points); set by the logging
  // controller and restored when one is created.
  int m_LastLogType = 1;
  bool m_ImpSwitchEnabled = false;  // the implement switch starts and ends logs
  int m_ImpSwitchOnGPS = 1;  // implement switch input option
  int m_ImpSwitchPort = 1;  // implement switch port
  bool m_ImpSwitchRevLogic = false;  // reversed switch logic
  bool m_UseAVL = false;  // start the vehicle-location link at start-up
  CString m_AVLHost;  // server of the vehicle-location link
  int m_AVLPort = 8765;  // link server port
  CString m_AVLID;  // device name reported on the link
  int m_KxbType = 0;  // interface box type
  int m_KxbPort = 0;  // interface box port
};

// Logged boundaries (subkey "Display\Boundary").
class CBoundaryDisplaySettings {
 public:
  CBoundaryDisplaySettings();
  CBoundaryDisplaySettings(const CBoundaryDisplaySettings&) = default;
  CBoundaryDisplaySettings& operator=(const CBoundaryDisplaySettings&) = default;
  virtual ~CBoundaryDisplaySettings() = default;

  double m_Width = 0.0;  // line width
  COLORREF m_Color = RGB(0, 0, 0);  // line colour
  COLORREF m_OffsetColor = RGB(0, 0, 0);  // colour of the offset line
  int m_DisplayType = 2;  // bit set of the lines drawn: 1 the actual line, 2 the offset line
  bool m_DisplayTolerance = true;  // show the closing tolerance
  double m_ToleranceMult = 1.25;  // tolerance multiplier (1.5 on the Morrow and Ostrel editions)
};

// Logged paths (subkey "Display\Path").
class CPathDisplaySettings {
 public:
  CPathDisplaySettings() = default;
  CPathDisplaySettings(const CPathDisplaySettings&) = default;
  CPathDisplaySettings& operator=(const CPathDisplaySettings&) = default;
  virtual ~CPathDisplaySettings() = default;

  double m_Width = 0.0;  // line width
  COLORREF m_Color = RGB(0, 0, 0);  // line colour
  COLORREF m_OffsetColor = RGB(0, 0, 0);  // colour of the offset line
  int m_DisplayType = 2;  // bit set of the lines drawn: 1 the actual line, 2 the offset line
};

// Rate logging (subkey "Log").
class CRateLogSettings {
 public:
  CRateLogSettings() = default;
  CRateLogSettings(const CRateLogSettings&) = default;
  CRateLogSettings& operator=(const CRateLogSettings&) = default;
  virtual ~CRateLogSettings() = default;

  // Not stored: swath width of the device setup in use, copied in by the
  // variable-rate logging controller when it loads a setup.
  double m_CurrentSwathWidth = 0.0;
  int m_SensorSetup = -1;  // number of the sensor device setup ("Setup%d" in the device setups file); -1 none
  int m_VRASetup = -1;  // number of the rate-controller device setup; -1 none
  int m_DefaultRTSensor = -1;  // default real-time sensor; -1 none
  bool m_VRAControl = true;  // rate control on
  bool m_SwathSwitchEnabled = false;  // swath switch on
  bool m_DefaultLegend = true;  // use the default log legend
  int m_AutoLegendNumColors = 10;  // colours of an automatic legend
  int m_DisplayType = 1;  // display code of rate logs
  bool m_BeepOnZoneChange = false;  // beep when the rate zone changes
  bool m_AsAppliedOff = false;  // as-applied logging off
};

// Logged points (subkey "Display\Point").
class CPointDisplaySettings {
 public:
  CPointDisplaySettings() = default;
  CPointDisplaySettings(const CPointDisplaySettings&) = default;
  CPointDisplaySettings& operator=(const CPointDisplaySettings&) = default;
  virtual ~CPointDisplaySettings() = default;

  double m_Width = 10.0;  // point symbol size
  COLORREF m_Color = RGB(0, 0, 0);  // point colour
};

// User preferences (subkey "UserPref").
class CUserPrefs {
 public:
  CUserPrefs();
  CUserPrefs(const CUserPrefs&) = default;
  CUserPrefs& operator=(const CUserPrefs&) = default;
  virtual ~CUserPrefs() = default;

  // WarnBeep and WarnFlash, while the Mapping module is on; else false.
  bool BeepOnWarning() const;
  bool FlashOnWarning() const;

  // 0 is kept as 1.
  void SetKeyboardType(int type);

  void SetFileDir(CString dir) { m_FileDir = std::move(dir); }
  void SetLastTemplateName(CString name) { m_LastTemplateName = std::move(name); }
  void SetCustName(CString name) { m_CustName = std::move(name); }
  void SetOpenOpColWidths(CString widths) { m_OpenOpColWidths = std::move(widths); }
  void SetLanguage(CString language) { m_Language = std::move(language); }

  bool m_IsMetric = false;  // metric measurement system; read through IsMetric
  int m_AreaUnits = kNoRecordId;  // record id of the area unit
  int m_LengthUnits = kNoRecordId;  // record id of the length unit
  int m_CutoffLengthUnits = kNoRecordId;  // record id of the unit of short distances
  int m_DistCutoff = 0;  // cut-off between short and long distances
  CString m_FileDir;  // folder last used in the file dialogs
  int m_AskExport = 2;  // export of a log when it is closed: 0 always, 1 never, 2 ask each time
  // Bit set of the default export types: 1 shapefile, 2 MapInfo interchange
  // file, 4 GPL text log, 8 generic text export.
  int m_ExportType = 0;
  bool m_WarnFlash = true;  // flash the message line on warnings; read through FlashOnWarning
  bool m_WarnBeep = true;  // beep on warnings; read through BeepOnWarning
  bool m_LogBeep = false;  // beep when a point is logged
  bool m_HasConfig = true;  // read from the registry, never stored
  CString m_LastTemplateName;  // attribute template last chosen
  // Not stored: ask before a boundary log is closed; set by the errors and
  // warnings page ("#18281:Confirm before closing a boundary") until the program ends.
  bool m_ConfirmBoundaryClose = false;
  CString m_CustName;  // name of the custom measurement unit
  double m_CustConversion = 1.0;  // factor of the custom measurement unit
  int m_CustUnit = kNoRecordId;  // record id of the unit that the custom unit converts to
  int m_LastTab = 0;  // last chosen tab
  bool m_UseFlags = true;  // job option
  bool m_UseLastJob = false;  // job option
  int m_VRAJob = 0;  // variable-rate job option
  bool m_SensorJob = false;  // job option
  bool m_UseRemoteSensor = false;  // a remote (real-time) sensor is used
  bool m_AutoCompleteJobs = false;  // complete jobs automatically
  bool m_ConfirmJobQtys = true;  // confirm job quantities
  int m_KeyboardType = 1;  // on-screen keyboard layout; set through SetKeyboardType
  CString m_OpenOpColWidths;  // column widths of the open-job list
  int m_Modules = -1;  // bit set of the module switches; -1 not set yet
  bool m_HighResDisplay = true;  // high-resolution display; read through IsLowResDisplay
  CString m_Language;  // the user's language: the name of its language folder; empty before the first choice
};

// Sampling grids (subkey "SampleGrid").
class CSampleGridSettings {
 public:
  CSampleGridSettings() = default;
  CSampleGridSettings(const CSampleGridSettings&) = default;
  CSampleGridSettings& operator=(const CSampleGridSettings&) = default;
  virtual ~CSampleGridSettings() = default;

  void SetStartID(CString id) { m_StartID = std::move(id); }

  int m_GridShape = 0;  // shape code of the sampling grid
  double m_GridSizeX = 0.0;  // cell size across
  double m_GridSizeY = 0.0;  // cell size along
  int m_SizeUnits = 0;  // unit code of the cell sizes
  int m_Pattern = 0;  // sampling pattern code
  int m_ExportMode = 0;  // output code of the grid export
  bool m_AutoSettings = false;  // automatic grid settings
  bool m_ContinuousIDs = false;  // sample ids continue from grid to grid
  CString m_StartID = u"1";  // first sample id
};

// Guidance (subkey "Holmtrack").
class CGuidanceSettings {
 public:
  CGuidanceSettings() = default;
  CGuidanceSettings(const CGuidanceSettings&) = default;
  CGuidanceSettings& operator=(const CGuidanceSettings&) = default;
  virtual ~CGuidanceSettings() = default;

  // LookAheadDist when above 0; else 15.0 when IsMetric, 50.0 otherwise.
  double GetLookAheadDist() const;
  // IndicatorSizeDist when above 0; else 5.0 when IsMetric, 15.0 otherwise.
  double GetIndicatorSizeDist() const;

  double m_LastSwathWidth = 0.0;  // swath width last used
  int m_LastPattern = 1;  // swath pattern last used
  double m_LookAheadDist = 0.0;  // look-ahead distance; read through GetLookAheadDist
  int m_IndicatorSizeOption = 0;  // how the guidance indicator is sized
  double m_IndicatorSizeDist = 0.0;  // indicator size as a distance; read through GetIndicatorSizeDist
  int m_IndicatorSizePixels = 50;  // indicator size in pixels
  int m_IndicatorMovement = 0;  // indicator movement option
  bool m_HeadlandsCountdown = true;  // count down to the headland
  double m_HeadlandsDistance = 50.0;  // headland warning distance
  bool m_HeadlandsAudible = false;  // audible headland warning
  bool m_ExternalLightbar = false;  // a serial lightbar is used
  int m_ExternalLBOptions = 0;  // serial lightbar options
  int m_ExternalLBCommPort = 1;  // serial lightbar port
  int m_ExternalLBBrightness = 10;  // serial lightbar brightness
  int m_ExternalLBBrightnessDay = 6;  // serial lightbar day brightness
  int m_ExternalLBBrightnessNight = 10;  // serial lightbar night brightness
  bool m_OnScreenLightbar = true;  // show the on-screen lightbar
  int m_OnScreenLBLightOffset[7] = {};  // OnScreenLBLightOffset0 to 6: offsets of the seven lights
  bool m_OnScreenLightbarSwitched = false;  // on-screen lightbar option
  bool m_OnScreenLightbarOnMap = true;  // draw the on-screen lightbar on the map
  bool m_UseBeamrow = false;  // the Beamrow lightbar is used
  int m_BeamrowCommPort = 1;  // Beamrow lightbar port
  int m_BeamrowCommBaud = 19200;  // Beamrow lightbar speed
  int m_SwathPatterns = 0x9041;  // bit set of the enabled swath patterns (bits 0, 6, 12 and 15)
  bool m_ShowHolmtrack = true;  // show the guidance functions
};

// Advanced rate control (subkey "AdvVRA"), a plain record.
struct CAdvancedVraSettings {
  int m_VraNumChannels = 1;  // number of rate channels
  SHORT m_VraDbfCol[2] = {-1, -1};  // VraDbfCol0 and 1: attribute-table column of each channel; -1 none
  double m_VraDefRate[2] = {};  // VraDefRate0 and 1: default rate of each channel
  int m_BoomType = 0;  // boom type code
  CBoomOffsets m_BoomOffsets;  // boom section offsets
};

// Device sync (subkey "Sync").
class CSyncSettings {
 public:
  CSyncSettings() = default;
  CSyncSettings(const CSyncSettings&) = default;
  CSyncSettings& operator=(const CSyncSettings&) = default;
  virtual ~CSyncSettings() = default;

  void SetOrganization(CString organization) { m_Organization = std::move(organization); }
  void SetPassword(CString password) { m_Password = std::move(password); }
  void SetSsoUserName(CString name) { m_SSOUsername = std::move(name); }
  void SetSsoPassword(CString password) { m_SSOPassword = std::move(password); }
  void SetDeviceSN(CString name) { m_DeviceSN = std::move(name); }
  void SetDevicePassword(CString password) { m_DevicePassword = std::move(password); }

  bool m_UseSync = false;  // start the device sync at start-up
  CString m_Organization;  // organisation returned by the web-service sign-on
  CString m_Password;  // the organisation's maintenance password returned by the sign-on (FTP log-in)
  CString m_SSOUsername;  // sign-on user name
  CString m_SSOPassword;  // sign-on password
  CString m_DeviceSN;  // short name of the device account
  CString m_DevicePassword;  // the device account's password, random per device, sealed when stored
};

// Crop sensor (subkey "Verdalux"), a plain record.
struct CCropSensorSettings {
  int m_ProductType = 0;  // crop-sensor product type code
  double m_Npercent = 28.0;  // nitrogen percentage of the product
};

// The whole record. Building one reads the program key's "Language" value and
// the edition and device tests for the defaults that depend on them.
class CAppSettings {
 public:
  CAppSettings() = default;
  CAppSettings(const CAppSettings&) = default;
  CAppSettings& operator=(const CAppSettings&) = default;
  virtual ~CAppSettings() = default;

  CDisplaySettings m_display;
  CCommSettings m_gpsPort;
  CLogSettings m_logging;
  CBoundaryDisplaySettings m_boundaryDisplay;
  CPathDisplaySettings m_pathDisplay;
  CRateLogSettings m_rateLogging;
  CPointDisplaySettings m_pointDisplay;
  CUserPrefs m_userPrefs;
  CSampleGridSettings m_sampleGrid;
  CGuidanceSettings m_guidance;
  CAdvancedVraSettings m_advancedVra;
  CSyncSettings m_sync;
  CCropSensorSettings m_cropSensor;
};

// The one record, built with its defaults on the first call.
CAppSettings* GetAppSettings();
// Deletes the record (the application object, at exit); a later call of
// GetAppSettings builds a new one.
void DeleteAppSettings();

// Store the whole record in the registry; the export also writes the settings
// export file. Defined by the settings store.
void SaveAppSettings();
void ExportAppSettings();

// CUserPrefs IsMetric of the one record.
bool IsMetric();
// The opposite of CUserPrefs HighResDisplay of the one record.
bool IsLowResDisplay();
// CLogSettings::LaserRestartsAtStartup of the one record.
bool LaserRestartsAtStartup();
