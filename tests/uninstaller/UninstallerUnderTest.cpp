// The uninstaller's entry as the program runs it, with the configuration file that the
// environment variable CANTORA_TEST_UNINSTALLER_CONFIG names in place of the built-in one.
// The copy it starts of itself inherits the variable, so both stages read the same file.
#include "CConfigMgr.h"
#include "UninstallerEntry.h"

#include <QFile>

int main(int argc, char* argv[])
{
    return UninstallerMain(argc, argv, [] {
        const QByteArray path = qgetenv("CANTORA_TEST_UNINSTALLER_CONFIG");
        if (!path.isEmpty())
            CConfigMgr::GetInstance()->LoadConfigFile(QFile::decodeName(path));
    });
}
