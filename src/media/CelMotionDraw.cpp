/*
 * Draws the playing motion of a TCelMotionPlay into a TARGB8888CellDraw and can also collect hit
 * polygons. CelMotionRun builds a TRun, which evaluates each visible layer's key at the requested
 * time and passes it to DrawLayer. DrawLayer resolves the layer's pictures and merges its alpha
 * and colours with the caller's parameters. It then chooses, by blend method, between polygon
 * requests, hit entries, screen-mask and transform commands, particles and nested animations. A
 * nested animation is drawn by a further TRun that inherits parameters at one more depth, and
 * nesting stops before MaxNestDepth. The players and render textures of nested animations live in
 * the parent player's draw cache, keyed by image slot, and the four message alphas are
 * process-wide atomics read while drawing.
 */
#include "media/CelMotionDraw.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>
#include <string_view>
#include <vector>

#include "archive/TextUtil.h"
#include "graphics/ARGB8888CellDraw.h"
#include "graphics/DrawLog.h"
#include "media/CollusionStack.h"
#include "media/KeyStack.h"
#include "archive/RandomTable.h"

namespace kel {

// One nested animation as drawn from a slot of its parent: its own player
// (its clocks are not used: it is shown at one time for all layers) and,
// when the slot asks for it, the texture it is rendered into.
struct TCelMotionNestedSlot {
  // Lookup key: the slot's address, compared by identity rather than by content.
  const TCMOTImageData10* Image = nullptr;
  // The animation the player was built for; when the slot holds another one, Get rebuilds the
  // player and drops the texture.
  const TCelMotion* Anim = nullptr;
  std::unique_ptr<TCelMotionPlay> Play;
  std::unique_ptr<TARGB8888CellDraw> Texture;
};

// Per-player store of nested players and render textures, so a nested animation keeps its running
// motion between frames.
struct TCelMotionDrawCache {
  // When a new slot arrives with this many entries present, every entry is dropped at once, and
  // all nested players restart and all textures are remade.
  static constexpr size_t MaxSlots = 256;
  std::vector<TCelMotionNestedSlot> Slots;

  // The entry of slot img, made on first use; an entry whose slot now holds
  // another animation is made again.
  TCelMotionNestedSlot& Get(const TCMOTImageData10& img) {
    // Linear search; the list holds at most MaxSlots entries.
    for (TCelMotionNestedSlot& s : Slots)
      if (s.Image == &img) {
        if (s.Anim != img.FAnimation.get()) {
          s.Anim = img.FAnimation.get();
          s.Play = std::make_unique<TCelMotionPlay>(*img.FAnimation);
          s.Texture.reset();
        }
        return s;
      }
    if (Slots.size() >= MaxSlots) Slots.clear();
    TCelMotionNestedSlot& s = Slots.emplace_back();
    s.Image = &img;
    s.Anim = img.FAnimation.get();
    // No texture is made here; RenderTexture creates one only for slots drawn in rendering-texture
    // mode.
    s.Play = std::make_unique<TCelMotionPlay>(*img.FAnimation);
    return s;
  }
};

// Defined here, where TCelMotionDrawCache is a complete type, so a unique_ptr to it can be
// declared where the type is incomplete.
void TCelMotionDrawCacheDelete::operator()(TCelMotionDrawCache* c) const { delete c; }

TCelMotionDrawCache& TCelMotionPlay::DrawCache() {
  // Created lazily on the first nested or rendered slot.
  if (!FDrawCache) FDrawCache.reset(new TCelMotionDrawCache);
  return *FDrawCache;
}

namespace {

using TMat = TCMOTMatrix;

// Four message-window alpha channels, each 255 until set; relaxed atomics, so a value read here is
// ordered with no other data.
std::array<std::atomic<int32_t>, 4> GMessageAlpha{255, 255, 255, 255};

// Quad corners record their depth as this value minus the transformed z.
constexpr float PerspectiveZ = 1000.0f;
// Priority given to edit overlays and field outlines in place of the layer's own priority.
constexpr int32_t OverlayPriZ = 65535;

// Exact element-wise comparison, so a matrix only near the identity still counts as non-neutral.
bool IsNeutral(const TMat& m) { return m == CMOTIdentity; }

// Row-vector convention: the translation sits in elements 12..14, which Apply adds last.
TMat Translate(float x, float y, float z) {
  TMat m = CMOTIdentity;
  m[12] = x, m[13] = y, m[14] = z;
  return m;
}

TMat Scale(float x, float y, float z) {
  TMat m = CMOTIdentity;
  m[0] = x, m[5] = y, m[10] = z;
  return m;
}

// a * b, skipping neutral factors.
TMat Mul(const TMat& a, const TMat& b) {
  // The result equals the full product; this path only saves the multiplication when either factor
  // is the identity.
  if (IsNeutral(b)) return a;
  if (IsNeutral(a)) return b;
  return MatrixMultiply(a, b);
}

// The row vector (x, y, z, 1) through m.
void Apply(const TMat& m, float x, float y, float z, float& ox, float& oy, float& oz) {
  // No perspective divide; the fourth column is ignored.
  ox = x * m[0] + y * m[4] + z * m[8] + m[12];
  oy = x * m[1] + y * m[5] + z * m[9] + m[13];
  oz = x * m[2] + y * m[6] + z * m[10] + m[14];
}

// The key's blend mode indexes the table, so 1 gives alAlpha and 3 gives alModulate; a negative or
// too-large mode falls back to alPass.
int32_t ToBlend(int32_t mode) {
  static constexpr TARGB8888Blend map[] = {alPass,      alAlpha, alScreen, alModulate, alAbs,
                                           alHigh,      alLow,   alAdd,    alSub,      alSubNot,
                                           alExclusion, alOverlay, alHardlight, alLinearlight, alPinlight};
  return mode >= 0 && mode < int32_t(std::size(map)) ? map[mode] : alPass;
}

// Filters from atPass through atPointLinear pass unchanged; any other value becomes alTexPass.
int32_t ToFilter(int32_t f) { return f >= atPass && f <= atPointLinear ? f : int32_t(alTexPass); }

int32_t DivisionOf(int32_t d) {
  switch (d) {
    case adDiv2: return 2;
    case adDiv3: return 3;
    case adDiv4: return 4;
    default: return 1;
  }
}

// Used both for key alphas and for the secondary values that are passed to the composer.
int32_t Clamp255(int64_t v) { return int32_t(std::clamp<int64_t>(v, 0, 255)); }

// Keeps key's top byte and scales each of the low three bytes, so 0x80 times 0x80 gives 16384 /
// 255 = 64, that is 0x40.
uint32_t MulRGB(uint32_t key, uint32_t by) {
  uint32_t r = key & 0xFF000000u;
  for (int sh = 0; sh < 24; sh += 8) r |= (((key >> sh) & 0xFF) * ((by >> sh) & 0xFF) / 255) << sh;
  return r;
}

// Saturating per channel: 0xF0 plus 0x20 gives 0xFF rather than carrying into the next byte.
uint32_t AddRGB(uint32_t key, uint32_t by) {
  uint32_t r = key & 0xFF000000u;
  for (int sh = 0; sh < 24; sh += 8) r |= std::min<uint32_t>(((key >> sh) & 0xFF) + ((by >> sh) & 0xFF), 255) << sh;
  return r;
}

// Only hay is lowered, so needle must already be lower-case ASCII to match; an empty needle
// matches any hay.
bool ContainsLower(std::u16string_view hay, std::u16string_view needle) {
  if (needle.size() > hay.size()) return false;
  for (size_t i = 0; i + needle.size() <= hay.size(); ++i) {
    size_t k = 0;
    while (k < needle.size() && LowerAscii(hay[i + k]) == needle[k]) ++k;
    if (k == needle.size()) return true;
  }
  return false;
}

// A layer named for the message window: enabled name operations and a name
// of more than two characters beginning with "*m".
bool IsMessageLayer(const TCMOTLayer10& layer) {
  // The second character is lowered, so "*M" qualifies as well as "*m".
  const std::u16string& n = layer.FName;
  return layer.NameOpState == nsEnable && n.size() > 2 && n[0] == u'*' && LowerAscii(n[1]) == u'm';
}

// Methods that draw the first slot's picture (source rectangles completed).
bool IsPictureMethod(int32_t m) {
  switch (m) {
    case amBlend: case amStrBlend: case amStrRotBlend: case amCollusionStrRot: case am2BlendStrRot:
    case am2FadeStrRot: case am2MaskStrRot: case amScreenMaskStrRot: case amStrRotMosaic: case amBillBoard:
    case am2OverlapStrRot:
      return true;
    default:
      return false;
  }
}

// Methods for which ResolveSources replaces the key's offsets with those of the first image.
bool TakesOffsets(int32_t m) {
  return IsPictureMethod(m) || m == amCelMotion || m == am3DModel || m == am3DModelMorph || m == amParticleBox ||
         m == amParticleSphere;
}

bool IsTwoPictureMethod(int32_t m) {
  return m == am2BlendStrRot || m == am2FadeStrRot || m == am2MaskStrRot || m == am2OverlapStrRot;
}

// The picture a slot shows: its rendering texture, else the picture after
// its effects, else the stored picture.
const TARGB8888* PictureOf(const TCMOTImageData10* img) {
  // Returns null for a null slot.
  if (!img) return nullptr;
  if (img->FChangedImage) return img->FChangedImage.get();
  return img->FARGB8888Data.get();
}

// R(j) of the particle placement: an entry of the shared table as 0..1.
double R(int64_t j) {
  // The index wraps to 0..1023, and the low 24 bits of the entry are divided by 2^24 - 1, so both
  // 0 and 1 can occur.
  return double(RandomTableEntry(int32_t(j & 1023)) & 0xFFFFFFu) / 16777215.0;
}

// Works for negatives too: -0.25 gives 0.75.
double Frac(double v) { return v - std::floor(v); }

// Texture corners in texels turned into the composer's 0..1 over each
// picture.
T3DPolygonData Normalised(const T3DPolygonData& q, const TARGB8888* src1, const TARGB8888* src2) {
  // Null or zero-sized pictures leave their corners in texels.
  T3DPolygonData pd = q;
  if (src1 && src1->Width() > 0 && src1->Height() > 0) {
    const float w = float(src1->Width()), h = float(src1->Height());
    for (int i = 0; i < 4; ++i) pd.tx[i] /= w, pd.ty[i] /= h;
  }
  if (src2 && src2->Width() > 0 && src2->Height() > 0) {
    const float w = float(src2->Width()), h = float(src2->Height());
    for (int i = 0; i < 4; ++i) pd.tx2[i] /= w, pd.ty2[i] /= h;
  }
  return pd;
}

// One drawing pass over the motion its player is playing, at the time given in P; P is held by
// reference and must outlive the run.
class TRun {
 public:
  TRun(TARGB8888CellDraw* dest, TCelMotionPlay& play, const TCelMotionDrawParams& p)
      : FDest(dest), FPlay(play), FAnim(play.Animation()), P(p) {
    // Centre of the destination, used for depth sorting and 2D projection; it stays at 256, 256
    // when only hits are collected.
    if (dest) FCx = dest->Width() / 2.0f, FCy = dest->Height() / 2.0f;
  }
  void Run();

