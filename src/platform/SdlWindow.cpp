/*
 * Wraps one SDL window for the shell: creating and closing it, switching its border, maximised and
 * full-screen states, querying displays, presenting 32-bit frames through its own renderer and
 * streaming texture, and turning SDL events into TWindowEvent values. Create must come first;
 * without a window most other calls do nothing or return zeros. FDesktopFullscreen records that a
 * borderless window is maximised as desktop full screen, FMinimized pairs minimise and restore
 * events, and FHeld remembers the virtual key each scancode went down with. Close drops the
 * presentation before destroying the window.
 */
#include "platform/SdlWindow.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

#include "archive/TextUtil.h"
#include "platform/VirtualKeys.h"

namespace kel {

namespace {

// Returned when SDL cannot report a display's bounds or reports an empty size.
constexpr TRect kFallbackScreen{0, 0, 1920, 1080};

TRect ToRect(const SDL_Rect& r) { return TRect{r.x, r.y, r.w, r.h}; }

// OpenGL entry points used to clear the window when a GL context draws on
// it; fetched through SDL so that this file needs no GL library.
using TGlClearColor = void (*)(float, float, float, float);
using TGlClear = void (*)(unsigned);
using TGlGetFloatv = void (*)(unsigned, float*);
using TGlGetIntegerv = void (*)(unsigned, int*);
using TGlIsEnabled = unsigned char (*)(unsigned);
using TGlToggle = void (*)(unsigned);
using TGlBindFramebuffer = void (*)(unsigned, unsigned);
// GL enum values handed to the entry points fetched below.
constexpr unsigned kGlColorBufferBit = 0x4000, kGlScissorTest = 0x0C11, kGlColorClearValue = 0x0C22;
constexpr unsigned kGlDrawFramebuffer = 0x8CA9, kGlDrawFramebufferBinding = 0x8CA6;

// Clears the default framebuffer of the current context to black and
// restores the state it touched.  False when GL entry points are missing.
bool ClearCurrentGlContext() {
  // Entry points are looked up on every call. Only glBindFramebuffer is optional; without it,
  // whatever framebuffer is bound gets cleared.
  auto clearColor = reinterpret_cast<TGlClearColor>(SDL_GL_GetProcAddress("glClearColor"));
  auto clear = reinterpret_cast<TGlClear>(SDL_GL_GetProcAddress("glClear"));
  auto getFloatv = reinterpret_cast<TGlGetFloatv>(SDL_GL_GetProcAddress("glGetFloatv"));
  auto getIntegerv = reinterpret_cast<TGlGetIntegerv>(SDL_GL_GetProcAddress("glGetIntegerv"));
  auto isEnabled = reinterpret_cast<TGlIsEnabled>(SDL_GL_GetProcAddress("glIsEnabled"));
  auto enable = reinterpret_cast<TGlToggle>(SDL_GL_GetProcAddress("glEnable"));
  auto disable = reinterpret_cast<TGlToggle>(SDL_GL_GetProcAddress("glDisable"));
  auto bindFramebuffer = reinterpret_cast<TGlBindFramebuffer>(SDL_GL_GetProcAddress("glBindFramebuffer"));
  if (!clearColor || !clear || !getFloatv || !getIntegerv || !isEnabled || !enable || !disable) return false;
  float oldColor[4] = {0, 0, 0, 0};
  int oldFramebuffer = 0;
  // The caller's clear colour, scissor state and draw framebuffer are saved so that the clear
  // leaves the context's state as it found it.
  getFloatv(kGlColorClearValue, oldColor);
  const bool scissor = isEnabled(kGlScissorTest) != 0;
  if (bindFramebuffer) {
    getIntegerv(kGlDrawFramebufferBinding, &oldFramebuffer);
    // Binding framebuffer 0 sends the clear to the window even when an offscreen target is bound.
    bindFramebuffer(kGlDrawFramebuffer, 0);
  }
  // With scissoring on, the clear would cover only the scissor box.
  if (scissor) disable(kGlScissorTest);
  clearColor(0, 0, 0, 1);
  clear(kGlColorBufferBit);
  clearColor(oldColor[0], oldColor[1], oldColor[2], oldColor[3]);
  if (scissor) enable(kGlScissorTest);
  if (bindFramebuffer) bindFramebuffer(kGlDrawFramebuffer, unsigned(oldFramebuffer));
  return true;
}

// Clears the window itself rather than a render texture, and presents at once so the black frame
// shows; the draw colour and target are put back afterwards.
void ClearWithRenderer(SDL_Renderer* r) {
  Uint8 cr, cg, cb, ca;
  SDL_GetRenderDrawColor(r, &cr, &cg, &cb, &ca);
  SDL_Texture* target = SDL_GetRenderTarget(r);
  if (target) SDL_SetRenderTarget(r, nullptr);
  SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
  SDL_RenderClear(r);
  SDL_RenderPresent(r);
  SDL_SetRenderDrawColor(r, cr, cg, cb, ca);
  if (target) SDL_SetRenderTarget(r, target);
}

}  // namespace

// The video subsystem is quit only when this object initialised it, which keeps SDL's init count
// balanced.
SdlWindow::~SdlWindow() {
  Close();
  if (FVideoInit) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// Fails when a window already exists; error may be null and is written only on failure.
bool SdlWindow::Create(const std::u16string& title, int clientWidth, int clientHeight, bool hidden,
                       std::string* error) {
  if (FWindow) {
    if (error) *error = "the window already exists";
    return false;
  }
  // One close click must give one close request: without this hint SDL
  // follows the window's close event with a quit event of its own.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  // Video is initialised once per object and kept across Close, so a later Create reuses it.
  if (!FVideoInit) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      if (error) *error = std::string("cannot initialise SDL video: ") + SDL_GetError();
      return false;
    }
    FVideoInit = true;
  }
  // An OpenGL window where the driver has OpenGL, so that the display
  // device can make its context on it; a plain one otherwise.
  const Uint32 flags = hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
  const std::string title8 = Utf16ToUtf8(title);
  FWindow = SDL_CreateWindow(title8.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, clientWidth,
                             clientHeight, flags | SDL_WINDOW_OPENGL);
  // If creation with SDL_WINDOW_OPENGL fails, it is retried with the same size and flags but
  // without OpenGL.
  if (!FWindow)
    FWindow = SDL_CreateWindow(title8.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, clientWidth,
                               clientHeight, flags);
  if (!FWindow) {
    if (error) *error = std::string("cannot create the window: ") + SDL_GetError();
    return false;
  }
  // The id lets Translate ignore events of other windows; the remaining fields start fresh for
  // each new window.
  FWindowId = SDL_GetWindowID(FWindow);
  FBorder = TBorderStyle::bsSingle;
  FDesktopFullscreen = false;
  FCaption = title;
  FMinimized = false;
  FHeld.fill(0);
  return true;
}

