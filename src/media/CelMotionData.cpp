/*
 * Reads and writes the motion tree of the binary animation format. The data chunk holds a
 * byte-pair-packed body of name, size, memo and motions; each motion holds layers and each layer
 * holds key records. Every chunk starts with a fixed-size, zero-padded tag whose trailing number
 * chooses the record layout. Each Load parses into a local object and moves it into *this only
 * after everything has been read, so on failure the target is unchanged. Saving always writes the
 * newest tags ("cmdata15", "cmmotion12", "cmlayer23") and writes counts as one byte, after
 * checking them against CelMotionMaxCount; SameContent compares only fields that Save writes.
 */
#include "media/CelMotionData.h"

#include <fmt/format.h>

#include "archive/BytePairPack.h"
#include "archive/StringRecord.h"
#include "archive/TextUtil.h"

namespace kel {

// ---- chunk tags

std::string ReadChunkTag(TBinaryReader& reader) {
  uint8_t raw[CelMotionTagSize];
  // When fewer bytes remain than the tag size, the result is an empty string and the reader
  // reports the failure.
  if (!reader.Bytes(raw, sizeof raw)) return {};
  size_t end = 0;
  while (end < sizeof raw && raw[end] != 0) ++end;
  // When any nonzero byte follows the first zero, the whole field is returned with its zeros
  // included, so it can never equal a known tag.
  for (size_t i = end; i < sizeof raw; ++i) {
    if (raw[i] != 0) return std::string(reinterpret_cast<const char*>(raw), sizeof raw);
  }
  return std::string(reinterpret_cast<const char*>(raw), end);
}

void WriteChunkTag(TBinaryWriter& writer, std::string_view tag) {
  // The buffer starts zero-filled, so short tags are zero-padded and longer tags are cut at the
  // tag size.
  uint8_t raw[CelMotionTagSize] = {};
  for (size_t i = 0; i < tag.size() && i < sizeof raw; ++i) raw[i] = static_cast<uint8_t>(tag[i]);
  writer.Bytes(raw, sizeof raw);
}

int32_t ChunkTagVersion(std::string_view tag, std::string_view prefix) {
  // The tag must be the prefix followed by 1 to 3 digits. For example, "cmlayer23" with prefix
  // "cmlayer" gives 23, while "cmlayer" alone or "cmlayer1234" gives -1. Three digits keep v below
  // 1000.
  if (tag.size() <= prefix.size() || tag.size() > prefix.size() + 3 || tag.substr(0, prefix.size()) != prefix) {
    return -1;
  }
  int32_t v = 0;
  for (char c : tag.substr(prefix.size())) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

namespace {

std::string Printable(std::string_view tag) {
  std::string s;
  // Bytes outside printable ASCII become '?', so a damaged tag can be placed in an error message.
  for (char c : tag) s += (c >= 0x20 && c < 0x7F) ? c : '?';
  return s;
}

// Reports an unknown tag and returns the reader to the chunk start.
bool UnknownTag(TBinaryReader& reader, size_t start, std::string_view kind, std::string_view tag,
                std::string& error) {
  // The reader is moved back to the chunk start only if it has not failed; a failed reader means
  // the tag itself was cut short.
  if (reader.Ok()) reader.Seek(start);
  error = reader.Ok() ? fmt::format("{} chunk: unknown tag \"{}\"", kind, Printable(tag))
                      : fmt::format("{} chunk: file ends inside the tag", kind);
  return false;
}

bool CountFits(size_t count, std::string_view what, std::string& error) {
  if (count <= CelMotionMaxCount) return true;
  error = fmt::format("{} {} cannot be stored: at most {} fit in a file", count, what, CelMotionMaxCount);
  return false;
}

bool SaveText(TBinaryWriter& writer, std::u16string_view text, TStringMode mode, std::string_view what,
              std::string& error) {
  // SaveString returns false when the text is too long for a string record.
  if (SaveString(writer, text, mode)) return true;
  error = fmt::format("{} is too long to be stored", what);
  return false;
}

std::u16string JoinLines(const std::vector<std::u16string>& lines) {
  std::u16string s;
  for (const std::u16string& line : lines) {
    s += line;
    // Every line, the last one included, ends in CR LF, which SplitLines treats as no extra line.
    // So {"a", ""} becomes "a\r\n\r\n" and splits back to {"a", ""}.
    s += u"\r\n";
  }
  return s;
}

// Splits at CR LF, CR or LF; a final line break starts no extra line.
std::vector<std::u16string> SplitLines(std::u16string_view s) {
  std::vector<std::u16string> lines;
  size_t begin = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != u'\r' && s[i] != u'\n') continue;
    lines.emplace_back(s.substr(begin, i - begin));
    // CR LF counts as one break. For example, "a\r\nb\rc\n" gives {"a", "b", "c"}.
    if (s[i] == u'\r' && i + 1 < s.size() && s[i + 1] == u'\n') ++i;
    begin = i + 1;
  }
  if (begin < s.size()) lines.emplace_back(s.substr(begin));
  return lines;
}

bool KeyRecordOfLayer(int32_t version, TCMOTKeyRecord& record) {
  // Versions 19 and above 23 have no layout, nor does the -1 that ChunkTagVersion returns for a
  // bad tag, so those tags are refused.
  if (version >= 10 && version <= 13) record = TCMOTKeyRecord::kr10;
  else if (version >= 14 && version <= 15) record = TCMOTKeyRecord::kr14;
  else if (version == 16) record = TCMOTKeyRecord::kr16;
  else if (version >= 17 && version <= 18) record = TCMOTKeyRecord::kr17;
  else if (version >= 20 && version <= 23) record = TCMOTKeyRecord::kr20;
  else return false;
  return true;
}

}  // namespace

