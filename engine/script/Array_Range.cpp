/*
 * Runs script functions and value searches over a range of an array, and fills, joins, copies and
 * reverses arrays. Offset and length arguments become an ArrayWalk, plain numbers that turn a step
 * k into an index and keep no tie to the record. Callback members other than array_reduce and
 * array_create_ext hand WalkCalls a small visitor that takes in one answer and says whether to go
 * on. Where a member has a default result, it is set before the arguments are read, so an early
 * return leaves it standing.
 */
#include "script/Array_Range.h"

#include "core/Console.h"
#include "core/Method_Call.h"
#include "core/RValue.h"
#include "core/RValue_Compare.h"
#include "core/RValue_Local.h"
#include "core/RefArray.h"
#include "script/Array_Build.h"
#include "script/Builtin_Args.h"
#include "script/Script_Error.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

void Array_ReverseWalk(RefArray* array, const ArrayWalk& walk);
void Array_CopyRange(RefArray* dest, int32_t destIndex, const RefArray* source, double offset, double length);
bool ArrayWalk_Make(int32_t length, double offset, double count, ArrayWalk* walk);

double NaNAsZero(double x)
{
    // Needed before a range check as well as before a conversion: comparisons with NaN are false,
    // so it would slip past a bounds test, and converting it to an integer is undefined.
    return std::isnan(x) ? 0.0 : x;
}

// The arguments of one callback: released however the walk ends. A called script may assign to them.
template <int N>
struct CallArgs {
    RValue v[N];
    CallArgs()
    {
        // The values must be initialised before anything else happens to them, because SetNumber
        // and the destructor both release whatever they find here.
        for (RValue& value : v)
            RValue_InitUnset(&value);
    }
    ~CallArgs()
    {
        for (RValue& value : v)
            RValue_Free(&value);
    }
    // Copying is ruled out because two holders of the same values would both release them.
    CallArgs(const CallArgs&) = delete;
    CallArgs& operator=(const CallArgs&) = delete;
};

void SetNumber(RValue* value, double number)
{
    // Released first, since the callback may have left a string or an array in this argument
    // during the previous turn.
    RValue_Free(value);
    RValue_InitReal(value, number);
}

void Call(RValue* answer, const RValue* function, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args)
{
    // Cleared before the call, so that the answer given for the previous element can't be read as
    // the answer for this one.
    RValue_SetUndefined(answer);
    Method_CallWithOther(self, other, answer, function, argc, args);
}

// Calls function(element, index) along the walk; visit(index, answer, element) answers false to stop. The
// record is looked up again for every element, so a callback may grow or shrink the array.
template <typename Visit>
void WalkCalls(RefArray* array, const ArrayWalk& walk, const RValue* function, ZZObjectBase* self,
               ZZObjectBase* other, Visit visit)
{
    CallArgs<2> args;
    RValueLocal answer;
    // walk.count was settled before the first call and is not recomputed, so a callback that keeps
    // pushing elements can't make the loop endless.
    for (int32_t k = 0; k < walk.count; ++k) {
        int32_t index = walk.At(k);
        // Both arguments are filled again on every turn, because the script may have assigned to
        // them. Array_CopyElement gets the array and an index, not an element pointer, which a
        // callback that resizes the array could leave dangling.
        Array_CopyElement(array, index, &args.v[0]);
        SetNumber(&args.v[1], index);
        Call(&answer.v, function, self, other, 2, args.v);
        // The visitor gets the index in the array, not the step number; members that pack their
        // output keep a counter of their own.
        if (!visit(index, answer.v, args.v[0]))
            return;
    }
}

// (array, function, [offset, length]), as every callback walker reads them; args are padded to two.
struct WalkerArgs {
    RefArray* array = nullptr;
    const RValue* function = nullptr;
    ArrayWalk walk{};
};

