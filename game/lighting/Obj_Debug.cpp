// obj_debug's Create: the lighting panel's state and its twelve parameter records. A record names a parameter,
// its limits and step, and carries a getter and a setter bound to itself: the nine light records read and write a
// light given by id, the three system records the lighting system that `lighting` holds at the call.
#include "Lighting.h"

#include <cmath>

namespace {

// The Create event sets the panel's starting values and has NewRecords build one array for the
// light records and one for the system records. For each table row NewRecords publishes the
// constructor in a global and creates a struct with it; that constructor calls Record, which fills
// in the fields and binds the getter and setter. When called later, these pass through the small
// shared helpers, which differ in where the value lives: on a light, in one channel of its colour,
// on the lighting system, or in the system's ambient struct. The struct number n ties together the
// constructor, its row and its slot in g_constructors.
constexpr double kNoInstance = -4;

// The record's constructor row of struct literal n (2 to 13): getter, setter and constructor follow each other.
int ConstructorRow(int n)
{
    // Three rows per struct: n = 2 gives 103, n = 3 gives 106 and n = 13 gives 136.
    return 103 + 3 * (n - 2);
}

// One slot per struct literal at index n - 2, so 2 uses slot 0 and 13 uses slot 11. The array
// outlives the call, and a further struct literal needs it enlarged.
TslConstructor g_constructors[12];

// Shared body of the twelve constructors, with the new struct as self. The result passes through
// untouched, so the caller must have set it to undefined beforehand.
RValue* Record(ZZObjectBase* self, RValue* result, int n, int name, double min, double max, double step,
               TslScriptFunction* getter, TslScriptFunction* setter)
{
    // Comes before the field writes, as it ties self to the constructor of its struct number. An n
    // outside 2 to 13 would index past the slots.
    Tsl_EnterConstructor(self, g_constructors[n - 2], Game_RowRecord(ConstructorRow(n)), nullptr);
    GCRootScope root(self);
    // The name is given as an index into the string table; the twelve records use 58 to 69 in
    // order.
    Tsl_SetVar(self, vars::name, Game_String(name));
    // The limits and step are only stored as data. The setters in this file do not consult them,
    // so whoever calls a setter has to keep the value in range.
    Lit_SetReal(self, vars::min, min);
    Lit_SetReal(self, vars::max, max);
    Lit_SetReal(self, vars::step, step);
    // Bound to this struct, so the struct is self when the method is called. That is the self
    // which the colour and alpha helpers pass on.
    Tsl_SetVar(self, vars::getter, Tsl_Method(getter, self).v);
    Tsl_SetVar(self, vars::setter, Tsl_Method(setter, self).v);
    return result;
}

// Argument 0 is the light. The variable is read anew at each call, so a change made elsewhere
// shows at once.
RValue* LightGet(const char* symbol, RValue* result, int argc, RValue** args, const TSLNameRecord& variable)
{
    ScriptFrameScope frame(symbol);
    Tsl_ResultUndefined(result);
    return Tsl_Return(result, Tsl_Get(Tsl_Arg(argc, args, 0), variable));
}

// Argument 0 is the light and argument 1 the value, which is stored as given, with no rounding or
// clamping.
RValue* LightSet(const char* symbol, RValue* result, int argc, RValue** args, const TSLNameRecord& variable)
{
    ScriptFrameScope frame(symbol);
    Tsl_ResultUndefined(result);
    Tsl_Set(Tsl_Arg(argc, args, 0), variable, Tsl_Arg(argc, args, 1));
    return result;
}

// The order red, green, blue must match both the channel numbers passed by the records and the
// argument order of make_colour_rgb in ChannelSet. The table holds addresses, so the functions
// themselves are looked up at the call and not when the table is set up.
TslDirect* const kChannelGetters[3] = {&lit::colour_get_red, &lit::colour_get_green, &lit::colour_get_blue};

RValue* ChannelGet(const char* symbol, ZZObjectBase* self, ZZObjectBase* other, RValue* result, int argc,
                   RValue** args, int channel)
{
    ScriptFrameScope frame(symbol);
    Tsl_ResultUndefined(result);
    // The stored colour may be a real, so it is turned into a whole number before the channel is
    // taken out.
    TslValue colour = Tsl_Int64(Tsl_Get(Tsl_Arg(argc, args, 0), vars::light_color).Int64());
    return Tsl_Return(result, Tsl_CallDirect(self, other, *kChannelGetters[channel], colour));
}

// The channel replaced by the new value's whole part; the colour is packed again without 0xFF above it.
RValue* ChannelSet(const char* symbol, ZZObjectBase* self, ZZObjectBase* other, RValue* result, int argc,
                   RValue** args, int channel)
{
    // Worked example for channel 1: colour 33023 holds red 255, green 128 and blue 0. A new value
    // of 64.9 is cut to 64, and packing 255, 64, 0 gives 64 * 256 + 255 = 16639.
    ScriptFrameScope frame(symbol);
    Tsl_ResultUndefined(result);
    const RValue& light = Tsl_Arg(argc, args, 0);
    TslValue colour = Tsl_Int64(Tsl_Get(light, vars::light_color).Int64());
    TslValue parts[3];
    // The two other channels are read back from the old colour, so changing one leaves them as
    // they were.
    for (int i = 0; i < 3; ++i)
        parts[i] = i == channel ? Lit_N(std::trunc(RValue_ToReal(&Tsl_Arg(argc, args, 1))))
                                : Tsl_CallDirect(self, other, *kChannelGetters[i], colour);
    TslValue packed = Tsl_CallDirect(self, other, lit::make_colour_rgb, parts[0], parts[1], parts[2]);
    // Stored as a real, which the Int64 conversion in ChannelGet and in the next ChannelSet
    // accepts.
    Tsl_Set(light, vars::light_color, Lit_N(packed.Real()).v);
    return result;
}

// Takes no light argument. The system is fetched at each call and not kept in the record, so a
// replaced system is picked up.
RValue* SystemGet(const char* symbol, RValue* result, const TSLNameRecord& field)
{
    ScriptFrameScope frame(symbol);
    Tsl_ResultUndefined(result);
    return Tsl_Return(result, Tsl_Get(Lit_System().v, field));
}

// The value is argument 0 here, not argument 1 as in LightSet, because no light is passed. Code
// that calls a setter has to know which kind of record it holds.
RValue* SystemSet(const char* symbol, RValue* result, int argc, RValue** args, const TSLNameRecord& field)
{
    ScriptFrameScope frame(symbol);
    Tsl_ResultUndefined(result);
    Tsl_Set(Lit_System().v, field, Tsl_Arg(argc, args, 0));
    return result;
}

RValue* AlphaGet(const char* symbol, RValue* result)
{
    ScriptFrameScope frame(symbol);
    Tsl_ResultUndefined(result);
    // Two lookups, since alpha is a field of the system's ambient struct and not of the system
    // itself.
    return Tsl_Return(result, Tsl_Get(Tsl_Get(Lit_System().v, vars::ambient).v, vars::alpha));
}

RValue* AlphaSet(const char* symbol, ZZObjectBase* self, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame(symbol);
    Tsl_ResultUndefined(result);
    // Goes through the ambient struct's own SetAlpha instead of writing the field, so anything
    // that method does besides storing the value still happens.
    Lit_CallMember(self, Tsl_Get(Lit_System().v, vars::ambient).v, vars::SetAlpha, Tsl_Arg(argc, args, 0));
    return result;
}

// Joins the global that publishes a constructor to the function behind it. The global is held by
// reference, so it must outlive the table.
struct RecordRow {
    const TSLNameRecord& global;
    TslScriptFunction* constructor;
};

// The row order becomes the order of debug_light_params, so moving a row moves its parameter. The
// number of rows has to agree with the 9 passed in the Create event.
const RecordRow kLightRecords[] = {
    {vars::___struct___2, tsl_Script____struct___2_40_tsl_Object_obj_debug_Create_0},
    {vars::___struct___3, tsl_Script____struct___3_40_tsl_Object_obj_debug_Create_0},
    {vars::___struct___4, tsl_Script____struct___4_40_tsl_Object_obj_debug_Create_0},
    {vars::___struct___5, tsl_Script____struct___5_40_tsl_Object_obj_debug_Create_0},
    {vars::___struct___6, tsl_Script____struct___6_40_tsl_Object_obj_debug_Create_0},
    {vars::___struct___7, tsl_Script____struct___7_40_tsl_Object_obj_debug_Create_0},
    {vars::___struct___8, tsl_Script____struct___8_40_tsl_Object_obj_debug_Create_0},
    {vars::___struct___9, tsl_Script____struct___9_40_tsl_Object_obj_debug_Create_0},
    {vars::___struct___10, tsl_Script____struct___10_40_tsl_Object_obj_debug_Create_0},
};
// Kept apart from the light records because their getters and setters take different arguments.
// Its length has to agree with the 3 passed in the Create event.
const RecordRow kSystemRecords[] = {
    {vars::___struct___11, tsl_Script____struct___11_40_tsl_Object_obj_debug_Create_0},
    {vars::___struct___12, tsl_Script____struct___12_40_tsl_Object_obj_debug_Create_0},
    {vars::___struct___13, tsl_Script____struct___13_40_tsl_Object_obj_debug_Create_0},
};

// The count is needed because the table arrives as a bare pointer; one that is too large would
// read past the last row.
TslValue NewRecords(ZZObjectBase* self, ZZObjectBase* other, const RecordRow* rows, int count)
{
    TslValue records = Tsl_Call(self, other, fns::array_create, Lit_N(0));
    for (int i = 0; i < count; ++i) {
        {
            // The global object is the root while its variable is written. The inner braces end
            // that scope before Tsl_New runs the constructor, which opens a scope for the new
            // struct.
            GCRootScope root(GC_GetGlobalObject());
            // Bound to no instance, unlike the getters and setters, because a constructor works on
            // the struct being created. The global has to be set before the Tsl_New below reads
            // it.
            Tsl_SetGlobal(rows[i].global, Tsl_Method(rows[i].constructor, nullptr).v);
        }
        TslValue record = Tsl_New(self, other, Tsl_Global(rows[i].global));
        // The index follows the table row, so the array grows from empty without gaps.
        Tsl_SetElement(self, records.v, i, record.v);
    }
    return records;
}

} // namespace

