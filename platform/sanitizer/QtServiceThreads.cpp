// Linked into every program of the thread-sanitizer tree (and compiled to nothing elsewhere).
//
// Libraries start threads of their own that run only their own code: Qt's network access
// manager (its HTTP threads), Qt Gui's image conversion (on Qt's global thread pool, which our
// code never uses), Qt's bearer thread, D-Bus connection thread and file-dialog gatherer,
// every thread GLib starts (GStreamer's streaming threads behind the voice preview, GIO's and
// the proxy resolver's workers) and PulseAudio's main-loop threads behind Qt's sound output
// (our own PulseAudio watch runs its loop on a thread of ours). None of them is instrumented,
// so every hand-over between those threads and the thread that asked for the work happens
// under locks the race detector cannot see, and each request, preview or image gave it
// dozens of reports about those libraries' insides. Those threads, recognised when they are
// created, are left unwatched from their first instruction (their memory accesses and their
// locks); every other thread (ours, our thread pools) is watched. docs/sanitizers.md says
// what this leaves unseen.
#if defined(__SANITIZE_THREAD__)

#include <QString>
#include <QThread>

#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern "C" int __interceptor_pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                                            void* arg);
extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();
extern "C" void AnnotateIgnoreSyncBegin(const char* file, int line);
extern "C" void AnnotateIgnoreSyncEnd(const char* file, int line);

namespace {

struct STStart
{
    void* (*start)(void*);
    void* arg;
};

bool IsLibraryThread(void* caller, void* arg)
{
    Dl_info info;
    if (dladdr(caller, &info) == 0)
        return false;
    if (info.dli_fname
        && (std::strstr(info.dli_fname, "/libglib-2.0.so") || std::strstr(info.dli_fname, "/libpulsecommon-")))
        return true;
    // Only QThread::start passes a QThread to its start function.
    if (!info.dli_sname || std::strcmp(info.dli_sname, "_ZN7QThread5startENS_8PriorityE") != 0)
        return false;
    // A thread that another Qt library starts for itself, directly or through a thread pool
    // (Qt Gui's image conversion on Qt's global pool, which our code never uses): the first
    // caller outside Qt Core is that library, not our code.
    Dl_info self;
    if (dladdr(reinterpret_cast<void*>(&IsLibraryThread), &self) == 0)
        return false;
    void* callers[24];
    const int depth = backtrace(callers, 24);
    for (int i = 0; i < depth; ++i) {
        Dl_info frame;
        if (dladdr(callers[i], &frame) == 0 || !frame.dli_fname)
            break;
        // The detector's and this file's own frames, then Qt Core's (QThread::start, the pool).
        if ((i < 4 && (frame.dli_fbase == self.dli_fbase || std::strstr(frame.dli_fname, "/libtsan.so")))
            || std::strstr(frame.dli_fname, "/libQt5Core.so"))
            continue;
        if (std::strstr(frame.dli_fname, "/libQt5"))
            return true;
        break;
    }
    const QThread* thread = static_cast<QThread*>(arg);
    const QString name = thread->objectName();
    return name == QLatin1String("QNetworkAccessManager thread") || name == QLatin1String("Qt HTTP synchronous thread")
           || name == QLatin1String("Qt bearer thread")
           || std::strcmp(thread->metaObject()->className(), "QDBusConnectionManager") == 0
           || std::strcmp(thread->metaObject()->className(), "QFileInfoGatherer") == 0;
}

// The detector checks at a thread's end that every ignore it began was ended; the library's
// own thread-local destructors (Qt's thread data) still run after the start function returns,
// so the ignores end in a thread-local destructor of ours, made after Qt's and so run after it.
pthread_key_t g_endKey;
pthread_once_t g_endKeyOnce = PTHREAD_ONCE_INIT;

void EndIgnores(void*)
{
    AnnotateIgnoreSyncEnd(__FILE__, __LINE__);
    __tsan_ignore_thread_end();
}

void MakeEndKey()
{
    pthread_key_create(&g_endKey, &EndIgnores);
}

void* StartUnwatched(void* raw)
{
    const STStart start = *static_cast<STStart*>(raw);
    std::free(raw);
    pthread_once(&g_endKeyOnce, &MakeEndKey);
    __tsan_ignore_thread_begin();
    AnnotateIgnoreSyncBegin(__FILE__, __LINE__);
    pthread_setspecific(g_endKey, &g_endKey);
    return start.start(start.arg);
}

} // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg)
{
    if (!IsLibraryThread(__builtin_return_address(0), arg))
        return __interceptor_pthread_create(thread, attr, start, arg);
    auto* hop = static_cast<STStart*>(std::malloc(sizeof(STStart)));
    if (!hop)
        return EAGAIN;
    *hop = STStart{start, arg};
    const int result = __interceptor_pthread_create(thread, attr, StartUnwatched, hop);
    if (result != 0)
        std::free(hop);
    return result;
}

#endif
