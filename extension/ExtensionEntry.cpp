// The shared library itself: its code is the static core, linked whole.
#include "ZQFileVersion.h"

ZQ_DEFINE_FILE_VERSION("1.0.0.1");
