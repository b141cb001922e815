/*
 * Asks whether to export a log, which file types to write and which kinds of object go into the
 * shapefiles. InstallExportDialogs puts these dialogs and the MIF writer into the layer and
 * document services, through which they are run. The Export File dialog opens the shapefile dialog
 * from its OK, and both work on the caller's one LayerExportChoices: on entry it says what can be
 * exported, and OK clears what was left unticked. The export-type preference sets which boxes
 * start ticked, not which are enabled.
 */
#include "exchange/dialogs/export_dialogs.h"

#include "exchange/mif/mif_exporter.h"
#include "foundation/formats/file_error.h"
#include "foundation/hooks/hook_slot.h"
#include "foundation/settings/app_settings.h"
#include "foundation/text/translate.h"
#include "foundation/ui/select_folder_dialog.h"
#include "mapdoc/layers/layer_neighbours.h"

namespace {

// WS_GROUP begins a new set of radio buttons. The first button of each set must carry it, or
// ticking an answer about the future would clear the Yes or No above it.
constexpr DWORD kRadioFirst = BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP;
constexpr DWORD kRadio = BS_AUTORADIOBUTTON;
constexpr DWORD kCheck = BS_AUTOCHECKBOX | WS_TABSTOP;
// Read-only but scrollable, so a path longer than the box can still be read to its end.
constexpr DWORD kReadOnly = ES_AUTOHSCROLL | ES_READONLY | WS_BORDER;

const DialogTemplate kExportLogTemplate{
    IDD_EXPORT_LOG, u"#14801:Export Log File?", WS_POPUP, 156, 151, u"MS Sans Serif", 8,
    {
        {-1, kStatic, SS_LEFT, u"#14802:Do you wish to export this log?", 4, 6, 148, 10},
        {IDC_EXPORT_YES, kButton, kRadioFirst, u"#14803:&Yes", 12, 20, 60, 12},
        {IDC_EXPORT_NO, kButton, kRadio, u"#14804:&No", 80, 20, 60, 12},
        {-1, kStatic, SS_LEFT, u"#14808:In the future...", 4, 42, 148, 10},
        {IDC_EXPORT_ALWAYS, kButton, kRadioFirst, u"#14805:ALWAYS export the log file.", 12, 56, 140, 12},
        {IDC_EXPORT_NEVER, kButton, kRadio, u"#14806:NEVER export the log file.", 12, 70, 140, 12},
        {IDC_EXPORT_ASK, kButton, kRadio, u"#14807:ASK each time a log is saved.", 12, 84, 140, 12},
    }};
const DialogTemplate kExportFileTemplate{
    IDD_EXPORT_FILE, u"#15001:Export File", WS_POPUP, 156, 151, u"MS Sans Serif", 8,
    {
        {-1, kStatic, SS_LEFT, u"#18174:Export File Types", 4, 6, 148, 10},
        {IDC_EXPORT_SHAPEFILES, kButton, kCheck, u"#15006:Arcview Shape File (shp)", 12, 20, 140, 12},
        {IDC_EXPORT_MIF, kButton, kCheck, u"#15007:Mapinfo Interchange File (mif)", 12, 34, 140, 12},
        {IDC_EXPORT_GPL, kButton, kCheck, u"#18172:GPL File (gpl)", 12, 48, 140, 12},
        {IDC_EXPORT_GENERIC, kButton, kCheck, u"#18173:Generic Text Export", 12, 62, 140, 12},
        {IDC_EXPORT_FOLDER, kEdit, kReadOnly, u"", 4, 82, 128, 13},
        {IDC_EXPORT_BROWSE, kButton, BS_PUSHBUTTON | WS_TABSTOP, u"#18175:...", 136, 82, 16, 13},
    }};
const DialogTemplate kExportFormatTemplate{
    IDD_EXPORT_FORMAT, u"#15001:Export File", WS_POPUP, 156, 151, u"MS Sans Serif", 8,
    {
        {-1, kStatic, SS_LEFT, u"#15006:Arcview Shape File (shp)", 4, 6, 148, 10},
        {IDC_EXPORT_POINTS, kButton, kCheck, u"#15003:Points", 8, 20, 60, 12},
        {IDC_EXPORT_POINTS_NAME, kEdit, kReadOnly, u"", 8, 33, 144, 13},
        {IDC_EXPORT_PATHS, kButton, kCheck, u"#15004:Paths", 8, 50, 60, 12},
        {IDC_EXPORT_PATHS_NAME, kEdit, kReadOnly, u"", 8, 63, 144, 13},
        {IDC_EXPORT_BOUNDARIES, kButton, kCheck, u"#15005:Boundaries", 8, 80, 70, 12},
        {IDC_EXPORT_AS_LINES, kButton, kCheck, u"#15002:Export as lines", 80, 80, 72, 12},
        {IDC_EXPORT_BOUNDARIES_NAME, kEdit, kReadOnly, u"", 8, 93, 144, 13},
    }};
DialogTemplateRegistrar g_exportLog(kExportLogTemplate);
DialogTemplateRegistrar g_exportFile(kExportFileTemplate);
DialogTemplateRegistrar g_exportFormat(kExportFormatTemplate);

bool Checked(CWnd* dialog, int id) { return dialog->IsDlgButtonChecked(id) == BST_CHECKED; }

void Check(CWnd* dialog, int id, bool on) { dialog->CheckDlgButton(id, on ? BST_CHECKED : BST_UNCHECKED); }

// A control that the dialog does not have is passed over.
void Enable(CWnd* dialog, int id, bool on) {
  if (CWnd* control = dialog->GetDlgItem(id)) control->EnableWindow(on ? TRUE : FALSE);
}

int ExportType() { return GetAppSettings()->m_userPrefs.m_ExportType; }

}  // namespace

