// The device camera: whether one is there, and the capture dialog that shows
// its live picture until one still is taken into a JPEG file. V4L2 is
// reached through libv4l2, loaded by its absolute path only when a capture
// starts on a machine with a capture device, so a machine without a camera
// maps none of it.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/cstring.h"
#include "platform/types.h"

struct HWND__;
using HWND = HWND__*;

// What the camera capture is asked to do (the shell's capture request).
struct CameraCaptureRequest {
  HWND owner = nullptr;
  CString initialFolder;  // device folder the picture goes into
  CString defaultName;    // file name, with ".jpg"
  CString title;
  int stillQuality = 0;   // 0: the default quality
  DWORD videoTypes = 0xFFFF;
  int width = 0;          // 0 by 0: the camera's own size
  int height = 0;
  DWORD videoTimeLimit = 0;
  int mode = 0;           // 0: a still picture
  CString resultPath;     // out: the device path of the picture; empty when none
};

namespace platform {

// True when the machine has a video capture device.
bool IsCameraPresent();
// Result codes of the capture.
constexpr int kCameraOk = 0;
constexpr int kCameraFailed = -1;
// Takes one picture: the capture dialog shows the camera's live picture
// until the user takes it (the still is the frame shown then) or cancels.
// kCameraOk with request->resultPath set; kCameraFailed (and an empty path)
// when there is no camera, libv4l2 cannot be loaded, the user cancels, or the
// file cannot be written.
int CameraCapture(CameraCaptureRequest* request);

// The template id of the capture dialog and its controls (for tests).
constexpr unsigned kCameraDialogTemplateId = 0xFFE1;
constexpr int kCameraPreviewId = 100;
// How often the preview asks for a frame.
constexpr unsigned kCameraPreviewMs = 100;

// One RGB picture from the camera, rows top down, 3 bytes a pixel.
struct CameraFrame {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;
};
// The camera while it is capturing: frames as they come.
class CameraFrameSource {
 public:
  virtual ~CameraFrameSource() = default;
  // True with a new frame; false when none is ready yet (the last one stays).
  virtual bool NextFrame(CameraFrame& frame) = 0;
};
// Opens the camera for capturing (width x height, 0 by 0: its own size);
// null when there is none or it cannot be opened.
std::unique_ptr<CameraFrameSource> OpenCameraFrames(int width, int height);
// Writes the frame as a JPEG file (quality 1..100; other values: 85).
bool WriteCameraJpeg(const CameraFrame& frame, int quality, const CString& devicePath);

}  // namespace platform

namespace platform::test {
// A test seam: stands in for the machine's camera: present, and the capture
// to run.
void SetCamera(bool present, std::function<int(CameraCaptureRequest&)> capture);
// A test seam: stands in for the machine's camera at the frame source:
// present, and the capture dialog reads its frames from what `open` gives.
void SetCameraFrames(std::function<std::unique_ptr<CameraFrameSource>(int width, int height)> open);
// The machine's own camera again.
void ResetCamera();
}  // namespace platform::test
