// TARGB8888CellDraw: the frame composer.
//
// Scene objects hand draw requests to the composer during a frame; they go
// into the frame's draw log.  Rendering sorts the log by depth, cuts the
// screen into bands of 100 rows, and redraws only the bands whose share of
// the log differs from the previous frame's (a request, or the change
// number of a picture it draws), or that were marked for refresh.  Redrawn
// bands may be averaged with the previous frame (motion blur) and are drawn
// on the worker pool in parallel.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "graphics/ARGB8888.h"
#include "graphics/CellDrawTransformStack.h"
#include "graphics/DrawLogStack.h"

namespace kel {

class TMultiCoreThreadManager;

class TARGB8888CellDraw {
 public:
  static constexpr int32_t CellHeight = 100;
  static constexpr int32_t LogCapacity = 16384;
  static constexpr int32_t LogBlock = 256;
  static constexpr int32_t LogCompaction = 600;
  static constexpr int32_t BackgroundPriZ = -65530;
  // cx, cy of Rendering: the screen centre.
  static constexpr double Centre = double(0xFFFFFFF);

  explicit TARGB8888CellDraw(TMultiCoreThreadManager* pool = nullptr);
  ~TARGB8888CellDraw();

  // New frame, mask and band logs; every band is redrawn next time.
  void SetSize(int32_t w, int32_t h);
  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }
  int32_t CellCount() const { return FCellCount; }
  TARGB8888& Surface() { return FSurface; }
  const TARGB8888& Surface() const { return FSurface; }
  void SetPool(TMultiCoreThreadManager* pool) { FMultiCoreManager = pool; }

  // Empties the frame log and the current band logs.
  void LogInit();
  // The requests recorded since LogInit, in recording order until the
  // next Rendering sorts them.
  const TDrawLogStack& Log() const { return FLog; }

