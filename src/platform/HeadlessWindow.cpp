/*
 * Simulates a window in memory: setters update fields and, where a real window would report a
 * change, push an event onto FEvents, which PollEvent hands out in order. Every size change goes
 * through Resize, which queues weResize only on a real change and does nothing once closed.
 * Maximising and exclusive full screen each save a size to go back to (FNormal*, FWindowed*), and
 * polled key events update the key bitset.
 */
#include "platform/HeadlessWindow.h"

#include "platform/VirtualKeys.h"

namespace kel {

namespace {
TWindowEvent MakeEvent(TWindowEventKind kind) {
  TWindowEvent e;
  e.Kind = kind;
  return e;
}
}  // namespace

HeadlessWindow::HeadlessWindow(int clientWidth, int clientHeight)
    : FWidth(clientWidth), FHeight(clientHeight) {}

// Queued events and held keys are dropped; afterwards Resize, PushEvent, Minimize and the other
// checks on FClosed ignore further calls.
void HeadlessWindow::Close() {
  FClosed = true;
  FVisible = false;
  FEvents.clear();
  FKeys.reset();
}

void HeadlessWindow::SetClientSize(int width, int height) { Resize(width, height); }

void HeadlessWindow::Resize(int width, int height) {
  if (FClosed || (width == FWidth && height == FHeight)) return;
  FWidth = width;
  FHeight = height;
  TWindowEvent e = MakeEvent(TWindowEventKind::weResize);
  e.Width = width;
  e.Height = height;
  FEvents.push_back(e);
}

void HeadlessWindow::GetClientSize(int& width, int& height) const {
  width = FWidth;
  height = FHeight;
}

void HeadlessWindow::MaximizedSize(int& width, int& height) const {
  // A borderless maximised window covers the whole screen; any other border gets the work area.
  const TRect& r = FBorder == TBorderStyle::bsNone ? FScreen : FWorkArea;
  width = r.Width;
  height = r.Height;
}

void HeadlessWindow::SetBorderStyle(TBorderStyle style) {
  FBorder = style;
  // Only a maximised window outside exclusive mode follows the new border; with the default rects
  // both are 1920x1080, so no weResize is queued.
  if (FState != TWindowState::wsMaximized || FExclusive) return;
  int w = 0, h = 0;
  MaximizedSize(w, h);
  Resize(w, h);
}

void HeadlessWindow::SetWindowState(TWindowState state) {
  if (FClosed || state == FState) return;
  FState = state;
  if (FExclusive) {
    // The monitor's mode decides the size meanwhile.
    if (state == TWindowState::wsMaximized) {
      // In exclusive mode the current size is the mode's, so the size to restore to is the one
      // saved on entering full screen.
      FNormalWidth = FWindowedWidth;
      FNormalHeight = FWindowedHeight;
    }
    return;
  }
  if (state == TWindowState::wsMaximized) {
    FNormalWidth = FWidth;
    FNormalHeight = FHeight;
    int w = 0, h = 0;
    MaximizedSize(w, h);
    Resize(w, h);
  } else if (FNormalWidth > 0 && FNormalHeight > 0) {
    Resize(FNormalWidth, FNormalHeight);
  }
}

void HeadlessWindow::GetDesktopSize(int& width, int& height) const {
  // One monitor: the screen is monitor 0.
  width = FScreen.Width;
  height = FScreen.Height;
}

bool HeadlessWindow::SetExclusiveFullscreen(int width, int height, int bitsPerPixel) {
  if (FClosed) return false;
  bool offered = false;
  // A mode must match width, height and depth exactly; with no SetDisplayModes call the list is
  // empty and every request fails.
  for (const TDisplayMode& m : FModes)
    offered = offered || (m.Width == width && m.Height == height && m.BitsPerPixel == bitsPerPixel);
  if (!offered) return false;
  // Only the first entry saves the windowed size, so switching between modes still returns to the
  // original size.
  if (!FExclusive) {
    FWindowedWidth = FWidth;
    FWindowedHeight = FHeight;
  }
  FExclusive = true;
  Resize(width, height);
  return true;
}

void HeadlessWindow::LeaveExclusiveFullscreen() {
  if (!FExclusive) return;
  FExclusive = false;
  Resize(FWindowedWidth, FWindowedHeight);
}

bool HeadlessWindow::Present(const uint32_t* pixels, int width, int height, bool vsync) {
  if (FClosed || !pixels || width <= 0 || height <= 0) return false;
  // Copies width * height pixels, computed in size_t; the caller must supply at least that many.
  FPresented.assign(pixels, pixels + size_t(width) * size_t(height));
  FPresentedWidth = width;
  FPresentedHeight = height;
  FPresentVSync = vsync;
  FPresentReleased = false;
  ++FPresentCount;
  return true;
}

void HeadlessWindow::SetPosition(int left, int top) {
  FLeft = left;
  FTop = top;
}

void HeadlessWindow::Minimize() {
  if (FClosed || FMinimized) return;
  FMinimized = true;
  FEvents.push_back(MakeEvent(TWindowEventKind::weMinimize));
}

void HeadlessWindow::Restore() {
  if (FClosed || !FMinimized) return;
  FMinimized = false;
  FEvents.push_back(MakeEvent(TWindowEventKind::weRestore));
}

void HeadlessWindow::SetActive(bool active) {
  if (FClosed || active == FActive) return;
  FActive = active;
  FEvents.push_back(MakeEvent(active ? TWindowEventKind::weActivate : TWindowEventKind::weDeactivate));
}

void HeadlessWindow::SetScreen(const TRect& screen, const TRect& workArea) {
  FScreen = screen;
  FWorkArea = workArea;
}

void HeadlessWindow::PushEvent(const TWindowEvent& event) {
  if (!FClosed) FEvents.push_back(event);
}

void HeadlessWindow::SetKeyDown(int vk, bool down) {
  // Codes outside 1..255 are ignored.
  if (vk > 0 && vk < int(FKeys.size())) FKeys.set(size_t(vk), down);
}

bool HeadlessWindow::PollEvent(TWindowEvent& event) {
  if (FEvents.empty()) return false;
  event = std::move(FEvents.front());
  FEvents.pop_front();
  // The raw code sets the key state before it is mapped to its generic number, so the held key
  // keeps its left/right identity.
  if (event.Kind == TWindowEventKind::weKeyDown || event.Kind == TWindowEventKind::weKeyUp) {
    SetKeyDown(event.Key, event.Kind == TWindowEventKind::weKeyDown);
    event.Key = GenericVirtualKey(event.Key);
  }
  return true;
}

bool HeadlessWindow::IsKeyDown(int vk) const {
  if (vk <= 0 || vk >= int(FKeys.size())) return false;
  // Every held key is scanned because more than one code can satisfy a query; VirtualKeyMatches
  // decides which held codes count for vk.
  for (size_t k = 1; k < FKeys.size(); ++k)
    if (FKeys.test(k) && VirtualKeyMatches(int(k), vk)) return true;
  return false;
}

}  // namespace kel
