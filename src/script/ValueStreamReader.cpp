/*
 * Reads saved variables from a memory stream through a bounds-checked reader, lets handlers read
 * from the same stream in between, and records each owned object name once, lower-cased in ASCII;
 * Commit or Rollback then places the stream.
 */
#include "script/ValueStreamReader.h"

#include "archive/TextUtil.h"

namespace kel {

TValueStreamReader::TValueStreamReader(TMemoryStream& ss)
    : FStream(ss), FStart(ss.Position()), FReader(ss.View()) {
  // A start position past the data fails the reader at once, so ReadWith and every later read
  // answer false.
  if (!FReader.Seek(FStart)) FReader.Fail();
}

bool TValueStreamReader::ReadWith(const std::function<bool(TMemoryStream&)>& load, TBytes& data) {
  data.clear();
  if (!FReader.Ok()) return false;
  const size_t start = FReader.Position();
  FStream.Seek(start);
  const bool ok = load(FStream);
  const size_t end = FStream.Position();
  // The handler may have written to the stream and moved its buffer: the
  // reader starts over on the current data.
  FReader = TBinaryReader(FStream.View());
  if (!ok || end < start || end > FStream.Size() || !FReader.Seek(end)) {
    FReader.Fail();
    return false;
  }
  const auto bytes = FStream.View().subspan(start, end - start);
  data.assign(bytes.begin(), bytes.end());
  return true;
}

bool TValueStreamReader::AddObjectName(std::u16string_view name) {
  if (FObjectNames.insert(LowerAscii(name)).second) return true;
  FReader.Fail();
  return false;
}

void TValueStreamReader::Commit() { FStream.Seek(FReader.Position()); }

void TValueStreamReader::Rollback() { FStream.Seek(FStart); }

}  // namespace kel
