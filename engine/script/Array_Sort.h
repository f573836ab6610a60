// Reordering arrays in place or in a copy: array_sort, array_shuffle and array_shuffle_ext.
//
// array_sort(array, order) sorts the whole array by an order flag (values compared as the equality operators
// compare them, ascending when true, descending when false) or by a comparator function(a, b) whose answer, read
// as an integer, is negative when a goes before b. The comparator gets copies of the two values and runs with the
// caller's self and other; a comparator may sort other arrays itself.
// The sort is a merge sort over the positions of the values the array held when it began: any answers, also ones
// that contradict each other, give a permutation of those values. They are written back only once every
// comparison has returned, so a comparator that throws leaves the array as it was; one that changes the array
// meanwhile sees the sorted values written over its change (elements it added past the old length stay).
// Shuffles draw from the process's generator (core/Random.h): 8 x count swaps, each drawing its two positions in
// that order, so a seeded generator gives the same permutation again. Main thread only.
#pragma once

#include <cstdint>

class ZZObjectBase;
struct RValue;
struct RefArray;

// The comparator of one running sort: the callable and the self and other it runs with.
struct SortContext {
    const RValue* callable;
    ZZObjectBase* self;
    ZZObjectBase* other;
};

void ArraySort_RegisterBuiltins();
