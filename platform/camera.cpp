/*
 * Takes a still picture from a V4L2 camera and saves it as a JPEG. CameraCapture opens a frame
 * source through OpenCameraFrames, which finds a capture node, loads libv4l2 and negotiates RGB
 * frames. It then runs a modal dialog whose timer polls that source and hands each frame to the
 * preview. The frame on show when the user presses Take is encoded in memory by WriteCameraJpeg
 * and written atomically. The public entry points consult the shared override first, so tests can
 * replace the whole capture or just the frames.
 */
#include "platform/camera.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <jpeglib.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/gdi/afxgdi.h"
#include "platform/gdi/image.h"
#include "platform/ui/dialog.h"

namespace {

// When active, this replaces the machine's camera. A set capture runs instead of the dialog; with
// frames alone the real dialog runs on the frames given.
struct CameraOverride {
  bool active = false;
  bool present = false;
  std::function<int(CameraCaptureRequest&)> capture;
  std::function<std::unique_ptr<platform::CameraFrameSource>(int, int)> frames;
};
CameraOverride& Override() {
  static CameraOverride o;
  return o;
}

// The first video node that captures pictures; empty when there is none.
std::string FindCaptureDevice() {
  // Numbers may have gaps, so a missing or unusable node is skipped and does not end the search.
  for (int i = 0; i < 64; ++i) {
    const std::string node = "/dev/video" + std::to_string(i);
    struct stat st {};
    if (::stat(node.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) continue;
    const int fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    v4l2_capability caps{};
    const bool ok = ::ioctl(fd, VIDIOC_QUERYCAP, &caps) == 0;
    ::close(fd);
    // capabilities describes the whole physical device, while device_caps describes just the node
    // opened. One camera may expose several nodes, some of which capture no pictures, so
    // device_caps is preferred where the driver fills it in.
    const std::uint32_t device = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
    if (ok && (device & V4L2_CAP_VIDEO_CAPTURE)) return node;
  }
  return {};
}

// libv4l2 turns the camera's own formats into RGB and emulates read() for
// cameras that only stream. Loaded by absolute path from the system's
// library folders.
struct V4l2 {
  // Also serves as the loaded flag: LoadV4l2 leaves it set only when all four functions were
  // found, and back at null otherwise, so a later call can try again.
  void* handle = nullptr;
  int (*open)(const char*, int, ...) = nullptr;
  int (*close)(int) = nullptr;
  int (*ioctl)(int, unsigned long, ...) = nullptr;
  ssize_t (*read)(int, void*, size_t) = nullptr;
};

bool LoadV4l2(V4l2& lib) {
  static const char* const kPaths[] = {
      "/usr/lib/x86_64-linux-gnu/libv4l2.so.0", "/usr/lib/aarch64-linux-gnu/libv4l2.so.0",
      "/usr/lib/arm-linux-gnueabihf/libv4l2.so.0", "/usr/lib/i386-linux-gnu/libv4l2.so.0",
      "/usr/lib64/libv4l2.so.0", "/usr/lib/libv4l2.so.0"};
  for (const char* path : kPaths) {
    // RTLD_NOW makes unresolved symbols fail here, where it can be handled, and not at a first
    // call during capture.
    lib.handle = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (lib.handle) break;
  }
  if (!lib.handle) return false;
  lib.open = reinterpret_cast<decltype(lib.open)>(::dlsym(lib.handle, "v4l2_open"));
  lib.close = reinterpret_cast<decltype(lib.close)>(::dlsym(lib.handle, "v4l2_close"));
  lib.ioctl = reinterpret_cast<decltype(lib.ioctl)>(::dlsym(lib.handle, "v4l2_ioctl"));
  lib.read = reinterpret_cast<decltype(lib.read)>(::dlsym(lib.handle, "v4l2_read"));
  if (lib.open && lib.close && lib.ioctl && lib.read) return true;
  ::dlclose(lib.handle);
  lib.handle = nullptr;
  return false;
}

// mgr must stay the first member: libjpeg hands back only a pointer to it, which JpegFailExit
// casts to the whole struct to reach jump.
struct JpegFail {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};
// libjpeg requires that error_exit does not return, and its default ends the process. The jump
// lands in EncodeJpegRgb's setjmp branch, which returns false.
void JpegFailExit(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegFail*>(info->err)->jump, 1); }

// The caller must make sure that rgb holds width * height * 3 bytes, as nothing is checked here.
// out is assigned only after compression has finished.
bool EncodeJpegRgb(const std::vector<unsigned char>& rgb, int width, int height, int quality, std::string& out) {
  jpeg_compress_struct info;
  JpegFail fail;
  std::memset(&fail, 0, sizeof fail);
  info.err = jpeg_std_error(&fail.mgr);
  fail.mgr.error_exit = JpegFailExit;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  if (setjmp(fail.jump)) {
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return false;
  }
  jpeg_create_compress(&info);
  // Given a null buffer, libjpeg allocates and grows one itself; it is ours to free. Pointer and
  // size are final only after jpeg_finish_compress.
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // The defaults depend on in_color_space, so that is set before; the quality comes after, because
  // the defaults would reset its tables.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    // Rows are tightly packed: at width 640, row 2 starts at byte 3840. jpeg_write_scanlines
    // advances next_scanline, which is what ends the loop.
    JSAMPROW row = const_cast<unsigned char*>(rgb.data()) + static_cast<size_t>(info.next_scanline) * width * 3;
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  out.assign(reinterpret_cast<const char*>(buffer), size);
  jpeg_destroy_compress(&info);
  std::free(buffer);
  return true;
}

// The capture device opened through libv4l2 for RGB frames, read without
// waiting: a frame not ready yet leaves the last one shown.
class V4l2FrameSource : public platform::CameraFrameSource {
 public:
  // Takes over fd, which the destructor closes through lib; lib must therefore outlive the source.
  V4l2FrameSource(V4l2& lib, int fd, int width, int height, size_t stride, size_t size)
      : lib_(lib), fd_(fd), width_(width), height_(height), stride_(stride), buffer_(size) {}
  ~V4l2FrameSource() override { lib_.close(fd_); }
  bool NextFrame(platform::CameraFrame& frame) override {
    const ssize_t got = lib_.read(fd_, buffer_.data(), buffer_.size());
    // The last row may come without its padding: 638 by 480 with a stride of 1916 needs 1916 * 479
    // + 1914 = 919678 bytes. The comparison is signed so that a read result of -1 counts as too
    // short.
    if (got < static_cast<ssize_t>(stride_ * (height_ - 1) + static_cast<size_t>(width_) * 3)) return false;
    frame.width = width_;
    frame.height = height_;
    frame.rgb.resize(static_cast<size_t>(width_) * height_ * 3);
    // Drops the padding at the end of each row, since users of a CameraFrame index it by width *
    // 3.
    for (int y = 0; y < height_; ++y)
      std::memcpy(frame.rgb.data() + static_cast<size_t>(y) * width_ * 3, buffer_.data() + stride_ * y,
                  static_cast<size_t>(width_) * 3);
    return true;
  }

