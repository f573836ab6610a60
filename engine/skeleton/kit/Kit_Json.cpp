// The skeleton JSON reader (the 4.0 layout): skeleton, bones, slots, constraints (read only), skins with their
// attachments, events and animations. Everything read is checked - types, names that must exist, indices against
// what they index, parents before children - and the first fault ends the read with a message that says where.
#include "SkeletonKit.h"

#include <json-c/json.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Nesting limit handed to json-c's tokener: text nested deeper than this comes back as a parse
// error, before any Reader method runs.
constexpr int kMaxDepth = 64;
// Mesh indices are stored as uint16_t, and this is the largest that fits. In a mesh of 70000
// vertices, index 65536 would pass the vertex count test yet wrap to 0 when stored.
constexpr size_t kMaxTriangleIndex = 65535;

// Thrown by value to leave the read from any depth at once. It does not derive from
// std::exception, so it needs the handler of its own in spSkeletonJson_readSkeletonDataLength;
// code that can reach Fail has to run inside that try block.
struct ReadError {
    std::string text;
};

// Joins place and fault into one message, such as: bones[3] parent: no bone "hip". Because it
// never returns, a function that must give back a value can end with it, as Named and
// ReadAttachment do.
[[noreturn]] void Fail(const std::string& where, const std::string& what) { throw ReadError{where + ": " + what}; }

// json-c represents a JSON null as a null pointer, so a missing key and an explicit null both give
// nullptr here. The readers built on this therefore treat null as "use the fallback".
json_object* Field(json_object* obj, const char* key) {
    json_object* value = nullptr;
    return json_object_object_get_ex(obj, key, &value) ? value : nullptr;
}

bool IsNumber(json_object* v) {
    return json_object_is_type(v, json_type_double) || json_object_is_type(v, json_type_int);
}

// Checks the value as a double before narrowing it. The bound lies below the largest float, about
// 3.4e38, so the conversion cannot overflow to infinity. The fallback is returned as it is,
// without these checks.
float Number(json_object* obj, const char* key, float fallback, const std::string& where) {
    json_object* v = Field(obj, key);
    if (!v) return fallback;
    if (!IsNumber(v)) Fail(where, std::string("\"") + key + "\" is not a number");
    const double d = json_object_get_double(v);
    if (!std::isfinite(d) || std::fabs(d) > 3.0e38) Fail(where, std::string("\"") + key + "\" is out of range");
    return float(d);
}

// Goes through Number, so 2.0 is accepted as well as 2, and the cast drops a fraction: 2.7 becomes
// 2 and -2.7 becomes -2.
int Integer(json_object* obj, const char* key, int fallback, const std::string& where) {
    const float f = Number(obj, key, float(fallback), where);
    // 2147483648 is one above the largest int and exactly representable as a float, hence >= on
    // the upper side. The lowest int is itself allowed. Converting a float outside this range to
    // int would be undefined.
    if (f < -2147483648.0f || f >= 2147483648.0f) Fail(where, std::string("\"") + key + "\" is out of range");
    return int(f);
}

bool Boolean(json_object* obj, const char* key, bool fallback, const std::string& where) {
    json_object* v = Field(obj, key);
    if (!v) return fallback;
    if (!json_object_is_type(v, json_type_boolean)) Fail(where, std::string("\"") + key + "\" is not true or false");
    return json_object_get_boolean(v);
}

// The pointer belongs to the JSON tree, or is the caller's fallback, so it is good only until the
// tree is released at the end of the read. A nullptr fallback lets the caller tell a missing text
// from an empty one.
const char* Text(json_object* obj, const char* key, const char* fallback, const std::string& where) {
    json_object* v = Field(obj, key);
    if (!v) return fallback;
    if (!json_object_is_type(v, json_type_string)) Fail(where, std::string("\"") + key + "\" is not a text");
    return json_object_get_string(v);
}

// Gives null for an absent member and fails for one of another type. The message knows only lists
// and objects, so ask for just those two types.
json_object* Typed(json_object* obj, const char* key, json_type type, const std::string& where) {
    json_object* v = Field(obj, key);
    if (v && !json_object_is_type(v, type))
        Fail(where, std::string("\"") + key + (type == json_type_array ? "\" is not a list" : "\" is not an object"));
    return v;
}

// A null entry also fails, because its type is not the one asked for. Once an element has passed
// as an object, callers can look up its members without testing it again.
json_object* Element(json_object* array, size_t i, json_type type, const std::string& where) {
    json_object* v = json_object_array_get_idx(array, i);
    if (!json_object_is_type(v, type))
        Fail(where + "[" + std::to_string(i) + "]", type == json_type_object ? "is not an object" : "has a wrong type");
    return v;
}

// A missing list and an empty one both give an empty vector. No length is enforced here; callers
// compare the size with what they need.
KitVector<float> Floats(json_object* obj, const char* key, const std::string& where) {
    KitVector<float> out;
    json_object* array = Typed(obj, key, json_type_array, where);
    if (!array) return out;
    const size_t n = json_object_array_length(array);
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        json_object* v = json_object_array_get_idx(array, i);
        // Anything that is not a number is turned into NAN, so the single test below rejects wrong
        // types together with non-finite numbers.
        const double d = IsNumber(v) ? json_object_get_double(v) : NAN;
        if (!std::isfinite(d)) Fail(where, std::string("\"") + key + "\" holds something other than a number");
        out.push_back(float(d));
    }
    return out;
}

// The value 0 to 15 of one hex digit in either case, or -1, which Colour recognises by its sign.
int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "rrggbbaa" (or "rrggbb" where alpha has no place) into a colour.
spColor Colour(const char* text, bool withAlpha, const std::string& where) {
    // The length must match exactly, which also guarantees that the loop below reads whole pairs
    // of digits inside the text.
    const size_t expected = withAlpha ? 8 : 6;
    if (std::strlen(text) != expected) Fail(where, std::string("colour \"") + text + "\" is not " +
                                                       std::to_string(expected) + " hex digits");
    // Alpha starts at 1 and stays there when only six digits are read: "ff8000" gives 1, 128/255
    // (about 0.502), 0 and alpha 1.
    float parts[4] = {1, 1, 1, 1};
    for (size_t i = 0; i < expected / 2; ++i) {
        const int hi = Hex(text[i * 2]), lo = Hex(text[i * 2 + 1]);
        if (hi < 0 || lo < 0) Fail(where, std::string("colour \"") + text + "\" is not hex digits");
        parts[i] = float(hi * 16 + lo) / 255;
    }
    return {parts[0], parts[1], parts[2], parts[3]};
}

