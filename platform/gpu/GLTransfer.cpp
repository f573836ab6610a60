// Moving data on GL: buffer maps and uploads, texture uploads, staging copies and resolves.
#include "platform/gpu/GLDevice.h"

#include "platform/gpu/GfxFormat.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

bool IsDepth(GfxFormat format)
{
    return Gfx_FormatInfo(format).kind == GfxFormatKind::DepthStencil;
}

// Any two depth-stencil formats count as the same, while colour formats must match exactly.
bool SameStorage(GfxFormat a, GfxFormat b)
{
    return a == b || (IsDepth(a) && IsDepth(b));
}

// GL keeps depth in the top 24 bits and stencil in the low byte; the boundary's words keep depth
// in the low 24 bits and stencil in the top byte.
uint32_t DepthFromGL(uint32_t word)
{
    return (word >> 8) | (word << 24);
}

// The inverse of DepthFromGL: 0x12ABCDEF, with stencil 0x12 and depth 0xABCDEF, becomes
// 0xABCDEF12, and DepthFromGL turns that back.
uint32_t DepthToGL(uint32_t word)
{
    return (word << 8) | (word >> 24);
}

// Writes the corners for error messages; right and bottom are exclusive.
std::string BoxText(const GfxBox& box)
{
    return "(" + std::to_string(box.left) + ", " + std::to_string(box.top) + ")-(" + std::to_string(box.right) + ", " +
           std::to_string(box.bottom) + ")";
}

// A box inside a level, block-aligned for compressed formats (a block may stick out at the edge).
bool BoxFits(const GfxBox& box, GfxFormat format, int32_t width, int32_t height)
{
    uint32_t block = Gfx_FormatInfo(format).blockSize;
    // An end is good on a block boundary or exactly on the level's edge. With blocks of 4 and a
    // level 10 wide, a right of 8 or 10 passes and 9 does not; 12 fails the bounds test. A left or
    // top gets no such exception.
    auto aligned = [&](uint32_t value, int32_t size) { return value % block == 0 || value == uint32_t(size); };
    return box.left < box.right && box.top < box.bottom && box.right <= uint32_t(width) &&
           box.bottom <= uint32_t(height) && box.left % block == 0 && box.top % block == 0 && aligned(box.right, width) &&
           aligned(box.bottom, height);
}

} // namespace

// --- Buffers

GfxResult GLDevice::Map(GfxBuffer buffer, GfxMap mode, void** data)
{
    *data = nullptr;
    GLBufferRecord* record = m_buffers.Get(buffer.id);
    // Only dynamic buffers own the set of storages that a discard rotates through.
    if (record == nullptr || record->desc.usage != GfxUsage::Dynamic) {
        return Fail(kGfxInvalidArg, "Map: the buffer is not a live dynamic buffer");
    }
    if (mode != GfxMap::WriteDiscard && mode != GfxMap::WriteNoOverwrite) {
        return Fail(kGfxInvalidArg, "Map: dynamic buffers are mapped with WriteDiscard or WriteNoOverwrite");
    }
    if (record->mapped) {
        return Fail(kGfxInvalidCall, "Map: the buffer is already mapped");
    }
    // This has to come before the bind, since a discard may put another storage's name in the
    // record.
    if (mode == GfxMap::WriteDiscard) {
        DiscardStorage(record);
    }
    // After a discard no pending draw reads the storage; with no-overwrite the caller promises it.
    glBindBuffer(GL_COPY_WRITE_BUFFER, record->name);
    *data = glMapBufferRange(GL_COPY_WRITE_BUFFER, 0, record->desc.byteWidth, GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT);
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    // The mapped flag is still false here, so a failed Map needs no Unmap and can be tried again.
    if (*data == nullptr) {
        GfxResult result = CheckGLError("Map");
        return result != kGfxOk ? result : Fail(kGfxFail, "Map: the driver gave no memory");
    }
    record->mapped = true;
    return kGfxOk;
}