 private:
  // The state of the layer being drawn, after its sources, alpha and
  // colours were resolved.
  struct TLayer {
    const TCMOTLayer10* Layer = nullptr;
    // A copy of the evaluated key, changed in place by ResolveSources and DrawLayer before
    // drawing.
    TCMOTOutputKey o;
    const TCMOTImageData10* Img1 = nullptr;
    const TCMOTImageData10* Img2 = nullptr;
    const TARGB8888* Src1 = nullptr;
    const TARGB8888* Src2 = nullptr;
    // The layer's final alpha, 0..255, after message alphas and the caller's alpha are applied.
    int32_t Alpha = 0;
    uint32_t AddColor = 0, MulColor = 0;
    int32_t Blend = alAlpha, Filter = alTexPass;
    int32_t ZSort = asPass, Divide = 1;
    // The caller's Dz plus the key's pri1, so nested animations stack their priorities on top of
    // their parent's.
    float PriZ = 0;
  };

  void DrawLayer(const TCMOTLayer10& layer, const TCMOTOutputKey& o);
  void ResolveSources(TLayer& L);
  // The texture a slot's nested animation is rendered into, or null.
  const TARGB8888* RenderTexture(const TCMOTImageData10* img, int32_t motion, int32_t seek);
  std::array<const TCMOTImageData10*, 4> HandDownImages(const TCMOTOutputKey& o, const TCMOTImageData10* nested) const;
  // A nested animation is drawn in place only when it is not rendered into a texture first.
  bool HasNestedAnimation(const TCMOTImageData10* img) const {
    return img && img->FAnimation && !img->RenderingTextureMode;
  }

