// CShapeFile: reads a shapefile set (".shp" with its ".shx" and ".dbf" and
// the program's own ".gpe") into a layer's objects, and writes a layer's
// objects as shapefile sets: points, lines, polygons and the project's field
// boundaries.
//
// The reader does not read attribute values: every object carries the number
// of its record (its row in the ".dbf") as record id. The coordinate system
// of a file is settled from the ".gpe" section "CoordSys", a plausibility
// test of the header's box and, unless quiet, the import dialog.
//
// The writers write X/Y in the display coordinate system; beside the ".shp"
// they write the ".shx", the ".dbf", the ".gpe" keys, a ".prj" naming the
// coordinate system (for other GIS programs; this program reads the ".gpe")
// and a ".cpg" naming the tables' code page. Every file goes through a
// temporary file and is renamed into place, so a failed write leaves the old
// set as it was.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/cstring.h"
#include "platform/files.h"

class CLayer;
class CWnd;
class CDbfFile;

// Shape kinds of a file.
enum ShapeKind : int { kShapeUnknown = 0, kShapePoints = 1, kShapeLines = 2, kShapePolygons = 3 };

// The 100-byte main file header as it lies in the file (big- and
// little-endian words as the format has them).
#pragma pack(push, 1)
struct ShapeFileHeader {
  std::uint32_t fileCode;    // big-endian 9994
  std::uint32_t unused[5];
  std::uint32_t fileLength;  // big-endian, 16-bit words
  std::int32_t version;      // 1000
  std::int32_t shapeType;
  double box[4];             // min x, min y, max x, max y
  double zRange[2];
  double mRange[2];

  ShapeFileHeader();
  void SetFileLength(std::uint32_t words);
  void SetShapeType(std::int32_t type) { shapeType = type; }
  void SetBoundingBox(double minX, double minY, double maxX, double maxY);
  std::uint32_t GetFileCode() const;
  std::uint32_t GetFileLength() const;
  std::int32_t GetShapeType() const { return shapeType; }
  int GetShapeKind() const;
  // The translated kind text of the dialogs' "type" line.
  CString GetShapeKindText() const;
};
#pragma pack(pop)
static_assert(sizeof(ShapeFileHeader) == 100);

int ShapeKindOf(std::int32_t shapeType);

// The dialogs that settle a file's coordinate system and a prescription
// map's rate columns; each stores the user's choice through its references
// and answers true for OK. Installed by the exchange subsystem; tests
// install fakes.
struct ShapefileDialogs {
  // The Shape File Import dialog. Missing: the file is taken as it would be
  // opened quietly.
  std::function<bool(CWnd* owner, const CString& path, const CString& kindText, std::int32_t& system,
                     std::int32_t& datum, std::int32_t& zone)>
      import;
  // The single-channel Target Rate Map dialog (column of the one rate).
  std::function<bool(CWnd* owner, const CString& path, const CString& kindText, std::int32_t& system,
                     std::int32_t& datum, std::int32_t& zone, std::int16_t& column)>
      targetRateMap;
  // The multi-channel Target Rate Map dialog.
  std::function<bool(CWnd* owner, const CString& path, const CString& kindText, std::int32_t& system,
                     std::int32_t& datum, std::int32_t& zone, std::int32_t& channels, std::int16_t columns[2],
                     double rates[2])>
      rateGrid;
};
void SetShapefileDialogs(ShapefileDialogs dialogs);
const ShapefileDialogs& GetShapefileDialogs();

// The project's field records as the boundary writer sees them: the ids of
// the Fields list in list order; false while no project with its lists is open.
using FieldListSource = std::function<bool(std::vector<std::int32_t>& ids)>;
void SetFieldListSource(FieldListSource source);
const FieldListSource& GetFieldListSource();

class CShapefileGroupCommit;

class CShapeFile {
 public:
  explicit CShapeFile(CWnd* owner) : m_owner(owner) {}
  virtual ~CShapeFile() = default;

  void SetFileNames(const CString& path);
  // Writes go into the group: each set's parts are written whole and handed
  // to the group, which puts them in place with the group's other files in
  // one commit (null: each write is a commit of its own).
  void SetGroupCommit(CShapefileGroupCommit* group) { m_group = group; }
  const CString& GetShapesPath() const { return m_shapes; }
  const CString& GetAttributePath() const { return m_attributes; }
  const CString& GetIndexPath() const { return m_index; }
  const CString& GetSettingsPath() const { return m_settings; }

  // ---- reading ----
  // True when the layer may be loaded; settles the coordinate system and,
  // for a rate layer, its channels.
  bool Open(const CString& path, bool rateLayer, std::int32_t& system, std::int32_t& datum, std::int32_t& zone,
            std::int32_t& shapeKind, std::int32_t& channels, std::int16_t columns[2], double rates[2], bool quiet);
  // Reads every record into objects of the layer; false when the file cannot
  // be read (objects made before a damaged record stay).
  bool Load(CLayer& layer, std::int32_t system, std::int32_t datum, std::int32_t zone);
  // Joins the layer's point objects in sample-id order into one line.
  void BuildWaypointPath(CLayer& layer, std::int32_t recordId);
  // Why the last Load stopped early ("" when it read the whole file).
  const CString& GetLoadError() const { return m_loadError; }

