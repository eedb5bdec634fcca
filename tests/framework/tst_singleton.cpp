/*
 * Checks that CSingleton builds one instance however many threads ask for it, and that its slot is
 * empty again once that instance is destroyed. Instance() makes or returns the object, while
 * Existing() only looks. The slot belongs to the type and outlives a test, so each test deletes
 * its instance or leaves that to a parent.
 */
#include "CSingleton.h"

#include <QPointer>
#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Atomic because the racing threads would all bump it if the singleton failed. Other tests build
// COwned too, so the count is reset before use.
std::atomic<int> s_built{0};

class COwned : public QObject
{
public:
    explicit COwned(QObject* parent)
        : QObject(parent)
    {
        ++s_built;
        // Widens the window in which a second thread could slip past the first check.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
};

// Records what the slot holds while its own destructor runs.
class CWatchful : public QObject
{
public:
    explicit CWatchful(QObject* parent)
        : QObject(parent)
    {}
    ~CWatchful() override;
    // Static because the object is already gone when the test reads it.
    static CWatchful* s_seenInDestructor;
};

CWatchful* CWatchful::s_seenInDestructor = nullptr;

} // namespace

// Asks the slot from inside the destructor: null if it was cleared in time, this dying object's
// address if not.
CWatchful::~CWatchful()
{
    s_seenInDestructor = CSingleton<CWatchful>::Existing();
}

class TestSingleton : public QObject
{
    Q_OBJECT

private slots:
    void parentedInstanceIsMadeOnceAcrossThreads();
    void destroyedInstanceIsForgottenAndMadeAgain();
    void forgetLeavesAnotherInstanceAlone();
    void instanceIsForgottenBeforeItsDestructorRuns_data();
    void instanceIsForgottenBeforeItsDestructorRuns();
};

void TestSingleton::parentedInstanceIsMadeOnceAcrossThreads()
{
    s_built = 0;
    // A parent must live on the creating thread, so racing threads ask without one.
    std::vector<COwned*> seen(12, nullptr);
    std::vector<std::thread> threads;
    // Each thread writes only its own element and the vector never grows, so no lock is needed. i
    // is captured by value because the loop goes on changing it.
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i]() { seen[i] = CSingleton<COwned>::Instance(nullptr); });
    for (std::thread& t : threads)
        t.join();
    QCOMPARE(s_built.load(), 1);
    for (COwned* p : seen)
        QCOMPARE(p, seen.front());
    // No parent owns the object, so it is deleted here, once, although all 12 entries point to it.
    delete seen.front();
    QCOMPARE(CSingleton<COwned>::Existing(), static_cast<COwned*>(nullptr));
}

void TestSingleton::destroyedInstanceIsForgottenAndMadeAgain()
{
    s_built = 0;
    // Turns null by itself when the object dies, so it can be checked after the block without
    // touching freed memory.
    QPointer<COwned> first;
    {
        QObject owner;
        first = CSingleton<COwned>::Instance(&owner);
        QVERIFY(first);
        QCOMPARE(CSingleton<COwned>::Existing(), first.data());
    }
    // The owner deleted the instance: the slot must not hand out the dead pointer.
    QVERIFY(first.isNull());
    QCOMPARE(CSingleton<COwned>::Existing(), static_cast<COwned*>(nullptr));
    QObject secondOwner;
    COwned* second = CSingleton<COwned>::Instance(&secondOwner);
    QVERIFY(second != nullptr);
    QCOMPARE(second->parent(), &secondOwner);
    QCOMPARE(CSingleton<COwned>::Instance(nullptr), second);
    delete second;
    QCOMPARE(CSingleton<COwned>::Existing(), static_cast<COwned*>(nullptr));
}

void TestSingleton::forgetLeavesAnotherInstanceAlone()
{
    QObject owner;
    COwned* current = CSingleton<COwned>::Instance(&owner);
    // Built directly and not through CSingleton, so the slot does not hold it.
    COwned stranger(nullptr);
    CSingleton<COwned>::Forget(&stranger);
    QCOMPARE(CSingleton<COwned>::Existing(), current);
}

void TestSingleton::instanceIsForgottenBeforeItsDestructorRuns_data()
{
    QTest::addColumn<bool>("byParent");
    QTest::newRow("deleted by its parent") << true;
    QTest::newRow("deleted directly") << false;
}

void TestSingleton::instanceIsForgottenBeforeItsDestructorRuns()
{
    QFETCH(bool, byParent);
    auto* owner = new QObject;
    CWatchful* instance = CSingleton<CWatchful>::Instance(owner);
    QCOMPARE(CSingleton<CWatchful>::Existing(), instance);
    // Primed with a non-null value: finding null later proves that the destructor ran and saw an
    // empty slot.
    CWatchful::s_seenInDestructor = instance;
    if (byParent)
        delete owner;
    else
        delete instance;
    // A half-destroyed object must never be handed out, not even while ~T runs.
    QCOMPARE(CWatchful::s_seenInDestructor, static_cast<CWatchful*>(nullptr));
    QCOMPARE(CSingleton<CWatchful>::Existing(), static_cast<CWatchful*>(nullptr));
    // The deleted instance has removed itself from its parent's children, so this does not delete
    // it twice.
    if (!byParent)
        delete owner;
}

QTEST_GUILESS_MAIN(TestSingleton)
#include "tst_singleton.moc"
