#pragma once

#include <QSettings>

#include <functional>
#include <memory>

// The framework keeps its own small state (analytics client id, review prompt, account)
// in one settings store of its own, apart from the product's settings.

// What the store holds, for reading: nothing set on it is stored.
std::unique_ptr<QSettings> OpenFrameworkSettings();

// Applies `change` to the store and writes it to disk now; false when it could not be written
// (the store's file, when it was refused for reading, is left as it is).
bool StoreFrameworkSettings(const std::function<void(QSettings&)>& change);
