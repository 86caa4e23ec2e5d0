// A scripted stand-in for an interpreter: records what the system object
// asks of it and raises the requests a test sets up.
#pragma once

#include <string>
#include <vector>

#include "script/ScriptThread.h"

namespace kel::test {

// Implements IScriptThread with public fields that tests set before a tick and inspect after it.
// Most methods either append to Calls or bump a counter, and the getters return fields as they
// were set.
class FakeScriptThread : public IScriptThread {
 public:
  // Everything the system object did to this interpreter, in order.
  std::vector<std::u16string> Calls;
  // Lines handed to Decode.
  std::vector<std::u16string> Decoded;
  // Labels that RunFunction finds.
  std::vector<std::u16string> Functions;
  // Lines added through ConsoleAdd. ConsoleText joins them and ends each line with "\n", and
  // ConsoleClear empties them.
  std::vector<std::u16string> Console;

  // The request raised by the next TimeMove (then kept until Init or the
  // next TimeMove, like the interpreter's own request field).
  uint8_t NextRequest = seNone;
  // Request and RequestStr are what ErrorCode and ErrorStr report. Each TimeMove overwrites them
  // with the pending values and clears the pending ones, so a set-up request is raised by exactly
  // one tick.
  std::u16string NextRequestStr;
  uint8_t Request = seNone;
  std::u16string RequestStr;

  TScriptPlayMode Mode = spNormal;
  bool Eof = false;
  std::u16string CloseLabel, MinimizeLabel, UnMinimizeLabel, CloseSaveName;
  bool SaveResult = true;
  std::vector<std::u16string> Saves;
  bool LoadResult = true;
  std::vector<std::u16string> Loads;
  bool SceneReturnAllowed = false;
  std::u16string CursorMotion;
  std::u16string AtFile, AtLabel;
  // Counts of calls. Refreshes is never reset, so BltPending stays true after the first
  // AllRefresh.
  int TimeMoves = 0, Draws = 0, Refreshes = 0, Inits = 0, Blts = 0;
  int LastTT = 0;

  void Init() override {
    ++Inits;
    Request = seNone;
    RequestStr.clear();
    Calls.push_back(u"Init");
  }
  void Decode(const std::u16string& line) override {
    Decoded.push_back(line);
    Calls.push_back(u"Decode:" + line);
  }
  bool RunFunction(const std::u16string& label) override {
    // Returns true and records the call only for labels listed in Functions.
    for (const auto& f : Functions)
      if (f == label) {
        Calls.push_back(u"Run:" + label);
        return true;
      }
    return false;
  }
  // tt is kept in LastTT for the test to read; the two flags are ignored.
  void TimeMove(int tt, bool, bool) override {
    ++TimeMoves;
    LastTT = tt;
    Request = NextRequest;
    RequestStr = NextRequestStr;
    NextRequest = seNone;
    NextRequestStr.clear();
  }
  void Draw(bool, bool, int, int, bool) override { ++Draws; }
  void AllRefresh() override { ++Refreshes; }
  bool BltPending(bool allRefresh) const override { return allRefresh || Refreshes > 0; }
  // Hands over four rows of four opaque black pixels, whatever size the caller expects.
  void BltToCallBack(const std::function<void(int32_t, const uint32_t*, int32_t)>& row, bool) override {
    const uint32_t black[4] = {0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000};
    for (int32_t y = 0; y < 4; ++y) row(y, black, 4);
    ++Blts;
  }
  uint8_t ErrorCode() const override { return Request; }
  std::u16string ErrorStr() const override { return RequestStr; }
  TScriptPlayMode PlayMode() const override { return Mode; }
  void SetPlayMode(TScriptPlayMode mode) override { Mode = mode; }
  void ResetPlayMode() override { Mode = spNormal; }
  bool IsEOF() const override { return Eof; }
  // Both positions are fixed values.
  TScriptPosition LoadPosition() const override { return {u"StartUp.s", u"1", u"@@top"}; }
  TScriptPosition NowPosition() const override { return {u"StartUp.s", u"7", u"\\wait"}; }
  // AtFile and AtLabel start empty, so by default this is true only for an empty file and label.
  bool IsAt(const std::u16string& file, const std::u16string& label) const override {
    return file == AtFile && label == AtLabel;
  }
  std::u16string OnCloseEventLabel() const override { return CloseLabel; }
  std::u16string OnMinimizeEventLabel() const override { return MinimizeLabel; }
  std::u16string OnUnMinimizeEventLabel() const override { return UnMinimizeLabel; }
  std::u16string CloseSaveFilename() const override { return CloseSaveName; }
  bool GameDataSave(const std::u16string& filename, int mode) override {
    // Recorded as "filename#mode". The mode becomes one character counted from '0', so only 0 to 9
    // come out as a digit.
    Saves.push_back(filename + u"#" + char16_t(u'0' + mode));
    return SaveResult;
  }
  bool GameDataLoad(const std::u16string& filename) override {
    Loads.push_back(filename);
    return LoadResult;
  }
  // Returns SceneReturnAllowed; SceneReturn itself only records the call.
  bool CheckSceneReturn() override { return SceneReturnAllowed; }
  void SceneReturn() override { Calls.push_back(u"SceneReturn"); }
  void SetNoTime() override { Calls.push_back(u"SetNoTime"); }
  void SetSystemCursorMotion(const std::u16string& motion) override { CursorMotion = motion; }
  void ScreenChangeBegin() override {}
  void ScreenChangeEnd() override {}
  void DebugRefresh() override { Calls.push_back(u"DebugRefresh"); }
  void ConsoleClear() override { Console.clear(); }
  void ConsoleAdd(const std::u16string& line) override { Console.push_back(line); }
  std::u16string ConsoleText() const override {
    std::u16string t;
    for (const auto& l : Console) t += l + u"\n";
    return t;
  }
};

}  // namespace kel::test
