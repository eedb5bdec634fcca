/*
 * Builds the start-up splash and supplies its texts in the chosen language. The constructor hands
 * a picture to QSplashScreen, then BuildLayout reads the language once and creates the labels and
 * the progress bar. GetLocalizedText finds the language's position in Languages and uses it as the
 * index into the parallel text tables. While the program starts, SetProgress moves the bar and
 * lets pending events run.
 */
#include "CProcessStartView.h"
#include "platform/FileProbe.h"

#include "CExeInfoConfig.h"
#include "CProgressBar.h"
#include "CSingleton.h"
#include "CSkin.h"
#include "CZQ_Base_File.h"
#include "ZQApplicationInfo.h"
#include "platform/AppDir.h"
#include "platform/FileProbe.h"

#include <QBrush>
#include <QColor>
#include <QCoreApplication>
#include <QDate>
#include <QDebug>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPixmap>
#include <QSpacerItem>
#include <QStringList>
#include <QVBoxLayout>

namespace {

// Shown when the skin's start picture cannot be read, so the splash still has its size.
constexpr int kFallbackWidth = 640;
constexpr int kFallbackHeight = 480;
// A language file is one word; anything larger is not one.
constexpr qint64 kMaxLanguageFileBytes = 4096;

// One entry per language, in the order of Languages(): index 6, Japanese, gives "バージョン". Entries
// that repeat, such as the two Chinese ones, must stay, because removing one would shift the
// languages after it.
const QStringList& VersionLabels()
{
    static const QStringList labels{QStringLiteral("Version"),    QStringLiteral("版本"),     QStringLiteral("版本"),
                                    QStringLiteral("Versión"),    QStringLiteral("Versione"), QStringLiteral("Version"),
                                    QStringLiteral("バージョン"), QStringLiteral("Versão"),   QStringLiteral("Versie"),
                                    QStringLiteral("Version"),    QStringLiteral("버전"),     QStringLiteral("الإصدار"),
                                    QStringLiteral("เวอร์ชัน"),     QStringLiteral("Version")};
    return labels;
}

// Same order and length as Languages(): index 9, German, gives "Laden...".
const QStringList& LoadingTexts()
{
    static const QStringList texts{
        QStringLiteral("Loading..."),    QStringLiteral("加载中..."),      QStringLiteral("載入中..."),
        QStringLiteral("Cargando..."),   QStringLiteral("Caricamento..."), QStringLiteral("Chargement en cours..."),
        QStringLiteral("読み込み中..."), QStringLiteral("Carregando..."),  QStringLiteral("Bezig met laden..."),
        QStringLiteral("Laden..."),      QStringLiteral("로드중…"),        QStringLiteral("جارى التحميل..."),
        QStringLiteral("กำลังโหลด..."),   QStringLiteral("Läser in...")};
    return texts;
}

// %1 the sign, %2 the year, %3 the brand.
const QStringList& RightsNotices()
{
    // The table is built on the first call, so the English notice keeps the translation in force
    // at that moment; a translator installed later does not change it.
    static const QStringList notices{
        QCoreApplication::translate("CProcessStartView", "Copyright %1 %2 %3. All rights reserved."),
        QStringLiteral("版权所有 %1 %2 %3。保留所有权利。"),
        QStringLiteral("版權所有 %1 %2 %3。保留所有權利。"),
        QStringLiteral("Copyright %1 %2 %3. Todos los derechos reservados."),
        QStringLiteral("Copyright %1 %2 %3. Tutti i diritti riservati."),
        QStringLiteral("Copyright %1 %2 %3. Tous droits réservés."),
        QStringLiteral("Copyright %1 %2 %3. 無断転載を禁じます。"),
        QStringLiteral("Copyright %1 %2 %3. Todos os direitos reservados."),
        QStringLiteral("Copyright %1 %2 %3. Alle rechten voorbehouden."),
        QStringLiteral("Copyright %1 %2 %3. Alle Rechte vorbehalten."),
        QStringLiteral("Copyright %1 %2 %3. 모든 권리 보유."),
        QStringLiteral("حقوق النشر %1 %2 %3. جميع الحقوق محفوظة."),
        QStringLiteral("ลิขสิทธิ์ %1 %2 %3 สงวนลิขสิทธิ์"),
        QStringLiteral("Copyright %1 %2 %3. Alla rättigheter förbehållna.")};
    return notices;
}

// A row centred between two spacers of its own.
QHBoxLayout* CentredRow(QWidget* widget)
{
    // The row has no parent yet; addLayout in BuildLayout gives it to the enclosing layout. The
    // two expanding spacers share the spare width equally.
    auto* row = new QHBoxLayout;
    row->addItem(new QSpacerItem(10, 10, QSizePolicy::Expanding, QSizePolicy::Fixed));
    row->addWidget(widget);
    row->addItem(new QSpacerItem(10, 10, QSizePolicy::Expanding, QSizePolicy::Fixed));
    return row;
}

QPixmap LoadPicture(const QString& path)
{
    // An unreadable picture arrives as a null pixmap, which would leave the splash without a size,
    // so a plain dark one takes its place.
    QPixmap picture = QPixmap::fromImage(CSkin::ReadPicture(path));
    if (picture.isNull()) {
        picture = QPixmap(kFallbackWidth, kFallbackHeight);
        picture.fill(QColor(0x1B, 0x1B, 0x24));
    }
    return picture;
}

// The executable's version without its last dotted part: "1.0.0.1" shows "1.0.0".
QString ShortVersion()
{
    const QString version = CZQ_Base_File::GetFileVersion(QCoreApplication::applicationFilePath());
    const int dot = version.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 ? version.left(dot) : version;
}

} // namespace

