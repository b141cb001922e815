/*
 * Lets the user pick, photograph, view or remove the picture of an attribute, and stores the
 * picture's plain file name as the attribute's value. The dialog hosts a picture box that owns the
 * loaded bitmap and its path; a tap on the box opens a full-screen viewer that borrows the same
 * bitmap. The viewer therefore has to go before the bitmap is freed. Nothing reaches the caller's
 * name until OnOK has found the file and, when the layer gives a folder, made sure that a file of
 * that name is there. The end of the code writes the camera's presence to the registry.
 */
#include "exchange/attributes/image_dlg.h"

#include <algorithm>
#include <string>

#include "foundation/hooks/hook_slot.h"
#include "foundation/settings/accessors.h"
#include "foundation/settings/folders.h"
#include "foundation/text/file_utils.h"
#include "foundation/text/time_utils.h"
#include "foundation/text/translate.h"
#include "foundation/text/ui_colours.h"
#include "foundation/ui/artwork.h"
#include "foundation/ui/bitmap_image.h"
#include "foundation/ui/file_browser_dialog.h"
#include "mapdoc/layers/layer.h"
#include "mapdoc/layers/map_document.h"
#include "platform/camera.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/gdi/image.h"
#include "platform/registry.h"
#include "foundation/text/tr.h"

namespace {

const DialogTemplate kImageTemplate{
    IDD_IMAGE, u"#10054637:Image", WS_POPUP, 156, 151, u"MS Sans Serif", 8,
    {
        {IDC_IMAGE_BOX, kStatic, SS_BLACKFRAME, u"", 2, 2, 152, 106, 0, true},
        {IDC_IMAGE_CHANGE, kButton, BS_OWNERDRAW | WS_TABSTOP, u"#10054638:Change", 2, 112, 48, 16},
        {IDC_IMAGE_REMOVE, kButton, BS_OWNERDRAW | WS_TABSTOP, u"#10054639:Remove", 54, 112, 48, 16},
        {IDC_IMAGE_CAMERA, kButton, BS_OWNERDRAW | WS_TABSTOP, u"#10054640:Camera", 106, 112, 48, 16},
    }};
DialogTemplateRegistrar g_image(kImageTemplate);

// The buttons' pictures, 16 x 16 on light grey (the button face).
constexpr UINT IDB_IMAGE_CHANGE = 2401, IDB_IMAGE_REMOVE = 2402, IDB_IMAGE_CAMERA = 2403;

// The letters in the rows stand for the colours in the table below; '.' is not among them and
// serves as a spacer.
void ButtonPicture(RasterImage& out, std::initializer_list<const char*> rows) {
  out = RasterImage(16, 16, 0xC0C0C0);
  artwork::Draw(out, 0, 0, rows,
                {{'k', 0x000000}, {'y', 0xE0C000}, {'r', 0xC00000}, {'s', 0x808080}, {'w', 0xFFFFFF}, {'b', 0x0040A0}});
}

// An id other than the three pictures of this dialog gives false and leaves the output alone.
bool DrawImageButton(UINT id, RasterImage& out) {
  switch (id) {
    case IDB_IMAGE_CHANGE:  // an open folder
      ButtonPicture(out, {"", "", "", ".kkkk", "kyyyyk", "kyyyyykkkkkkk", "kyyyyyyyyyyyk", "kyykkkkkkkkkkkk", "kyk.yyyyyyyyyk",
              "kykyyyyyyyyyk", "kkyyyyyyyyyk", "kkyyyyyyyyk", "kkkkkkkkkkk"});
      return true;
    case IDB_IMAGE_REMOVE:  // a red cross
      ButtonPicture(out, {"", "", "..rr......rr", "...rr....rr", "....rr..rr", ".....rrrr", "......rr", ".....rrrr",
              "....rr..rr", "...rr....rr", "..rr......rr"});
      return true;
    case IDB_IMAGE_CAMERA:  // a camera
      ButtonPicture(out, {"", "", "", ".....kkkk", "..kkkkkkkkkkkk", ".kssssssssssssk", ".kssskkkkksssk", ".ksskwwwwwkssk",
              ".ksskwbbbwkssk", ".ksskwbbbwkssk", ".ksskwwwwwkssk", ".kssskkkkksssk", ".kssssssssssssk",
              "..kkkkkkkkkkkk"});
      return true;
    default: return false;
  }
}

// The last three characters, without looking for a dot: "a.jpg" gives "jpg", but "a.jpeg" gives
// "peg", which LoadImage does not take for a picture.
CString Ending(const CString& path) { return path.Right(3); }

// The main window is preferred as the owner; the window passed in is used when there is none.
void ShowError(CWnd* owner, const CString& text) {
  CWnd* main = AfxGetMainWnd();
  ::MessageBoxW(main ? main->GetSafeHwnd() : (owner ? owner->GetSafeHwnd() : nullptr), text.GetString(),
                TranslateText(u"#10048838:Error"), MB_OK | MB_ICONSTOP);
}

void DrawFitted(CWnd& wnd, HBITMAP bitmap, int width, int height) {
  // The paint DC is made even when there is no picture: it validates the window, which would
  // otherwise go on getting WM_PAINT.
  CPaintDC dc(&wnd);
  CRect client;
  wnd.GetClientRect(&client);
  // The picture is drawn at the top left and may leave part of the window uncovered, so the whole
  // client area is filled first.
  dc.FillRect(&client, GetBackgroundBrush());
  if (!bitmap || width <= 0 || height <= 0) return;
  const CSize size = FitPicture(width, height, client.Width(), client.Height());
  CDC mem;
  mem.CreateCompatibleDC(&dc);
  HGDIOBJ old = mem.SelectObject(bitmap);
  dc.StretchBlt(0, 0, size.cx, size.cy, &mem, 0, 0, width, height, SRCCOPY);
  // The bitmap must leave the DC again, since GDI does not delete a bitmap that is still selected
  // and FreeBitmap relies on deleting it.
  mem.SelectObject(old);
}

}  // namespace

