#pragma once

// Ligand-database fixtures of the pathway map's tests.

#include "TestPaths.h"

#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <filesystem>
#include <sstream>
#include <string>

namespace pathwaytest {

// The CREATE statements of our shipped database script: the fixtures get the
// very schema the program reads and writes.
inline std::string shippedSchema()
{
    std::istringstream script(kelvratest::readFile(kelvratest::projectData() / "ligand.sql"));
    std::string schema, line;
    while (std::getline(script, line))
        if (line.rfind("CREATE ", 0) == 0)
            schema += line + "\n";
    return schema;
}

// Runs each statement on a connection of its own; a statement may hold ';'
// only when it is passed alone (triggers).
inline void runSql(const std::filesystem::path& file, const QStringList& statements)
{
    const QString name = QStringLiteral("pathway-fixture");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(QString::fromStdString(file.string()));
        ASSERT_TRUE(db.open());
        // One transaction: one write of the file instead of one per row
        ASSERT_TRUE(db.transaction());
        QSqlQuery query(db);
        for (const QString& statement : statements) {
            if (statement.trimmed().isEmpty())
                continue;
            ASSERT_TRUE(query.exec(statement)) << statement.toStdString() << ": " << query.lastError().text().toStdString();
        }
        ASSERT_TRUE(db.commit());
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

}  // namespace pathwaytest
