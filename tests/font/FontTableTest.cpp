/*
 * Checks how raw face-list entries resolve to named faces, how the anti-aliasing choice maps to a
 * sampling factor, and how TFontTable::RefreshFromConfig fills its slots from per-slot settings.
 * FakeHost stands in for the platform with four installed faces and pitch-filtered face lists.
 * FakePacks stands in for the game archives: it serves font files by full path and counts every
 * lookup. The refresh tests pass a fresh reader on each call and compare read counts to prove that
 * a refresh with unchanged faces loads no file again.
 */
#include "font/FontTable.h"

#include <gtest/gtest.h>

#include <map>

#include "archive/TextUtil.h"
#include "font/FontFixtures.h"

namespace kel {
namespace {

// Face names are compared exactly, so only these four spellings count as installed; every
// face-list lookup and fallback in the tests resolves against this set.
TFaceHost FakeHost() {
  TFaceHost h;
  h.Installed = [](const std::u16string& f) { return f == u"Alpha" || f == u"Beta" || f == u"Mono" || f == u"Default"; };
  h.Faces = [](TFacePitch p) -> std::vector<std::u16string> {
    switch (p) {
      case TFacePitch::fpFixed: return {u"Mono"};
      case TFacePitch::fpProportional: return {u"Alpha", u"Beta"};
      // Any pitch other than fixed or proportional gets all three faces in this order, which is
      // the order the "system" entry is expected to expand to.
      default: return {u"Alpha", u"Beta", u"Mono"};
    }
  };
  h.DefaultFace = u"Default";
  return h;
}

// Each case lists raw entries and the exact result, and the cases pin down these rules. A trailing
// ":n" sets the charset, otherwise DefaultCharset applies. "BASE" copies ctx.Base whatever its
// case. "system*" names expand to host or ext lists, skipping blank ext names and trimming padded
// ones. A ".of" suffix, in any case, marks a bitmap face. A non-numeric suffix stays in the name.
// Empty, "0" and bare ".of" entries vanish. A repeated face is dropped unless its bitmap flag
// differs.
TEST(FontFaceList, ReservedNamesExpand) {
  TFaceListContext ctx;
  ctx.Base = {{u"Default", 128, false}, {u"Second", 128, false}};
  // The empty entry and the padded " Ext2 " show that system_ext skips blanks and trims names.
  ctx.ExtFonts = {u"Ext1", u"", u" Ext2 "};
  ctx.DefaultCharset = 128;
  using E = TFaceListEntry;
  struct Case {
    std::vector<std::u16string> raw;
    std::vector<E> want;
  } cases[] = {
      {{u"Alpha"}, {{u"Alpha", 128, false}}},
      {{u" Alpha : 1 "}, {{u"Alpha", 1, false}}},
      {{u"BASE"}, {{u"Default", 128, false}, {u"Second", 128, false}}},
      {{u"system"}, {{u"Alpha", 128, false}, {u"Beta", 128, false}, {u"Mono", 128, false}}},
      {{u"system_fix:0"}, {{u"Mono", 0, false}}},
      {{u"system_pro"}, {{u"Alpha", 128, false}, {u"Beta", 128, false}}},
      {{u"system_ext"}, {{u"Ext1", 128, false}, {u"Ext2", 128, false}}},
      {{u"Pixel.OF:2"}, {{u"Pixel", 2, true}}},
      {{u"a:b"}, {{u"a:b", 128, false}}},
      {{u"", u"0", u".of", u"Alpha", u"system_pro"}, {{u"Alpha", 128, false}, {u"Beta", 128, false}}},
      {{u"Mono.of", u"Mono"}, {{u"Mono", 128, true}, {u"Mono", 128, false}}},
  };
  const TFaceHost host = FakeHost();
  for (const auto& c : cases) {
    // front() is safe here because every case has at least one raw entry.
    SCOPED_TRACE(testing::PrintToString(c.raw.size()) + " entries, first " + Utf16ToUtf8(c.raw.front()));
    EXPECT_EQ(ResolveFaceList(c.raw, ctx, host), c.want);
  }
}

TEST(FontFaceList, AntiAliasingChoiceMapsToSampling) {
  // 0..3 map to 1, 2, 4 and 8; values outside that range, such as 4 or -1, fall back to 2.
  const std::pair<int32_t, int32_t> cases[] = {{0, 1}, {1, 2}, {2, 4}, {3, 8}, {4, 2}, {-1, 2}};
  for (auto [aa, n] : cases) EXPECT_EQ(FontSamplingOfAA(aa), n) << aa;
}

// Game files by name; counts the reads.
struct FakePacks {
  std::map<std::u16string, TBytes> files;
  int reads = 0;
  // The lambda captures this, so the FakePacks object must outlive every reader it hands out; each
  // call is counted, misses included.
  TFontFileReader Reader() {
    return [this](std::u16string_view name) -> std::optional<TBytes> {
      ++reads;
      auto it = files.find(std::u16string(name));
      if (it == files.end()) return std::nullopt;
      return it->second;
    };
  }
};

// Case i configures slot i. A name is trimmed and tried first. An empty or missing name falls to
// the first resolvable list entry, then to the host default. A list starting with "0" still ends
// on the default face. A name with a matching file under system\font, including the '@'-prefixed
// file for Tate, becomes a bitmap font. Broken keeps its face name but loads no bitmap.
TEST(FontTableRefresh, FacesFallBackAndBitmapFontsAreFound) {
  FakePacks packs;
  packs.files[u"system\\font\\Pixel.of"] = test::FixedAdvanceFont(u"A", 4, 4);
  packs.files[u"system\\font\\@Tate.of"] = test::FixedAdvanceFont(u"A", 4, 4);
  test::TOfFontDesc broken = test::FixedAdvanceDesc(u"A");
  // Cutting the encoded font to 500 bytes makes loading fail, which the test expects to produce
  // exactly one error.
  broken.TruncateTo = 500;
  packs.files[u"system\\font\\Broken.of"] = test::MakeOfFont(broken);

  struct Case {
    std::u16string name;
    std::vector<std::u16string> list;
    std::u16string face;
    bool bitmap;
  } cases[] = {
      {u"Alpha", {}, u"Alpha", false},
      {u"  Beta ", {u"Alpha"}, u"Beta", false},
      {u"", {u"Beta"}, u"Beta", false},
      {u"Missing", {u"Beta:128", u"Alpha"}, u"Beta", false},
      {u"Missing", {u"0", u"Beta"}, u"Default", false},
      {u"", {}, u"Default", false},
      {u"", {u"system_fix"}, u"Mono", false},
      {u"Pixel", {}, u"Pixel", true},
      {u"Tate", {}, u"Tate", true},
      {u"", {u"Pixel.of"}, u"Pixel", true},
      {u"Broken", {}, u"Broken", false},
  };
  // Only the first eleven slots get settings; the rest keep their defaults.
  TFontSlotSettings settings;
  for (size_t i = 0; i < std::size(cases); ++i) {
    settings.Slots[i].Name = cases[i].name;
    settings.Slots[i].FaceList = cases[i].list;
  }
  TFontTable table(u"Default");
  std::vector<std::string> errors;
  table.RefreshFromConfig(settings, packs.Reader(), FakeHost(), &errors);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(table.SlotFace(int32_t(i)), cases[i].face);
    EXPECT_EQ(table.Font(int32_t(i)).IsBitmapFont(), cases[i].bitmap);
  }
  EXPECT_EQ(table.Font(7).Name(), u"Pixel");
  // The width is the advance of 4 that the fixture font was built with.
  EXPECT_EQ(table.Font(7).GetWidth(), 4);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("Broken"), std::string::npos);
  // "10" is the index of the Broken case, so the error names both the face and its slot.
  EXPECT_NE(errors[0].find("10"), std::string::npos);
  // Slots 16..31 are not configured; numbers out of range are clamped.
  EXPECT_EQ(&table.Font(99), &table.Font(31));
  EXPECT_EQ(&table.Font(-5), &table.Font(0));
  // An unconfigured slot never becomes a bitmap font.
  EXPECT_FALSE(table.Font(31).IsBitmapFont());
}

