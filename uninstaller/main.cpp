/*
 * Starts the uninstaller without a preparation step and returns its exit code.
 */
#include "UninstallerEntry.h"
#include "ZQFileVersion.h"

ZQ_DEFINE_FILE_VERSION("1.0.1.1");

int main(int argc, char* argv[])
{
    return UninstallerMain(argc, argv);
}
