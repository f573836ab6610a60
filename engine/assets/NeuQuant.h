// The colour quantiser of recorded GIF frames: a Kohonen network of 256 neurons (in doubles, blue, green, red)
// learns a frame's colours from one pixel in 30, visited with a prime step so that every area of the frame is
// sampled in a spread order; its neurons become the frame's palette, sorted by green, searched outward from the
// nearest green. Neurons 0 and 1 are black and white, neuron 2 the first sample's colour (the background); these
// three never move. Frames of fewer than 3000 pixels learn with a cycle of at least one sample.
#pragma once

#include <cstdint>
#include <vector>

class NeuQuant {
public:
    static constexpr int32_t kNetworkSize = 256;
    static constexpr int32_t kSampleFactor = 30;

    // The pixels (red in bits 0-7, green 8-15, blue 16-23) are copied.
    NeuQuant(const uint32_t* pixels, int32_t count);

    // Learns, then builds the sorted colour map and its green index.
    void Quantise();
    // Entry k of the sorted palette: blue, green, red and the neuron it came from.
    const int32_t* ColourMap(int32_t k) const { return m_colourMap[k]; }
    // The sorted palette position nearest the colour (-1 before Quantise).
    int32_t Search(int32_t blue, int32_t green, int32_t red) const;

private:
    void Learn();
    int32_t Contest(double blue, double green, double red);
    void Move(int32_t neuron, double alpha, double blue, double green, double red);
    void MoveNeighbours(int32_t radius, int32_t neuron, int32_t alpha, double blue, double green, double red);
    void BuildColourMap();
    void SortByGreen();

    double m_network[kNetworkSize][3] = {};
    int32_t m_colourMap[kNetworkSize][4] = {};
    int32_t m_greenIndex[kNetworkSize] = {};
    double m_bias[kNetworkSize] = {};
    double m_frequency[kNetworkSize] = {};
    std::vector<uint32_t> m_pixels;
};