void SdlWindow::Show() {
  if (FWindow) SDL_ShowWindow(FWindow);
}

bool SdlWindow::IsVisible() const {
  return FWindow && (SDL_GetWindowFlags(FWindow) & SDL_WINDOW_SHOWN) != 0;
}

void SdlWindow::Close() {
  if (!FWindow) return;
  // ReleasePresentation must run first because it compares against SDL_GetRenderer of the live
  // window.
  ReleasePresentation();
  SDL_DestroyWindow(FWindow);
  FWindow = nullptr;
  FWindowId = 0;
  FHeld.fill(0);
}

void SdlWindow::SetCaption(const std::u16string& caption) {
  FCaption = caption;
  if (FWindow) SDL_SetWindowTitle(FWindow, Utf16ToUtf8(caption).c_str());
}

void SdlWindow::SetClientSize(int width, int height) {
  // Zero or negative sizes are ignored.
  if (FWindow && width > 0 && height > 0) SDL_SetWindowSize(FWindow, width, height);
}

void SdlWindow::GetClientSize(int& width, int& height) const {
  width = height = 0;
  if (FWindow) SDL_GetWindowSize(FWindow, &width, &height);
}

void SdlWindow::SetPosition(int left, int top) {
  if (FWindow) SDL_SetWindowPosition(FWindow, left, top);
}

