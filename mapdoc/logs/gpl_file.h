// CGplFile: the text log ".gpl", the older line-oriented form of a map layer.
//
// A text log holds a tag line ("GPL11"), a column header line, an optional
// block of marker names and one section per boundary, path and as-applied
// swath ("START PATH" ... "STOP PATH") with one comma-separated record line per
// vertex, then a points section with every point and every marked vertex.
// Versions 7 to 10 wrote shorter record lines; they are still read.
//
// Beside the file lie the layer's attribute table (".vdt"; older files kept it
// as ".gpd", which is read when no ".vdt" exists) and its channel table
// (".vsn", rebuilt by every read). A CGplFile lives for one operation.
#pragma once

#include <cstdint>

#include "platform/cstring.h"
#include "platform/types.h"

class CDbfFile;
class CLayer;
class CMapObject;
class CWnd;
struct CMapVertex;

namespace platform {
class CAtomicFile;
}

constexpr int kGplCurrentVersion = 11;

// Where the three channels of a record line are read from: the channel table
// and its columns (target rate, applied rate, swath width).
struct GplChannelBinding {
  CDbfFile* table = nullptr;
  int columns[3] = {1, 2, 3};
};
// Where a record line's sample id is read from.
struct GplAttributeBinding {
  CDbfFile* table = nullptr;
  int sampleIdColumn = -1;
};

// One record line's values.
struct GplRecord {
  std::int32_t time = 0;
  double latitude = 0.0;
  double longitude = 0.0;
  double altitude = 0.0;
  CString sampleId;
  std::int32_t quality = 0;
  double offsetDistance = 0.0;
  std::int32_t offsetSide = 0;
  double offsetBearing = 0.0;
  std::int32_t recordId = -1;
  double speed = 0.0;
  double heading = 0.0;
  double channels[3] = {0.0, 0.0, 0.0};  // target rate, applied rate, swath width
  std::int32_t markers = 0;
};

class CGplFile {
 public:
  explicit CGplFile(CWnd* owner);
  virtual ~CGplFile();
  CGplFile(const CGplFile&) = delete;
  CGplFile& operator=(const CGplFile&) = delete;

  // True when the file's first line begins with "GPL"; otherwise false, with
  // "File is not a standard GPL file." unless the file cannot be opened.
  bool CheckHeader(const CString& path);
  // Reads the layer's own file (or the given text log) into the layer, whose
  // side tables (attribute and channel table) are used. False, with the side
  // tables untouched, when the text log cannot be opened.
  bool Read(CLayer& layer, const CString& sourcePath = CString());
  // Writes the layer as a text log at the path, through a temporary file; false
  // (with a message) when the new file could not be put in place.
  bool Save(const CString& path, CLayer& layer);
  // A new, empty text log: tag and header lines with the default channel names.
  bool CreateNew(const CString& path);
  // Appends the marker-name block (and the tag and header lines to an empty file).
  bool AppendMarkerNames(const CString& path, CLayer& layer);

  std::int32_t GetVersion() const { return m_version; }
  // Record lines the last read skipped because they hold no whole position.
  long GetDamagedLines() const { return m_damagedLines; }

  // The text of a record line, and reading one by the file's version (fields
  // that are missing or do not scan keep the record's values).
  static CString FormatRecord(const GplRecord& record);
  bool ParseRecord(const char* line, GplRecord& record);
  // The version a tag line gives; false when it does not begin with "GPL".
  static bool VersionOfTag(const char* line, std::int32_t& version);

 private:
  bool WriteLine(platform::CAtomicFile& file, const CString& text);
  bool WriteHeader(platform::CAtomicFile& file, const CString names[3]);
  bool WriteMarkerNames(platform::CAtomicFile& file, CLayer& layer);
  bool WriteSectionStart(platform::CAtomicFile& file, int type);
  bool WriteSectionEnd(platform::CAtomicFile& file, int type);
  bool WriteObject(platform::CAtomicFile& file, CMapObject& object, int typeMask, const GplChannelBinding* channels,
                   const GplAttributeBinding* attributes, bool& ok);
  bool WriteVertex(platform::CAtomicFile& file, const CMapVertex& vertex, const GplChannelBinding* channels,
                   const GplAttributeBinding* attributes);
  void ReportProgress(int percent);

  CWnd* m_owner;
  std::int32_t m_version = 0;
  long m_damagedLines = 0;
  void* m_progressBar = nullptr;
};

// Installs the text-log header check, reader and writer into the layer's file
// services (keeping the services others installed).
void InstallTextLogServices();
