/*
 * Sorts an array in place, by the built-in value order or by a script function, and shuffles a
 * range either into a new array or in place. Both kinds of sort go through SortValues, which
 * copies the values, lets MergeOrder arrange their positions and then writes them back. A
 * comparing script therefore never meets a half-sorted array. Both shuffles end in Array_Shuffle,
 * which swaps random pairs.
 */
#include "script/Array_Sort.h"

#include "core/RValue.h"
#include "core/RValue_Compare.h"
#include "core/RValue_Local.h"
#include "core/Random.h"
#include "core/RefArray.h"
#include "script/Array_Build.h"
#include "script/Array_Range.h"
#include "script/Builtin_Args.h"
#include "script/Code_Method.h"

#include <algorithm>
#include <memory>
#include <numeric>
#include <vector>

namespace {

void Array_SortWith(RefArray* array, const SortContext& context);
void Array_SortByOrder(RefArray* array, bool ascending);
void Array_Shuffle(RefArray* array, int32_t lowest, int32_t count);

// The order of positions 0 .. n - 1 by compare(a, b) (negative: a first), stable, bottom-up. Only positions
// move, and every loop is bounded by the run ends, so no answer of compare can take it outside the range.
template <typename Compare>
std::vector<int32_t> MergeOrder(int32_t n, Compare compare)
{
    std::vector<int32_t> order(static_cast<size_t>(n));
    std::vector<int32_t> merged(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    // The width of the sorted runs doubles with each pass; for n = 5 the passes use 1, 2 and 4. It
    // is 64 bits wide so the doubling can't overflow for a large n. With n of 0 or 1 no pass runs.
    for (int64_t width = 1; width < n; width *= 2) {
        for (int64_t low = 0; low < n; low += 2 * width) {
            // Both ends are cut to n. For n = 5, width 2 and low 4, middle and high are both 5:
            // the right run is empty and the last position is just carried over.
            int64_t middle = std::min<int64_t>(low + width, n);
            int64_t high = std::min<int64_t>(low + 2 * width, n);
            int64_t left = low;
            int64_t right = middle;
            for (int64_t k = low; k < high; ++k) {
                // The order of the tests matters: compare is reached only while both runs still
                // have a position. Taking the left one on 0 is what makes the sort stable.
                bool takeLeft = left < middle && (right >= high || compare(order[size_t(left)], order[size_t(right)]) <= 0);
                merged[size_t(k)] = takeLeft ? order[size_t(left++)] : order[size_t(right++)];
            }
        }
        // The finished pass becomes the input of the next one, so order holds the latest result
        // when the loop ends.
        order.swap(merged);
    }
    return order;
}

// Sorts copies of the values and writes them back once the order is complete (highest index first, so a
// shrunken array grows once).
template <typename Compare>
void SortValues(RefArray* array, Compare compare)
{
    // Taken once, because a comparing script may resize the array. Positions from n on are not
    // written.
    int32_t n = array->length;
    std::unique_ptr<RValueLocal[]> values(new RValueLocal[size_t(n)]);
    for (int32_t i = 0; i < n; ++i)
        RValue_Copy(&values[size_t(i)].v, &array->items[i]);
    std::vector<int32_t> order =
        MergeOrder(n, [&](int32_t a, int32_t b) { return compare(&values[size_t(a)].v, &values[size_t(b)].v); });
    // order names the source position for each place: [30, 10, 20] ascending gives order 1, 2, 0,
    // so index 2 receives values[0], which is 30.
    for (int32_t i = n - 1; i >= 0; --i)
        Array_Store(array, i, &values[size_t(order[size_t(i)])].v);
}

int32_t CompareByScript(const SortContext& context, const RValue* a, const RValue* b)
{
    RValueLocal left(a);
    RValueLocal right(b);
    RValue* pair[] = {&left.v, &right.v};
    RValueLocal answer;
    Method_CallValue(context.self, context.other, &answer.v, 2, context.callable, pair);
    // A negative answer puts a first, a positive one b, and 0 keeps the order they had.
    return RValue_ToInt32(&answer.v);
}

void F_ArraySort(RValue&, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args)
{
    Arg_Leading<2> lead(argc, args);
    RValue* v = lead.Values();
    RefArray* array = Arg_GetArray(v, 0, true);
    if (!array)
        return;
    // Tested before Arg_GetMethod, so that true and false choose ascending or descending order and
    // are not read as a function.
    if (v[1].Kind() == VALUE_BOOL) {
        Array_SortByOrder(array, v[1].val != 0);
        return;
    }
    const RValue* callable = Arg_GetMethod(v, 1, self, other);
    if (callable)
        Array_SortWith(array, SortContext{callable, self, other});
}

// The walk's elements in ascending index order, shuffled into a new array.
void F_ArrayShuffle(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    Arg_Leading<1> lead(argc, args);
    RValue* v = lead.Values();
    RefArray* array = Arg_GetArray(v, 0, false);
    ArrayWalk walk;
    if (!array || !ArrayWalk_FromArgs("array_shuffle", array, argc, v, 1, &walk))
        return;
    // Made after the arguments are accepted, so a refusal leaves the result untouched.
    RefArray* shuffled = Array_NewInto(&result);
    if (!shuffled || !Array_Preset(shuffled, walk.count))
        return;
    // Starts at the lowest index whatever the direction: start 4, step -1 and count 3 read 2, 3,
    // 4.
    for (int32_t k = 0; k < walk.count; ++k)
        Array_Store(shuffled, k, &array->items[walk.Lowest() + k]);
    Array_Shuffle(shuffled, 0, walk.count);
}

void F_ArrayShuffleExt(RValue&, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    Arg_Leading<1> lead(argc, args);
    RValue* v = lead.Values();
    RefArray* array = Arg_GetArray(v, 0, true);
    ArrayWalk walk;
    if (array && ArrayWalk_FromArgs("array_shuffle_ext", array, argc, v, 1, &walk))
        Array_Shuffle(array, walk.Lowest(), walk.count);
}

const ArrayBuiltinRow kSortBuiltins[] = {
    {"array_shuffle", F_ArrayShuffle, -1},
    {"array_shuffle_ext", F_ArrayShuffleExt, -1},
    {"array_sort", F_ArraySort, 2},
};

void Array_SortByOrder(RefArray* array, bool ascending)
{
    SortValues(array, [ascending](const RValue* a, const RValue* b) {
        int32_t order = RValue_Compare(a, b, g_MathEpsilon, COMPARE_EQUALITY);
        // Negating the comparison, rather than reversing the sorted array, keeps equal elements in
        // their earlier order when descending too.
        return ascending ? order : -order;
    });
}

void Array_SortWith(RefArray* array, const SortContext& context)
{
    SortValues(array, [&context](const RValue* a, const RValue* b) { return CompareByScript(context, a, b); });
}

// Shuffles the count elements from lowest on.
void Array_Shuffle(RefArray* array, int32_t lowest, int32_t count)
{
    // Counted in 64 bits, as eight times a large count would overflow an int32. For a count of 0
    // the loop doesn't run, so Random_IntBelow is never asked for a number below 0.
    for (int64_t swap = 0; swap < 8 * int64_t(count); ++swap) {
        int32_t i = int32_t(Random_IntBelow(count));
        int32_t j = int32_t(Random_IntBelow(count));
        // The draws are relative to the range: lowest 2 and count 3 touch indices 2 to 4, in 24
        // swaps. Both draws may pick the same element.
        Array_SwapElements(array, lowest + i, lowest + j);
    }
}

} // namespace

void ArraySort_RegisterBuiltins()
{
    ArrayBuiltins_Register(kSortBuiltins);
}
