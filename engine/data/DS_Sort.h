// Sorting for the data structures: the order is worked out on an array of positions and applied in one move at
// the end. A comparison that is not a strict weak order (values that cannot be compared, NaN) only gives some
// order, never a walk out of bounds, and a script error raised by a comparison leaves the values as they were.
// Equal values keep their order. Main thread only.
#pragma once

#include "core/RValue.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <vector>

// The positions 0 .. count-1 sorted by less(position a, position b).
template <typename Less>
std::vector<int32_t> DS_SortedOrder(int32_t count, Less less)
{
    std::vector<int32_t> order(size_t(std::max(count, 0)));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), less);
    return order;
}

// Rearranges the values so that value i is the one that was at order[i]; values move as they are (no reference
// is taken or released).
inline void DS_ApplyOrder(RValue* values, const std::vector<int32_t>& order)
{
    std::vector<RValue> moved(order.size());
    std::memcpy(static_cast<void*>(moved.data()), values, order.size() * sizeof(RValue));
    for (size_t i = 0; i < order.size(); ++i)
        std::memcpy(static_cast<void*>(&values[i]), &moved[size_t(order[i])], sizeof(RValue));
}
