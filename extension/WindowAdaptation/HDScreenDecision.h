#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

// How the process meets the screen, worked out from the start options and the screen alone
// so the rule can be checked without a display.
struct STHDScreenDecision
{
    double scale = 1.0;     // system scale, at least 1
    int availableWidth = 0; // work area times "expectedRatio"
    int availableHeight = 0;
    bool enableQtScaling = false; // Qt::AA_EnableHighDpiScaling
    bool setScaleFactor = false;  // QT_SCALE_FACTOR is set to scaleFactorText
    QString scaleFactorText;
    bool deleteFactorFile = false; // "factor.tmp" is removed first
    bool writeFactorFile = false;  // and then written with scaleFactorText
    QStringList log;               // the records the call writes, in order
};

// Start-option defaults.
struct STHDScreenOptions
{
    int windowWidth = 1280;
    int windowHeight = 960;
    double expectedRatio = 1.0;
    bool syncRatio = false;
    bool withoutQt = false;
    bool ignoreSystemFactor = false;

    static STHDScreenOptions FromMap(const QVariantMap& map);
};

// `logicalDpi` as the desktop reports it (96 is 100 %); the work area in physical pixels.
STHDScreenDecision DecideHDScreen(const STHDScreenOptions& options, double logicalDpi, int workWidth, int workHeight);

// Carries out the file part of a decision in `dir` (the host's folder, trailing separator
// optional). Returns false when "factor.tmp" had to be written and could not be.
bool ApplyFactorFile(const STHDScreenDecision& decision, const QString& dir);

// More than 2500 physical pixels wide.
bool IsHDWidth(int desktopWidth);
