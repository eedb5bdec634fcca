// Linked into every program of the thread-sanitizer tree (and compiled to nothing elsewhere).
//
// Debian's Qt is not built for the race detector: Qt's QMutex and QReadWriteLock are futexes
// of their own, which the detector cannot see. Where Qt moves or compares the bytes of one of
// its own arrays through the C library under such a lock, two threads doing it look unordered,
// and the report names only a stripped address in Qt Core, which no suppression can name. This
// filter drops exactly those reports: every access of the report is the C library call
// (frame 0) made directly from a function of the table below (frame 1), all for one array, and
// one of them at least is a function that works on that array only under its lock. The table
// holds one exact build of Qt Core (its GNU build-id); with any other build it matches nothing,
// so those reports are printed again. What it dropped is counted and written to standard error
// when the process ends. docs/sanitizers.md says what it could hide.
//
// The detector calls __tsan::OnReport (weak in its runtime, which returns `suppressed`) for
// every report before printing it; returning true drops the report. It runs inside the
// detector with its report lock held, so it reads only what the start-up below prepared and
// calls nothing the detector intercepts.
#if defined(__SANITIZE_THREAD__)

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

extern "C" {
int __tsan_get_report_data(void* report, const char** description, int* count, int* stack_count, int* mop_count,
                           int* loc_count, int* mutex_count, int* thread_count, int* unique_tid_count,
                           void** sleep_trace, unsigned long trace_size);
int __tsan_get_report_mop(void* report, unsigned long idx, int* tid, void** addr, int* size, int* write, int* atomic,
                          void** trace, unsigned long trace_size);
}

namespace __tsan {
struct ReportDesc;
bool OnReport(const ReportDesc* report, bool suppressed);
bool OnFinalize(bool failed);
} // namespace __tsan

#define CANTORA_UNWATCHED __attribute__((no_sanitize_thread))

namespace {

enum ECFunction { eMemmove, eMemcpy, eMemcmp, eFree, eMalloc, eCFunctionCount };

// The detector's own definitions, which the C library calls of every library reach.
const char* const kInterceptorSymbols[eCFunctionCount] = {"__interceptor_memmove", "__interceptor_memcpy",
                                                          "__interceptor_memcmp", "__interceptor_free",
                                                          "__interceptor_malloc"};

// What Qt guards with a lock of its own; every access of a dropped report is in one of them.
enum EQtArray { ePostedEvents, eMetaTypeNames, eCodecNames, eSettingsFileCache, eQtArrayCount };

const char* const kQtArrayNames[eQtArrayCount] = {"posted-event list", "meta-type registry's names",
                                                  "text-codec cache's names", "cache of settings files"};

// One C library call made directly by one function of Qt Core. `anchor`: the function works
// on the array only under its lock, so it names the array; a report needs at least one such
// side. The other entries of an array are the calls that wrote its bytes before Qt's own code
// handed them to the array (under its lock); they say nothing alone.
struct STQtSpot
{
    EQtArray array;
    const char* function; // as Qt's source names it
    ECFunction call;      // the C library call it makes
    bool anchor;
    std::uintptr_t begin; // its code in the build below, as offsets from the library's load
    std::uintptr_t end;   // address (the library's unwind table, readelf -wf)
};

// Qt Core 5.15.8 (Debian 12, libqt5core5a 5.15.8+dfsg-11+deb12u3, amd64), read with objdump -d
// against Qt 5.15.8's source. Its GNU build-id, as `readelf -n` prints it:
constexpr char kQtCoreBuildId[] = "c7767acfced81aa4b20a08889b464bafc42bc3af";
constexpr STQtSpot kQtCoreSpots[] = {
    // Posting an event to a thread (QCoreApplication::postEvent, a queued signal or call) puts
    // it into that thread's posted-event list (QPostEventList::addEvent); an event of higher
    // priority than the last one is inserted, which shifts the 24-byte entries (receiver,
    // event, priority) behind it. Called by postEvent and sendPostedEvents only.
    {ePostedEvents, "QVector<QPostEvent>::insert", eMemmove, true, 0x2b3b70, 0x2b3c6b},
    // The thread that delivers the events cuts the delivered ones from the front of its list
    // (sendPostedEvents) or drops a receiver's (removePostedEvents), shifting the rest. Every
    // poster and the delivering thread touch the list only under the list's QMutex.
    {ePostedEvents, "QVector<QPostEvent>::erase", eMemmove, true, 0x2b3c70, 0x2b3d39},
    // Looking a type up by name (QMetaType::type, registering a type or a typedef) compares
    // the name with every registered one, under the registry's QReadWriteLock.
    {eMetaTypeNames, "qMetaTypeCustomType_unlocked", eMemcmp, true, 0x2c2450, 0x2c2627},
    // The registered names: Qt's inline meta-type templates (compiled into Qt Network, Qt Gui,
    // ...) build a type's name with these on the thread that registers it first, and the
    // registry keeps that array.
    {eMetaTypeNames, "QByteArray::append(const char*, int)", eMemcpy, false, 0x125490, 0x125545},
    {eMetaTypeNames, "QByteArray::append(const QByteArray&)", eMemcpy, false, 0x125220, 0x125302},
    // Finding a text codec by name (QSettings::setIniCodec, QTextCodec::codecForName) looks
    // the name up in, and adds it to, the cache of found codecs, under the codec registry's
    // QRecursiveMutex.
    {eCodecNames, "QIcuCodec::codecForNameUnlocked", eMemcmp, true, 0x313af0, 0x314a30},
    // The cached names: that function makes each from the asked name on the thread that asks
    // for it first.
    {eCodecNames, "QByteArray::QByteArray(const char*, int)", eMemcpy, false, 0x123ea0, 0x123f57},
    // A QSettings that goes keeps its parsed file in a cache of files by name; a QSettings made
    // for that name later, on any thread, takes it out of the cache again, and the cache's
    // hash frees the node (QHashData::freeNode, which ends in free). Both under QSettings'
    // global QMutex. The function: the cache's unlink (a QString-keyed hash remove and the
    // cache's own list), among QSettings' functions.
    {eSettingsFileCache, "QCache<QString, QConfFile>::unlink", eFree, true, 0x239860, 0x239aee},
    // The node: made by the thread whose QSettings put the file into the cache.
    {eSettingsFileCache, "QHashData::allocateNode(int)", eMalloc, false, 0x107c40, 0x107c7a},
};

struct STLoaded
{
    std::uintptr_t base = 0;
    bool found = false;
};

STLoaded g_qtCore;
std::uintptr_t g_interceptorBegin[eCFunctionCount];
std::uintptr_t g_interceptorEnd[eCFunctionCount];
unsigned long g_dropped[eQtArrayCount];

constexpr std::size_t kSpotCount = sizeof kQtCoreSpots / sizeof kQtCoreSpots[0];
// Enough frames to pass the inlined ones of the detector's own call.
constexpr std::size_t kTraceDepth = 8;

bool SameBytes(const unsigned char* a, const unsigned char* b, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        if (a[i] != b[i])
            return false;
    }
    return true;
}

