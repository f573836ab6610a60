/*
 * Supplies the script functions for drawing, windows, surfaces and screen capture with one ordered
 * table of names and a way to join handlers to it. Handlers come from the draw and surface rows,
 * the two capture functions written here and whatever other code has handed over beforehand;
 * registration merges them by name and passes the result on together with the order table. The
 * handed-over handlers live in one shared map, so they count only when provided before
 * registration runs. Screen capture works out a rectangle, reads it back from the frame and writes
 * it as an opaque PNG. A separate small table holds a sphere visibility test, which its caller has
 * to register.
 */
#include "render/Graphics_Builtins.h"

#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "render/Draw_Builtins.h"
#include "render/GR_D3D.h"
#include "render/GR_D3D_Texture.h"
#include "render/GR_Surface.h"
#include "render/StateManagerM.h"
#include "script/Builtin_Args.h"
#include "script/Builtin_Order.h"
#include "script/Script_Error.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

// Names and argument counts only: the handler is null in every row, because the handlers are
// joined by name in Graphics_RegisterBuiltins. The rows form one sequence and are not grouped by
// subject, which is why the same heading comes back several times, so do not sort or regroup them.
// Spelling pairs such as draw_set_color and draw_set_colour are separate rows, and since handlers
// are keyed by name, each spelling needs its own handler entry.
const BuiltinFunction kOrder[] = {
    // display
    {"display_get_width", nullptr, 0},
    {"display_get_height", nullptr, 0},
    {"display_get_frequency", nullptr, 0},
    {"display_get_orientation", nullptr, 0},
    {"display_reset", nullptr, 2},
    {"display_mouse_get_x", nullptr, 0},
    {"display_mouse_get_y", nullptr, 0},
    {"display_mouse_set", nullptr, 2},
    // drawing primitives and draw state
    {"draw_enable_drawevent", nullptr, 1},
    // display
    {"display_set_windows_alternate_sync", nullptr, 1},
    {"display_set_ui_visibility", nullptr, 1},
    {"display_set_timing_method", nullptr, 1},
    {"display_get_timing_method", nullptr, 0},
    {"display_set_sleep_margin", nullptr, 1},
    {"display_get_sleep_margin", nullptr, 0},
    // window
    {"window_set_visible", nullptr, 1},
    {"window_get_visible", nullptr, 0},
    {"window_set_fullscreen", nullptr, 1},
    {"window_get_fullscreen", nullptr, 0},
    {"window_set_showicons", nullptr, 1},
    {"window_get_showicons", nullptr, 0},
    {"window_set_stayontop", nullptr, 1},
    {"window_get_stayontop", nullptr, 0},
    {"window_set_sizeable", nullptr, 1},
    {"window_get_sizeable", nullptr, 0},
    {"window_set_showborder", nullptr, 1},
    {"window_get_showborder", nullptr, 0},
    {"window_set_caption", nullptr, 1},
    {"window_get_caption", nullptr, 0},
    {"window_set_cursor", nullptr, 1},
    {"window_get_cursor", nullptr, 0},
    {"window_set_color", nullptr, 1},
    {"window_set_colour", nullptr, 1},
    {"window_get_color", nullptr, 0},
    {"window_get_colour", nullptr, 0},
    {"window_enable_borderless_fullscreen", nullptr, 1},
    {"window_get_borderless_fullscreen", nullptr, 0},
    {"window_set_min_width", nullptr, 1},
    {"window_set_max_width", nullptr, 1},
    {"window_set_min_height", nullptr, 1},
    {"window_set_max_height", nullptr, 1},
    {"window_set_position", nullptr, 2},
    {"window_set_size", nullptr, 2},
    {"window_set_rectangle", nullptr, 4},
    {"window_center", nullptr, 0},
    {"window_default", nullptr, 0},
    {"window_get_x", nullptr, 0},
    {"window_get_y", nullptr, 0},
    {"window_get_width", nullptr, 0},
    {"window_get_height", nullptr, 0},
    {"window_get_visible_rects", nullptr, 4},
    {"window_minimise", nullptr, 0},
    {"window_minimize", nullptr, 0},
    {"window_restore", nullptr, 0},
    {"window_mouse_get_x", nullptr, 0},
    {"window_mouse_get_y", nullptr, 0},
    {"window_mouse_set", nullptr, 2},
    {"window_mouse_set_locked", nullptr, 1},
    {"window_mouse_get_locked", nullptr, 0},
    {"window_mouse_get_delta_x", nullptr, 0},
    {"window_mouse_get_delta_y", nullptr, 0},
    {"window_view_mouse_get_x", nullptr, 1},
    {"window_view_mouse_get_y", nullptr, 1},
    {"window_view_mouse_set", nullptr, 3},
    {"window_views_mouse_get_x", nullptr, 0},
    {"window_views_mouse_get_y", nullptr, 0},
    {"window_views_mouse_set", nullptr, 2},
    // colour and screen capture
    {"screen_save", nullptr, 1},
    {"screen_save_part", nullptr, 5},
    // drawing primitives and draw state
    {"draw_getpixel", nullptr, 2},
    {"draw_getpixel_ext", nullptr, 2},
    {"draw_set_color", nullptr, 1},
    {"draw_set_colour", nullptr, 1},
    {"draw_set_alpha", nullptr, 1},
    {"draw_get_color", nullptr, 0},
    {"draw_get_colour", nullptr, 0},
    {"draw_get_alpha", nullptr, 0},
    // colour and screen capture
    {"make_color_rgb", nullptr, 3},
    {"make_colour_rgb", nullptr, 3},
    {"make_color_hsv", nullptr, 3},
    {"make_colour_hsv", nullptr, 3},
    {"color_get_red", nullptr, 1},
    {"colour_get_red", nullptr, 1},
    {"color_get_green", nullptr, 1},
    {"colour_get_green", nullptr, 1},
    {"color_get_blue", nullptr, 1},
    {"colour_get_blue", nullptr, 1},
    {"color_get_hue", nullptr, 1},
    {"colour_get_hue", nullptr, 1},
    {"color_get_saturation", nullptr, 1},
    {"colour_get_saturation", nullptr, 1},
    {"color_get_value", nullptr, 1},
    {"colour_get_value", nullptr, 1},
    {"merge_color", nullptr, 3},
    {"merge_colour", nullptr, 3},
    // drawing primitives and draw state
    {"draw_clear", nullptr, 1},
    {"draw_clear_alpha", nullptr, 2},
    {"draw_clear_depth", nullptr, 1},
    {"draw_clear_stencil", nullptr, 1},
    {"draw_clear_ext", nullptr, -1},
    {"draw_point", nullptr, 2},
    {"draw_line", nullptr, 4},
    {"draw_line_width", nullptr, 5},
    {"draw_rectangle", nullptr, 5},
    {"draw_roundrect", nullptr, 5},
    {"draw_roundrect_ext", nullptr, 7},
    {"draw_triangle", nullptr, 7},
    {"draw_circle", nullptr, 4},
    {"draw_ellipse", nullptr, 5},
    {"draw_arrow", nullptr, 5},
    {"draw_button", nullptr, 5},
    {"draw_healthbar", nullptr, 11},
    {"draw_path", nullptr, 4},
    {"draw_point_color", nullptr, 3},
    {"draw_point_colour", nullptr, 3},
    {"draw_line_color", nullptr, 6},
    {"draw_line_colour", nullptr, 6},
    {"draw_line_width_color", nullptr, 7},
    {"draw_line_width_colour", nullptr, 7},
    {"draw_rectangle_color", nullptr, 9},
    {"draw_rectangle_colour", nullptr, 9},
    {"draw_roundrect_color", nullptr, 7},
    {"draw_roundrect_colour", nullptr, 7},
    {"draw_roundrect_color_ext", nullptr, 9},
    {"draw_roundrect_colour_ext", nullptr, 9},
    {"draw_triangle_color", nullptr, 10},
    {"draw_triangle_colour", nullptr, 10},
    {"draw_circle_color", nullptr, 6},
    {"draw_circle_colour", nullptr, 6},
    {"draw_ellipse_color", nullptr, 7},
    {"draw_ellipse_colour", nullptr, 7},
    {"draw_get_circle_precision", nullptr, 0},
    {"draw_set_circle_precision", nullptr, 1},
    {"draw_primitive_begin", nullptr, 1},
    {"draw_primitive_begin_texture", nullptr, 2},
    {"draw_primitive_end", nullptr, 0},
    {"draw_vertex", nullptr, 2},
    {"draw_vertex_color", nullptr, 4},
    {"draw_vertex_colour", nullptr, 4},
    {"draw_vertex_texture", nullptr, 4},
    {"draw_vertex_texture_color", nullptr, 6},
    {"draw_vertex_texture_colour", nullptr, 6},
    // sprite information
    {"sprite_get_uvs", nullptr, 2},
    // fonts
    {"font_get_uvs", nullptr, 2},
    {"font_get_info", nullptr, 1},
    {"font_cache_glyph", nullptr, 2},
    // sprite information
    {"sprite_get_texture", nullptr, 2},
    {"sprite_get_info", nullptr, 1},
    {"sprite_get_convex_hull", nullptr, -1},
    // fonts
    {"font_get_texture", nullptr, 1},
    {"font_enable_sdf", nullptr, 2},
    {"font_get_sdf_enabled", nullptr, 1},
    {"font_sdf_spread", nullptr, 2},
    {"font_get_sdf_spread", nullptr, 1},
    {"font_enable_effects", nullptr, 2},
    // textures
    {"texture_get_width", nullptr, 1},
    {"texture_get_height", nullptr, 1},
    {"texture_preload", nullptr, 1},
    {"texture_set_priority", nullptr, 2},
    {"texture_global_scale", nullptr, 1},
    {"texture_get_uvs", nullptr, 1},
    {"texturegroup_add", nullptr, 3},
    {"texturegroup_delete", nullptr, 1},
    // text
    {"draw_get_font", nullptr, 0},
    {"draw_set_font", nullptr, 1},
    {"draw_get_halign", nullptr, 0},
    {"draw_set_halign", nullptr, 1},
    {"draw_get_valign", nullptr, 0},
    {"draw_set_valign", nullptr, 1},
    // text measuring
    {"string_width", nullptr, 1},
    {"string_height", nullptr, 1},
    {"string_width_ext", nullptr, 3},
    {"string_height_ext", nullptr, 3},
    // text
    {"draw_text", nullptr, 3},
    {"draw_text_ext", nullptr, 5},
    {"draw_text_transformed", nullptr, 6},
    {"draw_text_ext_transformed", nullptr, 8},
    {"draw_text_color", nullptr, 8},
    {"draw_text_colour", nullptr, 8},
    {"draw_text_transformed_color", nullptr, 11},
    {"draw_text_transformed_colour", nullptr, 11},
    {"draw_text_ext_color", nullptr, 10},
    {"draw_text_ext_colour", nullptr, 10},
    {"draw_text_ext_transformed_color", nullptr, 13},
    {"draw_text_ext_transformed_colour", nullptr, 13},
    // sprite and surface drawing
    {"draw_self", nullptr, 0},
    {"draw_sprite", nullptr, 4},
    {"draw_sprite_ext", nullptr, 9},
    {"draw_sprite_pos", nullptr, 11},
    {"draw_sprite_stretched", nullptr, 6},
    {"draw_sprite_stretched_ext", nullptr, 8},
    {"draw_sprite_part", nullptr, 8},
    {"draw_sprite_part_ext", nullptr, 12},
    {"draw_sprite_general", nullptr, 16},
    {"draw_sprite_tiled", nullptr, 4},
    {"draw_sprite_tiled_ext", nullptr, 8},
    // drawing primitives and draw state
    {"shader_enable_corner_id", nullptr, 1},
    // surfaces
    {"surface_create", nullptr, -1},
    {"surface_create_ext", nullptr, 3},
    {"surface_format_is_supported", nullptr, 1},
    {"surface_get_format", nullptr, 1},
    {"surface_resize", nullptr, 3},
    {"surface_free", nullptr, 1},
    {"surface_exists", nullptr, 1},
    {"surface_get_width", nullptr, 1},
    {"surface_get_height", nullptr, 1},
    {"surface_get_texture", nullptr, 1},
    {"surface_get_texture_depth", nullptr, 1},
    {"surface_get_target", nullptr, 0},
    {"surface_get_target_depth", nullptr, 0},
    {"surface_set_target", nullptr, -1},
    {"surface_get_target_ext", nullptr, 1},
    {"surface_set_target_ext", nullptr, 2},
    {"surface_reset_target", nullptr, 0},
    {"surface_depth_disable", nullptr, 1},
    {"surface_get_depth_disable", nullptr, 0},
    {"surface_has_depth", nullptr, 1},
    // sprite and surface drawing
    {"draw_surface", nullptr, 3},
    {"draw_surface_ext", nullptr, 8},
    {"draw_surface_stretched", nullptr, 5},
    {"draw_surface_stretched_ext", nullptr, 7},
    {"draw_surface_part", nullptr, 7},
    {"draw_surface_part_ext", nullptr, 11},
    {"draw_surface_general", nullptr, 15},
    {"draw_surface_tiled", nullptr, 3},
    {"draw_surface_tiled_ext", nullptr, 7},
    // surfaces
    {"surface_save", nullptr, 2},
    {"surface_save_part", nullptr, 6},
    {"surface_getpixel", nullptr, 3},
    {"surface_getpixel_ext", nullptr, 3},
    {"surface_copy", nullptr, 4},
    {"surface_copy_part", nullptr, 8},
    // skeletal animation
    {"skeleton_animation_set", nullptr, 1},
    {"skeleton_animation_get", nullptr, 0},
    {"skeleton_animation_mix", nullptr, 3},
    {"skeleton_animation_set_ext", nullptr, 2},
    {"skeleton_animation_get_ext", nullptr, 1},
    {"skeleton_animation_get_duration", nullptr, 1},
    {"skeleton_animation_get_frames", nullptr, 1},
    {"skeleton_animation_clear", nullptr, 1},
    {"skeleton_skin_set", nullptr, 2},
    {"skeleton_skin_get", nullptr, 2},
    {"skeleton_skin_create", nullptr, 2},
    {"skeleton_attachment_set", nullptr, 2},
    {"skeleton_attachment_get", nullptr, 2},
    {"skeleton_attachment_create", nullptr, 8},
    {"skeleton_attachment_create_colour", nullptr, 10},
    {"skeleton_attachment_create_color", nullptr, 10},
    {"skeleton_attachment_replace", nullptr, 8},
    {"skeleton_attachment_replace_colour", nullptr, 10},
    {"skeleton_attachment_replace_color", nullptr, 10},
    {"skeleton_attachment_destroy", nullptr, 1},
    {"skeleton_attachment_exists", nullptr, 1},
    {"skeleton_collision_draw_set", nullptr, 1},
    {"skeleton_bone_data_get", nullptr, 2},
    {"skeleton_bone_data_set", nullptr, 2},
    {"skeleton_bone_state_get", nullptr, 2},
    {"skeleton_bone_state_set", nullptr, 2},
    {"draw_skeleton", nullptr, 11},
    {"draw_skeleton_time", nullptr, 11},
    {"draw_skeleton_instance", nullptr, 4},
    {"draw_skeleton_collision", nullptr, 9},
    // drawing primitives and draw state
    {"draw_enable_skeleton_blendmodes", nullptr, 1},
    {"draw_get_enable_skeleton_blendmodes", nullptr, 0},
    {"draw_enable_skeleton_blend_override", nullptr, 1},
    {"draw_get_enable_skeleton_blend_override", nullptr, 0},
    // skeletal animation
    {"skeleton_animation_list", nullptr, 2},
    {"skeleton_skin_list", nullptr, 2},
    {"skeleton_bone_list", nullptr, 2},
    {"skeleton_slot_list", nullptr, 2},
    {"skeleton_slot_data", nullptr, 2},
    {"skeleton_slot_data_instance", nullptr, 1},
    {"skeleton_slot_colour_set", nullptr, 3},
    {"skeleton_slot_color_set", nullptr, 3},
    {"skeleton_slot_colour_get", nullptr, 1},
    {"skeleton_slot_color_get", nullptr, 1},
    {"skeleton_slot_alpha_get", nullptr, 1},
    {"skeleton_animation_get_frame", nullptr, 1},
    {"skeleton_animation_set_frame", nullptr, 2},
    {"skeleton_animation_is_looping", nullptr, 1},
    {"skeleton_animation_is_finished", nullptr, 1},
    {"skeleton_animation_get_position", nullptr, 1},
    {"skeleton_animation_set_position", nullptr, 2},
    {"skeleton_animation_get_event_frames", nullptr, 2},
    {"skeleton_get_minmax", nullptr, 0},
    {"skeleton_get_num_bounds", nullptr, 0},
    {"skeleton_get_bounds", nullptr, 1},
    {"skeleton_find_slot", nullptr, 3},
    // drawing primitives and draw state
    {"draw_enable_swf_aa", nullptr, 1},
    {"draw_set_swf_aa_level", nullptr, 1},
    {"draw_get_swf_aa_level", nullptr, 0},
    {"draw_enable_svg_aa", nullptr, 1},
    {"draw_set_svg_aa_level", nullptr, 1},
    {"draw_get_svg_aa_level", nullptr, 0},
    // vector sprite cache
    {"vector_sprite_cache_limit", nullptr, 1},
    {"vector_sprite_cache_prune_fraction", nullptr, 1},
    {"vector_sprite_cache_prune_age", nullptr, 1},
    {"vector_sprite_cache_get_limit", nullptr, 0},
    {"vector_sprite_cache_get_prune_fraction", nullptr, 0},
    {"vector_sprite_cache_get_prune_age", nullptr, 0},
    {"vector_sprite_cache_get_used", nullptr, 0},
    {"vector_sprite_cache_get_max_used", nullptr, 0},
    {"vector_sprite_cache_get_oldest_entry_age", nullptr, 0},
    // debug overlay
    {"ref_create", nullptr, -1},
    {"dbg_view", nullptr, -1},
    {"dbg_section", nullptr, -1},
    {"dbg_slider", nullptr, -1},
    {"dbg_drop_down", nullptr, -1},
    {"dbg_watch", nullptr, -1},
    {"dbg_same_line", nullptr, 0},
    {"dbg_button", nullptr, -1},
    {"dbg_text_input", nullptr, -1},
    {"dbg_checkbox", nullptr, -1},
    {"dbg_colour", nullptr, -1},
    {"dbg_color", nullptr, -1},
    {"dbg_text", nullptr, 1},
    {"dbg_text_separator", nullptr, -1},
    {"dbg_sprite", nullptr, -1},
    {"dbg_view_delete", nullptr, 1},
    {"dbg_view_exists", nullptr, 1},
    {"dbg_section_delete", nullptr, 1},
    {"dbg_section_exists", nullptr, 1},
    {"dbg_slider_int", nullptr, -1},
    {"dbg_add_font_glyphs", nullptr, -1},
    {"dbg_sprite_button", nullptr, -1},
    {"dbg_set_view", nullptr, 1},
    {"dbg_set_section", nullptr, 1},
    {"dbg_control_delete", nullptr, 1},
    {"dbg_control_exists", nullptr, 1},
    {"dbg_get_gamepad_input", nullptr, 0},
    {"is_mouse_over_debug_overlay", nullptr, -1},
    {"is_keyboard_used_debug_overlay", nullptr, -1},
};
// Stops the build when a row is added or dropped without changing this number. It checks the count
// alone: two rows swapped by mistake still give 332 and pass.
static_assert(std::size(kOrder) == 332);