// Points the buffer at a storage the GPU has finished with, so that an unsynchronized map cannot
// disturb draws still in flight. It takes a finished storage if there is one, else makes a new one
// up to kGLBufferStorages, else waits. The old contents are not carried over.
void GLDevice::DiscardStorage(GLBufferRecord* buffer)
{
    // Nothing was drawn from the current storage since the last discard, so it can be written
    // again as it is.
    if (!buffer->drawnFrom) {
        return;
    }
    buffer->drawnFrom = false;
    RefreshCompleted();
    // The storage count is no valid index, so it means "none found" until the loop finds one. It
    // is also the slot a new storage would take.
    uint32_t next = buffer->storageCount;
    for (uint32_t step = 1; step < buffer->storageCount && next == buffer->storageCount; ++step) {
        // Starts just past the current storage and wraps around, leaving the current one out: with
        // 3 storages and current 1, it tries 2 and then 0.
        uint32_t candidate = (buffer->current + step) % buffer->storageCount;
        // A storage is free once the submission that last drew from it has completed.
        next = buffer->drawnIn[candidate] <= m_completed ? candidate : next;
    }
    if (next == buffer->storageCount && buffer->storageCount < kGLBufferStorages) {
        glGenBuffers(1, &buffer->storages[next]);
        glBindBuffer(GL_COPY_WRITE_BUFFER, buffer->storages[next]);
        glBufferData(GL_COPY_WRITE_BUFFER, buffer->desc.byteWidth, nullptr, GL_STREAM_DRAW);
        // Serial 0 marks a storage that no submission has drawn from yet.
        buffer->drawnIn[next] = 0;
        ++buffer->storageCount;
    } else if (next == buffer->storageCount) {
        // Every storage is still being read: wait for the oldest, as a renaming driver would.
        next = (buffer->current + 1) % buffer->storageCount;
        WaitForSubmission(buffer->drawnIn[next]);
    }
    // The name follows the index, because the other methods bind the buffer by record->name alone.
    buffer->current = next;
    buffer->name = buffer->storages[next];
}

// Closes the current submission: the fence carries its serial, and whatever is drawn next belongs
// to the following one. With m_serial at 7, the fence gets 7 and later draws count as 8.
void GLDevice::FenceSubmission()
{
    m_submissions.push_back({m_serial, glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0)});
    ++m_serial;
    RefreshCompleted();
}

// Polls the fences without waiting and moves m_completed up to the newest finished serial.
void GLDevice::RefreshCompleted()
{
    while (!m_submissions.empty()) {
        GLenum status = glClientWaitSync(m_submissions.front().fence, 0, 0);
        // Fences sit in the queue in the order they were issued, so when the front one is not done
        // the later ones need no look.
        if (status != GL_ALREADY_SIGNALED && status != GL_CONDITION_SATISFIED) {
            return;
        }
        m_completed = m_submissions.front().serial;
        glDeleteSync(m_submissions.front().fence);
        m_submissions.pop_front();
    }
}

// Blocks until the given submission is finished. The fence queue is worked from the front, so
// older submissions are retired on the way.
void GLDevice::WaitForSubmission(uint64_t serial)
{
    // No fence covers the serial still being recorded, and without one the loop below could end
    // with the work unfinished. If m_serial is 7 and the storage was drawn in 7, this issues fence
    // 7 first.
    if (serial >= m_serial) {
        FenceSubmission(); // the storage was drawn from since the last fence
    }
    while (m_completed < serial && !m_submissions.empty()) {
        // The flush bit matters: a fence still sitting in the client's command queue might never
        // signal. The timeout is in nanoseconds, so each try lasts up to one second and is then
        // repeated.
        while (glClientWaitSync(m_submissions.front().fence, GL_SYNC_FLUSH_COMMANDS_BIT, 1000000000) ==
               GL_TIMEOUT_EXPIRED) {
        }
        // Retires the fence just waited for, and any behind it that are done as well.
        RefreshCompleted();
    }
}

// A dead or unmapped buffer is ignored. The name is still the one that was mapped, as Map refuses
// a mapped buffer before it can discard.
void GLDevice::Unmap(GfxBuffer buffer)
{
    GLBufferRecord* record = m_buffers.Get(buffer.id);
    if (record == nullptr || !record->mapped) {
        return;
    }
    glBindBuffer(GL_COPY_WRITE_BUFFER, record->name);
    glUnmapBuffer(GL_COPY_WRITE_BUFFER);
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    record->mapped = false;
}

GfxResult GLDevice::UpdateSubresource(GfxBuffer buffer, const GfxBox* box, const void* data)
{
    GLBufferRecord* record = m_buffers.Get(buffer.id);
    if (record == nullptr || data == nullptr) {
        return Fail(kGfxInvalidArg, "UpdateSubresource: no live buffer or no data");
    }
    // For a buffer the box's left and right are byte offsets, right exclusive, and its top and
    // bottom are not looked at. No box means the whole buffer.
    GfxBox range = box != nullptr ? *box : GfxBox{0, 0, record->desc.byteWidth, 1};
    if (range.left >= range.right || range.right > record->desc.byteWidth) {
        return Fail(kGfxInvalidArg, "UpdateSubresource: bytes " + std::to_string(range.left) + " to " +
                                        std::to_string(range.right) + " of a " +
                                        std::to_string(record->desc.byteWidth) + "-byte buffer");
    }
    if (record->mapped) {
        return Fail(kGfxInvalidCall, "UpdateSubresource: the buffer is mapped");
    }
    if (record->desc.bindFlags == kGfxBindIndexBuffer) {
        return Fail(kGfxInvalidCall, "UpdateSubresource: an index buffer keeps the indices it was made with");
    }
    glBindBuffer(GL_COPY_WRITE_BUFFER, record->name);
    // GL orders this write after the draws already issued, so unlike Map it needs no fresh
    // storage.
    glBufferSubData(GL_COPY_WRITE_BUFFER, range.left, range.right - range.left, data);
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    return CheckGLError("UpdateSubresource");
}

