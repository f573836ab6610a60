// The skeletal kit's readers on arbitrary bytes: the input is split at its first NUL into an atlas text and a
// skeleton text; whatever reads is posed, animated and bounded once so that what the readers let through is used.
#include "kit/SkeletonKit.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// Builds in dependency order: the atlas feeds the JSON reader, the reader makes the data, and the
// skeleton and animation state are made from that data. One skeleton and one state serve every
// animation, and the pose left by the last one feeds the bounds, clipping and mesh steps. Teardown
// runs the other way.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    const char* text = reinterpret_cast<const char*>(bytes);
    const void* nul = std::memchr(text, 0, size);
    // For the five bytes "ab", NUL, "{}" this gives atlasLength 2, json at offset 3 and jsonLength
    // 2. Without a NUL the whole input is skeleton text and the atlas stays null.
    const size_t atlasLength = nul ? size_t(static_cast<const char*>(nul) - text) : 0;
    const char* json = nul ? text + atlasLength + 1 : text;
    const size_t jsonLength = nul ? size - atlasLength - 1 : size;

    spAtlas* atlas = nul ? spAtlas_create(text, int(atlasLength), "", nullptr) : nullptr;
    spSkeletonJson* reader = spSkeletonJson_create(atlas);
    // Read by length, because nothing guarantees a NUL after the input's last byte.
    spSkeletonData* data = spSkeletonJson_readSkeletonDataLength(reader, json, jsonLength);
    if (data) {
        spSkeleton* skeleton = spSkeleton_create(data);
        spAnimationStateData* stateData = spAnimationStateData_create(data);
        spAnimationState* state = spAnimationState_create(stateData);
        spSkeletonBounds* bounds = spSkeletonBounds_create();
        spSkeletonClipping* clipping = spSkeletonClipping_create();
        for (spAnimation* animation : data->animations) {
            spAnimationState_setAnimation(state, 0, animation, true);
            spAnimationState_update(state, 0.3f);
            spAnimationState_apply(state, skeleton);
            // Bounds and mesh vertices are computed from the bones' world transforms, so these
            // must follow the applied pose.
            spSkeleton_updateWorldTransform(skeleton);
        }
        spSkeletonBounds_update(bounds, skeleton, true);
        spSkeletonBounds_containsPoint(bounds, 0, 0);
        for (spSlot* slot : skeleton->drawOrder) {
            spAttachment* a = slot->attachment;
            if (!a) continue;
            if (a->type == SP_ATTACHMENT_CLIPPING) {
                spSkeletonClipping_clipStart(clipping, slot, static_cast<spClippingAttachment*>(a));
            } else if (a->type == SP_ATTACHMENT_MESH) {
                auto* mesh = static_cast<spMeshAttachment*>(a);
                // worldVerticesLength counts floats, two per vertex: four vertices give 8 floats
                // and a request of 33 bytes. The extra byte keeps the request above zero for a
                // mesh without vertices.
                float* world = static_cast<float*>(Kit_Malloc(size_t(mesh->worldVerticesLength) * sizeof(float) + 1,
                                                              __FILE__, __LINE__));
                spVertexAttachment_computeWorldVertices(mesh, slot, 0, mesh->worldVerticesLength, world, 0, 2);
                if (spSkeletonClipping_isClipping(clipping))
                    spSkeletonClipping_clipTriangles(clipping, world, mesh->worldVerticesLength,
                                                     mesh->triangles.data(), int(mesh->triangles.size()),
                                                     mesh->uvs.data(), 2);
                Kit_Free(world);
            }
            // Called for any kind of attachment, since the slot that ends a clip need not hold a
            // mesh.
            spSkeletonClipping_clipEnd(clipping, slot);
        }
        spSkeletonClipping_dispose(clipping);
        spSkeletonBounds_dispose(bounds);
        spAnimationState_dispose(state);
        spAnimationStateData_dispose(stateData);
        spSkeleton_dispose(skeleton);
    }
    // Outside the block, so it is also reached with null data when the skeleton text did not read.
    spSkeletonData_dispose(data);
    spSkeletonJson_dispose(reader);
    spAtlas_dispose(atlas);
    return 0;
}
