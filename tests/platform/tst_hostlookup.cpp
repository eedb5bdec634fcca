#include "platform/HostLookup.h"

#include <QtTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using Platform::HostLookupResult;

Q_DECLARE_METATYPE(HostLookupResult)

namespace {

// A resolver that holds every look-up until released, counting the names it was asked for.
// The safety time-out only ends a test that went wrong; it never decides a result.
class CHeldResolver
{
public:
    bool Resolve(const std::string&)
    {
        m_nCalls.fetch_add(1);
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_released.wait_for(lock, std::chrono::seconds(60), [this]() { return m_bReleased; });
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bReleased = true;
        m_released.notify_all();
    }
    int Calls() const { return m_nCalls.load(); }

private:
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_bReleased = false;
    std::atomic<int> m_nCalls{0};
};

} // namespace

class TestHostLookup : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        Platform::SetHostResolverForTesting(nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(Platform::PendingHostLookups(), 0, 30000);
    }

    // The system resolver on names whose answer is fixed: "localhost" always resolves, and the
    // ".invalid" top-level domain never does. A resolver that cannot reach its servers may time
    // out instead; it still must not report an address.
    void systemResolver_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("deadlineMs");
        QTest::addColumn<bool>("resolves");
        QTest::newRow("localhost") << QStringLiteral("localhost") << 3000 << true;
        QTest::newRow(".invalid name") << QStringLiteral("nothing-here.invalid") << 3000 << false;
        QTest::newRow("empty name") << QString() << 3000 << false;
        QTest::newRow("no time to wait") << QStringLiteral("localhost") << 0 << false;
    }
    void systemResolver()
    {
        QFETCH(QString, name);
        QFETCH(int, deadlineMs);
        QFETCH(bool, resolves);
        const HostLookupResult result = Platform::LookupHost(name.toStdString(), deadlineMs);
        if (resolves)
            QCOMPARE(result, HostLookupResult::Resolved);
        else
            QVERIFY2(result == HostLookupResult::NotFound || result == HostLookupResult::TimedOut,
                     qPrintable(QString::number(int(result))));
    }

    void answersPassThrough_data()
    {
        QTest::addColumn<int>("answer"); // 0 no address, 1 an address, 2 the resolver throws
        QTest::addColumn<HostLookupResult>("result");
        QTest::newRow("address") << 1 << HostLookupResult::Resolved;
        QTest::newRow("no address") << 0 << HostLookupResult::NotFound;
        QTest::newRow("resolver throws") << 2 << HostLookupResult::NotFound;
    }
    void answersPassThrough()
    {
        QFETCH(int, answer);
        QFETCH(HostLookupResult, result);
        std::string asked;
        std::mutex askedMutex;
        Platform::SetHostResolverForTesting([answer, &asked, &askedMutex](const std::string& name) -> bool {
            {
                std::lock_guard<std::mutex> lock(askedMutex);
                asked = name;
            }
            if (answer == 2)
                throw std::runtime_error("resolver failed");
            return answer == 1;
        });
        // Generous: the answer comes at once, the deadline only guards a broken test.
        QCOMPARE(Platform::LookupHost("host.example", 30000), result);
        std::lock_guard<std::mutex> lock(askedMutex);
        QCOMPARE(asked, std::string("host.example"));
    }

    // A resolver that never answers: each caller gets its time-out after its deadline (no clock
    // needed: without the deadline the call would wait for the resolver, which is held), the
    // look-ups stay pending, and past the cap a new one is refused without reaching the resolver.
    void stuckResolverIsBounded()
    {
        auto resolver = std::make_shared<CHeldResolver>();
        Platform::SetHostResolverForTesting([resolver](const std::string& name) { return resolver->Resolve(name); });
        for (int i = 0; i < Platform::kMaxPendingHostLookups; ++i)
            QCOMPARE(Platform::LookupHost("stuck.example", 100), HostLookupResult::TimedOut);
        QCOMPARE(Platform::PendingHostLookups(), Platform::kMaxPendingHostLookups);
        QCOMPARE(Platform::LookupHost("stuck.example", 30000), HostLookupResult::TooManyPending);
        QTRY_COMPARE_WITH_TIMEOUT(resolver->Calls(), Platform::kMaxPendingHostLookups, 30000);

        // Once the resolver answers, the stranded look-ups finish by themselves and new ones run.
        resolver->Release();
        QTRY_COMPARE_WITH_TIMEOUT(Platform::PendingHostLookups(), 0, 30000);
        QCOMPARE(Platform::LookupHost("stuck.example", 30000), HostLookupResult::Resolved);
        QCOMPARE(resolver->Calls(), Platform::kMaxPendingHostLookups + 1);
    }

    // Callers on many threads at once: each gets an answer or a refusal, and the count of pending
    // look-ups comes back to zero (the thread sanitizer checks the rest).
    void manyCallersAtOnce()
    {
        Platform::SetHostResolverForTesting([](const std::string&) { return true; });
        std::atomic<int> resolved{0};
        std::atomic<int> refused{0};
        std::atomic<int> other{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&]() {
                for (int i = 0; i < 20; ++i) {
                    switch (Platform::LookupHost("many.example", 30000)) {
                    case HostLookupResult::Resolved: resolved.fetch_add(1); break;
                    case HostLookupResult::TooManyPending: refused.fetch_add(1); break;
                    default: other.fetch_add(1); break;
                    }
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        QCOMPARE(other.load(), 0);
        QCOMPARE(resolved.load() + refused.load(), 8 * 20);
        QVERIFY(resolved.load() >= 1);
        QTRY_COMPARE_WITH_TIMEOUT(Platform::PendingHostLookups(), 0, 30000);
    }
};

QTEST_GUILESS_MAIN(TestHostLookup)
#include "tst_hostlookup.moc"
