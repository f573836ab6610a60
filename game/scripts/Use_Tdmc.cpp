// use_tdmc: the pixel-exact top-down mover. A movement struct moves its owner (held by id) one pixel at a time
// along x and y against a collision test the owner supplies, nudges it round single-pixel corners, slides it past
// corners over later calls, pushes it out when it starts inside a wall and keeps a smoothed drawing position.
// Fractions of a pixel carry over from call to call.
#include "Approach.h"
#include "Game_Functions.h"
#include "Game_Link.h"
#include "Game_Strings.h"
#include "Tsl.h"
#include "core/GC.h"
#include "core/ZZObjectBase.h"
#include "script/Code_Arguments.h"
#include "script/Function_Math.h"

#include <algorithm>
#include <cmath>

namespace {

// A caller gets a struct from use_tdmc once and then calls spdDir or xSpdYSpd on it for each move;
// spdDir only converts its input and passes it on. In xSpdYSpd the owner is first freed from
// walls, then the speed joins the unspent movement and is used up in single pixels, the two axes
// taking turns. After that the wall contact is recorded, a slide past a corner is stored for the
// next call and the drawing position follows. The struct keeps the unspent movement between calls,
// while the position lives in the owner alone and is read again for each step. The steps call each
// other through the struct's variables, so they depend on the constructor having filled them.
constexpr int kRowStruct1 = 36;
constexpr int kRowStruct0 = 44;
constexpr int32_t kWallObject = 48;

TslConstructor g_struct0;
TslConstructor g_struct1;

// The owner's position, read and written through its id.
double OwnerGet(ZZObjectBase* mover, const TSLNameRecord& axis)
{
    // Read from the owner each time, so a move made elsewhere between two steps is taken into
    // account.
    return Tsl_Get(Tsl_Var(mover, vars::__iOwner), axis).Real();
}

void OwnerSet(ZZObjectBase* mover, const TSLNameRecord& axis, double value)
{
    Tsl_Set(Tsl_Copy(Tsl_Var(mover, vars::__iOwner)).v, axis, Tsl_Number(value).v);
}

// pm(x, y): the owner's collision test.
bool Meets(ZZObjectBase* mover, ZZObjectBase* other, double x, double y)
{
    // The owner stays where it is; only the candidate position is passed. The local copy keeps the
    // method alive for the length of the call.
    TslValue test = Tsl_Copy(Tsl_Var(mover, vars::__iPlaceMeeting));
    return Tsl_CallMethod(mover, other, test.v, Tsl_Number(x), Tsl_Number(y)).Truth();
}

double Member(ZZObjectBase* mover, const TSLNameRecord& name)
{
    return RValue_ToReal(&Tsl_Var(mover, name));
}

void SetMember(ZZObjectBase* mover, const TSLNameRecord& name, double value)
{
    Tsl_SetVar(mover, name, Tsl_Number(value).v);
}

// A method of the struct called with numbers.
TslValue CallOwn(ZZObjectBase* mover, ZZObjectBase* other, const TSLNameRecord& name, std::initializer_list<double> in)
{
    // The method is looked up by name in the struct, so a method stored there later would be the
    // one that runs. Both arrays have three entries, so at most three numbers may be passed;
    // __iApproach uses all three.
    TslValue method = Tsl_Copy(Tsl_Var(mover, name));
    TslValue values[3];
    const RValue* list[3] = {};
    int n = 0;
    for (double number : in) {
        values[n] = Tsl_Number(number);
        list[n] = &values[n].v;
        ++n;
    }
    return Tsl_CallMethodList(mover, other, method.v, n, list);
}

// The way past a corner: -1, 1 or 0. Across: the blocked step is along x (dx) and the search along y, or the
// other way round; the negative direction wins at equal distance.
double CornerSlip(ZZObjectBase* mover, ZZObjectBase* other, double step, bool alongX)
{
    double limit = Member(mover, vars::__iCornerSlip);
    double x = OwnerGet(mover, vars::x);
    double y = OwnerGet(mover, vars::y);
    // Distances are tried from near to far, so the closest gap decides, and a limit below 1 tries
    // nothing and gives 0. Moving right from (10, 20) with (11, 19) and (11, 21) blocked but (11,
    // 18) free, the answer is -1, found at i = 2. Only the direction is returned, not the
    // distance.
    for (double i = 1; i <= limit; ++i) {
        bool freeBefore = alongX ? !Meets(mover, other, x + step, y - i) : !Meets(mover, other, x - i, y + step);
        if (freeBefore)
            return -1;
        bool freeAfter = alongX ? !Meets(mover, other, x + step, y + i) : !Meets(mover, other, x + i, y + step);
        if (freeAfter)
            return 1;
    }
    return 0;
}

TslValue Struct0Constructor()
{
    return Tsl_Method(tsl_Script____struct___0_40_use_tdmc_40_use_tdmc, nullptr);
}

} // namespace

