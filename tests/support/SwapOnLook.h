#pragma once

#include <QString>

#include <functional>

// Runs `action` once, right after this process first looks at `path` by name: a stat() of it
// (what a check does), an open() of it (what a checked open does) or a rename() of it away
// (what a roll-over does before it opens the name again), and before the caller sees the
// answer. A test swaps something into the path there: the worst moment for code that
// checks a path and then lets a library open it by name. Only a test program that links
// cantora_swap_on_look has the hook; it stands aside until armed.
enum class SwapLook { Any, Rename };
// With SwapLook::Rename only a rename() of the path away counts.
void ArmSwapOnLook(const QString& path, std::function<void()> action, SwapLook look = SwapLook::Any);
// True once the action ran; arming again clears it.
bool SwapOnLookFired();
