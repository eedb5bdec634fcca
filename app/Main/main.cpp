/*
 * Passes the command line to CantoraMain and returns its result unchanged.
 */
#include "AppMain.h"

int main(int argc, char** argv)
{
    return CantoraMain(argc, argv);
}