// --- Textures

GfxResult GLDevice::Map(GfxTexture staging, GfxMap mode, GfxMapped* mapped)
{
    *mapped = {};
    GLTextureRecord* record = m_textures.Get(staging.id);
    if (record == nullptr || record->desc.usage != GfxUsage::Staging) {
        return Fail(kGfxInvalidArg, "Map: the texture is not a live staging texture");
    }
    // ReadWrite sets both flags and so needs both CPU access rights; the discard and no-overwrite
    // modes set neither and are refused.
    bool read = mode == GfxMap::Read || mode == GfxMap::ReadWrite;
    bool write = mode == GfxMap::Write || mode == GfxMap::ReadWrite;
    if ((!read && !write) || (read && !(record->desc.cpuAccess & kGfxCpuAccessRead)) ||
        (write && !(record->desc.cpuAccess & kGfxCpuAccessWrite))) {
        return Fail(kGfxInvalidArg, "Map: the mode does not match the staging texture's CPU access");
    }
    if (record->mapped) {
        return Fail(kGfxInvalidCall, "Map: the staging texture is already mapped");
    }
    // No GL call is involved: a staging texture's texels live in the record's own memory, and the
    // caller gets a pointer straight into it. The flag keeps copies away until Unmap.
    record->mapped = true;
    mapped->data = record->staging.data();
    // Rows are packed without padding, and the staging copies below compute their offsets from
    // this same pitch.
    mapped->rowPitch = Gfx_RowPitch(record->desc.format, record->desc.width);
    return kGfxOk;
}

void GLDevice::Unmap(GfxTexture staging)
{
    if (GLTextureRecord* record = m_textures.Get(staging.id)) {
        record->mapped = false;
    }
}

// Writes a box of texels into one level, for both direct uploads and copies from staging. The
// caller has already checked that the box fits and that rowPitch covers a row of it.
GfxResult GLDevice::WriteTexels(GLTextureRecord& dst, uint32_t level, const GfxBox& box, const uint8_t* data,
                                uint32_t rowPitch)
{
    GfxFormat format = dst.desc.format;
    const GLFormat& gl = GL_Format(format);
    const GfxFormatInfo& info = Gfx_FormatInfo(format);
    auto width = static_cast<int32_t>(box.right - box.left);
    auto height = static_cast<int32_t>(box.bottom - box.top);
    uint32_t tightPitch = Gfx_RowPitch(format, width);
    std::vector<uint32_t> converted;
    // Depth words need their bytes rearranged, and the caller's data is const, so the box is
    // packed into a temporary and uploaded from there with a tight pitch. This relies on four
    // bytes a texel.
    if (IsDepth(format)) {
        try {
            converted.resize(size_t(width) * height);
        } catch (const std::bad_alloc&) {
            return Fail(kGfxOutOfMemory, "CopyResource: no memory to convert depth texels");
        }
        for (int32_t y = 0; y < height; ++y) {
            std::memcpy(&converted[size_t(y) * width], data + size_t(y) * rowPitch, tightPitch);
        }
        std::transform(converted.begin(), converted.end(), converted.begin(), DepthToGL);
        data = reinterpret_cast<const uint8_t*>(converted.data());
        rowPitch = tightPitch;
    }
    // A copy due into this texture must land first, or it would later overwrite these texels. A
    // copy due from it must be made while the old texels are still there.
    MakeCopiesBeforeWrite(dst);
    GfxResult made = MakeStorage(dst);
    if (made != kGfxOk) {
        return made;
    }
    glBindTexture(GL_TEXTURE_2D, dst.name);
    if (info.kind == GfxFormatKind::Compressed) {
        // Goes one row of blocks at a time, because the caller's pitch may be longer than the
        // packed rows GL expects. A box 10 high takes rows of 4, 4 and 2 texels.
        uint32_t rows = Gfx_RowCount(format, height);
        for (uint32_t row = 0; row < rows; ++row) {
            int32_t top = static_cast<int32_t>(box.top + row * 4);
            int32_t rowHeight = std::min(4, height - static_cast<int32_t>(row * 4));
            glCompressedTexSubImage2D(GL_TEXTURE_2D, level, box.left, top, width, rowHeight, gl.internalFormat,
                                      tightPitch, data + size_t(row) * rowPitch);
        }
    } else if (rowPitch % info.blockBytes == 0) {
        glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(rowPitch / info.blockBytes));
        glTexSubImage2D(GL_TEXTURE_2D, level, box.left, box.top, width, height, gl.transferFormat, gl.transferType, data);
        // The row length is context-wide state, and a leftover value would skew later uploads.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    } else {
        // A pitch that is no whole number of texels cannot be told to GL, so each row goes up by
        // itself.
        for (int32_t y = 0; y < height; ++y) {
            glTexSubImage2D(GL_TEXTURE_2D, level, box.left, box.top + y, width, 1, gl.transferFormat, gl.transferType,
                            data + size_t(y) * rowPitch);
        }
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    return CheckGLError("UpdateSubresource");
}