  // The quad w x h under m (corner z recorded as 1000 - z) with the first
  // and second pictures' texture corners.
  T3DPolygonData Quad(const TMat& m, float w, float h, const TLayer& L) const;
  T3DPolygonData BillBoardQuad(const TLayer& L, float w, float h) const;
  double PosZOf(const T3DPolygonData& pd, int32_t zsort) const;
  void PictureRequest(const TLayer& L, const T3DPolygonData& pd, bool screenMask);
  void Overlay(const T3DPolygonData& pd, uint32_t addColor, uint32_t mulColor, int32_t alpha);
  void PushHit(const TLayer& L, const T3DPolygonData& pd, const TARGB8888* src);
  void Nested(const TLayer& L, const TMat& m, const TCMOTImageData10* img);
  // np (a nested animation's player) switched to motion, kept running when
  // it already plays it, without edit overlays.
  static TCelMotionPlay& Prepared(TCelMotionPlay& np, int32_t motion);
  // What a nested animation drawn for layer L inherits: the transform m,
  // alpha, L's colours, blend mode and filter, the screen-mask flag, the
  // hit stack, the images handed down and the next nesting level.
  TCelMotionDrawParams ChildParams(const TLayer& L, const TMat& m, int32_t alpha, double time,
                                   const TCMOTImageData10* img) const;
  void Particles(const TLayer& L);

