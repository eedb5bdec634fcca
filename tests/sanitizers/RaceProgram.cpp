// Races of our own, made on purpose for tst_racedetector: the race detector must report each
// of them under the project's suppressions and options, or the suppressions hide races of ours.
//   race_program shared-bytearray   one thread appends to a global QByteArray, another reads it
//   race_program copied-buffer      one thread writes our global buffer, another copies it
//                                   with QByteArray(buffer, size), i.e. from inside Qt
//   race_program locked             both of the above under one mutex: nothing to report
//   race_program qt-posting         two threads post to one object, each shifting its thread's
//                                   posted-event list inside Qt (under Qt's lock, which the
//                                   detector cannot see): the report is Qt's alone and dropped
//                                   by platform/sanitizer/QtReportFilter.cpp, which says so
//   race_program buffer-while-posting  our buffer moved with memmove from inside Qt's posting
//                                   (our compressEvent) on one thread, by plain code of ours on
//                                   another: a race of ours, reported
//   race_program appended-twice     two threads append to one QByteArray at the same place
//                                   (memcpy inside QByteArray::append on both): reported
//   race_program posted-list-read   Qt shifts the posted-event list on one thread while
//                                   another reads it: one side is Qt's shift, the other a read
//                                   of ours, reported
// It ends as the program does (Platform::EndProcess), so its exit code also shows whether the
// detector's exit-time check still runs.
#include "platform/ProcessExit.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QEvent>
#include <QVector>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace {

constexpr int kRounds = 2000;

QByteArray g_shared;
char g_buffer[256];
std::mutex g_lock;
long g_seen = 0;

template <typename Guard>
void RaceOnSharedByteArray(Guard guard)
{
    g_shared = QByteArray("start");
    std::thread writer([guard] {
        for (int i = 0; i < kRounds; ++i) {
            [[maybe_unused]] auto held = guard();
            g_shared.append('x');
        }
    });
    std::thread reader([guard] {
        long seen = 0;
        for (int i = 0; i < kRounds; ++i) {
            [[maybe_unused]] auto held = guard();
            seen += g_shared.size() + g_shared.constData()[0];
        }
        [[maybe_unused]] auto held = guard();
        g_seen += seen;
    });
    writer.join();
    reader.join();
}

template <typename Guard>
void RaceOnCopiedBuffer(Guard guard)
{
    std::thread writer([guard] {
        for (int i = 0; i < kRounds; ++i) {
            [[maybe_unused]] auto held = guard();
            std::memset(g_buffer, i & 0x7f, sizeof g_buffer / 2);
            g_buffer[i % sizeof g_buffer] = char(i);
        }
    });
    std::thread reader([guard] {
        long seen = 0;
        for (int i = 0; i < kRounds; ++i) {
            [[maybe_unused]] auto held = guard();
            const QByteArray copy(g_buffer, int(sizeof g_buffer));
            seen += copy.at(i % copy.size());
        }
        [[maybe_unused]] auto held = guard();
        g_seen += seen;
    });
    writer.join();
    reader.join();
}

// What one posting thread leaves for the next. The hand-over is a relaxed atomic: it orders
// nothing for the detector, so whatever the two threads did before and after it is unordered,
// and the report does not depend on how the threads are scheduled.
std::atomic<int> g_posted{0};
std::atomic<QPostEventList*> g_postedList{nullptr};
std::atomic<bool> g_moveInCompress{false};

void WaitForPosts()
{
    while (g_posted.load(std::memory_order_relaxed) == 0)
        std::this_thread::yield();
}

// Called by QCoreApplication::postEvent, with the receiver's posted-event list locked, for
// every event posted to a receiver that already has some waiting.
class CPostingApp : public QCoreApplication
{
public:
    using QCoreApplication::QCoreApplication;

protected:
    bool compressEvent(QEvent* event, QObject* receiver, QPostEventList* postedEvents) override
    {
        g_postedList.store(postedEvents, std::memory_order_relaxed);
        if (g_moveInCompress.load(std::memory_order_relaxed))
            std::memmove(g_buffer + 1, g_buffer, sizeof g_buffer - 1);
        return QCoreApplication::compressEvent(event, receiver, postedEvents);
    }
};

