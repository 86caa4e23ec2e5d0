// The message command set, driven by scripts: an interpreter whose object
// manager makes "msg" objects (TKelMessageObject) and chains the image and
// message command handlers as the runtime does.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "scene/ImageCommands.h"
#include "scene/KelObjectManager.h"
#include "scene/MessageCommands.h"
#include "scene/MessageFixture.h"
#include "scene/MessageObject.h"
#include "script/ScriptRunner.h"

namespace kel {
namespace {

// A packed record field by value (gtest binds references).
template <class T>
T V(T v) {
  return v;
}

using test::TScriptRunner;

// Converts script text to UTF-8 so each failure message can print the script that failed.
std::string U8(std::u16string_view s) { return Utf16ToUtf8(s); }

// Builds a 16 x 16 opaque green picture saved as a 32-bit BMP in memory. The constructor files it
// as data/g.bmp, so the resolver finds the name "g" and the glyph commands have a picture to cut
// cells from.
TBytes GlyphPicture() {
  TARGB8888 pic;
  EXPECT_TRUE(pic.SetSize(16, 16, 0xFF00FF00u));
  TMemoryStream ms;
  std::string error;
  EXPECT_TRUE(pic.SaveBmpToStream(ms, 32, error)) << error;
  return ms.Data();
}

// One game thread with a message window "ms" in scope (area 320 x 96,
// everything typed at once unless the configured speed is raised).  The
// search path maps n to "data/n.bmp" when that file exists.
struct MessageCommands : ::testing::Test {
  // Holds the fonts, speeds and file map that every message object made here reads. The factories
  // capture this, so the fixture must outlive Run's objects.
  test::TMessageEnv Env;
  TScriptRunner Run;
  // Set inside MakeObjects when the runner builds its objects. The runner owns the manager, so
  // this pointer is valid only while Run holds it.
  TKelObjectManager* M = nullptr;

  MessageCommands() {
    // Speed 0 makes typing instant, so layout queries issued right after a command see the
    // finished text. Tests that need a typing state raise it afterwards.
    Env.MessageSpeed = 0;
    Env.Files[u"data/g.bmp"] = GlyphPicture();
    Run.Host.StreamChannels = 2;
    Run.Host.MixerChannels = 8;
    Run.Host.MakeObjects = [this] {
      auto m = std::make_unique<TKelObjectManager>();
      for (TKelObjectDataType t : {dtSnd, dtDSnd})
        m->RegisterKind(t, [t](const std::u16string& name) { return std::make_unique<TKelObjectDataHandle>(name, t); });
      // Every msg object gets a 320 x 96 text area at the origin, the same size the reset script
      // in CommandsAndQueries sets again before each case.
      m->RegisterKind(dtMsg, [this](const std::u16string& name) {
        auto o = std::make_unique<TKelMessageObject>(name, dtMsg, Env.Reader(), &Env.Env);
        o->Window().SetTextAreaSize(0, 0, 320, 96, false);
        return o;
      });
      // Maps a bare name to its BMP path, so "g" becomes "data/g.bmp". A name with no entry in
      // Env.Files yields an empty name instead, which is how "nosuch" ends in script_filenotfound.
      auto resolve = [this](std::u16string_view n) {
        const std::u16string f = u"data/" + std::u16string(n) + u".bmp";
        return Env.Files.count(f) ? f : std::u16string();
      };
      m->SetCommandSet(TKelCommandSet::csImage, MakeImageCommandHandler(*m, resolve));
      m->SetCommandSet(TKelCommandSet::csMessage, MakeMessageCommandHandler(*m, resolve));
      M = m.get();
      return std::unique_ptr<IScriptObjects>(std::move(m));
    };
    // One frame runs the script up to its long wait, so the window exists in scope before any test
    // body issues commands through Do.
    Run.Start("@@top\n\\gvar,msg,ms\n\\scp,ms\n\\wait,100000\n");
    Run.Frame();
    EXPECT_FALSE(Run.Errors.Flag) << Run.Errors.Text();
  }

