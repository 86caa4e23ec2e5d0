// An image's animation plays its sound keys through the sound manager: on
// the image's effect channel plus the key's offset, at the key's volume
// times the image's, under the image's volume template.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "scene/ImageLib.h"
#include "sound/DDSD.h"
#include "sound/Sound.h"
#include "sound/WaveBytes.h"

namespace kel {
namespace {

using soundtest::ConstantWave;

// One motion, one layer: a key at 0 and a key at 100 ms playing sound slot
// 0 at the given key volume on channel offset 1, looping.
TBytes AnimationWithSound(int32_t keyVolume) {
  TCelMotion anim;
  anim.Data = std::make_shared<TCMOTData10>();
  anim.Data->SizeWidth = 8, anim.Data->SizeHeight = 8;
  TCMOTMotion10 m;
  m.Name = u"a";
  TCMOTLayer10 l;
  TCMOTKey20 k;
  k.BlendMethod = amRect;
  k.dx2 = 8, k.dy2 = 8, k.dz2 = 100;
  k.Alpha = 255;
  k.RepImage = {-1, -1, -1, -1};
  l.Key.push_back(k);
  k.Time = 100;
  k.Action = ABFPlaySound;
  k.ActionParam = {0, keyVolume, 1, 1};
  l.Key.push_back(k);
  k.Time = 1000;
  k.Action = ABFNone;
  k.ActionParam = {};
  l.Key.push_back(k);
  m.Layer.push_back(std::move(l));
  anim.Data->Motion.push_back(std::move(m));
  TCMOTSoundData10 s;
  s.Name = u"beep.wav";
  s.SaveMode = uint8_t(TCMOTSoundSaveMode::ssWave);
  s.SoundFileData = ConstantWave(441, 1000);
  anim.Sound.Data.push_back(std::move(s));
  TMemoryStream ss;
  EXPECT_TRUE(anim.Save(ss));
  return ss.Release();
}

TEST(ImageSoundTest, SoundKeysPlayOnTheImagesEffectChannel) {
  TDDSD dev(16);
  ASSERT_TRUE(dev.Initialize(nullptr));
  TSound snd(dev, {}, 0x4000, 1);
  snd.SetMasterTemplate(2, 128);  // the images' default template

  std::map<std::u16string, TBytes> files = {{u"a.b", AnimationWithSound(128)}};
  TImageLib img([&](std::u16string_view name) -> std::optional<TBytes> {
    auto it = files.find(std::u16string(name));
    return it == files.end() ? std::nullopt : std::optional<TBytes>(it->second);
  });
  img.SetSound(&snd);
  // The default effect channel is 4 below the last.
  EXPECT_EQ(img.ImgData.DSoundChannel, 12);
  img.SetDSoundChannel(5);
  img.SetVolume(128);
  ASSERT_TRUE(img.Load(u"a.b"));
  img.Show(true);

  img.TimeMove(nullptr, 0xFFFFFFFFu, 50);
  EXPECT_EQ(snd.DS->GetPlayState(6), psNONE) << "the key is not reached yet";
  img.TimeMove(nullptr, 0xFFFFFFFFu, 60);
  ASSERT_EQ(snd.DS->GetPlayState(6), psLOOP);
  EXPECT_EQ(snd.DS->GetVolume(6), 64);  // 128 × 128 / 256
  EXPECT_EQ(snd.DS->GetType(6), 2);
  // 64 × 128 / 65536 = 1/8: 8^(-1/16) × 10000 − 10000.
  EXPECT_EQ(snd.DS->GetPlatformVolume(6), -1219);

  // What is heard: the stream is silent, the effect is the wave at its gain.
  std::vector<int16_t> out(64 * 2);
  dev.Mix(out.data(), 64);
  const double gain = std::pow(10.0, -1219 / 2000.0);
  EXPECT_NEAR(out[0], 1000 * gain, 1.0);
  EXPECT_EQ(out[0], out[1]);
}

TEST(ImageSoundTest, WithoutSoundManagerKeysPlayNothing) {
  std::map<std::u16string, TBytes> files = {{u"a.b", AnimationWithSound(256)}};
  TImageLib img([&](std::u16string_view name) -> std::optional<TBytes> {
    auto it = files.find(std::u16string(name));
    return it == files.end() ? std::nullopt : std::optional<TBytes>(it->second);
  });
  ASSERT_TRUE(img.Load(u"a.b"));
  img.Show(true);
  img.TimeMove(nullptr, 0xFFFFFFFFu, 200);  // must not crash
  EXPECT_EQ(img.Sound(), nullptr);
}

}  // namespace
}  // namespace kel