// A name from a table of names: the value it stands for, or a read error naming what was unknown.
template <class T, size_t N>
T Named(const std::pair<const char*, T> (&table)[N], const char* text, const char* what, const std::string& where) {
    // An exact, case-sensitive match. The text must not be null, since strcmp reads it; callers
    // ensure this by giving Text a "normal" fallback. No return is needed after the loop because
    // Fail throws.
    for (const auto& [name, value] : table)
        if (std::strcmp(name, text) == 0) return value;
    Fail(where, std::string("unknown ") + what + " \"" + text + "\"");
}

// A key's time: not negative and not before the key before it.
float KeyTime(json_object* key, const float* previous, const std::string& where) {
    // A key without a time counts as 0, so it fails if the key before it lies later. Equal times
    // pass: 0, 0.5, 0.5 is accepted, while 0.5, 0.4 is not. The first key has no previous time and
    // is only tested against 0.
    const float time = Number(key, "time", 0, where);
    if (time < 0 || (previous && time < *previous)) Fail(where, "key time goes back");
    return time;
}

// json-c keeps one value per key in an object, so a name is visited once and maps keyed by name
// need no test for duplicates, unlike the named lists. A value can be a null pointer, so visitors
// check its type before using it.
template <class T>
void ForEachMember(json_object* obj, T&& visit) {
    json_object_object_foreach(obj, key, value) visit(key, value);
}

// Turns the JSON tree into the contents of data, resolving names through data itself, so a lookup
// sees only what earlier calls have stored and the order of the Read calls matters. New objects
// are generally stored where data can reach them before they are filled, which leaves them to
// spSkeletonData_dispose if the read fails halfway. Attachments have no such place until a skin
// takes them, so Guarded covers them instead.
struct Reader {
    spSkeletonJson* json;
    spSkeletonData* data;

    // Searches the bones stored so far: during ReadBones that is the ones earlier in the list,
    // afterwards the whole skeleton. It never returns null, so callers use the result directly.
    spBoneData* Bone(const char* name, const std::string& where) {
        spBoneData* bone = spSkeletonData_findBone(data, name);
        if (!bone) Fail(where, std::string("no bone \"") + name + "\"");
        return bone;
    }
    // The slot counterpart of Bone. It needs ReadSlots to have finished, which is why clipping
    // ends, skins and animations are read later.
    spSlotData* Slot(const char* name, const std::string& where) {
        spSlotData* slot = spSkeletonData_findSlot(data, name);
        if (!slot) Fail(where, std::string("no slot \"") + name + "\"");
        return slot;
    }

    void ReadSkeleton(json_object* root) {
        json_object* s = Typed(root, "skeleton", json_type_object, "skeleton");
        if (!s) return;
        data->hash = Text(s, "hash", "", "skeleton");
        data->version = Text(s, "spine", "", "skeleton");
        data->x = Number(s, "x", 0, "skeleton");
        data->y = Number(s, "y", 0, "skeleton");
        data->width = Number(s, "width", 0, "skeleton");
        data->height = Number(s, "height", 0, "skeleton");
    }

    // Each object of the skeleton's list under key, with its index and the place errors name.
    template <class Visit>
    void ForEachObject(json_object* root, const char* key, Visit&& visit) {
        // An absent list is treated as an empty one, so a skeleton may leave out sections it
        // doesn't use. ReadBones makes its own check that something was read.
        json_object* list = Typed(root, key, json_type_array, "skeleton");
        const size_t n = list ? json_object_array_length(list) : 0;
        for (size_t i = 0; i < n; ++i) {
            const std::string where = std::string(key) + "[" + std::to_string(i) + "]";
            visit(Element(list, i, json_type_object, key), i, where);
        }
    }

    // Each object of a list whose entries need a name of their own: the name checked present and not yet taken.
    template <class Taken, class Visit>
    void ForEachNamed(json_object* root, const char* key, const char* what, Taken&& taken, Visit&& visit) {
        // The name is tested before visit stores the new object, so taken sees only earlier
        // entries and cannot match the entry being read.
        ForEachObject(root, key, [&](json_object* obj, size_t i, const std::string& where) {
            const char* name = Text(obj, "name", nullptr, where);
            if (!name) Fail(where, "has no name");
            if (taken(name)) Fail(where, std::string("second ") + what + " named \"" + name + "\"");
            visit(obj, name, i, where);
        });
    }

    void ReadBones(json_object* root) {
        static const std::pair<const char*, spTransformMode> kModes[] = {
            {"normal", SP_TRANSFORMMODE_NORMAL},
            {"onlyTranslation", SP_TRANSFORMMODE_ONLYTRANSLATION},
            {"noRotationOrReflection", SP_TRANSFORMMODE_NOROTATIONORREFLECTION},
            {"noScale", SP_TRANSFORMMODE_NOSCALE},
            {"noScaleOrReflection", SP_TRANSFORMMODE_NOSCALEORREFLECTION},
        };
        auto taken = [&](const char* name) { return spSkeletonData_findBone(data, name) != nullptr; };
        ForEachNamed(root, "bones", "bone", taken, [&](json_object* b, const char* name, size_t i,
                                                       const std::string& where) {
            const char* parent = Text(b, "parent", nullptr, where);
            // The bone being read is not in data yet, so without this test Bone would report its
            // own name as missing. The read would still fail, but with a misleading message.
            if (parent && std::strcmp(parent, name) == 0)
                Fail(where, std::string("bone \"") + name + "\" parents itself");
            // Parents come first, which also rules out cycles.
            spBoneData* parentData = parent ? Bone(parent, where + " parent") : nullptr;
            spBoneData* bone = Kit_New<spBoneData>();
            // Each list entry adds exactly one bone or ends the read, so index i is also the
            // bone's position in data->bones. Weighted vertices and bone timelines rely on these
            // indices.
            data->bones.push_back(bone);
            bone->index = int(i);
            bone->name = name;
            bone->parent = parentData;
            // Length and position are distances and follow the reader's scale; rotation, scale and
            // shear don't. With a scale of 0.5 a length of 40 becomes 20, while a rotation of 90
            // stays 90.
            bone->length = Number(b, "length", 0, where) * json->scale;
            bone->x = Number(b, "x", 0, where) * json->scale;
            bone->y = Number(b, "y", 0, where) * json->scale;
            bone->rotation = Number(b, "rotation", 0, where);
            bone->scaleX = Number(b, "scaleX", 1, where);
            bone->scaleY = Number(b, "scaleY", 1, where);
            bone->shearX = Number(b, "shearX", 0, where);
            bone->shearY = Number(b, "shearY", 0, where);
            bone->transformMode = Named(kModes, Text(b, "transform", "normal", where), "transform", where);
        });
        // A missing, null or empty "bones" list ends up here, since ForEachObject accepts all
        // three without complaint.
        if (data->bones.empty()) Fail("bones", "the skeleton has no bone");
    }

