// The built-ins of other platforms and services (consoles, stores, notifications, achievements, tiles): on this
// platform each answers a fixed number without reading its arguments. The platform group binds most names to the
// first two; the Windows 8 and Windows UWP names, registered here, also say on the debug console, at every call,
// that their feature is not supported.
#pragma once

class ZZObjectBase;
struct RValue;

// The number -1.
void Platform_StubMinusOne(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args);
// The number 0.
void Platform_StubZero(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args);
// The number 0 and "Windows8 functionality not supported\n".
void Stub_Windows8(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args);
// The number 0 and "Windows UWP functionality not supported\n".
void Stub_WindowsUWP(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args);

// The Windows 8 names, then the Windows UWP names (the "Zavok.." group, after the support built-ins).
void Platform_RegisterWindowsStubs();
// window_post_message, for the misc group.
void Platform_RegisterMiscStubs();
