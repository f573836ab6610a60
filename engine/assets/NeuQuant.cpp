/*
 * Learns a 256-entry palette from a copy of the frame's pixels and then finds the nearest entry
 * for a given colour. Quantise must run its three steps in order: Learn pulls the neurons towards
 * sampled colours, BuildColourMap rounds them to bytes, and SortByGreen orders the entries and
 * fills the green index that Search starts from. For each sample, Contest picks a neuron, Move
 * shifts it, and MoveNeighbours drags those beside it along. The step size and the reach both
 * shrink as learning goes on.
 */
#include "assets/NeuQuant.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr int32_t kCycles = 100;
constexpr int32_t kSpecials = 3;
constexpr int32_t kBackground = 2;
constexpr int32_t kHighestPosition = 255;
constexpr int32_t kRadiusBiasShift = 6;
constexpr int32_t kInitialBiasedRadius = 2048;
constexpr int32_t kRadiusDecrement = 30;
constexpr int32_t kInitialAlpha = 1024;
constexpr double kBeta = 1.0 / 1024.0;
constexpr double kBetaGamma = 1.0;
constexpr double kFarthest = 3.4028234663852886e38;
constexpr int32_t kPrimes[4] = {499, 491, 487, 503};

// The radius is held 64 times too large so that it can shrink in small steps: 2048 gives 32
// neurons. A radius of 1 or less becomes 0, which Learn takes as no neighbours.
int32_t RadiusOf(int32_t biasedRadius)
{
    const int32_t radius = biasedRadius >> kRadiusBiasShift;
    return radius <= 1 ? 0 : radius;
}

} // namespace

NeuQuant::NeuQuant(const uint32_t* pixels, int32_t count) : m_pixels(pixels, pixels + std::max(count, 0))
{
    // Neurons 3 to 255 start as an even grey ramp, from 0 up to about 254, and the frequencies
    // start out summing to 1.
    for (int32_t i = 0; i < kNetworkSize; ++i) {
        const double grey = i >= kSpecials ? double(i - kSpecials) * 255.0 / double(kNetworkSize - kSpecials) : 0.0;
        m_network[i][0] = m_network[i][1] = m_network[i][2] = grey;
        m_frequency[i] = 1.0 / kNetworkSize;
    }
    m_network[1][0] = m_network[1][1] = m_network[1][2] = 255.0;
}

void NeuQuant::Quantise()
{
    Learn();
    BuildColourMap();
    SortByGreen();
}

void NeuQuant::Learn()
{
    const int32_t count = int32_t(m_pixels.size());
    if (count == 0)
        return;
    // Fewer than 30 pixels give no samples at all, and the palette then stays the starting greys.
    const int32_t samples = count / kSampleFactor;
    const int32_t cycle = std::max(samples / kCycles, 1);
    const int32_t alphaDecrement = 30 + (kSampleFactor - 1) / 3;
    int32_t biasedRadius = kInitialBiasedRadius, alpha = kInitialAlpha;
    int32_t radius = RadiusOf(biasedRadius);
    // A prime that does not divide the count makes the walk reach each pixel before repeating one.
    // The fourth prime serves a count divisible by the first three.
    int32_t step = kPrimes[3];
    for (int32_t prime : {kPrimes[0], kPrimes[1], kPrimes[2]}) {
        if (count % prime != 0) {
            step = prime;
            break;
        }
    }
    int32_t position = 0;
    for (int32_t i = 0; i < samples; ++i) {
        const uint32_t pixel = m_pixels[size_t(position)];
        const double blue = (pixel >> 16) & 0xFF, green = (pixel >> 8) & 0xFF, red = pixel & 0xFF;
        if (i == 0) {
            m_network[kBackground][0] = blue;
            m_network[kBackground][1] = green;
            m_network[kBackground][2] = red;
        }
        // A colour that a fixed neuron already holds exactly teaches nothing. The first sample is
        // such a colour, having just been stored in neuron 2.
        bool special = false;
        for (int32_t s = 0; s < kSpecials; ++s)
            special = special || (m_network[s][0] == blue && m_network[s][1] == green && m_network[s][2] == red);
        if (!special) {
            const int32_t winner = Contest(blue, green, red);
            Move(winner, double(alpha) / kInitialAlpha, blue, green, red);
            if (radius > 0)
                MoveNeighbours(radius, winner, alpha, blue, green, red);
        }
        position += step;
        // A frame smaller than the step needs several subtractions: with 100 pixels, position 499
        // comes back to 99.
        while (position >= count)
            position -= count;
        // The first decay takes alpha from 1024 to 998 and the biased radius from 2048 to 1980,
        // which is a radius of 30.
        if ((i + 1) % cycle == 0) {
            alpha -= alpha / alphaDecrement;
            biasedRadius -= biasedRadius / kRadiusDecrement;
            radius = RadiusOf(biasedRadius);
        }
    }
}

