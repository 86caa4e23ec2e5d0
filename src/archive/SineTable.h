// The shared sine table: 1024 entries over one full turn,
// S[k] = sin(k * pi / 512).  Animation curves, value generators and
// picture waves read it instead of calling sin, so that every machine moves
// pictures by the same amounts.
#pragma once

namespace kel {

// The entry at a table position: trunc(position) wrapped into 0..1023 as
// "and 1023" wraps a two's complement integer; entry 0 when the position
// is not finite.
double SineTableAt(double position);

// Sine and cosine of an angle in radians: S[trunc(angle * 512 / pi) and
// 1023] and the entry a quarter turn on.
double TableSin(double angle);
double TableCos(double angle);

}  // namespace kel
