/*
 * Loads one section of an INI file into a map at start-up and answers lookups by key id from that
 * map. QSettings does the main reading; when it splits a value at its commas, a small parser here
 * goes over the same bytes again and recovers the text as written. That parser has to agree with
 * QSettings on lines, key names and escapes, because its results are looked up under the keys
 * QSettings reports. Load resets the map, the brand index and both caches together, so they always
 * belong to the same reading.
 */
#include "CExeInfoConfig.h"
#include "platform/FileProbe.h"
#include "platform/UserSettingsFile.h"

#include "CSingleton.h"
#include "ServiceOrigins.h"
#include "platform/AppDir.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace {

// The position is the EKey number less one, so the order must follow the enum. The spelling is
// what is looked up in the file, "AUBOUT_SUPPORT_URL" included.
const char* const kKeyNames[] = {
    "APP_NAME",        "APP_BRAND",          "INI_FILE_BRAND_NAME", "INI_FILE_APP_NAME",
    "FONT_FAMILY",     "NORMAL_COLOR",       "HOVER_COLOR",         "PRESSED_COLOR",
    "DISABLE_COLOR",   "TEXT_COLOR",         "TEXT_GRADIENT_START", "TEXT_GRADIENT_END",
    "LABEL_URL_COLOR", "TABLE_SELECT_COLOR", "TABLE_HOVER_COLOR",   "MUTEX_NAME",
    "DOMAIN_URL",      "DOWNLOAD_URL",       "ABOUT_HOME_URL",      "AUBOUT_SUPPORT_URL",
};

// The maker's brands; row 0 is this product's.
const char* const kBrands[] = {"Welbrix", "WelbrixStudio", "WelbrixLab", "WelbrixPro"};

// "Blue##main colour" gives "Blue". Blanks before the mark stay, and the cut is made even where
// the "##" stood inside quotes.
QString CutRemark(const QString& text)
{
    const int pos = text.indexOf(QLatin1String("##"));
    return pos < 0 ? text : text.left(pos);
}

