// Frames of the playthrough as small pictures: the presented frame read back and box-filtered down to 270 x 180,
// and compared with a kept picture within a tolerance (the renderer's rounding may move a channel by a step or
// two, a different picture moves many pixels far).
#pragma once

#include "assets/ImageWrite.h"
#include "assets/PNG_Decode.h"
#include "core/MemoryManager.h"
#include "render/GR_D3D.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

struct FrameImage {
    static constexpr int32_t kWidth = 270, kHeight = 180;
    // RGB bytes, rows from the top.
    std::vector<uint8_t> rgb;
    // A hash of the whole frame as read back, before the filter: equal frames of two runs give equal hashes.
    uint64_t hash = 0;

    bool Empty() const { return rgb.empty(); }

    // The mean of each block of RGBA source pixels that falls on a small pixel.
    static FrameImage BoxFilter(const uint8_t* rgba, int32_t w, int32_t h)
    {
        FrameImage image;
        image.rgb.resize(size_t(kWidth) * kHeight * 3);
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x) {
                const int32_t x0 = x * w / kWidth, x1 = (x + 1) * w / kWidth;
                const int32_t y0 = y * h / kHeight, y1 = (y + 1) * h / kHeight;
                uint32_t sum[3] = {0, 0, 0};
                for (int32_t sy = y0; sy < y1; ++sy)
                    for (int32_t sx = x0; sx < x1; ++sx)
                        for (int32_t c = 0; c < 3; ++c)
                            sum[c] += rgba[(size_t(sy) * w + sx) * 4 + c];
                const uint32_t count = uint32_t((x1 - x0) * (y1 - y0));
                for (int32_t c = 0; c < 3; ++c)
                    image.rgb[(size_t(y) * kWidth + x) * 3 + c] = uint8_t((sum[c] + count / 2) / count);
            }
        return image;
    }

    // The frame as presented (the application surface with the GUI drawn over it: title cards and the ending are
    // GUI), box-filtered to the small size; empty when it cannot be read.
    static FrameImage Capture()
    {
        const int32_t w = GR_GetWindowWidth(), h = GR_GetWindowHeight();
        uint32_t format = 0;
        uint8_t* pixels = w >= kWidth && h >= kHeight ? GR_ReadFrameRect(0, 0, w, h, &format) : nullptr;
        if (!pixels)
            return {};
        FrameImage image = BoxFilter(pixels, w, h);
        image.hash = Hash(pixels, size_t(w) * h * 4);
        MemoryManager::Free(pixels);
        return image;
    }

    // FNV-1a.
    static uint64_t Hash(const uint8_t* bytes, size_t size)
    {
        uint64_t hash = 14695981039346656037ull;
        for (size_t i = 0; i < size; ++i)
            hash = (hash ^ bytes[i]) * 1099511628211ull;
        return hash;
    }

    bool WritePng(const std::string& path) const
    {
        std::vector<uint8_t> rgba;
        rgba.reserve(size_t(kWidth) * kHeight * 4);
        for (size_t i = 0; i < rgb.size(); i += 3)
            rgba.insert(rgba.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 255});
        std::vector<uint8_t> png;
        if (!PNG_Encode(rgba.data(), kWidth, kHeight, &png))
            return false;
        const std::string part = path + ".part";
        {
            std::ofstream out(part, std::ios::binary);
            out.write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
            if (!out)
                return false;
        }
        return std::rename(part.c_str(), path.c_str()) == 0;
    }

    // The picture of a PNG file of the small size; empty when it is missing or another size.
    static FrameImage ReadPng(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        int32_t w = 0, h = 0;
        uint8_t* rgba = bytes.empty() ? nullptr : PNG_Decode(bytes.data(), uint32_t(bytes.size()), &w, &h, false);
        FrameImage image;
        if (rgba && w == kWidth && h == kHeight)
            for (size_t i = 0; i < size_t(w) * h; ++i)
                image.rgb.insert(image.rgb.end(), {rgba[i * 4], rgba[i * 4 + 1], rgba[i * 4 + 2]});
        if (rgba)
            PNG_DecodeFree(rgba);
        return image;
    }
};

struct FrameDifference {
    double meanChannel; // mean of the absolute channel differences, 0..255
    double shareOff;    // share of pixels with a channel off by more than the threshold, 0..1
    FrameImage picture; // each channel's difference, brightened
};

// How far a picture is from another of the same size.
inline FrameDifference Frame_Compare(const FrameImage& actual, const FrameImage& reference, int32_t threshold)
{
    const std::vector<uint8_t>& rgb = actual.rgb;
    FrameDifference difference{0, 0, {}};
    difference.picture.rgb.resize(rgb.size());
    uint64_t total = 0;
    size_t off = 0;
    for (size_t i = 0; i < rgb.size(); i += 3) {
        int32_t worst = 0;
        for (size_t c = i; c < i + 3; ++c) {
            const int32_t d = std::abs(int32_t(rgb[c]) - int32_t(reference.rgb[c]));
            total += uint64_t(d);
            worst = std::max(worst, d);
            difference.picture.rgb[c] = uint8_t(std::min(255, d * 4));
        }
        off += worst > threshold;
    }
    difference.meanChannel = double(total) / double(rgb.size());
    difference.shareOff = double(off) / double(rgb.size() / 3);
    return difference;
}
