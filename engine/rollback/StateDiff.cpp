/*
 * Turns serialized game states back into readable console text, either one state as a summary or
 * two as a list of differences. The comparison finds the first differing byte, decodes both
 * instance sections into detached instances and walks them in pairs: built-in fields first, then
 * variable maps, whose values can lead into arrays and objects that carry variable maps again. The
 * path string grows on the way down, while the position and name of the current pair sit in
 * members that prefix the messages. The set of visited values is not cleared, so a comparison
 * needs a fresh StateDiff.
 */
#include "rollback/StateDiff.h"

#include "core/Code_Variable.h"
#include "core/Console.h"
#include "core/RValue.h"
#include "core/RefArray.h"
#include "core/Runtime_Error.h"
#include "core/ScriptRef.h"
#include "core/ZZObjectBase.h"
#include "objects/CInstance.h"
#include "objects/CObject.h"
#include "rollback/RollbackContext.h"
#include "rollback/RollbackDeserializer.h"
#include "rollback/RollbackInput.h"
#include "rollback/RollbackSerializer.h"
#include "sequences/AnimCurve.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

tagIConsole& Out()
{
    return g_ReleaseConsole;
}

// A NaN counts as different even from a NaN with the same bits, so such a field is reported
// although the bytes agree. The reverse holds for 0.0 and -0.0: their bytes differ, but no line is
// printed for them.
bool FloatsDiffer(float a, float b)
{
    return a != b || std::isnan(a) || std::isnan(b);
}

// The fallback text keeps a null name out of the %s of the messages.
const char* ObjectName(const CInstance* instance)
{
    const char* name = Object_GetName(instance->i_objectindex);
    return name ? name : "<undefined>";
}

// The instance section of a state, decoded detached; false (with the message printed) when it does not read.
bool Decode(const uint8_t* state, int32_t size, uint64_t* frame, int32_t* room, std::vector<CInstance*>* out,
            StateReader* rest)
{
    // A negative size becomes 0 here; cast directly to size_t it would be a huge length and the
    // check below would pass.
    StateReader in(state, size_t(size < 0 ? 0 : size));
    // The header is 12 bytes: the frame number in 8 and the room in 4.
    if (!in.Has(12))
        return false;
    *frame = in.Get<uint64_t>();
    *room = in.Get<int32_t>();
    // The error text ends with this function, so callers print a line of their own. On a failed
    // instance section frame and room are already set, but rest is untouched.
    std::string error;
    if (!Rollback_ReadDetachedInstances(in, out, &error))
        return false;
    *rest = in;
    // The caller's reader now stands just behind the instances, where the input bytes begin and
    // the random state follows.
    return true;
}

} // namespace

void StateDiff::Report(const uint8_t* first, int32_t firstSize, const uint8_t* second, int32_t secondSize)
{
    Out().Output("============= Diff =============\n");
    // The scan stops at the end of the shorter state, so when one state is the beginning of the
    // other, the printed position is the shorter length: 100 bytes against the same 100 plus 20
    // more prints 100.
    int32_t shorter = firstSize < secondSize ? firstSize : secondSize;
    int32_t at = 0;
    while (at < shorter && first[at] == second[at])
        ++at;
    Out().Output("Diff at byte position %d\n", at);
    uint64_t frameA = 0, frameB = 0;
    int32_t roomA = 0, roomB = 0;
    std::vector<CInstance*> a, b;
    // These readers only satisfy Decode. The input and random parts behind the instances are not
    // compared by field; a difference there shows up in the byte position alone.
    StateReader restA(nullptr, 0), restB(nullptr, 0);
    // Both states are decoded before anything is judged, so each one that fails gets its own line.
    // A state too short for its header leaves frame 0 in the comparison below.
    bool okA = Decode(first, firstSize, &frameA, &roomA, &a, &restA);
    bool okB = Decode(second, secondSize, &frameB, &roomB, &b, &restB);
    if (frameA != frameB)
        Out().Output("Diff in current frame: base: %llu rollback: %llu\n", (unsigned long long)frameA,
                     (unsigned long long)frameB);
    if (firstSize != secondSize)
        Out().Output("Diff in state len: base: %d rollback: %d\n", firstSize, secondSize);
    if (!okA)
        Out().Output("Couldn't deserialize orig instances\n");
    if (!okB)
        Out().Output("Couldn't deserialize rollback instances\n");
    if (okA && okB) {
        // Instances are paired by index, so with unequal counts there is no sound pairing and only
        // the counts are printed.
        if (a.size() != b.size()) {
            Out().Output("Diff in number of instances: %d != %d\n", int32_t(a.size()), int32_t(b.size()));
        } else {
            // The pairing trusts that both states list their instances in the same order; one that
            // moved shows as many field differences. The name comes from the base instance, even
            // when the object index itself differs.
            for (size_t i = 0; i < a.size(); ++i) {
                m_position = int32_t(i);
                m_name = ObjectName(a[i]);
                Instances(a[i], b[i]);
            }
        }
    }
    Out().Output("=========== End Diff ===========\n");
}

