// CMicroTrakYieldDriver: the Micro-Trak grain yield monitor. The monitor
// sends byte frames with accumulating mass, moisture and area counters; the
// increments between data frames give the yield, the moisture and the swath
// width for the yield log. The frames, completed with the GPS position where
// the crop was cut, go into the monitor maker's data file ".dat" beside the
// log layer (a 256-byte header, then the frames); every byte received can
// also go into a raw log ".dbg".
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "devices/device_driver.h"
#include "devices/receive_buffer.h"

namespace microtrak {

constexpr int kHeaderSize = 256;
constexpr int kDataFrameLength = 57;
constexpr int kType1Length = 23;
constexpr int kType2Length = 21;

// The header of a new data file (its three size words at 256).
void BuildHeader(BYTE (&header)[kHeaderSize]);
// The length of a frame of the type; 0 for a type the file does not hold.
size_t FrameLength(int type);
// Where the whole frames after the header end.
size_t WholeFramesEnd(const std::string& bytes);

// A data file read back: the header and its frames in order.
struct DataFile {
  BYTE header[kHeaderSize] = {};
  std::vector<std::string> frames;
};
// Reads a data file; false (and `error` says why) when it is not one: no
// Micro-Trak header, a size word that disagrees with the file, or a frame of
// an unknown type or cut short.
bool ReadDataFile(const CString& path, DataFile& file, std::string* error = nullptr);

}  // namespace microtrak

class CMicroTrakYieldDriver : public CDeviceDriver {
 public:
  static constexpr int kBufferSize = 256;

  CMicroTrakYieldDriver();
  ~CMicroTrakYieldDriver() override;

  int Update(bool stopped) override;
  bool LoadSettings(int setupNumber) override;
  bool Open(CWnd* parent) override;
  int GetStatus() override;
  bool LogsAsTrack() const override { return true; }
  bool CanLogWithoutControl() const override { return true; }
  bool OpenRawLog(const CString& layerBaseName) override;

  double GetCropWeight() const { return m_cropWeight; }
  double GetShrink() const { return m_shrink; }
  double GetDryYield() const { return m_dryYield; }
  int GetBufferFill() const { return m_buffer.Fill(); }

 protected:
  void OnReceive() override;
  // Works out and publishes the readings of a data frame and completes it
  // into the record of the data file.
  void ProcessDataFrame(BYTE* frame);
  void AppendRecord(const BYTE* frame, int length);
  void WriteSizeWords(long size);
  void RepairDataFile();

  int m_replyState = 0;
  CReceiveBuffer m_buffer{kBufferSize};
  int m_setupNumber = -1;
  double m_cropWeight = 56.0;
  double m_shrink = 0.14;
  double m_yield = -1.0, m_moisture = -1.0, m_swathWidth = -1.0;
  std::FILE* m_dataFile = nullptr;
  std::FILE* m_rawLog = nullptr;
  bool m_rawOutput = false;
  double m_wetYield = 0.0, m_dryYield = 0.0, m_moistureFraction = 0.0;
  double m_previousMass = 0.0, m_previousWater = 0.0, m_previousArea = 0.0;
  // Where the previous data frame was cut: this monitor's own area count.
  MapPoint m_previousPoint{0, 0};
};