// ---- Export Log File? ------------------------------------------------------------------------

CExportLogDlg::CExportLogDlg(CWnd* parent, int* answer, int* future)
    : CCeDialog(IDD_EXPORT_LOG, parent), m_answer(answer), m_future(future) {
  SetTemplate(&kExportLogTemplate);
}

// Preselects from the caller's values: an answer of 1 gives No and anything else Yes; a future of
// 0 gives Always, 1 Never and anything else Ask.
BOOL CExportLogDlg::OnInitDialog() {
  CCeDialog::OnInitDialog();
  if (const DialogTemplate* t = GetTemplate()) StretchTemplateToClient(this, *t, 0, false);
  // CheckRadioButton takes the lowest and highest id of a set and clears the rest of that range.
  // The bounds go by id and not by place in the template, which is why No comes before Yes here.
  CheckRadioButton(IDC_EXPORT_NO, IDC_EXPORT_YES, *m_answer == 1 ? IDC_EXPORT_NO : IDC_EXPORT_YES);
  const int future = *m_future == 0 ? IDC_EXPORT_ALWAYS : *m_future == 1 ? IDC_EXPORT_NEVER : IDC_EXPORT_ASK;
  CheckRadioButton(IDC_EXPORT_ASK, IDC_EXPORT_ALWAYS, future);
  return TRUE;
}

// The caller's two values are written here and nowhere else in the dialog, so Cancel leaves both
// as they were. Neither Always nor Never ticked is stored as 2, the ask answer.
void CExportLogDlg::OnOK() {
  *m_answer = Checked(this, IDC_EXPORT_NO) ? 1 : 0;
  *m_future = Checked(this, IDC_EXPORT_ALWAYS) ? 0 : Checked(this, IDC_EXPORT_NEVER) ? 1 : 2;
  EndDialog(IDOK);
}

// ---- Export File -----------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CExportFileDlg, CCeDialog)
  ON_BN_CLICKED(IDC_EXPORT_BROWSE, OnBrowse)
END_MESSAGE_MAP()

CExportFileDlg::CExportFileDlg(CWnd* parent, CLayer& layer, LayerExportChoices& choices)
    : CCeDialog(IDD_EXPORT_FILE, parent), m_layer(layer), m_choices(choices) {
  SetTemplate(&kExportFileTemplate);
}