  // ---- writing ----
  bool WritePoints(const CString& path, CLayer& layer, int objectMask, int markerMask);
  bool WriteLines(const CString& path, CLayer& layer, int objectMask);
  bool WritePolygons(const CString& path, CLayer& layer, int objectMask);
  bool WriteFieldBoundaries(const CString& path, CLayer* layer);
  bool WriteFieldBoundary(const CString& path, CLayer& layer, std::int32_t fieldRecordId);

 private:
  struct Reader;
  struct Writer;
  bool ReadPointRecord(Reader& in, std::int32_t record, CLayer& layer, int mode);
  bool ReadMultiPointRecord(Reader& in, std::int32_t record, CLayer& layer, int mode);
  bool ReadPolyLineRecord(Reader& in, std::int32_t record, CLayer& layer, int mode);
  bool ReadPolygonRecord(Reader& in, std::int32_t record, CLayer& layer, int mode);
  bool WriteShapes(const CString& path, CLayer& layer, int objectMask, int markerMask, int shapeType);
  bool WriteBoundaries(const CString& path, CLayer* layer, const std::vector<std::int32_t>& ids, bool& wrote);
  void Report(const CString& text, const CString& caption);
  bool CreateTable(CDbfFile& table, const CString& tablePart);
  bool Finish(Writer& out, CDbfFile& table, const CString& tablePart, bool rowsOk, const std::string& codePage);

  CWnd* m_owner;
  CShapefileGroupCommit* m_group = nullptr;
  CString m_shapes, m_attributes, m_index, m_settings;
  CString m_loadError;
};

// Several sets, and files written beside them, that change together (the
// outputs of a sample grid). Before the first part is written a note
// "<stem>.sets.commit" in their folder names every part the group may write;
// once all are written whole it is rewritten with the first line "commit"
// and the renames: from that moment the group's new files are the ones that
// stand. The renames follow and the note goes. A note found at start-up, or
// by the recovery of one of its sets, is carried out when it says "commit"
// and rolled back (its parts deleted) otherwise, so a power cut leaves every
// file of the group old or every one new. Every file of a group lies in the
// note's folder and its name begins with the stem's name.
class CShapefileGroupCommit {
 public:
  // `stem`: the folder and the common beginning of the files' names.
  explicit CShapefileGroupCommit(const CString& stem);
  ~CShapefileGroupCommit();  // a group begun and not committed is rolled back
  CShapefileGroupCommit(const CShapefileGroupCommit&) = delete;
  CShapefileGroupCommit& operator=(const CShapefileGroupCommit&) = delete;

  // Names what the group may write: shapefile sets by their ".shp" (every
  // file of the set) and single files by their path. False, with the last
  // error set, when the note could not be written (nothing may be written).
  bool Begin(const std::vector<CString>& sets, const std::vector<CString>& files);
  // The part of `target` ("<target>.part", written whole and synced) goes in
  // place with the commit; with `part` "-" the target is deleted instead.
  void Add(const CString& part, const CString& target);
  // Puts every part added in place; false, with `failed` naming the file,
  // when the commit note could not be written (nothing changed: the parts
  // went) or a rename failed (the note stays and the next start finishes it).
  bool Commit(CString* failed = nullptr);
  // Deletes the parts written so far and the note; nothing changed.
  void RollBack();
  const CString& GetNotePath() const { return m_note; }

 private:
  CString m_stem, m_note;
  std::vector<CString> m_named;                         // every part the note names (names in the folder)
  std::vector<std::pair<CString, CString>> m_renames;  // part, target (names in the folder)
  bool m_begun = false;
};

// A set whose files were being replaced when the power went: finished from
// its commit note when the note was written, else rolled back to the old
// files; the temporary parts go either way. `path` names any file of the set.
void RecoverShapefileSet(const CString& path);
// What a pass over a folder's sets found, as the ".shp" path of each set.
struct ShapefileRecovery {
  std::vector<CString> notMade;   // rolled back: the new files were never made
  std::vector<CString> stillCut;  // a commit note that could not be finished or read stays
};
// The same for every such set in a folder and the folders below it (at
// start-up), telling `result` when given what it found. With
// kSweepTemporaries each folder's read also sweeps its temporaries of cut
// saves first (platform::VisitFolderNames), so that a start-up pass that does
// both reads each folder once.
void RecoverShapefileSets(const CString& folder, int depth = 8, ShapefileRecovery* result = nullptr,
                          platform::FolderVisit how = platform::FolderVisit::kNames);
// For tests: the commits of the next writes stop after `step` durable steps
// (throwing) as a power cut would; -1 turns this off.
void SetShapefileCommitCut(int step);

// Installs the shapefile reader into the layers' file services and field
// objects into their factory (done once at start-up; tests call it too).
void InstallShapefileServices();
