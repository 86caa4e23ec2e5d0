// The main window as portable code sees it.
//
// The shell never talks to SDL: it drives an IWindow.  SdlWindow (SdlWindow.h)
// is the real one; HeadlessWindow is an invisible window for --headless runs
// and tests that is always active, never minimised, and whose events come
// from a queue that the caller fills.
#pragma once

#include <cstdint>
#include <string>

namespace kel {

struct TRect {
  int Left = 0, Top = 0, Width = 0, Height = 0;
};

enum class TMouseButton : uint8_t { mbLeft, mbRight, mbMiddle };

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
};

struct TWindowEvent {
  TWindowEventKind Kind = TWindowEventKind::wePaint;
  int X = 0, Y = 0;
  int Width = 0, Height = 0;
  int Key = 0;
  int Wheel = 0;
  TMouseButton Button = TMouseButton::mbLeft;
  std::u16string Text;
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
  virtual void SetSizeable(bool sizeable) = 0;
  virtual void SetMaximizable(bool maximizable) = 0;
  // Extra width and height that borders and title bar add to the client area.
  virtual void GetFrameExtra(int& width, int& height) const = 0;

  // The whole screen and the part of it not taken by panels and task bars.
  virtual TRect ScreenRect() const = 0;
  virtual TRect WorkArea() const = 0;

  virtual bool IsActive() const = 0;
  virtual bool IsMinimized() const = 0;
  virtual void Minimize() = 0;

  // Paints the client area black.
  virtual void FillBlack() = 0;

  // Takes the next pending event; false when there is none.
  virtual bool PollEvent(TWindowEvent& event) = 0;

  // Windows virtual-key state: true while key vk (0x11 Ctrl, 0x43 C ...) is held.
  virtual bool IsKeyDown(int vk) const = 0;
};

}  // namespace kel
