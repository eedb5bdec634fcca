#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "platform/ScreenMetrics.h"

#include <vector>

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

// The monitor the window opens on and the part of it the window may use.
struct STPrimaryArea
{
    Platform::ScreenRect monitor; // the primary output, or the whole desktop when no output could be chosen
    Platform::ScreenRect work;    // the monitor within the work area
    int widthMM = 0;              // the monitor's physical size, 0 when unknown
    int heightMM = 0;
};

// The work area and the display size span every monitor together, so the window is sized
// against the primary output alone: the one marked primary, else the one holding the desktop's
// origin, else the first connected one. Without any usable output the whole desktop counts.
STPrimaryArea PrimaryWorkArea(const std::vector<Platform::ScreenOutput>& outputs, const Platform::ScreenRect& workArea,
                              const Platform::ScreenRect& desktop);

// `logicalDpi` as the desktop reports it (96 is 100 %); the work area in physical pixels.
STHDScreenDecision DecideHDScreen(const STHDScreenOptions& options, double logicalDpi, int workWidth, int workHeight);

// Carries out the file part of a decision in `dir` (the host's folder, trailing separator
// optional). Returns false when "factor.tmp" had to be written and could not be.
bool ApplyFactorFile(const STHDScreenDecision& decision, const QString& dir);

// More than 2500 physical pixels wide.
bool IsHDWidth(int desktopWidth);
