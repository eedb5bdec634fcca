#include "CBusinessComm.h"

#include "ExtensionCommon.h"

#include "platform/FileProbe.h"

#include <QFile>
#include <QXmlStreamReader>

namespace {

const char kInitProperty[] = "init_product_info";

// Tag names in key order, starting at CBusinessComm::KeyFirst.
const char* const kTags[] = {
    "ZQ_PID",
    "ZQ_APP_NAME",
    "ZQ_APP_TITLE",
    "ZQ_INFO",
    "ZQ_BRANDNAME",
    "ZQ_FEEDBACK_RECEIVE_EMAIL",
    "ZQ_WATCHDOG_RECEIVE_EMAIL",
};
static_assert(sizeof(kTags) / sizeof(kTags[0]) == CBusinessComm::KeyLast - CBusinessComm::KeyFirst + 1,
              "one tag per key");

// A product description is a few hundred bytes with one level of elements. Larger or deeper
// files are refused before they cost real memory or time.
constexpr int kMaxDepth = 64;

int KeyOfTag(const QStringRef& tag)
{
    for (int i = 0; i <= CBusinessComm::KeyLast - CBusinessComm::KeyFirst; ++i) {
        if (tag.compare(QLatin1String(kTags[i]), Qt::CaseInsensitive) == 0)
            return CBusinessComm::KeyFirst + i;
    }
    return 0;
}

} // namespace

CBusinessComm* CBusinessComm::GetInstance()
{
    // Not on CSingleton, unlike the program's services: foreign hosts load this library without
    // a QApplication and unload it at will, so the instance is a function-local static that the
    // library's own static destruction ends, and no pointer outlives the library.
    static CBusinessComm instance;
    return &instance;
}

CBusinessComm::CBusinessComm(const QString& productInfoPath, QObject* parent, qint64 maxBytes)
    : QObject(parent)
    , m_path(productInfoPath)
    , m_maxBytes(qMax<qint64>(0, maxBytes))
{}

QVariant CBusinessComm::GetData(int key)
{
    if (key < KeyFirst || key > KeyLast)
        return QVariant();
    InitProductInfo();
    return m_data.value(key);
}

void CBusinessComm::InitProductInfo()
{
    if (property(kInitProperty).toBool())
        return;

    const QString path = m_path.isEmpty() ? ZQExtension::GetProductInfoPath() : m_path;
    QFile file;
    QString why;
    // A pipe or device in the file's place would block the host for good; only a regular file
    // is opened, and only up to the cap.
    if (!Platform::OpenRegularFileForReading(file, path, &why)) {
        ZQExtension::LogError("BusinessComm", __LINE__, "CBusinessComm::InitProductInfo",
                              QStringLiteral("Cannot read file %1 %2").arg(path, why));
        return;
    }
    const QByteArray bytes = file.read(m_maxBytes + 1);
    const bool readFailed = file.error() != QFileDevice::NoError;
    file.close();
    if (readFailed) {
        ZQExtension::LogError("BusinessComm", __LINE__, "CBusinessComm::InitProductInfo",
                              QStringLiteral("Cannot read file %1 %2").arg(path, file.errorString()));
        return;
    }
    if (bytes.size() > m_maxBytes) {
        ZQExtension::LogError("BusinessComm", __LINE__, "CBusinessComm::InitProductInfo",
                              QStringLiteral("Cannot read file %1 larger than %2 bytes").arg(path).arg(m_maxBytes));
        return;
    }

    // Direct children of the root only; a later duplicate replaces the earlier one. A value is
    // all the text inside its element, child elements included. The reader keeps its own stack
    // of open elements, so deep nesting costs no recursion.
    QXmlStreamReader reader(bytes);
    QMap<int, QVariant> found;
    int depth = 0;
    int key = 0;
    QString text;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            if (++depth > kMaxDepth) {
                reader.raiseError(QStringLiteral("elements nested deeper than %1 levels").arg(kMaxDepth));
                break;
            }
            if (depth == 2) {
                key = KeyOfTag(reader.name());
                text.clear();
            }
            break;
        case QXmlStreamReader::EndElement:
            if (depth == 2 && key != 0)
                found.insert(key, text);
            if (depth == 2)
                key = 0;
            --depth;
            break;
        case QXmlStreamReader::Characters:
            if (key != 0)
                text += reader.text();
            break;
        default: break;
        }
    }
    if (reader.hasError()) {
        ZQExtension::LogError("BusinessComm", __LINE__, "CBusinessComm::InitProductInfo",
                              QStringLiteral("Parse error at line %1 column %2 %3")
                                  .arg(reader.lineNumber())
                                  .arg(reader.columnNumber())
                                  .arg(reader.errorString()));
        return;
    }
    for (auto it = found.constBegin(); it != found.constEnd(); ++it)
        m_data.insert(it.key(), it.value());
    setProperty(kInitProperty, true);
}