// False when an argument was refused or the offset lies outside: the member keeps its default result.
bool ReadWalkerArgs(const char* name, int argc, RValue* args, ZZObjectBase* self, ZZObjectBase* other,
                    bool writable, WalkerArgs* out)
{
    // The readers run in a fixed order, array, function, range, and stop at the first refusal. The
    // range has to come last because it is measured against the array's length. In-place members
    // pass writable as true.
    out->array = Arg_GetArray(args, 0, writable);
    if (!out->array)
        return false;
    out->function = Arg_GetMethod(args, 1, self, other);
    // The range arguments sit at positions 2 and 3. array_reduce, which has an initial value at
    // position 2, can't use this reader and does its own reading.
    return out->function && ArrayWalk_FromArgs(name, out->array, argc, args, 2, &out->walk);
}

bool Equal(const RValue* element, const RValue* value)
{
    // Numbers are matched within g_MathEpsilon, so this is looser than the key comparison of the
    // set built-ins, where a number's exact bits count.
    return RValue_Compare(element, value, g_MathEpsilon, COMPARE_EQUALITY) == 0;
}

bool WalkHolds(const RefArray* array, const ArrayWalk& walk, const RValue* value)
{
    for (int32_t k = 0; k < walk.count; ++k) {
        // Elements are read directly, without a bounds check, so the walk must have been made for
        // the array's present length. That holds here because no callback runs between making the
        // walk and using it.
        if (Equal(&array->items[walk.At(k)], value))
            return true;
    }
    return false;
}

// --- the callback walkers

void F_ArrayForeach(RValue&, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args)
{
    Arg_Leading<2> lead(argc, args);
    WalkerArgs a;
    if (!ReadWalkerArgs("array_for_each", argc, lead.Values(), self, other, false, &a))
        return;
    WalkCalls(a.array, a.walk, a.function, self, other, [](int32_t, const RValue&, const RValue&) { return true; });
}

// array_all stops at the first false answer, array_any at the first true one.
template <bool kAll>
void F_ArrayAllAny(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args)
{
    // The default doubles as the answer for an empty walk: array_all gives true, array_any gives
    // false. A refused argument leaves the same value.
    Result_SetBool(result, kAll);
    Arg_Leading<2> lead(argc, args);
    WalkerArgs a;
    if (!ReadWalkerArgs(kAll ? "array_all" : "array_any", argc, lead.Values(), self, other, false, &a))
        return;
    WalkCalls(a.array, a.walk, a.function, self, other, [&](int32_t, const RValue& answer, const RValue&) {
        // An answer equal to kAll decides nothing yet, so the walk goes on. With array_all and the
        // answers true, false, the second differs from kAll, the result becomes false and a third
        // element is never passed to the function.
        if (RValue_ToBool(&answer) == kAll)
            return true;
        Result_SetBool(result, !kAll);
        return false;
    });
}

void F_ArrayFindIndex(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args)
{
    Result_SetReal(result, -1);
    Arg_Leading<2> lead(argc, args);
    WalkerArgs a;
    if (!ReadWalkerArgs("array_find_index", argc, lead.Values(), self, other, false, &a))
        return;
    WalkCalls(a.array, a.walk, a.function, self, other, [&](int32_t index, const RValue& answer, const RValue&) {
        if (!RValue_ToBool(&answer))
            return true;
        // The index counts from the start of the array, whatever the offset. A backwards walk
        // meets the highest match first: offset -1 with length -4 on four elements tries 3, 2, 1,
        // 0.
        Result_SetReal(result, index);
        return false;
    });
}

void F_ArrayFilter(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args)
{
    // Made before the arguments are read, so a refused argument still gives the script an empty
    // array.
    RefArray* kept = Array_NewInto(&result);
    Arg_Leading<2> lead(argc, args);
    WalkerArgs a;
    if (!kept || !ReadWalkerArgs("array_filter", argc, lead.Values(), self, other, false, &a))
        return;
    // Prepared for the case that every element is kept; the length is brought down to the real
    // number after the walk.
    Array_Preset(kept, a.walk.count);
    int32_t n = 0;
    WalkCalls(a.array, a.walk, a.function, self, other, [&](int32_t, const RValue& answer, const RValue& element) {
        if (RValue_ToBool(&answer))
            Array_Store(kept, n++, &element);
        return true;
    });
    Array_SetLength(kept, n);
}