// Shrinks to fit with the proportions kept and never enlarges. For 800 x 800 in 200 x 100 the
// width gives 0.25, at which the height of 200 is still too much, so the scale becomes 0.125 and
// the result 100 x 100. The second scale is smaller than the first, so the width still fits.
CSize FitPicture(int width, int height, int clientWidth, int clientHeight) {
  if (width <= 0 || height <= 0) return CSize(0, 0);
  double scale = 1.0;
  if (width > clientWidth) scale = static_cast<double>(clientWidth) / width;
  if (scale * height > clientHeight) scale = static_cast<double>(clientHeight) / height;
  return CSize(static_cast<int>(width * scale), static_cast<int>(height * scale));
}

// Cuts after the last separator of either kind: "a\b/c.jpg" gives "c.jpg", a name without one
// stays whole, and a path that ends in one gives an empty name.
CString PlainImageName(const CString& name) {
  int cut = -1;
  for (int i = 0; i < name.GetLength(); ++i)
    if (name[i] == u'\\' || name[i] == u'/') cut = i;
  CString plain = name.Mid(cut + 1);
  // These two name a folder, not a file in it, so they count as no name.
  if (plain == u"." || plain == u"..") plain.Empty();
  return plain;
}

// The layer's base name serves as the path of its image folder; without a layer the result is
// empty, which OnOK takes as no folder to copy into.
CString ImageFolderOf(CLayer* layer) { return layer ? layer->GetBaseName() : CString(); }

CString NextPhotoName(const CString& folder) {
  const CString stamp = FormatDateStamp(platform::UtcNow());
  CString name = stamp;
  // The first name has no number. When the stamp's .jpg and its _2.jpg both exist, the loop ends
  // with _3. The file is not created here, so the name is free only at the time of the test.
  for (int n = 2; FileExists(JoinPath(folder.GetString(), (name + u".jpg").GetString()).GetString()); ++n)
    name.Format(u"%s_%d", stamp.GetString(), n);
  return name + u".jpg";
}

// ---- the full-screen viewer --------------------------------------------------------------

BEGIN_MESSAGE_MAP(CImageViewWnd, CWnd)
  ON_WM_PAINT()
  ON_WM_LBUTTONUP()
  ON_WM_CLOSE()
END_MESSAGE_MAP()

