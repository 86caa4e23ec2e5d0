#include "script/ScriptText.h"

#include <string_view>

#include "archive/TextUtil.h"
#include "platform/TextEncoding.h"

namespace kel {

std::u16string DecodeScriptText(std::span<const uint8_t> bytes, bool* hadBom) {
  std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const auto bom = DetectBom(view);
  if (hadBom) *hadBom = bom.has_value();
  if (bom) {
    view.remove_prefix(bom->Length);
    if (bom->Encoding == TTextEncoding::teUtf8) return Utf8ToUtf16(view);
    if (auto text = DecodeText(view, bom->Encoding)) return std::move(*text);
  }
  // Code page 932 keeps ASCII as it is (0x5C is the backslash), so plain
  // ASCII needs no table.
  if (IsAscii(view)) return std::u16string(view.begin(), view.end());
  if (auto text = DecodeText(view, TTextEncoding::teCp932)) return std::move(*text);
  // Without the table: ASCII kept, everything else marked.
  std::u16string out;
  out.reserve(view.size());
  for (char b : view) out.push_back(static_cast<unsigned char>(b) < 0x80 ? char16_t(b) : u'\uFFFD');
  return out;
}

}  // namespace kel
