// The runtime's command line.
//
//   kelbright [--game DIR] [--headless] [--frames N] [--frame-ms MS]
//             [--shot FRAME:FILE.png]... [--input FILE] [--answer yes|no|cancel]
//             [--audio-out FILE.raw] [--version] [-blt]
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Dialogs.h"

namespace kel {

struct TShotRequest {
  int64_t Frame = 0;
  std::string File;
};

struct TCommandLine {
  std::string GameDir;         // empty: the executable's folder
  bool Headless = false;
  std::optional<int64_t> Frames;  // orderly shutdown after this many frames
  int FrameMs = 16;
  std::vector<TShotRequest> Shots;
  std::string InputFile;
  THeadlessAnswer Answer = THeadlessAnswer::haCancel;
  std::string AudioOut;
  bool Version = false;
  bool BltDialog = false;      // "-blt", any letter case
};

// Parses argv[1..]; on failure returns nullopt and sets error to a one-line
// explanation.  "--version" counts only as the first argument.
std::optional<TCommandLine> ParseCommandLine(const std::vector<std::string>& args, std::string& error);

}  // namespace kel
