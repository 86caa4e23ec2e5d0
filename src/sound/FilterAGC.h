// TODFilterAGC ("agc"): automatic gain control (TAGC) over both channels'
// samples in their interleaved order.
#pragma once

#include "sound/AGC.h"
#include "sound/FilterBase.h"

namespace kel {

class TODFilterAGC final : public TODFilterBase {
 public:
  void SetDefault() override;
  void Apply() override;
  std::u16string_view Name() const override { return u"agc"; }
  void SetParam(std::u16string_view name, std::u16string_view value) override;
  void Process(int32_t* frames, int32_t count) override;

  TAGC FAGC;
  int32_t FGain = 100;     // starting gain, percent
  int32_t FTarget = 30000;
  int32_t FQuiet = 800;
  int32_t FRate = 50;

 private:
  int32_t FAppliedGain = -1;  // the running gain restarts only when "gain" changes
};

}  // namespace kel