  // ---- recording (nothing is drawn until Rendering; alpha 0 is ignored)
  // A 2D polygon (z 1000 at every corner); screenMask draws into the
  // screen mask instead of the frame.
  void Polygon(const TALSGPolyData& pd, int32_t priZ, double posZ, const TARGB8888* src, uint32_t alpha,
               uint32_t addColor, uint32_t mulColor, int32_t blend, int32_t filter, bool screenMask = false);
  // A polygon in depth: corners with z other than 1000 are projected
  // towards the screen centre.  A four-corner polygon with
  // 1 < xDiv * yDiv < 17 is cut into xDiv x yDiv quads (corners, depth and
  // texture coordinates interpolated bilinearly) so that the projection
  // bends the picture.
  void Polygon3D(const T3DPolygonData& pd, int32_t priZ, double posZ, const TARGB8888* src, uint32_t alpha,
                 uint32_t addColor, uint32_t mulColor, int32_t blend, int32_t filter, int32_t hiddenMode,
                 int32_t xDiv = 1, int32_t yDiv = 1, bool areaCheckSkip = false, bool screenMask = false);
  void PolygonMosaic3D(const T3DPolygonData& pd, int32_t priZ, double posZ, const TARGB8888* src, uint32_t alpha,
                       uint32_t addColor, uint32_t mulColor, int32_t boxSize, int32_t blend, int32_t filter,
                       int32_t hiddenMode, int32_t xDiv = 1, int32_t yDiv = 1, bool screenMask = false);
  // Two-texture 3D forms: method is al2Blend, al2Fade, al2Mask or al2Overlap.
  void Polygon2_3D(TARGB8888Method method, const T3DPolygonData& pd, int32_t priZ, double posZ,
                   const TARGB8888* src, const TARGB8888* src2, uint32_t alpha, int32_t alpha2, int32_t alpha3,
                   uint32_t addColor, uint32_t mulColor, int32_t blend, int32_t filter, int32_t hiddenMode,
                   int32_t xDiv = 1, int32_t yDiv = 1, bool screenMask = false);
  // Two-texture forms: method is al2Blend, al2Fade, al2Mask or al2Overlap.
  void Polygon2(TARGB8888Method method, const TALSGPolyData& pd, int32_t priZ, double posZ, const TARGB8888* src,
                const TARGB8888* src2, uint32_t alpha, int32_t alpha2, int32_t alpha3, uint32_t addColor,
                uint32_t mulColor, int32_t blend, int32_t filter, bool screenMask = false);
  void PolygonMosaic(const TALSGPolyData& pd, int32_t priZ, double posZ, const TARGB8888* src, uint32_t alpha,
                     uint32_t addColor, uint32_t mulColor, int32_t boxSize, int32_t blend, int32_t filter,
                     bool screenMask = false);
  // src's sx1..sx2, sy1..sy2 with its top-left on pixel (dx, dy), unscaled.
  void Blend(int32_t dx, int32_t dy, int32_t sx1, int32_t sy1, int32_t sx2, int32_t sy2, int32_t priZ,
             const TARGB8888* src, uint32_t alpha, uint32_t addColor, uint32_t mulColor, int32_t blend);
  // Stretched onto pixels dx1..dx2, dy1..dy2.
  void StrBlend(double dx1, double dy1, double dx2, double dy2, double sx1, double sy1, double sx2, double sy2,
                int32_t priZ, const TARGB8888* src, uint32_t alpha, uint32_t addColor, uint32_t mulColor,
                int32_t blend, int32_t filter);
  // A solid rectangle: alpha col >> 24, colour col & 0xFFFFFF.
  void RectBlend(int32_t dx1, int32_t dy1, int32_t dx2, int32_t dy2, int32_t priZ, uint32_t col, int32_t blend);
  // A rule fade of src over the screen from its top-left: src's alpha is
  // the rule, alpha the progress, level the edge hardness and direction.
  void AlphaFadeBlend(int32_t priZ, double posZ, const TARGB8888* src, uint32_t alpha, int32_t level, int32_t blend);
  // Pixelates everything drawn before it (at or below its depth) in square
  // blocks of side 2^(1 + level * 9 div 255); level 0 draws nothing.  A
  // frame holding one is redrawn whole, on the calling thread.
  void MosicFadeBlend(int32_t priZ, double posZ, uint32_t alpha, int32_t level, int32_t blend);
  // The rule fade's direction flag (process-wide in the settings).
  void SetOldRuleFadeMode(bool on) { FOldRuleFadeMode = on; }
  // Paints the whole screen mask grey at level alp (255: no mask).
  void ScreenMaskFill(int32_t priZ, double posZ, uint32_t alp);
  // Transforms, taking effect in depth order: translation (ax, ay, az),
  // scale (sx, sy, sz) and rotation rz in full turns about the screen
  // centre, and a look (alpha, colours, blend and filter overrides).
  void Transform(int32_t priZ, double posZ, float ax, float ay, float az, float sx, float sy, float sz, float rz,
                 uint32_t alpha, uint32_t addColor, uint32_t mulColor, int32_t blend, int32_t filter);
  void TransformReturn(int32_t priZ, double posZ);
  void TransformReset(int32_t priZ, double posZ);

  // ---- frame control
  // Bands trunc(dy1 / 100) .. trunc(dy2 / 100) are redrawn next time.
  void RefreshRect(int32_t dx1, int32_t dy1, int32_t dx2, int32_t dy2);
  void AllRefresh();
  void MotionBlur() { FMotionBlurFlag = true; }
  void ResetMotionBlur() { FResetMotionBlur = true; }
  void SetMotionBlurFrame(int32_t frames) { FMotionBlurFrame = frames < 1 ? 1 : frames; }
  void SetForceDisableMotionBlur(bool on) { FForceDisableMotionBlur = on; }
  void SetAlerts(bool linear, bool jaggy) { FAlertLinear = linear, FAlertJaggy = jaggy; }

  // Composes the frame.  A background with a non-zero alpha byte is filled
  // first; entries with PriZ >= drawZ are left out; unless sw = sh = 1 and
  // ax = ay = 0, every drawing entry is moved by (ax, ay) and scaled by
  // (sw, sh) about (cx, cy) (Centre: the screen centre).  A texFilter other
  // than alTexPass replaces every entry's filter.
  void Rendering(uint32_t bgColor, bool interlace, double ax = 0, double ay = 0, double sw = 1, double sh = 1,
                 int32_t texFilter = alTexPass, int32_t drawZ = INT32_MAX, double cx = Centre, double cy = Centre);
  // The whole log drawn into the frame in one pass, without bands; after
  // every drawn entry func is called (a renderer that watches the frame
  // being built, such as a capture of each layer).  Every band counts as
  // redrawn, and the next Rendering redraws every band.
  void RenderingCallback(const std::function<void()>& func, uint32_t bgColor, double ax = 0, double ay = 0,
                         double sw = 1, double sh = 1, int32_t texFilter = alTexPass, int32_t drawZ = INT32_MAX,
                         double cx = Centre, double cy = Centre);
  // Diagnostic overlay: a marker at every band's left edge and, on each
  // redrawn band, a bar as long as its entries (at most 8 steps).
  void SetDrawRefreshArea(bool on) { FDrawRefreshArea = on; }