RValue* tsl_GlobalScript_use_tdmc(ZZObjectBase*, ZZObjectBase*, RValue* result, int, RValue**)
{
    return Tsl_BindGlobals("tsl_GlobalScript_use_tdmc", result, {{1, vars::use_tdmc, tsl_Script_use_tdmc}});
}

// use_tdmc(placeMeeting, cornerSlip, cornerSlipSpeedFactor, spriteCatchupFactor): a new movement struct for the
// caller; undefined or missing arguments take their defaults.
RValue* tsl_Script_use_tdmc(ZZObjectBase* self, ZZObjectBase* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("tsl_Script_use_tdmc");
    Tsl_ResultUndefined(result);
    // Four slots are asked for whatever argc is, because the checks below read and replace
    // arguments 0 to 3 even when the caller passed fewer.
    ScriptArgBlock block;
    ScriptArgs_Init(&block, argc, 4, args);
    // The block is released on each way out, also when a call below throws.
    struct Release {
        ScriptArgBlock* block;
        ~Release() { ScriptArgs_Free(block); }
    } release{&block};
    frame.SetLine(3);
    if (Tsl_Equal(*block.args[0], Tsl_Undefined()))
        *block.args[0] = Tsl_Method(tsl_Script_anon_40_171_40_use_tdmc_40_use_tdmc, self).v;
    // Entry i - 1 belongs to argument i: 16 pixels of corner search, then half speed for the slide
    // and half the distance per call for the drawing position.
    const double defaults[] = {16, 0.5, 0.5};
    for (int i = 1; i < 4; ++i) {
        frame.SetLine(3 + i);
        if (Tsl_Equal(*block.args[i], Tsl_Undefined()))
            *block.args[i] = Tsl_Number(defaults[i - 1]).v;
    }
    frame.SetLine(8);
    GCRootScope root(GC_GetGlobalObject());
    // The constructor has to be in the global before Tsl_New reads it from there on the next line.
    Tsl_SetGlobal(vars::___struct___0, Struct0Constructor().v);
    // The order here is the constructor's, not that of use_tdmc: x, y, corner slip, slip factor,
    // owner id, catch-up factor and the collision test last.
    TslValue mover = Tsl_New(self, other, Tsl_Global(vars::___struct___0), Tsl_GetSelf(self, vars::x),
                             Tsl_GetSelf(self, vars::y), *block.args[1], *block.args[2], Tsl_GetSelf(self, vars::id),
                             *block.args[3], *block.args[0]);
    return Tsl_Return(result, std::move(mover));
}

// The default collision test, bound to the caller: place_meeting(x, y, obj_wall).
RValue* tsl_Script_anon_40_171_40_use_tdmc_40_use_tdmc(ZZObjectBase* self, ZZObjectBase* other, RValue* result,
                                                       int argc, RValue** args)
{
    ScriptFrameScope frame("tsl_Script_anon@171@use_tdmc@use_tdmc");
    Tsl_ResultUndefined(result);
    frame.SetLine(3);
    // Since the method is bound, self is the owner here although the movement struct makes the
    // call, so place_meeting uses the owner's collision mask.
    return Tsl_Return(result, Tsl_Call(self, other, fns::place_meeting, Tsl_Arg(argc, args, 0),
                                       Tsl_Arg(argc, args, 1), Tsl_Asset(TSL_OBJECT, kWallObject)));
}

// againstWall: {hori: 0, vert: 0}.
RValue* tsl_Script____struct___1_40____struct___0_40_use_tdmc_40_use_tdmc(ZZObjectBase* self, ZZObjectBase*,
                                                                         RValue* result, int, RValue**)
{
    ScriptFrameScope frame("tsl_Script____struct___1@___struct___0@use_tdmc@use_tdmc");
    Tsl_ResultUndefined(result);
    Tsl_EnterConstructor(self, g_struct1, Game_RowRecord(kRowStruct1), nullptr);
    frame.SetLine(13);
    Tsl_SetVar(self, vars::hori, Tsl_Number(0).v);
    Tsl_SetVar(self, vars::vert, Tsl_Number(0).v);
    return result;
}

