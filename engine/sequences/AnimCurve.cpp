/*
 * Loads, stores and evaluates animation curves, where a curve holds channels and a channel holds
 * points. Evaluate does not read the points directly: it searches a cached list of samples that
 * BuildSamples makes from them, and change stamps decide when that list is rebuilt. Curves are
 * found by id in g_curves, which the manager functions, the chunk loader and the name lookups
 * share. A curve leaves that table through Free, ClearWeakRefs or Destroy. Loading goes through a
 * SequenceCursor whose failed state the readers test before they go on.
 */
#include "sequences/AnimCurve.h"

#include "core/Console.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "sequences/Sequence_Cursor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

SequenceObjectTable<CAnimCurve> g_curves;

// The padded point list of the Catmull-Rom build, shared by every channel and never shrunk.
std::vector<CurveSample> g_padded;

char* CopyText(const char* text)
{
    return text ? MemoryManager::StrDup(text) : nullptr;
}

// The curve is found by address, never read: a track freed in the same sweep as its curves asks this of curves that
// may be gone.
void TakeOutOfTable(const CAnimCurve* curve)
{
    g_curves.Release(curve);
}

// --- sampling

// The sample count a channel of m points and n iterations asks for.
int64_t SamplesNeeded(int32_t type, int64_t m, int64_t n)
{
    // Other types use one sample per point.
    if (type != CAnimCurveChannel::BEZIER && type != CAnimCurveChannel::CATMULL_ROM)
        return m;
    const int64_t spans = std::max<int64_t>(m - 1, 0);
    const int64_t perSpan = std::max<int64_t>(type == CAnimCurveChannel::BEZIER ? 2 * n : n, 0);
    // The extra one is the last point, which BuildSamples appends after the spans. For 4 points
    // and 16 iterations this gives 3 * 32 + 1 = 97 for a bezier and 3 * 16 + 1 = 49 for a
    // Catmull-Rom channel. The sum is done in 64 bits because large counts, such as 50000 points
    // with 50000 iterations, pass the 32-bit range.
    return spans * perSpan + 1;
}

void BuildBezier(CAnimCurveChannel& c)
{
    const int32_t n = c.m_iterations;
    // Each span takes 2n samples from t = 0 up to 1 - step. With n = 4 the step is 0.125 and the
    // last t is 0.875; t = 1 is left out because it is the next span's first sample.
    const float step = 1.0f / float(2 * n);
    for (size_t k = 0; k + 1 < c.m_points.size(); ++k) {
        const CCurvePoint& p = *c.m_points[k];
        const CCurvePoint& q = *c.m_points[k + 1];
        // The in and out values are offsets from their own point, so the two inner control points
        // come from p's out pair and q's in pair.
        const float c1x = p.posx + p.outX, c1y = p.value + p.outY;
        const float c2x = q.posx + q.inX, c2y = q.value + q.inY;
        for (int32_t j = 0; j < 2 * n; ++j) {
            const float t = float(j) * step;
            const float u = 1.0f - t;
            // The cubic Bernstein weights, which sum to 1; at t = 0.5 they are 0.125, 0.375, 0.375
            // and 0.125.
            const float a = u * u * u, b = 3.0f * u * u * t, d = 3.0f * u * t * t, e = t * t * t;
            c.m_samples.push_back({a * p.posx + b * c1x + d * c2x + e * q.posx,
                                   a * p.value + b * c1y + d * c2y + e * q.value});
        }
    }
}

// The centripetal knot distance: (sqrt(s))^0.5 of the squared distance, summed in single precision.
double KnotDistance(const CurveSample& a, const CurveSample& b)
{
    const float dx = b.x - a.x, dy = b.y - a.y;
    double s = double(dx * dx + dy * dy);
    // Equal points would give a knot distance of 0, by which BuildCatmullRom would divide; 0.0001
    // gives 0.1 instead. This occurs in the first and last span of a channel, where the padding
    // repeats the end point.
    if (s == 0.0)
        s = 0.0001;
    return std::pow(std::sqrt(s), 0.5);
}

CurveSample Blend(double wa, const CurveSample& a, double wb, const CurveSample& b)
{
    return {float(wa * double(a.x) + wb * double(b.x)), float(wa * double(a.y) + wb * double(b.y))};
}

