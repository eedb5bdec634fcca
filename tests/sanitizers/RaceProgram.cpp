// Races of our own, made on purpose for tst_racedetector: the race detector must report each
// of them under the project's suppressions and options, or the suppressions hide races of ours.
//   race_program shared-bytearray   one thread appends to a global QByteArray, another reads it
//   race_program copied-buffer      one thread writes our global buffer, another copies it
//                                   with QByteArray(buffer, size), i.e. from inside Qt
//   race_program locked             both of the above under one mutex: nothing to report
// It ends as the program does (Platform::EndProcess), so its exit code also shows whether the
// detector's exit-time check still runs.
#include "platform/ProcessExit.h"

#include <QByteArray>

#include <cstdio>
#include <cstring>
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

} // namespace

int main(int argc, char** argv)
{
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
    } else {
        std::fprintf(stderr, "usage: race_program shared-bytearray|copied-buffer|locked\n");
        return 2;
    }
    std::printf("%ld\n", g_seen);
    Platform::EndProcess(0);
}