// The movement struct: its seven arguments, the state and the methods.
RValue* tsl_Script____struct___0_40_use_tdmc_40_use_tdmc(ZZObjectBase* self, ZZObjectBase* other, RValue* result,
                                                        int argc, RValue** args)
{
    ScriptFrameScope frame("tsl_Script____struct___0@use_tdmc@use_tdmc");
    Tsl_ResultUndefined(result);
    Tsl_EnterConstructor(self, g_struct0, Game_RowRecord(kRowStruct0), nullptr);
    frame.SetLine(11);
    // Starting at the owner's own position keeps the picture from gliding in from elsewhere on the
    // first update.
    Tsl_SetVar(self, vars::drawX, Tsl_Arg(argc, args, 0));
    Tsl_SetVar(self, vars::drawY, Tsl_Arg(argc, args, 1));
    frame.SetLine(13);
    {
        GCRootScope root(GC_GetGlobalObject());
        Tsl_SetGlobal(vars::___struct___1,
                      Tsl_Method(tsl_Script____struct___1_40____struct___0_40_use_tdmc_40_use_tdmc, nullptr).v);
    }
    Tsl_SetVar(self, vars::againstWall, Tsl_New(self, other, Tsl_Global(vars::___struct___1)).v);
    frame.SetLine(14);
    // These hold the movement not yet spent, with its sign. After a call each is normally below
    // one pixel in size, apart from what the corner slide adds.
    Tsl_SetVar(self, vars::__iXSpdLeft, Tsl_Number(0).v);
    Tsl_SetVar(self, vars::__iYSpdLeft, Tsl_Number(0).v);
    Tsl_SetVar(self, vars::__iCornerSlip, Tsl_Arg(argc, args, 2));
    Tsl_SetVar(self, vars::__iCornerSlipSpeedFactor, Tsl_Arg(argc, args, 3));
    Tsl_SetVar(self, vars::__iOwner, Tsl_Arg(argc, args, 4));
    // When true, xSpdYSpd takes its steps without the collision test, but __iGtfo still runs and
    // still pushes the owner out.
    Tsl_SetVar(self, vars::__iIgnoreCollision, Tsl_Bool(false).v);
    Tsl_SetVar(self, vars::__iSpriteCatchupFactor, Tsl_Arg(argc, args, 5));
    Tsl_SetVar(self, vars::__iPlaceMeeting, Tsl_Arg(argc, args, 6));
    struct MethodMember {
        const TSLNameRecord& name;
        TslScriptFunction* function;
    };
    // Each method is bound to the new struct, so self is the struct inside it, whoever calls. The
    // entries refer to the name records instead of copying them.
    const MethodMember methods[] = {
        {vars::__iCornerSlipVert, tsl_Script_anon_40_729_40____struct___0_40_use_tdmc_40_use_tdmc},
        {vars::__iCornerSlipHori, tsl_Script_anon_40_1008_40____struct___0_40_use_tdmc_40_use_tdmc},
        {vars::__iApproach, tsl_Script_anon_40_1285_40____struct___0_40_use_tdmc_40_use_tdmc},
        {vars::__iUpdateDrawPos, tsl_Script_anon_40_1491_40____struct___0_40_use_tdmc_40_use_tdmc},
        {vars::__iGtfo, tsl_Script_anon_40_1660_40____struct___0_40_use_tdmc_40_use_tdmc},
        {vars::spdDir, tsl_Script_anon_40_2581_40____struct___0_40_use_tdmc_40_use_tdmc},
        {vars::xSpdYSpd, tsl_Script_anon_40_2740_40____struct___0_40_use_tdmc_40_use_tdmc}};
    int32_t line = 23;
    for (const MethodMember& member : methods) {
        frame.SetLine(++line);
        Tsl_SetVar(self, member.name, Tsl_Method(member.function, self).v);
    }
    return result;
}

