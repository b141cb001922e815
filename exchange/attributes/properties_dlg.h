// CPropertiesDlg: the Properties dialog of one map object. The fields of the
// object's record in its layer's attribute table are shown as typed rows of a
// two-column grid (name, value) below the read-only rows that the object
// computes itself; OK writes the edited values back into the record, adds
// typed pick-list values to their lists and, when the user asks for unique
// sample ids, refuses one that another record already holds.
#pragma once

#include <cstdint>
#include <list>

#include "foundation/text/time_utils.h"
#include "foundation/ui/ce_dialog.h"
#include "foundation/ui/grid/spreadsheet.h"
#include "mapdoc/objects/object_services.h"
#include "platform/gdi/afxgdi.h"

class CDbfFile;
class CLayer;
class CMapObject;
class CLogLayer;

constexpr UINT IDD_PROPERTIES = 1343;
constexpr int IDC_PROPERTIES_GRID = 4000;

// Attribute kinds, as the attribute templates number them.
constexpr int kAttributeText = 1;
constexpr int kAttributeNumber = 2;
constexpr int kAttributeDate = 4;
constexpr int kAttributeImage = 64;
constexpr int kAttributeSampleId = 128;
constexpr int kAttributePickList = 512;

struct CAttributeRow {
  int id = -1;           // the field number, or the caller's id for added rows
  int field = -1;        // 1-based field of the edited record; -1: none
  int kind = kAttributeText;
  int length = 40;       // input limit of the value cell
  bool editable = false;
  bool initialFocus = false;
  CString name;
  CString text;
  double number = 0.0;
  TimeValue date = 0;
  CCellChoiceList* choices = nullptr;  // owned by the grid
};

// Copies of rows in their order. Find: a key row with id -1 matches by equal
// name (case-sensitive), any other key by equal id.
class CAttributeRowList {
 public:
  CAttributeRow& AddHead(const CAttributeRow& row) { return m_rows.emplace_front(row); }
  CAttributeRow& AddTail(const CAttributeRow& row) { return m_rows.emplace_back(row); }
  CAttributeRow* Find(const CAttributeRow& key);
  void RemoveAll() { m_rows.clear(); }
  int GetCount() const { return static_cast<int>(m_rows.size()); }
  std::list<CAttributeRow>::iterator begin() { return m_rows.begin(); }
  std::list<CAttributeRow>::iterator end() { return m_rows.end(); }

 private:
  std::list<CAttributeRow> m_rows;
};

class CPropertiesDlg : public CCeDialog {
 public:
  // Loads the record's rows of the layer's attribute table (none without a
  // layer); focus: the first editable row takes the input when the dialog opens.
  CPropertiesDlg(CWnd* parent, CLayer* layer, std::int32_t record, bool focus);
  ~CPropertiesDlg() override;

  // A read-only text row above the rows there are; a row that matches it
  // (see CAttributeRowList::Find) only takes the new name and text.
  void SetAttribute(const CString& name, const CString& value, int id, bool editable = false);
  // Appends the rows of a record of another table, for display only.
  void LoadRecord(const CString& tablePath, int recordNumber);

  BOOL OnInitDialog() override;
  void OnOK() override;

  CSpreadSheet& Grid() { return m_grid; }
  CAttributeRowList& Rows() { return m_rows; }

 protected:
  LRESULT OnCellTapped(WPARAM, LPARAM cell);
  DECLARE_MESSAGE_MAP()

 private:
  void LoadRows(const CString& tablePath, int recordNumber, bool editable);
  void FillGrid();
  CAttributeRow* RowOf(int gridRow);
  // The sample id is refused when another object record holds it.
  bool SampleIdTaken(CDbfFile& table);

  CSpreadSheet m_grid;
  CAttributeRowList m_rows;
  CFont m_font;
  CLayer* m_layer;
  CString m_tablePath;
  std::int32_t m_record;
  bool m_focus;
  int m_startRow = -1;
  int m_startColumn = -1;
};

// Installs the dialog as the map objects' Properties dialog and as the log
// layer's attribute entry of a logged object, and the Image dialog as the
// logging controller's photo point.
void InstallPropertiesDialog();
void RemovePropertiesDialog();
// The attribute entry of a newly logged object.
int EditLoggedAttributes(CWnd* parent, CLayer& layer, CMapObject& object);
