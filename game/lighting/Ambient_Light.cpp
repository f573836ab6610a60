// AmbientLight: the darkness of a room and its colour grading. Every setter holds its value within what the
// passes expect, except the constructor's alpha and SetRGB's colour, which are stored as given.
#include "Lighting.h"

#include "script/Function_Math.h"

#include <cmath>

namespace {

constexpr int kRowAmbientLight = 23;

TslConstructor g_constructor;

// Lit_InstallMethods looks only for the first row's name to tell whether the whole table is
// already in place, so the rows are installed together or not at all.
const LitMethodRow kMethods[] = {
    {vars::SetHSV, tsl_Script_SetHSV_40_anon_40_39841_40_AmbientLight_40_scr_lighting_system},
    {vars::SetRGB, tsl_Script_SetRGB_40_anon_40_40117_40_AmbientLight_40_scr_lighting_system},
    {vars::SetAlpha, tsl_Script_SetAlpha_40_anon_40_40349_40_AmbientLight_40_scr_lighting_system},
    {vars::AdjustAlpha, tsl_Script_AdjustAlpha_40_anon_40_40553_40_AmbientLight_40_scr_lighting_system},
    {vars::SetModifier, tsl_Script_SetModifier_40_anon_40_40898_40_AmbientLight_40_scr_lighting_system},
    {vars::SetReveal, tsl_Script_SetReveal_40_anon_40_41210_40_AmbientLight_40_scr_lighting_system},
};

// An argument given as undefined counts as missing too, so a caller can skip the colour and still
// pass an alpha.
bool Missing(int argc, RValue** args, int i)
{
    return Tsl_Equal(Tsl_Arg(argc, args, i), Tsl_Undefined());
}

// Holds a share within 0 to 1: 1.3 becomes 1 and -0.2 becomes 0.
double Unit(double value)
{
    return Math_Clamp(value, 0, 1);
}

double ArgReal(int argc, RValue** args, int i)
{
    return RValue_ToReal(&Tsl_Arg(argc, args, i));
}

} // namespace

// new AmbientLight(colour = 0, alpha = 0.5).
RValue* tsl_Script_AmbientLight(ZZObjectBase* self, ZZObjectBase*, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("tsl_Script_AmbientLight");
    Tsl_ResultUndefined(result);
    frame.SetLine(801);
    TslValue colour = Missing(argc, args, 0) ? Lit_N(0) : Tsl_Copy(Tsl_Arg(argc, args, 0));
    TslValue alpha = Missing(argc, args, 1) ? Lit_N(0.5) : Tsl_Copy(Tsl_Arg(argc, args, 1));
    Tsl_EnterConstructor(self, g_constructor, Game_RowRecord(kRowAmbientLight), "AmbientLight");
    // Comes after the constructor is entered, because the methods go onto the prototype of self
    // and nothing is installed while it has none. Later constructions find them there and add
    // nothing.
    Lit_InstallMethods(self, kMethods, int(std::size(kMethods)));
    GCRootScope root(self);
    frame.SetLine(804);
    Tsl_SetVar(self, vars::color, colour.v);
    // A start value of 1.5 stays 1.5 here; it is first brought into range by a later SetAlpha or
    // AdjustAlpha.
    Tsl_SetVar(self, vars::alpha, alpha.v);
    Tsl_SetVar(self, vars::modifier, Game_String(6));
    // Both start at 1, the top of the range Unit allows.
    Lit_SetReal(self, vars::modifier_intensity, 1);
    Lit_SetReal(self, vars::modifier_reveal, 1);
    return result;
}

// SetHSV(hue, saturation, value).
RValue* tsl_Script_SetHSV_40_anon_40_39841_40_AmbientLight_40_scr_lighting_system(ZZObjectBase* self,
                                                                                  ZZObjectBase* other,
                                                                                  RValue* result, int argc,
                                                                                  RValue** args)
{
    ScriptFrameScope frame("tsl_Script_SetHSV@anon@39841@AmbientLight@scr_lighting_system");
    Tsl_ResultUndefined(result);
    frame.SetLine(811);
    // The result goes into the same variable SetRGB writes, so the later of the two calls decides
    // the colour.
    TslValue colour = Tsl_Call(self, other, fns::make_colour_hsv, Tsl_Arg(argc, args, 0), Tsl_Arg(argc, args, 1),
                               Tsl_Arg(argc, args, 2));
    Tsl_SetVar(self, vars::color, colour.v);
    return result;
}

