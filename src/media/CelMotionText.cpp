// The text form of layered animations (".bt"): import and export.
//
// The first line of a ".bt" file is one JSON object (UTF-8):
//   {"format", "charset", "version",
//    "data": {"name", "sizewidth", "sizeheight", "memo": [lines],
//             "motions": [{"name", "totaltime", "loopbegintime", "cycletime",
//                          "layers": [{"name", "visible", "type",
//                                      "keys": [{"basic": {...}, "image": {...}, "seek": {...},
//                                                "src": {...}, "dest": {...}, "color": {...},
//                                                "option": {...}, "extention1".."extention4": {...}}]}]}]},
//    "image": {"images": [{"name", "hashcode", "offsetx", "offsety", "offsetz",
//                          "renderingtexturemode", "renderingtexturebg", "srcfile"}]},
//    "sound": {"sounds": [{"name", "savemode", "hashcode", "srcfile"}]}}
// Every value is read as text and converted (numbers may also be JSON
// numbers); integers are 0 when absent or unreadable unless noted.  Members
// not known here, "count" members and "savemode" of images are ignored: the
// arrays give the counts and a "srcfile"'s extension gives the image kind.
#include <charconv>
#include <cmath>
#include <filesystem>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "archive/TextUtil.h"
#include "media/CelMotion.h"
#include "platform/FileIO.h"

namespace kel {

namespace {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

// Turns a UTF-16 name into a path by way of UTF-8. Building the path from a u8string makes
// std::filesystem read the bytes as UTF-8 and not in the narrow locale encoding.
std::filesystem::path PathOf(const std::u16string& name) {
  const std::string utf8 = Utf16ToUtf8(name);
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// The reverse of PathOf: the path's UTF-8 form is converted back to UTF-16. ImportTextFormat uses
// it to hand ImportText the folder of the file.
std::u16string U16Of(const std::filesystem::path& p) {
  const std::u8string s = p.u8string();
  return Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(s.data()), s.size()));
}

// Gives null both for a missing member and for a parent that is not an object, so callers can look
// into absent or mistyped groups without checking first. The pointer refers into obj and is valid
// only as long as obj is.
const json* Member(const json& obj, const char* name) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(name);
  return it == obj.end() ? nullptr : &*it;
}

// The fallback is used only when the member is absent. A present member that cannot be read (null,
// array, object, unparsable text) gives 0. For example, "time": null becomes 0, not the key's
// default time.
int32_t IntOf(const json* v, int32_t fallback = 0) {
  if (!v) return fallback;
  if (v->is_number_integer()) {
    // Unsigned values above INT64_MAX are capped first; they then fall outside the accepted range
    // and give 0.
    const int64_t i = v->is_number_unsigned() ? static_cast<int64_t>(std::min<uint64_t>(v->get<uint64_t>(), INT64_MAX))
                                              : v->get<int64_t>();
    // Colours may be written unsigned; they wrap into int32.
    if (i < INT32_MIN || i > static_cast<int64_t>(UINT32_MAX)) return 0;
    // Values from 2^31 to 2^32 - 1 pass through uint32, so 4294967295 becomes -1.
    return static_cast<int32_t>(static_cast<uint32_t>(i));
  }
  // Floats are truncated toward zero (2.9 gives 2, -2.9 gives -2). NaN, infinities and values
  // outside int32 give 0.
  if (v->is_number_float()) {
    const double d = v->get<double>();
    return std::isfinite(d) && d >= INT32_MIN && d <= INT32_MAX ? static_cast<int32_t>(d) : 0;
  }
  if (v->is_boolean()) return v->get<bool>() ? 1 : 0;
  // Text goes through TryParseIntHex. If that fails the result is 0, not the fallback.
  if (v->is_string()) {
    int32_t out = 0;
    return TryParseIntHex(Utf8ToUtf16(v->get_ref<const std::string&>()), out) ? out : 0;
  }
  return 0;
}

int32_t IntOf(const json& obj, const char* name, int32_t fallback = 0) { return IntOf(Member(obj, name), fallback); }