// Handlers handed over by other code, keyed by function name. Graphics_ProvideHandlers fills it,
// Graphics_RegisterBuiltins reads it without emptying it, and Graphics_ForgetProvidedHandlers
// clears it, so the entries serve repeated registrations until they are forgotten.
BuiltinHandlerMap g_provided;

// The frame texture's size stands in for the window's client area and the application surface's place until the
// window installs its own.
void FrameSize(int32_t* width, int32_t* height)
{
    // Without a frame texture the size is 0 x 0, which ScreenSave later treats as an empty
    // rectangle and saves nothing.
    const GPUTexture* frame = g_Display.frameTexture;
    *width = frame ? frame->width : 0;
    *height = frame ? frame->height : 0;
}

// Shared body of both capture functions. With part false the four numbers passed in are ignored
// and replaced by the application surface's place; with part true they are a rectangle in client
// area pixels, clipped to that area. The builtin name is used only in the error text. An empty
// rectangle or a failed read ends quietly with no PNG written, while an unsupported pixel format
// raises a script error.
void ScreenSave(const char* builtin, const char* name, bool part, int32_t x, int32_t y, int32_t width, int32_t height)
{
    // Each hook may be unset on its own, so each one is tested right before its call and has its
    // own fallback to the frame size.
    const GR_ShellHooks& shell = GR_GetShellHooks();
    if (!part) {
        // Holds left, top, right and bottom, not a width and height. The fallback fills only the
        // last two entries: with left and top at 0, the frame's width and height are also its
        // right and bottom edges.
        int32_t rect[4] = {0, 0, 0, 0};
        if (shell.appSurfaceRect)
            shell.appSurfaceRect(rect);
        else
            FrameSize(&rect[2], &rect[3]);
        x = rect[0];
        y = rect[1];
        // Edges become a size here: a rectangle of {10, 20, 650, 500} gives x 10, y 20, width 640
        // and height 480.
        width = rect[2] - rect[0];
        height = rect[3] - rect[1];
    } else {
        int32_t clientWidth = 0, clientHeight = 0;
        if (shell.clientSize)
            shell.clientSize(&clientWidth, &clientHeight);
        else
            FrameSize(&clientWidth, &clientHeight);
        // A start left of the area is moved to 0 and the width loses the part cut off, so the
        // right edge stays where the script put it: x -10 with width 100 becomes x 0 with width
        // 90. The width must be changed before x is reset, or the amount cut off would be lost.
        if (x < 0) {
            width += x;
            x = 0;
        }
        // The same cut for the top edge: y -5 with height 20 becomes y 0 with height 15.
        if (y < 0) {
            height += y;
            y = 0;
        }
        // Cuts the right edge after the left one, since it needs the corrected x. In a client area
        // 640 wide, x 600 with width 100 leaves 40; x 700 leaves -60, which the test below
        // catches.
        width = std::min(width, clientWidth - x);
        height = std::min(height, clientHeight - y);
    }
    // Catches what clipping leaves of a rectangle wholly outside the area, a zero or negative size
    // given by the script, and a missing frame texture. The read and the loop below can therefore
    // count on both sizes being at least 1.
    if (width <= 0 || height <= 0)
        return;
    uint32_t format = 0;
    // The returned buffer belongs to this function from here on and goes back through
    // MemoryManager::Free on each path that follows; a null result leaves nothing to free. The
    // format is reported through the last argument and must be checked before the bytes are used.
    uint8_t* pixels = GR_ReadFrameRect(x, y, width, height, &format);
    if (!pixels)
        return;
    // The loop below relies on four bytes per pixel with alpha as the fourth, so other layouts are
    // turned away before any byte is changed.
    if (format != kFormatRGBA8) {
        // Freed ahead of the error, because a script error that leaves by an exception would skip
        // a free placed after it.
        MemoryManager::Free(pixels);
        Runtime_Error("%s() trying to save screen from surface with unsupported format %s", builtin,
                      GR_Surface_FormatName(format));
        // Needed if Runtime_Error comes back: the buffer is already freed and must not reach the
        // loop or the PNG writer.
        return;
    }
    // Makes the picture fully opaque, since the frame's alpha holds whatever drawing left there
    // and would show up as transparency in the PNG. The count and index are 64-bit because the
    // byte offset can outgrow 32 bits: 32768 x 16384 pixels times 4 bytes is 2^31, one more than
    // an int32_t holds. The cast stands on width so that the product itself is taken in 64 bits.
    for (int64_t i = 0; i < int64_t(width) * height; ++i)
        pixels[i * 4 + 3] = 255;
    GR_SavePNG(name, -1, pixels, width, height);
    MemoryManager::Free(pixels);
}