GfxResult GLDevice::UpdateSubresource(GfxTexture texture, uint32_t level, const GfxBox* box, const void* data,
                                      uint32_t rowPitch)
{
    GLTextureRecord* record = m_textures.Get(texture.id);
    if (record == nullptr || record->released || data == nullptr) {
        return Fail(kGfxInvalidArg, "UpdateSubresource: no live texture or no data");
    }
    const GfxTexture2DDesc& desc = record->desc;
    // Depth texels get in through a staging texture and CopySubresourceRegion, not here.
    if (desc.usage != GfxUsage::Default || desc.sampleCount != 1 || IsDepth(desc.format)) {
        return Fail(kGfxInvalidArg, std::string("UpdateSubresource: a ") + Gfx_FormatName(desc.format) +
                                        " texture of this usage or sample count takes no uploads");
    }
    if (level >= static_cast<uint32_t>(desc.mipLevels)) {
        return Fail(kGfxInvalidArg, "UpdateSubresource: level " + std::to_string(level) + " of " +
                                        std::to_string(desc.mipLevels));
    }
    int32_t width = Gfx_LevelSize(desc.width, static_cast<int32_t>(level));
    int32_t height = Gfx_LevelSize(desc.height, static_cast<int32_t>(level));
    GfxBox region = box != nullptr ? *box : GfxBox{0, 0, uint32_t(width), uint32_t(height)};
    if (!BoxFits(region, desc.format, width, height)) {
        return Fail(kGfxInvalidArg, "UpdateSubresource: box " + BoxText(region) + " does not fit level " +
                                        std::to_string(level) + " (" + std::to_string(width) + " x " +
                                        std::to_string(height) + ", blocks aligned)");
    }
    // A longer pitch is fine, since the padding is skipped. A shorter one would make rows overlap.
    if (rowPitch < Gfx_RowPitch(desc.format, static_cast<int32_t>(region.right - region.left))) {
        return Fail(kGfxInvalidArg, "UpdateSubresource: row pitch " + std::to_string(rowPitch) +
                                        " is shorter than a row of the box");
    }
    return WriteTexels(*record, level, region, static_cast<const uint8_t*>(data), rowPitch);
}

