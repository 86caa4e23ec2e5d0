/*
 * Builds command handlers for the save kinds from small per-command functions held in tables of
 * command codes. Each handler finds the function for a code. For mdat and tdat it picks the target
 * interpreter's memory or temporary stack, and answers 0 at once when that stack is absent. It
 * then wraps the arguments and the stack in a TSaveCall, through which the command reads arguments
 * and answers. File commands go through the interpreter's save calls. Stack commands keep each
 * save as a memory stream entry and work on a copy made by Entry.
 */
#include "scene/SaveCommands.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "scene/CommandCall.h"
#include "scene/CommandTable.h"
#include "save/KelSaveData.h"
#include "save/KelStackSaveData.h"
#include "save/SaveDate.h"
#include "script/KelScript.h"
#include "script/ScriptSyntax.h"

namespace kel {

namespace {

// The compression mode used when argument 3 is blank, and always for "sdat" saves.
constexpr int32_t kDefaultCompress = 2;

// One save command: its arguments and the interpreter it saves or loads.
class TSaveCall : public TCommandCall {
 public:
  TSaveCall(TKelScript& s, const std::vector<std::u16string>& args, TKelStackSaveData* stack)
      : TCommandCall(s, args), T(s.Target()), Stack(stack) {}

  // The interpreter the statement targets, which can differ from the calling thread S.
  TKelScript& T;
  TKelStackSaveData* Stack;  // "mdat" / "tdat": the stack (null: none)