    void ReadSlots(json_object* root) {
        static const std::pair<const char*, spBlendMode> kBlends[] = {
            {"normal", SP_BLEND_MODE_NORMAL},
            {"additive", SP_BLEND_MODE_ADDITIVE},
            {"multiply", SP_BLEND_MODE_MULTIPLY},
            {"screen", SP_BLEND_MODE_SCREEN},
        };
        auto taken = [&](const char* name) { return spSkeletonData_findSlot(data, name) != nullptr; };
        ForEachNamed(root, "slots", "slot", taken, [&](json_object* s, const char* name, size_t i,
                                                       const std::string& where) {
            const char* boneName = Text(s, "bone", nullptr, where);
            if (!boneName) Fail(where, "has no bone");
            // Resolving the bone here means ReadBones must already have run. It also happens
            // before the slot is created, so an unknown bone leaves no slot behind.
            spBoneData* bone = Bone(boneName, where);
            spSlotData* slot = Kit_New<spSlotData>();
            data->slots.push_back(slot);
            slot->index = int(i);
            slot->name = name;
            slot->boneData = bone;
            // Only kept as a name: skins, which hold the attachments, are read after the slots, so
            // there is nothing yet to look it up in.
            slot->attachmentName = Text(s, "attachment", "", where);
            if (const char* c = Text(s, "color", nullptr, where)) slot->color = Colour(c, true, where);
            // The dark colour has six digits and no alpha of its own. The flag distinguishes a
            // slot that was given one from a slot that merely holds the default value.
            if (const char* c = Text(s, "dark", nullptr, where)) {
                slot->darkColor = Colour(c, false, where);
                slot->hasDarkColor = true;
            }
            slot->blendMode = Named(kBlends, Text(s, "blend", "normal", where), "blend", where);
        });
    }

    // The "bones" list of names of a constraint or a skin.
    void BoneList(json_object* obj, KitVector<spBoneData*>* out, const std::string& where) {
        // Names are resolved to bones at once, so one unknown name fails the read. Without a list,
        // out is left unchanged.
        json_object* bones = Typed(obj, "bones", json_type_array, where);
        const size_t n = bones ? json_object_array_length(bones) : 0;
        for (size_t k = 0; k < n; ++k) {
            json_object* b = json_object_array_get_idx(bones, k);
            if (!json_object_is_type(b, json_type_string)) Fail(where, "a bone name is not a text");
            out->push_back(Bone(json_object_get_string(b), where));
        }
    }

    // IK, transform and path constraints: names and bones are checked so that the data is whole; nothing poses them.
    void ReadConstraints(json_object* root, const char* key, KitVector<spConstraintData*>& out) {
        // One reader serves all three constraint lists; the caller chooses the key and the
        // matching vector in data.
        ForEachObject(root, key, [&](json_object* c, size_t, const std::string& where) {
            spConstraintData* constraint = Kit_New<spConstraintData>();
            out.push_back(constraint);
            constraint->name = Text(c, "name", "", where);
            BoneList(c, &constraint->bones, where);
            // The target may name either a bone or a slot, so that the same test fits every kind
            // of constraint. It is checked but not stored.
            if (const char* target = Text(c, "target", nullptr, where))
                if (!spSkeletonData_findBone(data, target) && !spSkeletonData_findSlot(data, target))
                    Fail(where, std::string("no target \"") + target + "\"");
        });
    }

    // Plain and weighted vertices share one member and are told apart by length alone: exactly two
    // numbers per vertex means plain. Four vertices with 8 values are plain; with one bone each
    // they take 4 * 5 = 20 values. Plain vertices add nothing to attachment->bones, and
    // ReadDeformKeys uses that to recognise them.
    void ReadVertices(spVertexAttachment* attachment, json_object* a, int vertexCount, const std::string& where) {
        KitVector<float> values = Floats(a, "vertices", where);
        const size_t count2 = size_t(vertexCount) * 2;
        attachment->worldVerticesLength = int(count2);
        if (values.size() == count2) {
            attachment->vertices = std::move(values);
            for (float& v : attachment->vertices) v *= json->scale;
            return;
        }
        // Weighted: per vertex a bone count, then (bone index, x, y, weight) per bone.
        size_t i = 0;
        // Splits the list in two. At scale 1, one vertex given as 2, 0, 10, 5, 0.5, 3, 4, 6, 0.5
        // adds 2, 0, 3 to bones (the count, then the indices) and 10, 5, 0.5, 4, 6, 0.5 to
        // vertices (x, y, weight per bone).
        for (int v = 0; v < vertexCount; ++v) {
            if (i >= values.size()) Fail(where, "weighted vertices end early");
            const float countF = values[i++];
            // Tested as a float, before the cast, so negative and fractional counts are refused.
            // Bounding it by the number of bones also keeps boneCount * 4 small.
            if (countF < 0 || countF > float(data->bones.size()) || countF != std::floor(countF))
                Fail(where, "bad bone count in weighted vertices");
            const size_t boneCount = size_t(countF);
            // i never passes the end of values, so the subtraction cannot wrap around. This one
            // test covers all the reads of the inner loop.
            if (values.size() - i < boneCount * 4) Fail(where, "weighted vertices end early");
            attachment->bones.push_back(int(boneCount));
            for (size_t k = 0; k < boneCount; ++k, i += 4) {
                const float index = values[i];
                if (index < 0 || index >= float(data->bones.size()) || index != std::floor(index))
                    Fail(where, "weighted vertex names bone " + std::to_string(index) + ", out of range");
                attachment->bones.push_back(int(index));
                attachment->vertices.push_back(values[i + 1] * json->scale);
                attachment->vertices.push_back(values[i + 2] * json->scale);
                // The weight is a share and not a distance, so it isn't multiplied by the scale as
                // x and y are.
                attachment->vertices.push_back(values[i + 3]);
            }
        }
        // Leftover numbers mean that the list and the vertex count disagree, so the data is
        // refused even though each vertex could be read.
        if (i != values.size()) Fail(where, "weighted vertices hold more values than their vertices");
    }

    // Null is a valid result when the reader has no atlas: attachments then load without a region.
    // With an atlas, an unknown name is a fault.
    spAtlasRegion* Region(const char* path, const std::string& where) {
        if (!json->atlas) return nullptr;
        spAtlasRegion* region = spAtlas_findRegion(json->atlas, path);
        if (!region) Fail(where, std::string("no region \"") + path + "\" in the atlas");
        return region;
    }

    void ReadRegion(spRegionAttachment* r, json_object* a, const char* path, const std::string& where) {
        r->path = path;
        r->x = Number(a, "x", 0, where) * json->scale;
        r->y = Number(a, "y", 0, where) * json->scale;
        r->scaleX = Number(a, "scaleX", 1, where);
        r->scaleY = Number(a, "scaleY", 1, where);
        r->rotation = Number(a, "rotation", 0, where);
        // A missing width or height counts as 32 and is then scaled like a given one.
        r->width = Number(a, "width", 32, where) * json->scale;
        r->height = Number(a, "height", 32, where) * json->scale;
        if (const char* c = Text(a, "color", nullptr, where)) r->color = Colour(c, true, where);
        // The region is set and the offset updated last, when position, scale, rotation and size
        // already have their final values.
        spRegionAttachment_setRegion(r, Region(path, where));
        spRegionAttachment_updateOffset(r);
    }

