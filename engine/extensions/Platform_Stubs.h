// The built-ins of other platforms and services (consoles, stores, notifications, achievements, tiles): on this
// platform each answers a fixed number without reading its arguments. The platform group binds its names to them.
#pragma once

class ZZObjectBase;
struct RValue;

// The number -1.
void Platform_StubMinusOne(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args);
// The number 0.
void Platform_StubZero(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args);