  void Result(bool ok) { Answer({ok ? 1 : 0}); }
  // The date parts (year .. second, and the milliseconds when ms) and the
  // eight texts of a container's header.
  void AnswerHeader(const TKelSaveData& d, bool ms) {
    // "dat" headers answer seven values with milliseconds, stack headers six without; the texts
    // follow as result strings 0 to SaveTextCount - 1.
    const TSaveDateParts p = DecodeSaveDate(d.Hed.Date);
    if (ms)
      Answer({p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second, p.Millisecond});
    else
      Answer({p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second});
    for (size_t i = 0; i < SaveTextCount; ++i) S.SetResultStr(int32_t(i), d.FSaveText[i]);
  }
  // The entry named by argument 1 as a fresh stream at its start, or null.
  std::unique_ptr<TMemoryStream> Entry(const std::u16string& name) const {
    if (!Stack) return nullptr;
    const int32_t i = Stack->Search(name);
    // A name found with no data behind it counts as absent.
    if (i < 0 || !Stack->Item(i).data) return nullptr;
    auto copy = std::make_unique<TMemoryStream>();
    // Copying the bytes keeps the stack's own entry untouched, whatever the caller reads from or
    // does to the copy.
    copy->Data() = Stack->Item(i).data->Data();
    return copy;
  }
};

using TSaveCommand = void (*)(TSaveCall&);

// ============================================================ "dat"

void DatSave(TSaveCall& c) {
  const std::u16string file = c.Str(1);
  const int32_t flags = c.Int(2, 0), mode = c.Int(3, kDefaultCompress);
  // An empty name fails before any save is tried; the null stream makes the save go to the file.
  c.Result(!file.empty() && c.T.GameDataSave(file, mode, nullptr, flags));
}

void DatLoad(TSaveCall& c) {
  const std::u16string file = c.Str(1);
  // The load replaces this object with the others: nothing of it is used
  // afterwards.
  const bool ok = !file.empty() && c.T.GameDataLoad(file, nullptr);
  c.Result(ok);
}

void DatExists(TSaveCall& c) { c.Result(c.T.GameDataExists(c.Str(1))); }

void DatChangeTexts(TSaveCall& c) {
  const auto path = c.T.SaveFilePath(c.Str(1));
  TKelSaveData d = c.T.SaveContainer();
  // A name that gives no path fails without loading anything.
  bool ok = path && d.Load(*path, true, true, true);
  if (ok) {
    // Every text is rewritten: an omitted argument clears its text, so giving only arguments 2 and
    // 3 sets texts 0 and 1 and empties the rest.
    for (size_t i = 0; i < SaveTextCount; ++i) d.FSaveText[i] = c.Given(i + 2) ? c.Str(i + 2) : u"";
    ok = d.KeepSave(*path);
  }
  c.Result(ok);
}

void DatDelete(TSaveCall& c) { c.Result(c.T.GameDataDelete(c.Str(1))); }

void DatCopy(TSaveCall& c) {
  const std::u16string a = c.Str(1), b = c.Str(2);
  c.Result(!a.empty() && !b.empty() && c.T.GameDataCopy(a, b));
}

void DatHeader(TSaveCall& c) {
  const auto path = c.T.SaveFilePath(c.Str(1));
  TKelSaveData d = c.T.SaveContainer();
  // A missing or unreadable save answers an empty list.
  if (path && d.Load(*path, true, false, false))
    c.AnswerHeader(d, true);
  else
    c.Answer({});
}

// The "?" forms share their handlers, so "?g" and "g" behave the same, as do "?gd" and "gd".
constexpr TCommandEntry<TSaveCommand> kDatCommands[] = {
    {CommandCodeOf("s"), DatSave},    {CommandCodeOf("l"), DatLoad},          {CommandCodeOf("g"), DatExists},
    {CommandCodeOf("?g"), DatExists}, {CommandCodeOf("c"), DatChangeTexts},   {CommandCodeOf("d"), DatDelete},
    {CommandCodeOf("cp"), DatCopy},   {CommandCodeOf("gd"), DatHeader},       {CommandCodeOf("?gd"), DatHeader},
};

// ============================================================ "sdat"

void SDatSave(TSaveCall& c) { c.Result(c.T.SystemDataSave(c.Str(1), kDefaultCompress)); }
void SDatLoad(TSaveCall& c) { c.Result(c.T.SystemDataLoad(c.Str(1))); }

// With no argument it tests the default system data file.
void SDatExists(TSaveCall& c) { c.Result(c.T.SaveFileExists(c.Given(1) ? c.Str(1) : u"SystemData.dat")); }

// The file goes whatever it holds (a name is needed).
void SDatDelete(TSaveCall& c) { c.Result(c.T.GameDataDelete(c.Str(1))); }

void SDatInit(TSaveCall& c) {
  // Resets the system values in memory only; no file is written.
  c.T.SC.SystemValue().Init();
  c.Result(true);
}

constexpr TCommandEntry<TSaveCommand> kSDatCommands[] = {
    {CommandCodeOf("s"), SDatSave},    {CommandCodeOf("l"), SDatLoad},    {CommandCodeOf("g"), SDatExists},
    {CommandCodeOf("?g"), SDatExists}, {CommandCodeOf("d"), SDatDelete}, {CommandCodeOf("i"), SDatInit},
};

// ============================================================ "mdat", "tdat"

void StackInit(TSaveCall& c) {
  // Stack is never null in any stack command: the handler answers 0 and returns before building a
  // call when the stack is missing.
  c.Stack->Init();
  c.Result(true);
}

void StackSave(TSaveCall& c) {
  const std::u16string name = c.Str(1);
  // An entry never holds the memory save stack: each one would carry all
  // the earlier ones, and the stack would double with every save.
  const int32_t flags = c.Int(2, 0) | 1, mode = c.Int(3, kDefaultCompress);
  // The flags already have bit 0 forced on, so argument 2 of 4 becomes 5. The save goes into ms,
  // not a file, and is then stored on the stack under name.
  TMemoryStream ms;
  // Success only when the save was made and stored.
  c.Result(!name.empty() && c.T.GameDataSave(name, mode, &ms, flags) && c.Stack->Add(name, ms));
}

void StackLoad(TSaveCall& c) {
  std::unique_ptr<TMemoryStream> entry = c.Entry(c.Str(1));
  if (!entry) {
    c.Result(false);
    return;
  }
  // The entry holds no memory save stack: the stack as it is now stays,
  // every entry in it, whatever the load does.
  TKelStackSaveData* live = c.T.StackSave();
  // The live stack is swapped out before the load and swapped back after it. Whatever the load
  // leaves in the live stack is dropped, and this happens on failure too.
  TKelStackSaveData kept;
  if (live) kept.Swap(*live);
  // The load reads the copied entry stream, not a file.
  const bool ok = c.T.GameDataLoad(c.Str(1), entry.get());
  if (live) live->Swap(kept);
  c.Result(ok);
}

void StackExists(TSaveCall& c) { c.Result(c.Stack->Search(c.Str(1)) >= 0); }

void StackChangeTexts(TSaveCall& c) {
  const std::u16string name = c.Str(1);
  std::unique_ptr<TMemoryStream> entry = c.Entry(name);
  TKelSaveData d = c.T.SaveContainer();
  bool ok = entry && d.Load(entry.get(), true, true, true);
  if (ok) {
    for (size_t i = 0; i < SaveTextCount; ++i)
      if (c.Given(i + 2)) d.FSaveText[i] = c.Str(i + 2);
    TMemoryStream out;
    // The rewritten save is stored back under the same name.
    ok = d.KeepSave(&out) && c.Stack->Add(name, out);
  }
  c.Result(ok);
}

void StackDelete(TSaveCall& c) { c.Result(c.Stack->Delete(c.Str(1))); }

void StackCopy(TSaveCall& c) {
  const std::u16string to = c.Str(2);
  std::unique_ptr<TMemoryStream> entry = c.Entry(c.Str(1));
  // The source entry stays; an empty target name fails.
  c.Result(entry && !to.empty() && c.Stack->Add(to, *entry));
}

void StackHeader(TSaveCall& c) {
  std::unique_ptr<TMemoryStream> entry = c.Entry(c.Str(1));
  TKelSaveData d = c.T.SaveContainer();
  if (entry && d.Load(entry.get(), true, false, false))
    c.AnswerHeader(d, false);
  else
    c.Answer({});
}

void StackLimit(TSaveCall& c) {
  c.Stack->SetLimit(c.Int(1));
  // Setting the limit alone is not enough: the refresh applies it to the entries already stored.
  c.Stack->RefreshLimit();
  c.Result(true);
}

void StackQueryLimit(TSaveCall& c) { c.Answer({c.Stack->SaveData.Limit}); }

constexpr TCommandEntry<TSaveCommand> kStackCommands[] = {
    {CommandCodeOf("i"), StackInit},        {CommandCodeOf("s"), StackSave},
    {CommandCodeOf("l"), StackLoad},        {CommandCodeOf("g"), StackExists},
    {CommandCodeOf("?g"), StackExists},     {CommandCodeOf("c"), StackChangeTexts},
    {CommandCodeOf("d"), StackDelete},      {CommandCodeOf("cp"), StackCopy},
    {CommandCodeOf("gd"), StackHeader},     {CommandCodeOf("?gd"), StackHeader},
    {CommandCodeOf("lim"), StackLimit},     {CommandCodeOf("?lim"), StackQueryLimit},
};

static_assert(UniqueCommandCodes(kDatCommands), "two dat commands share a command code");
static_assert(UniqueCommandCodes(kSDatCommands), "two sdat commands share a command code");
static_assert(UniqueCommandCodes(kStackCommands), "two save-stack commands share a command code");

template <size_t N>
TKelObjectCommandHandler MakeHandler(const TCommandEntry<TSaveCommand> (&entries)[N]) {
  // The table sits behind a shared pointer, so every copy of the handler uses the one table.
  return [table = std::make_shared<TCommandTable<TSaveCommand, N>>(entries)](
             TKelScript& thread, uint32_t code, const std::vector<std::u16string>& args, TKelObjectDataCustom& obj) {
    const TSaveCommand run = table->Find(code);
    if (!run) return false;
    TKelStackSaveData* stack = nullptr;
    // Only mdat and tdat act on a stack; "dat" and "sdat" calls carry null.
    if (obj.DataType() == dtMDat || obj.DataType() == dtTDat) {
      TKelScript& t = thread.Target();
      stack = obj.DataType() == dtMDat ? t.StackSave() : t.TempStackSave();
      if (!stack) {
        // No stack to act on: nothing is stored, nothing found.
        TCommandCall(thread, args).Answer({0});
        return true;
      }
    }
    TSaveCall call(thread, args, stack);
    run(call);
    return true;
  };
}

}  // namespace

void RegisterSaveCommands(TKelObjectManager& manager) {
  // "dat" and "sdat" are registered by kind. mdat and tdat share one command set whose handler
  // picks the stack from the object's kind.
  manager.SetKindCommands(dtDat, MakeHandler(kDatCommands));
  manager.SetKindCommands(dtSDat, MakeHandler(kSDatCommands));
  manager.SetCommandSet(TKelCommandSet::csSaveStack, MakeHandler(kStackCommands));
}

}  // namespace kel
