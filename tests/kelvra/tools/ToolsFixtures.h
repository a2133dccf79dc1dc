#pragma once

// What the compound tools' tests share: a clean compound database for each
// test, compounds made in place, and pictures of the docks.

#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Compound.h"
#include "Database.h"
#include "TestPaths.h"

namespace toolstest {

// Empties the global compound database before and after each test
class CleanDatabase : public ::testing::Test {
protected:
    void SetUp() override { DB.deleteAll(); }
    void TearDown() override { DB.deleteAll(); }
};

// Adds a compound of a database to DB and returns it
inline Compound* addCompound(const std::string& db, const std::string& id, const std::string& name,
                             const std::string& formula, int charge = 0)
{
    auto* c = new Compound(id, name, formula, charge);
    c->db = db;
    DB.addCompound(c);
    return c;
}

// Loads the project's own KNOWNS.csv into DB; false when it is missing
inline bool loadKnowns()
{
    return DB.loadCompoundCSVFile((kelvratest::projectData() / "KNOWNS.csv").string()) > 0;
}

// Grabs a widget offscreen; the picture also goes to $KELVRA_SCREENSHOT_DIR
// when that is set, so that it can be looked at
inline bool grabPicture(QWidget& widget, const QString& name)
{
    widget.show();
    const QPixmap picture = widget.grab();
    const QByteArray folder = qgetenv("KELVRA_SCREENSHOT_DIR");
    if (!folder.isEmpty())
        picture.save(QString::fromLocal8Bit(folder) + QLatin1Char('/') + name + QStringLiteral(".png"));
    return !picture.isNull() && picture.width() > 0;
}

// Reads the compound/pathway database built with the project; false when it is missing
inline bool loadLigandDb()
{
    const auto file = kelvratest::buildDir() / "ligand.db";
    if (!DB.connect(file.string()))
        return false;
    DB.loadDatabase();
    return !DB.pathwaysDB.empty();
}

}  // namespace toolstest
