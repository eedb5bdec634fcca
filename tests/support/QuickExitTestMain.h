#pragma once

// For tests that play sound through Qt Multimedia: its PulseAudio engine, a global of the
// plug-in, tears its server connection down at exit without its main-loop lock, and a late
// server event then aborts the process after every test has passed. Such a test ends through
// Platform::EndProcess once the application object is gone, as the program itself does.
// Network tests (NET) need nothing of their own: cantora_add_test wraps their main so that they
// end the same way (QuickExitMain.cpp).
#include "platform/ProcessExit.h"

#include <QtTest>

#define CANTORA_QUICK_EXIT_TEST_MAIN(TestObject, AppClass)                                                             \
    int main(int argc, char* argv[])                                                                                   \
    {                                                                                                                  \
        int rc = 0;                                                                                                    \
        {                                                                                                              \
            AppClass app(argc, argv);                                                                                  \
            TestObject tc;                                                                                             \
            QTEST_SET_MAIN_SOURCE_PATH                                                                                 \
            rc = QTest::qExec(&tc, argc, argv);                                                                        \
        }                                                                                                              \
        Platform::EndProcess(rc);                                                                                      \
    }
