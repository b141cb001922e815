// The device camera: whether one is there, and the capture of one still
// picture into a JPEG file. V4L2 is reached through libv4l2, loaded by its
// absolute path only when a capture device exists, so a machine without a
// camera maps none of it.
#pragma once

#include <functional>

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
// Takes one picture: kCameraOk with request->resultPath set; kCameraFailed
// (and an empty path) when there is no camera, libv4l2 cannot be loaded, or
// the capture or the file fails.
int CameraCapture(CameraCaptureRequest* request);

}  // namespace platform

namespace platform::test {
// Stands in for the machine's camera: present, and the capture to run.
void SetCamera(bool present, std::function<int(CameraCaptureRequest&)> capture);
// The machine's own camera again.
void ResetCamera();
}  // namespace platform::test