bool SameAsHex(const unsigned char* bytes, std::size_t size, const char* hex)
{
    const char* digits = "0123456789abcdef";
    for (std::size_t i = 0; i < size; ++i) {
        if (hex[2 * i] != digits[bytes[i] >> 4] || hex[2 * i + 1] != digits[bytes[i] & 15])
            return false;
    }
    return hex[2 * size] == '\0';
}

bool HasBuildId(const dl_phdr_info* info, const char* id)
{
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_NOTE)
            continue;
        auto* note = reinterpret_cast<const unsigned char*>(info->dlpi_addr + segment.p_vaddr);
        const unsigned char* const end = note + segment.p_filesz;
        while (note + sizeof(ElfW(Nhdr)) <= end) {
            const auto* header = reinterpret_cast<const ElfW(Nhdr)*>(note);
            const unsigned char* name = note + sizeof(ElfW(Nhdr));
            const unsigned char* desc = name + ((header->n_namesz + 3) & ~3u);
            const unsigned char* next = desc + ((header->n_descsz + 3) & ~3u);
            if (next > end)
                break;
            if (header->n_type == NT_GNU_BUILD_ID && header->n_namesz == 4
                && SameBytes(name, reinterpret_cast<const unsigned char*>("GNU"), 4)
                && SameAsHex(desc, header->n_descsz, id))
                return true;
            note = next;
        }
    }
    return false;
}

int FindQtCore(dl_phdr_info* info, std::size_t, void*)
{
    if (!HasBuildId(info, kQtCoreBuildId))
        return 0;
    g_qtCore.base = info->dlpi_addr;
    g_qtCore.found = true;
    return 1;
}

// Before main, while the program has one thread: the loaded Qt Core, if it is the build of
// the table, and where the detector's memmove, memcpy, memcmp, free and malloc lie.
__attribute__((constructor)) void PrepareFilter()
{
    dl_iterate_phdr(&FindQtCore, nullptr);
    for (int call = 0; call < eCFunctionCount; ++call) {
        void* symbol = dlsym(RTLD_DEFAULT, kInterceptorSymbols[call]);
        Dl_info info;
        void* entry = nullptr;
        if (symbol && dladdr1(symbol, &info, &entry, RTLD_DL_SYMENT) && entry) {
            g_interceptorBegin[call] = reinterpret_cast<std::uintptr_t>(symbol);
            g_interceptorEnd[call] = g_interceptorBegin[call] + static_cast<const ElfW(Sym)*>(entry)->st_size;
        }
    }
}

