/*
 * Turns the geometry of one source and the listener into a gain per output channel and a pitch
 * factor. ListenerSpaceOf prepares the listener's axes and velocity, and ComputeMixParams uses
 * them to bring the source into listener space. Distance and cone then give one overall gain,
 * which is spread over the channels by direction, while the Doppler step gives the pitch factor.
 * Source, context and device are only read, so the caller has to keep them unchanged during a
 * call, which the context lock does for the mixer.
 */
#include "zzal/ALspatial.h"

#include <algorithm>
#include <cmath>

namespace ZZOpenAL {
namespace {

struct Vec3 {
    float x, y, z;
};

Vec3 Load(const float* v)
{
    return {v[0], v[1], v[2]};
}

float Dot(const Vec3& a, const Vec3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vec3 Cross(const Vec3& a, const Vec3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The squares are summed in single precision and the root taken in double; a zero vector stays zero.
float Length(const Vec3& v)
{
    float sum = v.x * v.x + v.y * v.y + v.z * v.z;
    return float(std::sqrt(double(sum)));
}

Vec3 Normalise(const Vec3& v)
{
    float sum = v.x * v.x + v.y * v.y + v.z * v.z;
    // A source exactly at the listener, or one without a direction, arrives here as a zero vector;
    // returning it unchanged avoids a division by zero and NaN gains.
    if (sum == 0.0f)
        return v;
    float inverse = float(1.0 / std::sqrt(double(sum)));
    return {v.x * inverse, v.y * inverse, v.z * inverse};
}

// Listener space: x right, y up, z towards the listener's back.
struct Axes {
    Vec3 u, v, n;
};

Vec3 IntoListener(const Axes& axes, const Vec3& r)
{
    return {Dot(r, axes.u), Dot(r, axes.v), -Dot(r, axes.n)};
}

// With reference 1 and rolloff 1, distance 4 gives 1/4. Unclamped, a distance below the reference
// gives more than 1: 0.5 gives 2.
float Inverse(float distance, float reference, float rolloff)
{
    float denominator = (distance - reference) * rolloff + reference;
    return reference > 0.0f && denominator > 0.0f ? reference / denominator : 1.0f;
}

// With reference 1, maximum 11 and rolloff 1, distance 6 gives 1 - 5/10 = 0.5. A rolloff above 1
// can make the result negative; ComputeMixParams lifts it to the source's minGain.
float Linear(float distance, float reference, float maximum, float rolloff)
{
    if (maximum == reference)
        return 1.0f;
    return 1.0f - (std::min(distance, maximum) - reference) * rolloff / (maximum - reference);
}

float Exponent(float distance, float reference, float rolloff)
{
    return distance > 0.0f && reference > 0.0f ? std::pow(distance / reference, -rolloff) : 1.0f;
}

// Falls from 1 at the reference distance to 0 at the maximum. Needs 0 < reference < maximum, which
// DistanceAttenuation checks before calling.
float Fade(float clamped, float reference, float maximum)
{
    return std::pow((maximum - clamped) / (maximum - reference), clamped / maximum);
}

float ConeGain(const ALsource& source, const Vec3& toListener, const Vec3& direction)
{
    float angle = 90.0f;
    if (direction.x != 0.0f || direction.y != 0.0f || direction.z != 0.0f) {
        // Rounding can push the dot product of two unit vectors just past 1, where acos returns
        // NaN.
        float cosine = std::clamp(Dot(toListener, direction), -1.0f, 1.0f);
        angle = float(std::acos(double(cosine)) * 180.0 / 3.1415927);
    }
    float inner = source.coneInnerAngle;
    float outer = source.coneOuterAngle;
    if (angle > outer)
        return source.coneOuterGain;
    // Between the cones the gain moves linearly from 1 to coneOuterGain: inner 60, outer 120,
    // outer gain 0.2 and angle 90 give 1 + 30/60 * -0.8 = 0.6.
    if (inner <= angle)
        return 1.0f + (angle - inner) / (outer - inner) * (source.coneOuterGain - 1.0f);
    return 1.0f;
}

float DopplerFactor(const ALsource& source, const ALCcontext& context, const Vec3& toListener, const Vec3& velocity,
                    const Vec3& listenerVelocity)
{
    float factor = source.dopplerFactor * context.dopplerFactor;
    if (factor == 0.0f)
        return 1.0f;
    float speed = context.speedOfSound * context.dopplerVelocity;
    float limit = speed / factor;
    // Speeds at or beyond the limit are pulled 1 inside it, so that for positive factors the
    // divisor below stays above zero. With speed 343.3 and factor 1, a source approaching at 400
    // counts as 342.3.
    auto bound = [limit](float v) { return v >= limit ? limit - 1.0f : v <= -limit ? 1.0f - limit : v; };
    float sourceSpeed = bound(Dot(toListener, velocity));
    float listenerSpeed = bound(Dot(toListener, listenerVelocity));
    // Positive speeds point from source to listener: an approaching source raises the pitch, a
    // retreating listener lowers it.
    return (speed - listenerSpeed * factor) / (speed - sourceSpeed * factor);
}

} // namespace

float DistanceAttenuation(uint32_t model, float distance, float reference, float maximum, float rolloff)
{
    // Not std::clamp, whose behaviour is undefined when maximum is below reference; that case is
    // only sorted out further down.
    float clamped = std::min(std::max(distance, reference), maximum);
    bool faded = model == AL_INVERSE_DISTANCE_FADED || model == AL_EXPONENT_DISTANCE_FADED;
    bool clampedModel = model == AL_INVERSE_DISTANCE_CLAMPED || model == AL_LINEAR_DISTANCE_CLAMPED ||
                        model == AL_EXPONENT_DISTANCE_CLAMPED;
    if ((clampedModel && maximum < reference) || (faded && !(reference < maximum)))
        return 1.0f;
    switch (model) {
    case AL_INVERSE_DISTANCE: return Inverse(distance, reference, rolloff);
    case AL_INVERSE_DISTANCE_CLAMPED: return Inverse(clamped, reference, rolloff);
    case AL_LINEAR_DISTANCE: return Linear(distance, reference, maximum, rolloff);
    case AL_LINEAR_DISTANCE_CLAMPED: return Linear(clamped, reference, maximum, rolloff);
    case AL_EXPONENT_DISTANCE: return Exponent(distance, reference, rolloff);
    case AL_EXPONENT_DISTANCE_CLAMPED: return Exponent(clamped, reference, rolloff);
    case AL_INVERSE_DISTANCE_FADED:
        return reference > 0.0f && (clamped - reference) * rolloff + reference > 0.0f
                   ? Fade(clamped, reference, maximum) * Inverse(clamped, reference, rolloff)
                   : 1.0f;
    case AL_EXPONENT_DISTANCE_FADED:
        return reference > 0.0f ? Fade(clamped, reference, maximum) * Exponent(clamped, reference, rolloff) : 1.0f;
    default: return 1.0f;
    }
}

ListenerSpace ListenerSpaceOf(const ALCcontext& context)
{
    const ALListener& listener = context.listener;
    Axes axes;
    axes.n = Normalise(Load(listener.at));
    axes.v = Normalise(Load(listener.up));
    // The cross product is shorter than 1 unless at and up are perpendicular, hence the
    // normalising.
    axes.u = Normalise(Cross(axes.n, axes.v));
    Vec3 velocity = IntoListener(axes, Load(listener.velocity));
    return {{axes.u.x, axes.u.y, axes.u.z},
            {axes.v.x, axes.v.y, axes.v.z},
            {axes.n.x, axes.n.y, axes.n.z},
            {velocity.x, velocity.y, velocity.z}};
}

SourceMixParams ComputeMixParams(const ALsource& source, const ALCcontext& context, const ALCdevice_struct& device,
                                 float gain, bool panning)
{
    return ComputeMixParams(source, context, ListenerSpaceOf(context), device, gain, panning);
}

// The space must come from this same context's current listener, because position and gain are
// still read from the context.
SourceMixParams ComputeMixParams(const ALsource& source, const ALCcontext& context, const ListenerSpace& space,
                                 const ALCdevice_struct& device, float gain, bool panning)
{
    const ALListener& listener = context.listener;
    Vec3 position, direction, velocity, listenerVelocity;
    if (source.relative) {
        position = Load(source.position);
        direction = Load(source.direction);
        velocity = Load(source.velocity);
        listenerVelocity = {0.0f, 0.0f, 0.0f};
    } else {
        Axes axes{Load(space.right), Load(space.up), Load(space.at)};
        Vec3 r = {source.position[0] - listener.position[0], source.position[1] - listener.position[1],
                  source.position[2] - listener.position[2]};
        position = IntoListener(axes, r);
        direction = IntoListener(axes, Load(source.direction));
        velocity = IntoListener(axes, Load(source.velocity));
        listenerVelocity = Load(space.velocity);
    }
    Vec3 toListener = Normalise({-position.x, -position.y, -position.z});
    direction = Normalise(direction);
    float distance = Length(position);

    float attenuation = DistanceAttenuation(source.distanceModel, distance, source.referenceDistance,
                                            source.maxDistance, source.rolloffFactor);
    float cone = ConeGain(source, toListener, direction);
    // The listener's gain is applied after the minGain floor, so a listener gain of 0 silences
    // every source.
    float total = std::max(source.minGain, attenuation * gain * cone) * listener.gain;

    SourceMixParams params{};
    int32_t channels = std::min(device.channelCount, kMaxSpeakers);
    // Direct channels skip panning and Doppler but keep the distance and cone gain.
    if (source.directChannels) {
        for (int32_t i = 0; i < channels; ++i)
            params.gain[i] = total;
        params.pitchFactor = 1.0f;
        return params;
    }
    params.pitchFactor = DopplerFactor(source, context, toListener, velocity, listenerVelocity);

    // Within the reference distance x and z shrink towards 0, so the sound spreads over the
    // channels instead of jumping sides as it passes the listener. With reference 4, a source 1 to
    // the right has directional 0.25; on four channels the ambient share is 0.5 * 0.75 = 0.375.
    float m = std::max(source.referenceDistance, distance);
    float x = m > 0.0f ? position.x / m : position.x;
    float z = m > 0.0f ? position.z / m : position.z;
    int32_t index = PanningIndex(-z, x);
    float directional = float(std::sqrt(double(x * x + z * z)));
    // Equal gains of this size have squares that add up to 1 over the device's channels.
    float ambient = float(1.0 / std::sqrt(double(device.channelCount)));
    for (int32_t i = 0; i < channels; ++i) {
        int32_t speaker = device.speakers[i];
        // The range check keeps the speaker number inside the panning table; low frequency,
        // unpanned and out-of-range channels take the full gain.
        if (speaker != kSpeakerLowFrequency && panning && speaker >= 0 && speaker < kMaxSpeakers)
            params.gain[i] =
                (directional * device.panningTable[index][speaker] + ambient * (1.0f - directional)) * total;
        else
            params.gain[i] = total;
    }
    return params;
}

} // namespace ZZOpenAL
