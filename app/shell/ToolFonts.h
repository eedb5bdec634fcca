#pragma once

#include <QString>

// Application fonts registered through the tool services, by font id.
namespace ToolFonts {

// The font id, or -1 when the file holds no font Qt can load (nothing is then registered).
int AddApplicationFont(const QString& path);
bool RemoveApplicationFont(int id);
bool RemoveAllApplicationFonts();

} // namespace ToolFonts
