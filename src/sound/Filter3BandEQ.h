// TODFilter3BandEQ: a three-band equaliser ("3bandeq").  Each channel is
// split by two four-pole low-pass cascades into a low band (below lfreq), a
// high band (above hfreq) and the middle that is left; the bands are summed
// with their gains in percent.  The output lags the input by 3 samples.
#pragma once

#include "sound/FilterBase.h"

namespace kel {

// One channel's equaliser state.
struct TODFilter3bandEQState {
  double lf = 0;                    // low cut coefficient 2 sin(pi f / 44100)
  double f1p0 = 0, f1p1 = 0, f1p2 = 0, f1p3 = 0;  // low-pass poles for the low band
  double hf = 0;                    // high cut coefficient
  double f2p0 = 0, f2p1 = 0, f2p2 = 0, f2p3 = 0;  // low-pass poles for the high band
  double sdm1 = 0, sdm2 = 0, sdm3 = 0;           // the last three input samples
};

class TODFilter3BandEQ final : public TODFilterBase {
 public:
  void SetDefault() override;
  void Apply() override;
  std::u16string_view Name() const override { return u"3bandeq"; }
  void SetParam(std::u16string_view name, std::u16string_view value) override;
  void Process(int32_t* frames, int32_t count) override;

  const TODFilter3bandEQState& StateL() const { return FStateL; }
  const TODFilter3bandEQState& StateR() const { return FStateR; }

  int32_t FAmount[3] = {100, 25, 0};  // low, mid, high gains in percent
  int32_t FLowFreq = 880;
  int32_t FHighFreq = 6400;

 private:
  TODFilter3bandEQState FStateL, FStateR;
};

}  // namespace kel
