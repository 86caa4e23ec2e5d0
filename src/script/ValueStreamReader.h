// TValueStreamReader: the reader behind every load of saved variables.
//
// It reads little-endian values and string records from a memory stream,
// starting at the stream's position, through a bounds-checked TBinaryReader,
// and lets object handlers read their own data from the same stream in
// between: a handler gets the stream positioned after what was read so far,
// and reading goes on where the handler stopped.  When reading ends, Commit
// leaves the stream after everything read, Rollback where reading started.
//
// It also collects the lower-cased names of the owned object elements read
// so far: within one block every owned element must name its own object.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "archive/BinaryStream.h"

namespace kel {

class TValueStreamReader {
 public:
  explicit TValueStreamReader(TMemoryStream& ss);
  TValueStreamReader(const TValueStreamReader&) = delete;
  TValueStreamReader& operator=(const TValueStreamReader&) = delete;

  TBinaryReader& Reader() { return FReader; }
  bool Ok() const { return FReader.Ok(); }
  void Fail() { FReader.Fail(); }
  size_t Position() const { return FReader.Position(); }
  size_t Remaining() const { return FReader.Remaining(); }

  // Runs load on the stream at the current position and copies the bytes it
  // consumed into data.  Fails the reader when load answers false or leaves
  // the stream before the current position or past the end.
  bool ReadWith(const std::function<bool(TMemoryStream&)>& load, TBytes& data);
  // Registers the object name of an owned element; false (and the reader
  // failed) when the block already named that object.
  bool AddObjectName(std::u16string_view name);

  // Leaves the stream after everything read.
  void Commit();
  // Leaves the stream where reading started.
  void Rollback();

 private:
  TMemoryStream& FStream;
  size_t FStart;
  TBinaryReader FReader;
  std::unordered_set<std::u16string> FObjectNames;
};

}  // namespace kel
