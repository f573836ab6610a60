// The Variable_* family: the run-state values behind the classic global variables (score, lives, health, their captions and display
// flags, the room transition, the cursor sprite, the view being drawn, the current room index). The shell resets
// them at every game start and writes them into saved games. Main thread only.
#pragma once

#include <cstdint>
#include <string>

struct VariableRunState {
    int32_t currentRoom = -1;
    int32_t transitionKind = 0;
    int32_t score = 0;
    int32_t lives = -1;
    double health = 100;
    uint8_t showScore = 1;
    uint8_t showScoreWasSet = 0;
    uint8_t showLives = 0;
    uint8_t showHealth = 0;
    // A caption that is none reads (and is saved) as the empty string.
    std::string captionScore;
    std::string captionLives;
    std::string captionHealth = "Health: ";
    int32_t cursorSprite = -1;
    int32_t viewCurrent = 0;
};

extern VariableRunState g_VariableRunState;

// The values a game starts with.
void Variable_RunState_Reset();
