#include "ZQBaseExtension.h"

// Style-sheet font rewriting is filled in by its own work; until then the sheets stay as
// they are and the callback is kept.

namespace {
std::function<void(const QString&)>& ModifyFunc()
{
    static std::function<void(const QString&)> func;
    return func;
}
} // namespace

void ModifyStyleSheet(const QString& group, const QStringList& styleSheetPaths)
{
    Q_UNUSED(group);
    Q_UNUSED(styleSheetPaths);
}

void SetModifyFunc(std::function<void(const QString&)> func)
{
    ModifyFunc() = std::move(func);
}
