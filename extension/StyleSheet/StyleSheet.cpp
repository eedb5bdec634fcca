/*
 * Forwards both free functions to the one shared CStyleConfigManager, so a function set here
 * serves later ModifyStyleSheet calls.
 */
#include "StyleSheet/CStyleConfigManager.h"
#include "ZQBaseExtension.h"

void ModifyStyleSheet(const QString& group, const QStringList& styleSheetPaths)
{
    CStyleConfigManager::GetInstance()->ModifyStyleSheet(group, styleSheetPaths);
}

void SetModifyFunc(std::function<void(const QString&)> func)
{
    CStyleConfigManager::GetInstance()->SetModifyFunc(std::move(func));
}