CProcessStartView::CProcessStartView(const QString& picturePath)
    : QSplashScreen(LoadPicture(picturePath), Qt::WindowFlags())
{
    BuildLayout();
}

CProcessStartView::CProcessStartView(QWidget* parent)
    : CProcessStartView(ZQApplicationInfo::GetSkinObject()->GetImagePath()
                        + QStringLiteral("/MainView/startBackgroud.png"))
{
    // A splash is a window of its own; GetInstance gives no parent.
    Q_UNUSED(parent)
}

CProcessStartView::~CProcessStartView() = default;

CProcessStartView* CProcessStartView::GetInstance()
{
    // The host may delete the splash; the next call then makes a new one.
    return CSingleton<CProcessStartView>::Instance<QWidget>(nullptr);
}

void CProcessStartView::BuildLayout()
{
    setCursor(Qt::BusyCursor);
    // Read once for both the texts and the alignment, so a language file changed later does not
    // affect a splash already built.
    const QString language = GetLanguage();
    const bool rightAligned = language == QLatin1String("Arabic");

    auto* logo = new QLabel(this);
    logo->setObjectName(QStringLiteral("LogoImageLbl"));
    logo->setFixedSize(72, 72);

    auto* productName = new QLabel(this);
    productName->setObjectName(QStringLiteral("productNameLbl"));
    productName->setMinimumSize(91, 127);

    auto* version = new QLabel(this);
    version->setObjectName(QStringLiteral("NormalTextLbl"));
    // Gives for example "Version : V1.0.0". Both values go into one arg call, so a percent sign in
    // the first is not taken for a placeholder.
    version->setText(QStringLiteral("%1 : V%2").arg(GetLocalizedText(TEXT_VERSION, language), ShortVersion()));

    auto* tagline = new QLabel(this);
    tagline->setObjectName(QStringLiteral("NormalTextLbl"));
    tagline->setText(QStringLiteral("Best AI Music Tools & AI Cover"));
    if (rightAligned) {
        version->setAlignment(Qt::AlignRight);
        tagline->setAlignment(Qt::AlignRight);
    }

    auto* upper = new QVBoxLayout;
    upper->addLayout(CentredRow(productName));
    upper->addSpacing(20);
    upper->addLayout(CentredRow(version));
    upper->addSpacing(20);
    upper->addLayout(CentredRow(tagline));
    upper->setAlignment(Qt::AlignHCenter);
    // These margins add to the outer ones set at the end: at least 70 + 50 = 120 on the left, 90 +
    // 40 = 130 at the top and 70 + 70 = 140 on the right.
    upper->setContentsMargins(50, 40, 70, 0);

    // SetProgress uses this pointer without a test, so the bar must exist before the constructor
    // ends. The splash owns it as its child.
    m_pProgressBar = new CProgressBar(this);
    m_pProgressBar->setObjectName(QStringLiteral("StartProgress"));
    m_pProgressBar->SetBackgroundBrush(QBrush(QColor(QStringLiteral("#FFFFFF"))));
    m_pProgressBar->SetGradientColor(QColor(QStringLiteral("#68C4FF")), QColor(QStringLiteral("#F242D4")));
    m_pProgressBar->setFixedHeight(7);
    m_pProgressBar->setTextVisible(false);
    m_pProgressBar->setRange(0, 100);
    m_pProgressBar->SetProgressValue(5);

    auto* loading = new QLabel(this);
    loading->setObjectName(QStringLiteral("loadingLbl"));
    loading->setText(GetLocalizedText(TEXT_LOADING, language));
    loading->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

    auto* lower = new QVBoxLayout;
    lower->addWidget(m_pProgressBar);
    lower->addSpacing(12);
    lower->addWidget(loading);

    // Installed on the splash itself, this layout takes ownership of the nested ones and positions
    // their widgets.
    auto* main = new QVBoxLayout(this);
    main->addLayout(upper);
    main->addSpacing(100);
    main->addLayout(lower);
    main->setContentsMargins(70, 90, 70, 40);
}

