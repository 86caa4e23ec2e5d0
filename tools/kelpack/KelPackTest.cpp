// Runs the built kelpack on folders and packs made for each case.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/FilePack.h"
#include "archive/TextUtil.h"
#include "platform/FileIO.h"
#include "platform/TempFolder.h"

namespace kel {
namespace {

namespace fs = std::filesystem;
using test::ReadText;
using test::TTempFolder;

// Outcome of one kelpack run: Status stays -1 unless the process exited normally, and Out and Err
// hold what it wrote to stdout and stderr.
struct TRun {
  int Status = -1;
  std::string Out, Err;
};

// Wraps s in single quotes for the POSIX shell, turning each embedded quote into '\'' (close,
// escaped quote, reopen), so a'b becomes 'a'\''b'.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Builds one shell command from the quoted binary and arguments and sends both streams to files in
// f. It then decodes the raw wait status from std::system and reads the files back. Each call
// overwrites the previous stdout.txt and stderr.txt.
TRun Kelpack(const TTempFolder& f, const std::vector<std::string>& args) {
  std::string cmd = Quote(KELPACK_PATH);
  for (const auto& a : args) cmd += " " + Quote(a);
  cmd += " >" + Quote((f / "stdout.txt").string()) + " 2>" + Quote((f / "stderr.txt").string());
  const int raw = std::system(cmd.c_str());
  TRun r;
  r.Status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.Out = ReadText(f / "stdout.txt");
  r.Err = ReadText(f / "stderr.txt");
  return r;
}

// Same n and seed always give the same bytes: a linear congruential step per byte gives the
// state's top byte when (s >> 16) % 7 is 0, otherwise one of 'a' to 'e', so the data is mostly
// letters and packs well.
TBytes Bytes(size_t n, uint32_t seed) {
  TBytes b(n);
  uint32_t s = seed;
  for (auto& v : b) {
    s = s * 1103515245u + 12345u;
    v = uint8_t((s >> 16) % 7 == 0 ? s >> 24 : 'a' + (s >> 16) % 5);
  }
  return b;
}

// Parent folders are made first so nested names such as bg/sub/a b.png can be written; n of 0
// gives an empty file.
void WriteBytes(const fs::path& p, const TBytes& b) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// A small game tree; reverse makes the same files in another order.
void MakeTree(const fs::path& dir, bool reverse) {
  // The set covers an empty file, a name with a space, a 70000-byte file, mixed letter case,
  // nested folders and a folder name given as UTF-8 bytes.
  const std::vector<std::pair<std::string, TBytes>> files = {
      {"StartUp.s", Bytes(900, 1)},
      {"System/etc/Game.txt", Bytes(120, 2)},
      {"System/etc/Config.txt", Bytes(0, 3)},
      {"bg/Title.png", Bytes(70000, 4)},
      {"bg/sub/a b.png", Bytes(13, 5)},
      {"\xE9\x9F\xB3/voice.ogg", Bytes(3000, 6)},
  };
  for (size_t i = 0; i < files.size(); ++i) {
    // With six files and reverse set, i of 0 picks index 5, so the contents match but the files
    // are created in the opposite order.
    const auto& [name, data] = files[reverse ? files.size() - 1 - i : i];
    WriteBytes(dir / name, data);
  }
}

// Every regular file below dir, by lower-cased relative path.
std::map<std::string, TBytes> Tree(const fs::path& dir) {
  std::map<std::string, TBytes> m;
  // Keys are lower-cased so a source tree and its extracted copy compare equal even when the
  // stored IDs are lower-case.
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) m[LowerAscii(e.path().lexically_relative(dir).string())] = *ReadWholeFile(e.path());
  return m;
}

// For each option set, two trees made in opposite orders must pack to identical bytes, and the
// pack must then list, verify and extract back to the source.
TEST(Kelpack, SameFolderGivesTheSamePackAndExtractsBack) {
  const struct {
    std::vector<std::string> options;
  } cases[] = {
      {{}}, {{"--compress", "1"}}, {{"--code", "1"}}, {{"--compress", "1", "--code", "1", "--key", "KEY"}}, {{"--hash"}},
  };
  for (const auto& c : cases) {
    std::string name;
    for (const auto& o : c.options) name += o + " ";
    SCOPED_TRACE(name);
    TTempFolder f;
    // 300 bytes, above the 256 the usage text asks for a key block to change the pack key.
    WriteBytes(f / "KEY", Bytes(300, 9));
    MakeTree(f / "a", false);
    MakeTree(f / "b", true);
    auto opts = c.options;
    for (auto& o : opts)
      if (o == "KEY") o = (f / "KEY").string();
    auto create = [&](const std::string& out, const std::string& dir) {
      std::vector<std::string> args = {"create", out, dir};
      args.insert(args.end(), opts.begin(), opts.end());
      return Kelpack(f, args);
    };
    const TRun ra = create((f / "a.pack").string(), (f / "a").string());
    ASSERT_EQ(ra.Status, 0) << ra.Err;
    const TRun rb = create((f / "b.pack").string(), (f / "b").string());
    ASSERT_EQ(rb.Status, 0) << rb.Err;
    EXPECT_EQ(ReadWholeFile(f / "a.pack"), ReadWholeFile(f / "b.pack")) << "byte-identical";
    // Only the --hash case may leave a.hash next to a.pack.
    const bool hash = std::find(opts.begin(), opts.end(), "--hash") != opts.end();
    EXPECT_EQ(fs::exists(f / "a.hash"), hash);

    // Sorted IDs with '\' separators.
    TFilePack p({}, f / "a.pack", true);
    ASSERT_FALSE(p.Error()) << p.ErrorText();
    // IDs come back lower-cased and sorted, so "bg\sub\a b.png" precedes "bg\title.png" because
    // 's' sorts before 't'.
    EXPECT_EQ(p.GetFileList(),
              (std::vector<std::u16string>{u"bg\\sub\\a b.png", u"bg\\title.png", u"startup.s",
                                           u"system\\etc\\config.txt", u"system\\etc\\game.txt", u"\u97F3\\voice.ogg"}));

    const TRun list = Kelpack(f, {"list", (f / "a.pack").string()});
    EXPECT_EQ(list.Status, 0) << list.Err;
    EXPECT_NE(list.Out.find("system\\etc\\game.txt"), std::string::npos) << list.Out;
    // MakeTree writes six files, hence "6 entries".
    EXPECT_NE(list.Out.find("6 entries"), std::string::npos) << list.Out;

    const TRun verify = Kelpack(f, {"verify", (f / "a.pack").string()});
    EXPECT_EQ(verify.Status, 0) << verify.Err;

    const TRun extract = Kelpack(f, {"extract", (f / "a.pack").string(), (f / "out").string()});
    EXPECT_EQ(extract.Status, 0) << extract.Err;
    EXPECT_EQ(Tree(f / "out"), Tree(f / "a"));
  }
}

TEST(Kelpack, VerifyChecksEveryEntryEvenAboveSixteenMiB) {
  TTempFolder f;
  // 17u << 20 is 17825792 bytes of 0x33, just above 16 MiB; the byte written below changes one of
  // them to 0x34.
  WriteBytes(f / "d" / "big.bin", TBytes(17u << 20, 0x33));
  WriteBytes(f / "d" / "small.txt", Bytes(100, 1));
  ASSERT_EQ(Kelpack(f, {"create", (f / "x.pack").string(), (f / "d").string()}).Status, 0);
  {
    // big.bin is entry 0, at offset 0.
    std::fstream io(f / "x.pack", std::ios::binary | std::ios::in | std::ios::out);
    io.seekp(1000);
    io.put('\x34');
  }
  const TRun r = Kelpack(f, {"verify", (f / "x.pack").string()});
  // Only the damaged entry is reported, and it is reported by name as a checksum problem.
  EXPECT_EQ(r.Status, 1);
  EXPECT_NE(r.Err.find("big.bin"), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("checksum"), std::string::npos) << r.Err;
  EXPECT_EQ(r.Err.find("small.txt"), std::string::npos) << r.Err;
  // Extract still writes the good entry while refusing the damaged one, and exits 1.
  const TRun x = Kelpack(f, {"extract", (f / "x.pack").string(), (f / "out").string()});
  EXPECT_EQ(x.Status, 1);
  EXPECT_FALSE(fs::exists(f / "out" / "big.bin"));
  EXPECT_TRUE(fs::exists(f / "out" / "small.txt"));

  // A separate index that does not match its pack is a problem too, and an
  // old one is removed when a pack is made without one.
  ASSERT_EQ(Kelpack(f, {"create", (f / "y.pack").string(), (f / "d").string(), "--hash"}).Status, 0);
  ASSERT_EQ(Kelpack(f, {"verify", (f / "y.pack").string()}).Status, 0);
  // z.pack holds different files from y.pack, so y's index copied in as z.hash no longer matches,
  // and verify must name z.hash.
  fs::remove(f / "d" / "big.bin");
  WriteBytes(f / "d" / "aaa.txt", Bytes(10, 3));
  ASSERT_EQ(Kelpack(f, {"create", (f / "z.pack").string(), (f / "d").string()}).Status, 0);
  fs::copy_file(f / "y.hash", f / "z.hash");
  const TRun stale = Kelpack(f, {"verify", (f / "z.pack").string()});
  EXPECT_EQ(stale.Status, 1);
  EXPECT_NE(stale.Err.find("z.hash"), std::string::npos) << stale.Err;
  // Making y.pack again without --hash must delete the y.hash left from before.
  ASSERT_EQ(Kelpack(f, {"create", (f / "y.pack").string(), (f / "d").string()}).Status, 0);
  EXPECT_FALSE(fs::exists(f / "y.hash"));
}

TEST(Kelpack, ExtractRefusesIDsThatLeaveTheFolder) {
  TTempFolder f;
  {
    // The pack is written with the library itself because kelpack create would never produce such
    // IDs.
    TFilePack p({}, f / "evil.pack", true, true, 0, 0, false, false);
    // Escape attempts by "..", a leading '\', a drive prefix and a symlinked folder, plus two IDs
    // that stay inside out.
    for (const char16_t* id : {u"..\\escaped.txt", u"a\\..\\..\\escaped2.txt", u"\\abs.txt", u"c:\\drive.txt",
                               u"link\\through.txt", u"ok\\fine.txt", u"ok\\..\\inside.txt"})
      ASSERT_GE(p.Add(id, TBytes{'x'}, 0, 0), 0);
    ASSERT_TRUE(p.Save());
  }
  fs::create_directories(f / "out");
  fs::create_directories(f / "elsewhere");
  // out/link points at elsewhere, so writing link\through.txt would land outside out by way of the
  // symlink.
  fs::create_directory_symlink(f / "elsewhere", f / "out" / "link");

  const TRun r = Kelpack(f, {"extract", (f / "evil.pack").string(), (f / "out").string()});
  EXPECT_EQ(r.Status, 1);
  EXPECT_NE(r.Err.find("escaped.txt"), std::string::npos) << r.Err;
  EXPECT_TRUE(fs::exists(f / "out" / "ok" / "fine.txt"));
  // "ok\..\inside.txt" resolves to inside.txt within out, so it is written rather than refused.
  EXPECT_TRUE(fs::exists(f / "out" / "inside.txt"));
  EXPECT_FALSE(fs::exists(f / "escaped.txt"));
  EXPECT_FALSE(fs::exists(f.Path().parent_path() / "escaped2.txt"));
  EXPECT_FALSE(fs::exists(f / "elsewhere" / "through.txt"));
  EXPECT_TRUE(fs::is_empty(f / "elsewhere"));
}

// A.txt and a.txt would become the same lower-cased ID; create must fail and leave no pack file
// behind.
TEST(Kelpack, NamesThatOnlyDifferInCaseAreRefused) {
  TTempFolder f;
  WriteBytes(f / "d" / "A.txt", {'1'});
  WriteBytes(f / "d" / "a.txt", {'2'});
  const TRun r = Kelpack(f, {"create", (f / "x.pack").string(), (f / "d").string()});
  EXPECT_EQ(r.Status, 1);
  EXPECT_NE(r.Err.find("letter case"), std::string::npos) << r.Err;
  EXPECT_FALSE(fs::exists(f / "x.pack"));
}

// Status 2 is expected for argument errors caught by main, and 1 for failures inside the commands;
// every case must print "kelpack: " on stderr.
TEST(Kelpack, ErrorsAndUsage) {
  TTempFolder f;
  WriteBytes(f / "d" / "a.txt", {'1'});
  WriteBytes(f / "notapack", Bytes(5000, 2));
  const std::string d = (f / "d").string(), out = (f / "o.pack").string();
  const struct {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{}, 2},
      {{"frob"}, 2},
      {{"create"}, 2},
      {{"create", out}, 2},
      {{"create", out, d, "extra"}, 2},
      {{"create", out, d, "--compress", "2"}, 2},
      {{"create", out, d, "--code", "2"}, 2},
      {{"create", out, d, "--code"}, 2},
      {{"create", out, d, "--key"}, 2},
      {{"create", out, d, "--bogus"}, 2},
      {{"list"}, 2},
      {{"list", out, "--hash"}, 2},
      {{"extract", out}, 2},
      {{"create", out, (f / "missing").string()}, 1},
      {{"create", out, d, "--key", (f / "missing").string()}, 1},
      {{"create", (f / "no" / "such" / "x.pack").string(), d}, 1},
      {{"list", (f / "missing.pack").string()}, 1},
      {{"verify", (f / "notapack").string()}, 1},
      {{"extract", (f / "notapack").string(), (f / "x").string()}, 1},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    const TRun r = Kelpack(f, c.args);
    EXPECT_EQ(r.Status, c.status) << line << "\n" << r.Err;
    EXPECT_NE(r.Err.find("kelpack: "), std::string::npos) << line;
  }
  // No case, failing create runs included, may leave o.pack behind.
  EXPECT_FALSE(fs::exists(out));
  EXPECT_EQ(Kelpack(f, {"--help"}).Status, 0);
}

}  // namespace
}  // namespace kel