bool IsIniSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The characters ReadIniLine has to act on; it steps over all others.
bool IsIniSpecial(char c)
{
    return c == '\n' || c == '\r' || c == '"' || c == ';' || c == '=' || c == '\\';
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The next logical line from `pos` as QSettings finds it: quotes and a backslash carry a line
// on past a line break, ";" starts a comment outside quotes, the first "=" outside quotes
// splits key from value.
bool ReadIniLine(const QByteArray& data, int& pos, int& lineStart, int& lineLen, int& equalsPos)
{
    // The positions handed back are indexes into the whole data, not into the line.
    const int size = data.size();
    bool inQuotes = false;
    equalsPos = -1;
    lineStart = pos;
    while (lineStart < size && IsIniSpace(data.at(lineStart)))
        ++lineStart;

    int i = lineStart;
    bool done = false;
    while (i < size && !done) {
        const char ch = data.at(i);
        ++i;
        if (!IsIniSpecial(ch))
            continue;
        if (ch == '=') {
            // Only the first one splits: "a=b=c" has the key "a" and the value "b=c".
            if (!inQuotes && equalsPos == -1)
                equalsPos = i - 1;
        } else if (ch == '\n' || ch == '\r') {
            if (i == lineStart + 1) {
                ++lineStart;
            } else if (!inQuotes) {
                // The line break is given back, so it is not counted in the length; the next call
                // skips it as leading space.
                --i;
                done = true;
            }
        } else if (ch == '\\') {
            // The character after a backslash is consumed unseen, so an escaped quote does not
            // switch inQuotes and an escaped line break does not end the line. A two-character
            // line break counts as one.
            if (i < size) {
                const char next = data.at(i++);
                if (i < size) {
                    const char after = data.at(i);
                    if ((next == '\n' && after == '\r') || (next == '\r' && after == '\n'))
                        ++i;
                }
            }
        } else if (ch == '"') {
            inQuotes = !inQuotes;
        } else if (i == lineStart + 1) { // ';' opening a line: a comment line
            // The comment and the blanks after it are skipped and the line starts anew behind
            // them, so the caller never sees a comment line.
            while (i < size && data.at(i) != '\n' && data.at(i) != '\r')
                ++i;
            while (i < size && IsIniSpace(data.at(i)))
                ++i;
            lineStart = i;
        } else if (!inQuotes) { // ';' after text: the rest is a comment, read as a line of its own
            // Stepping back leaves ";" as the first character for the next call, which then takes
            // the comment branch above.
            --i;
            done = true;
        }
    }
    pos = i;
    lineLen = i - lineStart;
    // The length is zero only when the data is used up, which ends the caller's loop; empty lines
    // and comments were skipped on the way.
    return lineLen > 0;
}

// A key or section name: "%XX" and "%UXXXX" are character codes, "\" stands for "/".
QString UnescapeIniKey(const QByteArray& data, int from, int to)
{
    QString result;
    int i = from;
    while (i < to) {
        const char ch = data.at(i);
        if (ch == '\\') {
            result += QLatin1Char('/');
            ++i;
            continue;
        }
        // A "%" in the last place is plain text. This test also guarantees that the character read
        // at i + 1 lies inside the name.
        if (ch != '%' || i == to - 1) {
            result += QLatin1Char(ch);
            ++i;
            continue;
        }
        int first = i + 1;
        int digits = 2;
        if (data.at(first) == 'U') {
            ++first;
            digits = 4;
        }
        // The digits must fit before the end of the name: "%20" gives a blank, "%U0041" gives "A".
        // Otherwise the "%" stays as text and reading goes on right behind it, so "%zz" comes out
        // unchanged.
        bool ok = first + digits <= to;
        const int code = ok ? data.mid(first, digits).toInt(&ok, 16) : 0;
        if (!ok) {
            result += QLatin1Char('%');
            ++i;
            continue;
        }
        result += QChar(static_cast<ushort>(code));
        i = first + digits;
    }
    return result;
}

// A value as QSettings decodes it (quotes, escapes, blanks), except that a comma is text
// rather than a list separator.
QString UnescapeIniValueKeepingCommas(const QByteArray& data, int from, int to)
{
    static const char kEscapes[][2] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'},  {'r', '\r'}, {'t', '\t'},
                                       {'v', '\v'}, {'"', '"'},  {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
    QString result;
    bool inQuotes = false;
    // One quote anywhere in the value switches off the trimming of blanks at its end.
    bool quoted = false;
    // Blanks before this position came from escapes or quotes and are kept.
    int chopLimit = 0;
    bool chopAtEnd = true;
    int i = from;
    auto skipBlanks = [&]() {
        while (i < to && (data.at(i) == ' ' || data.at(i) == '\t'))
            ++i;
    };
    skipBlanks();
    while (i < to) {
        const char ch = data.at(i);
        if (ch == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes) {
                skipBlanks();
                chopLimit = result.size();
            }
            continue;
        }
        if (ch != '\\') {
            int j = i + 1;
            while (j < to && data.at(j) != '\\' && data.at(j) != '"')
                ++j;
            // A whole run is decoded at once so that no multi-byte UTF-8 character is split.
            // Backslash and quote are ASCII and cannot occur inside one.
            result += QString::fromUtf8(data.constData() + i, j - i);
            i = j;
            continue;
        }
        // An escape; a backslash that ends the value ends it as is.
        if (++i >= to) {
            chopAtEnd = false;
            break;
        }
        const char code = data.at(i++);
        bool known = false;
        for (const auto& escape : kEscapes) {
            if (code == escape[0]) {
                result += QLatin1Char(escape[1]);
                known = true;
                break;
            }
        }
        if (!known && (code == 'x' || (code >= '0' && code <= '7'))) {
            const bool hex = code == 'x';
            // "\x" without a hex digit behind it adds nothing, and the text that follows is read
            // as usual.
            if (hex && (i >= to || HexValue(data.at(i)) < 0)) {
                if (i >= to) {
                    chopAtEnd = false;
                    break;
                }
            } else {
                unsigned value = hex ? 0u : static_cast<unsigned>(code - '0');
                // Takes as many digits as follow, not a fixed number: "\x41" is 4 * 16 + 1 = 65,
                // "A", and "\101" reaches the same 65 by steps of eight. A letter from a to f
                // right after a hex escape is thus swallowed by it.
                while (i < to) {
                    const int digit =
                        hex ? HexValue(data.at(i)) : (data.at(i) >= '0' && data.at(i) <= '7' ? data.at(i) - '0' : -1);
                    if (digit < 0)
                        break;
                    value = (value << (hex ? 4 : 3)) + static_cast<unsigned>(digit);
                    ++i;
                }
                // Only the low 16 bits are kept, so "\x12345" gives the character 0x2345.
                result += QChar(static_cast<ushort>(value & 0xffff));
                if (i >= to) {
                    chopAtEnd = false;
                    break;
                }
            }
        } else if (!known && (code == '\n' || code == '\r')) {
            // A line continuation; its line break may be two characters.
            if (i < to && (data.at(i) == '\n' || data.at(i) == '\r') && data.at(i) != code)
                ++i;
        }
        // Protects what escapes produced from the trimming below: a tab written as "\t" stays,
        // plain blanks after it go. An unknown escape has added nothing by now, so "C:\data" is
        // read as "C:ata".
        chopLimit = result.size();
    }
    if (chopAtEnd && !quoted) {
        int end = result.size();
        while (end > chopLimit && (result.at(end - 1) == QLatin1Char(' ') || result.at(end - 1) == QLatin1Char('\t')))
            --end;
        result.truncate(end);
    }
    return result;
}

// QSettings' reading of a text value that starts with "@".
QString TextOfIniValue(const QString& text)
{
    if (!text.startsWith(QLatin1Char('@')))
        return text;
    // A doubled "@" is how a text that really starts with one is stored: "@@home" gives "@home".
    if (text.startsWith(QLatin1String("@@")))
        return text.mid(1);
    if (text == QLatin1String("@Invalid()"))
        return QString();
    if (text.endsWith(QLatin1Char(')'))) {
        // The prefix has 11 characters and the closing bracket one more, hence size - 12. Each
        // character stands for one byte, so the text goes back to bytes before it is read as
        // UTF-8.
        if (text.startsWith(QLatin1String("@ByteArray(")))
            return QString::fromUtf8(text.mid(11, text.size() - 12).toLatin1());
        if (text.startsWith(QLatin1String("@String(")))
            return text.mid(8, text.size() - 9);
    }
    return text;
}

// QSettings reads an unquoted value with a comma as a list and loses the text that was
// written; such values are read again here, by the same rules with the comma as text. A key
// given twice, in one section or in a repeated one, takes its last line, as in QSettings.
QMap<QString, QString> ReadIniGroupKeepingCommas(QByteArray data, const QString& group)
{
    QMap<QString, QString> values;
    // A byte order mark left in place would hide the "[" of a section on the first line.
    if (data.startsWith("\xef\xbb\xbf"))
        data.remove(0, 3);

    const QString prefix = group + QLatin1Char('/');
    QString section; // "" for the general section, else the name with a trailing "/"
    int pos = 0;
    int lineStart = 0;
    int lineLen = 0;
    int equalsPos = -1;
    while (ReadIniLine(data, pos, lineStart, lineLen, equalsPos)) {
        if (data.at(lineStart) == '[') {
            const int close = data.indexOf(']', lineStart);
            // Without a "]" on its own line, the section name is the rest of that line.
            const QByteArray name = (close < 0 || close >= lineStart + lineLen)
                                        ? data.mid(lineStart + 1, lineLen - 1).trimmed()
                                        : data.mid(lineStart + 1, close - lineStart - 1).trimmed();
            if (name.compare("general", Qt::CaseInsensitive) == 0)
                section.clear();
            else if (name.compare("%general", Qt::CaseInsensitive) == 0)
                section = QStringLiteral("General/");
            else
                section = UnescapeIniKey(name, 0, name.size()) + QLatin1Char('/');
            continue;
        }
        // Drops lines without "=", keys of the general section and other sections. "[INFO/Sub]"
        // passes for the group "INFO", and its key "x" is stored as "Sub/x", the name QSettings
        // gives it within the group.
        if (equalsPos < 0 || section.isEmpty() || !section.startsWith(prefix))
            continue;
        int keyEnd = equalsPos;
        while (keyEnd > lineStart && (data.at(keyEnd - 1) == ' ' || data.at(keyEnd - 1) == '\t'))
            --keyEnd;
        const QString key = section.mid(prefix.size()) + UnescapeIniKey(data, lineStart, keyEnd);
        values.insert(key, TextOfIniValue(UnescapeIniValueKeepingCommas(data, equalsPos + 1, lineStart + lineLen)));
    }
    return values;
}

} // namespace