// Centripetal Catmull-Rom by the Barry-Goldman recursion over the values normalised to [0, 1], x held within each
// span and never falling back.
void BuildCatmullRom(CAnimCurveChannel& c)
{
    const size_t m = c.m_points.size();
    float low = c.m_points[0]->value, high = low;
    for (const CCurvePoint* p : c.m_points) {
        low = std::min(low, p->value);
        high = std::max(high, p->value);
    }
    // Held at 1 or more, so a constant curve causes no division by zero. Values from 2 to 6 give
    // range 4 and scale 0.25; values from 0.2 to 0.5 are only shifted.
    const float range = high - low > 1.0f ? high - low : 1.0f;
    const float scale = 1.0f / range;
    // Only grows, so entries past m + 1 may be left from a larger channel; the code below goes by
    // m and not by the vector's size.
    if (g_padded.size() < m + 2)
        g_padded.resize(m + 2);
    for (size_t i = 0; i < m; ++i)
        g_padded[i + 1] = {c.m_points[i]->posx, (c.m_points[i]->value - low) * scale};
    // A span needs a neighbour on both sides, so the end points are repeated: point i stands at
    // index i + 1, with index 0 and m + 1 as padding.
    g_padded[0] = g_padded[1];
    g_padded[m + 1] = g_padded[m];
    const int32_t n = c.m_iterations;
    for (size_t i = 0; i + 1 < m; ++i) {
        const CurveSample &p0 = g_padded[i], &p1 = g_padded[i + 1], &p2 = g_padded[i + 2], &p3 = g_padded[i + 3];
        const double t0 = 0, t1 = KnotDistance(p0, p1), t2 = t1 + KnotDistance(p1, p2), t3 = t2 + KnotDistance(p2, p3);
        float previousX = p1.x;
        for (int32_t j = 0; j < n; ++j) {
            // Runs from t1 towards t2 without reaching it. At j = 0 the blends reduce to p1, so
            // each span begins exactly on its point, and t2 is left to the next span.
            const double l = t1 + double(j) * (t2 - t1) / double(n);
            const CurveSample a1 = Blend((t1 - l) / (t1 - t0), p0, (l - t0) / (t1 - t0), p1);
            const CurveSample a2 = Blend((t2 - l) / (t2 - t1), p1, (l - t1) / (t2 - t1), p2);
            const CurveSample a3 = Blend((t3 - l) / (t3 - t2), p2, (l - t2) / (t3 - t2), p3);
            const CurveSample b1 = Blend((t2 - l) / (t2 - t0), a1, (l - t0) / (t2 - t0), a2);
            const CurveSample b2 = Blend((t3 - l) / (t3 - t1), a2, (l - t1) / (t3 - t1), a3);
            const CurveSample point = Blend((t2 - l) / (t2 - t1), b1, (l - t1) / (t2 - t1), b2);
            // The spline can overshoot in x, while the binary search in Evaluate needs x in rising
            // order. So x may not drop below the previous sample or go beyond the span's end.
            float x = point.x < previousX ? previousX : point.x;
            if (x > p2.x)
                x = p2.x;
            previousX = x;
            // Undoes the scaling done before the recursion, bringing y back to the range of the
            // points' values.
            c.m_samples.push_back({x, point.y * range + low});
        }
    }
}

bool RefuseSparseSpline(const CAnimCurveChannel& c)
{
    if (c.m_points.size() >= 2)
        return false;
    g_DebugConsole.Output(c.m_type == CAnimCurveChannel::BEZIER
                              ? "Cannot evaluate bezier animation curve, a minimum of 2 points is required\n"
                              : "Cannot evaluate catmull-rom animation curve, a minimum of 2 points is required\n");
    return true;
}

// --- reading

constexpr uint32_t kPointBytes = 24;

