/*
 * Checks the software device that draws into a window: the nearest-pixel stretch with its
 * clipping, the back buffer filled row by row, and Flip, which presents the whole client area of a
 * headless window. A frame is drawn by Initialize, then LockRenderingPointer, one
 * CBRenderingPointer call per row and UnLockRenderingPointer, and is shown by Flip. The device
 * never goes full screen and supports only BitBlt.
 */
#include "display/KelDisplayDeviceWin32.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "platform/HeadlessWindow.h"

namespace kel {
namespace {

// A to D are distinct opaque pixels; kUntouched marks destination pixels the stretch never wrote;
// K is what a destination pixel gets when its source point lies outside the picture.
constexpr uint32_t A = 0xFF0000A0, B = 0xFF0000B0, C = 0xFF0000C0, D = 0xFF0000D0;
constexpr uint32_t kUntouched = 0x12345678;
constexpr uint32_t K = kStretchOutside;

// One row of source, stretched into one row of destination.
std::vector<uint32_t> StretchRow(const std::vector<uint32_t>& src, int32_t dstWidth, int32_t dx1, int32_t dx2,
                                 int32_t sx1, int32_t sx2) {
  // The destination is prefilled with kUntouched so each case shows which pixels were left alone;
  // buffers are passed as pointer, width, height and stride.
  std::vector<uint32_t> dst(size_t(dstWidth), kUntouched);
  StretchNearest({dst.data(), dstWidth, 1, dstWidth}, dx1, 0, dx2, 1, {src.data(), int32_t(src.size()), 1,
                 int32_t(src.size())}, sx1, 0, sx2, 1);
  return dst;
}

TEST(StretchNearestTest, EachPixelTakesTheSourcePixelUnderItsCentre) {
  const std::vector<uint32_t> abcd = {A, B, C, D};
  const uint32_t U = kUntouched;
  struct Case {
    const char* Name;
    int32_t DstWidth, dx1, dx2, sx1, sx2;
    std::vector<uint32_t> Expected;
  };
  // Pixel i samples the source at (i + 0.5) * source width / destination width: three onto five
  // gives 0.3, 0.9, 1.5, 2.1 and 2.7, so A, A, B, C, C; halving gives 1 and 3, so B and D.
  const Case cases[] = {
      {"one to one", 4, 0, 4, 0, 4, {A, B, C, D}},
      {"doubled", 8, 0, 8, 0, 4, {A, A, B, B, C, C, D, D}},
      {"halved takes the second of each pair", 2, 0, 2, 0, 4, {B, D}},
      {"three onto five", 5, 0, 5, 0, 3, {A, A, B, C, C}},
      {"part of the source", 4, 0, 4, 1, 3, {B, B, C, C}},
      {"moved right", 8, 2, 6, 0, 4, {U, U, A, B, C, D, U, U}},
      {"cut on the left keeps its place", 6, -2, 6, 0, 4, {B, B, C, C, D, D}},
      {"cut on the right", 8, 6, 14, 0, 4, {U, U, U, U, U, U, A, A}},
      {"wholly outside", 4, 4, 8, 0, 4, {U, U, U, U}},
      {"source beyond the picture reads black", 4, 0, 4, -1, 3, {K, A, B, C}},
      {"empty destination", 4, 2, 2, 0, 4, {U, U, U, U}},
      {"reversed destination", 4, 3, 1, 0, 4, {U, U, U, U}},
      {"empty source", 4, 0, 4, 2, 2, {U, U, U, U}},
      {"reversed source", 4, 0, 4, 4, 0, {U, U, U, U}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(StretchRow(abcd, c.DstWidth, c.dx1, c.dx2, c.sx1, c.sx2), c.Expected) << c.Name;
}

TEST(StretchNearestTest, RowsMapLikeColumnsAndStridesAreHonoured) {
  // 2x2 source with a stride of 3 onto 3x3 (stride 4): rows and columns
  // 0, 1, 1.
  const uint32_t src[] = {A, B, kUntouched, C, D, kUntouched};
  std::vector<uint32_t> dst(12, kUntouched);
  StretchNearest({dst.data(), 3, 3, 4}, 0, 0, 3, 3, {src, 2, 2, 3}, 0, 0, 2, 2);
  const std::vector<uint32_t> expected = {A, B, B, kUntouched, C, D, D, kUntouched, C, D, D, kUntouched};
  EXPECT_EQ(dst, expected);
}

TEST(StretchNearestTest, ExtremeRectanglesStayInsideTheBuffers) {
  const std::vector<uint32_t> abcd = {A, B, C, D};
  // A rectangle over the whole int32 range: only the 4 visible pixels are
  // written, each from a source pixel that exists.
  const auto row = StretchRow(abcd, 4, INT32_MIN, INT32_MAX, 0, 4);
  // The four visible pixels lie in the middle of the huge rectangle, and the middle of it maps to
  // the middle of the source.
  for (uint32_t p : row) EXPECT_TRUE(p == B || p == C) << std::hex << p;
  // Each centre maps a quarter of the int32 range apart, far outside columns 0 to 3, so every
  // pixel reads K.
  const auto far = StretchRow(abcd, 4, 0, 4, INT32_MIN, INT32_MAX);
  for (uint32_t p : far) EXPECT_EQ(p, K);
}

// Window is declared before Device, so it is built first and exists when the device takes a
// reference to it.
class SoftwareDeviceTest : public ::testing::Test {
 protected:
  // Fills back-buffer row y with the given pixels through the row callback.
  void WriteRow(int32_t y, const std::vector<uint32_t>& pixels) {
    void* p = Device.LockRenderingPointer(TRect{0, 0, 4, 2});
    // The length is in bytes: four bytes per pixel.
    Device.CBRenderingPointer(p, 0, y, pixels.data(), int32_t(pixels.size() * 4));
    Device.UnLockRenderingPointer();
  }

  HeadlessWindow Window{8, 4};
  TKelDisplayDeviceWin32 Device{Window};
};

TEST_F(SoftwareDeviceTest, RowCallbackWritesTheBackBufferAndNothingElse) {
  EXPECT_EQ(Device.LockRenderingPointer(TRect{}), nullptr) << "nothing to write before Initialize";
  ASSERT_TRUE(Device.Initialize(4, 2));
  EXPECT_TRUE(Device.FUse);
  const TALSGBitmap& bb = Device.BackBuffer();
  ASSERT_EQ(bb.Width(), 4);
  ASSERT_EQ(bb.Height(), 2);
  // Before any rows are written, every back-buffer pixel is opaque black.
  EXPECT_EQ(bb.Pixel(3, 1), 0xFF000000u) << "a new back buffer is black";

  WriteRow(1, {A, B, C, D});
  EXPECT_EQ(bb.Pixel(0, 1), A);
  EXPECT_EQ(bb.Pixel(3, 1), D);
  EXPECT_EQ(bb.Pixel(0, 0), 0xFF000000u);

  void* p = Device.LockRenderingPointer(TRect{0, 0, 4, 2});
  ASSERT_NE(p, nullptr);
  const std::vector<uint32_t> six = {C, C, C, C, C, C};
  // Longer than the row: the rest is dropped, the margin and the next row
  // stay as they were.
  Device.CBRenderingPointer(p, 2, 0, six.data(), int32_t(six.size() * 4));
  EXPECT_EQ(bb.Pixel(1, 0), 0xFF000000u);
  EXPECT_EQ(bb.Pixel(2, 0), C);
  EXPECT_EQ(bb.Pixel(3, 0), C);
  EXPECT_EQ(bb.ScanLine(0)[4], 0u) << "margin written";
  EXPECT_EQ(bb.Pixel(0, 1), A);
  // Rows and columns outside, negative lengths and foreign buffers are ignored.
  int32_t other = 0;
  using Call = std::tuple<int32_t, int32_t, int32_t, void*>;
  // Each tuple is column, row, byte length and destination: rows -1 and 2, columns -1 and 4, a
  // negative length and a pointer that did not come from the lock.
  const Call ignored[] = {{0, -1, 16, p}, {0, 2, 16, p}, {-1, 0, 16, p}, {4, 0, 16, p}, {0, 0, -4, p},
                          {0, 0, 16, &other}};
  for (const auto& [dx, dy, len, dst] : ignored) Device.CBRenderingPointer(dst, dx, dy, six.data(), len);
  Device.CBRenderingPointer(p, 0, 0, nullptr, 16);
  EXPECT_EQ(bb.Pixel(0, 0), 0xFF000000u);
  EXPECT_EQ(other, 0);
}

TEST_F(SoftwareDeviceTest, FlipShowsTheWholeClientWithThePictureStretched) {
  ASSERT_TRUE(Device.Initialize(4, 2));
  WriteRow(0, {A, B, C, D});
  WriteRow(1, {D, C, B, A});
  Device.FVSyncMode = true;
  // The 4x2 picture is doubled both ways into the 8x4 client, and the vsync flag set just before
  // is passed on to the presentation.
  Device.Flip(0, 0, 8, 4, 0, 0, 4, 2, true);
  ASSERT_EQ(Window.PresentCount(), 1);
  ASSERT_EQ(Window.PresentedWidth(), 8);
  ASSERT_EQ(Window.PresentedHeight(), 4);
  EXPECT_TRUE(Window.PresentedWithVSync());
  const std::vector<uint32_t> doubled = {A, A, B, B, C, C, D, D, A, A, B, B, C, C, D, D,
                                         D, D, C, C, B, B, A, A, D, D, C, C, B, B, A, A};
  EXPECT_EQ(Window.Presented(), doubled);

  // Without the black fill what lies outside the rectangle stays.
  Device.Flip(2, 1, 4, 2, 0, 0, 1, 1, false);
  std::vector<uint32_t> expected = doubled;
  expected[8 + 2] = expected[8 + 3] = A;
  EXPECT_EQ(Window.Presented(), expected);

  // With it, only the rectangle shows.
  Device.Flip(2, 1, 4, 2, 3, 1, 4, 2, true);
  expected.assign(32, 0xFF000000u);
  expected[8 + 2] = expected[8 + 3] = A;
  EXPECT_EQ(Window.Presented(), expected);
}

TEST_F(SoftwareDeviceTest, FlipFollowsTheClientSizeAndNeedsAnInitialisedDevice) {
  Device.Flip(0, 0, 8, 4, 0, 0, 4, 2, true);
  EXPECT_EQ(Window.PresentCount(), 0);
  ASSERT_TRUE(Device.Initialize(4, 2));
  WriteRow(0, {A, B, C, D});
  WriteRow(1, {D, C, B, A});
  Device.Flip(0, 0, 8, 4, 0, 0, 4, 2, false);
  Window.SetClientSize(4, 2);
  // A new client size starts black, whatever was shown before; the one
  // pixel row shows picture row 1, columns 1 and 3.
  Device.Flip(0, 0, 2, 1, 0, 0, 4, 2, false);
  ASSERT_EQ(Window.PresentedWidth(), 4);
  const std::vector<uint32_t> expected = {C, A, K, K, K, K, K, K};
  EXPECT_EQ(Window.Presented(), expected);
  Window.SetClientSize(0, 0);
  // With an empty client nothing is presented, so the count stays at 2.
  Device.Flip(0, 0, 2, 1, 0, 0, 4, 2, false);
  EXPECT_EQ(Window.PresentCount(), 2);
  Device.UnInitialize();
  EXPECT_FALSE(Device.FUse);
  // Uninitialising releases the window's presentation as well as clearing FUse.
  EXPECT_TRUE(Window.PresentReleased());
}

TEST_F(SoftwareDeviceTest, StaysInTheWindow) {
  // A negative width is refused and leaves the device unused.
  EXPECT_FALSE(Device.Initialize(-1, 2));
  EXPECT_FALSE(Device.FUse);
  ASSERT_TRUE(Device.Initialize(4, 2));
  std::vector<TDisplaySize> modes = {{1, 1}};
  // The list is cleared even though it held an entry, and the count is 0.
  EXPECT_EQ(Device.GetDisplayModeList(1024, modes), 0);
  EXPECT_TRUE(modes.empty());
  EXPECT_FALSE(Device.FullscreenMode(800, 600, 32));
  EXPECT_FALSE(Device.isAvailableDisplayMode(800, 600, 32));
  EXPECT_FALSE(Device.isFullScreen());
  // Window mode is accepted and records the requested screen size.
  EXPECT_TRUE(Device.WindowMode(640, 480, TBorderStyle::bsSizeable));
  EXPECT_EQ(Device.FScreenWidth, 640);
  EXPECT_EQ(Device.FScreenHeight, 480);
  EXPECT_EQ(Device.isDeviceLost(), dtOK);
  // Walks every mode value from dbD3D9Linear to dbBitBlt; only dbBitBlt is supported.
  for (int m = dbD3D9Linear; m <= dbBitBlt; ++m)
    EXPECT_EQ(Device.GetSupportBltMode(TDisplayBltMode(m)), m == dbBitBlt) << m;
  EXPECT_EQ(Device.GetUseBltMode(), dbBitBlt);
}

}  // namespace
}  // namespace kel
