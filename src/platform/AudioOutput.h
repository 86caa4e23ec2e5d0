// IAudioOutput: where the mixed sound goes.  The platform layer implements
// it over the sound device; the sound manager's software device (TDDSD) is
// its only user.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace kel {

class IAudioOutput {
 public:
  // Fills `frames` frames of 44,100 Hz 16-bit stereo; called on the output's
  // own thread.
  using TPull = std::function<void(int16_t* out, int32_t frames)>;

  virtual ~IAudioOutput() = default;
  // Starts pulling; false (with LastError) when no output could be opened.
  virtual bool Start(TPull pull) = 0;
  // Stops pulling; no call of the pull function runs after it returns.
  virtual void Stop() = 0;
  // Seconds between a frame being pulled and being heard.
  virtual double Latency() const = 0;
  // The output in use ("pulseaudio", "dummy" ...).
  virtual std::string Name() const = 0;
  virtual std::string LastError() const = 0;
};

}  // namespace kel