CAnimCurveChannel* ReadChannel(SequenceCursor& cursor)
{
    const char* name = cursor.Text("the name of a curve channel");
    const int32_t type = cursor.I32("the type of a curve channel");
    const int32_t iterations = cursor.I32("the iterations of a curve channel");
    const int32_t points = cursor.I32("the point count of a curve channel");
    // The whole list is checked against the data before anything is created: six floats make 24
    // bytes a point, so 100 points need 2400. The product is taken in 64 bits so a large count
    // cannot wrap. A count of 0 or below gives a channel without points.
    if (points > 0 && !cursor.Need(uint64_t(points) * kPointBytes, "the points of a curve channel"))
        return nullptr;
    if (cursor.failed)
        return nullptr;
    auto* channel = new CAnimCurveChannel();
    channel->SetName(name);
    // Stored as read: a type BuildSamples does not know uses the points themselves as samples,
    // which Evaluate joins with straight lines.
    channel->m_type = type;
    channel->m_iterations = iterations;
    for (int32_t i = 0; i < points; ++i) {
        auto* point = new CCurvePoint();
        float* fields[] = {&point->posx, &point->value, &point->inX, &point->inY, &point->outX, &point->outY};
        for (float* field : fields)
            *field = cursor.F32("a curve point");
        channel->m_points.push_back(point);
        GC_WriteBarrier(channel, point);
    }
    return channel;
}

// A curve body into the curve; false when it does not fit.
bool ReadBody(SequenceCursor& cursor, CAnimCurve* curve)
{
    // Read only to move the cursor on; the value is not used.
    cursor.U32("a curve body");
    const int32_t channels = cursor.I32("the channel count of a curve");
    // The failed test stops a large count as soon as the data runs out. Channels read before that
    // stay in the curve.
    for (int32_t i = 0; i < channels && !cursor.failed; ++i) {
        CAnimCurveChannel* channel = ReadChannel(cursor);
        if (!channel)
            return false;
        curve->m_channels.push_back(channel);
        GC_WriteBarrier(curve, channel);
    }
    return !cursor.failed;
}

} // namespace

// --- CCurvePoint

CCurvePoint::CCurvePoint()
{
    m_kind = OBJECT_KIND_ANIMCURVE_POINT;
    AnimCurve_SetupScriptClass(this);
}

// --- CAnimCurveChannel

CAnimCurveChannel::CAnimCurveChannel()
{
    m_kind = OBJECT_KIND_ANIMCURVE_CHANNEL;
    AnimCurve_SetupScriptClass(this);
}

CAnimCurveChannel::~CAnimCurveChannel()
{
    MemoryManager::Free(m_name);
}

void CAnimCurveChannel::Mark(uint32_t* markBits, int32_t capacity)
{
    if (!MarkBase(markBits, capacity))
        return;
    // Points reachable only through this channel would be collected if they were not greyed here.
    for (CCurvePoint* point : m_points) {
        if (point)
            GC_Grey(point, false);
    }
}

void CAnimCurveChannel::Refresh()
{
    for (CCurvePoint* point : m_points) {
        if (point && point->HasChangedSince(m_changeStamp)) {
            // One changed point is enough, as the build goes over all of them.
            BuildSamples();
            return;
        }
    }
}

bool CAnimCurveChannel::NeedsRebuild()
{
    // A channel whose last build produced nothing is tried again at every call.
    if (m_samples.empty())
        return true;
    // The points are scanned at most once for each value of the shared counter, so repeated
    // Evaluate calls between changes cost one comparison. A change to a point is noticed only if
    // that counter moves too.
    if (m_rebuildStamp == SequenceChangeCounter())
        return false;
    m_rebuildStamp = SequenceChangeCounter();
    return std::any_of(m_points.begin(), m_points.end(),
                       [this](CCurvePoint* p) { return p && p->HasChangedSince(m_changeStamp); });
}

void CAnimCurveChannel::BuildSamples()
{
    // Cleared first, so a build refused below leaves no samples and Evaluate answers 0.
    m_samples.clear();
    const int64_t needed = SamplesNeeded(m_type, int64_t(m_points.size()), m_iterations);
    // Tested before any sample is made, so an excessive count costs neither time nor memory.
    if (needed > kMaxSamples) {
        g_DebugConsole.Output("Animation curve channel not sampled: %lld samples asked (%d points, %d iterations), "
                              "at most %lld allowed\n",
                              static_cast<long long>(needed), int32_t(m_points.size()), m_iterations,
                              static_cast<long long>(kMaxSamples));
        return;
    }
    switch (m_type) {
    case BEZIER:
        if (RefuseSparseSpline(*this))
            return;
        BuildBezier(*this);
        break;
    case CATMULL_ROM:
        if (RefuseSparseSpline(*this))
            return;
        BuildCatmullRom(*this);
        break;
    default:
        for (const CCurvePoint* p : m_points)
            m_samples.push_back({p->posx, p->value});
        break;
    }
    // The spline builders leave out the end of each span, so the channel's last point has to be
    // added here.
    if ((m_type == BEZIER || m_type == CATMULL_ROM) && !m_points.empty())
        m_samples.push_back({m_points.back()->posx, m_points.back()->value});
    // Takes over the newest stamp among the points, against which later changes are measured.
    // Refused builds return earlier and leave the stamp alone.
    for (const CCurvePoint* p : m_points)
        m_changeStamp = std::max(m_changeStamp, p->m_changeStamp);
}

