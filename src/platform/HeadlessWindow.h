// An invisible window for --headless runs and tests: no SDL, no display.
//
// It is always active and never minimised unless told; its events come from
// a queue its owner fills (PushEvent), and its key state follows the key
// events it hands out, as a real window's does.  State changes that a real
// window reports as events (resize, minimise, restore, focus) are reported
// the same way, so the shell reacts identically in both.
#pragma once

#include <bitset>
#include <deque>
#include <string>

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
  void SetSizeable(bool sizeable) override { FSizeable = sizeable; }
  void SetMaximizable(bool maximizable) override { FMaximizable = maximizable; }
  void GetFrameExtra(int& width, int& height) const override { width = height = 0; }

  TRect ScreenRect() const override { return FScreen; }
  TRect WorkArea() const override { return FWorkArea; }

  bool IsActive() const override { return FActive; }
  bool IsMinimized() const override { return FMinimized; }
  // Minimises (queues weMinimize); stays so until Restore.
  void Minimize() override;

  void FillBlack() override { ++FFillCount; }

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

  int Left() const { return FLeft; }
  int Top() const { return FTop; }
  bool Sizeable() const { return FSizeable; }
  bool Maximizable() const { return FMaximizable; }
  int FillCount() const { return FFillCount; }
  bool IsClosed() const { return FClosed; }

 private:
  std::deque<TWindowEvent> FEvents;
  std::bitset<256> FKeys;
  std::u16string FCaption, FAppTitle;
  TRect FScreen{0, 0, 1920, 1080};
  TRect FWorkArea{0, 0, 1920, 1080};
  int FWidth, FHeight;
  int FLeft = 0, FTop = 0;
  int FFillCount = 0;
  bool FVisible = false;
  bool FClosed = false;
  bool FActive = true;
  bool FMinimized = false;
  bool FSizeable = false;
  bool FMaximizable = false;
};

}  // namespace kel