    void ReadMesh(spMeshAttachment* m, json_object* a, const char* path, const std::string& where) {
        m->path = path;
        if (const char* c = Text(a, "color", nullptr, where)) m->color = Colour(c, true, where);
        // The uvs decide how many vertices the mesh has: 8 values make 4 vertices. Vertices and
        // triangle indices are then checked against that number, so the uvs have to be read first.
        m->regionUVs = Floats(a, "uvs", where);
        if (m->regionUVs.size() % 2) Fail(where, "odd number of uv values");
        const int vertexCount = int(m->regionUVs.size() / 2);
        ReadVertices(m, a, vertexCount, where);
        const KitVector<float> triangles = Floats(a, "triangles", where);
        if (triangles.size() % 3) Fail(where, "triangle indices not a multiple of 3");
        for (float t : triangles) {
            // All tests run on the float, before the cast to uint16_t, which would silently drop a
            // fraction. With no vertices, every index fails.
            if (t < 0 || t >= float(vertexCount) || t != std::floor(t) || t > float(kMaxTriangleIndex))
                Fail(where, "triangle index " + std::to_string(t) + " out of range");
            m->triangles.push_back(uint16_t(t));
        }
        // The hull is given in vertices but stored as a number of floats, two per vertex: 4
        // becomes 8.
        m->hullLength = Integer(a, "hull", 0, where) * 2;
        m->region = Region(path, where);
        // The page is reached through the region, so without an atlas rendererObject keeps the
        // value it was created with.
        if (m->region) m->rendererObject = m->region->page;
        // Called once the region's UVs and the region, possibly null, are both in place.
        spMeshAttachment_updateUVs(m);
    }

    // Used by the types that have no uvs to count. A missing count is 0, which fits an empty
    // vertex list. The shift binds before the comparison, so up to 65536 inclusive is allowed,
    // which keeps the doubled count well inside an int.
    int VertexCount(json_object* a, const std::string& where) {
        const int count = Integer(a, "vertexCount", 0, where);
        if (count < 0 || count > 1 << 16) Fail(where, "vertexCount out of range");
        return count;
    }

    // An attachment without a type is a region. Each branch creates its object and fills it under
    // Guarded, so a fault while filling frees it. On success the caller holds the attachment until
    // a skin takes it.
    spAttachment* ReadAttachment(json_object* a, const char* name, const std::string& where) {
        const char* type = Text(a, "type", "region", where);
        const char* path = Text(a, "path", name, where);
        if (!std::strcmp(type, "region")) {
            auto* r = Kit_New<spRegionAttachment>();
            return Guarded(r, [&] { ReadRegion(r, a, path, where); });
        }
        if (!std::strcmp(type, "mesh")) {
            auto* m = Kit_New<spMeshAttachment>();
            return Guarded(m, [&] { ReadMesh(m, a, path, where); });
        }
        if (!std::strcmp(type, "boundingbox")) {
            auto* b = Kit_New<spBoundingBoxAttachment>();
            return Guarded(b, [&] { ReadVertices(b, a, VertexCount(a, where), where); });
        }
        if (!std::strcmp(type, "clipping")) {
            auto* c = Kit_New<spClippingAttachment>();
            return Guarded(c, [&] {
                ReadVertices(c, a, VertexCount(a, where), where);
                // The end slot is optional: without it endSlot keeps its initial value. A name
                // that is given must belong to a slot already read.
                if (const char* end = Text(a, "end", nullptr, where)) c->endSlot = Slot(end, where);
            });
        }
        if (!std::strcmp(type, "path")) {
            auto* p = Kit_New<spPathAttachment>();
            return Guarded(p, [&] {
                p->closed = Boolean(a, "closed", false, where);
                p->constantSpeed = Boolean(a, "constantSpeed", true, where);
                ReadVertices(p, a, VertexCount(a, where), where);
                p->lengths = Floats(a, "lengths", where);
            });
        }
        if (!std::strcmp(type, "point")) {
            auto* p = Kit_New<spPointAttachment>();
            return Guarded(p, [&] {
                p->x = Number(a, "x", 0, where) * json->scale;
                p->y = Number(a, "y", 0, where) * json->scale;
                p->rotation = Number(a, "rotation", 0, where);
            });
        }
        if (!std::strcmp(type, "linkedmesh")) Fail(where, "linked meshes are not supported");
        Fail(where, std::string("unknown attachment type \"") + type + "\"");
    }

    // Runs fill on an attachment that nothing else owns yet. On any exception, including one for
    // lack of memory, it disposes of the attachment and passes the same exception on, so the
    // caller must not touch the pointer afterwards.
    template <class T, class Fill>
    spAttachment* Guarded(T* attachment, Fill&& fill) {
        try {
            fill();
        } catch (...) {
            spAttachment_dispose(attachment);
            throw;
        }
        return attachment;
    }

    void ReadSkins(json_object* root) {
        auto taken = [&](const char* name) { return spSkeletonData_findSkin(data, name) != nullptr; };
        ForEachNamed(root, "skins", "skin", taken, [&](json_object* s, const char* name, size_t,
                                                       const std::string& where) {
            spSkin* skin = spSkin_create(name);
            data->skins.push_back(skin);
            // Refers to the object already held in data->skins, not to a second skin.
            if (!std::strcmp(name, "default")) data->defaultSkin = skin;
            BoneList(s, &skin->bones, where);
            json_object* attachments = Typed(s, "attachments", json_type_object, where);
            if (!attachments) return;
            ForEachMember(attachments, [&](const char* slotName, json_object* slotMap) {
                const std::string slotWhere = where + " slot \"" + slotName + "\"";
                // The attachment map is keyed by slot name, but the skin files by slot index, so
                // the name is resolved once for all attachments under it.
                const spSlotData* slot = Slot(slotName, slotWhere);
                if (!json_object_is_type(slotMap, json_type_object)) Fail(slotWhere, "is not an object");
                ForEachMember(slotMap, [&](const char* attachmentName, json_object* a) {
                    const std::string aWhere = slotWhere + " attachment \"" + attachmentName + "\"";
                    if (!json_object_is_type(a, json_type_object)) Fail(aWhere, "is not an object");
                    // Everything that can fail is read before the attachment is handed to its skin.
                    const char* shownName = Text(a, "name", attachmentName, aWhere);
                    spAttachment* attachment = ReadAttachment(a, attachmentName, aWhere);
                    // ReadAttachment's own guard ended when it returned, so this one covers the
                    // gap until the skin holds the attachment.
                    Guarded(attachment, [&] {
                        attachment->name = shownName;
                        // Filed under the slot index and the map's key; the "name" member only
                        // changes attachment->name. ReadDeform looks attachments up by this same
                        // key.
                        spSkin_setAttachment(skin, slot->index, attachmentName, attachment);
                    });
                });
            });
        });
    }