float CAnimCurveChannel::Evaluate(float x)
{
    if (NeedsRebuild()) {
        BuildSamples();
        Touch();
    }
    // A single sample gives its value for every x.
    if (m_samples.size() < 2)
        return m_samples.empty() ? 0.0f : m_samples[0].y;
    x = std::clamp(x, 0.0f, 1.0f);
    // Narrows down to two neighbouring samples; the loop ends when hi is lo + 1, so mid + 1 is a
    // valid index. With samples at 0, 0.25, 0.5, 0.75 and 1 and x = 0.6, lo moves to 2, then hi to
    // 3, and the result lies between 0.5 and 0.75.
    size_t lo = 0, hi = m_samples.size() - 1, mid = hi / 2;
    while (mid != lo) {
        if (m_samples[mid].x <= x)
            lo = mid;
        else
            hi = mid;
        mid = (lo + hi) / 2;
    }
    const CurveSample& s = m_samples[mid];
    const CurveSample& t = m_samples[mid + 1];
    // Two samples at the same x would make the division below one by zero.
    if (s.x == t.x)
        return s.y;
    return s.y + (x - s.x) / (t.x - s.x) * (t.y - s.y);
}

void CAnimCurveChannel::SetName(const char* name)
{
    // name must not be the channel's own m_name, which is gone before the copy is made. Null
    // leaves the channel without a name.
    MemoryManager::Free(m_name);
    m_name = CopyText(name);
}

void CAnimCurveChannel::SetPoints(CCurvePoint* const* points, int32_t count)
{
    m_points.assign(points, points + count);
    for (CCurvePoint* point : m_points)
        GC_WriteBarrier(this, point);
}

// --- CAnimCurve

CAnimCurve::CAnimCurve()
{
    m_kind = OBJECT_KIND_ANIMCURVE;
    AnimCurve_SetupScriptClass(this);
}

CAnimCurve::~CAnimCurve()
{
    MemoryManager::Free(m_name);
}

void CAnimCurve::Mark(uint32_t* markBits, int32_t capacity)
{
    if (!MarkBase(markBits, capacity))
        return;
    for (CAnimCurveChannel* channel : m_channels) {
        if (channel)
            GC_Grey(channel, false);
    }
}

void CAnimCurve::Free(bool keepMap)
{
    // Taken out before the base class frees the object, so no lookup by id or name can return it
    // afterwards.
    TakeOutOfTable(this);
    CSequenceBaseClass::Free(keepMap);
}

void CAnimCurve::ClearWeakRefs()
{
    TakeOutOfTable(this);
    CSequenceBaseClass::ClearWeakRefs();
}

void CAnimCurve::Refresh()
{
    const int32_t stamp = m_changeStamp;
    for (CAnimCurveChannel* channel : m_channels) {
        // Only the channels' stamps are read. A changed point therefore counts here once its
        // channel has rebuilt its samples and raised its own stamp.
        if (channel && channel->HasChangedSince(stamp))
            m_changeStamp = std::max(m_changeStamp, channel->m_changeStamp);
    }
}

void CAnimCurve::SetName(const char* name)
{
    MemoryManager::Free(m_name);
    m_name = CopyText(name);
}

void CAnimCurve::SetChannels(CAnimCurveChannel* const* channels, int32_t count)
{
    m_channels.assign(channels, channels + count);
    for (CAnimCurveChannel* channel : m_channels)
        GC_WriteBarrier(this, channel);
}

// --- the table

