// The URL-table module: the only part of the program that links Qt Sql.
#include "IUrlTable.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

namespace {

// Owns the process's default Qt SQL connection from the first Open until destruction. Queries run
// only while it is open and report failure as false.
class CUrlTable final : public IUrlTable
{
public:
    ~CUrlTable() override
    {
        if (!m_bAdded)
            return;
        m_database.close();
        // The handle must be gone before its connection is removed.
        m_database = QSqlDatabase();
        QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
    }

    bool Open(const QString& path) override
    {
        // Added once per object; a later Open reuses the same connection.
        if (!m_bAdded) {
            m_database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
            m_bAdded = true;
        }
        m_database.setDatabaseName(path);
        return m_database.isOpen() || m_database.open();
    }

    bool IsOpen() const override { return m_database.isOpen(); }

    bool TableExists(const QString& name) override
    {
        if (!m_database.isOpen())
            return false;
        QSqlQuery query(m_database);
        // The name is bound, not pasted into the statement, so quotes in it stay plain text.
        if (!query.prepare(
                QStringLiteral("select count(*) from sqlite_master where type='table' and name = :TableName")))
            return false;
        query.bindValue(QStringLiteral(":TableName"), name);
        // count(*) yields a row even for no match, so a missing row means an error, not an absent
        // table.
        if (!query.exec() || !query.next())
            return false;
        return query.value(0).toInt() > 0;
    }

    bool Exec(const QString& statement) override
    {
        if (!m_database.isOpen())
            return false;
        QSqlQuery query(m_database);
        return query.exec(statement);
    }

private:
    QSqlDatabase m_database;
    bool m_bAdded = false;
};

} // namespace

// C linkage keeps the symbol's name unmangled for a lookup by name; the module keeps no pointer to
// the object it returns.
extern "C" Q_DECL_EXPORT IUrlTable* CantoraUrlTable()
{
    return new CUrlTable;
}
