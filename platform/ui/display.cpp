#include "platform/ui/display.h"

#include <SDL2/SDL.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <mutex>
#include <unistd.h>

#include "platform/loaded_library.h"
#include "platform/ui/sound.h"
#include "platform/ui/wnd_internal.h"

namespace platform::detail {
void* SdlLibrary() {
  static void* handle = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
  return handle;
}
}  // namespace platform::detail

namespace {

// SDL2 is loaded when a display is first opened, so a headless start maps
// none of its libraries (X11, Wayland, sound, codecs) and a headless install
// does not need them. It stays loaded until the process ends.
#define PLOTMARK_SDL_FUNCTIONS(X) \
  X(SDL_InitSubSystem) \
  X(SDL_QuitSubSystem) \
  X(SDL_Quit) \
  X(SDL_CreateWindow) \
  X(SDL_DestroyWindow) \
  X(SDL_CreateRenderer) \
  X(SDL_DestroyRenderer) \
  X(SDL_CreateTexture) \
  X(SDL_DestroyTexture) \
  X(SDL_UpdateTexture) \
  X(SDL_RenderCopy) \
  X(SDL_RenderPresent) \
  X(SDL_SetWindowSize) \
  X(SDL_PollEvent) \
  X(SDL_GetMouseState) \
  X(SDL_GetCurrentVideoDriver) \
  X(SDL_SetHintWithPriority)

struct Sdl {
#define PLOTMARK_SDL_MEMBER(name) decltype(&::name) name = nullptr;
  PLOTMARK_SDL_FUNCTIONS(PLOTMARK_SDL_MEMBER)
#undef PLOTMARK_SDL_MEMBER
};

// The functions, or null when SDL2 is not installed.
const Sdl* LoadSdl() {
  static const Sdl* loaded = []() -> const Sdl* {
    void* handle = platform::detail::SdlLibrary();
    if (!handle) return nullptr;
    static Sdl s;
    bool all = true;
#define PLOTMARK_SDL_BIND(name) all = all && platform::detail::BindFunction(handle, #name, s.name);
    PLOTMARK_SDL_FUNCTIONS(PLOTMARK_SDL_BIND)
#undef PLOTMARK_SDL_BIND
    return all ? &s : nullptr;
  }();
  return loaded;
}

// Only called while the display is open, so SDL2 is loaded.
const Sdl& S() { return *LoadSdl(); }

struct Display {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  int width = 0, height = 0;
  std::mutex dirtyMutex;
  RECT dirty{0, 0, 0, 0};
  int presents = 0;
  long lastPixels = 0;
  // Button presses read from the display: given to a window, or refused
  // (no window there, or a disabled one).
  int pressesTaken = 0, pressesRefused = 0;
  bool open = false;
};

Display& D() {
  static auto* d = new Display;
  return *d;
}

void MakeTexture(int w, int h) {
  Display& d = D();
  if (d.texture) S().SDL_DestroyTexture(d.texture);
  d.texture = S().SDL_CreateTexture(d.renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, w, h);
  d.width = w;
  d.height = h;
  std::lock_guard<std::mutex> lock(d.dirtyMutex);
  d.dirty = RECT{0, 0, w, h};
}

UINT KeyToVk(SDL_Keycode k) {
  if (k >= SDLK_a && k <= SDLK_z) return static_cast<UINT>('A' + (k - SDLK_a));
  if (k >= SDLK_0 && k <= SDLK_9) return static_cast<UINT>('0' + (k - SDLK_0));
  switch (k) {
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return VK_RETURN;
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_TAB: return VK_TAB;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_UP: return VK_UP;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_DELETE: return VK_DELETE;
    case SDLK_HOME: return VK_HOME;
    case SDLK_END: return VK_END;
    case SDLK_PAGEUP: return VK_PRIOR;
    case SDLK_PAGEDOWN: return VK_NEXT;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return VK_SHIFT;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return VK_CONTROL;
    case SDLK_LALT:
    case SDLK_RALT: return VK_MENU;
    case SDLK_SEMICOLON: return VK_OEM_1;
    case SDLK_EQUALS: return VK_OEM_PLUS;
    case SDLK_COMMA: return VK_OEM_COMMA;
    case SDLK_MINUS: return VK_OEM_MINUS;
    case SDLK_PERIOD: return VK_OEM_PERIOD;
    case SDLK_SLASH: return VK_OEM_2;
    case SDLK_BACKQUOTE: return VK_OEM_3;
    case SDLK_LEFTBRACKET: return VK_OEM_4;
    case SDLK_BACKSLASH: return VK_OEM_5;
    case SDLK_RIGHTBRACKET: return VK_OEM_6;
    case SDLK_QUOTE: return VK_OEM_7;
    default: return 0;
  }
}

// With PLOTMARK_WINDOW_LIST naming a file, the shown windows are written
// there (replaced whole) whenever they change, so that a test driving the
// program through the display finds its dialogs and buttons. A first line
// "# presses <taken> <refused>" tells whether its taps reached the program.
void ReportShownWindows() {
  static const char* path = std::getenv("PLOTMARK_WINDOW_LIST");
  if (!path || !*path) return;
  static std::string last;
  std::string now = "# presses " + std::to_string(D().pressesTaken) + ' ' + std::to_string(D().pressesRefused) + '\n' +
                    platform::ui::DescribeShownWindows();
  if (now == last) return;
  const std::string temporary = std::string(path) + ".new";
  if (FILE* f = std::fopen(temporary.c_str(), "wb")) {
    const bool written = std::fwrite(now.data(), 1, now.size(), f) == now.size();
    if (std::fclose(f) == 0 && written && std::rename(temporary.c_str(), path) == 0) last = std::move(now);
  }
}

}  // namespace

