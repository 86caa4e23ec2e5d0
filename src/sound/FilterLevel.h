// Level filters working sample by sample in integer arithmetic:
// TODFilterMono ("mono", folds the channels together), TODFilterVolume
// ("volume", gain, pan and a limiter) and TODFilterDistortion
// ("distortion", clipping or fold-back at a threshold, then a gain).
// Every product is formed in 64 bits and saturated to int32.
#pragma once

#include "sound/FilterBase.h"

namespace kel {

class TODFilterMono final : public TODFilterBase {
 public:
  void SetDefault() override { FAmount = 100; }
  std::u16string_view Name() const override { return u"mono"; }
  void SetParam(std::u16string_view name, std::u16string_view value) override;
  void Process(int32_t* frames, int32_t count) override;

  int32_t FAmount = 100;  // percent of the channel mean mixed in
};

class TODFilterVolume final : public TODFilterBase {
 public:
  void SetDefault() override;
  std::u16string_view Name() const override { return u"volume"; }
  void SetParam(std::u16string_view name, std::u16string_view value) override;
  void Process(int32_t* frames, int32_t count) override;

  int32_t FVolume = 100;  // percent
  int32_t FPan = 50;      // 0 left .. 50 centre .. 100 right
  int32_t FRange = 200;   // limit, percent of 32768
};

class TODFilterDistortion final : public TODFilterBase {
 public:
  void SetDefault() override;
  std::u16string_view Name() const override { return u"distortion"; }
  void SetParam(std::u16string_view name, std::u16string_view value) override;
  void Process(int32_t* frames, int32_t count) override;

  int32_t FVolume = 140;   // output gain, percent
  int32_t FRange = 20;     // threshold, percent of 32768
  int32_t FFoldBack = 0;   // 1: fold the excess back instead of clipping
};

}  // namespace kel
