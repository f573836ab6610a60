// Plain geometric tests, no instance involved. Main thread or any: they touch nothing shared.
#pragma once

// The point inside the triangle (x1, y1), (x2, y2), (x3, y3), by its barycentric weights in double precision: the
// vertex p1 and the edges from it are inside, the far edge from p2 to p3 is not, and a flat triangle holds nothing.
bool Point_InTriangle(double px, double py, double x1, double y1, double x2, double y2, double x3, double y3);
