/*
 * Owns the objects of one script thread in slots reached by handles, with FData keeping slot
 * indices in creation order and a free list reusing emptied slots. Objects are made by type name
 * through registered factories, a plug-in factory or the plain handle object, and are found by
 * lower-cased name through a small cache. Passes then step, draw, hit-test and click them, each
 * walking a copied handle list under a TWalk. A delete made by a callback during a walk only parks
 * the object in FGraveyard until the outermost walk ends. The keyboard selection, the camera
 * matrices, command dispatch through each kind's handler chain and the two cursor images all work
 * over the same object list.
 */
#include "scene/KelObjectManager.h"

#include "scene/ImageLib.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "archive/StringHash.h"
#include "archive/TextUtil.h"

namespace kel {

namespace {

// Creation by type name: the owning kinds first, then plug-in classes, then
// the service kinds.
constexpr TKelObjectDataType kFirstGroup[] = {dtImg,  dtMsg,  dtBtn,   dtBar,   dtSImg, dtSBtn,
                                              dtFile, dtList, dtTable, dtTheora, dtTimer};
constexpr TKelObjectDataType kSecondGroup[] = {
    dtSys, dtDat,  dtSDat, dtSnd,  dtDSnd, dtEff,  dtSCsr, dtCsr,  dtLog,  dtCam,  dtCamEx, dtRep,     dtPath, dtMDat,
    dtTDat, dtSLog, dtFLog, dtMath, dtCfg,  dtMisc, dtInp,  dtSKey, dtClip, dtDlgs, dtReg,   dtTwitter, dtExt};

// The kinds that can be keyboard selection candidates and hold an anchor resolver; dtBar also gets
// a resolver, added separately in Add.
bool ImageLike(TKelObjectDataType t) {
  return t == dtImg || t == dtMsg || t == dtBtn || t == dtSImg || t == dtSBtn;
}

// Float to int32 truncation that never overflows (NaN gives 0).
int32_t TruncClamped(double v) {
  // Only NaN compares unequal to itself, so it is caught here before the range tests, which it
  // would fail both.
  if (!(v == v)) return 0;
  // Values at or past the int32 limits saturate, e.g. 3e9 gives 2147483647 and -3e9 gives
  // -2147483648, instead of an undefined conversion.
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return int32_t(v);
}

int64_t Abs64(int64_t v) { return v < 0 ? -v : v; }

}  // namespace

// Maps a kind to up to three command sets tried in order; e.g. dtBtn tries the image set, then the
// message set, then the button set, while unlisted kinds fall to their own csKind handler.
TKelCommandChain KelCommandChain(TKelObjectDataType t) {
  using enum TKelCommandSet;
  switch (t) {
    case dtImg: case dtSImg: case dtCsr: case dtSCsr: return {{csImage}, 1};
    case dtMsg: return {{csImage, csMessage}, 2};
    case dtBtn: case dtSBtn: return {{csImage, csMessage, csButton}, 3};
    case dtBar: return {{csScrollBar}, 1};
    case dtMDat: case dtTDat: return {{csSaveStack}, 1};
    case dtSnd: case dtDSnd: return {{csSound}, 1};
    // These kinds get an empty chain, so every command offered to them ends as unknown.
    case dtNone: case dtSpine: case dtBak: return {};
    default: return {{csKind}, 1};
  }
}

// ============================================================ set-up

TKelObjectManager::TKelObjectManager() { Init(); }

TKelObjectManager::~TKelObjectManager() {
  // Objects go in reverse creation order; none may call back into a half
  // destroyed manager, so the lists are emptied before the objects die.
  std::vector<std::unique_ptr<TKelObjectDataCustom>> objs;
  // Ownership moves out of the slots into a local list before anything is destroyed.
  for (auto it = FData.rbegin(); it != FData.rend(); ++it) objs.push_back(std::move(FSlots[*it].Obj));
  FData.clear();
  // With FData and the cache empty, any name lookup made while the objects below are destroyed
  // finds nothing.
  FCache.Init();
  objs.clear();
  FGraveyard.clear();
}

TKelObjectManager::TWalk::~TWalk() {
  // Only the outermost walk frees parked objects; they move into a local first, so FGraveyard is
  // already empty while their destructors run, and they die when dead leaves the block.
  if (--FM.FWalkDepth == 0 && !FM.FGraveyard.empty()) {
    auto dead = std::move(FM.FGraveyard);
    FM.FGraveyard.clear();
  }
}

void TKelObjectManager::RegisterKind(TKelObjectDataType t, TKelObjectFactory factory) {
  // Kinds outside the factory table are ignored without error; a later call for the same kind
  // replaces the earlier factory.
  if (t < KelObjectDataTypeCount) FFactories[t] = std::move(factory);
}

void TKelObjectManager::SetCommandSet(TKelCommandSet set, TKelObjectCommandHandler handler) {
  // Same rule for command sets: an out-of-range set is ignored and a repeat call replaces the
  // handler.
  if (size_t(set) < KelCommandSetCount) FCommandSets[size_t(set)] = std::move(handler);
}

void TKelObjectManager::SetKindCommands(TKelObjectDataType t, TKelObjectCommandHandler handler) {
  if (t < KelObjectDataTypeCount) FKindCommands[t] = std::move(handler);
}

// ============================================================ objects

void TKelObjectManager::Init() {
  while (!FData.empty()) Retire(Remove(FData.size() - 1));
  // Remove already empties the cache on each delete; this also clears it when the list was empty
  // to begin with.
  FCache.Init();
  // Zero or negative values select the defaults, so this restores the weights 1 and 10.
  SetSelectMoveValue(0, 0);
  // These values take the identity shortcut in SetCamera, which also resets the camera priority
  // range and texture filter.
  SetCamera(0, 0, 1, 1, 0);
  FSortIndex.clear();
  FSortPri.clear();
  // Forces the next SortOrder call to rebuild from the now empty list.
  FSortChangeFlag = true;
}

std::unique_ptr<TKelObjectDataCustom> TKelObjectManager::CreateObject(std::u16string_view typeName,
                                                                      const std::u16string& name) const {
  // Type names match case-insensitively in ASCII only, against each kind's lower-case TypeName.
  const std::u16string lower = LowerAscii(typeName);
  // A registered factory wins; without one, a kind marked Handle gets the plain handle object and
  // any other kind gives null.
  auto make = [&](TKelObjectDataType t) -> std::unique_ptr<TKelObjectDataCustom> {
    if (FFactories[t]) {
      auto obj = FFactories[t](name);
      // A factory must make the kind it is registered for.
      if (obj && obj->DataType() != t) return nullptr;
      return obj;
    }
    if (KelObjectKind(t).Handle) return std::make_unique<TKelObjectDataHandle>(name, t);
    return nullptr;
  };
  // Lookup order matters: a plug-in class named like a first-group kind is never reached, while
  // one named like a second-group kind shadows that kind.
  for (TKelObjectDataType t : kFirstGroup)
    if (KelObjectKind(t).TypeName == lower) return make(t);
  // An empty type name never reaches the plug-in factory; a plug-in returning null lets the search
  // go on.
  if (FPluginFactory && !lower.empty())
    if (auto obj = FPluginFactory(lower, name)) return obj;
  for (TKelObjectDataType t : kSecondGroup)
    if (KelObjectKind(t).TypeName == lower) return make(t);
  return nullptr;
}

bool TKelObjectManager::Add(std::unique_ptr<TKelObjectDataCustom> obj, TKelObjectHandle* handle) {
  // Cleared first, so every failure path leaves the caller with an invalid handle.
  if (handle) *handle = {};
  // Names are unique: a null object or a taken name fails, and the rejected object is freed when
  // the parameter goes out of scope.
  if (!obj || FindSlot(obj->LowerName()) >= 0) return false;
  uint32_t index;
  // A reused slot keeps the generation bumped by Remove, so handles to its previous object no
  // longer resolve.
  if (!FFreeSlots.empty()) {
    index = FFreeSlots.back();
    FFreeSlots.pop_back();
  } else {
    index = uint32_t(FSlots.size());
    FSlots.emplace_back();
  }
  TSlot& slot = FSlots[index];
  slot.Obj = std::move(obj);
  TKelObjectDataCustom& o = *slot.Obj;
  FData.push_back(index);
  if (ImageLike(o.DataType()) || o.DataType() == dtBar) {
    // The resolver captures this manager and the object's own address, and looks the anchor up by
    // name on each call, so an anchor deleted and recreated under the same name is followed.
    o.SetAnchorResolver([this, self = &o](std::u16string_view anchor, TMatrix4& mat, int32_t& pri) {
      const TKelObjectDataCustom* a = SearchObj(anchor);
      // Only image, message and button objects can serve as anchors; a missing anchor or one of
      // another kind counts as none.
      if (!a || (a->DataType() != dtImg && a->DataType() != dtMsg && a->DataType() != dtBtn)) return false;
      // An anchor chain that leads back to the asking object would multiply
      // its matrix into itself every frame: such a cycle counts as no anchor.
      const TKelObjectDataCustom* at = a;
      // The step limit also ends cycles that skip self: with 3 objects, a anchored to b and b back
      // to a, the walk gives up at step 4 instead of looping.
      for (size_t steps = 0; at; ++steps) {
        if (at == self || steps > FData.size()) return false;
        const std::u16string_view next = at->AnchorName();
        at = next.empty() ? nullptr : SearchObj(next);
      }
      if (!a->CurrentMatrix(mat)) return false;
      pri = a->GetSortPri();
      return true;
    });
  }
  // Any add marks the priority order stale.
  FSortChangeFlag = true;
  if (handle) *handle = {index, slot.Generation};
  return true;
}

std::unique_ptr<TKelObjectDataCustom> TKelObjectManager::Remove(size_t dataPos) {
  // Precondition: dataPos < FData.size(). Erasing keeps the creation order of the rest.
  const uint32_t index = FData[dataPos];
  FData.erase(FData.begin() + std::ptrdiff_t(dataPos));
  TSlot& slot = FSlots[index];
  // Bumping the generation is what makes every outstanding handle to this object resolve to null.
  ++slot.Generation;
  FFreeSlots.push_back(index);
  // The whole cache is dropped, since it may map this name to the now empty slot.
  FCache.Init();
  FSortChangeFlag = true;
  // The caller gets ownership, and the moved-from Obj leaves the slot null.
  return std::move(slot.Obj);
}

void TKelObjectManager::Retire(std::unique_ptr<TKelObjectDataCustom> obj) {
  // Inside a walk the object is parked, since a callback up the stack may still be running on it;
  // outside any walk it is freed at once.
  if (FWalkDepth > 0)
    FGraveyard.push_back(std::move(obj));
  else
    obj.reset();
}

bool TKelObjectManager::Delete(std::u16string_view name) {
  const int32_t slot = FindSlot(LowerAscii(name));
  if (slot < 0) return false;
  // A slot found by FindSlot holds an object and is therefore listed in FData, so pos is valid.
  const auto pos = std::find(FData.begin(), FData.end(), uint32_t(slot));
  Retire(Remove(size_t(pos - FData.begin())));
  return true;
}

int32_t TKelObjectManager::FindSlot(std::u16string_view lower) const {
  // Objects with an empty name are never found and never count as duplicates in Add.
  if (lower.empty()) return -1;
  const int32_t c = FCache.Search(lower);
  if (c >= 0) {
    // The cache is emptied on every delete; the check below keeps a stale
    // entry from ever answering even so.
    const uint32_t index = FCache.Slot(c).Data;
    if (index < FSlots.size() && FSlots[index].Obj && FSlots[index].Obj->LowerName() == lower) return int32_t(index);
  }
  // The full scan compares the stored hash before the string and caches the slot it finds, so the
  // next lookup of that name skips the scan.
  const int32_t hash = StringHash(lower);
  for (uint32_t index : FData) {
    const TKelObjectDataCustom& o = *FSlots[index].Obj;
    if (o.Hash() == hash && o.LowerName() == lower) {
      FCache.Add(lower, index, true);
      return int32_t(index);
    }
  }
  return -1;
}

TKelObjectDataCustom* TKelObjectManager::SearchObj(std::u16string_view name) const {
  const int32_t slot = FindSlot(LowerAscii(name));
  return slot < 0 ? nullptr : FSlots[size_t(slot)].Obj.get();
}

TKelObjectDataCustom* TKelObjectManager::SearchObj(TKelObjectHandle& h, std::u16string_view name) const {
  // A live handle costs one generation compare; only a stale or invalid one pays for a name
  // search.
  if (TKelObjectDataCustom* o = Resolve(h)) return o;
  h = HandleOf(name);
  return Resolve(h);
}

TKelObjectHandle TKelObjectManager::HandleOf(std::u16string_view name) const {
  const int32_t slot = FindSlot(LowerAscii(name));
  if (slot < 0) return {};
  return {uint32_t(slot), FSlots[size_t(slot)].Generation};
}

TKelObjectDataCustom* TKelObjectManager::Resolve(TKelObjectHandle h) const {
  // The default handle's index UINT32_MAX is always out of range, so an invalid handle resolves to
  // null.
  if (h.Index >= FSlots.size()) return nullptr;
  const TSlot& s = FSlots[h.Index];
  // After a delete the slot's generation has moved on, so even once another object reuses the slot
  // the old handle gives null.
  return s.Generation == h.Generation ? s.Obj.get() : nullptr;
}

TKelObjectDataCustom* TKelObjectManager::At(size_t i) const {
  return i < FData.size() ? FSlots[FData[i]].Obj.get() : nullptr;
}

std::vector<TKelObjectHandle> TKelObjectManager::Snapshot() const {
  std::vector<TKelObjectHandle> r;
  r.reserve(FData.size());
  // Handles carry the current generations, so a walk over them skips objects deleted meanwhile and
  // never visits ones added after the snapshot.
  for (uint32_t index : FData) r.push_back({index, FSlots[index].Generation});
  return r;
}

bool TKelObjectManager::Touched(const TKelObjectDataCustom& obj, TKelObjectSelectTypes st) const {
  // Objects of class stObj are skipped by every pass; the others take part when their class's bit
  // is set in st.
  return obj.SelectType() != stObj && (st & SelectBit(obj.SelectType())) != 0;
}

// ============================================================ passes

const std::vector<TKelObjectHandle>& TKelObjectManager::SortOrder() {
  // The cached order is reused while nothing flagged a change and the count still matches.
  if (!FSortChangeFlag && FSortIndex.size() == FData.size()) return FSortIndex;
  FSortIndex = Snapshot();
  const size_t n = FSortIndex.size();
  FSortPri.resize(n);
  // Every handle comes from the snapshot just taken, so Resolve cannot return null here.
  for (size_t i = 0; i < n; ++i) FSortPri[i] = Resolve(FSortIndex[i])->GetSortPri();
  // Selection sort, highest first; among equal priorities the later object
  // comes first (the scan runs from the back and keeps the first larger).
  std::vector<size_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = i;
  // Trace with priorities 5, 7, 7 for objects 0, 1, 2: the first round keeps index 2 because 7 > 7
  // fails for index 1, giving order 2, 1, 0 and priorities 7, 7, 5.
  for (size_t i = 0; i + 1 < n; ++i) {
    size_t best = n - 1;
    // j + 1 > i stands for j >= i, so the loop still ends when i is 0 and the unsigned j wraps
    // past zero.
    for (size_t j = n - 1; j + 1 > i; --j)
      if (FSortPri[order[j]] > FSortPri[order[best]]) best = j;
    std::swap(order[i], order[best]);
  }
  std::vector<TKelObjectHandle> sorted(n);
  std::vector<int32_t> pri(n);
  for (size_t i = 0; i < n; ++i) {
    sorted[i] = FSortIndex[order[i]];
    pri[i] = FSortPri[order[i]];
  }
  FSortIndex = std::move(sorted);
  FSortPri = std::move(pri);
  FSortChangeFlag = false;
  return FSortIndex;
}

void TKelObjectManager::TimeMove(TARGB8888CellDraw* dest, uint32_t mask, int32_t t, int32_t rt,
                                 TKelObjectSelectTypes st) {
  // Animations read this clock during the step; the world mouse position goes through the inverse
  // camera matrix.
  FClock.GlobalTime = GlobalTime;
  FClock.MouseX = MouseX;
  FClock.MouseY = MouseY;
  ScreenToWorld(FClock.WorldMouseX, FClock.WorldMouseY, MouseX, MouseY);
  TWalk walk(*this);
  const auto handles = Snapshot();
  // All three passes share one snapshot: an object added by a step callback is first stepped next
  // frame, and one deleted is skipped from then on.
  for (int pass = 0; pass < 3; ++pass) {
    for (TKelObjectHandle h : handles) {
      TKelObjectDataCustom* o = Resolve(h);
      if (!o || !Touched(*o, st)) continue;
      const int32_t p = o->UpdatePriority;
      if ((pass == 0 && p > 0) || (pass == 1 && p == 0) || (pass == 2 && p < 0)) o->TimeMove(dest, mask, t, rt);
    }
  }
  // Steps can change priorities, so the next priority walk always re-sorts.
  FSortChangeFlag = true;
}

void TKelObjectManager::Draw(TARGB8888CellDraw& dest, uint32_t mask, bool systemDraw, TKelObjectSelectTypes st) {
  TWalk walk(*this);
  const TMatrix4 identity = TMatrix4::Identity();
  // Drawing runs in creation order, not priority order.
  for (TKelObjectHandle h : Snapshot()) {
    TKelObjectDataCustom* o = Resolve(h);
    if (!o || !Touched(*o, st) || !IfSystemDraw(o, systemDraw)) continue;
    // Objects whose sort priority lies in the camera range draw through the camera matrix and its
    // texture filter; the rest draw untransformed with filter 0.
    if (IfCamInvolve(o))
      o->Draw(dest, mask, FCamMatrix, FTexFilter);
    else
      o->Draw(dest, mask, identity, 0);
  }
}

void TKelObjectManager::MouseMove(uint32_t mask, uint32_t shift, int32_t x, int32_t y, TKelObjectSelectTypes st) {
  TWalk walk(*this);
  // A copy, because a callback that adds or deletes objects can rebuild FSortIndex while this loop
  // runs.
  const auto order = SortOrder();
  bool intercepted = false;
  for (TKelObjectHandle h : order) {
    TKelObjectDataCustom* o = Resolve(h);
    if (!o || !Touched(*o, st)) continue;
    if (intercepted) {
      // Hidden behind an object that takes the mouse: hover and drags end.
      o->MouseLeave(mask, shift);
      continue;
    }
    int32_t px, py;
    ScreenToWorld(px, py, x, y, o);
    // The intercepting object itself still gets the move; only the objects after it in priority
    // order get MouseLeave instead.
    if (o->MouseInterception() && o->CheckHitArea(mask, px, py)) intercepted = true;
    o->MouseMove(mask, shift, px, py);
  }
}

TKelObjectDataCustom* TKelObjectManager::Click(uint32_t mask, int32_t x, int32_t y, TKelObjectSelectTypes st,
                                               TKelObjectSelectType ht, bool* took) {
  if (took) *took = false;
  TKelObjectHandle result;
  {
    // The walk ends at this block's brace, freeing objects deleted by callbacks before the final
    // Resolve.
    TWalk walk(*this);
    const auto order = SortOrder();
    bool intercepted = false;
    for (TKelObjectHandle h : order) {
      TKelObjectDataCustom* o = Resolve(h);
      if (!o || !Touched(*o, st)) continue;
      // Objects behind an interceptor still get Click, but at OutsidePoint on both axes, so their
      // hit test fails.
      int32_t px = OutsidePoint, py = OutsidePoint;
      if (!intercepted) {
        ScreenToWorld(px, py, x, y, o);
        if (o->MouseInterception() && o->CheckHitArea(mask, px, py)) intercepted = true;
      }
      // Read the class before the call: the object may delete itself.
      const TKelObjectSelectType sel = o->SelectType();
      if (o->Click(mask, px, py)) {
        if (took) *took = true;
        // Later matches overwrite earlier ones, so the result is the last taker of class ht in
        // priority order.
        if (sel == ht) result = h;
      }
    }
  }
  // An object deleted by a later click callback is no result.
  return Resolve(result);
}

std::vector<TKelObjectHandle> TKelObjectManager::CheckHitObject(uint32_t mask, int32_t x, int32_t y,
                                                                TKelObjectSelectTypes st) {
  std::vector<TKelObjectHandle> hits;
  TWalk walk(*this);
  const auto order = SortOrder();
  for (TKelObjectHandle h : order) {
    const TKelObjectDataCustom* o = Resolve(h);
    if (!o || !Touched(*o, st)) continue;
    int32_t px, py;
    ScreenToWorld(px, py, x, y, o);
    if (!o->CheckHitArea(mask, px, py)) continue;
    hits.push_back(h);
    // The interceptor is included in the hits and ends the scan; objects that do not intercept let
    // the scan go on to those behind.
    if (o->MouseInterception()) break;
  }
  return hits;
}

// ============================================================ selection

void TKelObjectManager::SetSelectMoveValue(int32_t vec, int32_t antVec) {
  // Non-positive weights fall back to the defaults 1 and 10.
  FSelectMoveVec = vec <= 0 ? DefaultSelectMoveVec : vec;
  FSelectMoveAntVec = antVec <= 0 ? DefaultSelectMoveAntVec : antVec;
}

std::vector<TKelObjectManager::TCandidate> TKelObjectManager::Candidates(int32_t w, int32_t h, uint32_t mask) const {
  std::vector<TCandidate> r;
  for (uint32_t index : FData) {
    const TKelObjectDataCustom& o = *FSlots[index].Obj;
    // Only enabled image-like objects whose input mask shares a bit with mask are candidates.
    if (!ImageLike(o.DataType()) || (o.InputMask & mask) == 0 || !o.Enabled) continue;
    TKelSelectPoint p;
    // A select point with zero AX and AY means the object offers no selection point.
    if (!o.SelectPoint(p) || (p.AX == 0 && p.AY == 0)) continue;
    const int32_t px = TruncClamped(p.X), py = TruncClamped(p.Y);
    // Points are truncated to integers and kept only inside the closed rectangle 0..w by 0..h, so
    // points on the edge count.
    if (px >= 0 && px <= w && py >= 0 && py <= h) r.push_back({px, py, p.TabOrder});
  }
  return r;
}

TKelPoint TKelObjectManager::SelectMove(int32_t x, int32_t y, int32_t ax, int32_t ay, int32_t w, int32_t h,
                                        uint32_t mask) const {
  const auto cands = Candidates(w, h, mask);
  if (cands.empty()) return {x, y};
  // The axis of the move weighs FSelectMoveVec and the cross axis FSelectMoveAntVec, so with the
  // defaults a sideways offset costs ten times the forward distance.
  const int64_t wx = ax != 0 ? FSelectMoveVec : FSelectMoveAntVec;
  const int64_t wy = ay != 0 ? FSelectMoveVec : FSelectMoveAntVec;
  // kNone marks that no candidate qualified, and a weighted cost of 65536 or more is never taken
  // in this loop.
  constexpr int64_t kNone = 65536;
  TKelPoint best{x, y};
  int64_t cost = kNone;
  for (const TCandidate& c : cands) {
    const int64_t ex = int64_t(c.X) - x, ey = int64_t(c.Y) - y;
    // Candidates within 3 pixels on both axes count as the current point and are skipped.
    if (Abs64(ex) < 4 && Abs64(ey) < 4) continue;
    const int64_t dx = ex * ax, dy = ey * ay;
    // A negative dx or dy means the candidate lies against the direction, and a forward distance
    // under 4 is too small to count.
    if (dx < 0 || dy < 0 || Abs64(dx + dy) < 4) continue;
    // Trace from (100,100) with ax 1, ay 0: candidate (200,102) is aligned and costs (2+100)/4 =
    // 25, below its weighted 100+2*10 = 120, while (150,160) costs 50+60*10 = 650, so (200,102)
    // wins.
    if ((ax != 0 && Abs64(ey) < 3) || (ay != 0 && Abs64(ex) < 3)) {
      const int64_t aligned = (Abs64(ey) + Abs64(ex)) / 4;
      if (aligned < cost) {
        cost = aligned;
        best = {c.X, c.Y};
      }
    }
    const int64_t weighted = Abs64(ex) * wx + Abs64(ey) * wy;
    if (weighted < cost) {
      cost = weighted;
      best = {c.X, c.Y};
    }
  }
  // The fallback ignores direction and takes the lowest weighted distance over all candidates.
  if (cost == kNone) {
    // Nothing in that direction: the nearest candidate, unless it is the
    // one the pointer is already on.
    int64_t low = std::numeric_limits<int64_t>::max();
    for (const TCandidate& c : cands) {
      const int64_t weighted = Abs64(int64_t(c.X) - x) * wx + Abs64(int64_t(c.Y) - y) * wy;
      if (weighted < low) {
        low = weighted;
        best = {c.X, c.Y};
      }
    }
    // A nearest candidate under weighted distance 50 counts as the one under the pointer; e.g. a
    // lone candidate at (102,103), with ax 1, costs 2+3*10 = 32 and the pointer stays.
    if (low < 50) best = {x, y};
  }
  return best;
}

bool TKelObjectManager::MoveSelection(int32_t& x, int32_t& y, int32_t ax, int32_t ay, bool tab, uint32_t mask) {
  // Tab order moves ignore ay; both searches cover the screen size set by SetScreenSize.
  const TKelPoint p = tab ? SelectTabOrderMove(x, y, ax, FScreenW, FScreenH, mask)
                          : SelectMove(x, y, ax, ay, FScreenW, FScreenH, mask);
  // False, with x and y untouched, when the search lands on the same point.
  if (p.X == x && p.Y == y) return false;
  x = p.X;
  y = p.Y;
  return true;
}

TKelPoint TKelObjectManager::SelectTabOrderMove(int32_t x, int32_t y, int32_t ax, int32_t w, int32_t h,
                                                uint32_t mask) const {
  auto cands = Candidates(w, h, mask);
  if (cands.empty()) return {x, y};
  // Stable, so candidates with equal TabOrder keep their creation order.
  std::stable_sort(cands.begin(), cands.end(),
                   [](const TCandidate& a, const TCandidate& b) { return a.TabOrder < b.TabOrder; });
  const int64_t n = int64_t(cands.size());
  // The current candidate is the first within 1 pixel of the pointer on both axes.
  int64_t cur = -1;
  for (int64_t i = 0; i < n; ++i)
    if (Abs64(int64_t(cands[size_t(i)].X) - x) <= 1 && Abs64(int64_t(cands[size_t(i)].Y) - y) <= 1) {
      cur = i;
      break;
    }
  auto at = [&](int64_t i) { return TKelPoint{cands[size_t(i)].X, cands[size_t(i)].Y}; };
  // C++ remainder keeps the sign of i, so adding n and taking the remainder again maps e.g. -1 to
  // 3 for n = 4.
  auto wrap = [&](int64_t i) { return ((i % n) + n) % n; };
  // Off every candidate, or with only one, the move goes to the nearest candidate by rounded
  // straight-line distance, ties going to the earlier one in tab order.
  if (cur < 0 || n == 1) {
    int64_t best = 0;
    int64_t bestDist = std::numeric_limits<int64_t>::max();
    for (int64_t i = 0; i < n; ++i) {
      const double dx = double(cands[size_t(i)].X) - x, dy = double(cands[size_t(i)].Y) - y;
      const int64_t d = std::llround(std::sqrt(dx * dx + dy * dy));
      if (d < bestDist) {
        bestDist = d;
        best = i;
      }
    }
    return at(best);
  }
  // An ax of 100 or -100 jumps between groups of a hundred TabOrder values, e.g. from 203 forward
  // to the next candidate whose hundreds differ.
  if (ax == 100 || ax == -100) {
    const int64_t step = ax > 0 ? 1 : -1;
    const int32_t group = cands[size_t(cur)].TabOrder / 100;
    int64_t reached = -1;
    for (int64_t k = 1; k < n; ++k) {
      const int64_t i = wrap(cur + step * k);
      if (cands[size_t(i)].TabOrder / 100 != group) {
        reached = i;
        break;
      }
    }
    // When all candidates share one group, it steps one place, like an ax of 1 or -1.
    if (reached < 0) return at(wrap(cur + step));
    // Within the target group the nearest last two digits win: from 203, with 301 and 305 both 2
    // away, 301 is picked as the first in sorted order.
    const int32_t target = cands[size_t(reached)].TabOrder / 100;
    const int64_t within = cands[size_t(cur)].TabOrder % 100;
    int64_t best = reached, bestDiff = std::numeric_limits<int64_t>::max();
    for (int64_t i = 0; i < n; ++i) {
      if (cands[size_t(i)].TabOrder / 100 != target) continue;
      const int64_t diff = Abs64(cands[size_t(i)].TabOrder % 100 - within);
      if (diff < bestDiff) {
        bestDiff = diff;
        best = i;
      }
    }
    return at(best);
  }
  // Any other ax steps that many places through the tab order, wrapping at both ends.
  return at(wrap(cur + int64_t(ax)));
}

// ============================================================ camera

void TKelObjectManager::SetCamera(float x, float y, float sw, float sh, float r) {
  FCamX = x;
  FCamY = y;
  FCamSW = sw;
  FCamSH = sh;
  FCamR = r;
  // Every SetCamera resets the priority range and texture filter, so values from SetCameraEx are
  // lost unless it is called again afterwards.
  FCamPri1 = DefaultCamPri1;
  FCamPri2 = DefaultCamPri2;
  FTexFilter = 0;
  // The neutral camera skips the matrix products and leaves exact identities.
  if (x == 0 && y == 0 && r == 0 && sw == 1 && sh == 1) {
    FCamMatrix = TMatrix4::Identity();
    FInvCamMatrix = TMatrix4::Identity();
    return;
  }
  const float hw = float(FScreenW) / 2, hh = float(FScreenH) / 2;
  const bool zoom = sw != 1 || sh != 1;
  // Zoom and rotation act around the screen centre shifted by (x, y); the inverse below applies
  // the inverse steps in reverse order, so screen points map back to world points.
  TMatrix4 m = TMatrix4::Translate(-(x + hw), -(y + hh));
  if (zoom) m = m * TMatrix4::Scale(sw, sh);
  if (r != 0) m = m * TMatrix4::RotateZ(r);
  FCamMatrix = m * TMatrix4::Translate(hw, hh);
  TMatrix4 inv = TMatrix4::Translate(-hw, -hh);
  if (r != 0) inv = inv * TMatrix4::RotateZ(-r);
  if (zoom) {
    // Scales below 0.00001, zero included, are raised to it here, so the inverse never divides by
    // zero.
    const float isw = 1.0f / (sw < 0.00001f ? 0.00001f : sw);
    const float ish = 1.0f / (sh < 0.00001f ? 0.00001f : sh);
    inv = inv * TMatrix4::Scale(isw, ish);
  }
  FInvCamMatrix = inv * TMatrix4::Translate(x + hw, y + hh);
}

void TKelObjectManager::SetCameraEx(const TMatrix4& mat, const TMatrix4& invMat, int32_t pri1, int32_t pri2,
                                    int32_t tf) {
  // Both matrices are composed onto the current ones, so repeated calls accumulate until SetCamera
  // rebuilds them.
  FCamMatrix = FCamMatrix * mat;
  FInvCamMatrix = FInvCamMatrix * invMat;
  FCamPri1 = pri1;
  FCamPri2 = pri2;
  FTexFilter = tf;
}

void TKelObjectManager::ScreenToWorld(int32_t& ox, int32_t& oy, int32_t x, int32_t y) const {
  float fx, fy;
  FInvCamMatrix.Apply(float(x), float(y), fx, fy);
  // Adding 0.5 before truncating rounds 3.6 to 4, while -2.7 becomes -2.2 and truncates to -2.
  ox = TruncClamped(double(fx) + 0.5);
  oy = TruncClamped(double(fy) + 0.5);
}

void TKelObjectManager::ScreenToWorld(int32_t& ox, int32_t& oy, int32_t x, int32_t y,
                                      const TKelObjectDataCustom* obj) const {
  // Objects outside the camera priority range take screen coordinates unchanged.
  if (IfCamInvolve(obj)) {
    ScreenToWorld(ox, oy, x, y);
  } else {
    ox = x;
    oy = y;
  }
}

bool TKelObjectManager::IfCamInvolve(const TKelObjectDataCustom* obj) const {
  // A missing object tests with priority 2000, outside the default range -1000 to 1000, so it is
  // not under the camera.
  const int32_t pri = obj ? obj->GetSortPri() : AbsentPriority;
  return pri >= FCamPri1 && pri <= FCamPri2;
}

bool TKelObjectManager::IfSystemDraw(const TKelObjectDataCustom* obj, bool systemDraw) {
  const int32_t pri = obj ? obj->GetSortPri() : AbsentPriority;
  // Objects at priority 1000 or above draw only in the system draw, and a null object counts as
  // 2000.
  return pri < SystemPriority || systemDraw;
}

// ============================================================ commands

TObjectCommandResult TKelObjectManager::Command(TKelScript& thread, const std::u16string& name, uint32_t code,
                                                const std::vector<std::u16string>& args, std::u16string& typeName) {
  // Holding a handle lets the loop notice when a handler deletes the object.
  TKelObjectHandle h = HandleOf(name);
  TKelObjectDataCustom* o = Resolve(h);
  if (!o) return TObjectCommandResult::ocNoObject;
  // typeName is filled even when no handler takes the command.
  typeName = o->TypeName();
  TWalk walk(*this);
  const TKelCommandChain chain = KelCommandChain(o->DataType());
  for (TKelCommandSet set : chain.View()) {
    const TKelObjectCommandHandler& handler =
        set == TKelCommandSet::csKind ? FKindCommands[o->DataType()] : FCommandSets[size_t(set)];
    // The first handler returning true ends the search, and an empty handler is skipped.
    if (handler && handler(thread, code, args, *o)) return TObjectCommandResult::ocHandled;
    // A handler that refused may still have deleted the object.
    o = Resolve(h);
    if (!o) break;
  }
  return TObjectCommandResult::ocUnknownCommand;
}

// ============================================================ IScriptObjects

bool TKelObjectManager::Create(const std::u16string& className, const std::u16string& name) {
  return Add(CreateObject(className, name));
}

void TKelObjectManager::SaveObject(TMemoryStream& ss, const std::u16string& name) {
  if (const TKelObjectDataCustom* o = SearchObj(name)) o->SaveToStream(ss);
}

bool TKelObjectManager::LoadObject(TMemoryStream& ss, const std::u16string& className, const std::u16string& name) {
  const size_t start = ss.Position();
  if (TKelObjectDataCustom* existing = SearchObj(name)) {
    // The variable store creates the object first and then loads it.
    auto probe = CreateObject(className, u"");
    // A class of another kind or type name than the live object fails without reading the stream.
    if (!probe || probe->DataType() != existing->DataType() || probe->TypeName() != existing->TypeName()) return false;
    return existing->LoadFromStream(ss);
  }
  // The new object is loaded before it is added, so a stream that fails to load never puts an
  // object in the list.
  auto obj = CreateObject(className, name);
  if (!obj || !obj->LoadFromStream(ss)) return false;
  if (!Add(std::move(obj))) {
    // When the add fails, the stream is rewound to where this call started.
    ss.Seek(start);
    return false;
  }
  return true;
}

void TKelObjectManager::SetClock(int32_t globalTime, int32_t mouseX, int32_t mouseY) {
  GlobalTime = globalTime;
  MouseX = mouseX;
  MouseY = mouseY;
}

bool TKelObjectManager::SaveState(TBinaryWriter& w) const {
  bool ok = true;
  // Each cursor writes a presence byte and, when present, its own state; a failed save makes the
  // result false, but the second cursor is still written.
  for (const TImageLib* img : {FCursor.get(), FSysCursor.get()}) {
    w.U8(img ? 1 : 0);
    if (img) ok = img->SaveToStream(w) && ok;
  }
  return ok;
}

bool TKelObjectManager::LoadState(TBinaryReader& r) {
  for (TImageLib* img : {FCursor.get(), FSysCursor.get()}) {
    const uint8_t present = r.U8();
    // A byte other than 0 or 1, a failed read, or a presence that does not match whether this
    // manager has that cursor fails the whole load.
    if (!r.Ok() || present > 1 || (present == 1) != (img != nullptr)) return false;
    if (img && !img->LoadFromStream(r)) return false;
  }
  return true;
}

void TKelObjectManager::SetCursors(std::unique_ptr<TImageLib> cursor, std::unique_ptr<TImageLib> systemCursor) {
  FCursor = std::move(cursor);
  FSysCursor = std::move(systemCursor);
}

namespace {

// Plays motion on a cursor image, or "*Default" when it has no such motion.
void PlayCursorMotion(TImageLib& img, const std::u16string& motion) {
  if (motion.empty()) return;
  int32_t n = img.NameToMotion(motion);
  // A motion name the image lacks falls back to its *Default motion, and when that too is missing
  // the motion is left as it is.
  if (n < 0) n = img.NameToMotion(u"*Default");
  if (n >= 0) img.SetMotion(n, false);
}

}  // namespace

void TKelObjectManager::TimeMove(int32_t tt) {
  if (FCursor) {
    PlayCursorMotion(*FCursor, FCursorMotion);
    // The requested cursor motion is applied again every frame through PlayCursorMotion, and the
    // cursor steps before the objects.
    FCursor->TimeMove(FCell, FMask, tt);
  }
  if (FSysCursor) {
    // A motion asked for by the engine plays once, from its start.
    if (!FSysCursorMotion.empty()) {
      const int32_t n = FSysCursor->NameToMotion(FSysCursorMotion);
      if (n >= 0) FSysCursor->SetMotion(n, true);
      // Cleared after use, so the request is applied once even when the name is unknown.
      FSysCursorMotion.clear();
    }
    FSysCursor->TimeMove(FCell, FMask, tt);
  }
  // The same tt is passed as both times.
  TimeMove(FCell, FMask, tt, tt, AllSelectTypes);
}

void TKelObjectManager::Draw(TARGB8888CellDraw& dest, uint32_t mask, bool systemDraw) {
  // The cursors draw with an identity matrix, outside the camera, and only in the system draw.
  if (systemDraw) {
    const TMatrix4 identity = TMatrix4::Identity();
    if (FCursor) FCursor->Draw(dest, mask, identity);
    if (FSysCursor) FSysCursor->Draw(dest, mask, identity);
  }
  Draw(dest, mask, systemDraw, AllSelectTypes);
}

void TKelObjectManager::MouseMove(uint32_t shift, int32_t x, int32_t y) {
  MouseMove(FMask, shift, x, y, AllSelectTypes);
}

bool TKelObjectManager::Click(int32_t x, int32_t y, TClickedButton* button) {
  bool took = false;
  // Only button-class objects are reported, but the return value tells whether any object took the
  // click.
  TKelObjectDataCustom* o = Click(FMask, x, y, AllSelectTypes, stBtn, &took);
  if (button && o) {
    button->Name = o->Name();
    if (TImageLib* img = o->ImageLib())
      for (size_t i = 0; i < button->Ints.size(); ++i) {
        button->Ints[i] = img->FUserInt[i];
        button->Strs[i] = img->FUserStr[i];
      }
  }
  return took;
}

TMessageWaitState TKelObjectManager::MessageWait() const {
  // A window waiting to scroll outranks one that is typing.
  TMessageWaitState r = TMessageWaitState::mwIdle;
  for (uint32_t index : FData) {
    const TMessageWaitState s = FSlots[index].Obj->MessageWait();
    // The first scroll wait returns at once without checking the rest.
    if (s == TMessageWaitState::mwScrollWait) return s;
    if (s == TMessageWaitState::mwTextOut) r = s;
  }
  return r;
}

}  // namespace kel
