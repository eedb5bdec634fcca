// Loading the program's modules: a module found by name, its entry found, and clear reasons
// when either is missing. (The product's own modules, found beside the executable, are loaded by
// the tool-services and main-window tests.)
#include "platform/ModuleLoader.h"

#include <QtTest>

class TestModuleLoader : public QObject
{
    Q_OBJECT

private slots:
    void moduleAndSymbol()
    {
        QString error;
        void* module = Platform::OpenModule("libz.so.1", &error);
        QVERIFY2(module, qPrintable(error));
        QVERIFY(Platform::ModuleSymbol(module, "zlibVersion", &error));

        QVERIFY(!Platform::ModuleSymbol(module, "noSuchEntryOfThisModule", &error));
        QVERIFY2(error.contains(QLatin1String("noSuchEntryOfThisModule")), qPrintable(error));
        QVERIFY(!Platform::ModuleSymbol(nullptr, "zlibVersion", &error));
        QVERIFY(!error.isEmpty());
    }

    void missingModuleSaysWhy()
    {
        QString error;
        QVERIFY(!Platform::OpenModule("libCantoraNoSuchModule.so", &error));
        QVERIFY2(error.contains(QLatin1String("libCantoraNoSuchModule.so")), qPrintable(error));
    }
};

QTEST_GUILESS_MAIN(TestModuleLoader)
#include "tst_moduleloader.moc"