// The zeros passed on are placeholders, as the rectangle is worked out inside ScreenSave when part
// is false. The result value is left untouched, so a script learns nothing from it about whether a
// picture was written.
void F_ScreenSave(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    ScreenSave("screen_save", ZZGS(args, 0), false, 0, 0, 0, 0);
}

// Takes the name, then x, y, width and height, in that order. The argument count passed in is not
// looked at, so the 5 in this function's row has to cover the highest index read, which is 4.
void F_ScreenSavePart(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    // Converted in a statement of its own, so it comes before the numbers. C++ leaves the order in
    // which the arguments of one call are evaluated open, so the four numbers below may be
    // converted in any order among themselves.
    const char* name = ZZGS(args, 0);
    ScreenSave("screen_save_part", name, true, ZZGI32(args, 1), ZZGI32(args, 2), ZZGI32(args, 3), ZZGI32(args, 4));
}

// The names and the argument counts, 1 and 5, repeat the rows of kOrder; change both tables
// together.
const BuiltinFunction kCaptureRows[] = {
    {"screen_save", F_ScreenSave, 1},
    {"screen_save_part", F_ScreenSavePart, 5},
};

} // namespace

// Builds a map from name to handler out of all the sources and hands it over with the order table.
// The map is made afresh on each call, so handlers provided or forgotten since the last call are
// taken into account.
void Graphics_RegisterBuiltins()
{
    BuiltinHandlerMap known;
    size_t count = 0;
    // The count is written by the call and then reused for the surface rows, so each set has to be
    // added to the map before the next one is fetched.
    const BuiltinFunction* rows = Draw_BuiltinRows(&count);
    BuiltinHandlers_Add(&known, rows, count);
    rows = Surface_BuiltinRows(&count);
    BuiltinHandlers_Add(&known, rows, count);
    BuiltinHandlers_Add(&known, kCaptureRows, std::size(kCaptureRows));
    // Runs last and assigns outright, so a provided handler replaces a draw, surface or capture
    // handler of the same name. Moving this loop ahead of the other additions would put that
    // precedence in doubt.
    for (const auto& [name, handler] : g_provided)
        known[name] = handler;
    Function_AddInOrder(kOrder, std::size(kOrder), known);
}

