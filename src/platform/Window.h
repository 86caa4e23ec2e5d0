// The main window as portable code sees it.
//
// The shell never talks to SDL: it drives an IWindow.  SdlWindow (SdlWindow.h)
// is the real one; HeadlessWindow is an invisible window for --headless runs
// and tests that is always active, never minimised, and whose events come
// from a queue that the caller fills.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kel {

struct TRect {
  int Left = 0, Top = 0, Width = 0, Height = 0;
};

enum class TMouseButton : uint8_t { mbLeft, mbRight, mbMiddle };

// The window's frame: none (borderless), fixed single, or sizeable.
enum class TBorderStyle : uint8_t { bsNone, bsSingle, bsSizeable };

// Normal or maximised; minimising is separate (Minimize / IsMinimized).
enum class TWindowState : uint8_t { wsNormal, wsMaximized };

// One full-screen display mode the monitor offers.
struct TDisplayMode {
  int Width = 0, Height = 0;
  int BitsPerPixel = 0;
  int RefreshRate = 0;  // Hz, 0 when unknown
};

enum class TWindowEventKind : uint8_t {
  weCloseRequest,  // the user asked to close the window (title-bar close, Alt+F4)
  weActivate,      // gained keyboard focus
  weDeactivate,    // lost keyboard focus
  weMinimize,      // minimised (iconified)
  weRestore,       // restored from minimised
  weResize,        // client area changed size (Width, Height)
  wePaint,         // the client area needs repainting
  weKeyDown,       // Key: Windows virtual-key number
  weKeyUp,
  weMouseMove,     // X, Y: client coordinates
  weMouseDown,     // Button
  weMouseUp,
  weMouseWheel,    // Wheel: +120 per notch away from the user
  weTextInput,     // Text: UTF-16 text typed
  weFingerDown,    // a finger touched: X, Y client coordinates, Key the finger's id
  weFingerMove,
  weFingerUp,
};

struct TWindowEvent {
  TWindowEventKind Kind = TWindowEventKind::wePaint;
  int X = 0, Y = 0;
  int Width = 0, Height = 0;
  int Key = 0;
  int Wheel = 0;
  TMouseButton Button = TMouseButton::mbLeft;
  std::u16string Text;
  // A mouse event the system made from a touch (the finger events carry
  // the same contact).
  bool FromTouch = false;
};

class IWindow {
 public:
  virtual ~IWindow() = default;

  virtual void Show() = 0;
  virtual bool IsVisible() const = 0;
  // Destroys the window; later calls are harmless no-ops.
  virtual void Close() = 0;

  virtual void SetCaption(const std::u16string& caption) = 0;
  // The application title (task bar); the window caption is separate.
  virtual void SetAppTitle(const std::u16string& title) = 0;
  virtual std::u16string Caption() const = 0;

  virtual void SetClientSize(int width, int height) = 0;
  virtual void GetClientSize(int& width, int& height) const = 0;
  virtual void SetPosition(int left, int top) = 0;
  // SetSizeable(true) is SetBorderStyle(bsSizeable), false is bsSingle.
  virtual void SetSizeable(bool sizeable) = 0;
  virtual void SetBorderStyle(TBorderStyle style) = 0;
  virtual TBorderStyle BorderStyle() const = 0;
  // A maximised window without border covers the whole screen.
  virtual void SetWindowState(TWindowState state) = 0;
  virtual TWindowState WindowState() const = 0;
  virtual void SetStayOnTop(bool onTop) = 0;
  virtual void SetMaximizable(bool maximizable) = 0;
  // Extra width and height that borders and title bar add to the client area.
  virtual void GetFrameExtra(int& width, int& height) const = 0;

  // The whole screen and the part of it not taken by panels and task bars.
  virtual TRect ScreenRect() const = 0;
  virtual TRect WorkArea() const = 0;
  // The desktop: the larger, in each direction, of the screen the window
  // is on and the first monitor.
  virtual void GetDesktopSize(int& width, int& height) const = 0;

  // Exclusive full screen: the monitor's modes, switching the monitor to
  // one of them with the window covering it, and back.
  virtual std::vector<TDisplayMode> DisplayModes() const = 0;
  virtual bool SetExclusiveFullscreen(int width, int height, int bitsPerPixel) = 0;
  virtual void LeaveExclusiveFullscreen() = 0;
  virtual bool IsExclusiveFullscreen() const = 0;

  virtual bool IsActive() const = 0;
  virtual bool IsMinimized() const = 0;
  virtual void Minimize() = 0;

  // Paints the client area black.
  virtual void FillBlack() = 0;
  // Shows a picture of width x height pixels (0xAARRGGBB, rows of width
  // pixels, alpha ignored) over the whole client area; the caller makes it
  // client-sized.  vsync waits for the vertical retrace.  False when
  // nothing could be shown.
  virtual bool Present(const uint32_t* pixels, int width, int height, bool vsync) = 0;
  // Frees whatever Present set up on the window, so that another kind of
  // presentation (an OpenGL context) can take the window over.
  virtual void ReleasePresentation() = 0;

  // Takes the next pending event; false when there is none.
  virtual bool PollEvent(TWindowEvent& event) = 0;

  // Windows virtual-key state: true while key vk (0x11 Ctrl, 0x43 C ...) is held.
  virtual bool IsKeyDown(int vk) const = 0;

  // The pointer over the window: shown or hidden, and moved to client
  // point (x, y).  A window without a pointer ignores both.
  virtual void ShowCursor(bool) {}
  virtual void WarpPointer(int, int) {}
};

}  // namespace kel
