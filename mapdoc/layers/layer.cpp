/*
 * Holds one map layer: works out the file's kind and companion names, opens and loads it through a
 * table of file services, and then draws, hit-tests, selects, labels and colours its objects. Open
 * reads the options, the legend and the file's header, and must come before Load, which relies on
 * the file kind Open settled. Load fills the object list, reads legend values from the attribute
 * table, colours the objects and builds their labels. The object list owns the objects; the
 * selection and the iteration cursor point into the same set, so whatever deletes an object must
 * update all three.
 */
#include "mapdoc/layers/layer.h"
#include "mapdoc/layers/export_names.h"

#include "foundation/hooks/hook_slot.h"
#include "foundation/ui/menu_pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "foundation/bus/message_bus.h"
#include "foundation/formats/dbf_file.h"
#include "foundation/formats/ini_file.h"
#include "foundation/records/units.h"
#include "foundation/settings/app_settings.h"
#include "foundation/text/file_utils.h"
#include "foundation/text/translate.h"
#include "foundation/ui/bitmap_image.h"
#include "foundation/ui/owner_draw_menu.h"
#include "mapdoc/dialogs/legend_dialogs.h"
#include "mapdoc/draw/view_3d.h"
#include "mapdoc/layers/layer_neighbours.h"
#include "mapdoc/layers/map_document.h"
#include "mapdoc/logs/layer_log_file.h"
#include "mapdoc/objects/field_object.h"
#include "mapdoc/objects/map_features.h"
#include "mapdoc/objects/object_services.h"
#include "platform/files.h"
#include "platform/gdi/afxgdi.h"
#include "platform/gdi/image.h"
#include "platform/ui/menu.h"
#include "platform/window.h"

namespace {

// Shared by all layers. An absent entry makes Open and SaveAsGpl fail, while Load passes over an
// absent reader and still counts the layer as loaded.
LayerFileServices g_fileServices;
constexpr const char16_t* kOptions = u"Options";
constexpr const char16_t* kExportPending = u"ExportPending";

}  // namespace

// Widens r in place until it covers by as well: 0,0,10,10 grown by 5,-3,20,8 becomes 0,-3,20,10.
// Callers that collect a union start from kEmptyExtent. Top is taken as the smaller value and
// bottom as the larger.
void GrowExtent(RECT& r, const RECT& by) {
  r.left = std::min(r.left, by.left);
  r.top = std::min(r.top, by.top);
  r.right = std::max(r.right, by.right);
  r.bottom = std::max(r.bottom, by.bottom);
}

void SetLayerFileServices(LayerFileServices services) { g_fileServices = std::move(services); }
const LayerFileServices& GetLayerFileServices() { return g_fileServices; }
// For "drive.gpl" the answer is "drive.gpd" only when that file exists and "drive.vdt" does not.
// When both or neither exist it is the .vdt name, so the result may name a file that is not there.
CString TextLogAttributeFileName(const CString& gplPath) {
  const int dot = gplPath.ReverseFind(u'.');
  const CString base = dot >= 0 ? gplPath.Left(dot) : gplPath;
  const CString vdt = base + u".vdt";
  const CString gpd = base + u".gpd";
  return !FileExists(vdt.GetString()) && FileExists(gpd.GetString()) ? gpd : vdt;
}

