#include "archive/SineTable.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>

namespace kel {

namespace {

const std::array<double, 1024>& Table() {
  static const std::array<double, 1024> table = [] {
    std::array<double, 1024> t{};
    for (int32_t k = 0; k < 1024; ++k) t[size_t(k)] = std::sin(k * std::numbers::pi / 512.0);
    return t;
  }();
  return table;
}

}  // namespace

double SineTableAt(double position) {
  if (!std::isfinite(position)) return Table()[0];
  // Positions an int64 holds wrap through it (two's complement "and 1023");
  // larger ones are whole numbers already and wrap through fmod.
  if (position > -9.0e18 && position < 9.0e18)
    return Table()[static_cast<uint64_t>(static_cast<int64_t>(position)) & 1023];
  double k = std::fmod(position, 1024.0);
  if (k < 0) k += 1024.0;
  return Table()[static_cast<size_t>(k) & 1023];
}

double TableSin(double angle) { return SineTableAt(angle * 512.0 / std::numbers::pi); }

double TableCos(double angle) { return SineTableAt(std::trunc(angle * 512.0 / std::numbers::pi) + 256.0); }

}  // namespace kel