// Builds everything the panel needs in one go. The two record arrays have to exist before the
// total is taken, and the remaining fields are plain starting values.
void tsl_Object_obj_debug_Create_0(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_debug_Create_0");
    GCRootScope root(self);
    frame.SetLine(1);
    Tsl_Call(self, other, fns::show_debug_overlay, Lit_N(1));
    frame.SetLine(3);
    // The panel starts switched off, although the debug overlay call above has already been made.
    Tsl_SetVar(self, vars::debug_ui_enabled, Tsl_Bool(false).v);
    Lit_SetReal(self, vars::debug_selected_index, 0);
    Lit_SetReal(self, vars::debug_input_cooldown, 0);
    // No light is targeted yet. The light getters and setters need a real light as argument 0, so
    // this value has to be replaced before they are used with it.
    Lit_SetReal(self, vars::debug_target_light, kNoInstance);
    Lit_SetReal(self, vars::debug_light_creation_order, 0);
    frame.SetLine(9);
    // Nine is the length of kLightRecords; change both together.
    Tsl_SetVar(self, vars::debug_light_params, NewRecords(self, other, kLightRecords, 9).v);
    frame.SetLine(70);
    // Three is the length of kSystemRecords; change both together.
    Tsl_SetVar(self, vars::debug_system_params, NewRecords(self, other, kSystemRecords, 3).v);
    frame.SetLine(90);
    // Counted from the arrays just built, 9 + 3 = 12, so the total follows the tables without a
    // constant of its own.
    double total = Tsl_CallDirect(self, other, lit::array_length, Tsl_Var(self, vars::debug_light_params)).Real() +
                   Tsl_CallDirect(self, other, lit::array_length, Tsl_Var(self, vars::debug_system_params)).Real();
    Lit_SetReal(self, vars::debug_total_params, total);
    frame.SetLine(92);
    Lit_SetReal(self, vars::debug_static_walls, 0);
    Lit_SetReal(self, vars::debug_dynamic_walls, 0);
}

