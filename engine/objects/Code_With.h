// With-statements of compiled code.
//
// Compiled code runs a with-statement as:
//     WithList list;
//     if (WithList_Begin(&list, &self, &other, &target) > 0)
//         do { body } while (WithList_Next(&list, &self));
//     WithList_End(&list, &self, &other);
// Begin saves self and other and, by the target:
//   -1, -6           one pass, self unchanged                          1
//   -2               one pass with self = the saved other              1
//   -3               every active instance of the current room, the    their number (-1 without a room)
//                    last in room order first
//   -4, -5, -7, -9   no pass                                           -1
//   -8, below -9     no pass                                           0
//   0 .. 99999       an object: its active instances and those of its  their number (0 for no object)
//                    descendants, each once (the object's list, then
//                    the pending changes), the last gathered first
//   100000 and up    the instance with that id when it is active       1 or 0
//   undefined        no pass                                           -1
//   an object value  one pass with self = that struct or instance      1
// Number-like targets (number, string, int32, int64, bool, ref) are read as integers; any other kind raises
// "invalid with reference". In every pass other is the saved self. End restores self and other; the list frees
// its instances also when the body is left by an exception. Main thread only.
#pragma once

#include <cstdint>

class ZZObjectBase;
struct RValue;

struct WithList {
    WithList() = default;
    ~WithList();
    WithList(const WithList&) = delete;
    WithList& operator=(const WithList&) = delete;

    ZZObjectBase* savedSelf = nullptr;
    ZZObjectBase* savedOther = nullptr;
    ZZObjectBase** instances = nullptr; // owned; slot 0 is null, the gathered instances follow
    ZZObjectBase** cursor = nullptr;
};

int32_t WithList_Begin(WithList* list, ZZObjectBase** self, ZZObjectBase** other, const RValue* target);
// Moves to the next instance and makes it self; false at the end.
bool WithList_Next(WithList* list, ZZObjectBase** self);
void WithList_End(WithList* list, ZZObjectBase** self, ZZObjectBase** other);
