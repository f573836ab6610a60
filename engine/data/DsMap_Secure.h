// Secure map files: a map stored so that only this machine reads it back (ds_map_secure_save and _load, and their
// buffer forms). The text is an 80-character tag bound to the machine, then the base64 text of the map's JSON text
// with its terminating zero; nothing follows.
//
// The tag is two HMAC-SHA1 values, in lower-case hexadecimal, keyed with the machine id over two fixed labels, so
// the id itself never appears. This keeps a save from being copied between machines or edited by hand without
// notice; it is obfuscation, not encryption: anyone who knows the machine id can read and forge the text.
//
// A tag of another machine, a text too short, bad base64 or JSON that is no object all load as the map id -1,
// without a message. Main thread only; the JSON conversion takes "DsMutex".
#pragma once

#include "core/RValue.h"

#include <string>

class ZZObjectBase;

// The machine tag: 80 lower-case hexadecimal characters.
std::string DsMap_SecureTag();

// ds_map_secure_save(map, file name), ds_map_secure_load(file name), ds_map_secure_load_buffer(buffer) and
// ds_map_secure_save_buffer(map, buffer): the map rows' handlers.
void F_DsMapSecureSave(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args);
void F_DsMapSecureLoad(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args);
void F_DsMapSecureLoadBuffer(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args);
void F_DsMapSecureSaveBuffer(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args);