// "Radius"
RValue* tsl_Script____struct___2_40_tsl_Object_obj_debug_Create_0(ZZObjectBase* self, ZZObjectBase*, RValue* result, int, RValue**)
{
    ScriptFrameScope frame("tsl_Script____struct___2@tsl_Object_obj_debug_Create_0");
    Tsl_ResultUndefined(result);
    // Struct 2 takes slot 0 and row 103. From 10 to 500 in steps of 10 makes 49 steps, and the
    // lower limit keeps the radius above zero.
    return Record(self, result, 2, 58, 10, 500, 10, tsl_Script_anon_40_438_40____struct___2_40_tsl_Object_obj_debug_Create_0, tsl_Script_anon_40_494_40____struct___2_40_tsl_Object_obj_debug_Create_0);
}
RValue* tsl_Script_anon_40_438_40____struct___2_40_tsl_Object_obj_debug_Create_0(ZZObjectBase*, ZZObjectBase*, RValue* result, int argc, RValue** args)
{
    // The same light_radius that Render uses for culling, the scissor box and the drawn rectangle.
    return LightGet("tsl_Script_anon@438@___struct___2@tsl_Object_obj_debug_Create_0", result, argc, args, vars::light_radius);
}
RValue* tsl_Script_anon_40_494_40____struct___2_40_tsl_Object_obj_debug_Create_0(ZZObjectBase*, ZZObjectBase*, RValue* result, int argc, RValue** args)
{
    // Takes effect at the next Render, which reads the radius from the light each time.
    return LightSet("tsl_Script_anon@494@___struct___2@tsl_Object_obj_debug_Create_0", result, argc, args, vars::light_radius);
}