void F_ArrayFilterExt(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args)
{
    Result_SetReal(result, 0);
    Arg_Leading<2> lead(argc, args);
    WalkerArgs a;
    if (!ReadWalkerArgs("array_filter_ext", argc, lead.Values(), self, other, true, &a))
        return;
    int32_t n = 0;
    WalkCalls(a.array, a.walk, a.function, self, other, [&](int32_t, const RValue& answer, const RValue& element) {
        // Kept elements are packed from the walk's start. n never exceeds the number of elements
        // already visited, so a store can't overwrite one that is still to come. Keeping the even
        // values of [1, 2, 3, 4] stores 2 at index 0 and 4 at index 1, giving [2, 4, 3, 4] and the
        // result 2: the array keeps its length, and the script uses the result to cut it.
        if (RValue_ToBool(&answer))
            Array_Store(a.array, a.walk.At(n++), &element);
        return true;
    });
    Result_SetReal(result, n);
}

void F_ArrayMap(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args)
{
    RefArray* mapped = Array_NewInto(&result);
    // Too few arguments raise an error here instead of being padded, which is why args can be
    // passed on below without an Arg_Leading.
    if (argc < 2) {
        Runtime_Error("array_map : requires at least 2 arguments");
        return;
    }
    WalkerArgs a;
    if (!mapped || !ReadWalkerArgs("array_map", argc, args, self, other, false, &a))
        return;
    Array_Preset(mapped, a.walk.count);
    int32_t n = 0;
    WalkCalls(a.array, a.walk, a.function, self, other, [&](int32_t, const RValue& answer, const RValue&) {
        // Answers are stored in the order of the calls, not by source index: a backwards walk over
        // [1, 2, 3] from its end gives f(3), f(2), f(1).
        Array_Store(mapped, n++, &answer);
        return true;
    });
}

void F_ArrayMapExt(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args)
{
    Result_SetReal(result, 0);
    Arg_Leading<2> lead(argc, args);
    WalkerArgs a;
    if (!ReadWalkerArgs("array_map_ext", argc, lead.Values(), self, other, true, &a))
        return;
    WalkCalls(a.array, a.walk, a.function, self, other, [&](int32_t index, const RValue& answer, const RValue&) {
        // Each answer replaces the element it was computed from. An index is visited once, so the
        // function is not handed its own earlier answers as elements.
        Array_Store(a.array, index, &answer);
        return true;
    });
    Result_SetReal(result, a.walk.count);
}

void F_ArrayCopyWhile(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args)
{
    RefArray* copied = Array_NewInto(&result);
    Arg_Leading<2> lead(argc, args);
    WalkerArgs a;
    if (!copied || !ReadWalkerArgs("array_copy_while", argc, lead.Values(), self, other, false, &a))
        return;
    Array_Preset(copied, a.walk.count);
    int32_t n = 0;
    WalkCalls(a.array, a.walk, a.function, self, other, [&](int32_t, const RValue& answer, const RValue& element) {
        // The first element with a false answer ends the walk and is itself left out, unlike
        // array_filter, which would go on to later elements.
        if (!RValue_ToBool(&answer))
            return false;
        Array_Store(copied, n++, &element);
        return true;
    });
    Array_SetLength(copied, n);
}

// (array, function, [initial, offset, length]): function(accumulator, element, index) along the walk.
void F_ArrayReduce(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args)
{
    Arg_Leading<2> lead(argc, args);
    RValue* v = lead.Values();
    RefArray* array = Arg_GetArray(v, 0, false);
    const RValue* function = array ? Arg_GetMethod(v, 1, self, other) : nullptr;
    if (!function)
        return;
    // The initial value takes position 2, so the range starts at position 3, one later than in the
    // other callback members.
    double offset = argc > 3 ? ZZGR(v, 3) : 0.0;
    double length = argc > 4 ? ZZGR(v, 4) : double(array->length);
    ArrayWalk walk;
    if (!ArrayWalk_Make(array->length, offset, length, &walk)) {
        g_DebugConsole.Output("array_reduce :: index is not within the array bounds.\n");
        return;
    }
    CallArgs<3> call;
    // The number of arguments decides, not the value: an undefined passed as the initial value is
    // used as the accumulator.
    if (argc >= 3) {
        RValue_Copy(&call.v[0], &v[2]);
    } else if (walk.count == 0) {
        Runtime_Error("array_reduce :: called with both empty array and no initial value");
        return;
    } else {
        Array_CopyElement(array, walk.start, &call.v[0]);
        // The first element becomes the accumulator and leaves the walk. Summing [1, 2, 3, 4]
        // starts with 1, then calls the function for indices 1, 2 and 3 and ends at 10. With a
        // single element the count drops to 0, so the moved start is never read and the element is
        // returned without a call.
        walk.start += walk.step;
        --walk.count;
    }
    RValueLocal answer;
    for (int32_t k = 0; k < walk.count; ++k) {
        int32_t index = walk.At(k);
        Array_CopyElement(array, index, &call.v[1]);
        SetNumber(&call.v[2], index);
        Call(&answer.v, function, self, other, 3, call.v);
        // The answer becomes the next accumulator, replacing anything the script assigned to its
        // first argument.
        call.v[0] = answer.v;
    }
    // With an initial value and an empty walk no call is made, and the initial value comes back as
    // it is.
    result = call.v[0];
}