bool CImageViewWnd::Show(const CString& caption, HBITMAP bitmap, int width, int height) {
  m_bitmap = bitmap;
  m_width = width;
  m_height = height;
  // The window is made on the first call and reused later; the caption is set only when it is
  // made. That fits CImageBox, which drops the viewer whenever it loads or clears a picture.
  if (!GetSafeHwnd()) {
    const LPCWSTR windowClass = AfxRegisterWndClass(0, nullptr, GetBackgroundBrush()->GetSafeHandle());
    const RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (!CreateEx(WS_EX_TOPMOST, windowClass, caption.GetString(), WS_POPUP | WS_CAPTION | WS_SYSMENU, screen,
                  nullptr, 0))
      return false;
  }
  ShowWindow(SW_SHOW);
  SetForegroundWindow();
  Invalidate();
  return true;
}

void CImageViewWnd::OnPaint() { DrawFitted(*this, m_bitmap, m_width, m_height); }
void CImageViewWnd::OnLButtonUp(UINT, CPoint) { ShowWindow(SW_HIDE); }
// Hiding in place of the default destroying keeps the window for the next Show.
void CImageViewWnd::OnClose() { ShowWindow(SW_HIDE); }

// ---- the picture box ------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CImageBox, CWnd)
  ON_WM_PAINT()
  ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

CImageBox::~CImageBox() {
  // The viewer paints from this box's bitmap, so it goes first.
  DropViewer();
  FreeBitmap();
}

void CImageBox::FreeBitmap() {
  if (m_bitmap) ::DeleteObject(m_bitmap);
  m_bitmap = nullptr;
  m_width = m_height = 0;
}

void CImageBox::DropViewer() {
  if (m_viewer && m_viewer->GetSafeHwnd()) m_viewer->DestroyWindow();
  m_viewer.reset();
}

// An empty path keeps the present picture and path and just drops the viewer.
void CImageBox::LoadImage(const CString& path) {
  DropViewer();
  if (!path.IsEmpty()) {
    const CString ending = Ending(path);
    if (ending.CompareNoCase(u"jpg") == 0) {
      LoadJpeg(path);
    } else if (ending.CompareNoCase(u"bmp") == 0) {
      LoadBmp(path);
    } else {
      FreeBitmap();
    }
    // The path is kept even when no picture could be loaded, so that the dialog still has a name
    // to check and report in OnOK.
    m_path = path;
  }
  // The box may be loaded before its window exists.
  if (GetSafeHwnd()) Invalidate();
}

void CImageBox::Clear() {
  DropViewer();
  FreeBitmap();
  m_path.Empty();
  if (GetSafeHwnd()) Invalidate();
}

void CImageBox::LoadJpeg(const CString& path) {
  // The old picture goes first, so a failed load leaves the box empty and not showing the previous
  // file.
  FreeBitmap();
  std::string bytes;
  if (!platform::ReadWholeFile(path, bytes)) {
    CString text;
    text.Format(TranslateText(u"#10048837:Could not find the file: %s"), path.GetString());
    ShowError(this, text);
    return;
  }
  platform::Image image;
  // Unlike an unreadable file, one that cannot be decoded is passed over without a message.
  if (!platform::DecodeJpeg(bytes, image, nullptr)) return;
  m_bitmap = platform::BitmapFromImage(image);
  if (m_bitmap) {
    m_width = image.width;
    m_height = image.height;
  }
}

void CImageBox::LoadBmp(const CString& path) {
  FreeBitmap();
  m_bitmap = LoadBmpFile(path.GetString());
  BITMAP info{};
  // The size comes from the bitmap itself. If it cannot be had it stays 0 x 0 and DrawFitted
  // paints just the background.
  if (m_bitmap && ::GetObjectW(m_bitmap, sizeof info, &info)) {
    m_width = info.bmWidth;
    m_height = info.bmHeight;
  }
}