// Reads a box of one level into CPU memory with rows outPitch bytes apart, in the boundary's own
// texel layout. Bounds and sample count are the callers' business.
GfxResult GLDevice::ReadTexels(GLTextureRecord& src, uint32_t level, const GfxBox& box, uint8_t* out,
                               uint32_t outPitch)
{
    GfxFormat format = src.desc.format;
    const GLFormat& gl = GL_Format(format);
    const GfxFormatInfo& info = Gfx_FormatInfo(format);
    auto width = static_cast<int32_t>(box.right - box.left);
    auto height = static_cast<int32_t>(box.bottom - box.top);
    uint32_t tightPitch = Gfx_RowPitch(format, width);
    // Compressed textures skip the due-copy lookup further down, because GL_ColoursFit lets only
    // colour formats into CopyColours.
    if (info.kind == GfxFormatKind::Compressed) {
        // GL reads compressed levels only whole.
        int32_t levelWidth = Gfx_LevelSize(src.desc.width, static_cast<int32_t>(level));
        int32_t levelHeight = Gfx_LevelSize(src.desc.height, static_cast<int32_t>(level));
        std::vector<uint8_t> whole;
        try {
            whole.resize(Gfx_LevelBytes(format, levelWidth, levelHeight));
        } catch (const std::bad_alloc&) {
            return Fail(kGfxOutOfMemory, "CopySubresourceRegion: no memory to read a compressed level");
        }
        GfxResult made = MakeStorage(src);
        if (made != kGfxOk) {
            return made;
        }
        glBindTexture(GL_TEXTURE_2D, src.name);
        glGetCompressedTexImage(GL_TEXTURE_2D, static_cast<GLint>(level), whole.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        uint32_t levelPitch = Gfx_RowPitch(format, levelWidth);
        // The pitch of box.left texels is the number of bytes to the left of the box. A box at (8,
        // 4) with 4 x 4 blocks skips one row of blocks and then two blocks.
        uint32_t firstColumn = Gfx_RowPitch(format, static_cast<int32_t>(box.left));
        for (uint32_t row = 0; row < Gfx_RowCount(format, height); ++row) {
            std::memcpy(out + size_t(row) * outPitch, &whole[size_t(box.top / 4 + row) * levelPitch + firstColumn],
                        tightPitch);
        }
        return CheckGLError("CopySubresourceRegion");
    }
    // A bound render target is read where it is drawn: attaching it to the scratch framebuffer would make the
    // driver check a framebuffer anew at every read-back.
    // A texture due a copy is read from the copy's source, which holds its colours.
    GLTextureRecord& holder = level == 0 ? ColoursHolder(src) : src;
    int32_t bound = level == 0 ? BoundColourIndex(holder) : -1;
    if (bound >= 0) {
        MakeStorage(holder); // its pending clear
        glBindFramebuffer(GL_READ_FRAMEBUFFER, m_state.framebuffer);
        // Picks the attachment the texture is bound to, as a framebuffer reads from one colour
        // attachment at a time.
        glReadBuffer(GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(bound));
    } else {
        AttachScratch(GL_READ_FRAMEBUFFER, holder, level);
    }
    // Counted in texels, which takes outPitch to be a whole number of them. It lets GL write the
    // box into a wider staging image without touching what lies beside it.
    glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(outPitch / info.blockBytes));
    glReadPixels(box.left, box.top, width, height, gl.transferFormat, gl.transferType, out);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    if (bound >= 0) {
        // The draw framebuffer was borrowed for reading, so the usual read framebuffer is put
        // back.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, m_readFramebuffer);
    } else {
        DetachScratch(GL_READ_FRAMEBUFFER);
    }
    // Converted in place, row by row, and only over the box's width, so neighbouring texels in the
    // staging memory are not swapped a second time.
    if (IsDepth(format)) {
        for (int32_t y = 0; y < height; ++y) {
            auto* words = reinterpret_cast<uint32_t*>(out + size_t(y) * outPitch);
            std::transform(words, words + width, words, DepthFromGL);
        }
    }
    return CheckGLError("CopySubresourceRegion");
}

// The texels go straight into the staging memory at the place of (dstX, dstY), with the full
// staging row as pitch.
GfxResult GLDevice::CopyToStaging(GLTextureRecord& dst, uint32_t dstX, uint32_t dstY, GLTextureRecord& src,
                                  uint32_t srcLevel, const GfxBox& box)
{
    // Multisampled pixels cannot be read back directly; ResolveSubresource makes a single-sampled
    // texture first.
    if (src.desc.sampleCount != 1) {
        return Fail(kGfxInvalidArg, "CopySubresourceRegion: a multisampled texture is resolved before it is copied");
    }
    uint32_t offset = Gfx_RowCount(dst.desc.format, static_cast<int32_t>(dstY)) *
                          Gfx_RowPitch(dst.desc.format, dst.desc.width) +
                      Gfx_RowPitch(dst.desc.format, static_cast<int32_t>(dstX));
    return ReadTexels(src, srcLevel, box, dst.staging.data() + offset, Gfx_RowPitch(dst.desc.format, dst.desc.width));
}

// The upload direction, always into level 0 of the destination.
GfxResult GLDevice::CopyFromStaging(GLTextureRecord& dst, uint32_t dstX, uint32_t dstY, const GLTextureRecord& src,
                                    const GfxBox& box)
{
    if (dst.desc.sampleCount != 1) {
        return Fail(kGfxInvalidArg, "CopySubresourceRegion: a multisampled texture takes no copies");
    }
    uint32_t pitch = Gfx_RowPitch(src.desc.format, src.desc.width);
    // Whole rows above the box, then the bytes to its left. At 4 bytes a texel and 256 texels a
    // row, a box at (10, 3) starts at 3 * 1024 + 40 = 3112. For compressed formats the rows are
    // rows of blocks.
    size_t offset = size_t(Gfx_RowCount(src.desc.format, static_cast<int32_t>(box.top))) * pitch +
                    Gfx_RowPitch(src.desc.format, static_cast<int32_t>(box.left));
    GfxBox target{dstX, dstY, dstX + (box.right - box.left), dstY + (box.bottom - box.top)};
    return WriteTexels(dst, 0, target, src.staging.data() + offset, pitch);
}

