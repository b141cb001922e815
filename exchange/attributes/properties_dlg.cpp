/*
 * Loads the fields of one table record into typed rows, shows them in a two-column grid and writes
 * the grid back on OK. The constructor fills m_rows from the layer's table; SetAttribute and
 * LoadRecord may then add more rows, but this must happen before the dialog opens, because
 * FillGrid copies the rows into the grid once, in OnInitDialog. From then on a row is tied to its
 * grid line only by its position in m_rows, so the list must not be reordered or changed while the
 * dialog is up. OnOK walks both in step. The install functions at the end hook the dialog into the
 * map objects and the logging code.
 */
#include "exchange/attributes/properties_dlg.h"

#include <algorithm>
#include <vector>

#include "exchange/attributes/choice_lists.h"
#include "exchange/attributes/image_dlg.h"
#include "foundation/formats/dbf_file.h"
#include "foundation/hooks/hook_slot.h"
#include "foundation/settings/accessors.h"
#include "foundation/settings/app_settings.h"
#include "foundation/settings/modules.h"
#include "foundation/text/translate.h"
#include "foundation/ui/ui_font.h"
#include "mapdoc/layers/layer.h"
#include "mapdoc/logging/log_controller.h"
#include "mapdoc/logs/log_layer.h"
#include "mapdoc/objects/map_object.h"
#include "platform/clock.h"
#include "foundation/text/tr.h"

namespace {

constexpr COLORREF kGrey = RGB(192, 192, 192);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr int kNameColumnWidth = 100;
// Shown in an image cell that has no picture. OnCellTapped and OnOK compare the cell with its
// translation and turn it back into an empty name, so the prompt is not stored as a file name.
constexpr const char16_t* kSetImage = u"#10054348:Set Image";

const DialogTemplate kPropertiesTemplate{
    IDD_PROPERTIES, u"#11601:Properties", WS_POPUP, 156, 151, u"MS Sans Serif", 8,
    {
        {IDC_PROPERTIES_GRID, kStatic, SS_BLACKFRAME, u"", 2, 2, 152, 146, 0, true},
    }};
DialogTemplateRegistrar g_properties(kPropertiesTemplate);

// The map objects' dialog, through the objects' narrow interface.
class CObjectPropertiesAdapter : public CObjectPropertiesDlg {
 public:
  CObjectPropertiesAdapter(CWnd* parent, CLayer* layer, std::int32_t record, int flag)
      : m_dlg(parent, layer, record, flag != 0) {}
  // The editable argument is left at its default, so new rows that come through this interface are
  // read-only.
  void SetAttribute(const CString& label, const CString& value, int id) override {
    m_dlg.SetAttribute(label, value, id);
  }
  void LoadRecord(const CString& tablePath, int recordNumber) override { m_dlg.LoadRecord(tablePath, recordNumber); }
  int DoModal() override { return static_cast<int>(m_dlg.DoModal()); }

 private:
  CPropertiesDlg m_dlg;
};

}  // namespace

// Added rows and table fields share one id space: a key with id 3 finds the row of field 3 if that
// row comes first, while id -1 falls back to the name.
CAttributeRow* CAttributeRowList::Find(const CAttributeRow& key) {
  for (CAttributeRow& row : m_rows)
    if (key.id == -1 ? row.name == key.name : row.id == key.id) return &row;
  return nullptr;
}

BEGIN_MESSAGE_MAP(CPropertiesDlg, CCeDialog)
  ON_MESSAGE(kSheetCellTapped, OnCellTapped)
END_MESSAGE_MAP()

CPropertiesDlg::CPropertiesDlg(CWnd* parent, CLayer* layer, std::int32_t record, bool focus)
    : CCeDialog(IDD_PROPERTIES, parent), m_layer(layer), m_record(record), m_focus(focus) {
  SetTemplate(&kPropertiesTemplate);
  CreateArialFont(m_font, 16);
  if (m_layer) m_tablePath = m_layer->GetAttributeFileName();
  // The record's rows are loaded here so that later SetAttribute calls, which add at the head, end
  // up above them.
  LoadRows(m_tablePath, m_record, true);
}

CPropertiesDlg::~CPropertiesDlg() { m_rows.RemoveAll(); }

