#include "common/base/CPosition.h"

#include <climits>
#include <cmath>

double RoundCoordinate(double v)
{
    return v >= 0 ? std::trunc(v + 0.5) : std::trunc(v - 0.5);
}

int RoundCoordinateToInt(double v)
{
    // A cast of a value outside the int range would be undefined.
    if (std::isnan(v))
        return 0;
    const double r = RoundCoordinate(v);
    if (r >= double(INT_MAX))
        return INT_MAX;
    if (r <= double(INT_MIN))
        return INT_MIN;
    return static_cast<int>(r);
}