void CProcessStartView::SetProgress(int value)
{
    m_pProgressBar->SetProgressValue(value);
    // Lets the bar repaint while start-up work keeps the GUI thread from its event loop. Other
    // pending events may run here too, and GetProgress still returns the old value to them.
    QCoreApplication::processEvents();
    m_nProgress = value;
}

QString CProcessStartView::GetLanguage()
{
    QString language;
    QFile file;
    // A regular file only: opening a named pipe would wait for a writer on the GUI thread.
    if (Platform::OpenRegularFileForReading(file, Platform::ExecutableDir() + QStringLiteral("/language/language"))
        && file.size() <= kMaxLanguageFileBytes) {
        // The whole file, untrimmed; one that grew past the cap while read is not a name.
        const QByteArray content = file.read(kMaxLanguageFileBytes + 1);
        // The read asks for 4097 bytes, one over the cap, so a file that grew shows itself by its
        // size; exactly 4096 bytes still pass.
        if (content.size() <= kMaxLanguageFileBytes)
            language = QString::fromUtf8(content);
    }
    // Reached with no text when the file is missing, empty or refused. Qt returns English language
    // names, such as "German", which is the form the table uses. It names Chinese without its
    // script, so "ChineseTW" can come only from the file.
    if (language.isEmpty()) {
        language = QLocale::languageToString(QLocale::system().language());
        qDebug().noquote() << "CProcessStartView: system language" << language;
        if (language.isEmpty())
            language = QStringLiteral("English");
    }
    return language;
}

const QStringList& CProcessStartView::Languages()
{
    // The position here is the key to the three text tables; a new language needs an entry at the
    // same place in each of them.
    static const QStringList languages{
        QStringLiteral("English"), QStringLiteral("Chinese"), QStringLiteral("ChineseTW"), QStringLiteral("Spanish"),
        QStringLiteral("Italian"), QStringLiteral("French"),  QStringLiteral("Japanese"),  QStringLiteral("Portuguese"),
        QStringLiteral("Dutch"),   QStringLiteral("German"),  QStringLiteral("Korean"),    QStringLiteral("Arabic"),
        QStringLiteral("Thai"),    QStringLiteral("Swedish")};
    return languages;
}

QString CProcessStartView::GetLocalizedText(int kind, const QString& language)
{
    // The match is exact and case-sensitive: "German" gives 9, while "german" or a name followed
    // by a newline gives -1, which qMax raises to 0, the English row.
    const int index = qMax(0, Languages().indexOf(language));
    switch (kind) {
    case TEXT_VERSION: return VersionLabels().at(index);
    case TEXT_LOADING: return LoadingTexts().at(index);
    case TEXT_RIGHTS:
        // The year and the brand are looked up on each call. All three values are filled in
        // together, so a percent sign in the brand is left as it is.
        return RightsNotices().at(index).arg(
            QStringLiteral("©"), QString::number(QDate::currentDate().year()),
            CExeInfoConfig::GetInstance()->GetValue(CExeInfoConfig::INI_FILE_BRAND_NAME));
    default: return QString();
    }
}
