// fuzz-links: kel_sound
// Any input either loads as an Ogg Vorbis sound or is refused with an error
// text and the sound loaded before left as it was; a loaded sound renders,
// loops, seeks and skips silence without fault, and the loop comment and
// loop file readers take the same bytes as text.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "sound/OggData.h"
#include "sound/SoundLoop.h"
#include "sound/WaveDataManager.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kel;
  const std::span<const uint8_t> bytes(data, size);
  const TLoopStreamInfo info{44100, 44100 * 10};
  {
    int32_t slot = -1;
    TOggLoop loop;
    std::string error;
    const auto r = ParseLoopComment(std::string_view(reinterpret_cast<const char*>(data), size), info, slot, loop, error);
    if (r == TLoopCommentResult::Loop) Check(slot >= 0 && slot < kOggLoopSlots && loop.EndTime > loop.StartTime);
    TOggLoopSlots slots;
    Check(ParseSliLoopFile(bytes, info, slots, error) <= kOggLoopSlots);
  }

  TOggData o(8192);
  if (!o.LoadOgg(std::make_unique<TMemoryStream>(TBytes(bytes.begin(), bytes.end())))) {
    Check(!o.LastError().empty() && !o.Loaded());
    return 0;
  }
  Check(o.OggChannels() >= 1 && o.OggChannels() <= 2 && o.TotalSize() >= 0);
  o.AttachSLILoopFile(TMemoryStream(TBytes(bytes.begin(), bytes.end())));
  o.SetFilterString(u"", true);
  o.Play(true, true);
  std::vector<int32_t> buf(4096 * 2);
  double clock = 1.0;
  for (int i = 0; i < 48; ++i, clock += 2048 / 44100.0) {
    const int32_t r = i % 3 == 0 ? o.RenderingToPointer(buf.data(), 4096 * 4, clock, false, true, true)
                                 : o.Rendering(clock, 2048 * 4);
    Check(r >= -1);
    const double t = o.GetOutputTimeAt(clock + 0.01);
    Check(t >= 0 && t <= o.TotalTime() + 1e-9);
    if (i == 20) o.TimeSeek(o.TotalTime() / 2, true);
  }
  o.GetOutputSum(true, 2);
  o.WhiteSkip(1000);
  o.Stop(true);

  TBytes pcm;
  std::string error;
  if (DecodeOggEffect(bytes, pcm, error)) Check(pcm.size() % 1024 == 0 && pcm.size() >= 0x8000);
  else Check(!error.empty());
  return 0;
}
