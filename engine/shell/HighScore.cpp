#include "shell/HighScore.h"

void HighScore_Reset() {}
