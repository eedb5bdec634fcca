#pragma once

#include <QString>

// The build gives every test (and this support library) the source, output and fixture
// folders; these helpers keep the macro spelling in one place.
#if !defined(CANTORA_SOURCE_DIR) || !defined(CANTORA_BIN_DIR) || !defined(CANTORA_FIXTURES_DIR)
#error "CANTORA_SOURCE_DIR, CANTORA_BIN_DIR and CANTORA_FIXTURES_DIR must be defined (cantora_add_test sets them)"
#endif

namespace TestPaths {

inline QString SourceDir()
{
    return QStringLiteral(CANTORA_SOURCE_DIR);
}

inline QString BinDir()
{
    return QStringLiteral(CANTORA_BIN_DIR);
}

inline QString FixturesDir()
{
    return QStringLiteral(CANTORA_FIXTURES_DIR);
}

// A file below the source tree, e.g. SourcePath("resources/ExeInfoCfg.ini").
inline QString SourcePath(const QString& relative)
{
    return SourceDir() + QLatin1Char('/') + relative;
}

inline QString BinPath(const QString& relative)
{
    return BinDir() + QLatin1Char('/') + relative;
}

inline QString FixturePath(const QString& relative)
{
    return FixturesDir() + QLatin1Char('/') + relative;
}

} // namespace TestPaths
