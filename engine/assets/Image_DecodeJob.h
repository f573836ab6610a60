// Decoding on the job workers: a job decodes one image with its own decoder state and hands the result to its
// completion, which runs on the worker and owns the pixels (freed with the decoder's free operation; every one is
// MemoryManager::Free). On failure the pixels are null and the sizes -1. The data must stay valid until the
// completion has run: the job never frees it. PNG jobs halve by the global texture scale when `scale` is set, GIF
// jobs decode with colour bleed; every completion receives the job's scale flag.
#pragma once

#include <cstdint>

using ImageDecodeCompletion = void (*)(uint8_t* pixels, int32_t width, int32_t height, int64_t user, bool scale);

// Queue a decode job holding the task token (-1 none); false when data or completion is null, the length is 0, or
// the job system refuses the job.
bool PNG_DecodeAsync(const uint8_t* data, uint32_t length, ImageDecodeCompletion completion, int64_t user,
                     int32_t taskToken, bool scale);
bool QOI_DecodeAsync(const uint8_t* data, uint32_t length, ImageDecodeCompletion completion, int64_t user,
                     int32_t taskToken, bool scale);
bool GIF_DecodeAsync(const uint8_t* data, uint32_t length, ImageDecodeCompletion completion, int64_t user,
                     int32_t taskToken, bool scale);
bool JPEG_DecodeAsync(const uint8_t* data, uint32_t length, ImageDecodeCompletion completion, int64_t user,
                      int32_t taskToken, bool scale);
