// TSdlAudio: the sound device through SDL2: one playback device at
// 44,100 Hz, 16-bit stereo, whose callback pulls the mix.  When the system
// has no usable sound device the silent "dummy" driver is used, which pulls
// at the same pace, so the game runs the same without sound hardware.
#pragma once

#include <cstdint>
#include <string>

#include "platform/AudioOutput.h"

namespace kel {

class TSdlAudio final : public IAudioOutput {
 public:
  // frames: the device's buffer (a power of two).
  explicit TSdlAudio(int32_t frames = 1024) : FFrames(frames) {}
  ~TSdlAudio() override;
  bool Start(TPull pull) override;
  void Stop() override;
  double Latency() const override;
  std::string Name() const override { return FName; }
  std::string LastError() const override { return FLastError; }

 private:
  static void Callback(void* self, uint8_t* stream, int len);
  bool Open(const char* driver);

  int32_t FFrames;
  uint32_t FDevice = 0;
  bool FSubSystem = false;
  int32_t FHaveFrames = 0;
  TPull FPull;
  std::string FName;
  std::string FLastError;
};

}  // namespace kel
