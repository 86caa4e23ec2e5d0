// fuzz-links: kel_sound
// Saved sound manager state (the effect block, then the stream block): any
// input either loads or is refused with the manager untouched; a loaded
// manager mixes, and saved again loads back.  The input damages a valid
// save (cut short, or bytes changed anywhere) whose records name an effect
// file the reader has, one it has not, a stream and a filter text.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "SaveFuzz.h"
#include "archive/BinaryStream.h"
#include "archive/StringRecord.h"
#include "sound/Sound.h"
#include "../tests/sound/WaveBytes.h"

namespace {

constexpr auto Check = kel::fuzz::CheckSave;

// A 64-frame 16-bit stereo 44,100 Hz WAV file.
kel::TBytes SmallWav() {
  return kel::soundtest::StereoWave(64, [](int32_t i) { return int16_t(i * 200 - 12800); });
}

std::optional<kel::TBytes> Files(std::u16string_view name) {
  if (name != u"se.wav") return std::nullopt;
  static const kel::TBytes wav = SmallWav();
  return wav;
}

kel::TBytes Save(kel::TSound& s) {
  kel::TMemoryStream ss;
  kel::TBinaryWriter w(ss);
  s.SaveToStream(w);
  return ss.Data();
}

const kel::TBytes& ValidSave() {
  static const kel::TBytes valid = [] {
    kel::TDDSD dev;
    dev.Initialize(nullptr);
    kel::TSound s(dev, Files, 0x4000, 2);
    s.DS->Load(1, u"se.wav", 3, false, 4);
    s.DS->SetVolume(1, 180);
    s.DS->Play(1, true, 0);
    s.DS->Load(2, u"se.wav", 2, false, 0);
    kel::TMemoryStream ss;
    kel::TBinaryWriter w(ss);
    s.DS->SaveToStream(w);
    // The stream records by hand: no Ogg encoder here, so the names are
    // ones the reader refuses or answers with a WAV.
    kel::WriteSoundBlockHead(w, kel::kStreamBlockTag, 3);
    kel::TssSaveData d;
    d.PlayState = kel::psPLAY;
    d.SeekPosition = 12.5f;
    d.Volume = 300;
    d.Pan = -40;
    d.LoopEnable = 0;
    d.DelayVol = {0.5f, 1.0f, 22050};
    d.DelayPan = {-1.0f, 0.5f, 100};
    d.Write(w);
    kel::SaveString(w, u"bgm.ogg");
    kel::SaveString(w, u"echo,delay:120\\volume,vol:90");
    d.TempNo = 1;
    d.PlayState = kel::psLOOP;
    d.Write(w);
    kel::SaveString(w, u"se.wav");
    kel::SaveString(w, u"");
    kel::TssSaveData{}.Write(w);
    kel::SaveString(w, u"");
    kel::SaveString(w, u"pitchshift");
    return ss.Data();
  }();
  return valid;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kel::TBytes blob = ValidSave();
  kel::fuzz::DamageSave(blob, data, size);

  kel::TDDSD dev;
  dev.Initialize(nullptr);
  kel::TSound s(dev, Files, 0x4000, 2);
  s.DS->Load(3, u"se.wav", 2, false, 0);
  s.DS->SetVolume(3, 99);
  s.DS->Play(3, true, 0);
  s.SS->SetVolume(0, 200, 0, 0);
  s.SS->SetFilter(1, u"echo");
  kel::TBinaryReader r(blob);
  if (!s.LoadFromStream(r)) {
    Check(s.DS->GetFilename(3) == u"se.wav" && s.DS->GetVolume(3) == 99 && s.DS->GetPlayState(3) == kel::psLOOP &&
          s.SS->GetVolume(0) == 200 && s.SS->GetFilter(1) == u"echo");
    return 0;
  }
  std::vector<int16_t> out(4096 * 2);
  dev.Mix(out.data(), 4096);
  s.SS->RenderingToPointer(out.data(), 4096 * 4);

  const kel::TBytes again = Save(s);
  kel::TDDSD dev2;
  dev2.Initialize(nullptr);
  kel::TSound s2(dev2, Files, 0x4000, 2);
  kel::TBinaryReader r2(again);
  Check(s2.LoadFromStream(r2));
  return 0;
}