// "Intensity"
RValue* tsl_Script____struct___3_40_tsl_Object_obj_debug_Create_0(ZZObjectBase* self, ZZObjectBase*, RValue* result, int, RValue**)
{
    ScriptFrameScope frame("tsl_Script____struct___3@tsl_Object_obj_debug_Create_0");
    Tsl_ResultUndefined(result);
    // Twenty steps from 0 to 2. As 0.1 has no exact binary form, adding it ten times gives
    // slightly less than 1, so the value should not be tested for equality.
    return Record(self, result, 3, 59, 0, 2, 0.1, tsl_Script_anon_40_611_40____struct___3_40_tsl_Object_obj_debug_Create_0, tsl_Script_anon_40_670_40____struct___3_40_tsl_Object_obj_debug_Create_0);
}
RValue* tsl_Script_anon_40_611_40____struct___3_40_tsl_Object_obj_debug_Create_0(ZZObjectBase*, ZZObjectBase*, RValue* result, int argc, RValue** args)
{
    // The light's own multiplier, handed to the light shader unchanged.
    return LightGet("tsl_Script_anon@611@___struct___3@tsl_Object_obj_debug_Create_0", result, argc, args, vars::light_intensity);
}
RValue* tsl_Script_anon_40_670_40____struct___3_40_tsl_Object_obj_debug_Create_0(ZZObjectBase*, ZZObjectBase*, RValue* result, int argc, RValue** args)
{
    return LightSet("tsl_Script_anon@670@___struct___3@tsl_Object_obj_debug_Create_0", result, argc, args, vars::light_intensity);
}

