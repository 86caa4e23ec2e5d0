// fuzz-links: kel_script
// A saved interpreter (call stack, reader position, variables, module data)
// over arbitrary bytes.  A refused load must leave the running interpreter
// as it was; an accepted one must run on for a few frames without fault.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/Clock.h"
#include "script/KelScript.h"
#include "script/MemoryScriptFiles.h"

namespace {

using namespace kel;

class TNullErrors final : public IScriptErrorLog {
 public:
  void Write(const std::u16string&) override { FFlag = true; }
  bool ErrorFlag() const override { return FFlag; }
  void Clear() { FFlag = false; }

 private:
  bool FFlag = false;
};

constexpr const char* kScript =
    "@@top\n\\gvar,int,n,a[4,3]\n\\gvar,str,s\n\\var,int,loc\n\\for,n=0,n<5,n++\n\\sub,@@f,self,n,\"x\"\n"
    "\\end\n\\clk,100\n\\stop,@@ev,50\n\\go,@@top\n@@f\n\\case,ParamInt[0]\n\\of,1\n\\wait,20\n\\else\n"
    "\\time,30\n\\end\n\\ret\n@@ev\n\\cal,s=s+\"e\"\n\\ret\n@@reset\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TMemoryScriptFiles files;
  static TNullErrors errors;
  static ManualClock clock;
  static bool ready = false;
  if (!ready) {
    files.Add(u"main.s", std::string_view(kScript));
    ready = true;
  }
  TKelScriptHost host;
  host.Errors = &errors;
  host.Files = &files;
  host.Clock = &clock;
  TKelScript script(u"GameThread", host);
  errors.Clear();
  script.DecodeText(u"\\go,\"@@top\",\"main.s\"");
  script.TimeMove(16, true, true);

  TMemoryStream before;
  if (!script.SaveToStream(before)) abort();
  TMemoryStream input(TBytes(data, data + size));
  if (!script.LoadFromStream(input)) {
    TMemoryStream after;
    if (!script.SaveToStream(after) || after.Data() != before.Data()) abort();
    return 0;
  }
  script.GameData.RunPerFrame = 256;
  for (int i = 0; i < 4 && !errors.ErrorFlag(); ++i) script.TimeMove(16, true, true);
  return 0;
}
