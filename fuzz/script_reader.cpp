// fuzz-links: kel_script
// The script reader over arbitrary files: the input is cut at lines
// "#FILE" into up to four script files that may include each other, and a
// part after "#RULES" holds replacement rules, one "type|search|replace" a
// line.  The reader loads the first file, goes to every label and reads
// every statement; a save of the position taken half way must restore the
// same next statement in a fresh reader.  The raw input is also offered as
// a saved reader record.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "archive/TextUtil.h"
#include "script/KelReader.h"
#include "script/MemoryScriptFiles.h"

namespace {

using namespace kel;

constexpr int kMaxStatements = 200000;

void AddRules(TKelReader& reader, std::string_view rules) {
  size_t pos = 0;
  int count = 0;
  while (pos < rules.size() && count++ < 16) {
    size_t end = rules.find('\n', pos);
    if (end == std::string_view::npos) end = rules.size();
    const std::string_view line = rules.substr(pos, end - pos);
    pos = end + 1;
    const size_t a = line.find('|');
    if (a == std::string_view::npos || a == 0) continue;
    const size_t b = line.find('|', a + 1);
    const std::string_view search = line.substr(a + 1, b == std::string_view::npos ? std::string_view::npos : b - a - 1);
    const std::string_view replace = b == std::string_view::npos ? std::string_view() : line.substr(b + 1);
    reader.AddReplace(Utf8ToUtf16(search), Utf8ToUtf16(replace), line[0] - '0');
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  std::string_view scripts = in, rules;
  if (const size_t r = in.find("#RULES\n"); r != std::string_view::npos) {
    scripts = in.substr(0, r);
    rules = in.substr(r + 7);
  }

  TMemoryScriptFiles files;
  const char16_t* names[] = {u"a.s", u"b.s", u"dir\\c.s", u"dir\\d.s"};
  for (int i = 0; i < 4; ++i) {
    const size_t cut = scripts.find("#FILE\n");
    files.Add(names[i], scripts.substr(0, cut));
    if (cut == std::string_view::npos) break;
    scripts.remove_prefix(cut + 6);
  }

  TKelReader reader(&files);
  AddRules(reader, rules);
  reader.SetExceptText(u"\\t,");
  reader.SetNoWordLineText(u"\\n");
  if (!reader.LoadScriptFile(u"a.s", false)) return 0;

  // Every label, then from the top of the buffer to the end.
  const std::vector<TLabelData> labels = reader.LabelData();
  int budget = kMaxStatements;
  for (size_t i = 0; i < labels.size() && i < 64; ++i) {
    if (!reader.GoPosition(labels[i].Name, 0, 0)) std::abort();
    for (int k = 0; k < 64 && !reader.IsEOF() && budget-- > 0; ++k) (void)reader.ReadFunction(k & 1);
  }
  if (!reader.LoadScriptFile(u"a.s", true)) std::abort();  // the same files load again
  std::vector<std::u16string> statements;
  while (!reader.IsEOF() && budget-- > 0) statements.push_back(reader.ReadFunction(false));

  // Save half way, restore into a fresh reader.
  if (!labels.empty() && reader.Go(u"self", labels[0].Name)) {
    std::vector<std::u16string> before;
    for (int k = 0; k < 8 && !reader.IsEOF(); ++k) before.push_back(reader.ReadFunction(false));
    TMemoryStream ss;
    if (reader.SaveToStream(&ss)) {
      TKelReader fresh(&files);
      ss.Seek(0);
      if (fresh.LoadFromStream(&ss)) {
        for (int k = 0; k < 16 && !reader.IsEOF(); ++k)
          if (reader.ReadFunction(false) != fresh.ReadFunction(false)) std::abort();
      }
    }
  }

  TMemoryStream raw(TBytes(data, data + size));
  TKelReader other(&files);
  (void)other.LoadFromStream(&raw);
  for (int k = 0; k < 64 && !other.IsEOF(); ++k) (void)other.ReadFunction(false);
  return 0;
}
