// Linked into every network test (NET in cantora_add_test), whose link wraps its main: the
// test's own main, whatever macro wrote it, runs to its end, application object included,
// and the process then ends as the program does, without global destructors. Qt's
// network-watching (bearer) thread gets five seconds from the application object to end;
// on a loaded machine it is still tearing itself down when the global destructors of Qt's
// libraries run, and the test crashes after every case has passed.
#include "platform/ProcessExit.h"

extern "C" int __real_main(int argc, char** argv);

extern "C" int __wrap_main(int argc, char** argv)
{
    Platform::EndProcess(__real_main(argc, argv));
}