  TARGB8888CellDraw* FDest;
  TCelMotionPlay& FPlay;
  TCelMotion& FAnim;
  const TCelMotionDrawParams& P;
  float FCx = 256.0f, FCy = 256.0f;
};

void TRun::Run() {
  // Nothing is drawn when no motion is playing.
  const TCMOTMotion10* mo = FPlay.PlayingMotion();
  if (!mo) return;
  TKeyStack stack;
  const int32_t count = static_cast<int32_t>(mo->Layer.size());
  TCMOTOutputKey o;
  for (int32_t lno = 0; lno < count; ++lno) {
    const TCMOTLayer10& layer = mo->Layer[size_t(lno)];
    if (!layer.Visible) continue;
    // In DrawCurrentLayerOnly mode only the layer numbered EditLayerInfo is drawn.
    if (FPlay.DrawCurrentLayerOnly && lno != FPlay.EditLayerInfo) continue;
    // Layers whose key stack yields no key at P.Time are skipped.
    if (!KeyStackEvaluate(FPlay, lno, stack, o, P.Time)) continue;
    DrawLayer(layer, o);
  }
}

void TRun::ResolveSources(TLayer& L) {
  TCMOTOutputKey& o = L.o;
  const TCMOTImageData10* img1 = FAnim.Image.At(o.ImageNo1);
  const TCMOTImageData10* img2 = FAnim.Image.At(o.ImageNo2);
  const TARGB8888* src1 = PictureOf(img1);
  const TARGB8888* src2 = PictureOf(img2);
  // "link" swaps in an image handed down by the enclosing animation;
  // "messurface" shows the message window's picture.
  const TCMOTImageData10* cur = img1;
  // At most the first two name parameters are read, and reading stops at the first disabled one.
  // After "link" swaps the image, the second parameter is read from the replacement image. A link
  // index outside 0..3, or an empty handed-down slot, keeps the current image.
  for (int i = 0; i < 2 && cur; ++i) {
    const TCMOTImageOPParam& prm = cur->NameParam[size_t(i)];
    if (!prm.Enable) break;
    if (prm.name == u"link") {
      const int32_t k = prm.param[0];
      if (k >= 0 && k <= 3 && P.RepImage[size_t(k)]) {
        cur = P.RepImage[size_t(k)];
        src1 = PictureOf(cur);
      }
    } else if (prm.name == u"messurface") {
      if (FPlay.MesSurfaceEnable && FPlay.MessageSurface()) src1 = FPlay.MessageSurface();
    }
  }
  img1 = cur;
  // A message layer whose name contains "*messurface" shows the message surface whatever its image
  // parameters say.
  if (FPlay.MesSurfaceEnable && FPlay.MessageSurface() && IsMessageLayer(*L.Layer) &&
      ContainsLower(L.Layer->FName, u"*messurface"))
    src1 = FPlay.MessageSurface();

  const int32_t m = o.BlendMethod;
  // Nested animations shown as pictures are rendered now, at the key's time.
  if (IsPictureMethod(m) || m == amParticleBox || m == amParticleSphere) {
    // RenderTexture may return null (depth limit, no data, bad size), which leaves the layer
    // without a first picture.
    if (img1 && img1->FAnimation && img1->RenderingTextureMode) src1 = RenderTexture(img1, o.MotionNo1, o.SeekTime1);
    if (IsTwoPictureMethod(m) && img2 && img2->FAnimation && img2->RenderingTextureMode)
      src2 = RenderTexture(img2, o.MotionNo2, o.SeekTime2);
  }
  if (IsPictureMethod(m)) {
    // When all four values are zero and the picture exists, the whole picture is used. The origin
    // is clamped to 0 and the size cut to the picture's edge: with a width of 100, x = 80 and w =
    // 50, w becomes 20, and with x = 120, w comes out negative and is clamped to 0.
    auto complete = [](float& x, float& y, float& w, float& h, const TARGB8888* pic, bool fillWhenZero) {
      if (fillWhenZero && pic && x == 0 && y == 0 && w == 0 && h == 0) {
        w = float(pic->Width());
        h = float(pic->Height());
      }
      x = std::max(x, 0.0f), y = std::max(y, 0.0f);
      if (pic) {
        if (x + w > pic->Width()) w = pic->Width() - x;
        if (y + h > pic->Height()) h = pic->Height() - y;
      }
      w = std::max(w, 0.0f), h = std::max(h, 0.0f);
    };
    complete(o.sx1, o.sy1, o.sx2, o.sy2, src1, true);
    // The second rectangle is never auto-filled; a zero rectangle stays zero.
    complete(o.sx3, o.sy3, o.sx4, o.sy4, src2, false);
  }
  // The key's own offsets are overwritten for these methods: taken from the first image, or set to
  // 0 when there is none.
  if (TakesOffsets(m)) {
    o.OffsetX = img1 ? img1->FOffsetX : 0.0f;
    o.OffsetY = img1 ? img1->FOffsetY : 0.0f;
    o.OffsetZ = img1 ? img1->FOffsetZ : 0.0f;
  }
  L.Img1 = img1, L.Img2 = img2, L.Src1 = src1, L.Src2 = src2;
}

const TARGB8888* TRun::RenderTexture(const TCMOTImageData10* img, int32_t motion, int32_t seek) {
  // Returns null when one more nesting level would reach MaxNestDepth, or when the nested
  // animation has no data.
  if (P.Depth + 1 >= MaxNestDepth || !img->FAnimation->Data) return nullptr;
  const int32_t w = img->FAnimation->Data->SizeWidth, h = img->FAnimation->Data->SizeHeight;
  // Sizes that are non-positive or above 4096 x 4096 pixels get no texture.
  if (w <= 0 || h <= 0 || int64_t(w) * h > 4096 * 4096) return nullptr;
  TCelMotionNestedSlot& slot = FPlay.DrawCache().Get(*img);
  if (!slot.Texture) slot.Texture = std::make_unique<TARGB8888CellDraw>();
  TARGB8888CellDraw& tex = *slot.Texture;
  // The texture is resized only when the nested animation's nominal size changes.
  if (tex.Width() != w || tex.Height() != h) tex.SetSize(w, h);
  TCelMotionPlay& np = Prepared(*slot.Play, motion);
  tex.LogInit();
  TCelMotionDrawParams q;
  // The nested player is prepared first, so the seek time is mapped through the motion it now
  // plays.
  q.Time = np.GetLoopTime(seek);
  q.RepImage = HandDownImages(TCMOTOutputKey{}, img);
  q.Depth = P.Depth + 1;
  TRun(&tex, np, q).Run();
  // Drawn whole onto the slot's background colour, alpha included.
  tex.Surface().FillPixel(0, 0, w, h, uint32_t(img->RenderingTextureBGColor));
  tex.AllRefresh();
  tex.Rendering(0, false);
  // The pointer refers into the slot's texture and stays valid only while that slot entry and its
  // texture exist.
  return &tex.Surface();
}

std::array<const TCMOTImageData10*, 4> TRun::HandDownImages(const TCMOTOutputKey& o,
                                                             const TCMOTImageData10* nested) const {
  // Index k of the result is the image that "link" parameter k resolves to in the child.
  std::array<const TCMOTImageData10*, 4> rep{};
  for (size_t k = 0; k < 4; ++k) {
    const int32_t r = o.RepImage[k];
    // A key entry of 0..255 picks an image of this animation; any other entry passes on the image
    // this run itself inherited.
    rep[k] = r >= 0 && r <= 255 ? FAnim.Image.At(r) : P.RepImage[k];
    // An entry equal to the slot being drawn is dropped, so a nested animation is never handed the
    // slot that holds it.
    if (rep[k] == nested) rep[k] = nullptr;
  }
  return rep;
}

T3DPolygonData TRun::Quad(const TMat& m, float w, float h, const TLayer& L) const {
  T3DPolygonData pd;
  // Corners run (0,0), (w,0), (w,h), (0,h), and the texture corners follow the same order.
  static constexpr float cx[4] = {0, 1, 1, 0}, cy[4] = {0, 0, 1, 1};
  const TCMOTOutputKey& o = L.o;
  for (int i = 0; i < 4; ++i) {
    float x, y, z;
    Apply(m, cx[i] * w, cy[i] * h, 0, x, y, z);
    pd.x[i] = x, pd.y[i] = y, pd.z[i] = PerspectiveZ - z;
    // Source rectangle origin plus size times the corner: with sx1 = 10 and sx2 = 50, the corners
    // get tx = 10, 60, 60, 10, shifted by P.TexU. The second picture gets no caller offset.
    pd.tx[i] = o.sx1 + cx[i] * o.sx2 + P.TexU;
    pd.ty[i] = o.sy1 + cy[i] * o.sy2 + P.TexV;
    pd.tx2[i] = o.sx3 + cx[i] * o.sx4;
    pd.ty2[i] = o.sy3 + cy[i] * o.sy4;
  }
  return pd;
}

// A quad that always faces the viewer: only its origin goes through the
// layer's position and the outer matrices.
T3DPolygonData TRun::BillBoardQuad(const TLayer& L, float w, float h) const {
  const TCMOTOutputKey& o = L.o;
  // Only the position, parent matrix, caller matrix and depth scale act on the origin.
  TMat outer = Translate(o.dx1, o.dy1, -o.dz1);
  if (o.HasParentMatrix) outer = Mul(outer, o.parentmatrix);
  outer = Mul(Mul(outer, P.Matrix), Scale(1, 1, P.Zperspec));
  float ox, oy, oz;
  Apply(outer, 0, 0, 0, ox, oy, oz);
  TCMOTOutputKey inner = o;
  // The inner matrix keeps alignment, offsets, scale and rotation, without position, parent or
  // caller matrix.
  inner.dx1 = inner.dy1 = inner.dz1 = 0;
  inner.HasParentMatrix = false;
  const TMat m = CelMotionQuadMatrix(inner, w, h, o.dx2, o.dy2, o.dz2, true, CMOTIdentity, 1.0f);
  T3DPolygonData pd = Quad(m, w, h, L);
  for (int i = 0; i < 4; ++i) {
    pd.x[i] += ox, pd.y[i] += oy;
    // z is subtracted because quads store depth as PerspectiveZ minus z.
    pd.z[i] -= oz;
  }
  return pd;
}

double TRun::PosZOf(const T3DPolygonData& pd, int32_t zsort) const {
  // Only the three z-sort modes give a depth; any other mode sorts at 0.
  if (zsort != asZCenter && zsort != asZFront && zsort != asZBack) return 0;
  double sum = 0, hi = -1e30, lo = 1e30;
  for (int i = 0; i < 4; ++i) {
    // Each corner's depth is nudged by 0.001 times its Manhattan distance from the centre. A
    // corner at z 500 and (300, 256) with centre (256, 256) gives 500.044.
    const double d = pd.z[i] + 0.001 * (std::fabs(pd.x[i] - FCx) + std::fabs(pd.y[i] - FCy));
    sum += d, hi = std::max(hi, d), lo = std::min(lo, d);
  }
  if (zsort == asZCenter) return sum / 4;
  // Front takes the largest corner value and Back the smallest.
  return zsort == asZFront ? hi : lo;
}

void TRun::PictureRequest(const TLayer& L, const T3DPolygonData& quad, bool screenMask) {
  // Without a destination nothing is requested, but the hit and nested paths still run.
  if (!FDest) return;
  const T3DPolygonData pd = Normalised(quad, L.Src1, L.Src2);
  const TCMOTOutputKey& o = L.o;
  const int32_t priZ = int32_t(L.PriZ);
  const double posZ = PosZOf(pd, L.ZSort);
  const int32_t m = o.BlendMethod;
  if (IsTwoPictureMethod(m)) {
    const TARGB8888Method method = m == am2BlendStrRot  ? al2Blend
                                   : m == am2FadeStrRot ? al2Fade
                                   : m == am2MaskStrRot ? al2Mask
                                                        : al2Overlap;
    // Only the fade method passes ColorOpt1 (clamped to 0..255); the other two-picture methods
    // pass 0 there.
    FDest->Polygon2_3D(method, pd, priZ, posZ, L.Src1, L.Src2, uint32_t(L.Alpha), Clamp255(o.Alpha2),
                       m == am2FadeStrRot ? Clamp255(o.ColorOpt1) : 0, L.AddColor, L.MulColor, L.Blend, L.Filter,
                       o.PolyCulling, L.Divide, L.Divide, screenMask);
    return;
  }
  // A mosaic with Alpha2 of 0 or less is drawn as a plain polygon.
  if (m == amStrRotMosaic && o.Alpha2 > 0) {
    // The cell size doubles every 32 steps: Alpha2 of 1..31 gives 2, 32 gives 4, and 255 gives 2
    // << 7 = 256.
    const int32_t box = 2 << (std::clamp(o.Alpha2, 0, 255) / 32);
    FDest->PolygonMosaic3D(pd, priZ, posZ, L.Src1, uint32_t(L.Alpha), L.AddColor, L.MulColor, box, L.Blend, L.Filter,
                           o.PolyCulling, L.Divide, L.Divide, screenMask);
    return;
  }
  FDest->Polygon3D(pd, priZ, posZ, L.Src1, uint32_t(L.Alpha), L.AddColor, L.MulColor, L.Blend, L.Filter, o.PolyCulling,
                   L.Divide, L.Divide, false, screenMask);
}

void TRun::Overlay(const T3DPolygonData& pd, uint32_t addColor, uint32_t mulColor, int32_t alpha) {
  // Edit overlays are left out of screen-mask passes.
  if (!FDest || P.ScreenMask) return;
  FDest->Polygon3D(pd, OverlayPriZ, 0, nullptr, uint32_t(alpha), addColor, mulColor, alAlpha, alTexPoint, 0);
}

void TRun::PushHit(const TLayer& L, const T3DPolygonData& quad, const TARGB8888* src) {
  if (!P.Hits) return;
  T3DPolygonData pd = quad;
  // A hit is recorded only when the quad projects to 2D with the layer's culling setting.
  if (!Transform3Dto2D(pd, L.o.PolyCulling, FCx, FCy)) return;
  TCollusionData d;
  for (int i = 0; i < 4; ++i) {
    d.x[i] = pd.x[i], d.y[i] = pd.y[i];
    d.tx[i] = pd.tx[i], d.ty[i] = pd.ty[i];
  }
  d.src = src;
  d.z = L.PriZ;
  // FPlayMotion identifies the motion of the animation being drawn, and Self marks which
  // animation, possibly a nested one, the hit belongs to.
  d.MotionNo = FAnim.FPlayMotion;
  d.LayerNo = L.o.LayerNo;
  d.KeyNo = L.o.KeyNo;
  d.Self = &FAnim;
  d.Owner = P.Owner;
  d.UserPtr = P.UserPtr;
  P.Hits->Push(d);
}

TCelMotionPlay& TRun::Prepared(TCelMotionPlay& np, int32_t motion) {
  // The motion is switched only when it differs, so a nested player already running that motion
  // keeps its state.
  if (np.GetMotion() != motion) np.SetMotion(motion, true);
  // Nested players never draw edit overlays, even when the parent does.
  np.DrawEditInfo = false;
  np.EditLayerInfo = -1;
  return np;
}

TCelMotionDrawParams TRun::ChildParams(const TLayer& L, const TMat& m, int32_t alpha, double time,
                                       const TCMOTImageData10* img) const {
  TCelMotionDrawParams q;
  q.Matrix = m;
  // The child's base priority is this layer's PriZ, so child pri1 values add to it.
  q.Dz = L.PriZ;
  q.Alpha = alpha;
  // Only the RGB parts are passed down; DrawLayer in the child compares these against white and
  // zero to decide whether to combine.
  q.MulColor = L.MulColor & 0xFFFFFF;
  q.AddColor = L.AddColor & 0xFFFFFF;
  // The key's blend mode and filter become overrides in the child, where a nonzero value replaces
  // each child key's own.
  q.BlendMode = L.o.KeyBlendMode;
  q.TexFilter = L.o.TextureFilter1;
  q.ScreenMask = P.ScreenMask;
  q.Time = time;
  q.Hits = P.Hits;
  q.Owner = P.Owner;
  q.UserPtr = P.UserPtr;
  q.RepImage = HandDownImages(L.o, img);
  q.Depth = P.Depth + 1;
  return q;
}

void TRun::Nested(const TLayer& L, const TMat& m, const TCMOTImageData10* img) {
  // Nesting stops before MaxNestDepth; the layer then draws nothing.
  if (P.Depth + 1 >= MaxNestDepth) return;
  const TCMOTOutputKey& o = L.o;
  TCelMotionPlay& np = Prepared(*FPlay.DrawCache().Get(*img).Play, o.MotionNo1);
  TCelMotionDrawParams q = ChildParams(L, m, L.Alpha, np.GetLoopTime(o.SeekTime1), img);
  // Z-sort and division come from this run's caller, not from the layer's key, unlike particles.
  q.ZSort = P.ZSort;
  q.Divide = P.Divide;
  // Texture offsets accumulate through the nesting levels, adding each level's source origin.
  q.TexU = P.TexU + o.sx1;
  q.TexV = P.TexV + o.sy1;
  TRun(FDest, np, q).Run();
}

void TRun::DrawLayer(const TCMOTLayer10& layer, const TCMOTOutputKey& o) {
  TLayer L;
  L.Layer = &layer;
  L.o = o;
  ResolveSources(L);
  TCMOTOutputKey& k = L.o;

  // Alpha: the key's, the message alphas for layers and images that ask
  // for them, then the caller's.
  int64_t alpha = k.Alpha;
  if (IsMessageLayer(layer)) {
    // A name containing both "*message" and "*mesalpha" is scaled by channel 0 twice: alpha 200
    // with channel 0 at 128 gives 100, then 50.
    if (ContainsLower(layer.FName, u"*message")) alpha = alpha * GetMessageAlpha(0) / 255;
    if (ContainsLower(layer.FName, u"*mesalpha")) alpha = alpha * GetMessageAlpha(0) / 255;
  }
  if (L.Img1)
    for (const TCMOTImageOPParam& prm : L.Img1->NameParam)
      if (prm.Enable && prm.name == u"mesalpha") alpha = alpha * GetMessageAlpha(std::clamp(prm.param[0], 0, 3)) / 255;
  L.MulColor = k.MulColor, L.AddColor = k.AddColor;
  // Caller colours combine only when they are not neutral (white multiply, black add); the key's
  // top byte is kept.
  if ((P.MulColor & 0xFFFFFF) != 0xFFFFFF) L.MulColor = MulRGB(L.MulColor, P.MulColor);
  if ((P.AddColor & 0xFFFFFF) != 0) L.AddColor = AddRGB(L.AddColor, P.AddColor);
  if (P.Alpha != 255) alpha = alpha * P.Alpha / 255;
  L.Alpha = Clamp255(alpha);
  // Caller overrides apply only when set: a nonzero blend mode or filter, or a non-negative z-sort
  // or division.
  if (P.BlendMode != 0) k.KeyBlendMode = TCMOTBlendMode10(P.BlendMode);
  if (P.TexFilter != 0) k.TextureFilter1 = TCMOTTextureFilter10(P.TexFilter);
  if (P.ZSort >= 0) k.Z3DPosSort = TCMOTZSort10(P.ZSort);
  if (P.Divide >= 0) k.PolyDivide = TCMOTPolyDivide10(P.Divide);
  L.Blend = ToBlend(k.KeyBlendMode);
  L.Filter = ToFilter(k.TextureFilter1);
  L.ZSort = k.Z3DPosSort;
  L.Divide = DivisionOf(k.PolyDivide);
  L.PriZ = P.Dz + k.pri1;
  const int32_t priZ = int32_t(L.PriZ);
  // Command requests get depth 1000 under the three sort modes and 0 otherwise.
  const double posZ2 = (L.ZSort == asZCenter || L.ZSort == asZFront || L.ZSort == asZBack) ? 1000.0 : 0.0;
  const bool edit = FPlay.DrawEditInfo;

  switch (k.BlendMethod) {
    case amRect:
    case amCollusionRect:
    case amScreenMaskRect: {
      // Rect sizes are the key's scale times 100, so a scale of 1.5 gives a 150-unit side.
      const float w = k.dx2 * 100, h = k.dy2 * 100;
      const TMat m = CelMotionQuadMatrix(k, w, h, 1, 1, 1, false, P.Matrix, P.Zperspec);
      const T3DPolygonData pd = Quad(m, w, h, L);
      if (k.BlendMethod == amRect) {
        if (FDest)
          FDest->Polygon3D(pd, priZ, PosZOf(pd, L.ZSort), nullptr, uint32_t(L.Alpha), L.AddColor, L.MulColor, L.Blend,
                           alTexPoint, 0, 1, 1, false, P.ScreenMask);
      } else if (k.BlendMethod == amCollusionRect) {
        // Collision rects add a hit only; they show as a red overlay only in edit mode.
        PushHit(L, pd, nullptr);
        if (edit) Overlay(pd, 0xFF0000, 0, 96);
      } else {
        // The blue edit overlay is requested before the mask polygon, and the mask polygon is
        // requested with screen mask forced on.
        if (edit) Overlay(pd, 0, 0x0000FF, 96);
        if (FDest)
          FDest->Polygon3D(pd, priZ, PosZOf(pd, L.ZSort), nullptr, uint32_t(L.Alpha), L.AddColor, L.MulColor, L.Blend,
                           alTexPoint, 0, 1, 1, false, true);
      }
      break;
    }
    case amBlend: {
      // Blend draws the source rectangle at its pixel size, unscaled, with alignment rounding
      // enabled.
      const TMat m = CelMotionQuadMatrix(k, k.sx2, k.sy2, 1, 1, 1, true, P.Matrix, P.Zperspec);
      PictureRequest(L, Quad(m, k.sx2, k.sy2, L), P.ScreenMask);
      break;
    }
    case amStrBlend: {
      const float w = k.dx2 * 100, h = k.dy2 * 100;
      if (HasNestedAnimation(L.Img1)) {
        const TCMOTData10* nd = L.Img1->FAnimation->Data.get();
        // The child is scaled so that its nominal size fills the stretched rectangle: dx2 of 2 and
        // a child width of 400 give w = 200 and a scale of 0.5. A child without a size draws
        // nothing.
        const float cw = nd ? float(nd->SizeWidth) : 0, ch = nd ? float(nd->SizeHeight) : 0;
        if (cw <= 0 || ch <= 0) break;
        Nested(L, CelMotionQuadMatrix(k, cw, ch, w / cw, h / ch, 1, true, P.Matrix, P.Zperspec), L.Img1);
        break;
      }
      const TMat m = CelMotionQuadMatrix(k, w, h, 1, 1, 1, true, P.Matrix, P.Zperspec);
      PictureRequest(L, Quad(m, w, h, L), P.ScreenMask);
      break;
    }
    case amStrRotBlend:
    case amScreenMaskStrRot:
    case am2BlendStrRot:
    case am2FadeStrRot:
    case am2MaskStrRot:
    case am2OverlapStrRot:
    case amStrRotMosaic:
    case amCollusionStrRot: {
      const bool mask = k.BlendMethod == amScreenMaskStrRot || P.ScreenMask;
      // Only StrRotBlend and ScreenMaskStrRot draw nested animations in place; the other methods
      // here use the picture, including a rendered texture.
      if ((k.BlendMethod == amStrRotBlend || k.BlendMethod == amScreenMaskStrRot) && HasNestedAnimation(L.Img1)) {
        const TCMOTData10* nd = L.Img1->FAnimation->Data.get();
        const float cw = nd ? float(nd->SizeWidth) : 0, ch = nd ? float(nd->SizeHeight) : 0;
        Nested(L, CelMotionQuadMatrix(k, cw, ch, k.dx2, k.dy2, k.dz2, true, P.Matrix, P.Zperspec), L.Img1);
        break;
      }
      // The source rectangle size is the base, scaled by dx2, dy2 and dz2.
      const TMat m = CelMotionQuadMatrix(k, k.sx2, k.sy2, k.dx2, k.dy2, k.dz2, true, P.Matrix, P.Zperspec);
      const T3DPolygonData pd = Quad(m, k.sx2, k.sy2, L);
      // Collision quads record a hit with the first picture and request no picture.
      if (k.BlendMethod == amCollusionStrRot) {
        PushHit(L, pd, L.Src1);
        if (edit) Overlay(pd, 0xFF0000, 0, 96);
        break;
      }
      PictureRequest(L, pd, mask);
      break;
    }
    case amBillBoard:
      PictureRequest(L, BillBoardQuad(L, k.sx2, k.sy2), P.ScreenMask);
      break;
    case amMotionBlur:
      if (FDest) FDest->MotionBlur();
      break;
    case amCelMotion: {
      // Drawn whenever the slot has an animation, including in rendering-texture mode, and without
      // alignment rounding.
      if (!L.Img1 || !L.Img1->FAnimation) break;
      const TCMOTData10* nd = L.Img1->FAnimation->Data.get();
      const float cw = nd ? float(nd->SizeWidth) : 0, ch = nd ? float(nd->SizeHeight) : 0;
      Nested(L, CelMotionQuadMatrix(k, cw, ch, k.dx2, k.dy2, k.dz2, false, P.Matrix, P.Zperspec), L.Img1);
      break;
    }
    case amScreenMaskReset:
      if (FDest) FDest->ScreenMaskFill(priZ, posZ2, 255);
      break;
    case amTransformReset:
      if (FDest) FDest->TransformReset(priZ, posZ2);
      break;
    case amTransformReturn:
      if (FDest) FDest->TransformReturn(priZ, posZ2);
      break;
    case amTransform:
      if (FDest)
        FDest->Transform(priZ, posZ2, k.dx1, k.dy1, k.dz1, k.dx2, k.dy2, k.dz2, k.drZ, uint32_t(L.Alpha), L.AddColor,
                         L.MulColor, L.Blend, L.Filter);
      break;
    case amParticleBox:
    case amParticleSphere:
      Particles(L);
      break;
    // Unknown methods also draw nothing here.
    default:  // amNone; 3D models are drawn by the model unit
      break;
  }
}

void TRun::Particles(const TLayer& L) {
  const TCMOTOutputKey& k = L.o;
  // Nothing is drawn when either alpha is zero or the count sx1 is below 0.001; the negated
  // comparison also rejects NaN.
  if (L.Alpha == 0 || k.Alpha == 0 || !(k.sx1 >= 0.001f)) return;
  const bool nested = HasNestedAnimation(L.Img1);
  if (!nested && !L.Src1) return;
  // Nested particles need room for one more nesting level.
  if (nested && P.Depth + 1 >= MaxNestDepth) return;

  // Seed: ColorOpt1 when nonzero, else RandomSeed, with the low 16 bits times 777.
  const int64_t s = int64_t((k.ColorOpt1 != 0 ? k.ColorOpt1 : k.RandomSeed) & 0xFFFF) * 777;
  // Cells per axis, sx2 rounded and at least 1.
  const int32_t Q = std::max(1, int32_t(std::lround(k.sx2)));
  // Edge-fade width as a fraction of the field: sy1 = 20 gives 0.1.
  const double e = 0.005 * k.sy1;
  int64_t n = int64_t(std::trunc(double(k.sx1)));
  double r = double(k.sx1) - double(n);
  // sx1 = 3.4 gives particles 0..3 with the last at 0.4 alpha; sx1 = 3.0 gives r = 1 and n = 2,
  // three particles at full alpha.
  if (r < 0.001) r = 1, --n;
  n = std::min<int64_t>(n, MaxParticles - 1);
  // 100 - 100 % Q is a multiple of Q (Q = 7 gives 98), so the base part of each offset keeps
  // trunc(x) % Q unchanged; only the percent offsets sx3, sy3 and sx4 and the random part move the
  // cell.
  const double qmod = double(100 % Q);
  const double oX = (100.0 * (100.0 - qmod) + k.sx3) * 0.01;
  const double oY = (100.0 * (100.0 - qmod) + k.sy3) * 0.01;
  const double oZ = (100.0 * (100.0 - qmod) + k.sx4) * 0.01;
  // Particle scale is 1 plus sy4 percent.
  const float ks = float(1.0 + 0.01 * k.sy4);
  const float W = k.dx2 * 100, H = k.dy2 * 100, D = k.dz2 * 100;

  int32_t M = 1;
  float Wp = 0, Hp = 0;
  TCelMotionNestedSlot* slot = nullptr;
  if (nested) {
    slot = &FPlay.DrawCache().Get(*L.Img1);
    const TCMOTData10* nd = L.Img1->FAnimation->Data.get();
    M = std::max(1, nd ? nd->FMotionCount() : 1);
    Wp = nd ? float(nd->SizeWidth) : 0, Hp = nd ? float(nd->SizeHeight) : 0;
  } else {
    // Plain particles take the size of the resolved first picture.
    Wp = float(L.Src1->Width()), Hp = float(L.Src1->Height());
  }

  // The field: the layer's transform with the field centred in depth.
  TMat F = CelMotionQuadMatrix(k, W, H, 1, 1, 1, false, P.Matrix, P.Zperspec);
  F = Mul(Translate(0, 0, -D / 2), F);

  // g is 1 / e, or 1 when the fade width is negligible.
  const double g = e <= 0.001 ? 1.0 : 1.0 / e;
  auto fade = [&](double u) -> int32_t {
    // Alpha ramps linearly to 0 within e of either edge: with e = 0.1, u = 0.05 gives trunc(0.05 *
    // 10 * 255) = 127.
    if (u > 1 - e) return int32_t(std::trunc((1 - u) * g * 255));
    if (u < e) return int32_t(std::trunc(u * g * 255));
    return 255;
  };

  for (int64_t i = 0; i <= n; ++i) {
    // Each axis uses its own seed offset into the table, so the three coordinates differ for one
    // particle.
    double x = R(s + i + 234) + oX, y = R(s + i + 555) + oY, z = R(s + i + 777) + oZ;
    int64_t cx = 0, cy = 0, cz = 0;
    if (Q > 1) {
      cx = int64_t(std::trunc(x)) % Q, cy = int64_t(std::trunc(y)) % Q, cz = int64_t(std::trunc(z)) % Q;
      // A particle in a nonzero cell gets extra random shifts on the other two axes, indexed by
      // its cell.
      if (cx > 0) y += R(cx + i + 123), z += R(cx + i + 678);
      if (cy > 0) x += R(cy + i + 789), z += R(cy + i + 234);
      if (cz > 0) x += R(cz + i + 345), y += R(cz + i + 899);
    }
    x = Frac(x), y = Frac(y), z = Frac(z);
    // The three cell numbers are combined into one value that varies the time weight and the
    // motion choice per cell.
    const int64_t c = cx | (cy * 4) | (cz * 16);
    const double w = R((s + i) ^ c);
    // The particle's time is a random point between SeekTime1 and SeekTime2, truncated to whole
    // units.
    const double ptime = std::trunc((1 - w) * k.SeekTime1 + w * k.SeekTime2);
    int32_t motion = int32_t(std::lround(R((s + i + 999) ^ c) * M));
    // Rounding can reach M; with M = 3 and R = 0.9, lround(2.7) = 3, which is clamped to 2.
    if (motion >= M) motion = M - 1;

    int32_t a;
    double px, py, pz;
    if (k.BlendMethod == amParticleBox) {
      // In a box the alpha is the smallest fade over the three axes, so particles fade near every
      // face.
      a = std::min({fade(x), fade(y), fade(z)});
      px = x * W, py = y * H, pz = z * D;
    } else {
      a = fade(z);
      // In a sphere, x and y become angles and z becomes a radius of up to half the field; only
      // the radius fades.
      const double th = 2 * std::numbers::pi * x, ph = 2 * std::numbers::pi * y, rho = z / 2;
      const double sx = rho * std::cos(th) * std::sin(ph), sy = -rho * std::sin(th), sz = rho * std::cos(th) * std::cos(ph);
      px = (sx + 0.5) * W, py = (sy + 0.5) * H, pz = (sz + 0.5) * D;
    }
    // Only the last particle is capped by the fractional part of the count.
    if (i == n) a = std::min<int32_t>(a, int32_t(std::lround(r * 255)));
    a = Clamp255(a);
    // Each particle is centred on its position rather than hung from its corner.
    px -= Wp / 2, py -= Hp / 2;
    // Row-vector order: scale first, then the particle's offset, then the field matrix.
    const TMat pm = Mul(Mul(Scale(ks, ks, ks), Translate(float(px), float(py), float(pz))), F);
    const int32_t palpha = int32_t(int64_t(a) * L.Alpha / 255);
    if (palpha <= 0) continue;

    if (nested) {
      TCelMotionPlay& np = Prepared(*slot->Play, motion);
      TCelMotionDrawParams q = ChildParams(L, pm, palpha, np.GetLoopTime(ptime), L.Img1);
      // Nested particles use the key's own z-sort and division, not the caller's.
      q.ZSort = k.Z3DPosSort;
      q.Divide = k.PolyDivide;
      TRun(FDest, np, q).Run();
    } else if (FDest) {
      T3DPolygonData pd;
      static constexpr float ux[4] = {0, 1, 1, 0}, uy[4] = {0, 0, 1, 1};
      for (int j = 0; j < 4; ++j) {
        float ox, oy, oz;
        Apply(pm, ux[j] * Wp, uy[j] * Hp, 0, ox, oy, oz);
        pd.x[j] = ox, pd.y[j] = oy, pd.z[j] = PerspectiveZ - oz;
        // Texture corners are given already in 0..1 over the whole picture.
        pd.tx[j] = ux[j], pd.ty[j] = uy[j];
      }
      FDest->Polygon3D(pd, int32_t(L.PriZ), PosZOf(pd, L.ZSort), L.Src1, uint32_t(palpha), L.AddColor, L.MulColor,
                       L.Blend, L.Filter, k.PolyCulling, L.Divide, L.Divide, true, P.ScreenMask);
    }
  }

  // The field's outline while the layer is being edited.
  if (FPlay.DrawEditInfo && FPlay.EditLayerInfo == k.LayerNo && FDest) {
    auto outline = [&](const float (&px)[4], const float (&py)[4], const float (&pz)[4]) {
      T3DPolygonData pd;
      for (int j = 0; j < 4; ++j) {
        float ox, oy, oz;
        Apply(F, px[j], py[j], pz[j], ox, oy, oz);
        pd.x[j] = ox, pd.y[j] = oy, pd.z[j] = PerspectiveZ - oz;
      }
      FDest->Polygon3D(pd, OverlayPriZ, 0, nullptr, 48, 0xFF00FF, 0, alAlpha, alTexPoint, 0);
    };
    const float zx[4] = {0, W, W, 0}, zy[4] = {0, 0, H, H}, zz[4] = {D / 2, D / 2, D / 2, D / 2};
    outline(zx, zy, zz);
    const float xx[4] = {W / 2, W / 2, W / 2, W / 2}, xy[4] = {0, 0, H, H}, xz[4] = {0, D, D, 0};
    outline(xx, xy, xz);
  }
}

}  // namespace

void SetMessageAlpha(int32_t n, int32_t alpha) {
  // Channels outside 0..3 are ignored; the alpha is clamped to 0..255.
  if (n < 0 || n > 3) return;
  GMessageAlpha[size_t(n)].store(std::clamp(alpha, 0, 255), std::memory_order_relaxed);
}

int32_t GetMessageAlpha(int32_t n) {
  // Channels outside 0..3 read as opaque 255.
  if (n < 0 || n > 3) return 255;
  return GMessageAlpha[size_t(n)].load(std::memory_order_relaxed);
}

TCMOTMatrix CelMotionQuadMatrix(const TCMOTOutputKey& o, float w, float h, float sx, float sy, float sz,
                                bool rounding, const TCMOTMatrix& mat, float zperspec) {
  // The alignment anchor is a fraction of the size: w = 201 with DestAlignWidth 0.5 gives 100.5,
  // truncated to 100 when rounding and DestAlignRound is 1.
  float ax = w * o.DestAlignWidth, ay = h * o.DestAlignHeight;
  if (rounding && o.DestAlignRound == 1) ax = std::trunc(ax), ay = std::trunc(ay);
  // Row vectors apply left to right: the anchor and offsets come first, then scale, rotation, the
  // key's depth scale, position, parent, the caller's matrix and the caller's depth scale. The
  // offset z keeps its sign while the position z is negated.
  TMat m = Translate(-ax - o.OffsetX, -ay - o.OffsetY, o.OffsetZ);
  if (sx != 1 || sy != 1 || sz != 1) m = Mul(m, Scale(sx, sy, sz));
  if (o.drX != 0 || o.drY != 0 || o.drZ != 0) m = Mul(m, RotationMatrix(o.drX, o.drY, o.drZ, o.RotateCalc));
  if (o.ZPers != 1) m = Mul(m, Scale(1, 1, o.ZPers));
  if (o.dx1 != 0 || o.dy1 != 0 || o.dz1 != 0) m = Mul(m, Translate(o.dx1, o.dy1, -o.dz1));
  if (o.HasParentMatrix) m = Mul(m, o.parentmatrix);
  m = Mul(m, mat);
  if (zperspec != 1) m = Mul(m, Scale(1, 1, zperspec));
  return m;
}

void CelMotionRun(TARGB8888CellDraw* dest, TCelMotionPlay& play, const TCelMotionDrawParams& p) {
  // A call already at the depth limit draws nothing.
  if (p.Depth >= MaxNestDepth) return;
  TRun(dest, play, p).Run();
}

void CelMotionDraw(TARGB8888CellDraw* dest, TCelMotionPlay& play, float dx, float dy, float dz, int32_t alpha,
                   uint32_t mulColor, uint32_t addColor, int32_t blendMode, int32_t texFilter, double seektime) {
  TCelMotionDrawParams p;
  // Screen position is a plain translation; dz becomes the base priority, not a depth.
  p.Matrix = Translate(dx, dy, 0);
  p.Dz = dz;
  p.Alpha = alpha;
  p.MulColor = mulColor;
  p.AddColor = addColor;
  p.BlendMode = blendMode;
  p.TexFilter = texFilter;
  p.Time = seektime;
  CelMotionRun(dest, play, p);
}

double CelMotionTimeMove(TARGB8888CellDraw* dest, TCelMotionPlay& play, double tt, bool seekMode,
                         const TCelMotionDrawParams& p) {
  // Time moves first, so the draw shows the new time.
  const double moved = play.TimeMove(tt, seekMode);
  // The hit stack is cleared each call, so it holds only this frame's hits.
  if (p.Hits) p.Hits->Init();
  // With no destination and no hit stack only the time moves.
  if (dest || p.Hits) CelMotionRun(dest, play, p);
  return moved;
}

}  // namespace kel