// New rows go to the head, so adding A and then B shows B above A. Their field stays -1, which
// makes OnOK pass over them even when editable is true.
void CPropertiesDlg::SetAttribute(const CString& name, const CString& value, int id, bool editable) {
  CAttributeRow row;
  row.id = id;
  row.name = name;
  row.text = value;
  row.editable = editable;
  if (CAttributeRow* there = m_rows.Find(row)) {
    there->name = name;
    there->text = value;
    return;
  }
  m_rows.AddHead(row);
}

// Rows of another table are shown only: they are no fields of the edited record.
void CPropertiesDlg::LoadRecord(const CString& tablePath, int recordNumber) { LoadRows(tablePath, recordNumber, false); }

// Adds no rows at all when the path is empty, the record number is below 1, or the table or record
// can't be opened. Field and record numbers are 1-based.
void CPropertiesDlg::LoadRows(const CString& tablePath, int recordNumber, bool editable) {
  if (tablePath.IsEmpty() || recordNumber < 1) return;
  CDbfFile table(tablePath);
  if (!table.IsReady() || !table.GoToRecord(static_cast<DWORD>(recordNumber))) return;
  const bool ownRecord = editable;
  const int fields = table.GetFieldCount();
  for (int field = 1; field <= fields; ++field) {
    int type = 0;
    table.GetFieldType(field, type);
    CAttributeRow row;
    row.id = field;
    // A row of another table must not carry its field number here, or OnOK would write its value
    // into the same-numbered field of the edited record.
    row.field = ownRecord ? field : -1;
    table.GetFieldLength(field, row.length);
    row.editable = editable;
    // Fields of other types, such as logical or memo, get no row; their content is left alone on
    // OK.
    if (type == DBF_CHARACTER)
      row.kind = kAttributeText;
    else if (type == DBF_NUMERIC)
      row.kind = kAttributeNumber;
    else if (type == DBF_DATE)
      row.kind = kAttributeDate;
    else
      continue;
    table.GetFieldName(field, row.name);
    // The leading backslash is a marker for a pick list and is removed from the shown name even
    // when no such list exists; the row then stays plain text.
    if (row.name.GetLength() > 0 && row.name[0] == u'\\') {
      row.name = row.name.Mid(1);
      // The pick-list store finds its lists without regard to case, so a field
      // written "\crop" shows the list Crop rather than a plain text cell.
      CChoiceLists* lists = GetChoiceLists();
      if (row.kind == kAttributeText && lists && lists->HasList(row.name)) row.kind = kAttributePickList;
    }
    // The special names are tested after the backslash is gone and only on character fields.
    // Translating the name is harmless for saving, since OnOK addresses the field by number.
    if (row.kind == kAttributeText && row.name == u"__SAMPLEID") {
      row.kind = kAttributeSampleId;
      row.name = Tr(u"#10048780:SampleID");
    } else if (row.kind == kAttributeText && row.name == u"__IMAGE") {
      row.kind = kAttributeImage;
      row.name = Tr(u"#10054347:Image");
      // Read-only blocks typing in the cell only. The name still changes through the image dialog
      // in OnCellTapped, and OnOK saves it because the row keeps its field number.
      row.editable = false;
    }
    if (row.kind == kAttributeNumber) {
      table.GetNumber(field, row.number);
    } else if (row.kind == kAttributeDate) {
      table.GetDate(field, row.date);
      // An empty date opens as the current time. For the edited record this value is written on OK
      // even if the user never touched the cell.
      if (row.date == 0) row.date = platform::UtcNow();
    } else {
      table.GetString(field, row.text);
      // 254 characters is the customary upper limit of a dBASE character field.
      row.text = row.text.Left(254);
    }
    // Clearing m_focus lets just one row take the flag. Date and image rows are passed over, so
    // with fields date, text, number the text row gets it.
    if (m_focus && editable && row.kind != kAttributeDate && row.kind != kAttributeImage) {
      row.initialFocus = true;
      m_focus = false;
    }
    // With the mapping module off, only sample id rows are kept. Grid lines and field numbers then
    // differ, which is why each row carries its own field.
    if (IsAttributeMappingModuleOn() || row.kind == kAttributeSampleId) m_rows.AddTail(row);
  }
}