  // ---- the frame as a file
  // The frame, made opaque first, as a 24-bit bitmap, a JPEG of quality
  // level or a PNG of compression level; false with the reason on failure.
  bool SaveBMPToStream(TMemoryStream& ss, std::string& error);
  bool SaveJPGToStream(TMemoryStream& ss, int32_t level, std::string& error);
  bool SavePNGToStream(TMemoryStream& ss, int32_t level, std::string& error);
  // A picture read into the frame at its top-left (what lies outside the
  // frame is cut off); every band is redrawn next time.  A picture that
  // cannot be decoded leaves the frame as it was.
  bool LoadBMPFromStream(TMemoryStream& ss, std::string& error);
  bool LoadJPGFromStream(TMemoryStream& ss, std::string& error);
  bool LoadPNGFromStream(TMemoryStream& ss, std::string& error);

  // Whether the last Rendering was interlaced, and the parity of the rows
  // it drew then (y & 1 == parity).
  bool Interlaced() const { return FRendInterlace; }
  int32_t InterlaceParity() const { return FInterlaceParity; }
  // Bands redrawn by the last Rendering.
  int32_t CellRefreshCount() const { return FCellRefreshCount; }
  bool CellRedrawn(int32_t k) const { return FRedrawn[size_t(k)] != 0; }
  // Rows to hand to the device: the whole screen with allRefresh, else from
  // the first to the last redrawn band (y1 >= y2: nothing).
  void GetBltRect(bool allRefresh, int32_t& y1, int32_t& y2) const;
  bool GetBltSkip(bool allRefresh) const;
  // Hands every row of that rectangle (of the current parity when
  // interlaced) to row(y, pixels, width).
  void BltToCallback(const std::function<void(int32_t, const uint32_t*, int32_t)>& row, bool allRefresh,
                     bool interlace) const;

 private:
  void Record(TDrawLog& r, bool check2D);
  // Records r, cut into xDiv x yDiv quads when that applies.
  void Record3D(TDrawLog& r, int32_t xDiv, int32_t yDiv);
  // Steps shared by both kinds of rendering: view transform, background,
  // sorting, transform stack, projection and culling.  place receives every
  // entry that survives, with its class, in depth order.
  void PrepareLog(uint32_t bgColor, double ax, double ay, double sw, double sh, int32_t texFilter, int32_t drawZ,
                  double cx, double cy, const std::function<void(const TDrawLog&, TEntryEffect, int32_t)>& place);
  void DrawRefreshMarkers();
  // Puts a decoded picture into the frame (see LoadBMPFromStream).
  bool TakeFrame(const TARGB8888& picture, bool ok);
  void DrawBand(int32_t k, bool blur);
  void DrawEntry(const TDrawLogCmpData& e, TARGB8888& target, TARGB8888& mask, int32_t& maskLevel, int32_t shiftY,
                 int32_t sl, int32_t el);

  TARGB8888 FSurface;
  TARGB8888 FMaskSurface;
  std::vector<std::unique_ptr<TARGB8888>> FCellSurface, FCellMaskSurface;
  int32_t FWidth = 0, FHeight = 0;
  int32_t FCellCount = 0;
  bool FRendInterlace = false;
  int32_t FInterlaceParity = 0;
  bool FForceDisableMotionBlur = false;
  TMultiCoreThreadManager* FMultiCoreManager;
  std::vector<std::unique_ptr<TDrawLogStack>> PreCell, NowCell;
  std::vector<uint8_t> RefreshCell;
  std::vector<int32_t> CellBlurCount, CellReDrawCount;
  std::vector<uint8_t> FRedrawn;
  int32_t FCellRefreshCount = 0;
  bool FMotionBlurFlag = false, FResetMotionBlur = false;
  TDrawLogStack FLog{LogBlock, LogCapacity, LogCompaction};
  TCellDrawTransformStack FTransStack;
  int32_t FMotionBlurFrame = 1;
  bool FAlertLinear = false, FAlertJaggy = false;
  bool FDrawRefreshArea = false;
  bool FOldRuleFadeMode = false;
  uint32_t FMarkerPhase = 0;
};

}  // namespace kel
