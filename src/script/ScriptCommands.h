// TScriptCommands: the global commands of the script language.
//
// Declarations and variable commands, string commands, regular
// expressions, direct execution, thread requests and timing commands.  The
// interpreter offers every statement that no block, flow or wait command
// took; a command this table does not know goes on to the objects in scope.
//
// "Target" commands (declarations, variable commands, '\exop', '\lexs',
// '\fexs') act on the attached interpreter while the module data's
// SrcTarget is non-zero; '\vget', '\vset' and '\tsub' always do when there
// is one.  Query commands empty ResultInt, ResultStr and ResultObj first.
#pragma once

#include <cstdint>

namespace kel {

class TKelScript;

class TScriptCommands {
 public:
  explicit TScriptCommands(TKelScript& script) : S(script) {}

  // Runs the statement held by the interpreter; false when code is no
  // global command.
  bool Execute(uint32_t code);

 private:
  bool Declare(int scope);
  bool VariableCommand(uint32_t code);
  bool StringCommand(uint32_t code);
  bool RegExpCommand(uint32_t code);
  bool SystemCommand(uint32_t code);
  void Swap();
  void CopyBetween(bool get);

  TKelScript& S;
};

}  // namespace kel
