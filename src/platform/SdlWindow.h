// The real main window: one SDL2 window and the translation of SDL events
// into TWindowEvent (Windows virtual-key numbers, +120 per wheel notch,
// UTF-16 text).
//
// Create initialises SDL's video subsystem (reference-counted, released by
// the destructor).  SDL is not included here; the display device gets the
// SDL_Window through Handle().  Main thread only.
//
// Present shows a client-sized picture through an SDL renderer made on
// first use (accelerated when the driver has one, else SDL's software
// renderer, which the offscreen and dummy drivers offer) and a streaming
// texture; ReleasePresentation frees both for an OpenGL device.  A
// maximised window without border is SDL's desktop full screen; exclusive
// full screen switches the monitor's mode.
#pragma once

#include <array>
#include <string>

#include "platform/Window.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;

namespace kel {

class SdlWindow final : public IWindow {
 public:
  SdlWindow() = default;
  ~SdlWindow() override;
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  // Creates the window centred on the screen, shown unless hidden, and
  // able to carry an OpenGL context when the video driver has OpenGL.  On
  // failure returns false and error (when given) holds SDL's reason.
  bool Create(const std::u16string& title, int clientWidth, int clientHeight, bool hidden,
              std::string* error = nullptr);
  SDL_Window* Handle() const { return FWindow; }

  void Show() override;
  bool IsVisible() const override;
  void Close() override;

  void SetCaption(const std::u16string& caption) override;
  // Linux task bars show the window caption; the title is only kept.
  void SetAppTitle(const std::u16string& title) override { FAppTitle = title; }
  std::u16string Caption() const override { return FCaption; }
  const std::u16string& AppTitle() const { return FAppTitle; }

  void SetClientSize(int width, int height) override;
  void GetClientSize(int& width, int& height) const override;
  void SetPosition(int left, int top) override;
  void SetSizeable(bool sizeable) override {
    SetBorderStyle(sizeable ? TBorderStyle::bsSizeable : TBorderStyle::bsSingle);
  }
  void SetBorderStyle(TBorderStyle style) override;
  TBorderStyle BorderStyle() const override { return FBorder; }
  void SetWindowState(TWindowState state) override;
  TWindowState WindowState() const override;
  void SetStayOnTop(bool onTop) override;
  // SDL cannot remove the maximise button alone; a window that is not
  // sizeable cannot be maximised by window managers anyway.  Kept only.
  void SetMaximizable(bool maximizable) override { FMaximizable = maximizable; }
  void GetFrameExtra(int& width, int& height) const override;

  // The display the window is on; 1920x1080 when SDL knows no display.
  TRect ScreenRect() const override;
  TRect WorkArea() const override;
  void GetDesktopSize(int& width, int& height) const override;

  // The modes of the display the window is on.
  std::vector<TDisplayMode> DisplayModes() const override;
  // Picks the mode of that size and depth with the highest refresh rate.
  bool SetExclusiveFullscreen(int width, int height, int bitsPerPixel) override;
  void LeaveExclusiveFullscreen() override;
  bool IsExclusiveFullscreen() const override;

  bool IsActive() const override;
  bool IsMinimized() const override;
  void Minimize() override;

  // Clears the client area to black through whatever draws on the window:
  // its SDL renderer, its current OpenGL context, or else a renderer made
  // for the moment and destroyed again (never the window surface, which
  // would keep a renderer or GL context from being created later).
  void FillBlack() override;
  bool Present(const uint32_t* pixels, int width, int height, bool vsync) override;
  void ReleasePresentation() override;

  // Takes SDL events until one means something to the shell.
  bool PollEvent(TWindowEvent& event) override;
  bool IsKeyDown(int vk) const override;
  void ShowCursor(bool show) override;
  void WarpPointer(int x, int y) override;

 private:
  // Turns one SDL event into a window event; false when it means nothing
  // to the shell (other windows, unknown keys, ...).  Updates key state.
  bool Translate(const SDL_Event& sdl, TWindowEvent& event);

  // The renderer and texture of Present, made on first use.
  bool EnsurePresenter(int width, int height, bool vsync);

  SDL_Window* FWindow = nullptr;
  SDL_Renderer* FRenderer = nullptr;
  SDL_Texture* FTexture = nullptr;
  int FTextureWidth = 0, FTextureHeight = 0;
  bool FRendererVSync = false;
  TBorderStyle FBorder = TBorderStyle::bsSingle;
  // Maximised without border: desktop full screen.
  bool FDesktopFullscreen = false;
  uint32_t FWindowId = 0;
  bool FVideoInit = false;
  bool FMinimized = false;
  bool FMaximizable = true;
  std::u16string FCaption, FAppTitle;
  // Virtual key held per SDL scancode (0: not held), so that two keys with
  // the same number (Return and Keypad Enter) are tracked separately.
  std::array<uint8_t, 512> FHeld{};
};

}  // namespace kel
