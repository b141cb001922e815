// The camera's capture dialog: the live picture from the frame source, and
// the still taken is the frame shown.
#include "platform/camera.h"

#include "platform/files.h"
#include "platform/gdi/image.h"
#include "platform/ui/dialog.h"
#include "platform/ui/testhooks.h"
#include "testing/layout_check.h"
#include "testing/test_env.h"

namespace {

using platform::test::DialogDriver;
using platform::test::ScriptDialog;

// Frames of one colour each, in turn; `ready` false: no frame yet.
struct FakeCamera {
  // A source borrows the FakeCamera and keeps no state of its own, so the camera must outlive it.
  // Construction and destruction move `open` up and down, which lets a test see whether a source
  // is still held. The frame position is in the camera too, so a later source carries on where the
  // earlier one stopped.
  struct Source : platform::CameraFrameSource {
    explicit Source(FakeCamera& camera) : camera(camera) { ++camera.open; }
    ~Source() override { --camera.open; }
    bool NextFrame(platform::CameraFrame& frame) override {
      // No frame is reported both while the camera is not ready and once the colours run out;
      // neither case moves `next`.
      if (!camera.ready || camera.next >= camera.colours.size()) return false;
      const std::uint32_t c = camera.colours[camera.next++];
      frame.width = 64;
      frame.height = 48;
      // The caller may pass a frame that still holds an earlier picture, and the loop only
      // appends. The result is 64 * 48 * 3 = 9216 bytes, red first.
      frame.rgb.clear();
      for (int i = 0; i < 64 * 48; ++i)
        frame.rgb.insert(frame.rgb.end(), {static_cast<unsigned char>(c >> 16), static_cast<unsigned char>(c >> 8),
                                           static_cast<unsigned char>(c)});
      return true;
    }
    FakeCamera& camera;
  };
  // Each colour has a different strongest channel, so a still from the wrong frame falls far
  // outside the tolerance of Near.
  std::vector<std::uint32_t> colours{0xD02020, 0x20C040, 0x2040E0};
  size_t next = 0;
  bool ready = true;
  // Sources alive now; `opened` counts calls of the factory and never goes down.
  int open = 0;
  int opened = 0;
};

class CameraTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    platform::test::ResetUi();
    platform::SetScreenSize(240, 320);
    // The factory captures this fixture, so TearDown resets the camera before the fixture goes
    // away.
    platform::test::SetCameraFrames([this](int, int) {
      ++camera_.opened;
      return std::make_unique<FakeCamera::Source>(camera_);
    });
  }
  void TearDown() override {
    platform::test::ResetCamera();
    platform::test::ResetUi();
    DeviceTest::TearDown();
  }
  // The colour at the middle of the preview as it shows now.
  static std::uint32_t PreviewColour(DialogDriver& d) {
    const platform::Image shot = platform::test::CaptureWindow(d.Control(platform::kCameraPreviewId));
    // Row height / 2, column width / 2; the mask drops the top byte so the value compares with a
    // plain 0xRRGGBB colour.
    return shot.pixels[static_cast<size_t>(shot.height / 2) * shot.width + shot.width / 2] & 0xFFFFFF;
  }
  // Compares channel by channel, since JPEG is lossy: 0x20 against 0x2C differs by 12 and passes,
  // 0x2D does not.
  static bool Near(std::uint32_t a, std::uint32_t b) {
    for (int shift : {0, 8, 16})
      if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 12) return false;
    return true;
  }
  CameraCaptureRequest Request() {
    platform::CreateDeviceFolders(u"\\My Documents");
    CameraCaptureRequest request;
    request.initialFolder = u"\\My Documents";
    request.defaultName = u"20260101.jpg";
    request.title = u"Acquire Image";
    return request;
  }
  FakeCamera camera_;
};

