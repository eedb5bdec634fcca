#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <functional>

// The exports of ZQBaseExtension, by name. Host and library share Qt types across the
// boundary, so both must be built against the same Qt 5.
#define ZQ_EXTENSION_EXPORT extern "C" __attribute__((visibility("default")))

// Adapts the process to the screen before the application object exists. `options` is the
// start-options map (must not be null); the library reads it only during the call.
ZQ_EXTENSION_EXPORT void EnableHDScreenSupport(const QVariantMap* options);
ZQ_EXTENSION_EXPORT bool GetAppVersion(QString* version, const QString& filePath);
ZQ_EXTENSION_EXPORT bool GetBusinessData(QVariant* value, int key);
ZQ_EXTENSION_EXPORT bool GetSystemVersion(QString* version);
ZQ_EXTENSION_EXPORT bool IsHDScreen();
ZQ_EXTENSION_EXPORT void ModifyStyleSheet(const QString& group, const QStringList& styleSheetPaths);
ZQ_EXTENSION_EXPORT void SetModifyFunc(std::function<void(const QString&)> func);

// Signatures as the host resolves them.
using PFN_EnableHDScreenSupport = void (*)(const QVariantMap*);
using PFN_IsHDScreen = bool (*)();