// The extension decides, in any letter case, except for .gpl, which may hold either kind of log
// and has to be looked into.
int DetectLayerFileKind(const CString& path) {
  int dot = path.ReverseFind(u'.');
  CString ext = dot >= 0 ? path.Mid(dot + 1) : CString();
  if (ext.CompareNoCase(u"shp") == 0) return kFileShapefile;
  if (ext.CompareNoCase(u"vgp") == 0) return kFileBinaryLog;
  if (ext.CompareNoCase(u"gpl") == 0) {
    // A .gpl that cannot be opened, because it is missing or held by a writer, counts as a text
    // log.
    HANDLE file = CreateFileW(path.GetString(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return kFileTextLog;
    char magic[3] = {};
    DWORD read = 0;
    // All three bytes must have been read, so an empty or two-byte file is a text log as well.
    bool binary = ReadFile(file, magic, 3, &read, nullptr) && read == 3 && magic[0] == 'V' && magic[1] == 'G' &&
                  magic[2] == 'P';
    CloseHandle(file);
    return binary ? kFileBinaryLog : kFileTextLog;
  }
  if (ext.CompareNoCase(u"bmp") == 0) return kFileBitmap;
  if (ext.CompareNoCase(u"jpg") == 0) return kFileJpeg;
  if (ext.CompareNoCase(u"tif") == 0) return kFileTiff;
  return kFileUnknown;
}

// ---- object list

void CObjectList::InsertOrdered(CMapObject* object) {
  // Stops at the first object that is not before the new one, so the new one goes ahead of its
  // equals. The place is null when the list is empty or every object in it comes before.
  Node* place = head();
  while (place && place->value->IsBefore(object)) place = place->next;
  InsertBeforeNode(object, place);
}

void CObjectList::InsertOrdered(std::vector<CMapObject*>& objects) {
  // One by one, a later object goes before an earlier one it is not after.
  // When every object of the batch is ordered by size (fields), the batch is
  // put in that order once, each size read once: larger first, of equal
  // sizes the later first; then it is merged into the list, the place of
  // each found from the place of the one before. Other batches go one by one.
  struct Keyed {
    // The key is the size read once from the object. The index is its position in the batch and
    // settles equal sizes, which std::sort alone would leave in no certain order.
    double key;
    size_t index;
    CMapObject* object;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(objects.size());
  for (size_t i = 0; i < objects.size(); ++i) {
    double key = 0.0;
    // A single null or keyless object sends the whole batch down the one-by-one path. Nothing has
    // been inserted at this point, so no object can enter the list twice.
    if (!objects[i] || !objects[i]->GetDrawOrderKey(key)) {
      for (CMapObject* object : objects) InsertOrdered(object);
      return;
    }
    keyed.push_back(Keyed{key, i, objects[i]});
  }
  std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    // Keys 5, 9, 5 at indexes 0, 1, 2 come out as 9, then the 5 of index 2, then the 5 of index 0.
    // That is the order that one-by-one insertion gives for equal sizes.
    return a.key > b.key || (!(b.key > a.key) && a.index > b.index);
  });
  // The caller's vector is put into the sorted order too, so its positions no longer match what
  // was passed in.
  for (size_t i = 0; i < keyed.size(); ++i) objects[i] = keyed[i].object;
  // The place is carried from one object to the next instead of starting again at the head. This
  // is right only because the batch is already sorted: a later object cannot belong before an
  // earlier one.
  Node* place = head();
  for (CMapObject* object : objects) {
    while (place && place->value->IsBefore(object)) place = place->next;
    InsertBeforeNode(object, place);
  }
}

// ---- construction

CLayer::CLayer(CWnd* owner, int typeCode) : m_type(typeCode), m_owner(owner), m_colours(typeCode) {
  // A negative entry ends the list of label columns, so a new layer has no labels from here.
  std::fill(std::begin(m_labelColumns), std::end(m_labelColumns), -1);
}

// The list holds plain pointers and the picture is a GDI handle, so neither would be released by
// the members' own destructors.
CLayer::~CLayer() {
  ClearObjects();
  m_settings.reset();
  FreePicture();
}

CLayerLogFile& CLayer::GetLogFile() {
  if (!m_logFile) m_logFile = std::make_unique<CLayerLogFile>(m_owner);
  return *m_logFile;
}

// Clears the handle and the size after deleting, so it can be called again with no picture
// present, as LoadPicture and the destructor both do.
void CLayer::FreePicture() {
  if (m_picture) DeleteObject(m_picture);
  m_picture = nullptr;
  m_pictureWidth = m_pictureHeight = 0;
}

// ---- names

void CLayer::SetFilePath(const CString& path) {
  // The path is stored first because GetBaseName reads it: "drive.shp" gives the settings file
  // "drive.gpe". With an empty path, or when settings are not kept, there is no settings object;
  // options then read as zero or empty and saving them does nothing. The export mark belongs to
  // the former file and is forgotten here.
  m_path = path;
  m_settings.reset();
  m_exportPendingMarked = false;
  if (m_keepsSettings && !m_path.IsEmpty()) {
    m_settings = std::make_unique<CIniFile>(GetBaseName() + u".gpe", false, CIniFile::kSideFileMaxBytes);
  }
}

// Turning this off drops the settings at once. Turning it on opens nothing until the next
// SetFilePath, so it has to be set before the path.
void CLayer::SetKeepsSettings(bool keeps) {
  m_keepsSettings = keeps;
  if (!keeps) m_settings.reset();
}

// Returns a reference to a member that the next call rewrites, as the other name getters returning
// references do; copy the result if it must outlive a change of path.
const CString& CLayer::GetBaseName() {
  int dot = m_path.ReverseFind(u'.');
  m_baseName = dot > 0 ? m_path.Left(dot) : m_path;
  return m_baseName;
}

// A bare file name, or one whose only backslash is its first character, gives "." as the folder.
CString CLayer::GetFolder() const {
  int slash = m_path.ReverseFind(u'\\');
  return slash > 0 ? m_path.Left(slash) : CString(u".");
}

const CString& CLayer::GetFileName() {
  int slash = m_path.ReverseFind(u'\\');
  m_fileName = slash >= 0 ? m_path.Mid(slash + 1) : m_path;
  return m_fileName;
}

const CString& CLayer::GetExtension() {
  int dot = m_path.ReverseFind(u'.');
  m_extension = dot >= 0 ? m_path.Mid(dot + 1) : CString();
  return m_extension;
}

// For a text log the answer depends on which files exist at the moment of the call, so it can
// change between calls. A binary log uses .vdt and the other kinds use .dbf.
const CString& CLayer::GetAttributeFileName() {
  const CString& ext = GetExtension();
  if (ext.CompareNoCase(u"gpl") == 0)
    m_attributeName = TextLogAttributeFileName(m_path);
  else
    m_attributeName = GetBaseName() + (ext.CompareNoCase(u"vgp") == 0 ? u".vdt" : u".dbf");
  return m_attributeName;
}

const CString& CLayer::GetVsnFileName() {
  m_vsnName = GetBaseName() + u".vsn";
  return m_vsnName;
}

// Cuts the extension first and the folder after it, so "jobs\drive.vgp" becomes "drive".
CString CLayer::MakeExportName() const {
  int dot = m_path.ReverseFind(u'.');
  CString base = dot > 0 ? m_path.Left(dot) : m_path;
  int slash = base.ReverseFind(u'\\');
  return slash >= 0 ? base.Mid(slash + 1) : base;
}

// The index picks the suffix, so these four getters depend on the order of kLayerExportSuffixes.
// The result has no extension: folder "out" and layer "drive" give "out\drive_pts".
const CString& CLayer::GetPointsExportName(const CString& folder) {
  return m_pointsName = folder + u"\\" + MakeExportName() + kLayerExportSuffixes[0];
}
const CString& CLayer::GetMarkersExportName(const CString& folder) {
  return m_markersName = folder + u"\\" + MakeExportName() + kLayerExportSuffixes[1];
}
const CString& CLayer::GetLinesExportName(const CString& folder) {
  return m_linesName = folder + u"\\" + MakeExportName() + kLayerExportSuffixes[2];
}
const CString& CLayer::GetPolygonsExportName(const CString& folder) {
  return m_polygonsName = folder + u"\\" + MakeExportName() + kLayerExportSuffixes[3];
}

CString CLayer::GetLegendFileName() const {
  int dot = m_path.ReverseFind(u'.');
  return (dot > 0 ? m_path.Left(dot) : m_path) + u".lgd";
}

// ---- objects

void CLayer::ClearObjects() {
  // Deletes the objects while the nodes stay, so reading node->next afterwards is valid; RemoveAll
  // then drops the nodes. The selection is only emptied, since its pointers are to the same
  // objects.
  for (CObjectList::Node* node = m_objects.GetHead(); node; node = node->next) delete node->value;
  m_objects.RemoveAll();
  m_selection.RemoveAll();
  m_cursor = nullptr;
}

// Returns null for a type with neither a case here nor a registered factory. With addNow the
// object goes to the end of the list, which then owns it; otherwise the caller owns it until it is
// handed to StyleObject.
CMapObject* CLayer::CreateObject(int typeCode, std::int32_t recordId, bool addNow) {
  CMapObject* object = nullptr;
  switch (typeCode) {
    case kObjectBoundary: object = new CAreaObject(recordId); break;
    case kObjectPath: object = new CLineObject(recordId); break;
    case kObjectPoint: object = new CPointObject(recordId); break;
    case kObjectWaypoint: object = new CWaypointObject(recordId); break;
    default: {
      // Field polygons and as-applied swaths come from their own subsystems.
      if (ObjectKindFactory factory = GetObjectKindFactory(typeCode)) object = factory(recordId);
      break;
    }
  }
  if (object && addNow) StyleObject(object, true);
  return object;
}

void CLayer::ColourByType(CMapObject* object) {
  object->SetColor(m_colours.GetTextColor(object->GetType()), false);
  object->SetOffsetColor(m_colours.GetBackColor(object->GetType()));
}

// Gives the object its type colours and its layer pointer, then hands it to the list, which owns
// it from here on. Appending keeps the order of arrival; otherwise the draw order finds the place.
// Null is accepted and ignored.
bool CLayer::StyleObject(CMapObject* object, bool append) {
  if (!object) return true;
  ColourByType(object);
  object->layer = this;
  if (append)
    m_objects.AddTail(object);
  else
    m_objects.InsertOrdered(object);
  return true;
}

// The batch form of StyleObject. Every pointer must be non-null, and the vector may come back in
// another order, because InsertOrdered sorts it.
void CLayer::StyleObjectsOrdered(std::vector<CMapObject*>& objects) {
  for (CMapObject* object : objects) {
    ColourByType(object);
    object->layer = this;
  }
  m_objects.InsertOrdered(objects);
}

void CLayer::RemoveObject(CMapObject* object) {
  if (!object) return;
  RECT bounds;
  // Taken while the object still exists, as the redraw message at the end needs the area it
  // covered.
  object->GetDrawBounds(bounds);
  // Moves a running iteration on to the next object, so the cursor is never left on a deleted one.
  // A loop that removes its current object is therefore already at the following one and should
  // not call Next for it.
  if (m_cursor && m_cursor->value == object) m_cursor = m_cursor->next;
  m_objects.Remove(object);
  m_selection.Remove(object);
  delete object;
  m_modified = true;
  m_objectsRemoved = true;
  CMessageBus::Send(BusMapRedraw, 1, &bounds);
}

// An object's own flag is copied to the layer once found, so later calls answer without a walk and
// the layer stays modified until SetModified(false).
bool CLayer::IsModified() {
  if (m_modified) return true;
  for (CObjectList::Node* node = m_objects.GetHead(); node; node = node->next) {
    if (node->value->modified) {
      m_modified = true;
      return true;
    }
  }
  return false;
}

// Clearing must reach every object as well, or IsModified would find one still flagged and turn
// the layer's flag on again. Setting touches the layer's flag only.
void CLayer::SetModified(bool modified) {
  m_modified = modified;
  if (!modified)
    for (CObjectList::Node* node = m_objects.GetHead(); node; node = node->next) node->value->modified = false;
}

// The mask is a union of type bits, so one call can count several kinds together; objects that are
// not valid are left out.
int CLayer::CountObjects(int typeMask) const {
  int count = 0;
  for (CObjectList::Node* node = m_objects.GetHead(); node; node = node->next)
    if ((node->value->GetType() & typeMask) != 0 && node->value->IsValid()) ++count;
  return count;
}

// ---- iteration

std::int32_t CLayer::BeginIteration() {
  // There is one cursor, so one iteration at a time. While it is open a second caller gets 0,
  // which fails the token check in First, Next and the others. The holder must call First or Last
  // to place the cursor, and EndIteration to let others in.
  if (m_token != 0) return 0;
  m_token = kIterationToken;
  return m_token;
}
void CLayer::EndIteration(std::int32_t token) {
  if (token == m_token) m_token = 0;
}
void CLayer::First(std::int32_t token) {
  if (token == m_token) m_cursor = m_objects.GetHead();
}
void CLayer::Last(std::int32_t token) {
  if (token == m_token) m_cursor = m_objects.GetTail();
}
void CLayer::Next(std::int32_t token) {
  if (token == m_token && m_cursor) m_cursor = m_cursor->next;
}
void CLayer::Prev(std::int32_t token) {
  if (token == m_token && m_cursor) m_cursor = m_cursor->prev;
}
bool CLayer::HasCurrent(std::int32_t token) const { return token == m_token && m_cursor != nullptr; }

// ---- options

void CLayer::GetOptionInt(const char16_t* key, std::int32_t& out) const {
  // Zero covers no settings, a missing key and text that does not begin with a number; "12abc"
  // reads as 12.
  out = 0;
  if (!m_settings) return;
  CString text = m_settings->GetString(kOptions, key, CString(u"0"));
  std::string narrow = platform::ToUtf8(text.view());
  long value = 0;
  if (std::sscanf(narrow.c_str(), "%ld", &value) == 1) out = static_cast<std::int32_t>(value);
}

void CLayer::GetOptionText(const char16_t* key, CString& out) const {
  out.Empty();
  if (m_settings) out = m_settings->GetString(kOptions, key, CString());
}

// With noSave the new value stays in memory until a later save of the same settings, which lets
// several options be written to the file together.
void CLayer::SaveOptions(const char16_t* key, const CString& text, bool noSave) {
  if (!m_settings) return;
  m_settings->WriteString(kOptions, key, text.GetString());
  if (!noSave) m_settings->Save();
}

void CLayer::SaveOptionInt(const char16_t* key, std::int32_t value, bool noSave) {
  CString text;
  text.Format(u"%ld", static_cast<LONG>(value));
  SaveOptions(key, text, noSave);
}

bool CLayer::IsExportPending() const {
  std::int32_t pending = 0;
  GetOptionInt(kExportPending, pending);
  return pending != 0;
}

void CLayer::MarkExportPending() {
  // The flag makes repeated calls cheap: after the first, the settings are not looked at again for
  // this path.
  if (m_exportPendingMarked || !m_settings) return;
  m_exportPendingMarked = true;
  // A mark already standing in the settings needs no second write.
  if (IsExportPending()) return;
  // Marked before the first record is written (a new log when it is made),
  // without waiting for the medium on the user-interface thread: the
  // settings file is in place at once (a kill after the record finds the
  // mark) and the background syncer syncs it before the record, which is
  // handed to it after.
  if (m_settings->WriteString(kOptions, kExportPending, u"1")) m_settings->SaveSoon();
}

void CLayer::ClearExportPending() {
  // Reset even when no mark is stored, so that the next MarkExportPending looks at the settings
  // again and writes a new mark.
  m_exportPendingMarked = false;
  if (IsExportPending()) SaveOptionInt(kExportPending, 0, false);
}

void CLayer::SetWaypointLayer(bool flag) {
  SaveOptionInt(u"Waypoint", flag ? 1 : 0, false);
  m_waypoint = flag;
}

// ---- open and load

bool CLayer::Open(CWnd* parent, bool quiet) {
  // Reads the options and the legend first and the file itself last, so a false return still
  // leaves the options applied. The objects are not made until Load.
  if (!parent) parent = m_owner;
  // A waypoint flag already set on the layer stands; the stored option can turn it on but not off.
  if (!m_waypoint) {
    std::int32_t value = 0;
    GetOptionInt(u"Waypoint", value);
    m_waypoint = value != 0;
  }
  std::int32_t legendColumn = 0;
  GetOptionInt(u"LegendCol", legendColumn);
  // Zero, which also stands for a missing option, leaves the present column as it is.
  if (legendColumn > 0) m_legendColumn = static_cast<std::int16_t>(legendColumn);
  GetOptionText(u"LegendColStr", m_legendColumnName);
  if (!GetAppSettings()->m_rateLogging.m_DefaultLegend) {
    m_legend.Load(GetLegendFileName());
    // Loading is not an edit; with the flag cleared, SaveLegend does not write the same legend
    // back.
    m_legend.SetChanged(false);
  } else {
    m_legend.MakeAutoBreaks();
  }
  CString labels;
  GetOptionText(u"LabelCol", labels);
  if (!labels.IsEmpty()) {
    std::string narrow = platform::ToUtf8(labels.view());
    int count = 0;
    size_t at = 0;
    // "3,7" becomes 3, 7 and then the end mark. An item without a number counts as 0, and since
    // the search may start at the very end of the text, "3," gives 3 and 0. Entries past
    // kMaxLabelColumns are dropped.
    while (count < kMaxLabelColumns && at <= narrow.size()) {
      size_t comma = narrow.find(',', at);
      std::string item = narrow.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
      long value = 0;
      if (std::sscanf(item.c_str(), "%ld", &value) != 1) value = 0;
      m_labelColumns[count++] = static_cast<std::int32_t>(value);
      if (comma == std::string::npos) break;
      at = comma + 1;
    }
    // A full array needs no end mark, because BuildLabel also stops at kMaxLabelColumns.
    if (count < kMaxLabelColumns) m_labelColumns[count] = -1;
  }
  std::int32_t background = 0;
  GetOptionInt(u"LabelBKMode", background);
  m_labelBackground = background == 1;

  // A kind that was set beforehand is kept and the file is not looked at.
  if (m_fileKind == kFileUnknown) m_fileKind = DetectLayerFileKind(m_path);
  const LayerFileServices& io = g_fileServices;
  switch (m_fileKind) {
    case kFileShapefile: {
      if (!io.openShapefile || !io.openShapefile(*this, parent, quiet)) return false;
      // Comes after LegendCol was read, so a rate column wins over the stored choice. The first
      // product with a column is taken: rate columns 0 and 5 make column 5 the legend column.
      for (int i = 0; i < std::min(m_productCount, 2); ++i) {
        if (m_rateColumns[i] > 0) {
          m_legendColumn = m_rateColumns[i];
          break;
        }
      }
      return true;
    }
    case kFileTextLog: return io.checkTextLogHeader && io.checkTextLogHeader(*this, parent);
    case kFileBinaryLog: return io.openBinaryLog && io.openBinaryLog(*this, parent);
    case kFileBitmap:
    case kFileJpeg:
    case kFileTiff: return true;
    default: return false;
  }
}

bool CLayer::LoadPicture() {
  // The former picture goes first, so after a failed load the layer has none and Draw skips it.
  FreePicture();
  std::string error;
  HBITMAP bitmap = platform::LoadImageFile(m_path, &error);
  if (!bitmap) {
    CString text;
    text.Format(TranslateText(u"#10048837:Could not find the file: %s"), m_path.GetString());
    MessageBoxW(m_owner ? m_owner->GetSafeHwnd() : nullptr, text.GetString(), TranslateText(u"#10048838:Error"),
                MB_OK | MB_ICONERROR);
    return false;
  }
  BITMAP info{};
  GetObjectW(bitmap, sizeof info, &info);
  m_picture = bitmap;
  // The bitmap's own size in pixels, which Draw uses as the source rectangle when stretching.
  m_pictureWidth = info.bmWidth;
  m_pictureHeight = info.bmHeight;
  // The placement: "<picture path up to its last '.'>.ini", section named by
  // the picture's file name.
  int dot = m_path.ReverseFind(u'.');
  CIniFile placement((dot > 0 ? m_path.Left(dot) : m_path) + u".ini", false, CIniFile::kSideFileMaxBytes);
  const CString& section = GetFileName();
  // A missing key or file, or text that is not a number, reads as 0.
  auto read = [&](const char16_t* key) {
    std::string text = platform::ToUtf8(placement.GetString(section.GetString(), key, CString(u"0")).view());
    long value = 0;
    std::sscanf(text.c_str(), "%ld", &value);
    return static_cast<LONG>(value);
  };
  LONG x = read(u"RWPOSX"), y = read(u"RWPOSY");
  // The scale entries are a width and a height added to the corner, not factors: x 1000 with scale
  // 250 gives a right edge of 1250. The sum is made in 64 bits because two LONG values could
  // overflow, then cut back to LONG.
  m_placement = RECT{x, y, static_cast<LONG>(static_cast<std::int64_t>(x) + read(u"RWScaleX")),
                     static_cast<LONG>(static_cast<std::int64_t>(y) + read(u"RWScaleY"))};
  return true;
}

bool CLayer::Load(CWnd* parent, bool keepObjects) {
  // A loaded layer is not read again, whatever keepObjects says.
  if (m_loaded) return true;
  if (!parent) parent = m_owner;
  CWaitCursor wait;
  HWND view = m_owner ? m_owner->GetSafeHwnd() : nullptr;
  // The window takes no input while the objects are being replaced. It is enabled again only if it
  // was enabled before, so a window someone else had disabled stays that way; every return after
  // this point has to restore it.
  bool wasEnabled = view && IsWindowEnabled(view);
  if (wasEnabled) EnableWindow(view, FALSE);
  if (!keepObjects) ClearObjects();
  const LayerFileServices& io = g_fileServices;
  switch (m_fileKind) {
    case kFileShapefile:
      // A file that cannot be read is not a loaded, empty layer.
      if (io.loadShapefile && !io.loadShapefile(*this, parent)) {
        if (wasEnabled) EnableWindow(view, TRUE);
        return false;
      }
      break;
    case kFileTextLog:
      if (io.readTextLog) io.readTextLog(*this, parent);
      break;
    case kFileBinaryLog:
      if (io.readBinaryLog) io.readBinaryLog(*this, parent);
      break;
    case kFileJpeg:
    case kFileBitmap: LoadPicture(); break;
    default: break;
  }
  if (m_waypoint) CMapDocument::NoteWaypointLayerLoaded(*this);
  // The order matters: ApplyStyles builds its statistics and colours from the legend values read
  // here.
  LoadLegendValues();
  ApplyStyles();
  if (HasLabels()) ReloadAttributes();
  // Done after reading and styling, so that whatever these steps flagged on the objects does not
  // count as a user's change.
  SetModified(false);
  if (wasEnabled) EnableWindow(view, TRUE);
  if (parent && parent->GetSafeHwnd()) parent->Invalidate(TRUE);
  m_loaded = true;
  return true;
}

// ---- saving and closing

bool CLayer::SaveAsGpl(CWnd* parent) {
  return g_fileServices.saveAsGpl && g_fileServices.saveAsGpl(*this, parent ? parent : m_owner);
}

void CLayer::Save() {
  if (g_fileServices.saveBinaryLog) g_fileServices.saveBinaryLog(*this);
}

bool CLayer::SaveLegend() {
  // Needs the path, so it has to run before Close empties it. The return value is true whether or
  // not anything was written.
  if (m_legend.IsChanged() && m_keepsSettings && !m_path.IsEmpty()) m_legend.Save(GetLegendFileName());
  return true;
}

// Saves nothing. Emptying the path also drops the settings object, so options can no longer be
// read or stored afterwards.
bool CLayer::Close() {
  ClearObjects();
  SetFilePath(CString());
  return true;
}

// ---- drawing

void CLayer::Draw(CMapDC& dc, HDC hdc) {
  // The picture is drawn first and so lies beneath the objects. It is left out when its corners
  // cannot be turned into pixels.
  if (m_picture && dc.RectVisible(hdc, m_placement)) {
    RECT pixels;
    if (dc.LPtoDPRect(MapPoint{m_placement.left, m_placement.top}, MapPoint{m_placement.right, m_placement.bottom},
                      pixels)) {
      HDC memory = CreateCompatibleDC(hdc);
      HGDIOBJ old = SelectObject(memory, m_picture);
      StretchBlt(hdc, pixels.left, pixels.top, pixels.right - pixels.left, pixels.bottom - pixels.top, memory, 0, 0,
                 m_pictureWidth, m_pictureHeight, SRCCOPY);
      // The bitmap has to leave the memory DC before the DC is deleted, as the layer keeps it for
      // the next drawing.
      SelectObject(memory, old);
      DeleteDC(memory);
    }
  }
  UpdatePixelSize(dc);
  RECT bounds;
  for (CObjectList::Node* node = m_objects.GetHead(); node; node = node->next) {
    CMapObject* object = node->value;
    if (object->visible && dc.RectVisible(hdc, object->GetDrawBounds(bounds))) {
      if (!object->IsHighlighted()) object->Draw(dc, hdc);
      // Set for highlighted objects too, although this pass skips them: the two loops below use it
      // to draw the selection over the other objects and then the labels over everything, without
      // testing visibility again.
      object->drawn = true;
    } else {
      object->drawn = false;
    }
  }
  for (CObjectList::Node* node = m_selection.GetHead(); node; node = node->next)
    if (node->value->drawn) node->value->Draw(dc, hdc);
  for (CObjectList::Node* node = m_objects.GetHead(); node; node = node->next)
    if (node->value->drawn) node->value->DrawLabel(dc, hdc);
}

void CLayer::Draw3D(CPerspectiveView& view) {
  RECT bounds;
  for (CObjectList::Node* node = m_objects.GetHead(); node; node = node->next) {
    CMapObject* object = node->value;
    if (object->visible && !object->IsHighlighted() && view.IntersectsView(object->GetDrawBounds(bounds)))
      object->Draw3D(view);
  }
}

RECT& CLayer::GetExtent(RECT& out) {
  // With no visible object and no picture the result stays kEmptyExtent, which callers must be
  // ready for.
  out = kEmptyExtent;
  RECT bounds;
  for (CObjectList::Node* node = m_objects.GetHead(); node; node = node->next)
    if (node->value->visible) GrowExtent(out, node->value->GetDrawBounds(bounds));
  if (m_picture) GrowExtent(out, m_placement);
  return out;
}

// ---- hit testing and selection

CMapObject* CLayer::FindObjectAt(MapPoint point) {
  // Between types, a point beats a path and a path beats a boundary whatever the distances: a path
  // at distance 5 wins over a boundary at 0. Within one type the nearer wins, and on a tie the
  // later in the list, which is drawn on top. Other types give way to these three and do not
  // replace a hit of a different type.
  CMapObject* best = nullptr;
  double bestDistance = kNoHit;
  for (CObjectList::Node* node = m_objects.GetHead(); node; node = node->next) {
    CMapObject* object = node->value;
    if (!object->visible) continue;
    double distance = object->HitDistance(point);
    if (distance >= kNoHit) continue;
    int type = object->GetType();
    bool take;
    if (!best) {
      take = true;
    } else if (type == best->GetType()) {
      take = distance <= bestDistance;
    } else {
      int bestType = best->GetType();
      take = type == kObjectPoint || (type == kObjectPath && bestType != kObjectPoint) ||
             (type == kObjectBoundary && bestType != kObjectPoint && bestType != kObjectPath);
    }
    if (take) {
      best = object;
      bestDistance = distance;
    }
  }
  return best;
}

int CLayer::SelectInRect(const RECT& rect, CObjectList& result) {
  // Fills the caller's list and leaves the layer's own selection alone; its earlier contents are
  // dropped.
  result.RemoveAll();
  // A rectangle without width and height is a click, which yields one object at most.
  if (rect.left == rect.right && rect.top == rect.bottom) {
    if (CMapObject* object = FindObjectAt(MapPoint{rect.left, rect.top})) result.AddTail(object);
    return result.GetCount();
  }
  RECT bounds;
  for (CObjectList::Node* node = m_objects.GetHead(); node; node = node->next) {
    CMapObject* object = node->value;
    if (!object->visible) continue;
    object->GetDrawBounds(bounds);
    // The object must lie wholly inside, edges included: bounds from 10 to 20 fit a rectangle from
    // 10 to 30 but not one from 12 to 30. The rectangle must have left not above right and top not
    // above bottom.
    if (bounds.left >= rect.left && bounds.right <= rect.right && bounds.top >= rect.top &&
        bounds.bottom <= rect.bottom)
      result.AddTail(object);
  }
  return result.GetCount();
}

void CLayer::Select(CMapObject* object) {
  // Keeps each object in the selection once. Highlight and selection must change together, since
  // Draw skips highlighted objects in its main pass and draws them from this list.
  if (!object || m_selection.Contains(object)) return;
  m_selection.AddTail(object);
  object->SetHighlight(true);
  if (HWND canvas = GetMapCanvasWindow()) InvalidateRect(canvas, nullptr, FALSE);
}

void CLayer::ClearSelection() {
  // Without this return an empty extent would be sent as the area to redraw.
  if (m_selection.GetCount() == 0) return;
  RECT area = kEmptyExtent;
  RECT bounds;
  for (CObjectList::Node* node = m_selection.GetHead(); node; node = node->next) {
    node->value->SetHighlight(false);
    GrowExtent(area, node->value->GetDrawBounds(bounds));
  }
  m_selection.RemoveAll();
  CMessageBus::Send(BusMapRedraw, 1, &area);
}

// ---- context menu

bool CLayer::BuildContextMenu(HMENU menu) {
  if (m_selection.GetCount() == 0) return false;
  // The union of the selected types. The header names one kind by a fixed precedence, boundary
  // first and path last, so a selection of a boundary and a point is headed as a boundary.
  int types = 0;
  for (CObjectList::Node* node = m_selection.GetHead(); node; node = node->next) types |= node->value->GetType();
  const char16_t* text;
  UINT bitmap;
  if (types & kObjectBoundary) {
    text = u"#10003401:Boundary", bitmap = IDB_MENU_BOUNDARY;
  } else if (types & kObjectPoint) {
    text = u"#10003403:Points", bitmap = IDB_MENU_POINTS;
  } else if (types & kObjectWaypoint) {
    text = u"#10054434:Waypoint", bitmap = IDB_MENU_POINTS;
  } else if (types & kObjectPath) {
    text = u"#10003402:Path", bitmap = IDB_MENU_PATH;
  } else {
    text = u"#10003401:Boundary", bitmap = IDB_MENU_BOUNDARY;
  }
  constexpr UINT_PTR kHeaderId = static_cast<UINT_PTR>(-1);
  if (IsLowResDisplay()) {
    // One item shared by every menu of the program's layers.
    static COwnerDrawMenuItem header;
    // For an owner-drawn entry the menu keeps the pointer, not a copy, so the item has to live on
    // after this method returns; the next menu built overwrites it.
    header = COwnerDrawMenuItem(TranslateText(text), SharedMenuPicture(bitmap), 0);
    AppendMenuW(menu, MF_OWNERDRAW, kHeaderId, reinterpret_cast<LPCWSTR>(&header));
  } else {
    AppendMenuW(menu, MF_STRING, kHeaderId, TranslateText(text));
  }
  CMenu* wrapper = CMenu::FromHandle(menu);
  bool multiple = m_selection.GetCount() > 1;
  // The check at the top guarantees a first object. It adds its entries, and then the first object
  // of each selected kind adds those of that kind.
  CMapObject* first = m_selection.GetHead()->value;
  first->BuildMenu(*wrapper, multiple, m_type);
  auto firstOf = [&](int type) -> CMapObject* {
    for (CObjectList::Node* node = m_selection.GetHead(); node; node = node->next)
      if (node->value->GetType() == type) return node->value;
    return nullptr;
  };
  if (auto* area = static_cast<CAreaObject*>(firstOf(kObjectBoundary))) area->BuildMenu(*wrapper, multiple);
  if (auto* line = static_cast<CLineObject*>(firstOf(kObjectPath))) line->BuildMenu(*wrapper, multiple, m_type);
  if (auto* point = static_cast<CPointObject*>(firstOf(kObjectPoint))) point->BuildMenu(*wrapper, multiple);
  if (auto* waypoint = static_cast<CPointObject*>(firstOf(kObjectWaypoint))) waypoint->BuildMenu(*wrapper, multiple);
  if (types & kObjectField)
    if (auto* field = dynamic_cast<CFieldObject*>(firstOf(kObjectField)))
      field->BuildMenu(*wrapper, multiple, GetTypeCode());
  return true;
}

void CLayer::OnObjectCommand(UINT command) {
  if (m_selection.GetCount() == 0) return;
  // The handlers work on a copy, because RemoveObject takes objects out of m_selection while a
  // command is running.
  CMapObjectSelection selection;
  for (CObjectList::Node* node = m_selection.GetHead(); node; node = node->next) selection.push_back(node->value);
  // A handler may delete objects of the selection (Remove from Field Boundary
  // does): those are dropped before anything else looks at them.
  CObjectDeletionWatch deletions;
  auto firstOf = [&](int type) -> CMapObject* {
    // Runs before each search, since the handler called just before may have deleted objects that
    // are still in the copy.
    deletions.Prune(selection);
    for (CMapObject* object : selection)
      if (object->GetType() == type) return object;
    return nullptr;
  };
  int flags = 0;
  if (auto* area = static_cast<CAreaObject*>(firstOf(kObjectBoundary))) flags |= area->OnCommand(command, selection);
  if (auto* line = static_cast<CLineObject*>(firstOf(kObjectPath))) flags |= line->OnCommand(command, selection);
  CPointObject* point = static_cast<CPointObject*>(firstOf(kObjectPoint));
  // A waypoint gets the command only when no point is selected, so the point handler runs once for
  // a mixed selection.
  if (!point) point = static_cast<CPointObject*>(firstOf(kObjectWaypoint));
  if (point) flags |= point->OnCommand(command, selection);
  if (auto* field = dynamic_cast<CFieldObject*>(firstOf(kObjectField))) flags |= field->OnCommand(command, selection);
  deletions.Prune(selection);
  // The first remaining object also gets the command through the overload without a selection, and
  // its flags join the others. The dialogs and the deletion asked for by these flags wait until
  // all handlers are done.
  if (!selection.empty()) flags |= selection.front()->OnCommand(command);

  if ((flags & kCommandEditAttributes) && !selection.empty()) {
    CMapObject* object = selection.front();
    object->ShowProperties(m_owner, this);
    // The dialog's own loop may have taken it away.
    CMapObjectSelection shown{object};
    if (!deletions.Prune(shown)) RestyleObject(object);
  }
  if (flags & kCommandDeleteSelection) {
    int answer = MessageBoxW(m_owner ? m_owner->GetSafeHwnd() : nullptr,
                             TranslateText(u"#10007945:Are you sure you wish to delete the selected object(s)?"),
                             TranslateText(u"#10007946:Delete Object"), MB_YESNO | MB_ICONQUESTION);
    // The message box runs its own message loop, so objects may have gone while the question was
    // on screen.
    deletions.Prune(selection);
    if (answer == IDYES) {
      RECT area = kEmptyExtent;
      RECT bounds;
      for (CMapObject* object : selection) {
        GrowExtent(area, object->GetDrawBounds(bounds));
        RemoveObject(object);
      }
      m_selection.RemoveAll();
    }
  }
  // Last, so that the steps above still have their selection; after a deletion the list is already
  // empty and this does nothing.
  if (flags & kCommandClearSelection) ClearSelection();
}

bool CLayer::EditSelectedAttributes() {
  // Works on a single object; with none or several selected it reports false and opens nothing.
  if (m_selection.GetCount() != 1) return false;
  CMapObject* object = m_selection.GetHead()->value;
  object->ShowProperties(m_owner, this);
  RestyleObject(object);
  return true;
}

// ---- styling

double CLayer::ObjectArea(CMapObject* object) {
  // Converted to one common unit, so that the areas of different objects can be weighed against
  // each other in the legend statistics.
  CQuantity area;
  object->GetArea(area, true);
  return area.ConvertTo(GetDefaultAreaUnit()).GetValue();
}

void CLayer::ReadZoneRates(CDbfFile& table, CMapObject* object) const {
  // A rate layer's zones carry the prescription's rate of each product from
  // their row, which the rate channel sends the controller; a cell without a
  // number (blank, or the asterisks of a null) or with one no rate can hold
  // gives the zone no rate.
  auto* zone = dynamic_cast<CFieldObject*>(object);
  if (!zone) return;
  for (int product = 0; product < std::min(m_productCount, 2); ++product) {
    const int column = m_rateColumns[product];
    // Columns count from 1; a product without one leaves the zone's present rate for it untouched.
    if (column < 1) continue;
    std::string text;
    double rate = kNoZoneRate;
    if (!table.GetAnsi(column, text) || text.find_first_of("0123456789") == std::string::npos ||
        !table.GetNumber(column, rate) || !std::isfinite(rate))
      rate = kNoZoneRate;
    zone->rateValues[product] = rate;
  }
}

void CLayer::LoadLegendValues() {
  // Without a legend column the table is not opened at all, so no zone rates are read either.
  if (m_legendColumn < 1) {
    for (CObjectList::Node* node = m_objects.GetHead(); node; node = node->next) node->value->legendValues[0] = 0.0;
    return;
  }
  CString path = GetAttributeFileName();
  std::unique_ptr<CDbfFile> table;
  if (FileExists(path.GetString())) table = std::make_unique<CDbfFile>(path);
  // Stays 0 when the table is missing or not ready. The range test below then fails before the
  // null table pointer is used, and every object gets the value 0.
  DWORD records = table && table->IsReady() ? table->GetRecordCount() : 0;
  for (CObjectList::Node* node = m_objects.GetHead(); node; node = node->next) {
    CMapObject* object = node->value;
    // Record numbers count from 1: with 10 records, 1 to 10 are looked up, while 0 and 11 get the
    // value 0.
    if (object->recordId >= 1 && static_cast<DWORD>(object->recordId) <= records &&
        table->GoToRecord(static_cast<DWORD>(object->recordId))) {
      double value = 0.0;
      table->GetNumber(m_legendColumn, value);
      object->legendValues[0] = value;
      ReadZoneRates(*table, object);
    } else {
      object->legendValues[0] = 0.0;
    }
  }
}

void CLayer::CollectLegendStatistics() {
  m_legend.ResetStatistics();
  for (CObjectList::Node* node = m_objects.GetHead(); node; node = node->next)
    m_legend.AddSample(node->value->legendValues[0], ObjectArea(node->value));
}

void CLayer::ApplyLegendColours() {
  for (CObjectList::Node* node = m_objects.GetHead(); node; node = node->next)
    node->value->SetColor(m_legend.GetColour(node->value->legendValues[0]), true);
  CMessageBus::Send(BusMapRedraw, 0, 0);
}

void CLayer::ApplyStyles() {
  if (m_legendColumn < 1) {
    for (CObjectList::Node* node = m_objects.GetHead(); node; node = node->next) ColourByType(node->value);
    return;
  }
  // The breaks need fresh statistics and the colours need the final breaks, hence this order. A
  // fixed legend keeps its own breaks.
  CollectLegendStatistics();
  if (m_legend.GetKind() != kLegendFixed) m_legend.MakeAutoBreaks();
  ApplyLegendColours();
}

void CLayer::RestyleObject(CMapObject* object) {
  if (!object) return;
  // Until the layer is loaded, objects get their type colours even when a legend column is chosen.
  if (m_legendColumn < 1 || !m_loaded) {
    ColourByType(object);
  } else {
    // Takes the colour from the legend as it stands, without new statistics or breaks, so an
    // edited value does not recolour the other objects. An object without a readable row is
    // coloured as 0.
    double value = 0.0;
    CString path = GetAttributeFileName();
    if (object->recordId >= 1 && FileExists(path.GetString())) {
      CDbfFile table(path);
      if (table.IsReady() && table.GoToRecord(static_cast<DWORD>(object->recordId))) {
        table.GetNumber(m_legendColumn, value);
        ReadZoneRates(table, object);  // an edited row may change the zone's rate
      }
    }
    object->legendValues[0] = value;
    object->SetColor(m_legend.GetColour(value), true);
  }
  if (HasLabels()) {
    // If the file is missing the table stays unopened, and BuildLabel can still supply the area
    // and length texts.
    CDbfFile table;
    CString path = GetAttributeFileName();
    if (FileExists(path.GetString())) {
      table.SetPath(path);
      table.Open();
    }
    BuildLabel(object, table);
  }
}

void CLayer::SetTypeColour(int type, COLORREF colour) {
  // With a legend column the objects keep their legend colours; the new type colour is stored and
  // shows once the type colours are applied again.
  if (m_legendColumn < 1)
    for (CObjectList::Node* node = m_objects.GetHead(); node; node = node->next)
      if (node->value->GetType() == type) node->value->SetColor(colour, false);
  m_colours.SetTextColor(type, colour);
}

void CLayer::SetTypeOffsetColour(int type, COLORREF colour) {
  if (m_legendColumn < 1)
    for (CObjectList::Node* node = m_objects.GetHead(); node; node = node->next)
      if (node->value->GetType() == type) node->value->SetOffsetColor(colour);
  m_colours.SetBackColor(type, colour);
}

// ---- labels

void CLayer::BuildLabel(CMapObject* object, CDbfFile& table) {
  // Record numbers start at 1. Without a usable record the column entries give no text, while area
  // and length still come from the object itself.
  bool haveRecord = object->recordId >= 0 && table.IsReady() && object->recordId >= 1 &&
                    static_cast<DWORD>(object->recordId) <= table.GetRecordCount() &&
                    table.GoToRecord(static_cast<DWORD>(object->recordId));
  CString label;
  for (int i = 0; i < kMaxLabelColumns && m_labelColumns[i] >= 0; ++i) {
    CString text;
    std::int32_t entry = m_labelColumns[i];
    if (entry == kLabelArea) {
      object->GetAreaText(text);
    } else if (entry == kLabelLength) {
      object->GetLengthText(text, true);
    } else if (haveRecord) {
      // The special entries are compared whole before this; for the rest the low 16 bits are the
      // column number, so 0x10003 means column 3.
      int column = entry & 0xFFFF;
      int type = 0;
      if (table.GetFieldType(column, type)) {
        if (type == DBF_CHARACTER) {
          table.GetString(column, text);
          text.TrimRight();
        } else if (type == DBF_NUMERIC) {
          double value = 0.0;
          table.GetNumber(column, value);
          // Numbers are shown with two decimals, 12 as "12.00". Character fields lose their
          // trailing padding, and other field types add nothing.
          text.Format(u"%2.2lf", value);
        }
      }
    }
    // Skipped before the line break is added, so "Corn", an empty text and "3.50" make two lines
    // with no gap between them.
    if (text.IsEmpty()) continue;
    if (!label.IsEmpty()) label += u"\n";
    label += text;
  }
  object->SetName(label, m_labelBackground);
}

void CLayer::ReloadAttributes() {
  // One table is opened for the whole walk, unlike RestyleObject, which opens its own for a single
  // object.
  CDbfFile table;
  CString path = GetAttributeFileName();
  if (FileExists(path.GetString())) {
    table.SetPath(path);
    table.Open();
  }
  for (CObjectList::Node* node = m_objects.GetHead(); node; node = node->next) BuildLabel(node->value, table);
  CMessageBus::Send(BusMapRedraw, 0, 0);
}

void CLayer::SetLabelColumns(const std::int32_t* columns, int count) {
  // A count outside the range is brought into it, so extra columns are dropped. The entries are
  // stored as text such as "3,7", the form that Open reads back.
  count = std::clamp(count, 0, kMaxLabelColumns);
  CString text;
  for (int i = 0; i < count; ++i) {
    m_labelColumns[i] = columns[i];
    CString item;
    item.Format(i ? u",%ld" : u"%ld", static_cast<LONG>(columns[i]));
    text += item;
  }
  if (count < kMaxLabelColumns) m_labelColumns[count] = -1;
  SaveOptions(u"LabelCol", text, false);
  ReloadAttributes();
}

void CLayer::EditLabels(CWnd* parent) {
  const DocumentServices& services = GetDocumentServices();
  if (!services.runLabelDialog) return;
  // Flags for the special entries the dialog may offer besides the table's columns; layer types
  // not named here get none.
  std::int32_t offered = 0;
  if (m_type == kLayerLog) {
    offered = kLabelArea | kLabelLength | kLabelSampleId;
  } else if (m_type == kLayerReadOnly) {
    if (m_shapeKind == 2) offered = kLabelLength;
    if (m_shapeKind == 3) offered = kLabelArea | kLabelLength;
  }
  // The dialog edits a copy, so cancelling leaves the layer as it was. The extra slot keeps an end
  // mark behind a full set of columns.
  std::int32_t columns[kMaxLabelColumns + 1];
  std::copy(std::begin(m_labelColumns), std::end(m_labelColumns), columns);
  columns[kMaxLabelColumns] = -1;
  bool opaque = m_labelBackground;
  if (!services.runLabelDialog(parent ? parent : m_owner, GetAttributeFileName(), offered, columns, opaque)) return;
  int count = 0;
  while (count < kMaxLabelColumns && columns[count] >= 0) ++count;
  // Must be set before SetLabelColumns, which rebuilds the labels with it. The option is written
  // without saving because SetLabelColumns saves the same settings straight after.
  m_labelBackground = opaque;
  SaveOptionInt(u"LabelBKMode", opaque ? 1 : 0, true);
  SetLabelColumns(columns, count);
}

void CLayer::ToggleLegendWindow(CWnd* parent) { ShowLegendWindow(m_legend, parent ? parent : m_owner); }

// ---- markers and geometry

void CLayer::SetMarkerName(int index, const CString& name) {
  if (index >= 0 && index < kMaxMarkerNames) m_markerNames[index] = name;
}

const CString& CLayer::GetMarkerName(int index) const {
  // An index out of range returns the name at 0, whereas SetMarkerName ignores such an index.
  return m_markerNames[index >= 0 && index < kMaxMarkerNames ? index : 0];
}

bool CLayer::HasMarkerNames() const {
  return std::any_of(std::begin(m_markerNames), std::end(m_markerNames), [](const CString& n) { return !n.IsEmpty(); });
}

bool CLayer::HasMarkerObjects() const {
  for (CObjectList::Node* node = m_objects.GetHead(); node; node = node->next)
    if (node->value->hasMarkers) return true;
  return false;
}

void CLayer::OffsetObjects(std::int32_t dx, std::int32_t dy) {
  for (CObjectList::Node* node = m_objects.GetHead(); node; node = node->next) {
    node->value->MoveAnchor(dx, dy);
    node->value->MoveBy(dx, dy);
  }
}

// Draws one object straight onto the canvas without waiting for a repaint. It does not look at the
// visible flag, and does nothing when there is no map DC or canvas window.
void CLayer::DrawObjectNow(CMapObject* object) {
  if (!object) return;
  const MapViewServices& view = GetMapViewServices();
  CMapDC* dc = view.mapDC ? view.mapDC() : nullptr;
  HWND canvas = GetMapCanvasWindow();
  if (!dc || !canvas) return;
  HDC hdc = GetDC(canvas);
  if (!hdc) return;
  UpdatePixelSize(*dc);
  object->Draw(*dc, hdc);
  object->DrawLabel(*dc, hdc);
  ReleaseDC(canvas, hdc);
}

void CLayer::ShowObjectsById(std::int32_t recordId) {
  for (CObjectList::Node* node = m_objects.GetHead(); node; node = node->next) {
    const std::int32_t id = FieldRecordIdOf(*node->value);
    // The smallest 32-bit value means all objects; otherwise only those whose record id matches
    // stay visible. Hidden objects drop out of drawing, hit testing and the extent, but this
    // method asks for no redraw.
    node->value->visible = recordId == static_cast<std::int32_t>(0x80000000u) || id == recordId;
  }
}

void CLayer::SetLegendColumnName(const CString& name) {
  m_legendColumnName = name;
  // Saved at once under the key that Open reads back.
  SaveOptions(u"LegendColStr", name, false);
}