// Compares one pair of instances: the built-in fields through three small helpers that fit the
// value's type to its print format, then the path block, then the variable map. A difference never
// ends the walk, so one pair can print many lines.
void StateDiff::Instances(CInstance* a, CInstance* b)
{
    auto u = [&](const char* label, uint32_t x, uint32_t y) {
        if (x != y)
            Out().Output("Instance %d (%s) diff in %s: %u %u\n", m_position, m_name, label, x, y);
    };
    auto d = [&](const char* label, int32_t x, int32_t y) {
        if (x != y)
            Out().Output("Instance %d (%s) diff in %s: %d %d\n", m_position, m_name, label, x, y);
    };
    auto f = [&](const char* label, float x, float y) {
        if (FloatsDiffer(x, y))
            Out().Output("Instance %d (%s) diff in %s: %f %f\n", m_position, m_name, label, double(x), double(y));
    };
    u("m_Instflags", a->m_Instflags, b->m_Instflags);
    d("i_objectindex", a->i_objectindex, b->i_objectindex);
    d("i_spriteindex", a->i_spriteindex, b->i_spriteindex);
    f("i_sequencePos", a->i_sequencePos, b->i_sequencePos);
    f("i_lastSequencePos", a->i_lastSequencePos, b->i_lastSequencePos);
    f("i_sequenceDir", a->i_sequenceDir, b->i_sequenceDir);
    f("i_imageindex", a->i_imageindex, b->i_imageindex);
    f("i_imagespeed", a->i_imagespeed, b->i_imagespeed);
    f("i_imagescalex", a->i_imagescalex, b->i_imagescalex);
    f("i_imagescaley", a->i_imagescaley, b->i_imagescaley);
    f("i_imageangle", a->i_imageangle, b->i_imageangle);
    f("i_imagealpha", a->i_imagealpha, b->i_imagealpha);
    u("i_imageblend", a->i_imageblend, b->i_imageblend);
    d("i_maskindex", a->i_maskindex, b->i_maskindex);
    // Pairs a label with a pointer to member, so one loop can read the same field from both
    // instances; a new float field needs just one more row in the table.
    struct FloatField {
        const char* label;
        float CInstance::*member;
    };
    static const FloatField kFloats[] = {
        {"i_depth", &CInstance::i_depth},         {"i_x", &CInstance::i_x},
        {"i_y", &CInstance::i_y},                 {"i_xstart", &CInstance::i_xstart},
        {"i_ystart", &CInstance::i_ystart},       {"i_xprevious", &CInstance::i_xprevious},
        {"i_yprevious", &CInstance::i_yprevious}, {"i_direction", &CInstance::i_direction},
        {"i_speed", &CInstance::i_speed},         {"i_friction", &CInstance::i_friction},
        {"i_gravitydir", &CInstance::i_gravitydir}, {"i_gravity", &CInstance::i_gravity},
        {"i_hspeed", &CInstance::i_hspeed},       {"i_vspeed", &CInstance::i_vspeed},
    };
    for (const FloatField& field : kFloats)
        f(field.label, a->*field.member, b->*field.member);
    static const char* const kBox[] = {"i_bbox.left", "i_bbox.right", "i_bbox.top", "i_bbox.bottom"};
    // The labels run left, right, top, bottom, but the array holds left, top, right, bottom. With
    // i = 1 the label is i_bbox.right and the index 2.
    static const int kBoxIndex[] = {0, 2, 1, 3};
    for (int i = 0; i < 4; ++i)
        f(kBox[i], a->i_bbox[kBoxIndex[i]], b->i_bbox[kBoxIndex[i]]);
    // This bit is also part of the flags compared above, so a difference in it prints two lines,
    // one with the whole flag word and one with plain 0 and 1.
    d("persistent", (a->m_Instflags & INSTANCE_PERSISTENT) != 0, (b->m_Instflags & INSTANCE_PERSISTENT) != 0);
    for (int i = 0; i < INSTANCE_ALARM_COUNT; ++i)
        d("timer[]", a->timer[i], b->timer[i]);
    // The block is optional. Two missing blocks are equal and print nothing; a block on one side
    // only is itself the difference, and its fields are not listed.
    if (a->pPath && b->pPath) {
        const PathTimelineBlock &p = *a->pPath, &q = *b->pPath;
        d("pPath->i_pathindex", p.i_pathindex, q.i_pathindex);
        f("pPath->i_pathposition", p.i_pathposition, q.i_pathposition);
        f("pPath->i_pathpositionprevious", p.i_pathpositionprevious, q.i_pathpositionprevious);
        f("pPath->i_pathspeed", p.i_pathspeed, q.i_pathspeed);
        f("pPath->i_pathscale", p.i_pathscale, q.i_pathscale);
        f("pPath->i_pathorientation", p.i_pathorientation, q.i_pathorientation);
        d("pPath->i_pathend", p.i_pathend, q.i_pathend);
        f("pPath->i_pathxstart", p.i_pathxstart, q.i_pathxstart);
        f("pPath->i_pathystart", p.i_pathystart, q.i_pathystart);
        d("pPath->i_timelineindex", p.i_timelineindex, q.i_timelineindex);
        f("pPath->i_timelineprevposition", p.i_timelineprevposition, q.i_timelineprevposition);
        f("pPath->i_timelineposition", p.i_timelineposition, q.i_timelineposition);
        f("pPath->i_timelinespeed", p.i_timelinespeed, q.i_timelinespeed);
    } else if (a->pPath || b->pPath) {
        Out().Output("Diff in paths %d: orig path exists: %d rollback path exists: %d\n", m_position,
                     a->pPath ? 1 : 0, b->pPath ? 1 : 0);
    }
    d("m_nMouseOver", a->m_nMouseOver, b->m_nMouseOver);
    f("i_lastImageNumber", a->i_lastImageNumber, b->i_lastImageNumber);
    if (a->m_pVariables && b->m_pVariables)
        Variables("varMap", a->m_pVariables, b->m_pVariables);
    else if (a->m_pVariables || b->m_pVariables)
        Out().Output("Diff in varMaps [%d]: orig varMap exists: %u rollback varMap exists: %u\n", m_position,
                     a->m_pVariables ? 1u : 0u, b->m_pVariables ? 1u : 0u);
}

