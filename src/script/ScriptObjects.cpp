/*
 * Lets scripts create objects and address them by name. The table accepts only the engine's
 * service kinds and, having no commands for any kind, answers every statement to an existing
 * object with an unknown-command result. CommandScope walks a routine's scope names and turns each
 * Command result into a report call.
 */
#include "script/ScriptObjects.h"

#include <algorithm>
#include <array>

#include "archive/TextUtil.h"

namespace kel {

namespace {
// The engine's service kinds.  They are created for every interpreter (the
// built-in variables) and act on the engine as a whole.
constexpr std::array<std::u16string_view, 28> kServiceKinds = {
    u"sys", u"dat", u"sdat", u"snd",  u"dsnd", u"eff",  u"scsr", u"csr",  u"log",     u"cam",
    u"camex", u"rep", u"path", u"mdat", u"tdat", u"slog", u"flog", u"math", u"cfg",   u"misc",
    u"inp", u"skey", u"clip", u"dlgs", u"reg",  u"twitter", u"ext", u"llog"};
}  // namespace

bool TScriptObjectTable::Create(const std::u16string& className, const std::u16string& name) {
  // Only the kind is lower-cased, so "SYS" is accepted and stored as "sys"; the name is kept as
  // given.
  const std::u16string kind = LowerAscii(className);
  if (std::find(kServiceKinds.begin(), kServiceKinds.end(), kind) == kServiceKinds.end()) return false;
  // emplace leaves an existing entry untouched and returns false for a name already in use.
  return FObjects.emplace(name, kind).second;
}

void IScriptObjects::CommandScope(TKelScript& thread, std::span<const std::u16string> scope,
                                  std::u16string_view line, uint32_t code, const std::vector<std::u16string>& args,
                                  const TScriptObjectReport& report) {
  const std::u16string word = args.empty() ? std::u16string() : args[0];
  if (scope.empty() || scope[0].empty()) {
    report("script_undefinedfunction1", word);
    report("script_unscopeobject", std::u16string(line));
    return;
  }
  for (const std::u16string& name : scope) {
    // The first empty name ends the scope; names after it are never offered the statement.
    if (name.empty()) break;
    std::u16string type;
    switch (Command(thread, name, code, args, type)) {
      case TObjectCommandResult::ocHandled: break;
      case TObjectCommandResult::ocNoObject: report("script_undefinedobject", name); break;
      case TObjectCommandResult::ocUnknownCommand:
        // For example, the command word "play" sent to an object of kind "snd" reports
        // "play(snd)".
        report("script_undefinedfunction1", word + u"(" + type + u")");
        break;
    }
  }
}

TObjectCommandResult TScriptObjectTable::Command(TKelScript&, const std::u16string& name, uint32_t,
                                                 const std::vector<std::u16string>&, std::u16string& typeName) {
  const auto it = FObjects.find(name);
  if (it == FObjects.end()) return TObjectCommandResult::ocNoObject;
  typeName = it->second;
  return TObjectCommandResult::ocUnknownCommand;
}

}  // namespace kel
