#pragma once

// A position in bitmap or control pixels, or a 2-D direction: X to the right, Y down.
// Only the two coordinates live here; the point arithmetic belongs to the algebra unit.
struct RvFPoint
{
    double X = 0.0;
    double Y = 0.0;
};