 private:
  V4l2& lib_;
  int fd_;
  int width_, height_;
  size_t stride_;
  std::vector<unsigned char> buffer_;
};

std::unique_ptr<platform::CameraFrameSource> OpenV4l2(V4l2& lib, const std::string& node, int wantWidth,
                                                      int wantHeight) {
  const int fd = lib.open(node.c_str(), O_RDWR | O_NONBLOCK);
  if (fd < 0) return nullptr;
  v4l2_format format{};
  format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  // The current format is read first, so that its size stays in force when the caller asks for 0
  // by 0.
  bool ok = lib.ioctl(fd, VIDIOC_G_FMT, &format) == 0;
  if (ok) {
    if (wantWidth > 0 && wantHeight > 0) {
      format.fmt.pix.width = static_cast<__u32>(wantWidth);
      format.fmt.pix.height = static_cast<__u32>(wantHeight);
    }
    format.fmt.pix.pixelformat = V4L2_PIX_FMT_RGB24;
    format.fmt.pix.field = V4L2_FIELD_ANY;
    // A driver may succeed yet change what was asked, so the pixel format is checked again and the
    // size below is taken from the answer.
    ok = lib.ioctl(fd, VIDIOC_S_FMT, &format) == 0 && format.fmt.pix.pixelformat == V4L2_PIX_FMT_RGB24;
  }
  const int width = static_cast<int>(format.fmt.pix.width);
  const int height = static_cast<int>(format.fmt.pix.height);
  // The upper limit also keeps later int products in range: 16384 * 16384 * 3 is 805306368.
  if (!ok || width <= 0 || height <= 0 || width > 16384 || height > 16384) {
    lib.close(fd);
    return nullptr;
  }
  // Guards against a driver reporting too little: 640 by 480 with 0 bytes per line gives a stride
  // of 1920 and a buffer of at least 921600 bytes.
  const size_t stride = std::max<size_t>(format.fmt.pix.bytesperline, static_cast<size_t>(width) * 3);
  const size_t size = std::max<size_t>(format.fmt.pix.sizeimage, stride * height);
  return std::make_unique<V4l2FrameSource>(lib, fd, width, height, stride, size);
}

// The capture dialog: the live picture over the whole dialog, Take and Cancel.
const DialogTemplate kCameraTemplate{
    platform::kCameraDialogTemplateId, u"Camera", DS_MODALFRAME | WS_POPUP | WS_CAPTION, 0, 0, u"Tahoma", 8,
    {
        {IDOK, kButton, BS_DEFPUSHBUTTON | WS_TABSTOP, u"Take"},
        {IDCANCEL, kButton, BS_PUSHBUTTON | WS_TABSTOP, u"Cancel"},
    }};

class CCameraPreview : public CWnd {
 public:
  void Show(const platform::CameraFrame& frame) {
    platform::Image image;
    image.width = frame.width;
    image.height = frame.height;
    image.pixels.resize(static_cast<size_t>(frame.width) * frame.height);
    // Packs opaque ARGB: the bytes 255, 128, 0 become 0xFFFF8000.
    for (size_t i = 0; i < image.pixels.size(); ++i)
      image.pixels[i] = 0xFF000000u | (std::uint32_t{frame.rgb[i * 3]} << 16) | (std::uint32_t{frame.rgb[i * 3 + 1]} << 8) |
                        frame.rgb[i * 3 + 2];
    if (bitmap_) ::DeleteObject(bitmap_);
    bitmap_ = platform::BitmapFromImage(image);
    width_ = frame.width;
    height_ = frame.height;
    Invalidate();
  }
  ~CCameraPreview() override {
    if (bitmap_) ::DeleteObject(bitmap_);
  }

