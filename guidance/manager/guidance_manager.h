// The guidance manager: the one guidance engine of the program, fed with every
// processed fix from the bus; it starts, resumes, stops and saves guidance
// jobs (".htj") beside their log layer (".vgp") and last-pass file (".lp"),
// builds the engine's configuration from the settings, routes the lightbar
// sentences of an interface box on the GPS port, and keeps the geometry that
// the map canvas and the on-screen lightbar draw: the guidance line, the
// vehicle and the return mark in map units, and the same turned about the
// first fix by the direction of travel.
//
// The guidance menu window of the map page contains the one manager;
// GetInstance returns it from anywhere (null while there is none).
#pragma once

#include <cstdint>
#include <list>
#include <memory>

#include "foundation/bus/message_bus.h"
#include "foundation/records/quantity.h"
#include "guidance/engine/lightbar_output.h"
#include "guidance/engine/zephal_nav.h"
#include "mapview/map_view_links.h"
#include "platform/cstring.h"

class CGpsFix;
class CGuidanceMenuWnd;
class CWnd;

struct SwathPatternEntry {
  std::uint32_t modeBit = 0;
  CString name;
};
using CSwathPatternList = std::list<SwathPatternEntry>;

// The swath number reported to the map while there is none.
constexpr std::int32_t kNoGuidanceLine = static_cast<std::int32_t>(0x80000000u);

class CGuidanceManager : public CMessageBusListener, public CMapGuidance {
 public:
  CGuidanceManager();
  ~CGuidanceManager() override;
  CGuidanceManager(const CGuidanceManager&) = delete;
  CGuidanceManager& operator=(const CGuidanceManager&) = delete;

  static CGuidanceManager* GetInstance();

  void SetOwner(CGuidanceMenuWnd* owner) { m_owner = owner; }
  CGuidanceMenuWnd* GetOwner() const { return m_owner; }

  // Jobs.
  void StartNew(std::uint32_t patternBit, CQuantity swathWidth);
  void StartFromJob(const CString& jobFile);
  void LoadJob(CWnd* parent);
  void SaveJob(CWnd* parent);
  void StopGuidance();

  bool OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) override;

  // Actions.
  void PressButton(int action) override;
  void ClearLines();
  void GrowContour();
  void SetReturnPoint(bool set);
  void SetLightbarBrightness(int level);

  const CSwathPatternList& GetSwathPatterns();
  std::uint32_t GetStateFlags() const;
  double GetHeadlandDistance() const;
  int GetStatusTexts(CString& first, CString& second) override;
  // Refreshes the overlay; the swath number, the cross-track distance (metres)
  // and the heading error (radians, 0 when the view follows the vehicle).
  void DrawOverlay(int& pass, CQuantity& distance, double& headingError) override;
  MapPoint RotatePoint(MapPoint p);

  void ImportFieldBoundary();
  void SendGpsInitFile();
  void WriteToGpsPorts(const char* bytes, int count);
  static void WriteToGpsPortsCallback(const char* bytes, int count);
  // The lightbar's own port (ExternalLBOptions below 1); none before the
  // first start with it.
  CLightbarCommPort* GetLightbarCommPort() { return m_lightbarPort.get(); }
  static void WriteToLightbarPortCallback(const char* bytes, int count);
  static void ImportFieldBoundaryCallback();

  // The engine configuration from the settings (swath width and pattern zero).
  NavConfig BuildEngineConfig();
  // The next free job name for the base (empty: FileDir\JOB-<today>).
  void MakeJobFileName(const CString& base);

  // The published overlay state (CMapGuidance).
  const GuidanceMapState& State() const override { return m_view; }
  bool IsMenuVisible() const override;

  bool IsRunning() const { return m_running; }
  bool IsOriginSet() const { return m_originSet; }
  const CString& GetJobFile() const { return m_jobFile; }
  const CString& GetLastPassFile() const { return m_lastPassFile; }
  std::uint32_t GetModeBits() const { return m_modeBits; }
  std::int32_t GetLineNumber() const { return m_lineNumber; }
  double GetViewRotation() const { return m_viewRotation; }
  double GetVehicleHeading() const { return m_vehicleHeading; }
  bool IsReturnMarkSet() const { return m_view.returnMarkSet; }
  MapPoint GetOriginPoint() const { return m_view.origin; }
  MapPoint GetVehiclePoint() const { return m_view.vehicleMap; }
  zephalNav& Engine() { return m_zNav; }

 private:
  void OnFix(const CGpsFix& fix);
  void FinishStart(bool resumed);
  void ClearLineArrays();
  void RefreshGuidanceView();
  void InvalidateOwner();
  void RefreshGuidanceStatus();
  void StartLogLayer(const CString& path);
  void ReportOpenFailure(int result);

  CGuidanceMenuWnd* m_owner = nullptr;
  zephalNav m_zNav;
  // Kept to the manager's end once made: the engine's watchdog thread may be
  // sending to it while the user-interface thread closes it.
  std::unique_ptr<CLightbarCommPort> m_lightbarPort;
  CSwathPatternList m_patterns;
  bool m_originSet = false;
  bool m_running = false;
  bool m_starting = false;
  CString m_jobFile;
  CString m_lastPassFile;
  std::uint32_t m_modeBits = 0;
  std::int32_t m_lineNumber = kNoGuidanceLine;
  // The line, the vehicle, the origin and the return mark, in map units and
  // turned (lineMap / lineGuide always have one count).
  GuidanceMapState m_view;
  double m_vehicleHeading = 0.0;
  double m_viewRotation = 0.0;
};

// Removes the guidance files that belong to a log about to start afresh at
// this path: its job (".htj"), the engine's boundary work files
// ("<base>_znav.htb", with any suffix) and the old ".htb" and ".hts" names.
void DeleteGuidanceFilesOfLog(const CString& logPath);