void CImageBox::Browse() {
  CString filter;
  filter.Format(u"%s (*.bmp;*.jpg)|*.bmp;*.jpg|", TranslateText(u"#10003014:Image Files"));
  // The file dialog's filter wants its parts separated by null characters. They are put in after
  // Format, because a null inside the format text would end it early.
  filter.Replace(u'|', u'\0');
  CString chosen;
  CFileBrowserDialog browser(GetParent(), true, &chosen, filter, GetMyDocumentsFolder());
  if (browser.DoModal() == IDOK && !chosen.IsEmpty()) LoadImage(chosen);
}

void CImageBox::TakePhoto(const CString& folder) {
  CameraCaptureRequest request;
  request.owner = GetParent() ? GetParent()->GetSafeHwnd() : nullptr;
  request.initialFolder = folder;
  request.defaultName = NextPhotoName(folder);
  request.title = Tr(u"#10054428:Acquire Image");
  request.stillQuality = 0;
  request.videoTypes = 0xFFFF;
  request.width = request.height = 0;
  request.videoTimeLimit = 0;
  request.mode = 0;
  // A cancelled or failed capture leaves the present picture as it was.
  if (platform::CameraCapture(&request) == platform::kCameraOk && !request.resultPath.IsEmpty()) LoadImage(request.resultPath);
  if (CWnd* main = AfxGetMainWnd()) main->SetForegroundWindow();
}

void CImageBox::OnPaint() { DrawFitted(*this, m_bitmap, m_width, m_height); }

void CImageBox::OnLButtonUp(UINT, CPoint) {
  if (!m_bitmap) return;
  // The viewer is made on the first tap and kept until the picture changes.
  if (!m_viewer) m_viewer = std::make_unique<CImageViewWnd>();
  m_viewer->Show(m_path, m_bitmap, m_width, m_height);
}

// ---- the dialog -----------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CImageDlg, CCeDialog)
  ON_BN_CLICKED(IDC_IMAGE_CHANGE, OnChange)
  ON_BN_CLICKED(IDC_IMAGE_REMOVE, OnRemove)
  ON_BN_CLICKED(IDC_IMAGE_CAMERA, OnCamera)
  ON_MESSAGE(WM_IMAGE_CAMERA_AT_START, OnCameraAtStart)
END_MESSAGE_MAP()

CImageDlg::CImageDlg(CWnd* parent, CString& name, CLayer* layer, bool cameraAtStart)
    : CCeDialog(IDD_IMAGE, parent), m_name(name), m_layer(layer), m_cameraAtStart(cameraAtStart) {
  SetTemplate(&kImageTemplate);
}

BOOL CImageDlg::OnInitDialog() {
  CCeDialog::OnInitDialog();
  StretchTemplateAboveButtons(this, kImageTemplate, GetSystemMetrics(SM_CYCAPTION));
  // Without a layer the folder stays empty.
  if (m_layer) m_folder = ImageFolderOf(m_layer);
  const CString plain = PlainImageName(m_name);
  if (!plain.IsEmpty()) m_path = JoinPath(m_folder.GetString(), plain.GetString());
  CRect r;
  // The static control in the template only marks the place. Its rectangle is taken over in client
  // coordinates, and it is destroyed before the real box is created under the same id.
  if (CWnd* place = GetDlgItem(IDC_IMAGE_BOX)) {
    place->GetWindowRect(&r);
    ScreenToClient(&r);
    place->DestroyWindow();
  }
  m_box.CreateEx(0, AfxRegisterWndClass(CS_HREDRAW | CS_VREDRAW), u"", WS_CHILD | WS_VISIBLE, r, this, IDC_IMAGE_BOX);
  m_box.LoadImage(m_path);
  // The static makes the provider register once per run of the program, however often the dialog
  // is opened.
  static const bool added = (AddBitmapResourceProvider(DrawImageButton), true);
  (void)added;
  const struct {
    UINT id, picture;
    const char16_t* name;
  } buttons[3] = {{IDC_IMAGE_CHANGE, IDB_IMAGE_CHANGE, u"IDB_IMAGE_CHANGE"},
                  {IDC_IMAGE_REMOVE, IDB_IMAGE_REMOVE, u"IDB_IMAGE_REMOVE"},
                  {IDC_IMAGE_CAMERA, IDB_IMAGE_CAMERA, u"IDB_IMAGE_CAMERA"}};
  for (int i = 0; i < 3; ++i) {
    CString caption;
    if (CWnd* control = GetDlgItem(buttons[i].id)) control->GetWindowText(caption);
    if (!m_buttons[i].SubclassDlgItem(buttons[i].id, this)) continue;
    m_buttons[i].SetImage(buttons[i].picture, buttons[i].name, 0);
    m_buttons[i].SetText(caption);  // the picture with its caption beside it
  }
  UpdateButtons();
  // Posted and not called, so that the camera starts from the message loop after this method has
  // finished setting up the dialog.
  if (m_cameraAtStart) PostMessage(WM_IMAGE_CAMERA_AT_START, 0, 0);
  return TRUE;
}

