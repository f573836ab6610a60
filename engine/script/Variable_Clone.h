// Deep copies: variable_clone (a value with the arrays, structs and method values it reaches) and
// Variable_CloneAll (every variable of one object into another, the instance copy's work).
//
// Rules of one copy:
//   - Each array, struct and method of the source is copied once however often it is reached, so parts shared in
//     the source are shared in the copy and cycles close in the copy.
//   - Depth: the top value is copied at the given depth, its elements and variables at one less; a container
//     met below 0 is shared, not copied. A container copied once is used again at any depth.
//   - A struct copy is a plain struct with the source's class name and prototype (the prototype is shared); a
//     method copy has the source's function, static struct (shared), name and bound self; variables holding
//     unset are left out.
//   - Instances, weak references and other objects are shared: "variable_clone(): Trying to clone unsupported
//     object type - object will only be shallow copied\n" goes to the debug console. Built-in prototypes and
//     static structs raise "variable_clone(): Unable to clone a static structure"; an unset value raises
//     "variable_clone :: argument is unset". Values of the remaining kinds (numbers, strings, pointers, vectors,
//     null ...) are copied as values.
//   - Afterwards every copied method whose bound self was copied too is bound to that copy; the fix-up walks only
//     what this copy made, down to the same depth, so the source is never changed.
// What one copy remembers lives for that call alone, so a copy that ended with a script error leaves nothing for
// the next one. Copies of deep chains need no deeper native stack than flat ones. Main thread only.
#pragma once

#include <cstdint>

class CScriptRef;
class ZZObjectBase;
struct RValue;

// Registers variable_clone(value, [depth]): depth 128 when not given, a given depth below 0 counts as 0.
void Clone_RegisterBuiltins();

// A new method with the source's function, static struct, name, flags, captured values and bound self.
CScriptRef* Clone_Method(const CScriptRef* source);
// Copies every own variable of source (table order) into destination at the depth: an instance destination's
// built-in variables through their setters, any other id into a new cell from allocCell that replaces the
// destination's own one. Methods bound to source come out bound to destination.
void Variable_CloneAll(ZZObjectBase* destination, ZZObjectBase* source, int32_t depth, RValue* (*allocCell)());