// ---- layer

bool TCMOTLayer10::Load(TBinaryReader& reader, std::string& error) {
  // The start is kept so that UnknownTag can move the reader back there.
  const size_t start = reader.Position();
  const std::string tag = ReadChunkTag(reader);
  const int32_t version = ChunkTagVersion(tag, "cmlayer");
  TCMOTKeyRecord record;
  if (!KeyRecordOfLayer(version, record)) return UnknownTag(reader, start, "layer", tag, error);

  TCMOTLayer10 l;
  l.FLoadVersion = version;
  l.FName = LoadString(reader);
  l.Visible = reader.U8() != 0;
  const size_t count = reader.U8();
  l.LayerType = static_cast<TCMOTLayerType>(reader.U8());
  if (!reader.Ok()) {
    error = "layer chunk: file ends inside the layer header";
    return false;
  }
  // The key count is checked against the bytes left, at the record size of this version, before
  // resize. A truncated layer then fails before any key is read.
  if (count * KeyRecordSize(record) > reader.Remaining()) {
    error = fmt::format("layer chunk: {} keys do not fit in the {} bytes left", count, reader.Remaining());
    reader.Fail();
    return false;
  }
  l.Key.resize(count);
  for (TCMOTKey20& k : l.Key) {
    // Keys are read in the older layout chosen by the version but kept as TCMOTKey20 in memory.
    if (!ReadKeyRecord(reader, record, k)) {
      error = "layer chunk: file ends inside a key";
      reader.Fail();
      return false;
    }
  }
  l.FEditMode = FEditMode;
  *this = std::move(l);
  return true;
}

bool TCMOTLayer10::Save(TBinaryWriter& writer, std::string& error) const {
  if (!CountFits(Key.size(), "keys in a layer", error)) return false;
  // Layers are always written with the newest tag and the TCMOTKey20 layout, whatever version they
  // were loaded from.
  WriteChunkTag(writer, "cmlayer23");
  if (!SaveText(writer, FName, TStringMode::smUtf16, "a layer name", error)) return false;
  writer.U8(Visible ? 1 : 0);
  writer.U8(static_cast<uint8_t>(Key.size()));
  writer.U8(LayerType);
  for (const TCMOTKey20& k : Key) WriteKey20(writer, k);
  return true;
}

