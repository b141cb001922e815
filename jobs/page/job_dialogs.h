// The job's smaller dialogs: the Project dialog (data folder and project),
// the Supply Summary of work orders, Change Operation, People, Choose
// Container, and the Time and Weather dialogs of the job page.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "foundation/records/quantity.h"
#include "foundation/text/time_utils.h"
#include "foundation/ui/grid/spreadsheet.h"
#include "foundation/ui/image_button.h"
#include "records/list_dialogs.h"
#include "records/record_kinds.h"

class CWeatherConditions;
class CJobBase;

constexpr UINT IDD_PROJECT = 4054;
constexpr UINT IDD_SUPPLY_SUMMARY = 4114;
constexpr UINT IDD_CHANGE_OPERATION = 4049;
constexpr UINT IDD_PEOPLE = 4035;
constexpr UINT IDD_CHOOSE_CONTAINER = 4059;
constexpr UINT IDD_TIME = 4053;
constexpr UINT IDD_WEATHER = 4042;

// Project dialog: the data folder (edited in place) and the project chosen
// (written on OK). A project is the folder "<name>.prj" of the data folder;
// the name returned is the folder's own name without ".prj".
class CProjectDlg : public CCeDialog {
 public:
  CProjectDlg(CWnd* parent, CString& rootFolder, CString& projectName);
  BOOL OnInitDialog() override;
  void OnOK() override;
  CListBox& Projects() { return m_projects; }
  CComboBox& Folders() { return m_folders; }
  void OnBrowse();
  void OnCreateProject();
  void OnDeleteProject();

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void OnFolderChanged();
  void OnProjectDoubleTap();
  DECLARE_MESSAGE_MAP()

 private:
  void FillFolders();
  void FillProjects();
  void SelectFolder(const CString& path);
  // The folder name (without ".prj") of the selected project; empty for none.
  CString SelectedProjectName() const;

  CString& m_rootFolder;
  CString& m_projectName;
  CComboBox m_folders;
  CListBox m_projects;
  CImageButton m_createButton;  // "Create Project", drawn as the program's big button
  // Item data indexes this. The name returned and deleted is the folder's own
  // name, not its id printed again: "abc.prj" would come back as "00000ABC",
  // a folder that does not exist, so the project could not be opened.
  std::vector<CString> m_folderNames;
};

// Supply Summary: what the named work orders of the current project plan to
// use of each supply, tank mixes counted by their ingredients. The work
// orders are read into a job of the dialog's own over its own copy of the
// project's lists, so an open job and the project's lists are not touched.
class CSupplySummaryDlg : public CCeDialog {
 public:
  CSupplySummaryDlg(CWnd* parent, const std::vector<CString>& workOrders);
  ~CSupplySummaryDlg() override;
  BOOL OnInitDialog() override;
  const std::map<DWORD, double>& GetTotals() const { return m_totals; }
  CSpreadSheet& Grid() { return m_grid; }

  // Adds the loads of the job's current region to the totals.
  static void AddUp(CJobBase& job, std::map<DWORD, double>& totals);

 private:
  std::vector<CString> m_workOrders;
  std::map<DWORD, double> m_totals;
  std::unique_ptr<CResourceLists> m_lists;
  CSpreadSheet m_grid;
  CFont m_font;
  CFont m_boldFont;
};

class CChangeOperationDlg : public CCeDialog {
 public:
  CChangeOperationDlg(CWnd* parent, const CQuantity& startArea, CQuantity* totalArea, const CQuantity& fieldSize);
  BOOL OnInitDialog() override;
  void OnOK() override;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void OnSinceChanged();
  void OnTotalChanged();
  DECLARE_MESSAGE_MAP()

 private:
  CQuantity m_start;
  CQuantity* m_total;
  CQuantity m_fieldSize;
  CKeyboardEdit m_sinceEdit;
  CKeyboardEdit m_totalEdit;
  bool m_filling = false;
};

class CPeopleDlg : public CRecordDialog {
 public:
  CPeopleDlg(CWnd* parent, CPersonRecord& person);
  BOOL OnInitDialog() override;
  void OnOK() override;

 protected:
  void DoDataExchange(CDataExchange* dx) override;

 private:
  CPersonRecord& m_person;
  CKeyboardEdit m_nameEdit;
  CKeyboardEdit m_licenceEdit;
};

class CChooseContainerDlg : public CCeDialog {
 public:
  CChooseContainerDlg(CWnd* parent, CContainerList& containers, CEquipmentContainer** chosen);
  BOOL OnInitDialog() override;
  void OnOK() override;
  CListBox& List() { return m_list; }

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void OnDoubleTap() { OnOK(); }
  DECLARE_MESSAGE_MAP()

 private:
  CContainerList& m_containers;
  CEquipmentContainer** m_chosen;
  CListBox m_list;
};

class CTimeDlg : public CCeDialog {
 public:
  CTimeDlg(CWnd* parent, TimeValue* start, TimeValue* stop);
  BOOL OnInitDialog() override;
  void OnOK() override;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  DECLARE_MESSAGE_MAP()

 private:
  void ShowTime(TimeValue time, int dateId, int hourId, int minuteId, int ampmId);
  bool BuildTime(int dateId, int hour, int minute, int ampmId, TimeValue& out);

  TimeValue* m_startOut;
  TimeValue* m_stopOut;
  TimeValue m_start;
  TimeValue m_stop;
  CString m_pattern;  // the user's locale's time picture: 24-hour when it begins with "H"
  bool m_24Hour = false;
  CKeyboardEdit m_edits[4];
  CComboBox m_startAmPm;
  CComboBox m_stopAmPm;
};

class CWeatherDlg : public CRecordDialog {
 public:
  CWeatherDlg(CWnd* parent, CWeatherConditions& weather, CJobBase* job);
  BOOL OnInitDialog() override;
  void OnOK() override;

 protected:
  void DoDataExchange(CDataExchange* dx) override;

 private:
  CWeatherConditions& m_weather;
  CResourceLists* m_lists;
  CKeyboardEdit m_edits[4];
  CAddEditCombo m_windCombo;
  CAddEditCombo m_skyCombo;
};
