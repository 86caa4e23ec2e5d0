// Writes a picture of the game as a PNG file (--shot).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kel {

// pixels: width x height values 0xAARRGGBB, rows top to bottom.  The file is
// written through a temporary and rename; false and error on failure.
bool SavePng(const std::filesystem::path& path, int width, int height, const std::vector<uint32_t>& pixels,
             std::string* error = nullptr);

}  // namespace kel
