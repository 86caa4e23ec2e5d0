/*
 * Maps the "agc" parameters onto one TAGC and feeds it every sample of both channels as a single
 * interleaved stream.
 */
#include "sound/FilterAGC.h"

namespace kel {

void TODFilterAGC::SetDefault() {
  FGain = 100;
  FRate = 50;
  FQuiet = 800;
  FTarget = 30000;
}

void TODFilterAGC::SetParam(std::u16string_view name, std::u16string_view value) {
  if (name == u"gain") FGain = FilterParamInt(value, 100, 10, 400);
  else if (name == u"rate") FRate = FilterParamInt(value, 50, 10, 1000);
  else if (name == u"quiet") FQuiet = FilterParamInt(value, 800, 0, 32700);
  else if (name == u"target") FTarget = FilterParamInt(value, 30000, 0, 32700);
}

void TODFilterAGC::Apply() {
  // FAppliedGain starts at -1, so the first Apply always runs Setup. Later, only a changed gain
  // restarts the running gain; rate, quiet and target are updated in place.
  if (FGain != FAppliedGain) {
    FAppliedGain = FGain;
    FAGC.Setup(FGain / 100.0, FRate, FQuiet, FTarget);
  } else {
    FAGC.SetLevels(FRate, FQuiet, FTarget);
  }
}

void TODFilterAGC::Process(int32_t* frames, int32_t count) { FAGC.Process(frames, 2 * count); }

}  // namespace kel