// Adds to what earlier calls provided, so several modules can each hand over their own rows. It
// registers nothing by itself: the rows take effect at the next Graphics_RegisterBuiltins, and a
// call made after registration changes nothing until that runs again.
void Graphics_ProvideHandlers(const BuiltinFunction* rows, size_t count)
{
    BuiltinHandlers_Add(&g_provided, rows, count);
}

// Affects later registrations only. Functions already passed on by Graphics_RegisterBuiltins are
// not withdrawn here.
void Graphics_ForgetProvidedHandlers()
{
    g_provided.clear();
}

// Lends out the table itself, which lives as long as the program and must not be freed. Its rows
// are good for names, order and argument counts; their handlers are null, so they must not be
// called. The count pointer is written without a test and must not be null.
const BuiltinFunction* Graphics_OrderTable(size_t* count)
{
    *count = std::size(kOrder);
    return kOrder;
}

namespace {

// Passes its four numbers on in the order the script gave them and stores the answer as a bool
// value, not as a real. As with the capture functions, it relies on its row's argument count, here
// 4, to cover the indexes 0 to 3.
void F_SphereIsVisible(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const bool visible = GR_IsSphereVisible(ZZGF(args, 0), ZZGF(args, 1), ZZGF(args, 2), ZZGF(args, 3), false);
    RValue_InitBool(&result, visible ? 1 : 0);
}

// Kept apart from the tables above: sphere_is_visible has no row in kOrder, and
// Graphics_RegisterBuiltins does not add it.
const BuiltinFunction kGameRows[] = {
    {"sphere_is_visible", F_SphereIsVisible, 4},
};

} // namespace

// Unlike Graphics_OrderTable, these rows carry real handlers and can be registered as they are.
// The caller has to do that, gets a pointer to a static table it must not free, and must pass a
// valid count pointer.
const BuiltinFunction* Graphics_GameRows(size_t* count)
{
    *count = std::size(kGameRows);
    return kGameRows;
}
