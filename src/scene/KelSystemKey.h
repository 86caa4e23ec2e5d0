// TKelSystemKey: the system-key table.
//
// Binds input key codes (see InputState.h) to engine actions: each binding
// names a kind ("click", "menu", "save", "skip" ...), a label, a parameter
// and a thread, which the interpreter turns into its requests.  Once a frame
// the runtime asks Get for the binding to act on: the bindings are tried in
// insertion order and the first whose key is true this frame is the
// candidate, which the lock byte may still refuse:
//   Data.Lock bit 1 (value 1)  refuses keyboard and mouse keys (below 256)
//                              unless the kind is "click", "keyclick" or
//                              "skipclick" (case ignored);
//   Data.Lock bit 2 (value 2)  refuses the mouse gesture keys (256 and up).
// A refused candidate means no binding this frame (later bindings are not
// tried).
//
// Gesture feedback.  While a mouse gesture is in progress the table shows 27
// animations ("gesture pictures"): for button b (0 left, 1 right, 2 middle)
// picture 8 * b + d stands for the gesture in direction d (0 up, 1 down,
// 2 left, 3 right, 4 up-left, 5 up-right, 6 down-left, 7 down-right) and
// picture 24 + b is the button's "back" picture.  Scripts name them
// "l_up" ... "m_downright" and "l_back", "r_back", "m_back" (NameToNo).
// Each gesture key 256..279 has a lock flag (FLockFlag): 0 unbound, 1 bound
// and free, 2 bound but locked (by the lock callback, by Data.Lock bit 2 or
// because its button's gestures are off).  The pictures play "*onlock",
// "*onmouse" (free, its key held) or "*offmouse" (free); the back pictures
// play "*enable".  GestureDraw shows the eight pictures and the back
// picture of the held button (middle before right before left), and only
// when one of the eight is bound and free.
//
// Saved state (inside game saves): the 69-byte TSystemKeySaveData with
// FormatVersion 10; int32 binding count; per binding int32 key code and four
// string records (kind, label, parameter, thread); int32 sound channel;
// 27 x (string record file name, int32 x, int32 y, int32 pri).
// LoadFromStream reads the whole record into temporaries and changes
// nothing when any part is missing or damaged.
//
// Depends on: InputState.h (what the keys read), ImageLib.h (the gesture
// pictures), Sound.h (their sound keys play through it).  Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "archive/BinaryStream.h"
#include "scene/ImageLib.h"
#include "scene/InputState.h"

namespace kel {

class TARGB8888CellDraw;
class TSound;

// One binding: the key code and its four texts.
struct TSystemKeyData {
  static constexpr size_t Kind = 0, Label = 1, Parameter = 2, Thread = 3;
  int32_t keycode = 0;
  std::array<std::u16string, 4> str;  // kind, label, parameter, thread
  bool operator==(const TSystemKeyData&) const = default;
};

#pragma pack(push, 1)
// The fixed part of the saved table, written byte for byte.
struct TSystemKeySaveData {
  int32_t FormatVersion;
  uint8_t Lock;          // bit 1: only click kinds below 256; bit 2: no gesture keys
  uint8_t Reserved[64];  // kept as read
};
#pragma pack(pop)
static_assert(sizeof(TSystemKeySaveData) == 69);

// Where and what one gesture picture is.
struct TSystemKeyGestureData {
  std::u16string filename;  // the game file as loaded ("" = no picture)
  int32_t x = 0, y = 0, pri = 0;
  bool operator==(const TSystemKeyGestureData&) const = default;
};

class TKelSystemKey {
 public:
  static constexpr int32_t SaveFormatVersion = 10;
  static constexpr int32_t GestureCount = 27;       // 24 direction pictures and 3 back pictures
  static constexpr int32_t GestureKeyCount = 24;    // keys 256..279
  static constexpr int32_t DefaultSoundChannel = 12;
  static constexpr uint8_t LockKeys = 1, LockGestures = 2;

  // inp: the input device (borrowed, may be null: no key is ever true);
  // snd: the sound manager the pictures' sound keys play through
  // (borrowed, may be null); reader: the game files of GestureLoad.
  TKelSystemKey(IInputState* inp, TSound* snd, TImageFileReader reader = {});
  ~TKelSystemKey();
  TKelSystemKey(const TKelSystemKey&) = delete;
  TKelSystemKey& operator=(const TKelSystemKey&) = delete;

  // No bindings, Data zeroed (Lock 0), sound channel 12, every picture reset.
  void Init();

  // ---- bindings
  // Appends a binding; ignored when the code is already bound.
  void Add(int32_t k, const std::u16string& kind, const std::u16string& label, const std::u16string& param,
           const std::u16string& thread);
  void Delete(int32_t k);
  // The index of the binding of code k, or -1.
  int32_t Serch(int32_t k) const;
  const std::vector<TSystemKeyData>& Keys() const { return FKey; }
  // The binding to act on this frame (see the top of this file).
  bool Get(TSystemKeyData& out) const;

  // ---- gesture pictures
  // The picture number of a script name ("l_up", "r_back" ..., case
  // ignored), or -1.
  static int32_t NameToNo(std::u16string_view s);
  void GestureInit();
  void GestureInit(int32_t no);
  // Stores the name and loads the animation; an empty name leaves the
  // picture empty.  False when no is outside 0..26 or the file cannot be
  // loaded (the name is kept).
  bool GestureLoad(int32_t no, const std::u16string& filename);
  bool GesturePosition(int32_t no, int32_t x1, int32_t y1, int32_t pri1);
  const TSystemKeyGestureData& Gesture(int32_t no) const { return GestureData[size_t(no)]; }
  TImageLib& GestureImage(int32_t no) { return *GestureObject[size_t(no)]; }
  // While a mouse gesture is in progress: refreshes the lock flags, picks
  // each picture's motion and advances all pictures by t ms.
  void GestureTimeMove(TARGB8888CellDraw* dest, int32_t t);
  void GestureDraw(TARGB8888CellDraw& dest);
  const std::string& LastError() const { return FLastError; }

  // ---- saved state
  void SaveToStream(TBinaryWriter& w) const;
  // False, with the table unchanged, on a damaged record.  A picture whose
  // file is missing keeps its name and stays empty (see LastError).
  bool LoadFromStream(TBinaryReader& r);

  // Is this gesture binding locked (asked for each bound gesture key).
  std::function<bool(const TSystemKeyData& binding)> FSystemKeyGetLockEvent;
  // Per gesture key 256..279: 0 unbound, 1 bound and free, 2 locked.
  std::array<uint8_t, GestureKeyCount> FLockFlag{};
  // The effect channel of the pictures' sounds.
  int32_t FDirectSoundChannel = DefaultSoundChannel;
  TSystemKeySaveData Data{};

 private:
  void RefreshLockFlag();

  IInputState* FINP;
  std::vector<TSystemKeyData> FKey;
  std::array<TSystemKeyGestureData, GestureCount> GestureData;
  std::array<std::unique_ptr<TImageLib>, GestureCount> GestureObject;
  std::string FLastError;
};

}  // namespace kel
