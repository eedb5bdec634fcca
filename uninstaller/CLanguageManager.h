#pragma once

#include <QList>
#include <QLocale>
#include <QMap>
#include <QObject>
#include <QString>

// One row of the language table: the program's name for a language (also its file's base
// name), the language as the system locale names it, and optional locale-name parts that
// pick this row among rows of the same locale language.
struct STLanguageInfo
{
    QString Name;
    QString LocaleLanguage;
    QString LocaleName; // empty, or "zh_TW,zh_HK"
};

// True when the row has no locale-name parts, or one of its non-empty parts occurs in the
// locale's name (case-sensitive).
bool MatchLocaleName(const STLanguageInfo& row, const QLocale& locale = QLocale::system());

// The text translated into the uninstaller's language (UTF-8 source text).
QString Tr(const char* source);

template <class T>
class CSingleton;

// The uninstaller's translations, keyed by the English source text, English being the
// fallback. The language is decided once at start-up and never changes afterwards.
class CLanguageManager : public QObject
{
    Q_OBJECT

public:
    static CLanguageManager& GetInstance();

    void LoadLocalConfig();
    // The language named by the install directory's setting file, else the one the locale
    // suggests; empty when neither gives one.
    QString DetectLanguage(const QString& installDir) const;
    QString DetectLanguage(const QString& installDir, const QLocale& locale) const;
    void LoadLanguage(const QString& installDir);
    void LoadLanguage(const QString& installDir, const QLocale& locale);

    QString Translate(const QString& text) const;
    QString GetLanguage() const { return m_language; }
    bool IsArabic() const { return m_language == QLatin1String("Arabic"); }

    const QList<STLanguageInfo>& LanguageTable() const { return m_table; }
    bool IsKnownLanguage(const QString& name) const;

    // The setting file is read only when it is a regular file (not through a link) no larger
    // than this; anything else counts as missing.
    static constexpr qint64 kMaxSettingBytes = 256;

private:
    friend class CSingleton<CLanguageManager>;
    CLanguageManager();

    QString m_language;
    QMap<QString, QString> m_translations;
    QList<STLanguageInfo> m_table;
};