    void ReadEvents(json_object* root) {
        // Events are a map and not a list, so the member key is the event's name and cannot occur
        // twice.
        json_object* events = Typed(root, "events", json_type_object, "skeleton");
        if (!events) return;
        ForEachMember(events, [&](const char* name, json_object* e) {
            const std::string where = std::string("events \"") + name + "\"";
            if (!json_object_is_type(e, json_type_object)) Fail(where, "is not an object");
            spEventData* event = Kit_New<spEventData>();
            data->events.push_back(event);
            event->name = name;
            // The number and text values read here also serve as defaults: ReadEventKeys falls
            // back to them when a key gives none of its own.
            event->intValue = Integer(e, "int", 0, where);
            event->floatValue = Number(e, "float", 0, where);
            event->stringValue = Text(e, "string", "", where);
            event->audioPath = Text(e, "audio", "", where);
            event->volume = Number(e, "volume", 1, where);
            event->balance = Number(e, "balance", 0, where);
        });
    }

    // A key without a curve keeps the curve setting it was created with. A curve is either the
    // text "stepped" or a flat list of 4 numbers per value: for two values that is 8 numbers, the
    // first four for the first value. Of next, only whether it is null matters.
    void ReadCurve(json_object* key, spTimelineKey* k, const spTimelineKey* next, int valueCount,
                   const std::string& where) {
        json_object* curve = Field(key, "curve");
        if (!curve) return;
        if (json_object_is_type(curve, json_type_string)) {
            if (std::strcmp(json_object_get_string(curve), "stepped"))
                Fail(where, std::string("unknown curve \"") + json_object_get_string(curve) + "\"");
            k->curve = SP_CURVE_STEPPED;
            return;
        }
        const KitVector<float> c = Floats(key, "curve", where);
        if (c.size() != size_t(valueCount) * 4) Fail(where, "curve needs 4 numbers per value");
        // The size was checked first, so a malformed curve on the last key still fails the read
        // even though its numbers are not kept.
        if (!next) return; // a curve on the last key leads nowhere
        k->curve = SP_CURVE_BEZIER;
        for (int v = 0; v < valueCount; ++v)
            for (int j = 0; j < 4; ++j) k->bezier[v][j] = c[size_t(v * 4 + j)];
    }

    // How to read one kind of key: which members hold its values, what a missing one counts as,
    // and how many there are. Names past count are null and must not be read.
    struct ValueKeys {
        const char* names[4];
        float fallback;
        int count;
    };

    // Each key of the list, made in the timeline with its time read (times must not go back), then visited for the
    // rest of what it holds.
    template <class Visit>
    void ReadTimedKeys(spTimeline* t, json_object* keys, const std::string& where, Visit&& visit) {
        const size_t n = json_object_array_length(keys);
        // Sized once before the loop, so the reference to this key and the pointer to the previous
        // key's time stay valid. A visitor must not add to or resize t->keys.
        t->keys.resize(n);
        for (size_t i = 0; i < n; ++i) {
            const std::string keyWhere = where + "[" + std::to_string(i) + "]";
            json_object* key = Element(keys, i, json_type_object, where);
            spTimelineKey& k = t->keys[i];
            k.time = KeyTime(key, i ? &t->keys[i - 1].time : nullptr, keyWhere);
            visit(key, k, keyWhere);
        }
    }

    // Keys of number values with curves.
    void ReadCurveKeys(spTimeline* t, json_object* keys, const ValueKeys& spec, float scale, const std::string& where,
                       spAnimation* animation) {
        const size_t n = json_object_array_length(keys);
        t->valueCount = spec.count;
        // The fallback is multiplied by the scale as well. That is harmless because the kinds that
        // are scaled have a fallback of 0, and the kinds that fall back to 1 are read with a scale
        // of 1.
        ReadTimedKeys(t, keys, where, [&](json_object* key, spTimelineKey& k, const std::string& keyWhere) {
            for (int v = 0; v < spec.count; ++v)
                k.values[v] = Number(key, spec.names[v], spec.fallback, keyWhere) * scale;
        });
        // Curves get a pass of their own, after every key has been made. Each entry is already
        // known to be an object, so it is fetched without another check.
        for (size_t i = 0; i < n; ++i) {
            json_object* key = json_object_array_get_idx(keys, i);
            ReadCurve(key, &t->keys[i], i + 1 < n ? &t->keys[i + 1] : nullptr, spec.count,
                      where + "[" + std::to_string(i) + "]");
        }
        // An empty list leaves a timeline without keys, and back() on an empty vector would be
        // undefined. The duration only grows, so it ends as the latest key time of all timelines.
        if (n) animation->duration = std::max(animation->duration, t->keys.back().time);
    }

    // Stores the timeline in the animation before any key is read, so a fault in the keys leaves
    // it owned by the animation.
    spTimeline* NewTimeline(spAnimation* animation, spTimelineType type, int target) {
        spTimeline* t = Kit_New<spTimeline>();
        animation->timelines.push_back(t);
        t->type = type;
        t->target = target;
        return t;
    }

    void ReadBoneTimelines(spAnimation* animation, json_object* bones, const std::string& where) {
        struct Kind {
            const char* name;
            spTimelineType type;
            ValueKeys values;
            bool scaled;
        };
        // Only the translate kinds are distances and follow the reader's scale. The scale kinds
        // default to 1, so that a missing member means no change in size; the others default to 0.
        static const Kind kKinds[] = {
            {"rotate", SP_TIMELINE_ROTATE, {{"value"}, 0, 1}, false},
            {"translate", SP_TIMELINE_TRANSLATE, {{"x", "y"}, 0, 2}, true},
            {"translatex", SP_TIMELINE_TRANSLATEX, {{"value"}, 0, 1}, true},
            {"translatey", SP_TIMELINE_TRANSLATEY, {{"value"}, 0, 1}, true},
            {"scale", SP_TIMELINE_SCALE, {{"x", "y"}, 1, 2}, false},
            {"scalex", SP_TIMELINE_SCALEX, {{"value"}, 1, 1}, false},
            {"scaley", SP_TIMELINE_SCALEY, {{"value"}, 1, 1}, false},
            {"shear", SP_TIMELINE_SHEAR, {{"x", "y"}, 0, 2}, false},
            {"shearx", SP_TIMELINE_SHEARX, {{"value"}, 0, 1}, false},
            {"sheary", SP_TIMELINE_SHEARY, {{"value"}, 0, 1}, false},
        };
        ForEachMember(bones, [&](const char* boneName, json_object* map) {
            const std::string boneWhere = where + " bone \"" + boneName + "\"";
            const spBoneData* bone = Bone(boneName, boneWhere);
            if (!json_object_is_type(map, json_type_object)) Fail(boneWhere, "is not an object");
            ForEachMember(map, [&](const char* kindName, json_object* keys) {
                const std::string kindWhere = boneWhere + " " + kindName;
                if (!json_object_is_type(keys, json_type_array)) Fail(kindWhere, "is not a list");
                for (const Kind& kind : kKinds) {
                    if (std::strcmp(kind.name, kindName)) continue;
                    spTimeline* t = NewTimeline(animation, kind.type, bone->index);
                    ReadCurveKeys(t, keys, kind.values, kind.scaled ? json->scale : 1, kindWhere, animation);
                    // Leaves only the visitor for this member; the walk goes on with the bone's
                    // next timeline. Falling out of the loop means that no kind matched.
                    return;
                }
                Fail(kindWhere, "unknown bone timeline");
            });
        });
    }