void F_ArrayCreateExt(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args)
{
    RefArray* made = Array_NewInto(&result);
    Arg_Leading<2> lead(argc, args);
    RValue* v = lead.Values();
    const RValue* function = Arg_GetMethod(v, 1, self, other);
    if (!made || !function)
        return;
    int32_t size = ZZGI32(v, 0);
    // A size of 0 or less is no error: the script gets the empty array made above.
    if (size <= 0 || !Array_Preset(made, size))
        return;
    CallArgs<1> call;
    RValueLocal answer;
    for (int32_t i = 0; i < size; ++i) {
        // Set anew for each call, so a function that assigns to its argument doesn't disturb the
        // count. Size 3 with a function that doubles its argument gives [0, 2, 4].
        SetNumber(&call.v[0], i);
        Call(&answer.v, function, self, other, 1, call.v);
        Array_Store(made, i, &answer.v);
    }
}

// --- the searches

void F_ArrayContains(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    Result_SetBool(result, false);
    Arg_Leading<2> lead(argc, args);
    RValue* v = lead.Values();
    RefArray* array = Arg_GetArray(v, 0, false);
    ArrayWalk walk;
    if (array && ArrayWalk_FromArgs("array_contains", array, argc, v, 2, &walk))
        Result_SetBool(result, WalkHolds(array, walk, &v[1]));
}

// (array, values, [all, offset, length]): any value in the walk, or with all every value.
void F_ArrayContainsExt(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    Result_SetBool(result, false);
    Arg_Leading<2> lead(argc, args);
    RValue* v = lead.Values();
    RefArray* array = Arg_GetArray(v, 0, false);
    RefArray* values = array ? Arg_GetArray(v, 1, false) : nullptr;
    if (!values)
        return;
    bool all = argc > 2 && ZZGB(v, 2);
    ArrayWalk walk;
    if (!ArrayWalk_FromArgs("array_contains_ext", array, argc, v, 3, &walk))
        return;
    bool found = all;
    // One loop serves both modes by running while found still equals all. For the array [1, 2, 3]
    // and the values [2, 9], all mode holds 2, misses 9 and ends false; any mode starts at false
    // and stops with true at 2.
    for (int32_t i = 0; i < values->length && found == all; ++i)
        found = WalkHolds(array, walk, &values->items[i]);
    // An empty values array gives true in both modes. In any mode the loop alone would have left
    // false.
    Result_SetBool(result, found || values->length == 0);
}

void F_ArrayGetIndex(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    Result_SetReal(result, -1);
    Arg_Leading<2> lead(argc, args);
    RValue* v = lead.Values();
    RefArray* array = Arg_GetArray(v, 0, false);
    ArrayWalk walk;
    if (!array || !ArrayWalk_FromArgs("array_get_index", array, argc, v, 2, &walk))
        return;
    // The first match in walking order wins, so a negative length finds the last equal element of
    // the range.
    for (int32_t k = 0; k < walk.count; ++k) {
        if (Equal(&array->items[walk.At(k)], &v[1])) {
            Result_SetReal(result, walk.At(k));
            return;
        }
    }
}

// --- the copies

