#pragma once

#include <QString>

// The tool services' local URL table, an SQLite file, as kept by the URL-table module
// (libCantoraUrlTable.so beside the executable). Qt Sql lives in that module only, so it is
// mapped when the table is first opened, not at start. One object holds the default database
// connection while it lives. GUI thread only.
class IUrlTable
{
public:
    virtual ~IUrlTable() = default;

    // Opens the file, creating it when missing; true when the database is open.
    virtual bool Open(const QString& path) = 0;
    virtual bool IsOpen() const = 0;
    // Whether a table of that name exists; false while closed.
    virtual bool TableExists(const QString& name) = 0;
    // Runs one statement; false on failure or while closed.
    virtual bool Exec(const QString& statement) = 0;
};

// The module's one exported function, `IUrlTable* CantoraUrlTable()`: a new table object that
// the caller deletes.
#define CANTORA_URL_TABLE_ENTRY "CantoraUrlTable"

namespace UrlTableModule {
// A new table object from the module, loaded on the first call; null (and one log line) when
// the module cannot be loaded.
IUrlTable* Create();
// True once the module is loaded (for tests).
bool IsLoaded();
} // namespace UrlTableModule