 protected:
  void OnPaint() {
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    dc.FillSolidRect(&client, RGB(0, 0, 0));
    if (!bitmap_) return;
    // The whole picture, its aspect ratio kept, centred.
    const double scale = std::min(static_cast<double>(client.Width()) / width_, static_cast<double>(client.Height()) / height_);
    // A 640 by 480 frame in a 320 by 300 client gets scale 0.5, so 320 by 240, with black bars of
    // 30 above and below.
    const int w = static_cast<int>(width_ * scale), h = static_cast<int>(height_ * scale);
    CDC mem;
    mem.CreateCompatibleDC(&dc);
    HGDIOBJ old = mem.SelectObject(bitmap_);
    dc.StretchBlt((client.Width() - w) / 2, (client.Height() - h) / 2, w, h, &mem, 0, 0, width_, height_, SRCCOPY);
    // A bitmap still selected into a DC cannot be deleted, and Show deletes this one when the next
    // frame arrives.
    mem.SelectObject(old);
  }
  DECLARE_MESSAGE_MAP()

 private:
  HBITMAP bitmap_ = nullptr;
  int width_ = 0, height_ = 0;
};

BEGIN_MESSAGE_MAP(CCameraPreview, CWnd)
  ON_WM_PAINT()
END_MESSAGE_MAP()

class CCameraDlg : public CDialog {
 public:
  // source is kept by reference and must outlive the dialog.
  CCameraDlg(CWnd* owner, const CString& title, platform::CameraFrameSource& source)
      : CDialog(platform::kCameraDialogTemplateId, owner), title_(title), source_(source) {
    SetTemplate(&kCameraTemplate);
  }
  // The frame shown when the user took the picture.
  const platform::CameraFrame& Shown() const { return shown_; }

  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    if (!title_.IsEmpty()) SetWindowText(title_);
    CRect client;
    GetClientRect(&client);
    const int bottom = GetFreeClientBottom();
    // With a client 300 wide and 200 high, the preview spans 4 to 164 down and the buttons 168 to
    // 196; Take covers 4 to 148 across and Cancel 152 to 296.
    const int pad = 4, button = 28, w = client.Width();
    preview_.CreateEx(0, AfxRegisterWndClass(CS_HREDRAW | CS_VREDRAW), u"", WS_CHILD | WS_VISIBLE,
                      CRect(pad, pad, w - pad, bottom - 2 * pad - button), this, platform::kCameraPreviewId);
    if (CWnd* take = GetDlgItem(IDOK)) {
      take->MoveWindow(pad, bottom - pad - button, (w - 3 * pad) / 2, button);
      take->EnableWindow(FALSE);  // until the first frame shows
    }
    if (CWnd* cancel = GetDlgItem(IDCANCEL)) cancel->MoveWindow(w / 2 + pad / 2, bottom - pad - button, (w - 3 * pad) / 2, button);
    SetTimer(1, platform::kCameraPreviewMs, nullptr);
    // Tries for a frame at once instead of waiting out the first interval. It must follow the
    // creation of the preview and the disabling of Take, because a frame draws into the one and
    // enables the other.
    OnTimer(1);
    return TRUE;
  }