    void ReadSlotTimelines(spAnimation* animation, json_object* slots, const std::string& where) {
        ForEachMember(slots, [&](const char* slotName, json_object* map) {
            const std::string slotWhere = where + " slot \"" + slotName + "\"";
            const spSlotData* slot = Slot(slotName, slotWhere);
            if (!json_object_is_type(map, json_type_object)) Fail(slotWhere, "is not an object");
            ForEachMember(map, [&](const char* kindName, json_object* keys) {
                const std::string kindWhere = slotWhere + " " + kindName;
                if (!json_object_is_type(keys, json_type_array)) Fail(kindWhere, "is not a list");
                ReadSlotTimeline(animation, slot->index, kindName, keys, kindWhere);
            });
        });
    }

    void ReadSlotTimeline(spAnimation* animation, int slot, const char* kind, json_object* keys,
                          const std::string& where) {
        const size_t n = json_object_array_length(keys);
        if (!std::strcmp(kind, "attachment")) {
            spTimeline* t = NewTimeline(animation, SP_TIMELINE_ATTACHMENT, slot);
            for (size_t i = 0; i < n; ++i) {
                const std::string keyWhere = where + "[" + std::to_string(i) + "]";
                json_object* key = Element(keys, i, json_type_object, where);
                spTimelineKey k;
                // Every pass adds exactly one key, so from the second pass on back() is the key
                // before this one.
                k.time = KeyTime(key, i ? &t->keys.back().time : nullptr, keyWhere);
                json_object* name = Field(key, "name");
                if (name && !json_object_is_type(name, json_type_string) && !json_object_is_type(name, json_type_null))
                    Fail(keyWhere, "\"name\" is not a text");
                t->keys.push_back(k);
                // Names run parallel to keys: names[i] belongs to keys[i]. A missing or null name
                // becomes an empty one, so the two lists stay equally long.
                t->names.emplace_back(name && json_object_is_type(name, json_type_string) ? json_object_get_string(name)
                                                                                          : "");
                animation->duration = std::max(animation->duration, k.time);
            }
            return;
        }
        // Colours: each key's "color" (or "light"/"dark") spread into channels so that curves apply per channel.
        struct ColourKind {
            const char* name;
            spTimelineType type;
            int count;
        };
        // The count is the number of channels stored per key, and with it the number of curves:
        // rgba2 has 4 light and 3 dark channels, rgb2 has 3 and 3.
        static const ColourKind kColours[] = {{"rgba", SP_TIMELINE_RGBA, 4}, {"rgb", SP_TIMELINE_RGB, 3},
                                              {"alpha", SP_TIMELINE_ALPHA, 1}, {"rgba2", SP_TIMELINE_RGBA2, 7},
                                              {"rgb2", SP_TIMELINE_RGB2, 6}};
        for (const ColourKind& ck : kColours) {
            if (std::strcmp(ck.name, kind)) continue;
            spTimeline* t = NewTimeline(animation, ck.type, slot);
            t->valueCount = ck.count;
            ReadTimedKeys(t, keys, where, [&](json_object* key, spTimelineKey& k, const std::string& keyWhere) {
                if (ck.type == SP_TIMELINE_ALPHA) {
                    k.values[0] = Number(key, "value", 1, keyWhere);
                } else {
                    // rgba and rgb: "color"; the two-colour kinds: "light" (with alpha in rgba2) and "dark".
                    const bool twoColour = ck.count > 4;
                    const bool alpha = ck.count == 4 || ck.count == 7;
                    const char* text = Text(key, twoColour ? "light" : "color", nullptr, keyWhere);
                    if (!text) Fail(keyWhere, "has no colour");
                    const spColor c = Colour(text, alpha, keyWhere);
                    const float light[4] = {c.r, c.g, c.b, c.a};
                    const int lightCount = alpha ? 4 : 3;
                    for (int v = 0; v < lightCount; ++v) k.values[v] = light[v];
                    if (twoColour) {
                        const char* darkText = Text(key, "dark", nullptr, keyWhere);
                        if (!darkText) Fail(keyWhere, "has no dark colour");
                        const spColor d = Colour(darkText, false, keyWhere);
                        // Dark channels follow directly after the light ones: at 4, 5 and 6 for
                        // rgba2, at 3, 4 and 5 for rgb2.
                        k.values[lightCount] = d.r, k.values[lightCount + 1] = d.g, k.values[lightCount + 2] = d.b;
                    }
                }
            });
            for (size_t i = 0; i < n; ++i)
                ReadCurve(json_object_array_get_idx(keys, i), &t->keys[i], i + 1 < n ? &t->keys[i + 1] : nullptr,
                          ck.count, where);
            if (n) animation->duration = std::max(animation->duration, t->keys.back().time);
            return;
        }
        Fail(where, "unknown slot timeline");
    }

    // Walks skin, slot and attachment to the object whose vertices move, so the skins must be read
    // before the animations. Each name has to lead to something that exists.
    void ReadDeform(spAnimation* animation, json_object* deform, const std::string& where) {
        ForEachMember(deform, [&](const char* skinName, json_object* skinMap) {
            const std::string skinWhere = where + " deform skin \"" + skinName + "\"";
            spSkin* skin = spSkeletonData_findSkin(data, skinName);
            if (!skin) Fail(skinWhere, "no such skin");
            if (!json_object_is_type(skinMap, json_type_object)) Fail(skinWhere, "is not an object");
            ForEachMember(skinMap, [&](const char* slotName, json_object* slotMap) {
                const std::string slotWhere = skinWhere + " slot \"" + slotName + "\"";
                const spSlotData* slot = Slot(slotName, slotWhere);
                if (!json_object_is_type(slotMap, json_type_object)) Fail(slotWhere, "is not an object");
                ForEachMember(slotMap, [&](const char* attachmentName, json_object* keys) {
                    const std::string aWhere = slotWhere + " \"" + attachmentName + "\"";
                    spAttachment* a = spSkin_getAttachment(skin, slot->index, attachmentName);
                    // Regions and points have no vertex list. The other types ReadAttachment can
                    // create all pass through ReadVertices as vertex attachments, which is what
                    // makes the cast valid.
                    auto* va = a && a->type != SP_ATTACHMENT_REGION && a->type != SP_ATTACHMENT_POINT
                                   ? static_cast<spVertexAttachment*>(a)
                                   : nullptr;
                    if (!va) Fail(aWhere, "no vertex attachment of that name");
                    if (!json_object_is_type(keys, json_type_array)) Fail(aWhere, "is not a list");
                    ReadDeformKeys(animation, slot->index, va, keys, aWhere);
                });
            });
        });
    }

