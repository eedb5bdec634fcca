#pragma once

// How far a sector overlay has turned for a value, shared by both overlays.
namespace SectorFraction {

// The value, minimum and maximum are compared as unsigned numbers and the minimum is not
// subtracted: below the minimum gives 0, above the maximum 1, otherwise value / maximum.
// An empty range (equal ends, or a maximum of 0) gives 1. Returns false for an empty range,
// which callers leave for the next repaint, true otherwise.
bool Compute(unsigned int value, int minimum, int maximum, float* fraction);

} // namespace SectorFraction
