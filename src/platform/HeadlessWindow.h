// An invisible window for --headless runs and tests: no SDL, no display.
//
// It is always active and never minimised unless told; its events come from
// a queue its owner fills (PushEvent), and its key state follows the key
// events it hands out, as a real window's does.  State changes that a real
// window reports as events (resize, minimise, restore, focus) are reported
// the same way, so the shell reacts identically in both.
//
// Maximising gives the work area (the whole screen without a border) and
// restoring the size before; exclusive full screen offers the modes set by
// SetDisplayModes (none unless set).  Present keeps the last picture shown.
#pragma once

#include <bitset>
#include <deque>
#include <string>
#include <vector>

#include "platform/Window.h"

namespace kel {

class HeadlessWindow final : public IWindow {
 public:
  HeadlessWindow(int clientWidth = 640, int clientHeight = 480);

  void Show() override { FVisible = !FClosed; }
  bool IsVisible() const override { return FVisible; }
  void Close() override;

  void SetCaption(const std::u16string& caption) override { FCaption = caption; }
  void SetAppTitle(const std::u16string& title) override { FAppTitle = title; }
  std::u16string Caption() const override { return FCaption; }
  const std::u16string& AppTitle() const { return FAppTitle; }

  // Queues weResize when the size really changes.
  void SetClientSize(int width, int height) override;
  void GetClientSize(int& width, int& height) const override;
  void SetPosition(int left, int top) override;
  void SetSizeable(bool sizeable) override {
    SetBorderStyle(sizeable ? TBorderStyle::bsSizeable : TBorderStyle::bsSingle);
  }
  // A maximised window follows its new border (screen or work area).
  void SetBorderStyle(TBorderStyle style) override;
  TBorderStyle BorderStyle() const override { return FBorder; }
  // Queues weResize when the size changes.
  void SetWindowState(TWindowState state) override;
  TWindowState WindowState() const override { return FState; }
  void SetStayOnTop(bool onTop) override { FStayOnTop = onTop; }
  void SetMaximizable(bool maximizable) override { FMaximizable = maximizable; }
  void GetFrameExtra(int& width, int& height) const override { width = height = 0; }

  TRect ScreenRect() const override { return FScreen; }
  TRect WorkArea() const override { return FWorkArea; }
  void GetDesktopSize(int& width, int& height) const override;

  std::vector<TDisplayMode> DisplayModes() const override { return FModes; }
  // Succeeds for a mode of the list: the client becomes the mode's size.
  bool SetExclusiveFullscreen(int width, int height, int bitsPerPixel) override;
  void LeaveExclusiveFullscreen() override;
  bool IsExclusiveFullscreen() const override { return FExclusive; }

  bool IsActive() const override { return FActive; }
  bool IsMinimized() const override { return FMinimized; }
  // Minimises (queues weMinimize); stays so until Restore.
  void Minimize() override;

  void FillBlack() override { ++FFillCount; }
  // Keeps a copy of the picture; false (nothing kept) for a null or empty one.
  bool Present(const uint32_t* pixels, int width, int height, bool vsync) override;
  void ReleasePresentation() override { FPresentReleased = true; }

  // Hands out the queued events in order.  Key events update the key
  // state; a left/right modifier comes out as its generic number (0x11 ...).
  bool PollEvent(TWindowEvent& event) override;
  bool IsKeyDown(int vk) const override;

  // --- Owner and test hooks -------------------------------------------
  void PushEvent(const TWindowEvent& event);
  // Sets the state of key vk directly (no event).
  void SetKeyDown(int vk, bool down);
  // Restores from minimised (queues weRestore).
  void Restore();
  // Focus change (queues weActivate / weDeactivate on a real change).
  void SetActive(bool active);
  // A different screen, e.g. one smaller than the window.
  void SetScreen(const TRect& screen, const TRect& workArea);
  // The modes exclusive full screen offers.
  void SetDisplayModes(std::vector<TDisplayMode> modes) { FModes = std::move(modes); }

  int Left() const { return FLeft; }
  int Top() const { return FTop; }
  bool Sizeable() const { return FBorder == TBorderStyle::bsSizeable; }
  bool Maximizable() const { return FMaximizable; }
  bool StayOnTop() const { return FStayOnTop; }
  int FillCount() const { return FFillCount; }
  bool IsClosed() const { return FClosed; }
  // The last picture Present kept, its size, and how many were presented.
  const std::vector<uint32_t>& Presented() const { return FPresented; }
  int PresentedWidth() const { return FPresentedWidth; }
  int PresentedHeight() const { return FPresentedHeight; }
  int PresentCount() const { return FPresentCount; }
  bool PresentedWithVSync() const { return FPresentVSync; }
  bool PresentReleased() const { return FPresentReleased; }

 private:
  // Sets the client size, queueing weResize when it changes.
  void Resize(int width, int height);
  void MaximizedSize(int& width, int& height) const;

  std::deque<TWindowEvent> FEvents;
  std::bitset<256> FKeys;
  std::u16string FCaption, FAppTitle;
  TRect FScreen{0, 0, 1920, 1080};
  TRect FWorkArea{0, 0, 1920, 1080};
  int FWidth, FHeight;
  int FLeft = 0, FTop = 0;
  int FFillCount = 0;
  TBorderStyle FBorder = TBorderStyle::bsSingle;
  TWindowState FState = TWindowState::wsNormal;
  bool FStayOnTop = false;
  bool FExclusive = false;
  // The client size to go back to after maximising, and after full screen.
  int FNormalWidth = 0, FNormalHeight = 0;
  int FWindowedWidth = 0, FWindowedHeight = 0;
  std::vector<TDisplayMode> FModes;
  std::vector<uint32_t> FPresented;
  int FPresentedWidth = 0, FPresentedHeight = 0;
  int FPresentCount = 0;
  bool FPresentVSync = false;
  bool FPresentReleased = false;
  bool FVisible = false;
  bool FClosed = false;
  bool FActive = true;
  bool FMinimized = false;
  bool FMaximizable = false;
};

}  // namespace kel