// Walks both maps in step, in their own iteration order, and does not look ids up. With ids 1, 2,
// 3 against 1, 3 the first pair is compared by value, the second prints the ids 2 and 3, and the
// base's last entry is left over. An entry missing early therefore makes the pairs after it
// mismatch too.
void StateDiff::Variables(const std::string& path, PropertyMap* a, PropertyMap* b)
{
    auto ia = a->begin(), ib = b->begin();
    uint32_t na = 0, nb = 0;
    while (ia != a->end() && ib != b->end()) {
        auto [idA, cellA] = *ia;
        auto [idB, cellB] = *ib;
        if (idA == idB)
            Value(path + "." + Variable_GetName(idA), cellA, cellB);
        else
            Out().Output("Instance %d (%s) diff in variable ids %s: %d %d\n", m_position, m_name, path.c_str(), idA,
                         idB);
        ++ia, ++ib, ++na, ++nb;
    }
    // Each side that still has entries counts one more, so 5 entries against 2 print 3 and 2: the
    // line tells which map is longer, not by how much.
    if (ia != a->end() || ib != b->end())
        Out().Output("Diff in number of hashmap elements [%d]: orig iter state: %u rollback iter state: %u\n",
                     m_position, na + (ia != a->end()), nb + (ib != b->end()));
}

