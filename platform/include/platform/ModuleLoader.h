#pragma once

#include <QString>

// The program's own modules: shared libraries beside the executable that bring in heavy
// libraries only when first used. A module, once open, stays loaded for the process.
namespace Platform {

// Opens `file` beside the executable, as the product is laid out; then by name through the
// executable's run path, which also finds it from programs outside the product's folder (tests).
// The handle, or null with the loader's reason in `error`.
void* OpenModule(const char* file, QString* error);

// The address of the exported `name` in an open module, or null with the reason in `error`.
void* ModuleSymbol(void* module, const char* name, QString* error);

} // namespace Platform