 protected:
  void OnTimer(UINT_PTR) override {
    platform::CameraFrame frame;
    // Show reads width * height * 3 bytes, so a shorter frame is refused; the previous frame and
    // picture then stay.
    if (!source_.NextFrame(frame) || frame.width <= 0 || frame.height <= 0 ||
        frame.rgb.size() < static_cast<size_t>(frame.width) * frame.height * 3)
      return;
    // The preview is drawn from the stored frame itself, so the still that is saved matches the
    // picture on show.
    shown_ = std::move(frame);
    preview_.Show(shown_);
    if (CWnd* take = GetDlgItem(IDOK)) take->EnableWindow(TRUE);
  }
  void OnOK() override {
    // Keeps the dialog open until a frame has arrived, so a result of IDOK implies that Shown()
    // holds a usable picture.
    if (shown_.width <= 0) return;
    KillTimer(1);
    CDialog::OnOK();
  }
  void OnCancel() override {
    KillTimer(1);
    CDialog::OnCancel();
  }
  DECLARE_MESSAGE_MAP()

 private:
  CString title_;
  platform::CameraFrameSource& source_;
  CCameraPreview preview_;
  platform::CameraFrame shown_;
};

BEGIN_MESSAGE_MAP(CCameraDlg, CDialog)
  ON_WM_TIMER()
END_MESSAGE_MAP()

}  // namespace

namespace platform {

bool IsCameraPresent() {
  if (Override().active) return Override().present;
  return !FindCaptureDevice().empty();
}

std::unique_ptr<CameraFrameSource> OpenCameraFrames(int width, int height) {
  // An active override without a frame opener yields null and does not fall back to the real
  // camera.
  if (Override().active) return Override().frames ? Override().frames(width, height) : nullptr;
  const std::string node = FindCaptureDevice();
  if (node.empty()) return nullptr;
  // The library stays loaded for the life of the process, because sources keep a reference to lib.
  // The lock stops two threads from loading it at the same time.
  static std::mutex loadLock;
  static V4l2 lib;
  {
    std::lock_guard<std::mutex> hold(loadLock);
    if (!lib.handle && !LoadV4l2(lib)) return nullptr;
  }
  return OpenV4l2(lib, node, width, height);
}

// The picture is encoded completely before any file is touched, so a failed encoding leaves an
// existing file as it was.
bool WriteCameraJpeg(const CameraFrame& frame, int quality, const CString& devicePath) {
  std::string jpeg;
  if (frame.width <= 0 || frame.height <= 0 || frame.rgb.size() < static_cast<size_t>(frame.width) * frame.height * 3)
    return false;
  if (!EncodeJpegRgb(frame.rgb, frame.width, frame.height, quality > 0 && quality <= 100 ? quality : 85, jpeg))
    return false;
  return platform::WriteFileAtomically(devicePath, jpeg.data(), jpeg.size());
}

int CameraCapture(CameraCaptureRequest* request) {
  if (!request) return kCameraFailed;
  // Cleared first and set only after the file is written, so each failure below returns an empty
  // path.
  request->resultPath.Empty();
  // An override without a capture function falls through, and OpenCameraFrames then uses its
  // frames.
  if (Override().active && Override().capture) return Override().present ? Override().capture(*request) : kCameraFailed;
  // The camera is opened (and libv4l2 loaded) only now, and closed when the dialog ends.
  std::unique_ptr<CameraFrameSource> source = OpenCameraFrames(request->width, request->height);
  if (!source) return kCameraFailed;
  // Declared after source, so it is destroyed before the frames it refers to.
  CCameraDlg dialog(CWnd::FromHandle(request->owner), request->title, *source);
  if (dialog.DoModal() != IDOK) return kCameraFailed;
  CString path = request->initialFolder;
  // The folder may come with or without its final separator; an empty folder leaves the bare file
  // name.
  if (!path.IsEmpty() && path[path.GetLength() - 1] != u'\\') path += u"\\";
  path += request->defaultName;
  if (!WriteCameraJpeg(dialog.Shown(), request->stillQuality, path)) return kCameraFailed;
  request->resultPath = path;
  return kCameraOk;
}

}  // namespace platform

namespace platform::test {
// Leaves an earlier frame opener in place; it is used if capture is empty.
void SetCamera(bool present, std::function<int(CameraCaptureRequest&)> capture) {
  CameraOverride& o = Override();
  o.active = true;
  o.present = present;
  o.capture = std::move(capture);
}
void SetCameraFrames(std::function<std::unique_ptr<CameraFrameSource>(int width, int height)> open) {
  CameraOverride& o = Override();
  o.active = true;
  o.present = true;
  // A capture function left from SetCamera would take precedence in CameraCapture, and the dialog
  // would not run.
  o.capture = nullptr;
  o.frames = std::move(open);
}
void ResetCamera() { Override() = CameraOverride{}; }
}  // namespace platform::test