CExeInfoConfig* CExeInfoConfig::GetInstance()
{
    return CSingleton<CExeInfoConfig>::Instance();
}

CExeInfoConfig::CExeInfoConfig()
    : m_strExeDir(GetExeDir())
{
    Load();
}

void CExeInfoConfig::Load()
{
    m_strExeDir = GetExeDir();
    m_mapValues = ReadIniGroup(QStringLiteral("INFO"), QStringLiteral("ExeInfoCfg.ini"));

    // Row 0 also stands when the brand is missing or matches no row. The loop's limit must follow
    // the length of kBrands.
    m_nBrandIndex = 0;
    const QString brand = m_mapValues.value(QStringLiteral("APP_BRAND")).toString();
    for (int i = 0; i < 4; ++i) {
        if (brand == QLatin1String(kBrands[i])) {
            m_nBrandIndex = i;
            break;
        }
    }

    // Without this reset GetValue could go on returning a text from the previous reading. Id 0 is
    // free for "nothing cached", as the ids start at 1.
    m_nCachedKeyId = 0;
    m_strCachedValue.clear();
    m_mapKeys.clear();
    for (int id = 1; id <= 20; ++id)
        m_mapKeys.insert(id, QLatin1String(kKeyNames[id - 1]));
    // Makes HasUrlFile look at the disk again.
    m_nUrlFileProbe = -1;
}

