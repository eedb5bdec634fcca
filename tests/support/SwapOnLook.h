#pragma once

#include <QString>

#include <functional>

// Runs `action` once, right after this process first looks at `path` by name: a stat() of it
// (what a check does) or an open() of it (what a checked open does), and before the caller
// sees the answer. A test swaps something into the path there: the worst moment for code that
// checks a path and then lets a library open it by name. Only a test program that lists
// SwapOnLook.cpp among its sources has the hook; it stands aside until armed.
void ArmSwapOnLook(const QString& path, std::function<void()> action);
// True once the action ran; arming again clears it.
bool SwapOnLookFired();
