// The layer's exports (shapefiles, MapInfo files, text log) and its Legend
// Setup command.
#include "foundation/settings/app_settings.h"
#include "foundation/text/translate.h"
#include "mapdoc/dialogs/legend_dialogs.h"
#include "mapdoc/layers/layer.h"
#include "mapdoc/shapefile/shape_file.h"

namespace {
// Replaced as a whole by the setter. Each member is tested before it is called, so a set with some
// members left empty is valid.
LayerExportServices g_exportServices;
}  // namespace

void SetLayerExportServices(LayerExportServices services) { g_exportServices = std::move(services); }
const LayerExportServices& GetLayerExportServices() { return g_exportServices; }

bool CLayer::Export(CWnd* parent, bool alwaysAsk) {
  const LayerFileServices& files = GetLayerFileServices();
  // Comes before both the installed exporter and the built-in one, so the log's handle is closed
  // even when the user then cancels.
  if (files.closeLogFile) files.closeLogFile(*this);
  if (!parent) parent = m_owner;
  if (files.exportLayer) return files.exportLayer(*this, parent, alwaysAsk);

  LayerExportChoices choices;
  choices.folder = GetFolder();
  choices.points = CountObjects(kExportPointsMask) ? kExportPointsMask : 0;
  choices.lines = CountObjects(kExportLinesMask) ? kExportLinesMask : 0;
  choices.polygons = CountObjects(kExportPolygonsMask) ? kExportPolygonsMask : 0;
  // Widens 0x14 to 0x17, also when the layer has no points at all: the marked vertices of
  // boundaries and paths go into the points set, while those objects stay in their line and
  // polygon sets.
  if (HasMarkerNames() && HasMarkerObjects()) choices.points = kExportPointsMarkersMask;
  const bool anything = choices.points || choices.lines || choices.polygons;
  choices.mif = anything;
  choices.textLog = anything;
  choices.genericText = choices.points;

  const CUserPrefs& prefs = GetAppSettings()->m_userPrefs;
  bool asked = false;
  // Without an installed file dialog even alwaysAsk falls through to the setting.
  if ((prefs.m_AskExport != 0 || alwaysAsk) && g_exportServices.runExportFileDialog) {
    if (!g_exportServices.runExportFileDialog(parent, *this, choices)) return false;
    asked = true;
  } else {
    const int type = prefs.m_ExportType;
    // Must come before the format dialog, which is skipped when no mask is left. A setting of 6
    // (MapInfo and text log) clears the masks and asks nothing.
    if (!(type & kExportTypeShapefiles)) choices.points = choices.lines = choices.polygons = 0;
    if ((choices.points || choices.lines || choices.polygons) && g_exportServices.runExportFormatDialog) {
      if (!g_exportServices.runExportFormatDialog(parent, *this, choices)) return false;
      asked = true;
    }
    // The setting can take a choice away but not add one: an empty layer keeps mif and textLog
    // false whatever bits are set.
    if (!(type & kExportTypeMif)) choices.mif = false;
    if (!(type & kExportTypeTextLog)) choices.textLog = false;
  }
  // A user who went through the dialogs and chose nothing that can be
  // written is told so, rather than left to think the log went out; the
  // export is not made, so a log's close asks for it again.
  if (asked && !choices.mif && !choices.textLog && !choices.points && !choices.lines && !choices.polygons) {
    MessageBoxW(parent ? parent->GetSafeHwnd() : nullptr,
                TranslateText(u"Nothing was exported: no file type and no kind of object was chosen."),
                TranslateText(u"#15001:Export File"), MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  if (choices.mif) ExportMif(parent);
  if (choices.textLog) SaveAsGpl(parent);
  if (choices.points || choices.lines || choices.polygons)
    ExportShapefiles(parent, choices.points, choices.lines, choices.polygons, choices.folder,
                     HasMarkerNames() ? 3 : 0);
  return true;
}

bool CLayer::ExportShapefiles(CWnd* parent, int points, int lines, int polygons, const CString& folder,
                              int markerFlag) {
  CShapeFile shapes(parent ? parent : m_owner);
  if (points) {
    // Marker flag 3 stands for the two bits that 0x17 has beyond 0x14. 3 & 0x17 is 3 and picks the
    // markers file; 3 & 0x14 is 0 and picks the points file, as when names exist but no vertex is
    // marked.
    const CString path = (markerFlag & points) ? GetMarkersExportName(folder) : GetPointsExportName(folder);
    shapes.WritePoints(path + u".shp", *this, points, markerFlag);
  }
  if (lines) shapes.WriteLines(GetLinesExportName(folder) + u".shp", *this, lines);
  if (polygons) shapes.WritePolygons(GetPolygonsExportName(folder) + u".shp", *this, polygons);
  return true;
}

bool CLayer::ExportMif(CWnd*) {
  if (g_exportServices.writeMif) g_exportServices.writeMif(GetBaseName(), *this);
  return true;
}

// The dialog works on local copies of the column and the window state but on the legend itself, so
// the column and window take effect after OK.
bool CLayer::EditLegendSetup(CWnd* parent) {
  const std::int16_t oldColumn = m_legendColumn;
  std::int16_t column = m_legendColumn;
  const bool wasShown = IsLegendWindowOpen();
  bool display = wasShown;
  const bool changedBefore = m_legend.IsChanged();
  // Cleared so that the flag read after the dialog tells of this dialog's changes alone; the
  // earlier state is merged back in below, on Cancel too.
  m_legend.SetChanged(false);
  CLegendSetupDlg dialog(parent ? parent : m_owner, GetAttributeFileName(), m_type == kLayerRate, &column, &display,
                         m_legend);
  const bool ok = dialog.DoModal() == IDOK;
  const bool changed = m_legend.IsChanged();
  m_legend.SetChanged(changedBefore || changed);
  if (!ok) return true;
  if (column == oldColumn) {
    // The objects still hold this column's values, so new classes need fresh statistics and
    // colours but no read of the table. Columns count from 1; below that there is no legend.
    if (changed && m_legendColumn >= 1) {
      CollectLegendStatistics();
      ApplyLegendColours();
    }
  } else {
    // Any choice below 1 is stored as -1. The values are loaded before the styles are applied.
    m_legendColumn = column < 1 ? static_cast<std::int16_t>(-1) : column;
    LoadLegendValues();
    ApplyStyles();
    if (m_legendColumn < 1) CMessageBus::Send(BusMapRedraw, 0, 0);
  }
  // The call flips the window, so it is made only when the wanted state differs from the one
  // before the dialog.
  if (display != wasShown) ToggleLegendWindow(parent);
  SaveOptionInt(u"LegendCol", m_legendColumn, false);
  return true;
}
