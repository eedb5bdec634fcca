#include "CConfigMgr.h"
#include "ZQFileVersion.h"

#include <QApplication>

ZQ_DEFINE_FILE_VERSION("1.0.1.1");

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    CConfigMgr::GetInstance();
    return 0;
}