namespace platform::detail {

bool DisplayActive() { return D().open; }

void PollDisplayInput() {
  Display& d = D();
  if (!d.open || !IsUiThread()) return;
  SDL_Event e;
  while (S().SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_QUIT: PostQuitMessage(0); break;
      case SDL_MOUSEBUTTONDOWN: {
        bool taken = false;
        if (e.button.button == SDL_BUTTON_LEFT)
          // The window layer decides, by the window's class, whether a
          // second press is a double click.
          taken = platform::ui::InjectMouse(WM_LBUTTONDOWN, POINT{e.button.x, e.button.y}, MK_LBUTTON);
        else if (e.button.button == SDL_BUTTON_RIGHT)
          taken = platform::ui::InjectMouse(WM_RBUTTONDOWN, POINT{e.button.x, e.button.y}, MK_RBUTTON);
        else
          break;
        ++(taken ? d.pressesTaken : d.pressesRefused);
        break;
      }
      case SDL_MOUSEBUTTONUP:
        if (e.button.button == SDL_BUTTON_LEFT)
          platform::ui::InjectMouse(WM_LBUTTONUP, POINT{e.button.x, e.button.y}, 0);
        else if (e.button.button == SDL_BUTTON_RIGHT)
          platform::ui::InjectMouse(WM_RBUTTONUP, POINT{e.button.x, e.button.y}, 0);
        break;
      case SDL_MOUSEMOTION:
        platform::ui::InjectMouse(WM_MOUSEMOVE, POINT{e.motion.x, e.motion.y},
                                  (e.motion.state & SDL_BUTTON_LMASK) ? MK_LBUTTON : 0);
        break;
      case SDL_MOUSEWHEEL: {
        int x = 0, y = 0;
        S().SDL_GetMouseState(&x, &y);
        int notches = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
        if (notches) platform::ui::InjectWheel(POINT{x, y}, notches * platform::ui::WHEEL_DELTA);
        break;
      }
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        // A key pressed with Alt held is a system key, as a menu's or a
        // button's mnemonic (Alt+A).
        if (UINT vk = KeyToVk(e.key.keysym.sym)) {
          const bool system = vk != VK_MENU && (e.key.keysym.mod & KMOD_ALT) != 0;
          platform::ui::InjectKey(e.type == SDL_KEYDOWN ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN)
                                                        : (system ? WM_SYSKEYUP : WM_KEYUP),
                                  vk);
        }
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED) {
          std::lock_guard<std::mutex> lock(d.dirtyMutex);
          d.dirty = RECT{0, 0, d.width, d.height};
        }
        break;
      default: break;
    }
  }
  platform::display::Present();
  ReportShownWindows();
}

}  // namespace platform::detail