// JSON numbers are taken directly. Text is trimmed and then read by std::from_chars, which must
// consume all of it and uses '.' whatever the locale. So "1.5px" and "+1" both read as 0. Booleans
// and null leave d at 0.
float FloatOf(const json& obj, const char* name) {
  const json* v = Member(obj, name);
  double d = 0;
  if (!v) return 0;
  if (v->is_number()) {
    d = v->get<double>();
  } else if (v->is_string()) {
    const std::string text = Utf16ToUtf8(TrimBlanks(Utf8ToUtf16(v->get_ref<const std::string&>())));
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
    if (ec != std::errc() || end != text.data() + text.size()) d = 0;
  }
  // 3.4e38 is close to the largest float. Rejecting larger magnitudes and non-finite values
  // (from_chars accepts "inf" and "nan") keeps the narrowing cast defined.
  if (!std::isfinite(d) || std::fabs(d) > 3.4e38) return 0;
  return static_cast<float>(d);
}

// Absent or null gives empty text. A value that is neither text nor null is kept as its compact
// JSON text, so 12 becomes "12" and true becomes "true".
std::u16string TextOf(const json& obj, const char* name) {
  const json* v = Member(obj, name);
  if (!v || v->is_null()) return {};
  if (v->is_string()) return Utf8ToUtf16(v->get_ref<const std::string&>());
  return Utf8ToUtf16(v->dump());
}

// An array member (empty when absent or not an array); false when it holds
// more elements than a file can count.
bool ArrayOf(const json& obj, const char* name, const char* what, const json*& out, std::string& error) {
  // Static so that the pointer handed back through out stays valid after the call returns.
  static const json empty = json::array();
  const json* v = Member(obj, name);
  out = v && v->is_array() ? v : &empty;
  // The same limit that ExportTextFormat checks, so every file this code writes can be read back.
  if (out->size() <= CelMotionMaxCount) return true;
  error = fmt::format("{} {} cannot be stored: at most {} fit in a file", out->size(), what, CelMotionMaxCount);
  return false;
}

// ---- key fields by group and member

struct TKeyField {
  // group names the JSON object inside a key and member names the entry in it. get and set move
  // the TCMOTKey20 field to and from int32.
  const char* group;
  const char* member;
  int32_t (*get)(const TCMOTKey20&);
  void (*set)(TCMOTKey20&, int32_t);
};

// Captureless lambdas convert to the plain function pointers TKeyField holds. The setter casts to
// the field's own type, so a field narrower than int32 keeps only what the ordinary integer
// conversion leaves.
#define KEL_KEY_FIELD(group, member, field)                                                      \
  TKeyField {                                                                                    \
    group, member, [](const TCMOTKey20& k) { return static_cast<int32_t>(k.field); },            \
        [](TCMOTKey20& k, int32_t v) { k.field = static_cast<std::remove_cvref_t<decltype(k.field)>>(v); } \
  }

