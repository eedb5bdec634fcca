#include "CBusinessComm.h"

#include "ExtensionCommon.h"

#include <QDomDocument>
#include <QDomElement>
#include <QDomNode>
#include <QFile>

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

} // namespace

CBusinessComm* CBusinessComm::GetInstance()
{
    static CBusinessComm instance;
    return &instance;
}

CBusinessComm::CBusinessComm(const QString& productInfoPath, QObject* parent)
    : QObject(parent)
    , m_path(productInfoPath)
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
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ZQExtension::LogError("BusinessComm", __LINE__, "CBusinessComm::InitProductInfo",
                              QStringLiteral("Cannot read file %1 %2").arg(path, file.errorString()));
        return;
    }

    QDomDocument document;
    QString message;
    int line = 0;
    int column = 0;
    const bool parsed = document.setContent(&file, false, &message, &line, &column);
    file.close();
    if (!parsed) {
        ZQExtension::LogError("BusinessComm", __LINE__, "CBusinessComm::InitProductInfo",
                              QStringLiteral("Parse error at line %1 column %2 %3").arg(line).arg(column).arg(message));
        return;
    }

    // Direct children of the root only; a later duplicate replaces the earlier one.
    for (QDomNode node = document.documentElement().firstChild(); !node.isNull(); node = node.nextSibling()) {
        if (!node.isElement())
            continue;
        const QDomElement element = node.toElement();
        for (int i = 0; i <= KeyLast - KeyFirst; ++i) {
            if (element.tagName().compare(QLatin1String(kTags[i]), Qt::CaseInsensitive) == 0) {
                m_data.insert(KeyFirst + i, element.text());
                break;
            }
        }
    }
    setProperty(kInitProperty, true);
}
