// Image attachments: a map object's image attribute names a picture file in
// its layer's image folder (the layer file's path without its extension).
// CImageDlg shows the attached picture and lets the user choose another file,
// remove it or take a photo; on OK the picture is copied into the image folder
// and its file name handed back. A tap on the picture shows it full screen.
#pragma once

#include "foundation/ui/ce_dialog.h"
#include "foundation/ui/image_button.h"
#include "platform/window.h"

class CLayer;

constexpr UINT IDD_IMAGE = 4119;
constexpr int IDC_IMAGE_BOX = 4000;
constexpr int IDC_IMAGE_CHANGE = 201;
constexpr int IDC_IMAGE_REMOVE = 202;
constexpr int IDC_IMAGE_CAMERA = 203;
// Posted by the dialog to itself to run the camera once it is up.
constexpr UINT WM_IMAGE_CAMERA_AT_START = 0x7E9;

// The size a picture of width x height is drawn at in a client area of
// clientWidth x clientHeight: shrunk to fit, its aspect ratio kept, never enlarged.
CSize FitPicture(int width, int height, int clientWidth, int clientHeight);

// The full-screen view of the picture box's bitmap (borrowed, never freed here).
class CImageViewWnd : public CWnd {
 public:
  bool Show(const CString& caption, HBITMAP bitmap, int width, int height);

 protected:
  void OnPaint();
  void OnLButtonUp(UINT flags, CPoint point);
  void OnClose();
  DECLARE_MESSAGE_MAP()

 private:
  HBITMAP m_bitmap = nullptr;
  int m_width = 0;
  int m_height = 0;
};

class CImageBox : public CWnd {
 public:
  ~CImageBox() override;
  // Drops the viewer; a non-empty path loads a ".jpg" or ".bmp" file and is
  // remembered (another ending shows no picture); then repaints.
  void LoadImage(const CString& path);
  void Clear();
  // The file chooser, from the My Documents folder.
  void Browse();
  // The camera; folder: where the photo goes.
  void TakePhoto(const CString& folder);
  const CString& GetPath() const { return m_path; }
  HBITMAP GetBitmap() const { return m_bitmap; }
  CSize GetBitmapSize() const { return CSize(m_width, m_height); }
  CImageViewWnd* GetViewer() const { return m_viewer.get(); }

 protected:
  void OnPaint();
  void OnLButtonUp(UINT flags, CPoint point);
  DECLARE_MESSAGE_MAP()

 private:
  void FreeBitmap();
  void DropViewer();
  void LoadJpeg(const CString& path);
  void LoadBmp(const CString& path);

  CString m_path;
  HBITMAP m_bitmap = nullptr;
  int m_width = 0;
  int m_height = 0;
  std::unique_ptr<CImageViewWnd> m_viewer;
};

class CImageDlg : public CCeDialog {
 public:
  // name: in, the attached file's name; out after IDOK, the new name (empty
  // when no picture is attached).
  CImageDlg(CWnd* parent, CString& name, CLayer* layer, bool cameraAtStart);
  BOOL OnInitDialog() override;
  void OnOK() override;
  CImageBox& Box() { return m_box; }

 protected:
  void OnChange();
  void OnRemove();
  void OnCamera();
  LRESULT OnCameraAtStart(WPARAM, LPARAM);
  DECLARE_MESSAGE_MAP()

 private:
  void UpdateButtons();

  CString& m_name;
  CLayer* m_layer;
  bool m_cameraAtStart;
  CString m_path;
  CString m_folder;
  CImageBox m_box;
  CImageButton m_buttons[3];  // Change, Remove, Camera
};

// A name from outside as a plain file name inside the image folder: the part
// after the last "\" or "/"; "." and ".." give an empty name.
CString PlainImageName(const CString& name);
// The image folder of a layer: its file path without the extension.
CString ImageFolderOf(CLayer* layer);
// The next free photo name in the folder: "yyyymmdd.jpg", then "yyyymmdd_2.jpg", ...
CString NextPhotoName(const CString& folder);
// Writes whether the machine has a camera into the hardware state of the
// registry ("System\State\Hardware", "Camera" and "CameraEnabled"), where the
// logging controller looks for it before it offers the photo button.
void PublishCameraState();