// Compares two values and descends into arrays and objects. A difference in kind is printed but
// does not end the comparison, so the cases below can meet a second value of another kind.
void StateDiff::Value(const std::string& path, const RValue* a, const RValue* b)
{
    const char* p = path.c_str();
    if (a->Kind() != b->Kind())
        Out().Output("Instance %d (%s) diff in kind of rvalues of %s: %d %d\n", m_position, m_name, p,
                     int32_t(a->Kind()), int32_t(b->Kind()));
    // Values are remembered by address, which ends the recursion when a structure contains itself:
    // on the second arrival both sides have been seen and the walk turns back. If one state shares
    // an array in two places and the other holds two copies, only one side has been seen, and that
    // is reported as a difference in the graph.
    bool seenA = !m_visited.insert(a).second;
    bool seenB = !m_visited.insert(b).second;
    if (seenA && seenB)
        return;
    if (seenA != seenB) {
        Out().Output("Instance %d (%s) diff in graph structure: orig instance seen: %u rollback instance seens: %u\n",
                     m_position, m_name, seenA ? 1u : 0u, seenB ? 1u : 0u);
        return;
    }
    // The base value's kind picks the comparison. The string, array and object cases check the
    // other kind before taking its pointer and use an empty text or null on a mismatch.
    switch (a->Kind()) {
    case VALUE_NUMBER:
        // Both numbers are narrowed to float first, so differences beyond float precision stay
        // silent: 16777216 and 16777217 both become 16777216.
        if (FloatsDiffer(float(a->val), float(b->val)))
            Out().Output("Instance %d (%s) diff in %s: %f %f\n", m_position, m_name, p, double(float(a->val)),
                         double(float(b->val)));
        return;
    case VALUE_STRING: {
        const char* x = a->str && a->str->text ? a->str->text : "";
        const char* y = b->Kind() == VALUE_STRING && b->str && b->str->text ? b->str->text : "";
        if (std::strcmp(x, y) != 0)
            Out().Output("Instance %d (%s) diff in %s: %s %s\n", m_position, m_name, p, x, y);
        return;
    }
    case VALUE_ARRAY: {
        RefArray* x = a->arr;
        RefArray* y = b->Kind() == VALUE_ARRAY ? b->arr : nullptr;
        if (!x && !y)
            return;
        if (!x || !y) {
            Out().Output("Instance %d (%s) diff in %s arrays: %d %d\n", m_position, m_name, p, x ? 1 : 0, y ? 1 : 0);
            return;
        }
        // Arrays of unequal length are not compared element by element; the loop below relies on
        // one length for both.
        if (x->length != y->length) {
            Out().Output("Instance %d (%s) diff in %s array lengths: %d %d\n", m_position, m_name, p, x->length,
                         y->length);
            return;
        }
        for (int32_t i = 0; i < x->length; ++i)
            Value(path + "[" + std::to_string(i) + "]", &x->items[i], &y->items[i]);
        return;
    }
    // These are compared as raw 64 bits, and a reference is not followed to what it refers to.
    case VALUE_PTR:
    case VALUE_INT64:
    case VALUE_REF:
        if (a->v64 != b->v64)
            Out().Output("Instance %d (%s) diff in %s: %lu %lu\n", m_position, m_name, p, (unsigned long)a->v64,
                         (unsigned long)b->v64);
        return;
    // Neither kind carries a value, so the kind check above has already said everything.
    case VALUE_UNDEFINED:
    case VALUE_NULL:
        return;
    case VALUE_OBJECT:
        Object(path, a->obj, b->Kind() == VALUE_OBJECT ? b->obj : nullptr);
        return;
    case VALUE_INT32:
        if (a->v32 != b->v32)
            Out().Output("Instance %d (%s) diff in %s: %d %d\n", m_position, m_name, p, a->v32, b->v32);
        return;
    case VALUE_BOOL:
        // The values are cut to whole numbers first, so 0.5 and 0 count as equal here.
        if (int32_t(a->val) != int32_t(b->val))
            Out().Output("Instance %d (%s) diff in %s: %d %d\n", m_position, m_name, p, int32_t(a->val),
                         int32_t(b->val));
        return;
    default:
        Runtime_Error("Type unknown\n");
        return;
    }
}