namespace {

// Whether OpenGL here can only be Mesa's software rasteriser: no render node
// of a graphics card can be opened (an X server without a GPU, such as Xvfb,
// or a container), or the environment asks for software GL.
bool SoftwareGlOnly() {
  if (const char* software = std::getenv("LIBGL_ALWAYS_SOFTWARE"); software && *software && std::strcmp(software, "0") != 0)
    return true;
  for (int node = 128; node < 136; ++node)
    if (access(("/dev/dri/renderD" + std::to_string(node)).c_str(), R_OK | W_OK) == 0) return false;
  return true;
}

// The window's surface. The screen raster is copied into it by SDL's
// software renderer; by default SDL gives such a window a framebuffer backed
// by a GL texture. Without a GPU that GL is llvmpipe: some 90 MiB and a
// handful of threads more and a slower first frame for the same pixels, so
// there the plain framebuffer (shared memory on X11) is asked for. A GPU
// keeps SDL's choice, and SDL_FRAMEBUFFER_ACCELERATION in the environment
// wins either way.
void ChooseWindowSurface() {
  if (SoftwareGlOnly()) S().SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
}

// Starts SDL's video on a display that shows windows. When the display
// cannot be reached SDL falls back to a video driver without a screen
// ("offscreen", "dummy"): the program would run with windows nobody sees,
// so that counts as failing. A server that is still busy starting gets a
// few more tries.
bool InitVideo() {
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (attempt > 0) usleep(200000);
    if (S().SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) continue;
    const char* driver = S().SDL_GetCurrentVideoDriver();
    const std::string name = driver ? driver : "";
    if (!name.empty() && name != "offscreen" && name != "dummy") return true;
    S().SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  return false;
}

}  // namespace

namespace platform::display {

bool Available() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  if ((x && *x) || (w && *w)) return true;
  return access("/dev/dri/card0", R_OK | W_OK) == 0;
}

bool Open(const char* title) {
  Display& d = D();
  if (d.open) return true;
  if (!LoadSdl()) return false;
  ChooseWindowSurface();
  if (!InitVideo()) return false;
  SIZE s = platform::GetScreenSize();
  d.window = S().SDL_CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, s.cx, s.cy, SDL_WINDOW_SHOWN);
  if (!d.window) {
    S().SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  d.renderer = S().SDL_CreateRenderer(d.window, -1, SDL_RENDERER_SOFTWARE);
  if (!d.renderer) d.renderer = S().SDL_CreateRenderer(d.window, -1, 0);
  if (!d.renderer) {
    S().SDL_DestroyWindow(d.window);
    d.window = nullptr;
    S().SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  MakeTexture(s.cx, s.cy);
  d.open = true;
  platform::gdi::SetScreenDrawHook([](const RECT& r) {
    Display& dd = D();
    std::lock_guard<std::mutex> lock(dd.dirtyMutex);
    UnionRect(&dd.dirty, &dd.dirty, &r);
  });
  platform::ui::SetScreenChangedHook([](int w, int h) {
    Display& dd = D();
    if (!dd.open) return;
    S().SDL_SetWindowSize(dd.window, w, h);
    MakeTexture(w, h);
  });
  platform::PaintPendingWindows();
  Present();
  // Beeps are heard where an audio device exists; otherwise only recorded.
  platform::sound::Enable();
  return true;
}

void Close() {
  Display& d = D();
  if (!d.open) return;
  d.open = false;
  platform::gdi::SetScreenDrawHook(nullptr);
  platform::ui::SetScreenChangedHook(nullptr);
  if (d.texture) S().SDL_DestroyTexture(d.texture);
  if (d.renderer) S().SDL_DestroyRenderer(d.renderer);
  if (d.window) S().SDL_DestroyWindow(d.window);
  d.texture = nullptr;
  d.renderer = nullptr;
  d.window = nullptr;
  S().SDL_QuitSubSystem(SDL_INIT_VIDEO);
  // The beeps' audio device may stay open without the window.
  if (!platform::sound::IsEnabled()) S().SDL_Quit();
}

bool IsOpen() { return D().open; }

void Present() {
  Display& d = D();
  if (!d.open) return;
  RECT r;
  {
    std::lock_guard<std::mutex> lock(d.dirtyMutex);
    r = d.dirty;
    d.dirty = RECT{0, 0, 0, 0};
  }
  HBITMAP screen = platform::GetScreenBitmap();
  RECT all{0, 0, std::min(d.width, screen->width), std::min(d.height, screen->height)};
  if (!IntersectRect(&r, &r, &all)) return;
  SDL_Rect sr{r.left, r.top, r.right - r.left, r.bottom - r.top};
  S().SDL_UpdateTexture(d.texture, &sr, screen->Row(r.top) + r.left, screen->width * 4);
  S().SDL_RenderCopy(d.renderer, d.texture, nullptr, nullptr);
  S().SDL_RenderPresent(d.renderer);
  ++d.presents;
  d.lastPixels = static_cast<long>(sr.w) * sr.h;
}

int PresentCount() { return D().presents; }
long LastPresentedPixels() { return D().lastPixels; }

}  // namespace platform::display
