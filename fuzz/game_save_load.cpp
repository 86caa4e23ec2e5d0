// fuzz-links: kel_script
// The interpreter's part of a game save (call stack, reader position,
// variables, module data, event labels, the memory save stack, save
// texts): any input either loads or is refused with the interpreter exactly
// as it was; a loaded state saved again loads back.  The input damages a
// valid save (cut short or bytes changed) or, with a first byte of 0xFF, is
// read as is.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "SaveFuzz.h"
#include "platform/Clock.h"
#include "save/KelStackSaveData.h"
#include "script/KelScript.h"
#include "script/MemoryScriptFiles.h"

namespace {

constexpr auto Check = kel::fuzz::CheckSave;

class TQuietLog final : public kel::IScriptErrorLog {
 public:
  void Write(const std::u16string&) override { Flag = true; }
  void Warn(const std::u16string&) override {}
  bool ErrorFlag() const override { return Flag; }
  bool Flag = false;
};

struct TGame {
  kel::TMemoryScriptFiles Files;
  TQuietLog Errors;
  kel::ManualClock Clock{1000, kel::ManualClock::SleepMode::Advance};
  kel::TScriptShared Shared;
  kel::TKelStackSaveData Stack;
  std::unique_ptr<kel::TKelScript> S;

  TGame() {
    kel::TKelScriptHost host;
    host.Errors = &Errors;
    host.Files = &Files;
    host.Clock = &Clock;
    host.Shared = &Shared;
    host.StackSave = &Stack;
    Files.Add(u"main.s",
              "\xEF\xBB\xBF@@top\r\n\\gvar,int,a,b[4]\r\n\\gvar,str,s\r\n\\cal,a=5,b[2]=7\r\n\\cal,s=\"text\"\r\n"
              "\\sub,@@f\r\n\\for\r\n\\wait,1000\r\n\\end\r\n@@f\r\n\\var,int,l\r\n\\wait,500\r\n\\ret\r\n");
    S = std::make_unique<kel::TKelScript>(u"GameThread", host);
    S->DecodeText(u"\\go,\"@@top\",\"main.s\"");
    Clock.Advance(16);
    S->TimeMove(16, true, true);
    Stack.Add(u"point", kel::TMemoryStream(kel::TBytes(40, 3)));
    S->SaveText[0] = u"Chapter \U0001F600";
  }

  kel::TBytes Saved() {
    kel::TMemoryStream ms;
    Check(S->SaveToStream(ms));
    return ms.Data();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TGame game;
  static const kel::TBytes valid = game.Saved();
  kel::TBytes blob;
  if (size > 0 && data[0] == 0xFF) {
    blob.assign(data + 1, data + size);
  } else {
    blob = valid;
    kel::fuzz::DamageSave(blob, data, size);
  }
  kel::TMemoryStream ms(blob);
  if (!game.S->LoadFromStream(ms)) {
    // Refused: the interpreter is as it was.
    Check(game.Saved() == valid);
    return 0;
  }
  // Loaded: it saves and loads again, then goes back to the valid state.
  kel::TMemoryStream again(game.Saved());
  Check(game.S->LoadFromStream(again));
  kel::TMemoryStream back(valid);
  Check(game.S->LoadFromStream(back));
  Check(game.Saved() == valid);
  return 0;
}
