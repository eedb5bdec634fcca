#pragma once

#include <QSettings>

#include <memory>

// The framework keeps its own small state (analytics client id, review prompt, account)
// in one settings store of its own, apart from the product's settings.
std::unique_ptr<QSettings> OpenFrameworkSettings();

// Writes the settings to disk now; false when the store could not be written.
bool SyncFrameworkSettings(QSettings& settings);
