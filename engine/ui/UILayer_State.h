// The UI layers' one state record, shared by the files of the module (model, chunk, binding, layout). Main thread
// only.
#pragma once

#include "ui/UILayer.h"

#include <cstdint>
#include <vector>

namespace tq::uilayer {

constexpr int32_t kFirstElementOrder = 10;
constexpr int32_t kElementOrderStep = 10;

struct UILayerState {
    std::vector<UILayer*> table;
    int32_t elementOrderCounter = kFirstElementOrder;
    bool bound = false;
    UILayerShellHooks shell;
    UILayerCodeToken codeToken = nullptr;
    // The kept chunk: where its body lay in which image, read again at a restart.
    const uint8_t* image = nullptr;
    uint32_t imageSize = 0;
    uint32_t chunkOffset = 0;
    uint32_t chunkLength = 0;
    bool hasChunk = false;
};

UILayerState& State();

} // namespace tq::uilayer