bool TCMOTLayer10::SameContent(const TCMOTLayer10& b) const {
  return FName == b.FName && Visible == b.Visible && LayerType == b.LayerType && Key == b.Key;
}

// ---- motion

bool TCMOTMotion10::Load(TBinaryReader& reader, std::string& error) {
  const size_t start = reader.Position();
  const std::string tag = ReadChunkTag(reader);
  TCMOTMotion10 m;
  if (tag == "cmmotion12") {
    m.FLoadVersion = 12;
    // The int32 before the name is skipped; Save writes 0 there.
    reader.I32();
    m.Name = LoadString(reader);
    m.LoopBeginTime = reader.I32();
    m.TotalTime = reader.I32();
    m.CycleTime = reader.I32();
  } else if (tag == "cmmotion10") {
    m.FLoadVersion = 10;
    // Version 10 motion names are read as CP932 text; version 12 names use the reader's default
    // mode.
    m.Name = LoadString(reader, TStringMode::smCp932);
  } else {
    return UnknownTag(reader, start, "motion", tag, error);
  }
  const size_t count = reader.U8();
  if (!reader.Ok()) {
    error = "motion chunk: file ends inside the motion header";
    return false;
  }
  m.Layer.resize(count);
  for (size_t i = 0; i < count; ++i) {
    // Each layer gets its edit mode before loading, because Layer::Load copies FEditMode from
    // itself into its result.
    m.Layer[i].FEditMode = FEditMode;
    if (!m.Layer[i].Load(reader, error)) {
      // Indices nest in the message, for example "data chunk: motion 0: layer 2: file ends inside
      // a key".
      error = fmt::format("layer {}: {}", i, error);
      return false;
    }
  }
  m.FEditMode = FEditMode;
  *this = std::move(m);
  return true;
}

bool TCMOTMotion10::Save(TBinaryWriter& writer, std::string& error) const {
  if (!CountFits(Layer.size(), "layers in a motion", error)) return false;
  WriteChunkTag(writer, "cmmotion12");
  writer.I32(0);
  if (!SaveText(writer, Name, TStringMode::smUtf16, "a motion name", error)) return false;
  writer.I32(LoopBeginTime);
  writer.I32(TotalTime);
  writer.I32(CycleTime);
  writer.U8(static_cast<uint8_t>(Layer.size()));
  for (size_t i = 0; i < Layer.size(); ++i) {
    if (!Layer[i].Save(writer, error)) {
      error = fmt::format("layer {}: {}", i, error);
      return false;
    }
  }
  return true;
}

bool TCMOTMotion10::SameContent(const TCMOTMotion10& b) const {
  if (Name != b.Name || TotalTime != b.TotalTime || LoopBeginTime != b.LoopBeginTime || CycleTime != b.CycleTime ||
      Layer.size() != b.Layer.size()) {
    return false;
  }
  for (size_t i = 0; i < Layer.size(); ++i) {
    if (!Layer[i].SameContent(b.Layer[i])) return false;
  }
  return true;
}

// ---- data

bool TCMOTData10::ReadPackedChunk(TBinaryReader& reader, std::span<const uint8_t>& packed, std::string& error) {
  const size_t start = reader.Position();
  const std::string tag = ReadChunkTag(reader);
  // ReadPackedChunk only reads the tag and the size; the packed bytes are not unpacked here.
  if (tag != "cmdata15") return UnknownTag(reader, start, "data", tag, error);
  const int32_t packedSize = reader.I32();
  if (!reader.Ok()) {
    error = "data chunk: file ends inside the chunk header";
    return false;
  }
  // The stored size is checked against what the file really holds.
  if (packedSize < 0 || static_cast<size_t>(packedSize) > reader.Remaining()) {
    error = fmt::format("data chunk: stored size {} does not fit in the {} bytes left", packedSize,
                        reader.Remaining());
    reader.Fail();
    return false;
  }
  // packed refers to the reader's bytes and does not own them.
  packed = reader.View(static_cast<size_t>(packedSize));
  return true;
}

