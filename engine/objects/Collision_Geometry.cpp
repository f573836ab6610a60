#include "objects/Collision_Geometry.h"

bool Point_InTriangle(double px, double py, double x1, double y1, double x2, double y2, double x3, double y3)
{
    const double ex = x2 - x1, ey = y2 - y1;
    const double fx = x3 - x1, fy = y3 - y1;
    const double qx = px - x1, qy = py - y1;
    const double ee = ex * ex + ey * ey, ef = ex * fx + ey * fy, ff = fx * fx + fy * fy;
    const double eq = ex * qx + ey * qy, fq = fx * qx + fy * qy;
    const double inverse = 1 / (ee * ff - ef * ef);
    const double f = (ee * fq - eq * ef) * inverse;
    const double e = (eq * ff - fq * ef) * inverse;
    // A flat triangle divides by zero: each weight is then infinite or NaN, and a sign test or the sum's fails.
    return f >= 0 && e >= 0 && e + f < 1;
}