// Finds the nearest neuron by summed channel differences, and the nearest after subtracting each
// one's bias; the second is returned. The plain nearest gains frequency and loses bias while the
// others' bias creeps up, so seldom chosen neurons get their turn.
int32_t NeuQuant::Contest(double blue, double green, double red)
{
    double best = kFarthest, bestBiased = kFarthest;
    int32_t bestPosition = -1, bestBiasedPosition = -1;
    for (int32_t i = kSpecials; i < kNetworkSize; ++i) {
        const double* n = m_network[i];
        const double distance = std::fabs(n[0] - blue) + std::fabs(n[1] - green) + std::fabs(n[2] - red);
        if (distance < best) {
            best = distance;
            bestPosition = i;
        }
        const double biased = distance - m_bias[i];
        if (biased < bestBiased) {
            bestBiased = biased;
            bestBiasedPosition = i;
        }
        m_frequency[i] -= m_frequency[i] * kBeta;
        m_bias[i] += m_frequency[i] * kBetaGamma;
    }
    m_frequency[bestPosition] += kBeta;
    m_bias[bestPosition] -= kBetaGamma;
    return bestBiasedPosition;
}

void NeuQuant::Move(int32_t neuron, double alpha, double blue, double green, double red)
{
    double* n = m_network[neuron];
    n[0] -= (n[0] - blue) * alpha;
    n[1] -= (n[1] - green) * alpha;
    n[2] -= (n[2] - red) * alpha;
}

void NeuQuant::MoveNeighbours(int32_t radius, int32_t neuron, int32_t alpha, double blue, double green, double red)
{
    const int32_t low = std::max(neuron - radius, kBackground);
    const int32_t high = std::min(neuron + radius, kNetworkSize);
    const double squared = double(radius) * radius;
    int32_t up = neuron + 1, down = neuron - 1;
    // The pull fades with the square of the distance: at radius 32, q = 0 gives the full alpha and
    // q = 16 three quarters of it. Stopping short of low keeps neuron 2 fixed.
    for (int32_t q = 0; up < high || down > low; ++q) {
        const double a = double(alpha) / kInitialAlpha * (squared - double(q) * q) / squared;
        if (up < high)
            Move(up++, a, blue, green, red);
        if (down > low)
            Move(down--, a, blue, green, red);
    }
}

void NeuQuant::BuildColourMap()
{
    for (int32_t i = 0; i < kNetworkSize; ++i) {
        for (int c = 0; c < 3; ++c)
            m_colourMap[i][c] = std::clamp(int32_t(std::trunc(m_network[i][c] + 0.5)), 0, 255);
        m_colourMap[i][3] = i;
    }
}

void NeuQuant::SortByGreen()
{
    int32_t previous = 0, start = 0;
    for (int32_t i = 0; i < kNetworkSize; ++i) {
        int32_t smallest = i;
        for (int32_t j = i + 1; j < kNetworkSize; ++j) {
            if (m_colourMap[j][1] < m_colourMap[smallest][1])
                smallest = j;
        }
        if (smallest != i)
            std::swap(m_colourMap[i], m_colourMap[smallest]);
        const int32_t green = m_colourMap[i][1];
        if (green != previous) {
            // A green's index is the middle of its run: positions 10 to 19, with the next green at
            // 20, give 15. Greens that no entry has point to the start of the next higher run.
            m_greenIndex[previous] = (start + i) >> 1;
            for (int32_t j = previous + 1; j < green; ++j)
                m_greenIndex[j] = i;
            previous = green;
            start = i;
        }
    }
    m_greenIndex[previous] = (start + kHighestPosition) >> 1;
    for (int32_t j = previous + 1; j < kNetworkSize; ++j)
        m_greenIndex[j] = kHighestPosition;
}

int32_t NeuQuant::Search(int32_t blue, int32_t green, int32_t red) const
{
    // Byte colours differ by at most 765, so a start of 1000 lets the first entry examined win.
    int32_t best = 1000, found = -1;
    int32_t up = m_greenIndex[std::clamp(green, 0, 255)], down = up - 1;
    // Each direction stops once the green difference alone reaches the best distance.
    auto consider = [&](int32_t i, int32_t greenDistance) {
        int32_t distance = greenDistance + std::abs(m_colourMap[i][0] - blue);
        if (distance >= best)
            return;
        distance += std::abs(m_colourMap[i][2] - red);
        if (distance < best) {
            best = distance;
            found = i;
        }
    };
    // Up and down take turns from the middle, so a close match found early on one side also
    // shortens the walk on the other.
    while (up < kNetworkSize || down >= 0) {
        if (up < kNetworkSize) {
            const int32_t distance = m_colourMap[up][1] - green;
            if (distance >= best) {
                up = kNetworkSize;
            } else {
                consider(up, std::abs(distance));
                ++up;
            }
        }
        if (down >= 0) {
            const int32_t distance = green - m_colourMap[down][1];
            if (distance >= best) {
                down = -1;
            } else {
                consider(down, std::abs(distance));
                --down;
            }
        }
    }
    return found;
}
