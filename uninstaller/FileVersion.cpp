/*
 * Passes the version lookup straight on to CZQ_Base_File.
 */
#include "FileVersion.h"

#include "CZQ_Base_File.h"

QString GetFileVersion(const QString& path)
{
    return CZQ_Base_File::GetFileVersion(path);
}