void SdlWindow::SetBorderStyle(TBorderStyle style) {
  // FBorder is kept so that SetWindowState can choose between desktop full screen and an ordinary
  // maximise.
  FBorder = style;
  if (!FWindow) return;
  SDL_SetWindowBordered(FWindow, style == TBorderStyle::bsNone ? SDL_FALSE : SDL_TRUE);
  SDL_SetWindowResizable(FWindow, style == TBorderStyle::bsSizeable ? SDL_TRUE : SDL_FALSE);
  // A maximised window follows its new border: full screen without one,
  // an ordinary maximised window with one.
  if (FDesktopFullscreen && style != TBorderStyle::bsNone) {
    // For example, a borderless window filling the screen that gets bsSingle leaves full screen
    // and becomes a normal maximised window.
    SDL_SetWindowFullscreen(FWindow, 0);
    FDesktopFullscreen = false;
    SDL_MaximizeWindow(FWindow);
  } else if (style == TBorderStyle::bsNone && (SDL_GetWindowFlags(FWindow) & SDL_WINDOW_MAXIMIZED)) {
    // A maximised window that loses its border is turned into desktop full screen through
    // SetWindowState, which reads the FBorder stored above.
    SetWindowState(TWindowState::wsMaximized);
  }
}

// Maximised means desktop full screen for a borderless window and an SDL maximise otherwise; any
// other state leaves desktop full screen and un-maximises the window.
void SdlWindow::SetWindowState(TWindowState state) {
  if (!FWindow) return;
  if (state == TWindowState::wsMaximized) {
    if (FBorder == TBorderStyle::bsNone) {
      // The flag is set only when SDL accepts the switch, and a repeated request while already in
      // full screen does nothing.
      if (!FDesktopFullscreen && SDL_SetWindowFullscreen(FWindow, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0)
        FDesktopFullscreen = true;
    } else {
      SDL_MaximizeWindow(FWindow);
    }
    return;
  }
  if (FDesktopFullscreen) {
    SDL_SetWindowFullscreen(FWindow, 0);
    FDesktopFullscreen = false;
  }
  if (SDL_GetWindowFlags(FWindow) & SDL_WINDOW_MAXIMIZED) SDL_RestoreWindow(FWindow);
}

TWindowState SdlWindow::WindowState() const {
  if (!FWindow) return TWindowState::wsNormal;
  // Desktop full screen counts as maximised, mirroring how SetWindowState enters it.
  return FDesktopFullscreen || (SDL_GetWindowFlags(FWindow) & SDL_WINDOW_MAXIMIZED) ? TWindowState::wsMaximized
                                                                                     : TWindowState::wsNormal;
}

void SdlWindow::SetStayOnTop(bool onTop) {
  if (FWindow) SDL_SetWindowAlwaysOnTop(FWindow, onTop ? SDL_TRUE : SDL_FALSE);
}

// Sums the decoration sizes SDL reports; for example, 30 on top and 1 on the other sides give a
// width of 2 and a height of 31. Both stay 0 without a window or when SDL cannot tell.
void SdlWindow::GetFrameExtra(int& width, int& height) const {
  width = height = 0;
  int top = 0, left = 0, bottom = 0, right = 0;
  if (FWindow && SDL_GetWindowBordersSize(FWindow, &top, &left, &bottom, &right) == 0) {
    width = left + right;
    height = top + bottom;
  }
}

TRect SdlWindow::ScreenRect() const {
  // A negative display index means SDL could not find the window's display, and display 0 is used
  // instead.
  const int display = FWindow ? SDL_GetWindowDisplayIndex(FWindow) : 0;
  SDL_Rect r{};
  if (SDL_GetDisplayBounds(display < 0 ? 0 : display, &r) != 0 || r.w <= 0 || r.h <= 0) return kFallbackScreen;
  return ToRect(r);
}

TRect SdlWindow::WorkArea() const {
  const int display = FWindow ? SDL_GetWindowDisplayIndex(FWindow) : 0;
  SDL_Rect r{};
  // Usable bounds leave out areas the desktop reserves; when SDL cannot give them, the whole
  // screen is used.
  if (SDL_GetDisplayUsableBounds(display < 0 ? 0 : display, &r) != 0 || r.w <= 0 || r.h <= 0) return ScreenRect();
  return ToRect(r);
}

// Takes the larger of the window's display and display 0 in each dimension; for example, a window
// on a 1280×1024 display with display 0 at 1920×1080 gives 1920×1080.
void SdlWindow::GetDesktopSize(int& width, int& height) const {
  const TRect screen = ScreenRect();
  width = screen.Width;
  height = screen.Height;
  SDL_Rect first{};
  if (SDL_GetDisplayBounds(0, &first) == 0) {
    width = std::max(width, first.w);
    height = std::max(height, first.h);
  }
}

// Lists the modes of the window's display, or of display 0 without a window, skipping modes SDL
// cannot read or that have no size; bits per pixel come from the pixel format.
std::vector<TDisplayMode> SdlWindow::DisplayModes() const {
  std::vector<TDisplayMode> modes;
  const int display = FWindow ? std::max(SDL_GetWindowDisplayIndex(FWindow), 0) : 0;
  const int count = SDL_GetNumDisplayModes(display);
  for (int i = 0; i < count; ++i) {
    SDL_DisplayMode m{};
    if (SDL_GetDisplayMode(display, i, &m) != 0 || m.w <= 0 || m.h <= 0) continue;
    modes.push_back(TDisplayMode{m.w, m.h, int(SDL_BITSPERPIXEL(m.format)), m.refresh_rate});
  }
  return modes;
}

// Needs an exact match of size and depth among the display's modes, and the highest refresh rate
// wins. For example, 60 Hz and 144 Hz modes at 1920×1080×32 pick 144.
bool SdlWindow::SetExclusiveFullscreen(int width, int height, int bitsPerPixel) {
  if (!FWindow) return false;
  const int display = std::max(SDL_GetWindowDisplayIndex(FWindow), 0);
  const int count = SDL_GetNumDisplayModes(display);
  SDL_DisplayMode best{};
  bool found = false;
  for (int i = 0; i < count; ++i) {
    SDL_DisplayMode m{};
    if (SDL_GetDisplayMode(display, i, &m) != 0) continue;
    if (m.w != width || m.h != height || int(SDL_BITSPERPIXEL(m.format)) != bitsPerPixel) continue;
    if (!found || m.refresh_rate > best.refresh_rate) best = m;
    found = true;
  }
  if (!found) return false;
  // Desktop full screen is left first, so FDesktopFullscreen is true only while that mode is
  // actually on.
  if (FDesktopFullscreen) {
    SDL_SetWindowFullscreen(FWindow, 0);
    FDesktopFullscreen = false;
  }
  // The mode is set before the switch so that SDL goes full screen in it.
  if (SDL_SetWindowDisplayMode(FWindow, &best) != 0) return false;
  return SDL_SetWindowFullscreen(FWindow, SDL_WINDOW_FULLSCREEN) == 0;
}

void SdlWindow::LeaveExclusiveFullscreen() {
  // Leaves only exclusive full screen; desktop full screen is handled by SetWindowState.
  if (IsExclusiveFullscreen()) SDL_SetWindowFullscreen(FWindow, 0);
}

bool SdlWindow::IsExclusiveFullscreen() const {
  // SDL's desktop full-screen flag contains the plain full-screen bit, so masking with it and
  // comparing to SDL_WINDOW_FULLSCREEN is true for exclusive full screen alone.
  return FWindow && (SDL_GetWindowFlags(FWindow) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN;
}

bool SdlWindow::IsActive() const {
  return FWindow && (SDL_GetWindowFlags(FWindow) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

bool SdlWindow::IsMinimized() const {
  return FWindow && (SDL_GetWindowFlags(FWindow) & SDL_WINDOW_MINIMIZED) != 0;
}

void SdlWindow::Minimize() {
  if (FWindow) SDL_MinimizeWindow(FWindow);
}

// Paints the window black by whatever draws on it: its existing renderer, a GL context current on
// it, or else a renderer made only for this fill.
void SdlWindow::FillBlack() {
  if (!FWindow) return;
  if (SDL_Renderer* r = SDL_GetRenderer(FWindow)) {
    ClearWithRenderer(r);
    return;
  }
  if (SDL_GL_GetCurrentWindow() == FWindow && SDL_GL_GetCurrentContext()) {
    // The swap shows the cleared frame; when the GL entry points are missing, nothing is drawn.
    if (ClearCurrentGlContext()) SDL_GL_SwapWindow(FWindow);
    return;
  }
  // Nothing draws on the window yet: borrow a renderer for this one fill,
  // and leave whatever GL context was current as it was.
  SDL_Window* glWindow = SDL_GL_GetCurrentWindow();
  SDL_GLContext glContext = SDL_GL_GetCurrentContext();
  // The borrowed renderer is destroyed at once so that EnsurePresenter later finds the window
  // free; creating it may change the current GL context, which the line after restores.
  if (SDL_Renderer* r = SDL_CreateRenderer(FWindow, -1, 0)) {
    ClearWithRenderer(r);
    SDL_DestroyRenderer(r);
  }
  if (glContext && SDL_GL_GetCurrentContext() != glContext) SDL_GL_MakeCurrent(glWindow, glContext);
}

// Makes sure FRenderer and a width×height ARGB8888 streaming texture exist, and refuses to create
// a renderer while another one already belongs to the window.
bool SdlWindow::EnsurePresenter(int width, int height, bool vsync) {
  if (FRenderer && SDL_GetRenderer(FWindow) != FRenderer) {
    // Someone else's renderer replaced ours; never touch it.
    FRenderer = nullptr;
    FTexture = nullptr;
  }
  if (!FRenderer) {
    if (SDL_GetRenderer(FWindow)) return false;
    const Uint32 sync = vsync ? SDL_RENDERER_PRESENTVSYNC : 0;
    // Tries accelerated with the requested sync first, then software with it, then software
    // without sync.
    FRenderer = SDL_CreateRenderer(FWindow, -1, SDL_RENDERER_ACCELERATED | sync);
    if (!FRenderer) FRenderer = SDL_CreateRenderer(FWindow, -1, SDL_RENDERER_SOFTWARE | sync);
    if (!FRenderer) FRenderer = SDL_CreateRenderer(FWindow, -1, SDL_RENDERER_SOFTWARE);
    if (!FRenderer) return false;
    FRendererVSync = vsync;
    // A new renderer has no texture yet, so the stored texture size is cleared.
    FTextureWidth = FTextureHeight = 0;
  } else if (FRendererVSync != vsync) {
    // Not every renderer can change; it then keeps its old setting.
    SDL_RenderSetVSync(FRenderer, vsync ? 1 : 0);
    FRendererVSync = vsync;
  }
  // A frame of another size, such as 800×600 after 640×480, replaces the texture.
  if (FTexture && (FTextureWidth != width || FTextureHeight != height)) {
    SDL_DestroyTexture(FTexture);
    FTexture = nullptr;
  }
  if (!FTexture) {
    FTexture = SDL_CreateTexture(FRenderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
    if (!FTexture) return false;
    // With no blending the copy overwrites the window whatever the alpha byte holds, and nearest
    // scaling keeps pixels sharp when the frame is stretched to the window.
    SDL_SetTextureBlendMode(FTexture, SDL_BLENDMODE_NONE);
    SDL_SetTextureScaleMode(FTexture, SDL_ScaleModeNearest);
    FTextureWidth = width;
    FTextureHeight = height;
  }
  return true;
}

// pixels holds height rows of width ARGB8888 values with no padding, so a 640-wide frame has a
// 2560-byte pitch; the copy with null rectangles stretches the frame over the whole window.
bool SdlWindow::Present(const uint32_t* pixels, int width, int height, bool vsync) {
  if (!FWindow || !pixels || width <= 0 || height <= 0) return false;
  if (!EnsurePresenter(width, height, vsync)) return false;
  if (SDL_UpdateTexture(FTexture, nullptr, pixels, width * int(sizeof(uint32_t))) != 0) return false;
  if (SDL_RenderCopy(FRenderer, FTexture, nullptr, nullptr) != 0) return false;
  SDL_RenderPresent(FRenderer);
  return true;
}

void SdlWindow::ReleasePresentation() {
  // Texture and renderer are destroyed only while this object's renderer is still the window's;
  // otherwise they are left to whatever replaced it.
  if (FTexture && FRenderer && SDL_GetRenderer(FWindow) == FRenderer) SDL_DestroyTexture(FTexture);
  if (FRenderer && FWindow && SDL_GetRenderer(FWindow) == FRenderer) SDL_DestroyRenderer(FRenderer);
  FTexture = nullptr;
  FRenderer = nullptr;
  FTextureWidth = FTextureHeight = 0;
}

// Drains SDL's queue until one event translates; events that Translate rejects, including those of
// other windows, are removed from the queue and lost.
bool SdlWindow::PollEvent(TWindowEvent& event) {
  if (!FWindow) return false;
  SDL_Event sdl;
  while (SDL_PollEvent(&sdl))
    if (Translate(sdl, event)) return true;
  return false;
}

// Cursor visibility is global in SDL, so this works without a window.
void SdlWindow::ShowCursor(bool show) { SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE); }

void SdlWindow::WarpPointer(int x, int y) {
  if (FWindow) SDL_WarpMouseInWindow(FWindow, x, y);
}

bool SdlWindow::IsKeyDown(int vk) const {
  // Virtual keys outside 1 to 255 are never held; otherwise every held slot is checked through
  // VirtualKeyMatches.
  if (vk <= 0 || vk > 0xFF) return false;
  for (uint8_t held : FHeld)
    if (held && VirtualKeyMatches(held, vk)) return true;
  return false;
}

bool SdlWindow::Translate(const SDL_Event& sdl, TWindowEvent& event) {
  // Cleared first so that fields of an earlier event never leak into this one.
  event = TWindowEvent{};
  using K = TWindowEventKind;
  switch (sdl.type) {
    case SDL_QUIT:
      // SDL_QUIT from any source also counts as a request to close.
      event.Kind = K::weCloseRequest;
      return true;

    case SDL_WINDOWEVENT:
      if (sdl.window.windowID != FWindowId) return false;
      switch (sdl.window.event) {
        case SDL_WINDOWEVENT_CLOSE: event.Kind = K::weCloseRequest; return true;
        case SDL_WINDOWEVENT_FOCUS_GAINED: event.Kind = K::weActivate; return true;
        case SDL_WINDOWEVENT_FOCUS_LOST: event.Kind = K::weDeactivate; return true;
        case SDL_WINDOWEVENT_EXPOSED: event.Kind = K::wePaint; return true;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          event.Kind = K::weResize;
          event.Width = sdl.window.data1;
          event.Height = sdl.window.data2;
          return true;
        case SDL_WINDOWEVENT_MINIMIZED:
          // A repeated minimise while already minimised gives no second weMinimize.
          if (FMinimized) return false;
          FMinimized = true;
          event.Kind = K::weMinimize;
          return true;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_SHOWN:
          // Restored also follows an un-maximise; only leaving the
          // minimised state is a restore for the shell.
          if (!FMinimized) return false;
          FMinimized = false;
          event.Kind = K::weRestore;
          return true;
        default:
          return false;
      }

    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      // Key events that carry window id 0 are accepted as well.
      if (sdl.key.windowID != FWindowId && sdl.key.windowID != 0) return false;
      const int scancode = sdl.key.keysym.scancode;
      // The scancode indexes FHeld, so codes beyond its size are dropped.
      if (scancode < 0 || scancode >= int(FHeld.size())) return false;
      const bool down = sdl.type == SDL_KEYDOWN;
      // A key released is the one that was pressed, even if the layout
      // changed in between.
      const int held = FHeld[size_t(scancode)];
      // A key that went down as one virtual key goes up as that same key, read from FHeld,
      // whatever SdlKeyToVirtualKey would give now.
      const int vk = !down && held ? held : SdlKeyToVirtualKey(sdl.key.keysym.sym, scancode);
      // Unmapped or out-of-range keys leave FHeld unchanged; each slot stores its key in one byte.
      if (vk <= 0 || vk > 0xFF) return false;
      FHeld[size_t(scancode)] = down ? uint8_t(vk) : 0;
      event.Kind = down ? K::weKeyDown : K::weKeyUp;
      event.Key = GenericVirtualKey(vk);
      return true;
    }

    case SDL_TEXTINPUT:
      if (sdl.text.windowID != FWindowId && sdl.text.windowID != 0) return false;
      event.Kind = K::weTextInput;
      event.Text = Utf8ToUtf16(sdl.text.text);
      // Empty text gives no event.
      return !event.Text.empty();

    case SDL_MOUSEMOTION:
      if (sdl.motion.windowID != FWindowId) return false;
      event.Kind = K::weMouseMove;
      event.X = sdl.motion.x;
      event.Y = sdl.motion.y;
      // Marks mouse events that SDL synthesised from touch input.
      event.FromTouch = sdl.motion.which == SDL_TOUCH_MOUSEID;
      return true;

    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if (sdl.button.windowID != FWindowId) return false;
      switch (sdl.button.button) {
        case SDL_BUTTON_LEFT: event.Button = TMouseButton::mbLeft; break;
        case SDL_BUTTON_RIGHT: event.Button = TMouseButton::mbRight; break;
        case SDL_BUTTON_MIDDLE: event.Button = TMouseButton::mbMiddle; break;
        // Buttons other than left, right and middle are dropped.
        default: return false;
      }
      event.Kind = sdl.type == SDL_MOUSEBUTTONDOWN ? K::weMouseDown : K::weMouseUp;
      event.X = sdl.button.x;
      event.Y = sdl.button.y;
      event.FromTouch = sdl.button.which == SDL_TOUCH_MOUSEID;
      return true;

    case SDL_MOUSEWHEEL: {
      if (sdl.wheel.windowID != FWindowId) return false;
      // Precise scrolling is preferred, and the integer count is used when it is zero; flipped
      // scrolling is negated so that the sign matches unflipped scrolling.
      float notches = sdl.wheel.preciseY;
      if (notches == 0.0f) notches = float(sdl.wheel.y);
      if (sdl.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
      // Non-finite values are dropped and the rest clamped to ±1000 notches, so the product below
      // fits in an int.
      if (!std::isfinite(notches)) return false;
      notches = std::fmax(-1000.0f, std::fmin(1000.0f, notches));
      // One notch is 120: for example, 0.5 gives 60, 3 gives 360, and 0.001 rounds to 0 and is
      // dropped.
      const long wheel = std::lround(double(notches) * 120.0);
      if (wheel == 0) return false;
      event.Kind = K::weMouseWheel;
      event.Wheel = int(wheel);
      event.X = sdl.wheel.mouseX;
      event.Y = sdl.wheel.mouseY;
      return true;
    }

    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
      // SDL gives positions as fractions of the window; 0 is a touch
      // device without a window (a touch pad), which is no touch screen.
      if (sdl.tfinger.windowID != FWindowId) return false;
      const float fx = sdl.tfinger.x, fy = sdl.tfinger.y;
      if (!std::isfinite(fx) || !std::isfinite(fy)) return false;
      int w = 0, h = 0;
      GetClientSize(w, h);
      event.Kind = sdl.type == SDL_FINGERDOWN ? K::weFingerDown
                   : sdl.type == SDL_FINGERUP ? K::weFingerUp
                                              : K::weFingerMove;
      // Fractions are clamped to 0..1 and scaled by the client size; for example, x 0.25 in an
      // 800-wide window gives 200.
      event.X = int(std::lround(double(std::fmax(0.0f, std::fmin(1.0f, fx))) * w));
      event.Y = int(std::lround(double(std::fmax(0.0f, std::fmin(1.0f, fy))) * h));
      // The finger id, narrowed to int, goes into Key so that moves and lifts can be matched to
      // their finger.
      event.Key = int(sdl.tfinger.fingerId);
      return true;
    }

    default:
      return false;
  }
}

}  // namespace kel
