#pragma once

#include <functional>

namespace ZQExtension {

// The desktop's logical DPI, read once per process; 96 while it cannot be read.
float GetSystemDpi();
// The DPI divided by 96, read once per process; 1.0 while it cannot be read. Values below 1
// are returned as they are: the caller clamps.
double GetSystemScaleFactor();
// Fills the caches from a measurement already taken, when they are still empty.
void SeedSystemDpi(double dpi);

// Tests only: where the DPI comes from (0 or less: unknown); also empties both caches.
void SetDpiSourceForTest(std::function<double()> source);

} // namespace ZQExtension