// Compares two objects: presence, then kind, then whatever the kind adds, and last the variable
// map, which leads back into Variables. A difference in presence or kind ends the walk, because
// the casts below need both objects to be of the same kind.
void StateDiff::Object(const std::string& path, ZZObjectBase* a, ZZObjectBase* b)
{
    const char* p = path.c_str();
    if (!a || !b) {
        if (a || b)
            Out().Output("Instance %d (%s) diff in %s ojbs: %d %d\n", m_position, m_name, p, a ? 1 : 0, b ? 1 : 0);
        return;
    }
    if (a->m_kind != b->m_kind) {
        Out().Output("Instance %d (%s) diff in %s kind: %u %u\n", m_position, m_name, p, uint32_t(a->m_kind),
                     uint32_t(b->m_kind));
        return;
    }
    // Instances reached through a variable are not entered; those of the state are compared by
    // Report at their own positions.
    if (a->m_kind == OBJECT_KIND_INSTANCE)
        return;
    // Of a method only the bound self is compared here, under the unchanged path; its variables
    // follow below like those of other objects.
    if (a->m_kind == OBJECT_KIND_METHOD) {
        Value(path, &static_cast<CScriptRef*>(a)->m_boundSelf, &static_cast<CScriptRef*>(b)->m_boundSelf);
    } else if (a->m_kind == OBJECT_KIND_ANIMCURVE) {
        auto *x = static_cast<CAnimCurve*>(a), *y = static_cast<CAnimCurve*>(b);
        // Name, channel count and origin share one line, which does not say which of them differs.
        // A null name equals an empty one.
        if (std::strcmp(x->m_name ? x->m_name : "", y->m_name ? y->m_name : "") != 0 ||
            x->m_channels.size() != y->m_channels.size() || x->m_fromDataFile != y->m_fromDataFile)
            Out().Output("Instance %d (%s) diff in %s: curve\n", m_position, m_name, p);
        // The size test inside the loop condition skips the channels altogether when the counts
        // differ, so the shorter list is never read past its end. The points of a channel follow
        // the same rule.
        for (size_t i = 0; x->m_channels.size() == y->m_channels.size() && i < x->m_channels.size(); ++i)
            Object(path + ".channels[" + std::to_string(i) + "]", x->m_channels[i], y->m_channels[i]);
    } else if (a->m_kind == OBJECT_KIND_ANIMCURVE_CHANNEL) {
        auto *x = static_cast<CAnimCurveChannel*>(a), *y = static_cast<CAnimCurveChannel*>(b);
        if (std::strcmp(x->m_name ? x->m_name : "", y->m_name ? y->m_name : "") != 0 || x->m_type != y->m_type ||
            x->m_iterations != y->m_iterations || x->m_points.size() != y->m_points.size())
            Out().Output("Instance %d (%s) diff in %s: channel\n", m_position, m_name, p);
        for (size_t i = 0; x->m_points.size() == y->m_points.size() && i < x->m_points.size(); ++i)
            Object(path + ".points[" + std::to_string(i) + "]", x->m_points[i], y->m_points[i]);
    } else if (a->m_kind == OBJECT_KIND_ANIMCURVE_POINT) {
        auto *x = static_cast<CCurvePoint*>(a), *y = static_cast<CCurvePoint*>(b);
        const float fx[] = {x->posx, x->value, x->inX, x->inY, x->outX, x->outY};
        const float fy[] = {y->posx, y->value, y->inX, y->inY, y->outX, y->outY};
        for (int i = 0; i < 6; ++i) {
            if (FloatsDiffer(fx[i], fy[i]))
                Out().Output("Instance %d (%s) diff in %s: %f %f\n", m_position, m_name, p, double(fx[i]),
                             double(fy[i]));
        }
    }
    // A plain struct has no branch above and is compared by this step alone. The two hex numbers
    // are 1 or 0 for presence, not addresses.
    if (a->m_pVariables && b->m_pVariables)
        Variables(path + ".varMap", a->m_pVariables, b->m_pVariables);
    else if (a->m_pVariables || b->m_pVariables)
        Out().Output("Instance %d (%s) diff in %s obj varmaps: 0x%x 0x%x\n", m_position, m_name, p,
                     a->m_pVariables ? 1u : 0u, b->m_pVariables ? 1u : 0u);
}