// The first refresh turns BoldWeight 50 into Bold 100, gives colour 0x00FF00 full alpha in
// Color[1], and maps AA 3 to sampling 8. The second refresh changes only the style and AA: Bold
// goes back to 400, the colour to 0, and the out-of-range AA 9 to 2, all without reading a file.
TEST(FontTableRefresh, StyleSamplingAndLeadingApplyAlwaysFilesOnlyOnAFaceChange) {
  FakePacks packs;
  packs.files[u"system\\font\\Pixel.of"] = test::FixedAdvanceFont(u"A", 4, 4);
  TFontSlotSettings settings;
  settings.Slots[0].Name = u"Pixel";
  settings.Slots[0].Style = 1 | 4;
  settings.Slots[0].StyleColor = 0x00FF00;
  settings.Slots[0].BoldWeight = 50;
  settings.Slots[0].AA = 3;
  settings.Slots[0].ILRate = 40;
  TFontTable table(u"Default");
  table.RefreshFromConfig(settings, packs.Reader(), FakeHost());
  // The reference is kept across refreshes, so the test relies on Font(0) staying the same object
  // while its contents change.
  TARGB8888Font& f = table.Font(0);
  EXPECT_TRUE(f.IsBitmapFont());
  EXPECT_EQ(f.DrawStyle.Bold, 100);
  EXPECT_EQ(f.DrawStyle.Color[1], 0xFF00FF00u);
  EXPECT_EQ(f.FontAA, 8);
  EXPECT_EQ(f.InternalLeadingRate, 40);

  const int reads = packs.reads;
  settings.Slots[0].Style = 0;
  settings.Slots[0].AA = 9;
  table.RefreshFromConfig(settings, packs.Reader(), FakeHost());
  EXPECT_EQ(packs.reads, reads);  // same faces everywhere: nothing re-read
  EXPECT_TRUE(f.IsBitmapFont());
  EXPECT_EQ(f.DrawStyle.Bold, 400);
  EXPECT_EQ(f.DrawStyle.Color[1], 0u);
  EXPECT_EQ(f.FontAA, 2);

  // A face change is the case that does touch the font: the slot stops being a bitmap font.
  settings.Slots[0].Name = u"Alpha";
  table.RefreshFromConfig(settings, packs.Reader(), FakeHost());
  EXPECT_FALSE(f.IsBitmapFont());
  EXPECT_EQ(f.Name(), u"Alpha");

  // The configuration's default face replaces the host's.
  settings.Slots[0].Name = u"";
  // The padded name is trimmed and then used by every slot that has no name of its own, down to
  // slot 15.
  settings.DefaultFont = u" Beta ";
  table.RefreshFromConfig(settings, packs.Reader(), FakeHost());
  EXPECT_EQ(table.SlotFace(0), u"Beta");
  EXPECT_EQ(table.SlotFace(15), u"Beta");
}

}  // namespace
}  // namespace kel
