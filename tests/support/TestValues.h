// Values made in one line for tests, and the text of a string value read back.
#pragma once

#include "core/RValue.h"

#include <string>

inline RValue Number(double d)
{
    RValue v;
    RValue_InitReal(&v, d);
    return v;
}

inline RValue Undefined()
{
    RValue v;
    RValue_InitUndefined(&v);
    return v;
}

inline RValue String(const char* text)
{
    RValue v;
    RValue_InitString(&v, text);
    return v;
}

inline RValue Object(ZZObjectBase* object)
{
    RValue v;
    RValue_InitObject(&v, object);
    return v;
}

// A reference of the type (its code in the high word) to the id.
inline RValue Ref(int32_t refType, int32_t id)
{
    RValue v;
    RValue_InitUnset(&v);
    v.v64 = (int64_t(refType) << 32) | uint32_t(id);
    v.kind = VALUE_REF;
    return v;
}

inline RValue InstanceRef(int32_t id)
{
    return Ref(REFTYPE_INSTANCE, id);
}

// "<not a string>" for no value and for any other kind, so that a wrong kind fails the comparison visibly.
inline std::string Text(const RValue* v)
{
    return v && v->Kind() == VALUE_STRING && v->str && v->str->text ? v->str->text : "<not a string>";
}

inline std::string Text(const RValue& v)
{
    return Text(&v);
}