// "Falloff"
RValue* tsl_Script____struct___4_40_tsl_Object_obj_debug_Create_0(ZZObjectBase* self, ZZObjectBase*, RValue* result, int, RValue**)
{
    ScriptFrameScope frame("tsl_Script____struct___4@tsl_Object_obj_debug_Create_0");
    Tsl_ResultUndefined(result);
    // Same limits and step as the intensity, but struct 4, so slot 2 and row 109.
    return Record(self, result, 4, 60, 0, 2, 0.1, tsl_Script_anon_40_788_40____struct___4_40_tsl_Object_obj_debug_Create_0, tsl_Script_anon_40_845_40____struct___4_40_tsl_Object_obj_debug_Create_0);
}
RValue* tsl_Script_anon_40_788_40____struct___4_40_tsl_Object_obj_debug_Create_0(ZZObjectBase*, ZZObjectBase*, RValue* result, int argc, RValue** args)
{
    return LightGet("tsl_Script_anon@788@___struct___4@tsl_Object_obj_debug_Create_0", result, argc, args, vars::light_falloff);
}
RValue* tsl_Script_anon_40_845_40____struct___4_40_tsl_Object_obj_debug_Create_0(ZZObjectBase*, ZZObjectBase*, RValue* result, int argc, RValue** args)
{
    return LightSet("tsl_Script_anon@845@___struct___4@tsl_Object_obj_debug_Create_0", result, argc, args, vars::light_falloff);
}

// "Center Bright"
RValue* tsl_Script____struct___5_40_tsl_Object_obj_debug_Create_0(ZZObjectBase* self, ZZObjectBase*, RValue* result, int, RValue**)
{
    ScriptFrameScope frame("tsl_Script____struct___5@tsl_Object_obj_debug_Create_0");
    Tsl_ResultUndefined(result);
    // Twenty steps of 0.05 from 0 to 1; struct 5 uses slot 3 and row 112.
    return Record(self, result, 5, 61, 0, 1, 0.05, tsl_Script_anon_40_970_40____struct___5_40_tsl_Object_obj_debug_Create_0, tsl_Script_anon_40_1031_40____struct___5_40_tsl_Object_obj_debug_Create_0);
}
RValue* tsl_Script_anon_40_970_40____struct___5_40_tsl_Object_obj_debug_Create_0(ZZObjectBase*, ZZObjectBase*, RValue* result, int argc, RValue** args)
{
    return LightGet("tsl_Script_anon@970@___struct___5@tsl_Object_obj_debug_Create_0", result, argc, args, vars::center_brightness);
}
RValue* tsl_Script_anon_40_1031_40____struct___5_40_tsl_Object_obj_debug_Create_0(ZZObjectBase*, ZZObjectBase*, RValue* result, int argc, RValue** args)
{
    return LightSet("tsl_Script_anon@1031@___struct___5@tsl_Object_obj_debug_Create_0", result, argc, args, vars::center_brightness);
}

// "Direction"
RValue* tsl_Script____struct___6_40_tsl_Object_obj_debug_Create_0(ZZObjectBase* self, ZZObjectBase*, RValue* result, int, RValue**)
{
    ScriptFrameScope frame("tsl_Script____struct___6@tsl_Object_obj_debug_Create_0");
    Tsl_ResultUndefined(result);
    // A full turn in 24 steps of 15 degrees. The two limits, 0 and 360, are the same direction
    // though they differ as numbers.
    return Record(self, result, 6, 62, 0, 360, 15, tsl_Script_anon_40_1152_40____struct___6_40_tsl_Object_obj_debug_Create_0, tsl_Script_anon_40_1211_40____struct___6_40_tsl_Object_obj_debug_Create_0);
}
RValue* tsl_Script_anon_40_1152_40____struct___6_40_tsl_Object_obj_debug_Create_0(ZZObjectBase*, ZZObjectBase*, RValue* result, int argc, RValue** args)
{
    return LightGet("tsl_Script_anon@1152@___struct___6@tsl_Object_obj_debug_Create_0", result, argc, args, vars::light_direction);
}
RValue* tsl_Script_anon_40_1211_40____struct___6_40_tsl_Object_obj_debug_Create_0(ZZObjectBase*, ZZObjectBase*, RValue* result, int argc, RValue** args)
{
    return LightSet("tsl_Script_anon@1211@___struct___6@tsl_Object_obj_debug_Create_0", result, argc, args, vars::light_direction);
}

