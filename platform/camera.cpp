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

namespace {

struct CameraOverride {
  bool active = false;
  bool present = false;
  std::function<int(CameraCaptureRequest&)> capture;
};
CameraOverride& Override() {
  static CameraOverride o;
  return o;
}

// The first video node that captures pictures; empty when there is none.
std::string FindCaptureDevice() {
  for (int i = 0; i < 64; ++i) {
    const std::string node = "/dev/video" + std::to_string(i);
    struct stat st {};
    if (::stat(node.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) continue;
    const int fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    v4l2_capability caps{};
    const bool ok = ::ioctl(fd, VIDIOC_QUERYCAP, &caps) == 0;
    ::close(fd);
    const std::uint32_t device = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
    if (ok && (device & V4L2_CAP_VIDEO_CAPTURE)) return node;
  }
  return {};
}

// libv4l2 turns the camera's own formats into RGB and emulates read() for
// cameras that only stream. Loaded by absolute path from the system's
// library folders.
struct V4l2 {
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

struct JpegFail {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};
void JpegFailExit(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegFail*>(info->err)->jump, 1); }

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
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<unsigned char*>(rgb.data()) + static_cast<size_t>(info.next_scanline) * width * 3;
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  out.assign(reinterpret_cast<const char*>(buffer), size);
  jpeg_destroy_compress(&info);
  std::free(buffer);
  return true;
}

// One RGB frame of the camera, after a few frames that let it settle its exposure.
bool GrabFrame(V4l2& lib, const std::string& node, int wantWidth, int wantHeight, std::vector<unsigned char>& rgb,
               int& width, int& height) {
  const int fd = lib.open(node.c_str(), O_RDWR);
  if (fd < 0) return false;
  v4l2_format format{};
  format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  bool ok = lib.ioctl(fd, VIDIOC_G_FMT, &format) == 0;
  if (ok) {
    if (wantWidth > 0 && wantHeight > 0) {
      format.fmt.pix.width = static_cast<__u32>(wantWidth);
      format.fmt.pix.height = static_cast<__u32>(wantHeight);
    }
    format.fmt.pix.pixelformat = V4L2_PIX_FMT_RGB24;
    format.fmt.pix.field = V4L2_FIELD_ANY;
    ok = lib.ioctl(fd, VIDIOC_S_FMT, &format) == 0 && format.fmt.pix.pixelformat == V4L2_PIX_FMT_RGB24;
  }
  width = static_cast<int>(format.fmt.pix.width);
  height = static_cast<int>(format.fmt.pix.height);
  ok = ok && width > 0 && height > 0 && width <= 16384 && height <= 16384;
  if (ok) {
    const size_t stride = std::max<size_t>(format.fmt.pix.bytesperline, static_cast<size_t>(width) * 3);
    std::vector<unsigned char> frame(std::max<size_t>(format.fmt.pix.sizeimage, stride * height));
    ok = false;
    for (int attempt = 0; attempt < 4; ++attempt) {
      const ssize_t got = lib.read(fd, frame.data(), frame.size());
      if (got < 0 && errno == EINTR) continue;
      ok = got >= static_cast<ssize_t>(stride * (height - 1) + static_cast<size_t>(width) * 3);
    }
    if (ok) {
      rgb.resize(static_cast<size_t>(width) * height * 3);
      for (int y = 0; y < height; ++y)
        std::memcpy(rgb.data() + static_cast<size_t>(y) * width * 3, frame.data() + stride * y,
                    static_cast<size_t>(width) * 3);
    }
  }
  lib.close(fd);
  return ok;
}

}  // namespace

namespace platform {

bool IsCameraPresent() {
  if (Override().active) return Override().present;
  return !FindCaptureDevice().empty();
}

int CameraCapture(CameraCaptureRequest* request) {
  if (!request) return kCameraFailed;
  request->resultPath.Empty();
  if (Override().active) {
    if (!Override().present || !Override().capture) return kCameraFailed;
    return Override().capture(*request);
  }
  const std::string node = FindCaptureDevice();
  if (node.empty()) return kCameraFailed;
  static std::mutex loadLock;
  static V4l2 lib;
  {
    std::lock_guard<std::mutex> hold(loadLock);
    if (!lib.handle && !LoadV4l2(lib)) return kCameraFailed;
  }
  std::vector<unsigned char> rgb;
  int width = 0, height = 0;
  if (!GrabFrame(lib, node, request->width, request->height, rgb, width, height)) return kCameraFailed;
  std::string jpeg;
  const int quality = request->stillQuality > 0 && request->stillQuality <= 100 ? request->stillQuality : 85;
  if (!EncodeJpegRgb(rgb, width, height, quality, jpeg)) return kCameraFailed;
  CString path = request->initialFolder;
  if (!path.IsEmpty() && path[path.GetLength() - 1] != u'\\') path += u"\\";
  path += request->defaultName;
  if (!platform::WriteFileAtomically(path, jpeg.data(), jpeg.size())) return kCameraFailed;
  request->resultPath = path;
  return kCameraOk;
}

}  // namespace platform

namespace platform::test {
void SetCamera(bool present, std::function<int(CameraCaptureRequest&)> capture) {
  CameraOverride& o = Override();
  o.active = true;
  o.present = present;
  o.capture = std::move(capture);
}
void ResetCamera() { Override() = CameraOverride{}; }
}  // namespace platform::test