// Checks everything both directions need and then hands over to CopyToStaging or CopyFromStaging,
// which rely on these checks for bounds and life.
GfxResult GLDevice::CopySubresourceRegion(GfxTexture dst, uint32_t dstX, uint32_t dstY, GfxTexture src,
                                          uint32_t srcLevel, const GfxBox* srcBox)
{
    GLTextureRecord* to = m_textures.Get(dst.id);
    GLTextureRecord* from = m_textures.Get(src.id);
    if (to == nullptr || from == nullptr || to->released || from->released) {
        return Fail(kGfxInvalidArg, "CopySubresourceRegion: no live source or destination texture");
    }
    // Exactly one side must be staging. Copies between two default textures go through CopyColours
    // or ResolveSubresource.
    bool download = to->desc.usage == GfxUsage::Staging && from->desc.usage == GfxUsage::Default;
    bool upload = to->desc.usage == GfxUsage::Default && from->desc.usage == GfxUsage::Staging;
    if (!download && !upload) {
        return Fail(kGfxInvalidArg, "CopySubresourceRegion: copies go between a staging and a default texture");
    }
    if (!SameStorage(to->desc.format, from->desc.format)) {
        return Fail(kGfxInvalidArg, std::string("CopySubresourceRegion: ") + Gfx_FormatName(from->desc.format) +
                                        " to " + Gfx_FormatName(to->desc.format));
    }
    // The caller may be reading or writing that memory through the mapped pointer.
    if (to->mapped || from->mapped) {
        return Fail(kGfxInvalidCall, "CopySubresourceRegion: the staging texture is mapped");
    }
    if (srcLevel >= static_cast<uint32_t>(from->desc.mipLevels)) {
        return Fail(kGfxInvalidArg, "CopySubresourceRegion: source level " + std::to_string(srcLevel));
    }
    int32_t width = Gfx_LevelSize(from->desc.width, static_cast<int32_t>(srcLevel));
    int32_t height = Gfx_LevelSize(from->desc.height, static_cast<int32_t>(srcLevel));
    GfxBox box = srcBox != nullptr ? *srcBox : GfxBox{0, 0, uint32_t(width), uint32_t(height)};
    // The box keeps its size at the destination, which has to hold it at level 0; only the source
    // can name another level.
    GfxBox placed{dstX, dstY, dstX + (box.right - box.left), dstY + (box.bottom - box.top)};
    if (!BoxFits(box, from->desc.format, width, height) ||
        !BoxFits(placed, to->desc.format, to->desc.width, to->desc.height)) {
        return Fail(kGfxInvalidArg, "CopySubresourceRegion: box " + BoxText(box) + " placed at (" +
                                        std::to_string(dstX) + ", " + std::to_string(dstY) +
                                        ") does not fit the textures");
    }
    // Clears put off until now come first: the source has to be read as cleared, and a late clear
    // of the destination would wipe out the copied texels.
    MakePendingClear(from);
    MakePendingClear(to);
    return download ? CopyToStaging(*to, dstX, dstY, *from, srcLevel, box) : CopyFromStaging(*to, dstX, dstY, *from, box);
}

// Copies level 0 alone. Usage, format, mapping and release are checked by the call it ends in.
GfxResult GLDevice::CopyResource(GfxTexture dst, GfxTexture src)
{
    GLTextureRecord* to = m_textures.Get(dst.id);
    GLTextureRecord* from = m_textures.Get(src.id);
    if (to == nullptr || from == nullptr || to->desc.width != from->desc.width || to->desc.height != from->desc.height) {
        return Fail(kGfxInvalidArg, "CopyResource: the textures are not alive or differ in size");
    }
    return CopySubresourceRegion(dst, 0, 0, src, 0, nullptr);
}

GfxResult GLDevice::ResolveSubresource(GfxTexture dst, GfxTexture src)
{
    GLTextureRecord* to = m_textures.Get(dst.id);
    GLTextureRecord* from = m_textures.Get(src.id);
    if (to == nullptr || from == nullptr || to->released || from->released) {
        return Fail(kGfxInvalidArg, "ResolveSubresource: no live source or destination texture");
    }
    // A multisample blit neither scales nor converts here, so size and format must be equal, and
    // depth is left out because only the colour buffer is blitted.
    if (from->desc.sampleCount == 1 || to->desc.sampleCount != 1 || to->desc.usage != GfxUsage::Default ||
        to->desc.format != from->desc.format || IsDepth(from->desc.format) || to->desc.width != from->desc.width ||
        to->desc.height != from->desc.height) {
        return Fail(kGfxInvalidArg, "ResolveSubresource: resolves a multisampled colour texture into a single-sampled "
                                    "one of its size and format");
    }
    AttachScratch(GL_READ_FRAMEBUFFER, *from, 0);
    AttachScratch(GL_DRAW_FRAMEBUFFER, *to, 0);
    // The scissor would cut the resolve down to the last draw's rectangle. It comes back below
    // only if the current rasterizer state wants it.
    glDisable(GL_SCISSOR_TEST);
    int32_t width = from->desc.width;
    int32_t height = from->desc.height;
    glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    if (m_state.rasterizerDesc.scissorEnable) {
        glEnable(GL_SCISSOR_TEST);
    }
    DetachScratch(GL_DRAW_FRAMEBUFFER);
    DetachScratch(GL_READ_FRAMEBUFFER);
    return CheckGLError("ResolveSubresource");
}

