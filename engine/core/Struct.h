// Plain structs and their prototypes.
//
// A plain struct (object kind 0, class "Object") has the struct prototype "___struct___" above it; the root
// object prototype (class "struct") is the prototype of built-in class prototypes. Both are made on first use,
// kept alive, carry the default property hooks and a "toString" function object that gives the struct's text.
// Main thread only.
#pragma once

class ZZObjectBase;
struct RValue;

// Makes a freshly allocated object of kind 0 a plain struct: extensible, class "Object", the struct prototype.
void Struct_InitObject(ZZObjectBase* object);
// A new empty plain struct (the built-ins' result structs).
ZZObjectBase* Struct_New();
// The root object prototype, made on first use.
ZZObjectBase* JS_InitPrototypes();
// The text of a struct (self): "{ " then "name : value" entries separated by ", " then " }". Its own variables
// come in their map order, skipping unset values, names beginning "@@" and the static link; then each
// prototype's property accessors. A struct met again inside itself prints a warning text.
void Struct_ToString(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args);