// Counts through the list, as the rows have no index of their own; gives null for a line past the
// end.
CAttributeRow* CPropertiesDlg::RowOf(int gridRow) {
  int index = 0;
  for (CAttributeRow& row : m_rows)
    if (index++ == gridRow) return &row;
  return nullptr;
}

void CPropertiesDlg::FillGrid() {
  m_grid.SetSize(m_rows.GetCount(), 2);
  int r = 0;
  CChoiceLists* lists = GetChoiceLists();
  for (CAttributeRow& row : m_rows) {
    m_grid.SetCellType(r, 0, kCellText, 64);
    m_grid.SetCellString(r, 0, row.name, false);
    m_grid.SetCellReadOnly(r, 0, true);
    m_grid.SetCellBackColour(r, 0, kGrey);
    switch (row.kind) {
      case kAttributeNumber:
        m_grid.SetCellType(r, 1, kCellNumber, 64);
        m_grid.SetCellNumber(r, 1, row.number, false);
        break;
      case kAttributeDate:
        m_grid.SetCellType(r, 1, kCellDate, 64);
        m_grid.SetCellDate(r, 1, &row.date, false);
        break;
      case kAttributePickList: {
        const bool typable = !lists || lists->IsTypable(row.name);
        // Without a list store the cell accepts typed text, so the value can still be edited
        // although there is nothing to choose from.
        m_grid.SetCellType(r, 1, typable ? kCellChoiceOrText : kCellChoice, std::max(row.length, 1));
        row.choices = m_grid.NewChoiceList();
        // For the values A, B, C the loop below adds C with code 0, B with 1 and A with 2, so the
        // list reads A, B, C again.
        const std::vector<CString> values = lists ? lists->ReadList(row.name) : std::vector<CString>{};
        // The choice list keeps the last entry added first.
        for (auto it = values.rbegin(); it != values.rend(); ++it)
          row.choices->AddEntry(it->GetString(), static_cast<std::int32_t>(it - values.rbegin()));
        m_grid.SetCellChoiceList(r, 1, row.choices);
        m_grid.SetCellString(r, 1, row.text, false);
        break;
      }
      case kAttributeImage:
        m_grid.SetCellType(r, 1, kCellText, std::max(row.length, 1));
        m_grid.SetCellString(r, 1, row.text.IsEmpty() ? Tr(kSetImage) : row.text, false);
        break;
      default:
        m_grid.SetCellType(r, 1, kCellText, std::max(row.length, 1));
        m_grid.SetCellString(r, 1, row.text, false);
        break;
    }
    // The row that took the first focus takes the current cell whatever its
    // kind, so a record whose first editable field is a number or a pick list
    // still opens on that field.
    if (row.initialFocus) {
      // Only noted here; OnInitDialog moves the current cell once the grid has its final size and
      // columns.
      m_startRow = r;
      m_startColumn = 1;
    }
    m_grid.SetCellReadOnly(r, 1, !row.editable);
    m_grid.SetCellBackColour(r, 1, row.editable ? kWhite : kGrey);
    ++r;
  }
}