// "FOV"
RValue* tsl_Script____struct___7_40_tsl_Object_obj_debug_Create_0(ZZObjectBase* self, ZZObjectBase*, RValue* result, int, RValue**)
{
    ScriptFrameScope frame("tsl_Script____struct___7@tsl_Object_obj_debug_Create_0");
    Tsl_ResultUndefined(result);
    // The same range and step as the direction, 24 steps of 15, but for the width of the light's
    // cone.
    return Record(self, result, 7, 63, 0, 360, 15, tsl_Script_anon_40_1324_40____struct___7_40_tsl_Object_obj_debug_Create_0, tsl_Script_anon_40_1377_40____struct___7_40_tsl_Object_obj_debug_Create_0);
}
RValue* tsl_Script_anon_40_1324_40____struct___7_40_tsl_Object_obj_debug_Create_0(ZZObjectBase*, ZZObjectBase*, RValue* result, int argc, RValue** args)
{
    return LightGet("tsl_Script_anon@1324@___struct___7@tsl_Object_obj_debug_Create_0", result, argc, args, vars::light_fov);
}
RValue* tsl_Script_anon_40_1377_40____struct___7_40_tsl_Object_obj_debug_Create_0(ZZObjectBase*, ZZObjectBase*, RValue* result, int argc, RValue** args)
{
    return LightSet("tsl_Script_anon@1377@___struct___7@tsl_Object_obj_debug_Create_0", result, argc, args, vars::light_fov);
}

// "Color R"
RValue* tsl_Script____struct___8_40_tsl_Object_obj_debug_Create_0(ZZObjectBase* self, ZZObjectBase*, RValue* result, int, RValue**)
{
    ScriptFrameScope frame("tsl_Script____struct___8@tsl_Object_obj_debug_Create_0");
    Tsl_ResultUndefined(result);
    // The limits are those of one colour channel, and 51 steps of 5 land exactly on 255. The
    // minimum, maximum and step are the same for all three channels.
    return Record(self, result, 8, 64, 0, 255, 5, tsl_Script_anon_40_1487_40____struct___8_40_tsl_Object_obj_debug_Create_0, tsl_Script_anon_40_1557_40____struct___8_40_tsl_Object_obj_debug_Create_0);
}
RValue* tsl_Script_anon_40_1487_40____struct___8_40_tsl_Object_obj_debug_Create_0(ZZObjectBase* self, ZZObjectBase* other, RValue* result, int argc, RValue** args)
{
    // Channel 0 is the first entry of kChannelGetters, red. Self and other are passed on because
    // the built-in colour functions are called with them.
    return ChannelGet("tsl_Script_anon@1487@___struct___8@tsl_Object_obj_debug_Create_0", self, other, result, argc, args, 0);
}
RValue* tsl_Script_anon_40_1557_40____struct___8_40_tsl_Object_obj_debug_Create_0(ZZObjectBase* self, ZZObjectBase* other, RValue* result, int argc, RValue** args)
{
    // Must use the same channel number as the getter above, or the panel would show one channel
    // and change another.
    return ChannelSet("tsl_Script_anon@1557@___struct___8@tsl_Object_obj_debug_Create_0", self, other, result, argc, args, 0);
}

