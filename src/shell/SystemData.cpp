/*
 * Builds the two key tables that tie each settings name to a field of TSystemData, with its kind,
 * default and element count, and uses them to give the record its defaults. Each entry comes from
 * a small builder that takes the field as a member pointer and stores FieldAt for it as the
 * accessor, so reading, writing and defaulting all reach fields the same way. Init applies the
 * game table's defaults, then the configuration table's, then clears the fields no table covers.
 * Table order is the order keys are applied and the order of lines in the written configuration
 * file.
 */
#include "shell/SystemData.h"

#include <type_traits>

#include "archive/TextUtil.h"

namespace kel {

namespace {

// True only for std::array, which is how array-valued fields are told apart from single ones.
template <class T> struct TIsStdArray : std::false_type {};
template <class T, size_t N> struct TIsStdArray<std::array<T, N>> : std::true_type {};

// The field a member pointer names, or element i of it when it is an array.
template <auto Member>
auto* FieldAt(TSystemData& d, int32_t i) {
  // For an array, i must stay below the key's Count; a single field ignores i.
  auto& field = d.*Member;
  if constexpr (TIsStdArray<std::remove_cvref_t<decltype(field)>>::value)
    return &field[size_t(i)];
  else
    return &field;
}

template <auto Member>
constexpr int32_t CountOf() {
  using F = std::remove_cvref_t<decltype(std::declval<TSystemData&>().*Member)>;
  // An array field gets one key name per element, and a single field gets one name.
  if constexpr (TIsStdArray<F>::value)
    return int32_t(std::tuple_size_v<F>);
  else
    return 1;
}

template <auto Member>
constexpr TSettingKey Int(std::string_view name, int32_t def, TSettingKind kind = TSettingKind::skInt) {
  TSettingKey k{};
  k.Name = name;
  k.Count = CountOf<Member>();
  k.Kind = kind;
  k.HasDefault = true;
  k.IntDefault = def;
  // Only the Int accessor is set here; SetDefaults writes through whichever accessors a key has.
  k.Int = &FieldAt<Member>;
  return k;
}

template <auto Member>
constexpr TSettingKey Clamped(std::string_view name, int32_t def, int32_t lo, int32_t hi) {
  // The limits apply when a value is read; the default is stored as given.
  TSettingKey k = Int<Member>(name, def, TSettingKind::skClampInt);
  k.Min = lo;
  k.Max = hi;
  return k;
}

// A key without a default of its own: the field keeps what the other table
// (or an earlier file) gave it unless the key is present.
template <auto Member>
constexpr TSettingKey IntOverride(std::string_view name) {
  // With HasDefault cleared, SetDefaults skips the key, so DefaultFont and DefaultCharset keep the
  // game table's default or the game file's value unless Config.txt or the user's file names them.
  TSettingKey k = Int<Member>(name, 0);
  k.HasDefault = false;
  return k;
}

template <auto Member>
constexpr TSettingKey Bool(std::string_view name, bool def) {
  TSettingKey k{};
  k.Name = name;
  k.Count = CountOf<Member>();
  k.Kind = TSettingKind::skBool;
  k.HasDefault = true;
  k.BoolDefault = def;
  k.Bool = &FieldAt<Member>;
  return k;
}

template <auto Member>
constexpr TSettingKey Str(std::string_view name, std::u16string_view def,
                          TSettingKind kind = TSettingKind::skString) {
  TSettingKey k{};
  k.Name = name;
  k.Count = CountOf<Member>();
  k.Kind = kind;
  k.HasDefault = true;
  k.StrDefault = def;
  k.Str = &FieldAt<Member>;
  return k;
}

template <auto Member>
constexpr TSettingKey StrOverride(std::string_view name) {
  TSettingKey k = Str<Member>(name, u"");
  k.HasDefault = false;
  return k;
}

// Index 0 then gets the bare name: "MessageAlpha%d" reads as "MessageAlpha", "MessageAlpha1",
// "MessageAlpha2" and so on.
constexpr TSettingKey BareFirst(TSettingKey k) {
  k.BareFirst = true;
  return k;
}

// "ＭＳ ゴシック": the usual Japanese Gothic face; the font code maps it to an
// installed face.
constexpr std::u16string_view kDefaultFontFace = u"\uFF2D\uFF33 \u30B4\u30B7\u30C3\u30AF";

using D = TSystemData;
using K = TSettingKind;

// LoadGameSettings applies these keys in this order, which the SystemCodeKey entry depends on.
const TSettingKey kGameKeys[] = {
    Str<&D::DefaultFont>("DefaultFont", kDefaultFontFace),
    Int<&D::DefaultCharset>("DefaultCharset", 128),
    Int<&D::ScreenWidth>("ScreenWidth", 800),
    Int<&D::ScreenHeight>("ScreenHeight", 600),
    Str<&D::GameTitle>("GameTitle", u""),
    Str<&D::FormCaption>("FormCaption", u""),
    Int<&D::CodeKey>("CodeKey", kDefaultCodeKey, K::skKey24),
    // Must follow CodeKey: its default is CodeKey's value as just read.
    Int<&D::SystemCodeKey>("SystemCodeKey", kDefaultCodeKey, K::skSystemCodeKey),
    Str<&D::FormFreeEventLabel>("FormFreeEventLabel", u""),
    Int<&D::MinimizeSystemStop>("MinimizeSystemStop", 0),
    Bool<&D::OldBmpFontMode>("OldBmpFontMode", false),
    Bool<&D::OldRuleFadeMode>("OldRuleFadeMode", false),
    Bool<&D::OldMessageTextCenterPosition>("OldMessageTextCenterPosition", true),
    Int<&D::EasingMode>("EasingMode", 1),
    Int<&D::ThumWidth>("ThumWidth", 128),
    Int<&D::ThumHeight>("ThumHeight", 96),
    Int<&D::StreamSoundChannel>("StreamSoundChannel", 16),
    Int<&D::DirectSoundChannel>("DirectSoundChannel", 16),
    Bool<&D::ConfigForceWindowMode>("ConfigForceWindowMode", false),
    Int<&D::MulSEVolume>("MulSEVolume", 256),
    Int<&D::MulBGMVolume>("MulBGMVolume", 256),
    Int<&D::MulVOICEVolume>("MulVOICEVolume", 256),
    Int<&D::DirectSoundLockTime>("DirectSoundLockTime", 40),
    Str<&D::DLLObject>("DLLObject[%d]", u"", K::skDllObject),
    Int<&D::MotionBlurFrame>("MotionBlurFrame", 16),
    Int<&D::SystemInputInitializeTime>("SystemInputInitializeTime", 0),
};

// The user's config.txt is written from this table, one line per key element, in this order.
// MinimizeSystemStop appears in both tables but fills MinimizeSystemStopCfg here, so the game file
// and the configuration keep separate values.
const TSettingKey kConfigKeys[] = {
    StrOverride<&D::DefaultFont>("DefaultFont"),
    IntOverride<&D::DefaultCharset>("DefaultCharset"),
    Int<&D::FullScreen>("FullScreen", 0),
    Int<&D::FPSLimit>("FPSLimit", 60),
    Int<&D::FPSDeactiveDecay>("FPSDeactiveDecay", 20),
    Int<&D::StreamLength>("StreamLength", 65536),
    Int<&D::Interlace>("Interlace", 0),
    Clamped<&D::CacheSize>("CacheSize", 67108864, kMinCacheSize, kMaxCacheSize),
    Int<&D::CRCCheck>("CRCCheck", 1),
    Int<&D::TaskTrayMode>("TaskTrayMode", 0),
    Int<&D::ForceDirectSoundMode>("ForceDirectSoundMode", 0),
    Int<&D::BitBltMode>("BitBltMode", 0),
    Int<&D::BitBltModeParam>("BitBltModeParam", 80),
    Int<&D::KeyCallbackTime>("KeyCallbackTime", 500),
    Int<&D::DirectSoundStickyFocus>("DirectSoundStickyFocus", 1),
    Int<&D::DeactiveSystemStop>("DeactiveSystemStop", 0),
    Int<&D::MinimizeSystemStopCfg>("MinimizeSystemStop", 0),
    Int<&D::MinimizeClearTitle>("MinimizeClearTitle", 0),
    Int<&D::GraphicIntegerMode>("GraphicIntegerMode", 0),
    Int<&D::MouseHideTime>("MouseHideTime", 4000),
    Int<&D::VSyncMode>("VSyncMode", 1),
    Int<&D::FullScreenDispMode>("FullScreenDispMode", 0),
    // The key has always been spelled this way; "StayOnTop" is not a key.
    Int<&D::StayOnTop>("StyOnTop", 0),
    Int<&D::WindowCanResize>("WindowCanResize", 1),
    Int<&D::WindowCanMaximize>("WindowCanMaximize", 0),
    Int<&D::StartupBltDialog>("StartupBltDialog", 1),
    Int<&D::FormCloseDialog>("FormCloseDialog", 1),
    Int<&D::FormCloseSave>("FormCloseSave", 1),
    Int<&D::StartupSizeCheckDialog>("StartupSizeCheckDialog", 0),
    Int<&D::JpegTwoPassDecode>("JpegTwoPassDecode", 0),
    Str<&D::BGImageFilename>("BGImageFilename", u""),
    Int<&D::MultiCoreEnable>("MultiCoreEnable", 1),
    Int<&D::MultiCoreCount>("MultiCoreCount", 2),
    Int<&D::TabletDisablePressAndHold>("TabletDisablePressAndHold", 0),
    Int<&D::MouseGestureEnable>("MouseGestureEnable", 7),
    Int<&D::SwipeEnable>("SwipeEnable", 7),
    Int<&D::SwipePermitFrame>("SwipePermitFrame", 6),
    Int<&D::SwipeIntense>("SwipeIntense", 80),
    Int<&D::TouchDeviceMode>("TouchDeviceMode", 0),
    Int<&D::ManualAspectMode>("ManualAspectMode", 3),
    Int<&D::AspectWidth>("AspectWidth", 1280),
    Int<&D::AspectHeight>("AspectHeight", 720),
    Int<&D::NoChangeSizeFullScreenMode>("NoChangeSizeFullScreenMode", 0),
    Int<&D::AspectStretchBlt>("AspectStretchBlt", 0),
    Str<&D::FontName>("Font[%d].Name", u"", K::skFontName),
    Int<&D::FontStyle>("Font[%d].Style", 0),
    Int<&D::FontAA>("Font[%d].AA", 1),
    Int<&D::FontStyleColor>("Font[%d].StyleColor", 0),
    Int<&D::FontILRate>("Font[%d].ILRate", 25),
    Int<&D::FontWeight>("Font[%d].BoldWeight", 700),
    Int<&D::Volume>("Volume[%d]", 256),
    Int<&D::Mute>("Mute[%d]", 0),
    Int<&D::MessageSpeed>("MessageSpeed", 10),
    BareFirst(Int<&D::MessageAlpha>("MessageAlpha%d", 255)),
    Int<&D::AutoPlayWaitTime>("AutoPlayWaitTime", 30),
    Int<&D::AutoPlayClickTime>("AutoPlayClickTime", 1500),
    Int<&D::ActorVolume>("ActorVolume[%d]", 256),
    Int<&D::ActorMute>("ActorMute[%d]", 0),
    Int<&D::ActorInt>("ActorInt[%d]", 0),
};

// Every element of an array field gets the same default, and each accessor the key has is written.
void SetDefaults(TSystemData& d, std::span<const TSettingKey> keys) {
  for (const TSettingKey& key : keys) {
    if (!key.HasDefault) continue;
    for (int32_t i = 0; i < key.Count; ++i) {
      if (key.Int) *key.Int(d, i) = key.IntDefault;
      if (key.Bool) *key.Bool(d, i) = key.BoolDefault;
      if (key.Str) *key.Str(d, i) = std::u16string(key.StrDefault);
    }
  }
}

}  // namespace

std::u16string TSettingKey::KeyName(int32_t index) const {
  const std::u16string name = Utf8ToUtf16(Name);
  // The first "%d" is replaced by the decimal index, so "Font[%d].Name" with 3 gives
  // "Font[3].Name", and a name without "%d" comes back unchanged for every index. Reading and
  // writing both build names here, so they match.
  const size_t at = name.find(u"%d");
  if (at == std::u16string::npos) return name;
  const std::u16string number = (BareFirst && index == 0) ? std::u16string() : IntToU16(index);
  return name.substr(0, at) + number + name.substr(at + 2);
}

std::span<const TSettingKey> GameSettingKeys() { return kGameKeys; }
std::span<const TSettingKey> ConfigSettingKeys() { return kConfigKeys; }

void TSystemData::Init() {
  // The configuration defaults come second, but the two keys found in both tables have no default
  // there, so the game values stand.
  SetDefaults(*this, kGameKeys);
  SetDefaults(*this, kConfigKeys);
  // Fields no key table sets.
  DLLObjectName.fill(std::u16string());
  for (auto& list : FontList) list.clear();
  FontType.fill(0);
  for (auto& list : ActorNames) list.clear();
  // An empty SavePath means the game folder, as SavePathToNative reads it.
  SavePath.clear();
  Play = TScriptShared{};
}

}  // namespace kel
