#pragma once

#include <QString>

// The program's own modules (shared libraries beside the executable that bring in heavy
// libraries when first used).
namespace ModuleLoader {
// dlopen of `file` beside the executable, as the product is laid out; then by name through
// the executable's run path, which also finds it from programs outside the product's folder
// (tests). The handle, or null with dlerror's text in `error`.
void* Open(const char* file, QString* error);
} // namespace ModuleLoader