// "Color G"
RValue* tsl_Script____struct___9_40_tsl_Object_obj_debug_Create_0(ZZObjectBase* self, ZZObjectBase*, RValue* result, int, RValue**)
{
    ScriptFrameScope frame("tsl_Script____struct___9@tsl_Object_obj_debug_Create_0");
    Tsl_ResultUndefined(result);
    // Struct 9 takes slot 7 and row 124.
    return Record(self, result, 9, 65, 0, 255, 5, tsl_Script_anon_40_1756_40____struct___9_40_tsl_Object_obj_debug_Create_0, tsl_Script_anon_40_1828_40____struct___9_40_tsl_Object_obj_debug_Create_0);
}
RValue* tsl_Script_anon_40_1756_40____struct___9_40_tsl_Object_obj_debug_Create_0(ZZObjectBase* self, ZZObjectBase* other, RValue* result, int argc, RValue** args)
{
    // Channel 1, green: for colour 33023 this returns 128.
    return ChannelGet("tsl_Script_anon@1756@___struct___9@tsl_Object_obj_debug_Create_0", self, other, result, argc, args, 1);
}
RValue* tsl_Script_anon_40_1828_40____struct___9_40_tsl_Object_obj_debug_Create_0(ZZObjectBase* self, ZZObjectBase* other, RValue* result, int argc, RValue** args)
{
    // Rewrites the whole light_color, with red and blue taken from its present value.
    return ChannelSet("tsl_Script_anon@1828@___struct___9@tsl_Object_obj_debug_Create_0", self, other, result, argc, args, 1);
}

// "Color B"
RValue* tsl_Script____struct___10_40_tsl_Object_obj_debug_Create_0(ZZObjectBase* self, ZZObjectBase*, RValue* result, int, RValue**)
{
    ScriptFrameScope frame("tsl_Script____struct___10@tsl_Object_obj_debug_Create_0");
    Tsl_ResultUndefined(result);
    // The last of the light records, at index 8 of debug_light_params.
    return Record(self, result, 10, 66, 0, 255, 5, tsl_Script_anon_40_2025_40____struct___10_40_tsl_Object_obj_debug_Create_0, tsl_Script_anon_40_2096_40____struct___10_40_tsl_Object_obj_debug_Create_0);
}
RValue* tsl_Script_anon_40_2025_40____struct___10_40_tsl_Object_obj_debug_Create_0(ZZObjectBase* self, ZZObjectBase* other, RValue* result, int argc, RValue** args)
{
    // Channel 2, blue, the third argument when the colour is packed again.
    return ChannelGet("tsl_Script_anon@2025@___struct___10@tsl_Object_obj_debug_Create_0", self, other, result, argc, args, 2);
}
RValue* tsl_Script_anon_40_2096_40____struct___10_40_tsl_Object_obj_debug_Create_0(ZZObjectBase* self, ZZObjectBase* other, RValue* result, int argc, RValue** args)
{
    return ChannelSet("tsl_Script_anon@2096@___struct___10@tsl_Object_obj_debug_Create_0", self, other, result, argc, args, 2);
}

// "Ambient Alpha"
RValue* tsl_Script____struct___11_40_tsl_Object_obj_debug_Create_0(ZZObjectBase* self, ZZObjectBase*, RValue* result, int, RValue**)
{
    ScriptFrameScope frame("tsl_Script____struct___11@tsl_Object_obj_debug_Create_0");
    Tsl_ResultUndefined(result);
    // The first of the system records: struct 11, slot 9, index 0 of debug_system_params. With a
    // modifier active, raising alpha from 0 to 0.05 lowers the grey that Render clears to from 255
    // to 242.
    return Record(self, result, 11, 67, 0, 1, 0.05, tsl_Script_anon_40_2360_40____struct___11_40_tsl_Object_obj_debug_Create_0, tsl_Script_anon_40_2422_40____struct___11_40_tsl_Object_obj_debug_Create_0);
}
RValue* tsl_Script_anon_40_2360_40____struct___11_40_tsl_Object_obj_debug_Create_0(ZZObjectBase*, ZZObjectBase*, RValue* result, int, RValue**)
{
    // Needs no arguments, since the value comes from the lighting system's ambient struct.
    return AlphaGet("tsl_Script_anon@2360@___struct___11@tsl_Object_obj_debug_Create_0", result);
}
RValue* tsl_Script_anon_40_2422_40____struct___11_40_tsl_Object_obj_debug_Create_0(ZZObjectBase* self, ZZObjectBase*, RValue* result, int argc, RValue** args)
{
    // Self is passed on because AlphaSet calls a method on the ambient struct and needs a caller
    // for it.
    return AlphaSet("tsl_Script_anon@2422@___struct___11@tsl_Object_obj_debug_Create_0", self, result, argc, args);
}