    void ReadDeformKeys(spAnimation* animation, int slot, spVertexAttachment* va, json_object* keys,
                        const std::string& where) {
        // Weighted vertices deform per bone weight (x y each); plain ones per vertex.
        const size_t length = va->bones.empty() ? va->vertices.size() : va->vertices.size() / 3 * 2;
        spTimeline* t = NewTimeline(animation, SP_TIMELINE_DEFORM, slot);
        t->attachment = va;
        const size_t n = json_object_array_length(keys);
        ReadTimedKeys(t, keys, where, [&](json_object* key, spTimelineKey&, const std::string& keyWhere) {
            const int offset = Integer(key, "offset", 0, keyWhere);
            const KitVector<float> values = Floats(key, "vertices", keyWhere);
            // The offset is compared with length first, so the subtraction after it cannot wrap
            // around. With a length of 8 and an offset of 6, at most 2 values fit.
            if (offset < 0 || size_t(offset) > length || values.size() > length - size_t(offset))
                Fail(keyWhere, "deform vertices beyond the attachment's");
            // Keys may give only the stretch that changes; the rest becomes 0. With a length of 8,
            // an offset of 2 and three values, entries 2 to 4 are filled. Every stored deform
            // therefore has the full length.
            KitVector<float> full(length, 0.0f);
            for (size_t v = 0; v < values.size(); ++v) full[size_t(offset) + v] = values[v] * json->scale;
            t->deforms.push_back(std::move(full));
        });
        // A deform key takes a single curve of 4 numbers for the whole set of vertices, hence the
        // value count of 1.
        for (size_t i = 0; i < n; ++i)
            ReadCurve(json_object_array_get_idx(keys, i), &t->keys[i], i + 1 < n ? &t->keys[i + 1] : nullptr, 1, where);
        if (n) animation->duration = std::max(animation->duration, t->keys.back().time);
    }

    void ReadDrawOrder(spAnimation* animation, json_object* keys, const std::string& where) {
        spTimeline* t = NewTimeline(animation, SP_TIMELINE_DRAWORDER, 0);
        const int slotCount = int(data->slots.size());
        for (size_t i = 0; i < json_object_array_length(keys); ++i) {
            const std::string keyWhere = where + "[" + std::to_string(i) + "]";
            json_object* key = Element(keys, i, json_type_object, where);
            spTimelineKey k;
            k.time = KeyTime(key, i ? &t->keys.back().time : nullptr, keyWhere);
            // Without offsets the order stays empty and is still stored, so drawOrders[i] always
            // belongs to keys[i].
            KitVector<int> order;
            if (json_object* offsets = Typed(key, "offsets", json_type_array, keyWhere))
                order = DrawOrder(offsets, slotCount, keyWhere);
            t->keys.push_back(k);
            t->drawOrders.push_back(std::move(order));
            animation->duration = std::max(animation->duration, k.time);
        }
    }

    // Slots named in the offsets move by their offset; the rest keep their order in the gaps.
    KitVector<int> DrawOrder(json_object* offsets, int slotCount, const std::string& where) {
        // Maps each draw position to a slot index, with -1 for a position not taken yet. For
        // example, 4 slots with slot 0 moved by 2 first give -1, -1, 0, -1, while slots 1, 2 and 3
        // go into unchanged; filling the gaps makes it 1, 2, 0, 3.
        KitVector<int> order(size_t(slotCount), -1);
        KitVector<int> unchanged;
        int original = 0;
        for (size_t j = 0; j < json_object_array_length(offsets); ++j) {
            json_object* o = Element(offsets, j, json_type_object, where);
            const spSlotData* slot = Slot(Text(o, "slot", "", where), where);
            const int offset = Integer(o, "offset", 0, where);
            // After a slot is placed, original stands one past it. Offsets must therefore name
            // slots in ascending order, and naming the same slot twice also fails here.
            if (slot->index < original) Fail(where, "draw order offsets out of slot order");
            while (original != slot->index) unchanged.push_back(original++);
            // The offset counts from the slot's own index, so an offset of 0 keeps it at that
            // position. Two slots sent to one position are refused, since the second would
            // overwrite the first.
            const int to = original + offset;
            if (to < 0 || to >= slotCount || order[size_t(to)] != -1) Fail(where, "draw order offset out of range");
            order[size_t(to)] = original++;
        }
        while (original < slotCount) unchanged.push_back(original++);
        // Filled from the back, taking unchanged from its end, which keeps those slots in their
        // original order. Each slot is either placed or in unchanged, so there are exactly as many
        // gaps as slots left and u cannot drop below 0.
        size_t u = unchanged.size();
        for (int i = slotCount - 1; i >= 0; --i)
            if (order[size_t(i)] == -1) order[size_t(i)] = unchanged[--u];
        return order;
    }

    void ReadEventKeys(spAnimation* animation, json_object* keys, const std::string& where) {
        spTimeline* t = NewTimeline(animation, SP_TIMELINE_EVENT, 0);
        for (size_t i = 0; i < json_object_array_length(keys); ++i) {
            const std::string keyWhere = where + "[" + std::to_string(i) + "]";
            json_object* key = Element(keys, i, json_type_object, where);
            const char* name = Text(key, "name", "", keyWhere);
            // The event must be defined under "events", so ReadEvents has to run before any
            // animation is read.
            spEventData* eventData = spSkeletonData_findEvent(data, name);
            if (!eventData) Fail(keyWhere, std::string("no event \"") + name + "\"");
            spTimelineKey k;
            k.time = KeyTime(key, i ? &t->keys.back().time : nullptr, keyWhere);
            spEvent* event = Kit_New<spEvent>();
            // Events and keys grow together, so events[i] belongs to keys[i]. The event is handed
            // to the timeline before its members are read, as those reads can still fail.
            t->events.push_back(event);
            t->keys.push_back(k);
            event->data = eventData;
            event->time = k.time;
            event->intValue = Integer(key, "int", eventData->intValue, keyWhere);
            event->floatValue = Number(key, "float", eventData->floatValue, keyWhere);
            const char* s = Text(key, "string", nullptr, keyWhere);
            // Records whether the key brought its own text, because stringValue is filled either
            // way and does not show where it came from.
            event->hasString = s != nullptr;
            event->stringValue = s ? s : eventData->stringValue.c_str();
            animation->duration = std::max(animation->duration, k.time);
        }
    }