// Enabling follows what the layer offers, ticking follows the preference, so a box can be ticked
// and disabled at once. For MIF that changes nothing: OK only clears flags, and one that came in
// false stays false.
BOOL CExportFileDlg::OnInitDialog() {
  CCeDialog::OnInitDialog();
  if (const DialogTemplate* t = GetTemplate()) StretchTemplateToClient(this, *t, 0, false);
  const int type = ExportType();
  Enable(this, IDC_EXPORT_SHAPEFILES, m_choices.points || m_choices.lines || m_choices.polygons);
  Enable(this, IDC_EXPORT_MIF, m_choices.mif);
  Enable(this, IDC_EXPORT_GPL, m_choices.textLog);
  Enable(this, IDC_EXPORT_GENERIC, m_choices.genericText != 0);
  // Hidden, but its tick is still set below and read by OnOK, so generic text follows the
  // preference without the user seeing it.
  if (CWnd* generic = GetDlgItem(IDC_EXPORT_GENERIC)) generic->ShowWindow(SW_HIDE);
  Check(this, IDC_EXPORT_SHAPEFILES, type & kExportTypeShapefiles);
  Check(this, IDC_EXPORT_MIF, type & kExportTypeMif);
  Check(this, IDC_EXPORT_GPL, type & kExportTypeTextLog);
  Check(this, IDC_EXPORT_GENERIC, type & kExportTypeGenericText);
  SetDlgItemText(IDC_EXPORT_FOLDER, m_choices.folder.GetString());
  return TRUE;
}

// Works on a copy, so a cancelled folder dialog changes nothing. Trailing backslashes are dropped,
// but a lone one is the root and stays: "\Logs\" becomes "\Logs", while "\" is kept.
void CExportFileDlg::OnBrowse() {
  CString folder = m_choices.folder;
  CSelectFolderDlg dialog(this, &folder);
  if (dialog.DoModal() != IDOK) return;
  while (folder.GetLength() > 1 && folder[folder.GetLength() - 1] == u'\\') folder = folder.Left(folder.GetLength() - 1);
  // Stored at once and not on OK, because the shapefile dialog builds its file names from this
  // folder when OnOK opens it.
  m_choices.folder = folder;
  SetDlgItemText(IDC_EXPORT_FOLDER, folder.GetString());
}

// Only takes away from the choices: an unticked type is cleared, a ticked one keeps the value it
// came with.
void CExportFileDlg::OnOK() {
  if (!Checked(this, IDC_EXPORT_SHAPEFILES)) {
    m_choices.points = m_choices.lines = m_choices.polygons = 0;
  } else {
    CExportFormatDlg format(this, m_layer, m_choices);
    if (format.DoModal() != IDOK) {
      // Cancelling the shapefile dialog cancels the whole export, before the other types are
      // looked at.
      EndDialog(IDCANCEL);
      return;
    }
  }
  if (!Checked(this, IDC_EXPORT_MIF)) m_choices.mif = false;
  if (!Checked(this, IDC_EXPORT_GPL)) m_choices.textLog = false;
  if (!Checked(this, IDC_EXPORT_GENERIC)) m_choices.genericText = 0;
  EndDialog(IDOK);
}

// ---- the shapefile dialog ---------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CExportFormatDlg, CCeDialog)
  ON_BN_CLICKED(IDC_EXPORT_AS_LINES, OnAsLines)
END_MESSAGE_MAP()

CExportFormatDlg::CExportFormatDlg(CWnd* parent, CLayer& layer, LayerExportChoices& choices)
    : CCeDialog(IDD_EXPORT_FORMAT, parent), m_layer(layer), m_choices(choices) {
  SetTemplate(&kExportFormatTemplate);
}

