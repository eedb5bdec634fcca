#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

// Rewrites the font block of a host's style sheets from "StyleSheetConfig.ini" beside the
// host, or hands the group to the host's own function instead.
class CStyleConfigManager : public QObject
{
public:
    using ModifyFunc = std::function<void(const QString&)>;

    static CStyleConfigManager* GetInstance();

    // An empty path uses "StyleSheetConfig.ini" beside the host executable; tests give their own.
    explicit CStyleConfigManager(const QString& configPath = QString(), QObject* parent = nullptr);

    // An empty function removes the override.
    void SetModifyFunc(ModifyFunc func);
    void ModifyStyleSheet(const QString& group, const QStringList& styleSheetPaths);

    // The sheet with the bytes between the first begin marker and the first end marker
    // replaced by block; when the end marker comes first, block goes right after the begin
    // marker. False when a marker is missing.
    static bool ReplaceFontBlock(const QByteArray& sheet, const QByteArray& block, QByteArray* result);

    // Replaces the file at path with content atomically, keeping its mode bits and, for a
    // symbolic link, the link. False, with the file unchanged, when it cannot be written.
    static bool ReplaceFileContent(const QString& path, const QByteArray& content);

private:
    QString ConfigPath() const;

    QString m_configPath;
    ModifyFunc m_modifyFunc;
};
