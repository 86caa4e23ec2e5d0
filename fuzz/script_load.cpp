// fuzz-links: kel_script
// A saved interpreter (call stack, reader position, variables, module data)
// over damaged bytes.  A refused load must leave the running interpreter
// as it was; an accepted one must run on for a few frames without fault.
#include <cstdint>
#include <algorithm>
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

// The input either is a saved interpreter as it is (first byte odd) or
// edits a valid save taken in the middle of a call and a wait (first byte
// even): the next two bytes cut it to a length, and every three bytes after
// that set the byte at a position.  Edits reach the deeper parts of the
// format, which raw bytes rarely get past the first counts to.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TMemoryScriptFiles files;
  static TNullErrors errors;
  static ManualClock clock;
  static TBytes valid;
  static bool ready = false;
  TKelScriptHost host;
  host.Errors = &errors;
  host.Files = &files;
  host.Clock = &clock;
  if (!ready) {
    files.Add(u"main.s", std::string_view(kScript));
    TKelScript first(u"GameThread", host);
    first.DecodeText(u"\\go,\"@@top\",\"main.s\"");
    for (int i = 0; i < 3; ++i) first.TimeMove(16, true, true);
    TMemoryStream ss;
    if (!first.SaveToStream(ss)) abort();
    valid = ss.Data();
    ready = true;
  }
  TBytes input;
  if (size > 0 && (data[0] & 1) == 0) {
    input = valid;
    if (size >= 3) input.resize(std::min(input.size(), (size_t(data[1]) << 8 | data[2]) % (valid.size() + 1)));
    for (size_t i = 3; i + 2 < size && !input.empty(); i += 3)
      input[(size_t(data[i]) << 8 | data[i + 1]) % input.size()] = data[i + 2];
  } else if (size > 0) {
    input.assign(data + 1, data + size);
  }

  TKelScript script(u"GameThread", host);
  errors.Clear();
  script.DecodeText(u"\\go,\"@@top\",\"main.s\"");
  script.TimeMove(16, true, true);

  TMemoryStream before;
  if (!script.SaveToStream(before)) abort();
  TMemoryStream loaded(std::move(input));
  if (!script.LoadFromStream(loaded)) {
    TMemoryStream after;
    if (!script.SaveToStream(after) || after.Data() != before.Data()) abort();
    return 0;
  }
  script.GameData.RunPerFrame = 256;
  for (int i = 0; i < 4 && !errors.ErrorFlag(); ++i) script.TimeMove(16, true, true);
  return 0;
}