// Has to be called after each change of the picture, as Remove depends on the box having a path.
void CImageDlg::UpdateButtons() {
  if (CWnd* remove = GetDlgItem(IDC_IMAGE_REMOVE)) remove->EnableWindow(m_box.GetPath().IsEmpty() ? FALSE : TRUE);
  if (CWnd* camera = GetDlgItem(IDC_IMAGE_CAMERA)) camera->ShowWindow(platform::IsCameraPresent() ? SW_SHOW : SW_HIDE);
}

void CImageDlg::OnChange() {
  m_box.Browse();
  UpdateButtons();
}

void CImageDlg::OnRemove() {
  m_box.Clear();
  UpdateButtons();
}

void CImageDlg::OnCamera() {
  CString folder;
  CMapDocument* document = GetMapDocument();
  // The photo goes into the folder of the active log layer, which need not be the layer of this
  // dialog; OnOK copies it over when the folders differ. The folder is made beforehand so that the
  // camera can save there.
  if (CLayer* log = document ? document->GetActiveLogLayer() : nullptr) {
    folder = ImageFolderOf(log);
    platform::CreateDeviceFolders(folder.view());
  } else {
    folder = GetMyDocumentsFolder();
  }
  m_box.TakePhoto(folder);
  UpdateButtons();
}

LRESULT CImageDlg::OnCameraAtStart(WPARAM, LPARAM) {
  OnCamera();
  return 0;
}

void CImageDlg::OnOK() {
  m_path = m_box.GetPath();
  // OK after Remove ends here: the attribute gets an empty name.
  if (m_path.IsEmpty()) {
    m_name.Empty();
    EndDialog(IDOK);
    return;
  }
  // A picture that is not there, or that cannot be put into the image folder,
  // is reported and the attribute keeps its name.
  if (!FileExists(m_path.GetString())) {
    CString text;
    text.Format(TranslateText(u"#10048837:Could not find the file: %s"), m_path.GetString());
    ShowError(this, text);
    return;
  }
  const CString name = PlainImageName(m_path);
  if (!m_folder.IsEmpty()) {
    const CString target = JoinPath(m_folder.GetString(), name.GetString());
    const bool there = FileExists(target.GetString());
    // A file already in the folder under that name is used as it stands, which also covers a
    // picture chosen from the folder itself. Otherwise the folder is made before the copy, and
    // TRUE makes CopyFileW fail rather than overwrite.
    if (!there && (!platform::CreateDeviceFolders(m_folder.view()) ||
                   !::CopyFileW(m_path.GetString(), target.GetString(), TRUE))) {
      CString text;
      text.Format(u"The picture could not be copied into %s.", m_folder.GetString());
      ShowError(this, text);
      return;
    }
  }
  // Only the plain name is kept; OnInitDialog joins it to the layer's folder again. A failure
  // above returns without EndDialog, so the dialog stays open.
  m_name = name;
  EndDialog(IDOK);
}

void PublishCameraState() {
  InstallScope scope("PublishCameraState");
  HKEY key = nullptr;
  DWORD disposition = 0;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"System\\State\\Hardware", 0, nullptr, 0, 0, nullptr, &key,
                      &disposition) != ERROR_SUCCESS)
    return;
  // Both values get the same number, 1 with a camera and 0 without, as found at the time of the
  // call.
  const DWORD present = platform::IsCameraPresent() ? 1 : 0;
  for (const char16_t* name : {u"Camera", u"CameraEnabled"})
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&present), sizeof present);
  RegCloseKey(key);
}
