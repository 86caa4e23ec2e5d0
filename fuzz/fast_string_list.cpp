// fuzz-links: kel_archive
// The name=value table's text loader over arbitrary bytes (any byte-order
// mark, UTF-8, code page 932), then the promises built on it: a save that
// reports success reloads to the same table, the JSON export is one valid
// JSON value, and the batch operations and splitting survive any text.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "archive/FastStringList.h"
#include "archive/JsonLines.h"
#include "archive/TextSplit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> in(data, size);
  kel::TFastStringList list;
  if (!list.LoadFromBytes(in)) return 0;

  kel::TFastStringList copy = list;
  kel::TMemoryStream stream;
  const bool faithful = copy.SaveToStream(&stream);
  stream.Seek(0);
  kel::TFastStringList back;
  if (!back.LoadFromStream(&stream)) std::abort();
  if (faithful) {
    if (back.Count() != list.Count()) std::abort();
    for (int32_t i = 0; i < list.Count(); ++i)
      if (back.Name(i) != list.Name(i) || back.ValueFromIndex(i) != list.ValueFromIndex(i)) std::abort();
  }

  for (const bool oneLine : {false, true}) {
    kel::TJsonLines lines;
    list.SaveToJson(u"  ", u"t", lines, oneLine, false);
    std::u16string doc = u"{";
    for (const auto& l : lines) doc += l + u"\n";
    doc += u"}";
    if (!kel::IsJsonText(doc)) std::abort();
    kel::JsonCompact(lines);
    if (!kel::IsJsonText(u"{" + lines[0] + u"}")) std::abort();
  }

  const std::u16string text = list.Text();
  (void)list.BatchPos(text);
  // Each entry may multiply the text by its value's length: keep it small.
  if (list.Count() <= 2 && text.size() <= 256) (void)list.BatchReplace(text.substr(0, 64));
  (void)list.Extract(text);
  (void)kel::SplitText(u",", text, {.SkipSpaces = true, .CutComment = true});
  list.Sort();
  return 0;
}
