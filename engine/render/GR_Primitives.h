// Immediate-mode 2D shapes: lines, rectangles, rounded rectangles, ellipses and circles, triangles, arrows,
// buttons, health bars and points; user primitives collected between GR_Primitive_Begin and GR_Primitive_End;
// clears of the current targets; and the conversion of one read-back texel to a script value.
//
// Each shape becomes one or two batch requests at once (nothing is kept between calls), untextured shapes carry
// the white page's texture, and every vertex gets the draw depth as z. ox and oy are the draw state's pixel
// offsets. Colours without alpha (script colours) get the draw alpha; the colour word already carries it.
// Main thread only.
#pragma once

#include <cstdint>

struct RValue;

void GR_Draw_Line(float x1, float y1, float x2, float y2);
void GR_Draw_LineGradient(float x1, float y1, float x2, float y2, uint32_t colour1, uint32_t colour2);
// One line strip through count points (x, y pairs) in the draw colour; fewer than 2 points draw nothing.
void GR_Draw_LineStrip(const float* xy, int32_t count);
// Zero length draws nothing.
void GR_Draw_LineWidth(float x1, float y1, float x2, float y2, float width);
void GR_Draw_LineWidthGradient(float x1, float y1, float x2, float y2, float width, uint32_t colour1,
                               uint32_t colour2);
void GR_Draw_Rectangle(float x1, float y1, float x2, float y2, bool outline);
// Corners top-left, top-right, bottom-right, bottom-left; the draw alpha replaces each colour's top byte.
// The offset is added to x2, y2 only, and a whole right or bottom edge is raised by a hundredth of the offset.
void GR_Draw_RectangleColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, uint32_t c3,
                             uint32_t c4, bool outline);
void GR_Draw_RoundRect(float x1, float y1, float x2, float y2, float rx, float ry, bool outline);
void GR_Draw_RoundRectGradient(float x1, float y1, float x2, float y2, float rx, float ry, uint32_t centre,
                               uint32_t edge, bool outline);
void GR_Draw_Circle(float x, float y, float radius, bool outline);
void GR_Draw_CircleGradient(float x, float y, float radius, uint32_t centre, uint32_t edge, bool outline);
void GR_Draw_Ellipse(float x1, float y1, float x2, float y2, bool outline);
void GR_Draw_EllipseGradient(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge, bool outline);
void GR_Draw_Triangle(float x1, float y1, float x2, float y2, float x3, float y3, bool outline);
void GR_Draw_TriangleGradient(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t c1, uint32_t c2,
                              uint32_t c3, bool outline);
// The shaft to the tip, then a head min(length, size) long and two thirds as wide; zero length draws nothing.
void GR_Draw_Arrow(float x1, float y1, float x2, float y2, float size);
void GR_Draw_Button(float x1, float y1, float x2, float y2, bool up);
// Direction 1 grows from the right, 2 from the top, 3 from the bottom, others from the left.
void GR_Draw_Healthbar(float x1, float y1, float x2, float y2, float amount, uint32_t back, uint32_t minimum,
                       uint32_t middle, uint32_t maximum, int32_t direction, bool showBack, bool showBorder);
void GR_Draw_Point(float x, float y);
void GR_Draw_PointColour(float x, float y, uint32_t colour);

// --- User primitives (at most 1001 vertices; no pixel offsets)
// The texture: -1 none, a page that can be drawn, or a live texture page entry; anything else raises "Illegal
// texture supplied." with kind and count already reset.
void GR_Primitive_Begin(int32_t kind, int64_t texture);
void GR_Primitive_Vertex(float x, float y);
void GR_Primitive_VertexColour(float x, float y, uint32_t colour, float alpha);
void GR_Primitive_VertexTexture(float x, float y, float u, float v);
void GR_Primitive_VertexTextureColour(float x, float y, float u, float v, uint32_t colour, float alpha);
// Submits every vertex collected; the list is kept, so a second end submits it again.
void GR_Primitive_End();
int32_t GR_Primitive_Count();

// --- Clears (each flushes the batch first; flags 1 colour, 2 depth, 4 stencil)
void GR_Draw_Clear(uint32_t colour);
void GR_Draw_ClearAlpha(uint32_t colour, float alpha);
void GR_Draw_ClearDepth(float depth);
void GR_Draw_ClearStencil(int32_t stencil);
void GR_Draw_ClearExt(uint32_t colour, float depth, int32_t stencil, uint32_t flags);

// The texel as a script value by surface format: 6 the ColourWord, 11 widened to a ColourWord, 12 and 13 the
// texel as a number, 9 and 10 [red, 0, 0, 0], 14 and 15 the four channels; 1 after a conversion, 0 without a
// texel, -1 for another format (the result stays 0).
int32_t GR_PixelToValue(RValue* result, const void* texel, uint32_t format);
// draw_getpixel_ext's read of the frame at a room position; false when nothing could be read (result 0).
bool GR_ReadFramePixel(float x, float y, RValue* result);