// "Blur"
RValue* tsl_Script____struct___12_40_tsl_Object_obj_debug_Create_0(ZZObjectBase* self, ZZObjectBase*, RValue* result, int, RValue**)
{
    ScriptFrameScope frame("tsl_Script____struct___12@tsl_Object_obj_debug_Create_0");
    Tsl_ResultUndefined(result);
    // Render blurs only above 0.01, so 0 turns the blur off and the first step, 0.05, already
    // turns it on.
    return Record(self, result, 12, 68, 0, 1, 0.05, tsl_Script_anon_40_2543_40____struct___12_40_tsl_Object_obj_debug_Create_0, tsl_Script_anon_40_2603_40____struct___12_40_tsl_Object_obj_debug_Create_0);
}
RValue* tsl_Script_anon_40_2543_40____struct___12_40_tsl_Object_obj_debug_Create_0(ZZObjectBase*, ZZObjectBase*, RValue* result, int, RValue**)
{
    return SystemGet("tsl_Script_anon@2543@___struct___12@tsl_Object_obj_debug_Create_0", result, vars::blur_amount);
}
RValue* tsl_Script_anon_40_2603_40____struct___12_40_tsl_Object_obj_debug_Create_0(ZZObjectBase*, ZZObjectBase*, RValue* result, int argc, RValue** args)
{
    // Raising the amount from 0 makes the next Render create the second surface that the blur
    // passes need.
    return SystemSet("tsl_Script_anon@2603@___struct___12@tsl_Object_obj_debug_Create_0", result, argc, args, vars::blur_amount);
}

// "Render Scale"
RValue* tsl_Script____struct___13_40_tsl_Object_obj_debug_Create_0(ZZObjectBase* self, ZZObjectBase*, RValue* result, int, RValue**)
{
    ScriptFrameScope frame("tsl_Script____struct___13@tsl_Object_obj_debug_Create_0");
    Tsl_ResultUndefined(result);
    // The lower limit stays above 0 because Render draws nothing once a scaled side is below one
    // pixel; at 0.05 a 1280 wide window still gives 64. Nine steps from there reach 0.95, half a
    // step short of the upper limit.
    return Record(self, result, 13, 69, 0.05, 1, 0.1, tsl_Script_anon_40_2728_40____struct___13_40_tsl_Object_obj_debug_Create_0, tsl_Script_anon_40_2789_40____struct___13_40_tsl_Object_obj_debug_Create_0);
}
RValue* tsl_Script_anon_40_2728_40____struct___13_40_tsl_Object_obj_debug_Create_0(ZZObjectBase*, ZZObjectBase*, RValue* result, int, RValue**)
{
    // The factor Render multiplies the window's size by to get the size of the lighting surface.
    return SystemGet("tsl_Script_anon@2728@___struct___13@tsl_Object_obj_debug_Create_0", result, vars::render_scale);
}
RValue* tsl_Script_anon_40_2789_40____struct___13_40_tsl_Object_obj_debug_Create_0(ZZObjectBase*, ZZObjectBase*, RValue* result, int argc, RValue** args)
{
    // Only the number is stored here; the next Render notices the changed size and makes the
    // surfaces again.
    return SystemSet("tsl_Script_anon@2789@___struct___13@tsl_Object_obj_debug_Create_0", result, argc, args, vars::render_scale);
}
