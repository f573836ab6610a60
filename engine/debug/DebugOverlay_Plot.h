// The overlay's own line plots, drawn on the current window's draw list (the library has no plot widgets): a framed
// area of full width and a given height, forced axis ranges, line series with their colours and a one-line legend
// laid out horizontally in the lower-left corner. Main thread only, inside an overlay UI window.
#pragma once

#include <cstdint>

// A ring of at most 2000 points (x, y): appended until full, then the point at the offset is overwritten and the
// offset moves on, so reading from the offset gives the points in time order.
struct ScrollingBuffer {
    static constexpr int32_t kMaxSize = 2000;
    int32_t offset = 0;
    int32_t count = 0;
    float points[kMaxSize][2];

    void Add(float x, float y);
    // Point i in time order.
    const float* At(int32_t i) const { return points[(offset + i) % kMaxSize]; }
};

struct PlotStyle {
    uint32_t frameColour;      // ColourWord of the frame background
    uint32_t plotColour;       // and of the plot area
    const char* xLabel = nullptr;
    const char* yLabel = nullptr;
};

// Begins a plot; false when it has no room (nothing to draw then and PlotEnd must not be called).
bool PlotBegin(const char* id, float height, const PlotStyle& style);
// The ranges the next series are drawn against.
void PlotSetLimits(double xMin, double xMax, double yMin, double yMax);
// A series of n points whose coordinates the reader gives.
using PlotPointReader = void (*)(const void* data, int32_t i, double* x, double* y);
void PlotLine(const char* label, uint32_t colour, const void* data, int32_t n, PlotPointReader read);
void PlotEnd();
// The colour of series i of the default map (a qualitative map of ten colours, repeating).
uint32_t PlotDefaultColour(int32_t i);