// Usage, sample count and kind are tested on the first texture only, so a caller that needs them
// for both asks twice with the arguments swapped. Formats may differ as long as GL stores them
// alike.
bool GL_ColoursFit(const GLTextureRecord& texture, const GLTextureRecord& other)
{
    const GfxTexture2DDesc& desc = texture.desc;
    return desc.usage == GfxUsage::Default && desc.sampleCount == 1 &&
           Gfx_FormatInfo(desc.format).kind == GfxFormatKind::Colour && desc.width == other.desc.width &&
           desc.height == other.desc.height &&
           GL_Format(desc.format).internalFormat == GL_Format(other.desc.format).internalFormat;
}

// Records a copy instead of making it: copyOf on the destination names the source, and copiedTo on
// the source names the destination. The blit happens when one of them is about to change or be
// sampled, and a clear of the source may save it altogether.
GfxResult GLDevice::CopyColours(GfxTexture dst, GfxTexture src)
{
    GLTextureRecord* to = m_textures.Get(dst.id);
    GLTextureRecord* from = m_textures.Get(src.id);
    if (to == nullptr || from == nullptr || to->released || from->released) {
        return Fail(kGfxInvalidArg, "CopyColours: no live source or destination texture");
    }
    if (!GL_ColoursFit(*to, *from) || !GL_ColoursFit(*from, *to)) {
        return Fail(kGfxInvalidArg, std::string("CopyColours: ") + Gfx_FormatName(from->desc.format) + " " +
                                        std::to_string(from->desc.width) + " x " + std::to_string(from->desc.height) +
                                        " to " + Gfx_FormatName(to->desc.format) + " " +
                                        std::to_string(to->desc.width) + " x " + std::to_string(to->desc.height) +
                                        ": copies go between single-sampled default colour textures of one size "
                                        "and storage");
    }
    // A texture linked to itself would be both source and destination of a due copy.
    if (to == from) {
        return kGfxOk;
    }
    // What is due of the destination is made before it changes; what it was due itself is overwritten.
    ForgetCopies(*to);
    // The source must hold its own colours before it is linked, so due copies never form a chain
    // and ColoursHolder needs only one step.
    MakeCopyBeforeRead(*from);
    // A source has room for one due copy, so an earlier one to another texture is made now.
    if (GLTextureRecord* other = m_textures.Get(from->copiedTo)) {
        MakeCopy(*other);
    }
    // The source must have storage by the time the copy is made or read through.
    GfxResult made = MakeStorage(*from);
    if (made != kGfxOk) {
        return made;
    }
    // A clear still pending on the destination is void, as its colours are now the source's.
    to->clearColour = false;
    to->copyOf = src.id;
    from->copiedTo = dst.id;
    // A bound stage samples the destination as it is now.
    if (IsSampled(dst.id)) {
        MakeCopy(*to);
        return CheckGLError("CopyColours");
    }
    // The next draw would write to a bound target, so the flag asks for MakeTargetCopies before
    // then. Being the source counts as much as being the destination.
    m_state.copiesPending |= IsCurrentTarget(dst.id) || IsCurrentTarget(src.id);
    return kGfxOk;
}

// Copies level 0 one to one between textures of equal size. It leaves the copyOf and copiedTo
// links alone; MakeCopy handles those.
void GLDevice::BlitColours(GLTextureRecord& to, GLTextureRecord& from)
{
    AttachScratch(GL_READ_FRAMEBUFFER, from, 0);
    AttachScratch(GL_DRAW_FRAMEBUFFER, to, 0);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    int32_t width = from.desc.width;
    int32_t height = from.desc.height;
    glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // Brings back the colour mask opened above.
    ApplyBlend(m_state.blendDesc);
    if (m_state.rasterizerDesc.scissorEnable) {
        glEnable(GL_SCISSOR_TEST);
    }
    DetachScratch(GL_DRAW_FRAMEBUFFER);
    DetachScratch(GL_READ_FRAMEBUFFER);
}