// SetRGB(red, green, blue): whole parts packed with red lowest, neither clamped nor masked.
RValue* tsl_Script_SetRGB_40_anon_40_40117_40_AmbientLight_40_scr_lighting_system(ZZObjectBase* self,
                                                                                  ZZObjectBase*, RValue* result,
                                                                                  int argc, RValue** args)
{
    ScriptFrameScope frame("tsl_Script_SetRGB@anon@40117@AmbientLight@scr_lighting_system");
    Tsl_ResultUndefined(result);
    frame.SetLine(816);
    // Cut toward zero before packing, so a fraction of one part cannot spill into the part below:
    // without it a green of 0.5 would add 128 to red.
    double red = std::trunc(ArgReal(argc, args, 0));
    double green = std::trunc(ArgReal(argc, args, 1));
    double blue = std::trunc(ArgReal(argc, args, 2));
    // Orange as (255, 128, 0) gives 255 + 32768 + 0 = 33023. A part above 255 carries into the
    // next: a red of 300 is stored as 300, which reads as red 44 and green 1.
    Lit_SetReal(self, vars::color, red + green * 256 + blue * 65536);
    return result;
}

RValue* tsl_Script_SetAlpha_40_anon_40_40349_40_AmbientLight_40_scr_lighting_system(ZZObjectBase* self,
                                                                                    ZZObjectBase*, RValue* result,
                                                                                    int argc, RValue** args)
{
    ScriptFrameScope frame("tsl_Script_SetAlpha@anon@40349@AmbientLight@scr_lighting_system");
    Tsl_ResultUndefined(result);
    frame.SetLine(821);
    // Replaces the old alpha, whereas AdjustAlpha starts from it.
    Lit_SetReal(self, vars::alpha, Unit(ArgReal(argc, args, 0)));
    return result;
}

RValue* tsl_Script_AdjustAlpha_40_anon_40_40553_40_AmbientLight_40_scr_lighting_system(ZZObjectBase* self,
                                                                                       ZZObjectBase*,
                                                                                       RValue* result, int argc,
                                                                                       RValue** args)
{
    ScriptFrameScope frame("tsl_Script_AdjustAlpha@anon@40553@AmbientLight@scr_lighting_system");
    Tsl_ResultUndefined(result);
    frame.SetLine(826);
    // The sum is clamped, not the change, so steps at the limits are not undone by their opposite:
    // 0.9 plus 0.3 is stored as 1, and taking 0.3 off again gives 0.7.
    Lit_SetReal(self, vars::alpha, Unit(Lit_Real(self, vars::alpha) + ArgReal(argc, args, 0)));
    return result;
}

// SetModifier(name, intensity = 1): the name is stored as given; the pass numbers it.
RValue* tsl_Script_SetModifier_40_anon_40_40898_40_AmbientLight_40_scr_lighting_system(ZZObjectBase* self,
                                                                                       ZZObjectBase*,
                                                                                       RValue* result, int argc,
                                                                                       RValue** args)
{
    ScriptFrameScope frame("tsl_Script_SetModifier@anon@40898@AmbientLight@scr_lighting_system");
    Tsl_ResultUndefined(result);
    frame.SetLine(831);
    // Leaving out the intensity sets it back to 1; the strength of an earlier modifier is not
    // kept.
    double intensity = Missing(argc, args, 1) ? 1 : ArgReal(argc, args, 1);
    // modifier_reveal is left alone, so a reveal set for the last modifier holds for the new one
    // until SetReveal is called.
    Tsl_SetVar(self, vars::modifier, Tsl_Arg(argc, args, 0));
    Lit_SetReal(self, vars::modifier_intensity, Unit(intensity));
    return result;
}

RValue* tsl_Script_SetReveal_40_anon_40_41210_40_AmbientLight_40_scr_lighting_system(ZZObjectBase* self,
                                                                                     ZZObjectBase*, RValue* result,
                                                                                     int argc, RValue** args)
{
    ScriptFrameScope frame("tsl_Script_SetReveal@anon@41210@AmbientLight@scr_lighting_system");
    Tsl_ResultUndefined(result);
    frame.SetLine(837);
    // There is no default here, unlike the intensity of SetModifier, so the caller must pass a
    // number.
    Lit_SetReal(self, vars::modifier_reveal, Unit(ArgReal(argc, args, 0)));
    return result;
}