// __iCornerSlipVert(dx): up (-1) or down (1) past a corner met moving along x.
RValue* tsl_Script_anon_40_729_40____struct___0_40_use_tdmc_40_use_tdmc(ZZObjectBase* self, ZZObjectBase* other,
                                                                      RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("tsl_Script_anon@729@___struct___0@use_tdmc@use_tdmc");
    Tsl_ResultUndefined(result);
    frame.SetLine(30);
    // The argument is added to x as it is, so it should be a single pixel step; xSpdYSpd passes -1
    // or 1.
    return Tsl_Return(result,
                      Tsl_Number(CornerSlip(self, other, RValue_ToReal(&Tsl_Arg(argc, args, 0)), true)));
}

// __iCornerSlipHori(dy): left (-1) or right (1) past a corner met moving along y.
RValue* tsl_Script_anon_40_1008_40____struct___0_40_use_tdmc_40_use_tdmc(ZZObjectBase* self, ZZObjectBase* other,
                                                                       RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("tsl_Script_anon@1008@___struct___0@use_tdmc@use_tdmc");
    Tsl_ResultUndefined(result);
    frame.SetLine(40);
    return Tsl_Return(result,
                      Tsl_Number(CornerSlip(self, other, RValue_ToReal(&Tsl_Arg(argc, args, 0)), false)));
}

// __iApproach(a, b, amount).
RValue* tsl_Script_anon_40_1285_40____struct___0_40_use_tdmc_40_use_tdmc(ZZObjectBase*, ZZObjectBase*,
                                                                       RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("tsl_Script_anon@1285@___struct___0@use_tdmc@use_tdmc");
    Tsl_ResultUndefined(result);
    // The three statements share one source line, hence the same number three times.
    return Tsl_Return(result, Approach_Move(frame, {50, 50, 50}, Tsl_Arg(argc, args, 0), Tsl_Arg(argc, args, 1),
                                            Tsl_Arg(argc, args, 2)));
}

// __iUpdateDrawPos(): the drawing position eased toward the owner.
RValue* tsl_Script_anon_40_1491_40____struct___0_40_use_tdmc_40_use_tdmc(ZZObjectBase* self, ZZObjectBase* other,
                                                                       RValue* result, int, RValue**)
{
    ScriptFrameScope frame("tsl_Script_anon@1491@___struct___0@use_tdmc@use_tdmc");
    Tsl_ResultUndefined(result);
    const struct {
        const TSLNameRecord& draw;
        const TSLNameRecord& axis;
    } axes[] = {{vars::drawX, vars::x}, {vars::drawY, vars::y}};
    // Each axis covers a fixed share of the remaining distance: from 100 toward 108 with factor
    // 0.5 it goes to 104, then 106. A factor of 1 follows at once and 0 never moves.
    for (const auto& axis : axes) {
        frame.SetLine(&axis == axes ? 56 : 57);
        TslValue target = Tsl_Get(Tsl_Var(self, vars::__iOwner), axis.axis);
        TslValue eased = Tsl_Call(self, other, fns::lerp, Tsl_Var(self, axis.draw), target,
                                  Tsl_Var(self, vars::__iSpriteCatchupFactor));
        Tsl_SetVar(self, axis.draw, eased.v);
    }
    return result;
}

// __iGtfo(): an owner that collides where it stands goes to the first free cell of the square rings around it.
// The search ends past the room's larger side, with the owner back where it stood: beyond that nothing frees it.
RValue* tsl_Script_anon_40_1660_40____struct___0_40_use_tdmc_40_use_tdmc(ZZObjectBase* self, ZZObjectBase* other,
                                                                       RValue* result, int, RValue**)
{
    ScriptFrameScope frame("tsl_Script_anon@1660@___struct___0@use_tdmc@use_tdmc");
    Tsl_ResultUndefined(result);
    frame.SetLine(62);
    double ox = OwnerGet(self, vars::x);
    double oy = OwnerGet(self, vars::y);
    // The usual case costs one test and leaves the position unwritten.
    if (!Meets(self, other, ox, oy))
        return result;
    // For a 320 by 180 room the last ring is 321, so an owner inside the room has also been tried
    // beyond each of its borders.
    double limit = std::max(Tsl_GetRunner(self, vars::room_width).Real(),
                            Tsl_GetRunner(self, vars::room_height).Real()) + 1;
    for (double r = 1; r <= limit; ++r) {
        for (double dx = -r; dx <= r; ++dx) {
            for (double dy = -r; dy <= r; ++dy) {
                // Only the edge of the square is tried, because smaller rings covered the inside:
                // at r = 2 that is 16 of 25 cells. Within a ring the leftmost column comes first,
                // from top to bottom, so (-1, -1) is preferred to (-1, 0).
                if (std::fabs(dx) < r && std::fabs(dy) < r)
                    continue;
                frame.SetLine(70);
                // The owner is really moved before the test, so a test that looks at the owner's
                // own position sees the candidate too. On success it is already in place.
                OwnerSet(self, vars::x, ox + dx);
                OwnerSet(self, vars::y, oy + dy);
                if (!Meets(self, other, ox + dx, oy + dy)) {
                    frame.SetLine(72);
                    // The number reported is the count of full rings that failed, so an escape to
                    // a neighbouring cell reports 0.
                    TslValue count = Tsl_Call(self, other, fns::string, Tsl_Number(r - 1));
                    TslValue text(Game_String(41) + count.v);
                    text.v += Game_String(42);
                    Tsl_Call(self, other, fns::show_debug_message, text);
                    return result;
                }
            }
        }
    }
    // The failed tries have left the owner on the last cell, so it has to be put back.
    OwnerSet(self, vars::x, ox);
    OwnerSet(self, vars::y, oy);
    return result;
}