  TKelMessageObject& Obj() {
    // Looks the object up by the manager's own name for ms. EXPECT_NE records a failure when it is
    // missing.
    auto* p = dynamic_cast<TKelMessageObject*>(M->SearchObj(u"0_ms,0"));
    EXPECT_NE(p, nullptr);
    return *p;
  }
  TMessageLib& W() { return Obj().Window(); }
  void Do(std::u16string_view text) {
    // Clearing first means Errors.Flag and Logged reflect only the script passed to this call.
    Run.Errors.Clear();
    Run.S->DecodeText(text);
  }
  // Query commands leave their answers in ResultInt. For example, R(1) reads "ResultInt[1]".
  int32_t R(int i) { return Run.Int(u"ResultInt[" + Utf8ToUtf16(std::to_string(i)) + u"]"); }
  std::string S0() { return Run.Str(u"ResultStr[0]"); }
  bool Logged(std::string_view key) const { return Run.Errors.Text().find(key) != std::string::npos; }
};

TEST_F(MessageCommands, CommandsAndQueries) {
  using L = TMessageLib&;
  // Each case runs Script after a reset, then compares what Read extracts with Want.
  struct Case {
    const char16_t* Script;
    std::function<std::vector<int32_t>(L, MessageCommands&)> Read;
    std::vector<int32_t> Want;
  };
  // Reads ResultInt[0] to ResultInt[n-1], in that order.
  auto results = [](int n) {
    return [n](L, MessageCommands& t) {
      std::vector<int32_t> r;
      for (int i = 0; i < n; ++i) r.push_back(t.R(i));
      return r;
    };
  };
  // CursorW is the position along the line and CursorL the position across lines. With 32 px
  // characters, "AB" leaves {64, 0}, \tl shows "[n]" as three characters (96), and \tp,10,20
  // followed by "A" gives {42, 20}.
  auto cursor = [](L w, MessageCommands&) { return std::vector<int32_t>{w.MsgData.CursorW, w.MsgData.CursorL}; };
  const Case cases[] = {
      {u"\\t,\"AB\"", cursor, {64, 0}},
      {u"\\tl,\"[n]\"", cursor, {96, 0}},
      {u"\\o,12", [](L w, MessageCommands&) { return std::vector<int32_t>{w.WordCount()}; }, {2}},
      {u"\\o,\"xyz\"", [](L w, MessageCommands&) { return std::vector<int32_t>{w.WordCount()}; }, {3}},
      {u"\\t,\"A\"\\n,40\\t,\"A\"", cursor, {32, 40}},
      {u"\\tp,10,20\\t,\"A\"\\?tp", results(2), {42, 20}},
      {u"\\t,\"AB\"\\cc\\gt", results(1), {0}},
      {u"\\t,\"AB\"\\gt", results(1), {1}},
      {u"\\t,\"AB\"\\?tda", results(4), {0, 0, 64, 32}},
      {u"\\?mc", results(1), {0}},
      {u"\\ts,100,50\\?ts", results(2), {100, 50}},
      {u"\\ts,10,20,110,70\\?ts", [](L w, MessageCommands& t) { return std::vector<int32_t>{w.MsgData.tx1, t.R(0), t.R(1)}; },
       {10, 100, 50}},
      {u"\\tmg,3,4\\?tmg", results(2), {3, 4}},
      {u"\\tlt,1\\?tlt", results(1), {1}},
      {u"\\ns,5\\?ns", [](L w, MessageCommands& t) { return std::vector<int32_t>{t.R(0), w.MsgData.NotReturnSpace}; },
       {5, 5}},
      {u"\\ns,5,7", [](L w, MessageCommands&) { return std::vector<int32_t>{w.MsgData.ReturnSpace, w.MsgData.NotReturnSpace}; },
       {5, 7}},
      {u"\\kwd,1\\?kwd", results(1), {1}},
      {u"\\kwl,2\\?kwl", results(1), {2}},
      {u"\\as,1\\?as", results(1), {1}},
      {u"\\ap,1\\?ap", results(1), {1}},
      {u"\\glps,16,8\\glpo,1,2",
       [](L w, MessageCommands&) {
         // Reads back the aspect and offset pairs that \glps and \glpo set, in that order.
         const TMessageGlyph& g = w.Glyph();
         return std::vector<int32_t>{g.FAspectX, g.FAspectY, g.FOffsetX, g.FOffsetY};
       },
       {16, 8, 1, 2}},
      {u"\\glpf,0,\"g\"\\glpa,\"A\",0,0,0,8,8,8,8,3",
       [](L w, MessageCommands&) { return std::vector<int32_t>{w.Glyph().FMapCount()}; }, {3}},
      {u"\\glpf,0,\"g\"\\glpa,\"A\",0,0,0,8,8,8,8\\glpi",
       [](L w, MessageCommands&) { return std::vector<int32_t>{w.Glyph().FMapCount(), w.Glyph().FImageCount()}; },
       {0, 0}},
  };
  for (const Case& c : cases) {
    // \i and \ts,320,96 reset the window, and the next line restores the line-head set directly,
    // so each case starts from the same state whatever earlier cases changed.
    Do(u"\\i\\ts,320,96");
    W().FKinsokuGyoutou = TMessageLib::DefaultKinsokuGyoutou;
    Do(c.Script);
    // The script is repeated in each failure message so a failing case can be found in the table.
    EXPECT_FALSE(Run.Errors.Flag) << U8(c.Script) << "\n" << Run.Errors.Text();
    EXPECT_EQ(c.Read(W(), *this), c.Want) << U8(c.Script);
  }
}

// Each setter is read back through ResultStr[0]. The last check shows that \kwe writes the
// window's line-end set itself.
TEST_F(MessageCommands, TextQueries) {
  Do(u"\\nsw,\"「『\"\\?nsw");
  EXPECT_EQ(S0(), "「『");
  Do(u"\\kwb,\"。\"\\?kwb");
  EXPECT_EQ(S0(), "。");
  Do(u"\\kwe,\"（\"\\?kwe");
  EXPECT_EQ(S0(), "（");
  EXPECT_EQ(W().FKinsokuGyoumatu, u"（");
}

TEST_F(MessageCommands, TypingStateAndClick) {
  // At 50 ms per character, "ABCD" is still being typed when \?mc runs, so the query reports 1.
  Env.MessageSpeed = 50;
  Do(u"\\t,\"ABCD\"\\?mc");
  EXPECT_EQ(R(0), 1);
  EXPECT_EQ(Obj().MessageWait(), TMessageWaitState::mwTextOut);
  // A click offered by the manager finishes the text.
  EXPECT_TRUE(Obj().Click(1, 0, 0));
  // After the click all four characters are written; a second click finds nothing to finish and
  // returns false.
  EXPECT_EQ(W().WordCount(), 4);
  EXPECT_EQ(Obj().MessageWait(), TMessageWaitState::mwIdle);
  EXPECT_FALSE(Obj().Click(1, 0, 0));
  // \mc completes the typing at once, so \?mc then reads 0 and both new characters are counted.
  Do(u"\\t,\"EF\"\\mc\\?mc");
  EXPECT_EQ(R(0), 0);
  EXPECT_EQ(W().WordCount(), 6);
}

TEST_F(MessageCommands, Errors) {
  struct Case {
    const char16_t* Script;
    const char* Key;
  };
  // Index 3 has no picture loaded. A cell at x 12 that is 8 wide runs past the 16 px picture.
  // \glpa alone has no arguments.
  const Case cases[] = {
      {u"\\glpf,0,\"nosuch\"", "script_filenotfound"},
      {u"\\glpa,\"A\",3,0,0,8,8,8,8", "script_glyphadderror"},
      {u"\\glpf,0,\"g\"\\glpa,\"A\",0,12,0,8,8,8,8", "script_glyphadderror"},
      {u"\\glpa", "script_glyphadderror"},
  };
  for (const Case& c : cases) {
    Do(c.Script);
    EXPECT_TRUE(Logged(c.Key)) << U8(c.Script) << "\n" << Run.Errors.Text();
  }
  const int32_t before = W().WordCount();
  // An unfinished expression raises the error flag before \o writes anything, so the character
  // count stays where it was.
  Do(u"\\o,(1+");
  EXPECT_TRUE(Run.Errors.Flag);
  EXPECT_EQ(W().WordCount(), before);
}

TEST_F(MessageCommands, SavedPayloadRoundTrips) {
  // A raised speed and one 100 ms step leave the text partly typed, so the payload carries a
  // window in the middle of typing.
  Env.MessageSpeed = 50;
  Do(u"\\t,\"ABCDEFG\"");
  W().TimeMove(nullptr, ~0u, 100);
  TMemoryStream ss;
  ASSERT_TRUE(Obj().SaveToStream(ss));
  // A fresh object under another name receives the payload, so the checks compare surface and text
  // position, not identity.
  TKelMessageObject copy(u"other", dtMsg, Env.Reader(), &Env.Env);
  ss.Seek(0);
  ASSERT_TRUE(copy.LoadFromStream(ss));
  EXPECT_TRUE(test::SameSurface(copy.Window(), W()));
  EXPECT_EQ(V(copy.Window().MsgData.MesPos), V(W().MsgData.MesPos));
  // Only the first 40 bytes of the payload are supplied, so loading must fail.
  TMemoryStream bad(TBytes(ss.Data().begin(), ss.Data().begin() + 40));
  EXPECT_FALSE(copy.LoadFromStream(bad));
}

}  // namespace
}  // namespace kel