// This one table drives both reading and writing, so an entry added here is imported and exported
// alike. Because ordered_json keeps insertion order, the table's order is also the member order
// inside each exported group.
const TKeyField KeyFields[] = {
    KEL_KEY_FIELD("basic", "type", BlendMethod),
    KEL_KEY_FIELD("basic", "blend", BlendMode),
    KEL_KEY_FIELD("basic", "texturefilter", TextureFilter1),
    KEL_KEY_FIELD("basic", "zsort", Z3DPosSort),
    KEL_KEY_FIELD("basic", "divide", PolyDivide),
    KEL_KEY_FIELD("basic", "culling", PolyCulling),
    KEL_KEY_FIELD("image", "mode", ImageNoShiftMode),
    KEL_KEY_FIELD("image", "modeparam", ImageNoShiftOption1),
    KEL_KEY_FIELD("image", "imageno1", ImageNo1),
    KEL_KEY_FIELD("image", "imageno2", ImageNo2),
    KEL_KEY_FIELD("image", "motionno1", MotionNo1),
    KEL_KEY_FIELD("image", "motionno2", MotionNo2),
    KEL_KEY_FIELD("seek", "mode", SeekShiftMode),
    KEL_KEY_FIELD("seek", "modeparam", SeekShiftOption1),
    KEL_KEY_FIELD("seek", "seek1", SeekTime1),
    KEL_KEY_FIELD("seek", "seek2", SeekTime2),
    KEL_KEY_FIELD("src", "mode", SrcShiftMode),
    KEL_KEY_FIELD("src", "modeparam", SrcShiftOption1),
    KEL_KEY_FIELD("src", "modemask", SrcShiftMask),
    KEL_KEY_FIELD("src", "alignwidth1", SrcAlignWidth1),
    KEL_KEY_FIELD("src", "alignheight1", SrcAlignHeight1),
    KEL_KEY_FIELD("src", "alignround1", SrcAlignRound1),
    KEL_KEY_FIELD("src", "alignwidth2", SrcAlignWidth2),
    KEL_KEY_FIELD("src", "alignheight2", SrcAlignHeight2),
    KEL_KEY_FIELD("src", "alignround2", SrcAlignRound2),
    KEL_KEY_FIELD("src", "sx1", sx1),
    KEL_KEY_FIELD("src", "sy1", sy1),
    KEL_KEY_FIELD("src", "sx2", sx2),
    KEL_KEY_FIELD("src", "sy2", sy2),
    KEL_KEY_FIELD("src", "sx3", sx3),
    KEL_KEY_FIELD("src", "sy3", sy3),
    KEL_KEY_FIELD("src", "sx4", sx4),
    KEL_KEY_FIELD("src", "sy4", sy4),
    KEL_KEY_FIELD("dest", "mode", DestShiftMode),
    KEL_KEY_FIELD("dest", "modeparam", DestShiftOption1),
    KEL_KEY_FIELD("dest", "modemask", DestShiftMask),
    KEL_KEY_FIELD("dest", "alignwidth", DestAlignWidth),
    KEL_KEY_FIELD("dest", "alignheight", DestAlignHeight),
    KEL_KEY_FIELD("dest", "alignround", DestAlignRound),
    KEL_KEY_FIELD("dest", "dx1", dx1),
    KEL_KEY_FIELD("dest", "dy1", dy1),
    KEL_KEY_FIELD("dest", "dz1", dz1),
    KEL_KEY_FIELD("dest", "dx2", dx2),
    KEL_KEY_FIELD("dest", "dy2", dy2),
    KEL_KEY_FIELD("dest", "dz2", dz2),
    KEL_KEY_FIELD("dest", "dpri", pri1),
    KEL_KEY_FIELD("dest", "rotatemode", RotateCalc),
    KEL_KEY_FIELD("dest", "drx", drX),
    KEL_KEY_FIELD("dest", "dry", drY),
    KEL_KEY_FIELD("dest", "drz", drZ),
    KEL_KEY_FIELD("dest", "zpers", ZPers),
    KEL_KEY_FIELD("color", "mode", ColorShiftMode),
    KEL_KEY_FIELD("color", "modeparam", ColorShiftOption1),
    KEL_KEY_FIELD("color", "modemask", ColorShiftMask),
    KEL_KEY_FIELD("color", "alpha1", Alpha),
    KEL_KEY_FIELD("color", "alpha2", Alpha2),
    KEL_KEY_FIELD("color", "mulcolor", MulColor),
    KEL_KEY_FIELD("color", "addcolor", AddColor),
    KEL_KEY_FIELD("color", "param1", ColorOpt1),
    KEL_KEY_FIELD("option", "action", Action),
    KEL_KEY_FIELD("option", "actionparam1", ActionParam[0]),
    KEL_KEY_FIELD("option", "actionparam2", ActionParam[1]),
    KEL_KEY_FIELD("option", "actionparam3", ActionParam[2]),
    KEL_KEY_FIELD("option", "actionparam4", ActionParam[3]),
    KEL_KEY_FIELD("option", "repimage1", RepImage[0]),
    KEL_KEY_FIELD("option", "repimage2", RepImage[1]),
    KEL_KEY_FIELD("option", "repimage3", RepImage[2]),
    KEL_KEY_FIELD("option", "repimage4", RepImage[3]),
    KEL_KEY_FIELD("option", "scriptindex", ScriptIndex),
};

#undef KEL_KEY_FIELD

// Each of the four extension slots holds 8 words of Extention in this order.
const char* const ExtentionMembers[8] = {"generator", "target", "mode", "modeparam",
                                         "value1", "value2", "value3", "value4"};
