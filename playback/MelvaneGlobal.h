#pragma once

#include <QtCore/qglobal.h>

// Symbols of the playback library seen by the program that links it.
#if defined(MELVANE_LIBRARY)
#define MELVANE_EXPORT Q_DECL_EXPORT
#else
#define MELVANE_EXPORT Q_DECL_IMPORT
#endif