bool TCMOTData10::LoadPacked(std::span<const uint8_t> packed, std::string& error) {
  std::optional<TBytes> body = BpeUnpackBytes(packed, TBpeHeader::bhAllowLegacy);
  if (!body) {
    error = "data chunk: the packed motion tree is damaged";
    return false;
  }
  TBinaryReader r(*body);
  TCMOTData10 d;
  // 15 matches the "cmdata15" tag, the only data tag that ReadPackedChunk accepts.
  d.FLoadVersion = 15;
  d.name = LoadString(r);
  // The int32 after the name is skipped; Save writes 0 there.
  r.I32();
  d.SizeWidth = r.I32();
  d.SizeHeight = r.I32();
  d.Memo = SplitLines(LoadString(r));
  const size_t count = r.U8();
  if (!r.Ok()) {
    error = "data chunk: the motion tree ends inside its header";
    return false;
  }
  d.Motion.resize(count);
  for (size_t i = 0; i < count; ++i) {
    d.Motion[i].FEditMode = FEditMode;
    if (!d.Motion[i].Load(r, error)) {
      error = fmt::format("data chunk: motion {}: {}", i, error);
      return false;
    }
  }
  // The first layer of the first motion decides FirstLayerVersion, which UpgradeOldFile uses for
  // the blend-mode shift. With no such layer, the field keeps its default.
  if (count > 0 && !d.Motion[0].Layer.empty()) d.FirstLayerVersion = d.Motion[0].Layer[0].FLoadVersion;
  d.FEditMode = FEditMode;
  *this = std::move(d);
  return true;
}

bool TCMOTData10::Load(TBinaryReader& reader, std::string& error) {
  std::span<const uint8_t> packed;
  if (!ReadPackedChunk(reader, packed, error)) return false;
  if (!LoadPacked(packed, error)) {
    // The chunk bounds were fine, but a damaged body also fails the outer reader, so the caller
    // sees the error through reader.Ok() too.
    reader.Fail();
    return false;
  }
  return true;
}

bool TCMOTData10::Save(TBinaryWriter& writer, std::string& error) const {
  if (!CountFits(Motion.size(), "motions", error)) return false;
  // The body goes into its own stream so it can be packed, and its packed size is known before the
  // tag and size are written.
  TMemoryStream body;
  TBinaryWriter w(body);
  if (!SaveText(w, name, TStringMode::smUtf16, "the animation name", error)) return false;
  w.I32(0);
  w.I32(SizeWidth);
  w.I32(SizeHeight);
  if (!SaveText(w, JoinLines(Memo), TStringMode::smUtf16, "the memo", error)) return false;
  w.U8(static_cast<uint8_t>(Motion.size()));
  for (size_t i = 0; i < Motion.size(); ++i) {
    if (!Motion[i].Save(w, error)) {
      error = fmt::format("motion {}: {}", i, error);
      return false;
    }
  }
  std::optional<TBytes> packed = BpePackBytes(body.View());
  // The packed size is stored as an int32, so anything above INT32_MAX is refused.
  if (!packed || packed->size() > static_cast<size_t>(INT32_MAX)) {
    error = "the motion tree is too large to be stored";
    return false;
  }
  WriteChunkTag(writer, "cmdata15");
  writer.I32(static_cast<int32_t>(packed->size()));
  writer.Bytes(*packed);
  return true;
}

bool TCMOTData10::SameContent(const TCMOTData10& b) const {
  if (name != b.name || SizeWidth != b.SizeWidth || SizeHeight != b.SizeHeight || Memo != b.Memo ||
      Motion.size() != b.Motion.size()) {
    return false;
  }
  for (size_t i = 0; i < Motion.size(); ++i) {
    if (!Motion[i].SameContent(b.Motion[i])) return false;
  }
  return true;
}

int32_t TCMOTData10::NameToMotion(std::u16string_view motionName) const {
  // First match wins, compared with SameText; -1 when no motion has the name.
  for (size_t i = 0; i < Motion.size(); ++i) {
    if (SameText(Motion[i].Name, motionName)) return static_cast<int32_t>(i);
  }
  return -1;
}

}  // namespace kel