// Slot s covers Extention[s * 8] to Extention[s * 8 + 7]. For example, "extention3"/"value2" is
// Extention[2 * 8 + 5] = Extention[21].
const char* const ExtentionGroups[4] = {"extention1", "extention2", "extention3", "extention4"};

// The group lambda returns a shared empty object for a missing or non-object group, so every
// lookup in it falls back. Every field in KeyFields is assigned, so an omitted member becomes 0
// rather than whatever TCMOTKey20 starts with. Fields outside the table keep their defaults.
TCMOTKey20 KeyFromJson(const json& k, size_t index) {
  static const json empty = json::object();
  auto group = [&k](const char* name) -> const json& {
    const json* g = Member(k, name);
    return g && g->is_object() ? *g : empty;
  };
  TCMOTKey20 key;
  // A key without a time is placed a second after the previous one.
  key.Time = IntOf(group("basic"), "time", static_cast<int32_t>(std::min<size_t>(index, 2000000) * 1000));
  for (const TKeyField& f : KeyFields) f.set(key, IntOf(group(f.group), f.member));
  for (size_t s = 0; s < 4; ++s) {
    const json& g = group(ExtentionGroups[s]);
    for (size_t i = 0; i < 8; ++i) key.Extention[s * 8 + i] = IntOf(g, ExtentionMembers[i]);
  }
  return key;
}

// Writes "version" first and then "basic"/"time", so time leads the basic group. Then come the
// table fields in table order and then the four extension groups. get returns int32, so a field
// holding more than INT32_MAX is written as a negative number, which IntOf reads back to the same
// bits.
ojson KeyToJson(const TCMOTKey20& key) {
  ojson k;
  k["version"] = 20;
  k["basic"]["time"] = key.Time;
  for (const TKeyField& f : KeyFields) k[f.group][f.member] = f.get(key);
  for (size_t s = 0; s < 4; ++s) {
    for (size_t i = 0; i < 8; ++i) k[ExtentionGroups[s]][ExtentionMembers[i]] = key.Extention[s * 8 + i];
  }
  return k;
}

std::string U8(std::u16string_view s) { return Utf16ToUtf8(s); }

// A "srcfile" names a file in the folder of the ".bt" file and nothing else.
bool SideFilePath(const std::u16string& folder, const std::u16string& name, std::filesystem::path& out,
                  std::string& error) {
  // A name with a slash, backslash or colon, an embedded NUL, or "." or ".." is refused. This
  // keeps the joined path directly inside folder: "img.png" becomes folder/img.png, while
  // "sub/img.png" is an error. Callers skip empty names before calling.
  if (name == u"." || name == u".." || name.find_first_of(u"/\\:") != std::u16string::npos ||
      name.find(u'\0') != std::u16string::npos) {
    error = fmt::format("srcfile \"{}\": must be a file name in the folder of the text file", U8(name));
    return false;
  }
  out = PathOf(folder) / PathOf(name);
  return true;
}

// out is assigned only on success. Both failure cases leave a message naming the srcfile in error.
bool ReadSideFile(const std::u16string& folder, const std::u16string& name, TBytes& out, std::string& error) {
  std::filesystem::path path;
  if (!SideFilePath(folder, name, path, error)) return false;
  std::optional<TBytes> bytes = ReadWholeFile(path);
  if (!bytes) {
    error = fmt::format("srcfile \"{}\": the file cannot be read", U8(name));
    return false;
  }
  out = std::move(*bytes);
  return true;
}


}  // namespace