namespace CAnimCurveManager {

namespace {

bool PlaceCurve(CAnimCurve* curve, bool keepAlive)
{
    const int32_t id = g_curves.Place(curve, keepAlive);
    // No slot was found; the curve's m_id is left as it was.
    if (id < 0)
        return false;
    curve->m_id = id;
    return true;
}

CAnimCurve* CreatePlaced(bool keepAlive)
{
    auto* curve = new CAnimCurve();
    if (PlaceCurve(curve, keepAlive))
        return curve;
    // The curve was never placed and nobody else holds it, so it is disposed of here.
    curve->Free(false);
    return nullptr;
}

} // namespace

bool Register(CAnimCurve* curve)
{
    return PlaceCurve(curve, true);
}

CAnimCurve* Create()
{
    return CreatePlaced(true);
}

CAnimCurve* CreateUnpinned()
{
    return CreatePlaced(false);
}

CAnimCurve* GetFromID(int32_t id)
{
    return g_curves.Get(id);
}

bool Contains(const CAnimCurve* curve)
{
    return g_curves.SlotOf(curve) >= 0;
}

void Destroy(CAnimCurve* curve)
{
    // Only ends lookups by id and name; the object itself is not freed here.
    if (curve)
        TakeOutOfTable(curve);
}

int32_t Count()
{
    return g_curves.count;
}

int32_t Capacity()
{
    return int32_t(g_curves.slots.size());
}

void Clear()
{
    g_curves.Reset(0);
}

} // namespace CAnimCurveManager

// --- the data file

bool AnimCurve_LoadChunk(const GameDataChunk& chunk)
{
    SequenceCursor head(chunk, chunk.offset);
    head.U32("the ACRV chunk's first word");
    const int32_t n = head.I32("the curve count");
    if (n > 0 && !head.Need(uint64_t(n) * 4, "the curve positions"))
        return false;
    if (head.failed)
        return false;
    // Reached only when the head of the chunk could be read, so a bad head leaves the present
    // table as it is.
    g_curves.Reset(n);
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t entry = head.U32("a curve position");
        // A zero position leaves its slot empty, and later curves keep their index as id:
        // positions A, 0, B give ids 0 and 2.
        if (entry == 0)
            continue;
        SequenceCursor cursor(chunk, entry);
        if (entry < chunk.offset) {
            cursor.Fail("a curve entry");
            return false;
        }
        // head has already moved past the 4-byte position, so head.at - 4 is where that position
        // itself stands.
        if (!GameData_MeetRecord(chunk, entry, head.at - 4, "a curve entry"))
            return false;
        const char* name = cursor.Text("the name of a curve");
        auto* curve = new CAnimCurve();
        curve->m_id = i;
        curve->m_fromDataFile = 1;
        curve->SetName(name);
        // Put straight into slot i, because the id has to equal the index in the data. The curve
        // is in the table and kept alive before its channels are created, and it stays there if
        // its body then fails to load.
        g_curves.slots[size_t(i)] = curve;
        GC_KeepAlive(curve);
        if (!ReadBody(cursor, curve))
            return false;
    }
    return true;
}

CAnimCurve* AnimCurve_LoadEmbedded(SequenceCursor& cursor, bool registerCurve)
{
    auto* curve = new CAnimCurve();
    if (!ReadBody(cursor, curve))
        return nullptr;
    // Registered only once the body is complete, so a failed load leaves no entry in the table. No
    // name is read for an embedded curve.
    if (registerCurve)
        CAnimCurveManager::Register(curve);
    return curve;
}

// --- lookups

bool AnimCurve_Exists(int32_t index)
{
    return CAnimCurveManager::GetFromID(index) != nullptr;
}

int32_t AnimCurve_FindByName(const char* name)
{
    if (!name)
        return -1;
    // Case matters, and if several curves share a name the one in the lowest slot wins.
    for (const CAnimCurve* curve : g_curves.slots) {
        if (curve && curve->m_name && std::strcmp(curve->m_name, name) == 0)
            return curve->m_id;
    }
    return -1;
}

const char* AnimCurve_GetName(int32_t index)
{
    const CAnimCurve* curve = CAnimCurveManager::GetFromID(index);
    // The text belongs to the curve and lasts until the curve is renamed or destroyed. Null means
    // either an unknown id or a curve without a name.
    return curve ? curve->m_name : nullptr;
}

void AnimCurve_CollectIds(std::vector<int32_t>& ids)
{
    // Appends in rising order and skips empty slots; what ids already holds is kept.
    for (int32_t i = 0; i < g_curves.count && size_t(i) < g_curves.slots.size(); ++i) {
        if (g_curves.slots[size_t(i)])
            ids.push_back(i);
    }
}
