// Sound files made at test time with sox, oggenc, oggdec and vorbiscomment in
// a temporary folder, and the small file helpers the sound tests share.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kel::soundtest {

inline bool HaveTool(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Names the first missing tool, or "".
inline std::string MissingTool(std::initializer_list<const char*> tools) {
  for (const char* t : tools)
    if (!HaveTool(t)) return t;
  return {};
}

inline bool Shell(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

inline std::vector<uint8_t> ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteAll(const std::filesystem::path& p, const std::vector<uint8_t>& data) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

inline std::vector<int16_t> Samples(const std::vector<uint8_t>& raw) {
  std::vector<int16_t> s(raw.size() / 2);
  for (size_t i = 0; i < s.size(); ++i) s[i] = int16_t(uint16_t(raw[2 * i] | raw[2 * i + 1] << 8));
  return s;
}

inline std::string Q(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// A temporary folder, removed with everything in it.
class TTempDir {
 public:
  TTempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kelsound.XXXXXX").string();
    if (mkdtemp(tmpl.data())) FPath = tmpl;
  }
  ~TTempDir() {
    std::error_code ec;
    if (!FPath.empty()) std::filesystem::remove_all(FPath, ec);
  }
  const std::filesystem::path& Path() const { return FPath; }
  std::filesystem::path operator/(const std::string& name) const { return FPath / name; }

 private:
  std::filesystem::path FPath;
};

// A WAV of `seconds` of a two-tone sine (or silence with padFront seconds of
// silence before it), then the same as Ogg Vorbis.  False when a tool fails.
inline bool MakeSine(const TTempDir& dir, const std::string& name, int rate, int channels, double seconds,
                     double padFront = 0) {
  const auto wav = dir / (name + ".wav");
  std::string cmd = "sox -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -b 16 " + Q(wav) +
                    " synth " + std::to_string(seconds) + " sine 440 sine 660 gain -3";
  if (padFront > 0) cmd += " pad " + std::to_string(padFront) + " 0";
  return Shell(cmd) && Shell("oggenc -Q -q 3 -o " + Q(dir / (name + ".ogg")) + " " + Q(wav));
}

// The decoded reference of an Ogg file: raw 16-bit little-endian signed PCM.
inline std::vector<int16_t> OggDecReference(const TTempDir& dir, const std::string& name) {
  const auto raw = dir / (name + ".ref.raw");
  if (!Shell("oggdec -Q -R -b 16 -e 0 -s 1 -o " + Q(raw) + " " + Q(dir / (name + ".ogg")))) return {};
  return Samples(ReadAll(raw));
}

inline std::vector<int16_t> OggDecReference(const std::filesystem::path& ogg, const TTempDir& dir) {
  const auto raw = dir / "ref.raw";
  if (!Shell("oggdec -Q -R -b 16 -e 0 -s 1 -o " + Q(raw) + " " + Q(ogg))) return {};
  return Samples(ReadAll(raw));
}

}  // namespace kel::soundtest
