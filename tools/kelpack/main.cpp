// kelpack: the command-line tool for pack files.
//
//   kelpack create OUT.pack DIR [--compress 0|1] [--code 0|1] [--key FILE] [--hash]
//   kelpack list PACK [--key FILE]
//   kelpack verify PACK [--key FILE]
//   kelpack extract PACK DIR [--key FILE]
//
// Exit status: 0 done, 1 failed, 2 usage error.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KelPack.h"
#include "archive/FilePack.h"

namespace {

using namespace kel::kelpack;

// Printed on stdout for help, and on stderr after a usage problem.
constexpr const char* kUsage =
    "usage: kelpack create OUT.pack DIR [--compress 0|1] [--code 0|1] [--key FILE] [--hash]\n"
    "       kelpack list PACK [--key FILE]\n"
    "       kelpack verify PACK [--key FILE]\n"
    "       kelpack extract PACK DIR [--key FILE]\n"
    "\n"
    "create   packs every file under DIR; entry IDs are the paths relative to DIR\n"
    "         with '\\' separators, added in sorted order\n"
    "  --compress 1  byte-pair pack the entries it makes smaller\n"
    "  --code 1      scramble the entries\n"
    "  --key FILE    key block (at least 256 bytes to change the pack key)\n"
    "  --hash        also write the separate index OUT.hash\n"
    "list     shows every entry\n"
    "verify   reads every entry and checks its checksum; fails on any bad entry\n"
    "extract  writes every entry below DIR; IDs that would leave DIR are refused\n";

// Each argument error goes through here, so it prints "kelpack: " plus the problem and exits with
// status 2.
int Usage(const std::string& problem) {
  std::fprintf(stderr, "kelpack: %s\n%s", problem.c_str(), kUsage);
  return kExitUsage;
}

// 0 or 1, the only modes the packing tools take from their users.
std::optional<int32_t> ParseMode(std::string_view s, bool (*check)(int32_t)) {
  // Only one decimal digit gets past this line: "10", "" and "-1" are refused here, and a digit
  // such as 2 is refused only if check rejects it.
  if (s.size() != 1 || s[0] < '0' || s[0] > '9') return std::nullopt;
  const int32_t n = s[0] - '0';
  return check(n) ? std::optional<int32_t>(n) : std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage("no command given");
  const std::string_view command = argv[1];
  if (command == "-h" || command == "--help" || command == "help") {
    std::fputs(kUsage, stdout);
    return kExitOk;
  }
  // Create-only options are matched only for create; for other commands they fall through to the
  // unknown-option branch.
  const bool create = command == "create";
  if (!create && command != "list" && command != "verify" && command != "extract")
    return Usage("unknown command '" + std::string(command) + "'");

  std::vector<std::string> positional;
  TCreateOptions o;
  for (int i = 2; i < argc; ++i) {
    const std::string_view a = argv[i];
    // Consumes the next argument by advancing i, so the loop never treats it as positional;
    // returns nullopt when the option is last.
    auto value = [&]() -> std::optional<std::string_view> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string_view(argv[++i]);
    };
    if (a == "--key") {
      const auto v = value();
      if (!v || v->empty()) return Usage("--key needs a file");
      o.KeyFile = std::string(*v);
    } else if (create && a == "--compress") {
      const auto v = value();
      const auto n = v ? ParseMode(*v, kel::TFilePack::CheckCompressMode) : std::nullopt;
      if (!n) return Usage("--compress takes 0 or 1");
      o.Compress = *n;
    } else if (create && a == "--code") {
      const auto v = value();
      const auto n = v ? ParseMode(*v, kel::TFilePack::CheckCodeMode) : std::nullopt;
      if (!n) return Usage("--code takes 0 or 1");
      o.Code = *n;
    } else if (create && a == "--hash") {
      o.Hash = true;
    } else if (a.size() > 1 && a[0] == '-') {
      return Usage("unknown option '" + std::string(a) + "' for " + std::string(command));
    } else {
      positional.emplace_back(a);
    }
  }

  // create and extract take two positional arguments, list and verify one.
  const size_t wanted = (create || command == "extract") ? 2 : 1;
  if (positional.size() != wanted)
    return Usage(std::string(command) + " takes " + (wanted == 2 ? "two arguments" : "one argument"));
  for (const auto& p : positional)
    if (p.empty()) return Usage("empty file name");

  if (create) {
    o.Out = positional[0];
    o.Dir = positional[1];
    return Create(o);
  }
  if (command == "list") return List(positional[0], o.KeyFile);
  if (command == "verify") return Verify(positional[0], o.KeyFile);
  // Extract is the only command left by this point.
  return Extract(positional[0], positional[1], o.KeyFile);
}