// The script is set before CameraCapture, which runs it while the dialog is open. One preview
// interval moves the picture from red to green, and the still must then be green too. Blue would
// mean that OK had fetched a further frame.
TEST_F(CameraTest, ThePreviewFollowsTheCameraAndTheStillIsTheFrameShown) {
  EXPECT_TRUE(platform::IsCameraPresent());
  EXPECT_EQ(camera_.opened, 0);  // nothing is opened before a capture
  ScriptDialog(platform::kCameraDialogTemplateId, [&](DialogDriver& d) {
    EXPECT_EQ(camera_.open, 1);
    EXPECT_EQ(PreviewColour(d), 0xD02020u);
    platform::test::AdvanceClock(platform::kCameraPreviewMs);
    EXPECT_EQ(PreviewColour(d), 0x20C040u);
    const char* dir = std::getenv("PLOTMARK_GALLERY_DIR");
    EXPECT_TRUE(platform::test::SaveScreenPng((dir && *dir ? std::string(dir) : root_) + "/camera_preview_240x320.png"));
    d.Press(IDOK);
  });
  CameraCaptureRequest request = Request();
  ASSERT_EQ(platform::CameraCapture(&request), platform::kCameraOk);
  EXPECT_EQ(request.resultPath, CString(u"\\My Documents\\20260101.jpg"));
  EXPECT_EQ(camera_.open, 0);  // closed with the dialog
  std::string bytes = testing_env::ReadDeviceFile(request.resultPath);
  platform::Image still;
  ASSERT_TRUE(platform::DecodeJpeg(bytes, still, nullptr));
  EXPECT_EQ(still.width, 64);
  EXPECT_EQ(still.height, 48);
  EXPECT_TRUE(Near(still.pixels[24 * 64 + 32] & 0xFFFFFF, 0x20C040)) << std::hex << still.pixels[24 * 64 + 32];
}

TEST_F(CameraTest, CancelOrACameraWithoutFramesTakesNoPicture) {
  // Cancel: no file, an empty path.
  ScriptDialog(platform::kCameraDialogTemplateId, [](DialogDriver& d) { d.Press(IDCANCEL); });
  CameraCaptureRequest request = Request();
  EXPECT_EQ(platform::CameraCapture(&request), platform::kCameraFailed);
  EXPECT_TRUE(request.resultPath.IsEmpty());
  // No frame yet: Take waits for one.
  camera_.ready = false;
  ScriptDialog(platform::kCameraDialogTemplateId, [](DialogDriver& d) {
    EXPECT_FALSE(IsWindowEnabled(d.Control(IDOK)));
    // Pressing the disabled button must leave the dialog open, so the script still has to cancel
    // to let CameraCapture return.
    d.Press(IDOK);
    EXPECT_TRUE(d.IsOpen());
    d.Press(IDCANCEL);
  });
  EXPECT_EQ(platform::CameraCapture(&request), platform::kCameraFailed);
  EXPECT_TRUE(testing_env::ReadDeviceFile(u"\\My Documents\\20260101.jpg").empty());
  // A camera that does not open shows no dialog.
  platform::test::SetCameraFrames([](int, int) { return nullptr; });
  EXPECT_EQ(platform::CameraCapture(&request), platform::kCameraFailed);
  // No script is registered for this last capture, so a dialog shown by mistake would be listed
  // here.
  EXPECT_TRUE(platform::test::UnscriptedModals().empty());
}

}  // namespace

namespace {

// The capture dialog fits each screen the program takes: its preview and
// buttons lie inside it and nothing covers them.
TEST_F(CameraTest, TheCaptureDialogFitsEveryScreen) {
  CameraCaptureRequest request = Request();
  const std::vector<testing_env::LayoutCase> cases = {
      {"camera", platform::kCameraDialogTemplateId, [&] { platform::CameraCapture(&request); }},
  };
  const std::vector<std::string> faults = testing_env::CheckAtEveryScreen(cases);
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults:\n" << testing_env::JoinFaults(faults);
}

}  // namespace