BOOL CPropertiesDlg::OnInitDialog() {
  CCeDialog::OnInitDialog();
  ShowFullScreen(TRUE);
  StretchTemplateToClient(this, kPropertiesTemplate, GetSystemMetrics(SM_CYCAPTION));
  CRect r;
  // The template's static control only marks the grid's place. It is destroyed after its rectangle
  // is read, because the grid is created under the same control id.
  if (CWnd* place = GetDlgItem(IDC_PROPERTIES_GRID)) {
    place->GetWindowRect(&r);
    ScreenToClient(&r);
    place->DestroyWindow();
  }
  // The grid ends above the OK and Cancel buttons (and the command bar, while shown).
  int bottom = GetFreeClientBottom();
  for (CImageButton* button : {&OkButton(), &CancelButton()}) {
    if (!button->GetSafeHwnd()) continue;
    CRect b;
    button->GetWindowRect(&b);
    ScreenToClient(&b);
    bottom = std::min(bottom, static_cast<int>(b.top) - 4);
  }
  // Keeps the grid at least one pixel high when the buttons or the command bar leave no room.
  r.bottom = std::max(r.top + 1, std::min(r.bottom, static_cast<LONG>(bottom)));
  m_grid.Create(WS_CHILD | WS_VISIBLE | WS_BORDER, r.left, r.top, r.right, r.bottom, this, IDC_PROPERTIES_GRID);
  m_grid.SetOwnerWindow(this);
  m_grid.ShowHorzScrollBar(false);
  m_grid.ShowVertScrollBar(true);
  FillGrid();
  m_grid.SetCellFont(-1, -1, static_cast<HFONT>(m_font.GetSafeHandle()));
  CRect client;
  m_grid.GetClientRect(&client);
  // At least 1, since the next line divides by it.
  const int rowHeight = std::max(1, m_grid.GetRowHeight(0));
  const int page = std::max(1, static_cast<int>(client.Height()) / rowHeight);
  m_grid.SetVertPageSize(page);
  // The range ends where the last row reaches the bottom of the page. With a client height of 200
  // and rows of 20 the page is 10, so 14 rows give 0 to 4 and 6 rows give 0 to 0.
  m_grid.SetVertScrollRange(0, std::max(0, m_grid.GetRowCount() - page));
  const int vbar = GetSystemMetrics(SM_CXVSCROLL);
  m_grid.SetColumnWidth(0, kNameColumnWidth, false);
  // The value column takes what the name column and scroll bar leave: 240 wide with a bar of 13
  // gives 127, and never less than 20.
  m_grid.SetColumnWidth(1, std::max(20, static_cast<int>(client.Width()) - vbar - kNameColumnWidth), false);
  m_grid.EnsureCellVisible(0, 0);
  if (m_startRow >= 0) {
    m_grid.SetCurrentCell(m_startRow, m_startColumn);
    m_grid.SetFocus();
    // FALSE tells the dialog manager that the focus is already set; TRUE would let it move the
    // focus to its default control.
    return FALSE;
  }
  return TRUE;
}

// The low word of cell is the grid row; the rest is ignored, so a tap on the name works as well as
// one on the value. The new name goes into the grid only and reaches the record in OnOK, so Cancel
// leaves the record unchanged.
LRESULT CPropertiesDlg::OnCellTapped(WPARAM, LPARAM cell) {
  const int gridRow = static_cast<int>(cell & 0xFFFF);
  CAttributeRow* row = RowOf(gridRow);
  if (!row || row->kind != kAttributeImage) return 0;
  CString name;
  m_grid.GetCellString(gridRow, 1, name, false);
  if (name == Tr(kSetImage)) name.Empty();
  CImageDlg dlg(this, name, m_layer, false);
  if (dlg.DoModal() == IDOK) m_grid.SetCellString(gridRow, 1, name.IsEmpty() ? Tr(kSetImage) : name, true);
  return 0;
}

// Gives false when there is no sample id field, the setting is off or the id is empty. Deleted
// records and the edited record itself don't count, and case is ignored, so "ab1" clashes with
// "AB1". The search moves the table's current record.
bool CPropertiesDlg::SampleIdTaken(CDbfFile& table) {
  int gridRow = 0;
  CAttributeRow* sample = nullptr;
  for (CAttributeRow& row : m_rows) {
    if (row.kind == kAttributeSampleId) {
      sample = &row;
      break;
    }
    ++gridRow;
  }
  if (!sample || sample->field < 1 || !GetAppSettings()->m_logging.m_UniqueSampleID) return false;
  CString id;
  m_grid.GetCellString(gridRow, 1, id, true);
  if (id.IsEmpty() || !table.FirstActiveRecord()) return false;
  const DWORD count = table.GetRecordCount();
  for (DWORD record = 2; record <= count; ++record) {
    if (static_cast<std::int32_t>(record) == m_record) continue;
    if (!table.GoToRecord(record) || table.IsRecordDeleted()) continue;
    CString other;
    if (table.GetString(sample->field, other) && other.CompareNoCase(id) == 0) return true;
  }
  return false;
}

