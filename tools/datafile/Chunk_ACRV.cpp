#include "Chunk_ACRV.h"

namespace datafile {

void WriteOptionalText(Writer& writer, const std::string& text)
{
    if (text.empty())
        writer.U32(0);
    else
        writer.StringRef(text);
}

void WriteCurveBody(Writer& writer, const CurveRecord& curve)
{
    writer.U32(0);
    writer.U32(uint32_t(curve.channels.size()));
    for (const CurveChannelRecord& channel : curve.channels) {
        WriteOptionalText(writer, channel.name);
        writer.I32(channel.type);
        writer.I32(channel.iterations);
        writer.U32(uint32_t(channel.points.size()));
        for (const CurvePointRecord& p : channel.points) {
            for (float value : {p.posx, p.value, p.inX, p.inY, p.outX, p.outY})
                writer.F32(value);
        }
    }
}

void WriteACRV(Writer& writer, const std::vector<std::optional<CurveRecord>>& curves)
{
    writer.BeginChunk("ACRV");
    writer.U32(0);
    writer.U32(uint32_t(curves.size()));
    const uint32_t list = writer.Position();
    writer.Zeros(4 * curves.size());
    for (size_t i = 0; i < curves.size(); ++i) {
        if (!curves[i])
            continue;
        writer.PatchU32(list + uint32_t(4 * i), writer.Position());
        WriteOptionalText(writer, curves[i]->name);
        WriteCurveBody(writer, *curves[i]);
    }
    writer.EndChunk();
}

} // namespace datafile
