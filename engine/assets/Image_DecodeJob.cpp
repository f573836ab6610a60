/*
 * Runs the image decoders on job workers. Each public function passes Queue an adapter that gives
 * its decoder the common Decoder signature; Queue packs the arguments into a heap record, and
 * RunJob later decodes, calls the completion and deletes the record. The image data is held by
 * pointer only, from the queueing until the completion has run.
 */
#include "assets/Image_DecodeJob.h"

#include "assets/GIF_Read.h"
#include "assets/JPEG_Main.h"
#include "assets/PNG_Decode.h"
#include "assets/QOI_Decode.h"
#include "core/JobManager.h"

namespace {

using Decoder = uint8_t* (*)(const uint8_t* data, uint32_t length, int32_t* width, int32_t* height, bool scale);

// Allocated by Queue and deleted by RunJob, or by Queue itself when the job system refuses the
// job.
struct DecodeJob {
    Decoder decode;
    const uint8_t* data;
    uint32_t length;
    bool scale;
    ImageDecodeCompletion completion;
    int64_t user;
};

uint8_t* DecodePng(const uint8_t* data, uint32_t length, int32_t* width, int32_t* height, bool scale)
{
    return PNG_Decode(data, length, width, height, scale);
}

// The scale flag is dropped here, yet RunJob still hands it to the completion.
uint8_t* DecodeQoi(const uint8_t* data, uint32_t length, int32_t* width, int32_t* height, bool)
{
    return QOI_Decode(data, length, width, height);
}

uint8_t* DecodeGif(const uint8_t* data, uint32_t length, int32_t* width, int32_t* height, bool)
{
    return ReadGIF(data, length, width, height, true);
}

uint8_t* DecodeJpeg(const uint8_t* data, uint32_t length, int32_t* width, int32_t* height, bool)
{
    return JPEG_Decode(data, length, width, height);
}

void RunJob(void* record)
{
    auto* job = static_cast<DecodeJob*>(record);
    int32_t width = -1, height = -1;
    uint8_t* pixels = job->decode(job->data, job->length, &width, &height, job->scale);
    // A decoder can store a size and fail afterwards, as JPEG_Decode does when its data ends
    // early, so the sizes are reset here.
    if (!pixels)
        width = height = -1;
    // The completion runs on failure too, which lets the owner of `user` and the data finish its
    // work in one place.
    job->completion(pixels, width, height, job->user, job->scale);
    delete job;
}

bool Queue(Decoder decode, const uint8_t* data, uint32_t length, ImageDecodeCompletion completion, int64_t user,
           int32_t taskToken, bool scale)
{
    JobManager* jobs = JobManager_Get();
    if (!data || !completion || length == 0 || !jobs)
        return false;
    auto* job = new DecodeJob{decode, data, length, scale, completion, user};
    // Once the job is accepted the record belongs to the worker, which may already have deleted
    // it; it must not be touched after this test succeeds. A negative answer leaves it with this
    // function, and the completion does not run.
    if (jobs->AddJob(RunJob, nullptr, job, taskToken, nullptr, 0, false) >= 0)
        return true;
    delete job;
    return false;
}

} // namespace

bool PNG_DecodeAsync(const uint8_t* data, uint32_t length, ImageDecodeCompletion completion, int64_t user,
                     int32_t taskToken, bool scale)
{
    return Queue(DecodePng, data, length, completion, user, taskToken, scale);
}

bool QOI_DecodeAsync(const uint8_t* data, uint32_t length, ImageDecodeCompletion completion, int64_t user,
                     int32_t taskToken, bool scale)
{
    return Queue(DecodeQoi, data, length, completion, user, taskToken, scale);
}

bool GIF_DecodeAsync(const uint8_t* data, uint32_t length, ImageDecodeCompletion completion, int64_t user,
                     int32_t taskToken, bool scale)
{
    return Queue(DecodeGif, data, length, completion, user, taskToken, scale);
}

bool JPEG_DecodeAsync(const uint8_t* data, uint32_t length, ImageDecodeCompletion completion, int64_t user,
                      int32_t taskToken, bool scale)
{
    return Queue(DecodeJpeg, data, length, completion, user, taskToken, scale);
}
