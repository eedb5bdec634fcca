#pragma once

#include "CMelvane.h"

namespace Dvo {

// The engine's states are the player's: the demux thread reports them unchanged.
using ENPlayState = CMelvane::ENPlayState;
constexpr ENPlayState kPlaying = CMelvane::EN_PLAYING;
constexpr ENPlayState kIdle = CMelvane::EN_IDLE;
constexpr ENPlayState kPaused = CMelvane::EN_PAUSED;
constexpr ENPlayState kFinished = CMelvane::EN_FINISHED;

} // namespace Dvo