void F_ArrayCopy(RValue&, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    if (argc != 5) {
        Runtime_Error("array_copy :: takes 5 arguments");
        return;
    }
    RefArray* dest = Arg_GetArray(args, 0, true);
    // Once dest is refused no other argument is read, so the script sees one error and not
    // several.
    int32_t destIndex = dest ? ZZGI32(args, 1) : 0;
    RefArray* source = dest ? Arg_GetArray(args, 2, false) : nullptr;
    if (!source)
        return;
    double offset = ZZGR(args, 3);
    double length = ZZGR(args, 4);
    Array_CopyRange(dest, destIndex, source, offset, length);
}

void F_ArrayConcat(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    RefArray* joined = Array_NewInto(&result);
    if (argc < 2) {
        Runtime_Error("array_concat :: needs at least 2 arguments to operate on");
        return;
    }
    // All arguments are read before anything is stored. If one of them is not accepted, the result
    // stays an empty array and not a partial join.
    std::vector<RefArray*> parts(size_t(argc), nullptr);
    // 64 bits wide, because the lengths of several arrays can add up to more than an int32 holds;
    // Array_Preset gets the full sum and can refuse it.
    int64_t total = 0;
    for (int i = 0; i < argc; ++i) {
        parts[size_t(i)] = Arg_GetArray(args, i, false);
        if (!parts[size_t(i)])
            return;
        total += parts[size_t(i)]->length;
    }
    if (!joined || !Array_Preset(joined, total))
        return;
    int64_t n = 0;
    for (RefArray* part : parts) {
        for (int32_t i = 0; i < part->length; ++i)
            Array_Store(joined, n++, &part->items[i]);
    }
}

void F_ArrayReverse(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    RefArray* reversed = Array_NewInto(&result);
    Arg_Leading<1> lead(argc, args);
    RValue* v = lead.Values();
    RefArray* array = Arg_GetArray(v, 0, false);
    ArrayWalk walk;
    if (!reversed || !array || !ArrayWalk_FromArgs("array_reverse", array, argc, v, 1, &walk))
        return;
    Array_Preset(reversed, walk.count);
    // Takes the walk from its last step to its first, so the result holds the range alone: [a, b,
    // c, d] with offset 1 and length 2 gives [c, b].
    for (int32_t k = 0; k < walk.count; ++k)
        Array_Store(reversed, k, &array->items[walk.At(walk.count - 1 - k)]);
}

void F_ArrayReverseExt(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    Result_SetReal(result, 0);
    Arg_Leading<1> lead(argc, args);
    RValue* v = lead.Values();
    RefArray* array = Arg_GetArray(v, 0, true);
    ArrayWalk walk;
    if (!array || !ArrayWalk_FromArgs("array_reverse_ext", array, argc, v, 1, &walk))
        return;
    Array_ReverseWalk(array, walk);
    Result_SetReal(result, walk.count);
}

// Rows with -1 belong to members with a varying number of arguments, which pad missing leading
// ones or check argc themselves. A new member with optional arguments has to do the same.
const ArrayBuiltinRow kRangeBuiltins[] = {
    {"array_foreach", F_ArrayForeach, -1},
    {"array_all", F_ArrayAllAny<true>, -1},
    {"array_any", F_ArrayAllAny<false>, -1},
    {"array_find_index", F_ArrayFindIndex, -1},
    {"array_filter", F_ArrayFilter, -1},
    {"array_filter_ext", F_ArrayFilterExt, -1},
    {"array_map", F_ArrayMap, -1},
    {"array_map_ext", F_ArrayMapExt, -1},
    {"array_copy_while", F_ArrayCopyWhile, -1},
    {"array_reduce", F_ArrayReduce, -1},
    {"array_create_ext", F_ArrayCreateExt, 2},
    {"array_contains", F_ArrayContains, -1},
    {"array_contains_ext", F_ArrayContainsExt, -1},
    {"array_get_index", F_ArrayGetIndex, -1},
    {"array_copy", F_ArrayCopy, 5},
    {"array_concat", F_ArrayConcat, -1},
    {"array_reverse", F_ArrayReverse, -1},
    {"array_reverse_ext", F_ArrayReverseExt, -1},
};