CANTORA_UNWATCHED bool Within(std::uintptr_t address, std::uintptr_t begin, std::uintptr_t end)
{
    return address >= begin && address < end;
}

// The table's entry that one access's stack is made in, or -1. Frame 0 is the detector's
// C library call, frame 1 a return address into the entry's function (a return address
// lies after the call, hence the end is part of the range). The detector lists the functions
// inlined into a frame as frames of their own at the same address; they are one frame here.
CANTORA_UNWATCHED int SpotOf(void* const* trace, std::size_t depth)
{
    std::size_t next = 1;
    while (next < depth && trace[next] == trace[0])
        ++next;
    if (next == depth)
        return -1;
    const auto frame0 = reinterpret_cast<std::uintptr_t>(trace[0]);
    const auto frame1 = reinterpret_cast<std::uintptr_t>(trace[next]);
    if (frame0 == 0 || frame1 < g_qtCore.base)
        return -1;
    const std::uintptr_t offset = frame1 - g_qtCore.base;
    for (std::size_t i = 0; i < kSpotCount; ++i) {
        const STQtSpot& spot = kQtCoreSpots[i];
        if (Within(frame0, g_interceptorBegin[spot.call], g_interceptorEnd[spot.call]) && offset > spot.begin
            && offset <= spot.end)
            return int(i);
    }
    return -1;
}

CANTORA_UNWATCHED bool SameText(const char* a, const char* b)
{
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// The array a data race report is about, or -1: every access is in an entry of that array,
// and one at least in an anchor.
CANTORA_UNWATCHED int DroppedArray(const __tsan::ReportDesc* desc)
{
    if (!g_qtCore.found)
        return -1;
    void* report = const_cast<__tsan::ReportDesc*>(desc);
    const char* description = nullptr;
    int count = 0, stacks = 0, mops = 0, locations = 0, mutexes = 0, threads = 0, tids = 0;
    void* sleep[1] = {nullptr};
    if (!__tsan_get_report_data(report, &description, &count, &stacks, &mops, &locations, &mutexes, &threads, &tids,
                                sleep, 1)
        || !description || !SameText(description, "data-race") || mops < 2)
        return -1;
    int array = -1;
    bool anchored = false;
    for (int i = 0; i < mops; ++i) {
        int tid = 0, size = 0, write = 0, atomic = 0;
        void* address = nullptr;
        void* trace[kTraceDepth] = {};
        if (!__tsan_get_report_mop(report, static_cast<unsigned long>(i), &tid, &address, &size, &write, &atomic, trace,
                                   kTraceDepth)
            || atomic)
            return -1;
        const int spot = SpotOf(trace, kTraceDepth);
        if (spot < 0 || (array >= 0 && kQtCoreSpots[spot].array != array))
            return -1;
        array = kQtCoreSpots[spot].array;
        anchored = anchored || kQtCoreSpots[spot].anchor;
    }
    return anchored ? array : -1;
}

// Standard error without the C library's buffers (the process may be in its last call).
CANTORA_UNWATCHED void Append(char* line, std::size_t& used, std::size_t room, const char* text)
{
    while (*text && used + 1 < room)
        line[used++] = *text++;
}

CANTORA_UNWATCHED void AppendNumber(char* line, std::size_t& used, std::size_t room, unsigned long number)
{
    char digits[24];
    int n = 0;
    do {
        digits[n++] = char('0' + number % 10);
        number /= 10;
    } while (number != 0);
    while (n > 0 && used + 1 < room)
        line[used++] = digits[--n];
}

} // namespace

CANTORA_UNWATCHED bool __tsan::OnReport(const ReportDesc* report, bool suppressed)
{
    if (suppressed)
        return true;
    const int array = DroppedArray(report);
    if (array < 0)
        return false;
    __atomic_fetch_add(&g_dropped[array], 1, __ATOMIC_RELAXED);
    return true;
}

// When the process ends (normally, or through _exit, which the detector hooks): one line for
// each array of which reports were dropped.
CANTORA_UNWATCHED bool __tsan::OnFinalize(bool failed)
{
    for (int array = 0; array < eQtArrayCount; ++array) {
        const unsigned long dropped = __atomic_load_n(&g_dropped[array], __ATOMIC_RELAXED);
        if (dropped == 0)
            continue;
        char line[256];
        std::size_t used = 0;
        Append(line, used, sizeof line, "ThreadSanitizer: ");
        AppendNumber(line, used, sizeof line, dropped);
        Append(line, used, sizeof line, " report(s) dropped by platform/sanitizer/QtReportFilter.cpp: Qt Core's ");
        Append(line, used, sizeof line, kQtArrayNames[array]);
        Append(line, used, sizeof line, ", under Qt's own lock\n");
        syscall(SYS_write, 2, line, used);
    }
    return failed;
}

#endif