QString CExeInfoConfig::GetValue(int keyId)
{
    // Only the last key asked for is remembered, which serves repeated requests for the same one.
    if (keyId == m_nCachedKeyId)
        return m_strCachedValue;
    const QString name = m_mapKeys.value(keyId);
    // An unknown id leaves before the cache is touched, so the remembered pair stays valid.
    if (name.isEmpty())
        return QString();
    m_nCachedKeyId = keyId;
    m_strCachedValue = m_mapValues.value(name).toString();
    return m_strCachedValue;
}

QString CExeInfoConfig::GetApiBaseUrl()
{
    // A single blank, not an empty text: isEmpty() is false for it, which callers must allow for.
    if (HasUrlFile())
        return QStringLiteral(" ");
    return ServiceOrigins::Origin(ServiceOrigins::EService::AiService) + QLatin1Char('/');
}

bool CExeInfoConfig::HasUrlFile()
{
    // Tested once and kept until the next Load, so a file added or removed in between goes
    // unnoticed.
    if (m_nUrlFileProbe < 0)
        m_nUrlFileProbe = QFileInfo::exists(m_strExeDir + QStringLiteral("/URL.txt")) ? 1 : 0;
    return m_nUrlFileProbe == 1;
}

QString CExeInfoConfig::GetSkinPicturePath()
{
    return Platform::ExecutableDir() + QStringLiteral("/skin/PictureNormal");
}

QString CExeInfoConfig::GetExeDir()
{
    return Platform::ExecutableDir();
}

QMap<QString, QVariant> CExeInfoConfig::ReadIniGroup(const QString& group, const QString& fileName)
{
    QMap<QString, QVariant> result;
    const QString path = GetExeDir() + QLatin1Char('/') + fileName;
    qDebug() << "strExePath:" << path;
    // Read once, as a regular file within the cap, through a descriptor of our own; both
    // readings below use those same bytes.
    QString refused;
    QByteArray bytes;
    const std::unique_ptr<QSettings> read = Platform::ReadSettingsFile(path, Platform::kMaxSettingsFileBytes, &refused,
                                                                       Platform::SettingsLinks::Follow, &bytes);
    // Must come before the settings are used. The empty map returned here makes every GetValue
    // empty and leaves the brand index at 0.
    if (!refused.isEmpty()) {
        qWarning().noquote() << "settings not read, the settings file is" << refused;
        return result;
    }
    QSettings& settings = *read;
    // Has to precede the first access to the data, or non-ASCII values would be decoded with the
    // default codec.
    settings.setIniCodec("UTF-8");
    settings.beginGroup(group);
    const QStringList keys = settings.allKeys();
    qDebug() << "Keys:" << keys.size();
    QMap<QString, QString> withCommas;
    bool readWithCommas = false;
    for (const QString& key : keys) {
        const QVariant value = settings.value(key);
        QString text;
        // A list means an unquoted comma: "Arial, Helvetica" arrives as two entries. The second
        // parser runs at the first such value only and serves the later ones from its map.
        if (value.type() == QVariant::StringList || value.type() == QVariant::List) {
            if (!readWithCommas) {
                withCommas = ReadIniGroupKeepingCommas(bytes, group);
                readWithCommas = true;
            }
            text = withCommas.value(key);
        } else {
            text = value.toString();
        }
        // The remark is cut last, from the restored text, so a comma inside the remark does no
        // harm.
        result.insert(key, QVariant(CutRemark(text)));
    }
    settings.endGroup();
    return result;
}