// spdDir(speed, direction).
RValue* tsl_Script_anon_40_2581_40____struct___0_40_use_tdmc_40_use_tdmc(ZZObjectBase* self, ZZObjectBase* other,
                                                                       RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("tsl_Script_anon@2581@___struct___0@use_tdmc@use_tdmc");
    Tsl_ResultUndefined(result);
    frame.SetLine(112);
    float speed = float(RValue_ToReal(&Tsl_Arg(argc, args, 0)));
    float direction = float(RValue_ToReal(&Tsl_Arg(argc, args, 1)));
    // The two parts are computed in single precision. As y grows downward, speed 2 at direction 90
    // gives about (0, -2), which is up.
    CallOwn(self, other, vars::xSpdYSpd,
            {double(Math_LengthDirX(speed, direction)), double(Math_LengthDirY(speed, direction))});
    return result;
}

// xSpdYSpd(xSpeed, ySpeed): the velocity added to the movement left, then spent one pixel per pass.
RValue* tsl_Script_anon_40_2740_40____struct___0_40_use_tdmc_40_use_tdmc(ZZObjectBase* self, ZZObjectBase* other,
                                                                       RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("tsl_Script_anon@2740@___struct___0@use_tdmc@use_tdmc");
    Tsl_ResultUndefined(result);
    frame.SetLine(117);
    // This has to come first: the loop below tests only the next pixel, and from inside a wall
    // nearly each step would count as blocked.
    CallOwn(self, other, vars::__iGtfo, {});
    frame.SetLine(118);
    // The copy keeps the struct alive while the plain pointer taken from it is in use. Both fields
    // are cleared so that contact from the last call does not linger.
    TslValue wall = Tsl_Copy(Tsl_Var(self, vars::againstWall));
    ZZObjectBase* against = Tsl_ObjectOf(wall.v);
    SetMember(against, vars::hori, 0);
    SetMember(against, vars::vert, 0);
    frame.SetLine(120);
    // Adding to what is left is what makes slow speeds work: at 0.6 a call the first call moves
    // nothing, and the second has 1.2, moves one pixel and keeps 0.2.
    Tsl_OwnVar(self, vars::__iXSpdLeft) += Tsl_Arg(argc, args, 0);
    Tsl_OwnVar(self, vars::__iYSpdLeft) += Tsl_Arg(argc, args, 1);
    double hitH = 0;
    double hitV = 0;
    double left = std::fabs(Member(self, vars::__iXSpdLeft)) + std::fabs(Member(self, vars::__iYSpdLeft));
    // Corner nudges put movement back on the other axis, so the loop could feed itself. Ten passes
    // per pixel is the ceiling: 2.5 and 1.2 left give 3.7, rounded up to 4, so 40 passes.
    double limit = std::ceil(left) * 10;
    double passes = 0;
    bool ignore = RValue_ToBool(&Tsl_Var(self, vars::__iIgnoreCollision));
    // Takes one pixel off the movement left, toward zero from either side: -2.3 becomes -1.3.
    auto spend = [&](const TSLNameRecord& name) {
        SetMember(self, name, CallOwn(self, other, vars::__iApproach, {Member(self, name), 0, 1}).Real());
    };
    // Less than a whole pixel is never spent here; it waits for a later call. Taking x and y in
    // turn makes a diagonal move follow a staircase instead of two long legs.
    while (std::fabs(Member(self, vars::__iXSpdLeft)) >= 1 || std::fabs(Member(self, vars::__iYSpdLeft)) >= 1) {
        frame.SetLine(126);
        if (std::fabs(Member(self, vars::__iXSpdLeft)) >= 1) {
            // The sign is taken before spending, because a remainder of exactly 1 becomes 0 and
            // would have no direction. The pixel is spent even if the step turns out blocked, so a
            // wall uses up the speed and the loop can end.
            double sx = Math_Sign(Member(self, vars::__iXSpdLeft));
            spend(vars::__iXSpdLeft);
            double x = OwnerGet(self, vars::x);
            double y = OwnerGet(self, vars::y);
            if (!ignore && Meets(self, other, x + sx, y)) {
                hitH = sx;
                // A gap one pixel up is tried before one down. The nudge only changes the y
                // movement left: from 0 it becomes -1, and the y half of this same pass tries the
                // step up. Only when both neighbours are blocked too does it count as a flat wall
                // in againstWall.
                if (!Meets(self, other, x + sx, y - 1))
                    SetMember(self, vars::__iYSpdLeft, Member(self, vars::__iYSpdLeft) - 1);
                else if (!Meets(self, other, x + sx, y + 1))
                    SetMember(self, vars::__iYSpdLeft, Member(self, vars::__iYSpdLeft) + 1);
                else
                    SetMember(against, vars::hori, sx);
            } else {
                OwnerSet(self, vars::x, x + sx);
                // A free step forgets an earlier hit, so hitH tells how the last x step ended.
                hitH = 0;
            }
        }
        frame.SetLine(140);
        if (std::fabs(Member(self, vars::__iYSpdLeft)) >= 1) {
            double sy = Math_Sign(Member(self, vars::__iYSpdLeft));
            spend(vars::__iYSpdLeft);
            // The position is read again because the x half may have moved the owner; testing from
            // the new x keeps a diagonal from cutting through a corner.
            double x = OwnerGet(self, vars::x);
            double y = OwnerGet(self, vars::y);
            if (!ignore && Meets(self, other, x, y + sy)) {
                hitV = sy;
                // Same as for x with the axes swapped: left is tried before right, and the nudge
                // goes to the x movement left.
                if (!Meets(self, other, x - 1, y + sy))
                    SetMember(self, vars::__iXSpdLeft, Member(self, vars::__iXSpdLeft) - 1);
                else if (!Meets(self, other, x + 1, y + sy))
                    SetMember(self, vars::__iXSpdLeft, Member(self, vars::__iXSpdLeft) + 1);
                else
                    SetMember(against, vars::vert, sy);
            } else {
                OwnerSet(self, vars::y, y + sy);
                hitV = 0;
            }
        }
        // On reaching the ceiling the rest is dropped, so the next call does not start with the
        // same backlog.
        if (++passes > limit) {
            SetMember(self, vars::__iXSpdLeft, 0);
            SetMember(self, vars::__iYSpdLeft, 0);
            break;
        }
    }
    frame.SetLine(160);
    double hori = Member(against, vars::hori);
    double vert = Member(against, vars::vert);
    double factor = Member(self, vars::__iCornerSlipSpeedFactor);
    // The wider corner search runs only when exactly one axis met a flat wall; in an inner corner
    // both are set and nothing slides. The result goes to the movement left, not the position:
    // with factor 0.5 and nothing else on that axis, two calls add up to one pixel.
    if (hori != 0 && vert == 0)
        SetMember(self, vars::__iYSpdLeft,
                  Member(self, vars::__iYSpdLeft) + CallOwn(self, other, vars::__iCornerSlipVert, {hori}).Real() * factor);
    if (vert != 0 && hori == 0)
        SetMember(self, vars::__iXSpdLeft,
                  Member(self, vars::__iXSpdLeft) + CallOwn(self, other, vars::__iCornerSlipHori, {vert}).Real() * factor);
    // The last results on both axes replace the flat wall marks, so a step that ended at a corner
    // also counts as contact. This has to follow the slide above, which needs the marks as the
    // loop left them.
    if (hitV != 0 || hitH != 0) {
        SetMember(against, vars::hori, hitH);
        SetMember(against, vars::vert, hitV);
    }
    frame.SetLine(170);
    // Last, so that the drawing position eases toward where the owner ended up.
    CallOwn(self, other, vars::__iUpdateDrawPos, {});
    return result;
}