// Makes the copy due into this texture, if its source still lives.
void GLDevice::MakeCopy(GLTextureRecord& to)
{
    GLTextureRecord* from = m_textures.Get(to.copyOf);
    // Both links are cut before the blit, so nothing it calls sees the copy as still due.
    to.copyOf = 0;
    if (from == nullptr) {
        return;
    }
    from->copiedTo = 0;
    BlitColours(to, *from);
}

void GLDevice::MakeCopyBeforeRead(GLTextureRecord& texture)
{
    if (texture.copyOf != 0) {
        MakeCopy(texture);
    }
}

// To be called before a texture's colours change, whichever end of a due copy it is. CopyColours
// never leaves a texture as both ends at once.
void GLDevice::MakeCopiesBeforeWrite(GLTextureRecord& texture)
{
    MakeCopyBeforeRead(texture);
    if (GLTextureRecord* to = m_textures.Get(texture.copiedTo)) {
        MakeCopy(*to);
    }
    // Also clears a link to a destination that no longer exists.
    texture.copiedTo = 0;
}

// Settles the copies of all bound colour targets, as drawing is about to change them. The flag
// goes down first and the targets are bound again last, after blits that used the scratch
// framebuffers.
void GLDevice::MakeTargetCopies()
{
    m_state.copiesPending = false;
    for (uint32_t i = 0; i < m_state.targetCount; ++i) {
        if (GLTextureRecord* colour = ViewTexture(kGfxObjectRenderTargetView, m_state.targets[i].id)) {
            MakeCopiesBeforeWrite(*colour);
        }
    }
    RebindTargets();
}

// The texture whose storage has the right colours at the moment: the source of a due copy, or the
// texture itself. It lets a reader avoid the blit.
GLTextureRecord& GLDevice::ColoursHolder(GLTextureRecord& texture)
{
    GLTextureRecord* from = m_textures.Get(texture.copyOf);
    return from != nullptr ? *from : texture;
}

// Unlinks a copy without making it, which is right only when the texture's whole contents are
// about to be replaced.
void GLDevice::DropDueCopy(GLTextureRecord& texture)
{
    if (GLTextureRecord* before = m_textures.Get(texture.copyOf)) {
        before->copiedTo = 0;
    }
    texture.copyOf = 0;
}

// For a texture about to be cleared whole. Its old colours then matter only to the destination of
// a due copy, so where possible the two trade storages and no texels move.
void GLDevice::MoveCopyOnClear(uint32_t id, GLTextureRecord& texture)
{
    DropDueCopy(texture);
    const uint32_t toId = texture.copiedTo;
    GLTextureRecord* to = m_textures.Get(toId);
    if (to == nullptr) {
        texture.copiedTo = 0;
        return;
    }
    const GfxTexture2DDesc& a = texture.desc;
    const GfxTexture2DDesc& b = to->desc;
    // A storage can change hands only if everything about it agrees, down to the mip count and the
    // GL target. The exact format is compared, which is stricter than GL_ColoursFit.
    const bool alike = a.width == b.width && a.height == b.height && a.format == b.format &&
                       a.mipLevels == b.mipLevels && texture.target == to->target && !texture.mapped && !to->mapped;
    // With no matching storage to trade, the copy is made the ordinary way before the clear.
    if (!alike || texture.name == 0) {
        MakeCopiesBeforeWrite(texture);
        return;
    }
    // If the texture had storage 5 and the destination 9, the destination now owns 5 with the
    // colours it was due, and the texture gets 9, whose contents the clear replaces.
    std::swap(texture.name, to->name);
    texture.copiedTo = 0;
    to->copyOf = 0;
    // The framebuffer and the stages bound to either texture hold the storages by name.
    if (IsCurrentTarget(id) || IsCurrentTarget(toId)) {
        RebindTargets();
    }
    // Views refer to textures by id, so looking the texture up again finds its new storage. Stages
    // showing neither texture are left alone.
    for (uint32_t stage = 0; stage < kGfxTextureStages; ++stage) {
        GLViewRecord* view = m_views[GL_ViewPool(kGfxObjectShaderResourceView)].Get(m_state.views[stage].id);
        if (view != nullptr && (view->texture == id || view->texture == toId)) {
            BindStage(stage, m_textures.Get(view->texture));
        }
    }
}

// For a texture whose whole contents are being replaced: the copy due into it is dropped, while a
// copy due from it is still made. Dropping comes first, or the second call would make a blit that
// nobody sees.
void GLDevice::ForgetCopies(GLTextureRecord& texture)
{
    DropDueCopy(texture);
    MakeCopiesBeforeWrite(texture);
}
