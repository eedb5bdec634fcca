#include "AppMain.h"

#include "platform/ProcessExit.h"

int main(int argc, char** argv)
{
    // CantoraMain has closed the window, its services and the application object by now.
    Platform::EndProcess(CantoraMain(argc, argv));
}