void CPropertiesDlg::OnOK() {
  // Must come first: the text still being typed would otherwise be missing from the cells read
  // below.
  m_grid.CommitCurrentEdit(true);
  std::unique_ptr<CDbfFile> table;
  // Record 0 opens the table for the uniqueness check but is not written, as writing needs a
  // record of 1 or more.
  if (!m_tablePath.IsEmpty() && m_record >= 0) {
    table = std::make_unique<CDbfFile>(m_tablePath);
    if (!table->IsReady()) table.reset();
  }
  if (table && SampleIdTaken(*table)) {
    ::MessageBoxW(GetSafeHwnd(), TranslateText(u"#10007000:Sample ID is not unique."),
                  TranslateText(u"#10048780:SampleID"), MB_OK | MB_ICONINFORMATION);
    // The dialog stays open with the user's entries, and nothing has been written yet.
    return;
  }
  // SampleIdTaken may have left the table on another record, so the edited one has to be selected
  // again before the Put calls.
  const bool write = table && m_record >= 1 && table->GoToRecord(static_cast<DWORD>(m_record));
  CChoiceLists* lists = GetChoiceLists();
  int gridRow = 0;
  for (CAttributeRow& row : m_rows) {
    // Counted before the skip below, so rows without a field still use up their grid line and the
    // two stay in step.
    const int r = gridRow++;
    if (row.field < 1) continue;
    switch (row.kind) {
      case kAttributeNumber:
        m_grid.GetCellNumber(r, 1, row.number, true);
        if (write) table->PutNumber(row.field, row.number);
        break;
      case kAttributeDate:
        m_grid.GetCellDate(r, 1, row.date, true);
        if (write) table->PutDate(row.field, row.date);
        break;
      default:
        m_grid.GetCellString(r, 1, row.text, true);
        if (row.kind == kAttributeImage && row.text == Tr(kSetImage)) row.text.Empty();
        if (write) table->PutText(row.field, row.text.GetString());
        // A typed value that is not in its list yet is added for next time, even when no record is
        // written. The comparison is case-sensitive, so "wheat" counts as new beside "Wheat".
        if (row.kind == kAttributePickList && lists && !row.text.IsEmpty()) {
          const std::vector<CString> values = lists->ReadList(row.name);
          if (std::find(values.begin(), values.end(), row.text) == values.end()) lists->WriteEntry(row.name, row.text);
        }
        break;
    }
  }
  if (write) table->UpdateRecord(static_cast<DWORD>(m_record));
  table.reset();
  EndDialog(IDOK);
}

int EditLoggedAttributes(CWnd* parent, CLayer& layer, CMapObject& object) {
  CPropertiesDlg dlg(parent, &layer, object.recordId, true);
  return static_cast<int>(dlg.DoModal());
}

// Each service set is read, changed in one member and set again, so that services installed by
// others survive.
void InstallPropertiesDialog() {
  InstallScope scope("InstallPropertiesDialog");
  SetPropertiesDlgFactory([](CWnd* parent, CLayer* layer, std::int32_t record, int flag) {
    return std::unique_ptr<CObjectPropertiesDlg>(new CObjectPropertiesAdapter(parent, layer, record, flag));
  });
  LogLayerServices services = GetLogLayerServices();
  services.editAttributes = [](CLogLayer& layer, CMapObject& object) {
    EditLoggedAttributes(GetMessageOwner(), layer, object);
  };
  SetLogLayerServices(services);
  // The photo point: the camera at once, and the picture's name on OK.
  LogControllerServices logging = GetLogControllerServices();
  logging.runImageDialog = [](CWnd* owner, CLogLayer& layer, CString& imageFile) {
    imageFile.Empty();
    CImageDlg dlg(owner, imageFile, &layer, true);
    // OK without a picture counts as no photo, so the caller gets true only together with a file
    // name.
    return dlg.DoModal() == IDOK && !imageFile.IsEmpty();
  };
  SetLogControllerServices(std::move(logging));
}

// Clears just the hooks set by InstallPropertiesDialog and leaves the other services in place.
void RemovePropertiesDialog() {
  SetPropertiesDlgFactory(nullptr);
  LogLayerServices services = GetLogLayerServices();
  services.editAttributes = nullptr;
  SetLogLayerServices(services);
  LogControllerServices logging = GetLogControllerServices();
  logging.runImageDialog = nullptr;
  SetLogControllerServices(std::move(logging));
}