    // Constraint keys, a list per constraint (IK, transform) or per constraint and property (path): they count
    // towards the animation's length; the constraints themselves are not applied.
    void ReadConstraintKeys(spAnimation* animation, json_object* map, const std::string& where) {
        // The two shapes differ by type: an object holds one list per property, anything else must
        // itself be the list. Constraint and property names are not looked up.
        ForEachMember(map, [&](const char*, json_object* value) {
            if (json_object_is_type(value, json_type_object))
                ForEachMember(value,
                              [&](const char*, json_object* keys) { ConstraintKeyList(animation, keys, where); });
            else
                ConstraintKeyList(animation, value, where);
        });
    }

    void ConstraintKeyList(spAnimation* animation, json_object* keys, const std::string& where) {
        if (!json_object_is_type(keys, json_type_array)) Fail(where, "is not a list");
        for (size_t i = 0; i < json_object_array_length(keys); ++i) {
            json_object* key = Element(keys, i, json_type_object, where);
            // Only the time is read. Taking the maximum makes the order of the keys irrelevant, so
            // unlike in KeyTime no order is demanded.
            animation->duration = std::max(animation->duration, Number(key, "time", 0, where));
        }
    }

    void ReadAnimations(json_object* root) {
        json_object* animations = Typed(root, "animations", json_type_object, "skeleton");
        if (!animations) return;
        ForEachMember(animations, [&](const char* name, json_object* map) {
            const std::string where = std::string("animation \"") + name + "\"";
            if (!json_object_is_type(map, json_type_object)) Fail(where, "is not an object");
            spAnimation* animation = Kit_New<spAnimation>();
            data->animations.push_back(animation);
            animation->name = name;
            ForEachMember(map, [&](const char* section, json_object* value) {
                const std::string sectionWhere = where + " " + section;
                const bool list = json_object_is_type(value, json_type_array);
                const bool object = json_object_is_type(value, json_type_object);
                // The type is part of each condition, so a known section of the wrong type, or one
                // that is null, falls through to the final Fail just like an unknown name.
                if (!std::strcmp(section, "bones") && object) ReadBoneTimelines(animation, value, where);
                else if (!std::strcmp(section, "slots") && object) ReadSlotTimelines(animation, value, where);
                else if (!std::strcmp(section, "deform") && object) ReadDeform(animation, value, where);
                else if (!std::strcmp(section, "drawOrder") && list) ReadDrawOrder(animation, value, sectionWhere);
                else if (!std::strcmp(section, "events") && list) ReadEventKeys(animation, value, sectionWhere);
                else if ((!std::strcmp(section, "ik") || !std::strcmp(section, "transform") ||
                          !std::strcmp(section, "path")) && object)
                    ReadConstraintKeys(animation, value, sectionWhere);
                else Fail(sectionWhere, "unknown section or wrong type");
            });
        });
    }
};

} // namespace

spSkeletonJson* spSkeletonJson_create(spAtlas* atlas) {
    spSkeletonJson* self = Kit_New<spSkeletonJson>();
    // A null atlas is accepted: Region then returns null for every attachment instead of failing
    // on missing names.
    self->atlas = atlas;
    return self;
}

void spSkeletonJson_dispose(spSkeletonJson* self) { Kit_Delete(self); }

spSkeletonData* spSkeletonJson_readSkeletonDataLength(spSkeletonJson* self, const char* json, size_t length) {
    // The end of the function judges success by an empty error, so text left from an earlier
    // failed read would make a good one return null.
    self->error.clear();
    // The tokener takes its length as an int, so longer input is refused before the cast below.
    if (!json || length == 0 || length > size_t(INT32_MAX)) {
        self->error = "no skeleton text";
        return nullptr;
    }
    json_tokener* tokener = json_tokener_new_ex(kMaxDepth);
    if (!tokener) {
        self->error = "out of memory";
        return nullptr;
    }
    json_object* root = json_tokener_parse_ex(tokener, json, int(length));
    // Status and position belong to the tokener and have to be fetched before it is freed.
    const json_tokener_error status = json_tokener_get_error(tokener);
    const size_t end = json_tokener_get_parse_end(tokener);
    json_tokener_free(tokener);
    if (!root || status != json_tokener_success) {
        // A "continue" status means that json-c used up all its input and still expected more, so
        // a truncated text gets a message of its own instead of a byte position.
        const std::string why = status == json_tokener_continue ? "the text ends inside its JSON value"
                                                                : std::string("bad JSON at byte ") +
                                                                      std::to_string(end) + ": " +
                                                                      json_tokener_error_desc(status);
        self->error.assign(why.data(), why.size());
        json_object_put(root);
        return nullptr;
    }
    spSkeletonData* data = nullptr;
    try {
        if (!json_object_is_type(root, json_type_object)) throw ReadError{"the text is not a JSON object"};
        data = Kit_New<spSkeletonData>();
        Reader reader{self, data};
        // Sections are looked up by key, so their order in the text doesn't matter, but the order
        // of these calls does: slots name bones, constraints name bones and slots, skins name
        // both, and animations name bones, slots, skins and events.
        reader.ReadSkeleton(root);
        reader.ReadBones(root);
        reader.ReadSlots(root);
        reader.ReadConstraints(root, "ik", data->ikConstraints);
        reader.ReadConstraints(root, "transform", data->transformConstraints);
        reader.ReadConstraints(root, "path", data->pathConstraints);
        reader.ReadSkins(root);
        reader.ReadEvents(root);
        reader.ReadAnimations(root);
    } catch (const ReadError& e) {
        // Any message stored here must not be empty, since an empty error would make the check
        // below hand out half-read data. Fail ensures this by always adding a separator.
        self->error.assign(e.text.data(), e.text.size());
    } catch (const std::bad_alloc&) {
        self->error = "out of memory";
    }
    // Reached on success and failure alike. It releases the whole tree, including the texts
    // returned by Text, so those pointers must not be used after this line.
    json_object_put(root);
    if (self->error.empty()) return data;
    // After a fault the caller gets nothing but self->error; whatever had been stored in data so
    // far goes with it.
    spSkeletonData_dispose(data);
    return nullptr;
}

spSkeletonData* spSkeletonJson_readSkeletonData(spSkeletonJson* self, const char* json) {
    // A null text is passed on with length 0, which yields the "no skeleton text" error and avoids
    // calling strlen on null.
    return spSkeletonJson_readSkeletonDataLength(self, json, json ? std::strlen(json) : 0);
}
