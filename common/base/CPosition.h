/*
 * Holds coordinates as doubles through arithmetic and rounds them when a caller asks. GetX, GetY
 * and Rounded go through the two free rounding functions, so both classes round alike. The
 * operators build new values from the full-precision members and leave their operands as they
 * were. Points and sizes are separate types with no conversion between them, so one cannot be
 * passed for the other by mistake.
 */
#pragma once
// Two pairs of double coordinates: a point (CPosition) and a size (CExtent), the values that
// typed values of the position and extent kinds hold. Plain values: no allocation, no lock.

// Halves away from zero: 2.5 gives 3, -2.5 gives -3.
double RoundCoordinate(double v);
// The rounded coordinate as a 32-bit integer: clamped to the int range, 0 for not-a-number.
int RoundCoordinateToInt(double v);

class CPosition
{
public:
    CPosition() : x(0), y(0) {}
    CPosition(const CPosition& other) = default;
    CPosition(double x_, double y_) : x(x_), y(y_) {}
    CPosition& operator=(const CPosition& other) = default;

    int GetX() const { return RoundCoordinateToInt(x); }
    int GetY() const { return RoundCoordinateToInt(y); }
    // Stays in doubles, so the int range does not apply: an x of 3e9 remains 3000000000 here,
    // while GetX gives 2147483647.
    CPosition Rounded() const { return CPosition(RoundCoordinate(x), RoundCoordinate(y)); }
    CPosition Translated(double dx, double dy) const { return CPosition(x + dx, y + dy); }

    CPosition operator+(double s) const { return CPosition(x + s, y + s); }
    CPosition operator-(double s) const { return CPosition(x - s, y - s); }
    CPosition operator*(double s) const { return CPosition(x * s, y * s); }
    // A zero divisor is not checked; in IEEE arithmetic it gives an infinity or not-a-number,
    // which GetX later turns into a clamped value or 0.
    CPosition operator/(double s) const { return CPosition(x / s, y / s); }
    CPosition operator+(const CPosition& o) const { return CPosition(x + o.x, y + o.y); }
    CPosition operator-(const CPosition& o) const { return CPosition(x - o.x, y - o.y); }
    CPosition operator*(const CPosition& o) const { return CPosition(x * o.x, y * o.y); }
    CPosition operator/(const CPosition& o) const { return CPosition(x / o.x, y / o.y); }
    // Exact comparison without tolerance: 0.1 + 0.2 differs from 0.3, and a not-a-number
    // coordinate makes a point unequal even to itself.
    bool operator==(const CPosition& o) const { return x == o.x && y == o.y; }
    bool operator!=(const CPosition& o) const { return !(*this == o); }

    double x;
    double y;
};

class CExtent
{
public:
    CExtent() : x(0), y(0) {}
    CExtent(const CExtent& other) = default;
    CExtent(double x_, double y_) : x(x_), y(y_) {}
    CExtent& operator=(const CExtent& other) = default;

    int GetX() const { return RoundCoordinateToInt(x); }
    int GetY() const { return RoundCoordinateToInt(y); }
    CExtent Rounded() const { return CExtent(RoundCoordinate(x), RoundCoordinate(y)); }
    // Either side 0.
    bool IsEmpty() const { return x == 0 || y == 0; }
    // The opposite of IsEmpty, judged on the unrounded sides: a width of 0.3 passes although GetX
    // gives 0, and so does a negative side.
    bool IsValid() const { return x != 0 && y != 0; }

    CExtent operator+(double s) const { return CExtent(x + s, y + s); }
    CExtent operator-(double s) const { return CExtent(x - s, y - s); }
    CExtent operator*(double s) const { return CExtent(x * s, y * s); }
    CExtent operator/(double s) const { return CExtent(x / s, y / s); }
    CExtent operator+(const CExtent& o) const { return CExtent(x + o.x, y + o.y); }
    CExtent operator-(const CExtent& o) const { return CExtent(x - o.x, y - o.y); }
    CExtent operator*(const CExtent& o) const { return CExtent(x * o.x, y * o.y); }
    CExtent operator/(const CExtent& o) const { return CExtent(x / o.x, y / o.y); }
    bool operator==(const CExtent& o) const { return x == o.x && y == o.y; }
    bool operator!=(const CExtent& o) const { return !(*this == o); }

    double x;
    double y;
};