// Prints one state in the order it is stored: header, instances, input bytes, random state. It
// stops at the first part that cannot be read, so the output can end early.
void Rollback_DumpStateSummary(const uint8_t* state, int32_t size)
{
    uint64_t frame = 0;
    int32_t room = 0;
    std::vector<CInstance*> instances;
    StateReader rest(nullptr, 0);
    // The header is read on its own first, so frame and room can be shown even when the instance
    // section turns out unreadable.
    StateReader header(state, size_t(size < 0 ? 0 : size));
    if (header.Has(12)) {
        frame = header.Get<uint64_t>();
        room = header.Get<int32_t>();
    }
    Out().Output("** state summary **\n");
    Out().Output("current frame: %d, current room: %d\n", int32_t(frame), room);
    Out().Output("size: %d bytes\n\n", size);
    if (!Decode(state, size, &frame, &room, &instances, &rest)) {
        Out().Output("the state does not read\n");
        return;
    }
    Out().Output("number of instances: %d\n", int32_t(instances.size()));
    for (CInstance* instance : instances)
        Out().Output("- %s, x: %4f, y: %4f\n", ObjectName(instance), double(instance->i_x), double(instance->i_y));
    Out().Output("\n");
    std::string text = "\ninput data:\n";
    char cell[16];
    // The number of input bytes comes from the present input setup and not from the state. If the
    // state was written under another setup, the random state is looked for at the wrong place.
    const uint8_t* input = rest.Raw(size_t(RollbackInput_GetAllSize()));
    for (int32_t i = 0; input && i < RollbackInput_GetAllSize(); ++i) {
        std::snprintf(cell, sizeof cell, "%02x ", input[i]);
        text += cell;
    }
    Out().Output("%s\n", text.c_str());
    const uint8_t* random = rest.Raw(kRandomStateBytes);
    if (!random)
        return;
    // The 72 bytes are 16 words of generator state, then the index in word 16 and the seed in word
    // 17.
    uint32_t words[18];
    std::memcpy(words, random, sizeof words);
    text = "state: ";
    for (int i = 0; i < 16; ++i) {
        std::snprintf(cell, sizeof cell, "%04x ", words[i]);
        text += cell;
    }
    Out().Output("random state:\nseed: %d\nindex: %d\n%s\n", int32_t(words[17]), int32_t(words[16]), text.c_str());
}
