// The packer's sounds: each slot's voices (or step patterns) synthesised into mono samples, normalised, and
// encoded as Ogg Vorbis for the AUDO chunk. Sound effects are 22050 Hz peak-normalised to -1 dBFS; music is
// 44100 Hz, RMS-normalised, and exactly one loop long with every tail wrapped to its start.
#pragma once

#include "Pack_Diagnostics.h"
#include "Pack_Model.h"

#include <cstdint>
#include <vector>

namespace datafile::pack {

struct SoundPcm {
    int32_t rate = 22050;
    std::vector<float> samples;
};

// Instruments that tracks name, and the step texts: before anything is synthesised.
void Pack_CheckSounds(Diagnostics& diagnostics, const Sources& sources);
// The samples of one sound as they are encoded.
SoundPcm Pack_SynthSound(const SoundSource& sound);
// The encoded blocks, one per slot (empty for an empty slot), synthesised and encoded on up to `threads` threads.
std::vector<std::vector<uint8_t>> Pack_EncodeSounds(const Sources& sources, int32_t threads);

} // namespace datafile::pack