// Only the text before the first newline is parsed; anything after it is ignored. A missing
// newline means the whole text is used. Parsing without exceptions marks bad JSON as discarded,
// and a CRLF ending leaves a '\r' that the parser skips as whitespace.
bool TCelMotion::ImportText(std::string_view text, const std::u16string& folder, std::string& error) {
  const size_t eol = text.find('\n');
  std::string_view line = text.substr(0, eol);
  if (line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
  const json root = json::parse(line, nullptr, false);
  if (root.is_discarded() || !root.is_object()) {
    error = "the first line is not a JSON object";
    return false;
  }
  // Shared with object(): a missing or non-object group reads as empty, so every member of it
  // takes its fallback.
  static const json empty = json::object();
  auto object = [](const json& parent, const char* name) -> const json& {
    const json* v = Member(parent, name);
    return v && v->is_object() ? *v : empty;
  };

  // ---- motion tree
  const json& jd = object(root, "data");
  // Everything is built into new locals. The members of *this are replaced only after every step
  // has succeeded, so an early return leaves this object unchanged.
  auto data = std::make_shared<TCMOTData10>();
  data->FEditMode = FEditMode;
  data->name = TextOf(jd, "name");
  data->SizeWidth = IntOf(jd, "sizewidth");
  data->SizeHeight = IntOf(jd, "sizeheight");
  // Memo entries that are not text are kept as their JSON text rather than dropped.
  if (const json* memo = Member(jd, "memo"); memo && memo->is_array()) {
    for (const json& memoLine : *memo) {
      data->Memo.push_back(memoLine.is_string() ? Utf8ToUtf16(memoLine.get_ref<const std::string&>())
                                                : Utf8ToUtf16(memoLine.dump()));
    }
  }
  const json* motions;
  if (!ArrayOf(jd, "motions", "motions", motions, error)) return false;
  for (const json& jm : *motions) {
    TCMOTMotion10 m;
    m.Name = TextOf(jm, "name");
    m.TotalTime = IntOf(jm, "totaltime");
    m.LoopBeginTime = IntOf(jm, "loopbegintime");
    m.CycleTime = IntOf(jm, "cycletime");
    const json* layers;
    if (!ArrayOf(jm, "layers", "layers in a motion", layers, error)) return false;
    for (const json& jl : *layers) {
      TCMOTLayer10 l;
      l.FName = TextOf(jl, "name");
      // Visible only when the value reads as exactly 1. An absent member counts as 1, and true
      // also reads as 1; 0, 2 or unreadable text hide the layer.
      l.Visible = IntOf(jl, "visible", 1) == 1;
      l.LayerType = static_cast<TCMOTLayerType>(IntOf(jl, "type"));
      const json* keys;
      if (!ArrayOf(jl, "keys", "keys in a layer", keys, error)) return false;
      // The index is passed so that keys without a time are spaced by KeyFromJson's fallback.
      for (size_t i = 0; i < keys->size(); ++i) l.Key.push_back(KeyFromJson((*keys)[i], i));
      m.Layer.push_back(std::move(l));
    }
    data->Motion.push_back(std::move(m));
  }

  // ---- images
  TCMOTImage10 images;
  images.FEditMode = FEditMode;
  const json* jimages;
  if (!ArrayOf(object(root, "image"), "images", "images", jimages, error)) return false;
  for (size_t i = 0; i < jimages->size(); ++i) {
    const json& ji = (*jimages)[i];
    auto d = std::make_unique<TCMOTImageData10>();
    d->FEditMode = FEditMode;
    d->SetName(TextOf(ji, "name"));
    d->HashCode = TextOf(ji, "hashcode");
    d->FOffsetX = FloatOf(ji, "offsetx");
    d->FOffsetY = FloatOf(ji, "offsety");
    d->FOffsetZ = FloatOf(ji, "offsetz");
    // Only the value 1 turns the mode on.
    d->RenderingTextureMode = IntOf(ji, "renderingtexturemode") == 1;
    d->RenderingTextureBGColor = IntOf(ji, "renderingtexturebg");
    const std::u16string src = TextOf(ji, "srcfile");
    if (!src.empty()) {
      TBytes bytes;
      // The kind is taken from the srcfile's extension. The file is read before the kind is
      // checked, so a missing file is reported ahead of an unknown kind.
      const uint8_t mode = ImageSaveModeOfExtension(src);
      if (!ReadSideFile(folder, src, bytes, error)) {
        // Prefixing the index gives messages such as "image 3: srcfile ...".
        error = fmt::format("image {}: {}", i, error);
        return false;
      }
      if (mode == 0xFF) {
        error = fmt::format("image {}: srcfile \"{}\" is of no known image kind", i, U8(src));
        return false;
      }
      // On failure SetFileData's own message is wrapped with the image index, as for a read
      // failure.
      if (!d->SetFileData(std::move(bytes), mode, u"image" + IntToU16(static_cast<int64_t>(i)), 0, error)) {
        error = fmt::format("image {}: {}", i, error);
        return false;
      }
    }
    images.Data.push_back(std::move(d));
  }

  // ---- sounds
  TCMOTSound10 sounds;
  sounds.FEditMode = FEditMode;
  const json* jsounds;
  if (!ArrayOf(object(root, "sound"), "sounds", "sounds", jsounds, error)) return false;
  for (size_t i = 0; i < jsounds->size(); ++i) {
    const json& js = (*jsounds)[i];
    TCMOTSoundData10 s;
    s.Name = TextOf(js, "name");
    // Unlike images, sounds keep their stored savemode. It is narrowed to 8 bits, so 257 becomes
    // 1, and PreSaveMode starts equal to it.
    s.SaveMode = static_cast<uint8_t>(IntOf(js, "savemode"));
    s.PreSaveMode = s.SaveMode;
    s.HashCode = TextOf(js, "hashcode");
    const std::u16string src = TextOf(js, "srcfile");
    if (!src.empty() && !ReadSideFile(folder, src, s.SoundFileData, error)) {
      error = fmt::format("sound {}: {}", i, error);
      return false;
    }
    sounds.Data.push_back(std::move(s));
  }

  // Runs on the new data against the new image count before anything is installed. Its count is
  // kept in FDroppedImageReferences.
  const int32_t dropped = DropDanglingImageNumbers(*data, images.Count());
  // Init comes after all parsing and just before the new parts are moved in.
  Init();
  Data = std::move(data);
  Image = std::move(images);
  Sound = std::move(sounds);
  // Only the root "version" is kept; absent gives 0. The nested versions and counts are not read.
  FLoadVersion = IntOf(root, "version");
  FDroppedImageReferences = dropped;
  return true;
}

// The parent folder of filename is where srcfile names are looked up. Any failure resets the
// object with Init and stores "filename: reason" in FLastError; success clears it.
bool TCelMotion::ImportTextFormat(const std::u16string& filename) {
  std::optional<TBytes> bytes = ReadWholeFile(PathOf(filename));
  std::string error;
  if (!bytes) {
    error = "the file cannot be read";
  } else {
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (ImportText(text, U16Of(PathOf(filename).parent_path()), error)) {
      FLastError.clear();
      return true;
    }
  }
  Init();
  FLastError = fmt::format("{}: {}", U8(filename), error);
  return false;
}

// Side files are named from the stem. For "walk.bt", image 0 is written as "walk_image0" plus the
// extension of its save mode, next to the text file.
bool TCelMotion::ExportTextFormat(const std::u16string& filename) {
  const std::filesystem::path path = PathOf(filename);
  const std::filesystem::path folder = path.parent_path();
  const std::u16string stem = U16Of(path.stem());
  std::string error;
  auto fail = [&](const std::string& why) {
    FLastError = fmt::format("{}: {}", U8(filename), why);
    return false;
  };
  // Mirrors ArrayOf's limit on import. Each array is checked before it is written.
  auto count = [&](size_t n, const char* what) {
    if (n <= CelMotionMaxCount) return true;
    error = fmt::format("{} {} cannot be stored: at most {} fit in a file", n, what, CelMotionMaxCount);
    return false;
  };
  // Side files are written during the walk, before the text file. A failure part way leaves the
  // side files already written in place and the text file untouched.
  auto writeSide = [&](const std::u16string& name, const TBytes& bytes) {
    const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return WriteFileAtomic(folder / PathOf(name), view, &error);
  };

  ojson root;
  root["format"] = "celmotion";
  root["charset"] = "utf-8";
  // These version numbers and the "count" members go into the file for other readers; ImportText
  // keeps only the root version.
  root["version"] = 12;
  ojson& jd = root["data"];
  jd["version"] = 15;
  jd["name"] = U8(Data->name);
  jd["sizewidth"] = Data->SizeWidth;
  jd["sizeheight"] = Data->SizeHeight;
  jd["memo"] = ojson::array();
  for (const std::u16string& line : Data->Memo) jd["memo"].push_back(U8(line));
  if (!count(Data->Motion.size(), "motions")) return fail(error);
  jd["count"] = Data->Motion.size();
  jd["motions"] = ojson::array();
  for (const TCMOTMotion10& m : Data->Motion) {
    ojson jm;
    jm["version"] = 12;
    jm["name"] = U8(m.Name);
    jm["totaltime"] = m.TotalTime;
    jm["loopbegintime"] = m.LoopBeginTime;
    jm["cycletime"] = m.CycleTime;
    if (!count(m.Layer.size(), "layers in a motion")) return fail(error);
    jm["count"] = m.Layer.size();
    jm["layers"] = ojson::array();
    for (const TCMOTLayer10& l : m.Layer) {
      ojson jl;
      jl["version"] = 23;
      jl["name"] = U8(l.FName);
      jl["visible"] = l.Visible ? 1 : 0;
      jl["type"] = static_cast<int32_t>(l.LayerType);
      if (!count(l.Key.size(), "keys in a layer")) return fail(error);
      jl["count"] = l.Key.size();
      jl["keys"] = ojson::array();
      for (const TCMOTKey20& k : l.Key) jl["keys"].push_back(KeyToJson(k));
      jm["layers"].push_back(std::move(jl));
    }
    jd["motions"].push_back(std::move(jm));
  }

  // Both counts are checked before any side file is written.
  if (!count(Image.Data.size(), "images") || !count(Sound.Data.size(), "sounds")) return fail(error);
  ojson& ji = root["image"];
  ji["version"] = 10;
  ji["count"] = Image.Data.size();
  ji["images"] = ojson::array();
  for (size_t i = 0; i < Image.Data.size(); ++i) {
    const TCMOTImageData10& d = *Image.Data[i];
    ojson j;
    j["version"] = 15;
    j["name"] = U8(d.Name());
    j["savemode"] = d.SaveMode;
    j["hashcode"] = U8(d.HashCode);
    j["offsetx"] = d.FOffsetX;
    j["offsety"] = d.FOffsetY;
    j["offsetz"] = d.FOffsetZ;
    j["renderingtexturemode"] = d.RenderingTextureMode ? 1 : 0;
    j["renderingtexturebg"] = d.RenderingTextureBGColor;
    std::u16string src;
    if (!d.ImageFileData.empty()) {
      // A side file is written only when there is data. Otherwise srcfile stays empty, and import
      // reads that as an entry without a file.
      src = stem + u"_image" + IntToU16(static_cast<int64_t>(i)) + std::u16string(ImageSaveModeExtension(d.SaveMode));
      if (!writeSide(src, d.ImageFileData)) return fail(error);
    }
    j["srcfile"] = U8(src);
    ji["images"].push_back(std::move(j));
  }
  ojson& js = root["sound"];
  js["version"] = 10;
  js["count"] = Sound.Data.size();
  js["sounds"] = ojson::array();
  for (size_t i = 0; i < Sound.Data.size(); ++i) {
    const TCMOTSoundData10& s = Sound.Data[i];
    ojson j;
    j["version"] = 12;
    j["name"] = U8(s.Name);
    j["savemode"] = s.SaveMode;
    j["hashcode"] = U8(s.HashCode);
    std::u16string src;
    if (!s.SoundFileData.empty()) {
      src = stem + u"_sound" + IntToU16(static_cast<int64_t>(i)) + std::u16string(SoundSaveModeExtension(s.SaveMode));
      if (!writeSide(src, s.SoundFileData)) return fail(error);
    }
    j["srcfile"] = U8(src);
    js["sounds"].push_back(std::move(j));
  }

  // Indent -1 gives compact output on one line, which ImportText requires since it reads only the
  // first line. The replace handler puts U+FFFD in place of invalid UTF-8 instead of throwing.
  const std::string text = root.dump(-1, ' ', false, ojson::error_handler_t::replace) + "\n";
  // The text file is written last and atomically, after every side file has succeeded.
  if (!WriteFileAtomic(path, text, &error)) return fail(error);
  FLastError.clear();
  return true;
}

}  // namespace kel
