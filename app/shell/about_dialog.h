// The About dialog (the edition's About picture, the program name in the
// caption, a hidden button that exports the settings) and the batch file
// viewer, which shows a ".pmb" file so the user can confirm it before it runs.
#pragma once

#include "foundation/ui/ce_dialog.h"
#include "foundation/ui/keyboard_dialog.h"
#include "platform/ui/controls.h"

constexpr UINT IDD_ABOUTBOX = 1342;
constexpr UINT IDC_ABOUT_PICTURE = 101;
constexpr UINT IDC_ABOUT_EXPORT = 10001;
constexpr UINT IDD_PMB_VIEWER = 1389;
constexpr UINT IDC_PMB_TEXT = 1318;

class CAboutDlg : public CCeDialog {
 public:
  explicit CAboutDlg(CWnd* parent);
  ~CAboutDlg() override;
  BOOL OnInitDialog() override;
  HBITMAP GetPicture() const { return m_picture; }

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void OnExportSettings();
  DECLARE_MESSAGE_MAP()

 private:
  CStatic m_pictureControl;
  HBITMAP m_picture = nullptr;
};

class CPmbViewerDlg : public CCeDialog {
 public:
  CPmbViewerDlg(CWnd* parent, const CString& path);
  BOOL OnInitDialog() override;
  void LoadFile();
  const CString& GetText() const { return m_text; }

 protected:
  void DoDataExchange(CDataExchange* dx) override;

 private:
  CString m_path;
  CKeyboardEdit m_edit;
  CString m_text;
};