BOOL CExportFormatDlg::OnInitDialog() {
  CCeDialog::OnInitDialog();
  if (const DialogTemplate* t = GetTemplate()) StretchTemplateToClient(this, *t, 0, false);
  // A kind the layer has starts ticked when the export types take
  // shapefiles; the user ticks the kinds to write otherwise.
  const bool ticked = (ExportType() & kExportTypeShapefiles) != 0;
  // One row per kind of object: its mask, its box, its name field and the file name to show. The
  // name is asked of the layer only where the mask is not zero.
  struct Kind {
    int mask, box, name;
    CString path;
  } kinds[] = {
      {m_choices.points, IDC_EXPORT_POINTS, IDC_EXPORT_POINTS_NAME,
       m_choices.points ? m_layer.GetPointsExportName(m_choices.folder) : CString()},
      {m_choices.lines, IDC_EXPORT_PATHS, IDC_EXPORT_PATHS_NAME,
       m_choices.lines ? m_layer.GetLinesExportName(m_choices.folder) : CString()},
      {m_choices.polygons, IDC_EXPORT_BOUNDARIES, IDC_EXPORT_BOUNDARIES_NAME,
       m_choices.polygons ? m_layer.GetPolygonsExportName(m_choices.folder) : CString()},
  };
  // A kind with a zero mask keeps a disabled, unticked box and an empty name, so OnOK leaves its
  // mask at zero.
  for (const Kind& kind : kinds) {
    Enable(this, kind.box, kind.mask != 0);
    if (kind.mask) {
      SetDlgItemText(kind.name, kind.path.GetString());
      Check(this, kind.box, ticked);
    }
  }
  // Starts unticked, which agrees with the polygon name shown for the boundaries.
  Enable(this, IDC_EXPORT_AS_LINES, m_choices.polygons != 0);
  return TRUE;
}

// Changes only the name on show; the masks are moved in OnOK, so the box can be ticked and
// unticked freely.
void CExportFormatDlg::OnAsLines() {
  const CString name = Checked(this, IDC_EXPORT_AS_LINES) ? m_layer.GetLinesExportName(m_choices.folder)
                                                          : m_layer.GetPolygonsExportName(m_choices.folder);
  SetDlgItemText(IDC_EXPORT_BOUNDARIES_NAME, name.GetString());
}

void CExportFormatDlg::OnOK() {
  if (!Checked(this, IDC_EXPORT_POINTS)) m_choices.points = 0;
  if (!Checked(this, IDC_EXPORT_PATHS)) m_choices.lines = 0;
  if (!Checked(this, IDC_EXPORT_BOUNDARIES)) m_choices.polygons = 0;
  // Must follow the clearing above. With Paths unticked lines is 0 by now, and the boundary bits
  // become its whole value; with Paths ticked it holds both kinds. Clearing lines afterwards would
  // lose the boundaries, and leaving polygons set would write them a second time.
  if (m_choices.polygons && Checked(this, IDC_EXPORT_AS_LINES)) {
    m_choices.lines |= m_choices.polygons;
    m_choices.polygons = 0;
  }
  EndDialog(IDOK);
}

void InstallExportDialogs() {
  InstallScope scope("InstallExportDialogs");
  // Starts from the services already set and replaces three members, so the others keep their
  // values when the set is stored again.
  LayerExportServices exports = GetLayerExportServices();
  exports.runExportFileDialog = [](CWnd* parent, CLayer& layer, LayerExportChoices& choices) {
    CExportFileDlg dialog(parent, layer, choices);
    return dialog.DoModal() == IDOK;
  };
  exports.runExportFormatDialog = [](CWnd* parent, CLayer& layer, LayerExportChoices& choices) {
    CExportFormatDlg dialog(parent, layer, choices);
    return dialog.DoModal() == IDOK;
  };
  // Takes the base name without an extension. A failed write is reported here with the path
  // concerned, and the caller gets false.
  exports.writeMif = [](const CString& baseName, CLayer& layer) {
    CMifExporter exporter;
    if (exporter.WriteFiles(baseName + u".mif", layer, 0)) return true;
    CString text;
    text.Format(u"%s\n%s", TranslateText(u"#10001905:Unable to create save file"), exporter.GetMifPath().GetString());
    ReportFileError(text, TranslateText(u"#10002903:File Error"));
    return false;
  };
  SetLayerExportServices(std::move(exports));
  DocumentServices document = GetDocumentServices();
  // Translates between the caller's bool and the dialog's number, in which 0 is yes: exportIt true
  // goes in as 0 and preselects Yes. On Cancel exportIt stays as it was, and so does future, which
  // the dialog writes only on OK.
  document.runExportLogDialog = [](CWnd* parent, bool& exportIt, int& future) {
    int answer = exportIt ? 0 : 1;
    CExportLogDlg dialog(parent, &answer, &future);
    const bool ok = dialog.DoModal() == IDOK;
    if (ok) exportIt = answer == 0;
    return ok;
  };
  SetDocumentServices(std::move(document));
}