// The receiver's thread (this one) posts two events of normal priority before any other
// thread starts, so the list is made and grown here, ordered before everything below. Each
// later event of high priority is inserted in front of them: Qt shifts them with memmove,
// and with Qt 5.15's growth of its arrays the list has room for two more entries, so the
// shifts need no new list.
void PostTwoWaiting(QObject* receiver)
{
    QCoreApplication::postEvent(receiver, new QEvent(QEvent::User), Qt::NormalEventPriority);
    QCoreApplication::postEvent(receiver, new QEvent(QEvent::User), Qt::NormalEventPriority);
}

void PostHigh(QObject* receiver)
{
    QCoreApplication::postEvent(receiver, new QEvent(QEvent::User), Qt::HighEventPriority);
}

void ShiftPostedListTwice(QObject* receiver)
{
    PostTwoWaiting(receiver);
    std::thread first([receiver] {
        PostHigh(receiver);
        g_posted.store(1, std::memory_order_relaxed);
    });
    std::thread second([receiver] {
        WaitForPosts();
        PostHigh(receiver);
    });
    first.join();
    second.join();
}

void MoveBufferWhilePosting(QObject* receiver)
{
    PostTwoWaiting(receiver);
    g_moveInCompress.store(true, std::memory_order_relaxed);
    std::thread poster([receiver] {
        PostHigh(receiver);
        g_posted.store(1, std::memory_order_relaxed);
    });
    std::thread mover([] {
        WaitForPosts();
        std::memmove(g_buffer, g_buffer + 1, sizeof g_buffer - 1);
    });
    poster.join();
    mover.join();
}

// The second thread cuts the array back to where the first one appended, so both copy into
// the same bytes. Only the copies are seen: the array's own fields live in Qt's code.
void AppendTwiceAtOnePlace()
{
    g_shared = QByteArray("start");
    g_shared.reserve(64);
    std::thread first([] {
        g_shared.append("abc", 3);
        g_posted.store(1, std::memory_order_relaxed);
    });
    std::thread second([] {
        WaitForPosts();
        g_shared.resize(5);
        g_shared.append("xyz", 3);
    });
    first.join();
    second.join();
}

// The list's entries as Qt lays them out (receiver, event, priority).
struct STPostedEntry
{
    void* receiver;
    void* event;
    int priority;
};

void ReadPostedListWhileShifted(QObject* receiver)
{
    PostTwoWaiting(receiver);
    std::thread poster([receiver] {
        PostHigh(receiver);
        g_posted.store(1, std::memory_order_relaxed);
    });
    std::thread reader([] {
        WaitForPosts();
        const auto* list =
            reinterpret_cast<const QVector<STPostedEntry>*>(g_postedList.load(std::memory_order_relaxed));
        long seen = 0;
        for (const STPostedEntry& entry : *list)
            seen += entry.priority;
        std::lock_guard<std::mutex> held(g_lock);
        g_seen += seen;
    });
    poster.join();
    reader.join();
}

} // namespace

int main(int argc, char** argv)
{
    CPostingApp app(argc, argv);
    const auto receiver = std::make_unique<QObject>();
    const char* mode = argc > 1 ? argv[1] : "";
    const auto unguarded = [] { return 0; };
    const auto locked = [] { return std::unique_lock<std::mutex>(g_lock); };
    if (std::strcmp(mode, "shared-bytearray") == 0) {
        RaceOnSharedByteArray(unguarded);
    } else if (std::strcmp(mode, "copied-buffer") == 0) {
        RaceOnCopiedBuffer(unguarded);
    } else if (std::strcmp(mode, "locked") == 0) {
        RaceOnSharedByteArray(locked);
        RaceOnCopiedBuffer(locked);
    } else if (std::strcmp(mode, "qt-posting") == 0) {
        ShiftPostedListTwice(receiver.get());
    } else if (std::strcmp(mode, "buffer-while-posting") == 0) {
        MoveBufferWhilePosting(receiver.get());
    } else if (std::strcmp(mode, "appended-twice") == 0) {
        AppendTwiceAtOnePlace();
    } else if (std::strcmp(mode, "posted-list-read") == 0) {
        ReadPostedListWhileShifted(receiver.get());
    } else {
        std::fprintf(stderr, "usage: race_program shared-bytearray|copied-buffer|locked|qt-posting|"
                             "buffer-while-posting|appended-twice|posted-list-read\n");
        return 2;
    }
    std::printf("%ld\n", g_seen);
    Platform::EndProcess(0);
}
