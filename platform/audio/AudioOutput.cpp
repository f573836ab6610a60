/*
 * Forwards the public OS_Audio* calls to the virtual methods of the output they are given,
 * treating a null output as nothing to do; closing stops the render calls before it deletes the
 * object.
 */
#include "platform/audio/AudioOutputKind.h"

void OS_AudioStartOutput(OSAudioOutput* output)
{
    if (output)
        output->Start();
}

void OS_AudioCloseOutput(OSAudioOutput* output)
{
    if (!output)
        return;
    output->Stop();
    delete output;
}

bool OS_AudioRenderMemory(OSAudioOutput* output, int32_t frames)
{
    return output && frames >= 1 && output->Render(frames);
}

const uint8_t* OS_AudioMemorySamples(const OSAudioOutput* output, size_t* bytes)
{
    size_t none = 0;
    size_t* size = bytes ? bytes : &none;
    if (!output) {
        *size = 0;
        return nullptr;
    }
    return output->Samples(size);
}

void OS_AudioClearMemory(OSAudioOutput* output)
{
    if (output)
        output->Clear();
}
