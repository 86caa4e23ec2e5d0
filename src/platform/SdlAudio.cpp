#include "platform/SdlAudio.h"

#include <SDL.h>

#include <cstring>

namespace kel {

TSdlAudio::~TSdlAudio() { Stop(); }

void TSdlAudio::Callback(void* self, uint8_t* stream, int len) {
  auto* a = static_cast<TSdlAudio*>(self);
  if (a->FPull)
    a->FPull(reinterpret_cast<int16_t*>(stream), len / 4);
  else
    std::memset(stream, 0, size_t(len));
}

// Opens the playback device under `driver` (null: SDL's choice).
bool TSdlAudio::Open(const char* driver) {
  // Above the environment's choice, which is what failed.
  if (driver) SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, driver, SDL_HINT_OVERRIDE);
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    FLastError = SDL_GetError();
    return false;
  }
  FSubSystem = true;
  SDL_AudioSpec want{};
  want.freq = 44100;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = Uint16(FFrames);
  want.callback = &TSdlAudio::Callback;
  want.userdata = this;
  SDL_AudioSpec have{};
  // No changes allowed: SDL converts to whatever the hardware takes.
  FDevice = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (FDevice == 0) {
    FLastError = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    FSubSystem = false;
    return false;
  }
  FHaveFrames = have.samples;
  const char* name = SDL_GetCurrentAudioDriver();
  FName = name ? name : "";
  return true;
}

bool TSdlAudio::Start(TPull pull) {
  Stop();
  FPull = std::move(pull);
  if (!Open(nullptr)) {
    const std::string first = FLastError;
    if (!Open("dummy")) {
      FLastError = first + "; dummy driver: " + FLastError;
      FPull = nullptr;
      return false;
    }
  }
  SDL_PauseAudioDevice(FDevice, 0);
  return true;
}

void TSdlAudio::Stop() {
  if (FDevice != 0) {
    // Returns once the callback has finished; it is never called again.
    SDL_CloseAudioDevice(FDevice);
    FDevice = 0;
  }
  if (FSubSystem) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    FSubSystem = false;
  }
  FPull = nullptr;
}

double TSdlAudio::Latency() const { return double(FHaveFrames) / 44100.0; }

}  // namespace kel
