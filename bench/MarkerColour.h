#pragma once

// The bench pictures' marker colour as the screen shows it.

namespace bench {

// Within a few steps per channel: the marker goes through lossy compression and scaling.
inline bool Near(unsigned long A, unsigned long B) {
  for (int Shift = 0; Shift < 24; Shift += 8) {
    const long Difference =
        static_cast<long>((A >> Shift) & 0xFF) - static_cast<long>((B >> Shift) & 0xFF);
    if (Difference < -24 || Difference > 24) return false;
  }
  return true;
}

}  // namespace bench
