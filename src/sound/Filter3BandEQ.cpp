#include "sound/Filter3BandEQ.h"

#include <numbers>

namespace kel {

namespace {

double CutCoefficient(int32_t freq) {
  return 2.0 * std::sin(std::numbers::pi * freq / kFilterSampleRate);
}

// One sample through one channel.  The bands are l (low), h = s3 - q3 and
// m = s3 - (h + l); the sum l*low + m*mid + h*high is formed as
// s3*mid + l*(low - mid) + h*(high - mid), the same value without the
// cancellation that would turn 100/100/100 into "input minus a rounding
// error" and lose one step on truncation.
inline int32_t EQSample(TODFilter3bandEQState& s, double x, double gLowMid, double gMid, double gHighMid) {
  s.f1p0 = s.f1p0 + s.lf * (x - s.f1p0);
  s.f1p1 = s.f1p1 + s.lf * (s.f1p0 - s.f1p1);
  s.f1p2 = s.f1p2 + s.lf * (s.f1p1 - s.f1p2);
  s.f1p3 = s.f1p3 + s.lf * (s.f1p2 - s.f1p3);
  const double l = s.f1p3;
  s.f2p0 = s.f2p0 + s.hf * (x - s.f2p0);
  s.f2p1 = s.f2p1 + s.hf * (s.f2p0 - s.f2p1);
  s.f2p2 = s.f2p2 + s.hf * (s.f2p1 - s.f2p2);
  s.f2p3 = s.f2p3 + s.hf * (s.f2p2 - s.f2p3);
  const double h = s.sdm3 - s.f2p3;
  const double out = s.sdm3 * gMid + l * gLowMid + h * gHighMid;
  s.sdm3 = s.sdm2;
  s.sdm2 = s.sdm1;
  s.sdm1 = x;
  return TruncSaturate(out);
}

// Zeroes poles that have decayed below the denormal floor.  Inside a
// processing call the chain's flush-to-zero mode covers the tail; this
// keeps the state itself clean between calls.
void FlushState(TODFilter3bandEQState& s) {
  for (double* p : {&s.f1p0, &s.f1p1, &s.f1p2, &s.f1p3, &s.f2p0, &s.f2p1, &s.f2p2, &s.f2p3}) *p = FlushDenormal(*p);
}

}  // namespace

void TODFilter3BandEQ::SetDefault() {
  FAmount[0] = 100;
  FAmount[1] = 25;
  FAmount[2] = 0;
  FLowFreq = 880;
  FHighFreq = 6400;
}

void TODFilter3BandEQ::SetParam(std::u16string_view name, std::u16string_view value) {
  if (name == u"low") FAmount[0] = FilterParamInt(value, 100, -1000, 1000);
  else if (name == u"mid") FAmount[1] = FilterParamInt(value, 100, -1000, 1000);
  else if (name == u"high") FAmount[2] = FilterParamInt(value, 100, -1000, 1000);
  else if (name == u"lfreq") FLowFreq = FilterParamInt(value, 100, 50, 24000);
  else if (name == u"hfreq") FHighFreq = FilterParamInt(value, 100, 50, 24000);
}

void TODFilter3BandEQ::Apply() {
  FStateL.lf = FStateR.lf = CutCoefficient(FLowFreq);
  FStateL.hf = FStateR.hf = CutCoefficient(FHighFreq);
}

void TODFilter3BandEQ::Process(int32_t* frames, int32_t count) {
  // Gains as fractions (a unity middle gain stays exactly 1).
  const double gMid = FAmount[1] / 100.0;
  const double gLowMid = (double(FAmount[0]) - FAmount[1]) / 100.0;
  const double gHighMid = (double(FAmount[2]) - FAmount[1]) / 100.0;
  for (int32_t i = 0; i < count; ++i) {
    frames[2 * i] = EQSample(FStateL, frames[2 * i], gLowMid, gMid, gHighMid);
    frames[2 * i + 1] = EQSample(FStateR, frames[2 * i + 1], gLowMid, gMid, gHighMid);
  }
  FlushState(FStateL);
  FlushState(FStateR);
}

}  // namespace kel
