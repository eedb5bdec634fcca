/*
 * Settles empty ranges first, so the division never sees a zero maximum.
 */
#include "SectorFraction.h"

namespace SectorFraction {

bool Compute(unsigned int value, int minimum, int maximum, float* fraction)
{
    // A negative bound wraps: a minimum of -1 becomes 4294967295, so nearly every value gives 0.
    const auto low = static_cast<unsigned int>(minimum);
    const auto high = static_cast<unsigned int>(maximum);
    if (high == low || high == 0) {
        *fraction = 1;
        return false;
    }
    if (value < low)
        *fraction = 0;
    else if (value > high)
        *fraction = 1;
    else
        *fraction = float(double(value) / double(high));
    return true;
}

} // namespace SectorFraction