// The walk over an array of that length; false when the offset lies outside (the caller warns). An empty array
// gives an empty walk.
bool ArrayWalk_Make(int32_t length, double offset, double count, ArrayWalk* walk)
{
    offset = NaNAsZero(offset);
    // The lower bound is included and the upper one is not: with length 5, offsets -5 to 4 pass.
    // On an empty array every offset but 0 is refused, which is why 0 is let through before the
    // comparison.
    if (offset != 0 && (offset < -double(length) || offset >= double(length)))
        return false;
    *walk = ArrayWalk_Clamped(length, offset, count);
    return true;
}

} // namespace

ArrayWalk ArrayWalk_Clamped(int32_t length, double offset, double count)
{
    // Without this the clamping below would produce a start of -1, since length - 1 is the upper
    // limit.
    if (length <= 0)
        return ArrayWalk{0, 1, 0};
    offset = NaNAsZero(offset);
    count = NaNAsZero(count);
    // Clamped while still a double, so a huge or infinite offset can't overflow the conversion to
    // int32. With length 4, offset 10 becomes 3, -1 becomes 3 and -10 becomes 0.
    double start = offset >= 0 ? std::min(offset, double(length - 1)) : std::max(offset + length, 0.0);
    ArrayWalk walk{int32_t(start), 1, 0};
    double available = double(length - walk.start);
    // Going backwards, the start itself counts, so start + 1 elements are available. Length 5,
    // offset -2 and count -3 give start 3, step -1 and 4 available, and the walk visits 3, 2, 1.
    if (count < 0) {
        walk.step = -1;
        available = double(walk.start + 1);
        count = -count;
    }
    // Limited before the conversion for the same reason as the start. Fractions are cut off, so a
    // count of 2.9 walks two elements.
    walk.count = int32_t(std::min(count, available));
    return walk;
}

bool ArrayWalk_FromArgs(const char* name, const RefArray* array, int argc, RValue* args, int first, ArrayWalk* walk)
{
    double offset = argc > first ? ZZGR(args, first) : 0.0;
    // A missing length defaults to the whole array's length, which the clamping reduces to what
    // lies between the start and the end. The array must not be null.
    double count = argc > first + 1 ? ZZGR(args, first + 1) : double(array->length);
    if (ArrayWalk_Make(array->length, offset, count, walk))
        return true;
    Runtime_Warning("%s :: index is not within the array bounds.\n", name);
    return false;
}

namespace {

// The copies: dest from destIndex (counted from dest's end when negative) receives the source walk (the range
// rule without warning: an offset outside is clamped into the array). The source is read in full before dest is
// written, so a copy within one array moves the range as it was.
void Array_CopyRange(RefArray* dest, int32_t destIndex, const RefArray* source, double offset, double length)
{
    // A negative length copies in reverse: offset 2 and length -3 on [1, 2, 3] deliver 3, 2, 1 to
    // ascending places in dest.
    ArrayWalk walk = ArrayWalk_Clamped(source->length, offset, length);
    std::unique_ptr<RValueLocal[]> taken(new RValueLocal[size_t(walk.count)]);
    for (int32_t k = 0; k < walk.count; ++k)
        RValue_Copy(&taken[size_t(k)].v, &source->items[walk.At(k)]);
    // Computed in 64 bits, so adding k to a large index can't overflow. For a dest of length 5,
    // index -2 means 3, and -9 stops at 0.
    int64_t first = destIndex < 0 ? std::max<int64_t>(int64_t(destIndex) + dest->length, 0) : destIndex;
    // The highest index is stored first, so a dest that is too short grows once and not once per
    // element.
    for (int32_t k = walk.count - 1; k >= 0; --k)
        Array_Store(dest, first + k, &taken[size_t(k)].v);
}

// array_reverse_ext: swaps the walk's first and last element, then each pair inwards.
void Array_ReverseWalk(RefArray* array, const ArrayWalk& walk)
{
    // Half the count, rounded down, is enough: with 5 elements two pairs are swapped and the
    // middle one stays. Going on to the full count would swap each pair back.
    for (int32_t k = 0; k < walk.count / 2; ++k)
        Array_SwapElements(array, walk.At(k), walk.At(walk.count - 1 - k));
}

} // namespace

void ArrayRange_RegisterBuiltins()
{
    ArrayBuiltins_Register(kRangeBuiltins);
}
