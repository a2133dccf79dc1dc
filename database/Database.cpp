/*
 * Keeps compounds, adducts, reactions, pathways and atom coordinates in memory, filled from text
 * lists and an SQLite connection. Owner vectors hold each record in a unique_ptr while the public
 * lists and maps hold plain pointers, so adding and clearing must deal with both. mutex_ guards
 * the containers and is not recursive: public operations that touch them lock it, and the private
 * helpers expect the exclusive lock to be held. The SQL calls need a successful connect first, and
 * species load before reactions and reactions before pathways, because each step looks up records
 * of the one before.
 */
#include "Database.h"

#include "Diagnostics.h"
#include "AdductFile.h"
#include "CompoundListFile.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <locale>
#include <set>
#include <sstream>
#include <utility>

Database DB;

namespace {

const char* const kConnectionName = "ligandDB";

// A failed statement goes to the debug stream; the caller carries on.
void reportFailure(const char* where, const QSqlQuery& query) {
    qDebug().noquote() << where << query.lastError().text();
}

// Prepares and runs a statement with its values bound by position.
bool run(QSqlQuery& query, const char* where, const QString& statement,
         std::initializer_list<QVariant> values = {}) {
    // Preparing comes first because values can only be bound to a prepared statement; they fill
    // the question marks from left to right. On success the caller steps through the rows with the
    // same query object.
    if (!query.prepare(statement)) {
        reportFailure(where, query);
        return false;
    }
    for (const QVariant& value : values) query.addBindValue(value);
    if (!query.exec()) {
        reportFailure(where, query);
        return false;
    }
    return true;
}

std::string text(const QSqlQuery& query, int column) {
    // An SQL NULL converts to an empty string, so callers test for empty and need no separate null
    // test.
    return query.value(column).toString().toStdString();
}

QString qtext(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

Database::~Database() { deleteAll(); }

void Database::addCompound(Compound* compound) {
    std::unique_lock lock(mutex_);
    addCompoundLocked(compound);
}

// The caller holds mutex_ exclusively; locking here again would deadlock. The compound ends in one
// of three ways: listed as new, merged into the stored one with the same id and database name, or
// ignored because it is null or already stored.
void Database::addCompoundLocked(Compound* compound) {
    if (!compound) return;
    // An id that was never registered cannot have a stored twin, so new ids skip the search
    // altogether.
    if (compoundIdMap.count(compound->id)) {
        Compound* stored = nullptr;
        auto indexed = storedByIdAndDb_.find({compound->id, compound->db});
        // The id and db fields are open to change from outside, so an index entry can be out of
        // date. It counts only while the compound still carries the values of its key.
        if (indexed != storedByIdAndDb_.end() && indexed->second->id == compound->id &&
            indexed->second->db == compound->db) {
            stored = indexed->second;
        } else {
            // not indexed (or renamed since): the id is known, so look through the list
            for (Compound* c : compoundsDB) {
                if (c->id == compound->id && c->db == compound->db) {
                    stored = c;
                    // Repairs the index, so the next lookup of this pair needs no scan.
                    storedByIdAndDb_[{c->id, c->db}] = c;
                    break;
                }
            }
        }
        if (stored) {
            // Going on would put the same pointer into a second unique_ptr, and clearing would
            // delete it twice.
            if (stored == compound) return;  // added before: nothing to merge
            // Overwriting in place keeps pointers to the stored compound valid, including those
            // held by reactions. Its own reaction links are not touched. The mass may change, so
            // the order by mass holds again only after the next sort.
            stored->id = compound->id;
            stored->name = compound->name;
            stored->formula = compound->formula;
            stored->srmId = compound->srmId;
            stored->expectedRt = compound->expectedRt;
            stored->charge = compound->charge;
            stored->mass = compound->mass;
            stored->precursorMz = compound->precursorMz;
            stored->productMz = compound->productMz;
            stored->collisionEnergy = compound->collisionEnergy;
            stored->category = compound->category;
            // Owned but not listed: the merged object stays alive for whoever holds it, and no
            // search returns it.
            ownedCompounds_.emplace_back(compound);
            return;
        }
    } else {
        // Reached for the first compound of an id only. If C1 comes from list A and then from list
        // B, both are listed, but lookup by id keeps returning the one from A.
        compoundIdMap.emplace(compound->id, compound);
    }
    ownedCompounds_.emplace_back(compound);
    compoundsDB.push_back(compound);
    storedByIdAndDb_[{compound->id, compound->db}] = compound;
}

Compound* Database::findSpeciesById(const std::string& id) const {
    std::shared_lock lock(mutex_);
    auto it = compoundIdMap.find(id);
    return it == compoundIdMap.end() ? nullptr : it->second;
}

std::vector<Compound*> Database::findSpeciesByName(const std::string& name,
                                                   const std::string& db) const {
    std::shared_lock lock(mutex_);
    std::vector<Compound*> found;
    for (Compound* compound : compoundsDB)
        if (compound->name == name && compound->db == db) found.push_back(compound);
    return found;
}

// Charge must equal the polarity exactly, and a precursor m/z of 0 counts as not set. For a query
// of 200.3/100.4, a compound at 200.0/100.0 has differences of 0.3 and 0.4, passes both limits and
// scores a distance of 0.5.
Compound* Database::findSpeciesByPrecursor(float precursorMz, float productMz, int polarity) const {
    std::shared_lock lock(mutex_);
    Compound* best = nullptr;
    float bestDistance = 3.4028235e38f;
    for (Compound* compound : compoundsDB) {
        if (compound->precursorMz == 0 || compound->charge != polarity) continue;
        const float d1 = std::fabs(compound->precursorMz - precursorMz);
        if (d1 > 0.5f) continue;
        const float d2 = std::fabs(compound->productMz - productMz);
        if (d2 > 0.5f) continue;
        const float distance = std::sqrt(d1 * d1 + d2 * d2);
        // The strict comparison lets the earlier compound win a tie.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = compound;
        }
    }
    return best;
}

std::vector<Compound*> Database::getCompoundsSubset(const std::string& db) const {
    std::shared_lock lock(mutex_);
    std::vector<Compound*> subset;
    for (Compound* compound : compoundsDB)
        if (compound->db == db) subset.push_back(compound);
    return subset;
}

std::vector<Compound*> Database::getKnowns() const { return getCompoundsSubset("KNOWNS"); }

std::map<std::string, int> Database::getDatabaseNames() const {
    std::shared_lock lock(mutex_);
    std::map<std::string, int> names;
    for (const Compound* compound : compoundsDB) ++names[compound->db];
    return names;
}

std::vector<Compound*> Database::compoundsSnapshot() const {
    std::shared_lock lock(mutex_);
    // Copies the pointers, not the compounds: the list can change afterwards without affecting the
    // copy, but field values are still shared.
    return std::vector<Compound*>(compoundsDB.begin(), compoundsDB.end());
}

void Database::deleteAll() {
    std::unique_lock lock(mutex_);
    clearLocked();
}

// Needs the exclusive lock. The plain pointers go first and the owners last, so no container
// refers to a freed record at any step. The id and database index must be emptied too, because
// addCompoundLocked dereferences what it finds there. The SQLite connection stays as it is.
void Database::clearLocked() {
    adductsDB.clear();
    fragmentsDB.clear();
    compoundsDB.clear();
    reactionsDB.clear();
    pathwaysDB.clear();
    molecules.clear();
    compoundIdMap.clear();
    reactionIdMap.clear();
    pathwayIdMap.clear();
    moleculeCache.clear();
    storedByIdAndDb_.clear();
    ownedAdducts_.clear();
    ownedCompounds_.clear();
    ownedReactions_.clear();
    ownedPathways_.clear();
    ownedMolecules_.clear();
}

int Database::loadCompoundCSVFile(const std::string& filename) {
    CompoundListReader reader;
    if (!reader.open(filename)) return 0;
    const std::string db = compoundListName(filename);

    // Parse and build outside the lock; readers are held up only for the merge.
    std::vector<Compound*> made;
    CompoundListRow row;
    while (reader.next(row)) {
        // Rows without an id would all share the empty one and be merged into a single compound.
        // The name stands in, and without a name the count of compounds made so far: after two
        // compounds the id is cmpd:2.
        if (row.id.empty())
            row.id = !row.name.empty() ? row.name : "cmpd:" + std::to_string(made.size());
        if (Compound* compound = makeListCompound(row, db, true)) made.push_back(compound);
    }
    {
        std::unique_lock lock(mutex_);
        // From here on the database owns the compounds, whether they are listed or merged.
        for (Compound* compound : made) addCompoundLocked(compound);
        // The whole list is sorted, not just the new part, since a merge may have changed the mass
        // of an older compound.
        std::stable_sort(compoundsDB.begin(), compoundsDB.end(),
                         [](const Compound* a, const Compound* b) { return a->mass < b->mass; });
    }
    diagnostics() << "Loading " << db << " " << made.size() << std::endl;
    return static_cast<int>(made.size());
}

void Database::loadAdducts(const std::string& filename) {
    // The file is read before the lock is taken, so readers wait only while the records are
    // appended.
    auto records = compoundfile::readAdducts(filename);
    std::unique_lock lock(mutex_);
    for (auto& record : records) {
        // The plain pointer has to be taken before the move, which leaves record empty.
        adductsDB.push_back(record.get());
        ownedAdducts_.push_back(std::move(record));
    }
}

void Database::loadFragments(const std::string& filename) {
    auto records = compoundfile::readFragments(filename);
    std::unique_lock lock(mutex_);
    for (auto& record : records) {
        fragmentsDB.push_back(record.get());
        // Fragments share the owner vector with the adducts; only the public lists keep them
        // apart.
        ownedAdducts_.push_back(std::move(record));
    }
}

bool Database::connect(const std::string& filename) {
    const QString path = QFile::decodeName(filename.c_str());
    const QFileInfo info(path);
    // SQLite would create a missing file; the program only reads existing ones.
    if (!info.exists() || !info.isFile() || !info.isReadable()) {
        diagnostics() << "connect(): cannot read the compound database file " << filename << std::endl;
        return false;
    }
    if (QSqlDatabase::contains(kConnectionName)) {
        // Passing false keeps Qt from opening the connection with its previous file. It is closed
        // because a new database name takes effect only at the next open.
        ligandDB = QSqlDatabase::database(kConnectionName, false);
        ligandDB.close();
    } else {
        ligandDB = QSqlDatabase::addDatabase("QSQLITE", kConnectionName);
    }
    if (!ligandDB.isValid()) {
        diagnostics() << "connect(): the SQLite driver QSQLITE is not available" << std::endl;
        return false;
    }
    ligandDB.setDatabaseName(path);
    if (!ligandDB.open()) {
        diagnostics() << "connect(): cannot open " << filename << ": "
                      << ligandDB.lastError().text().toStdString() << std::endl;
        return false;
    }
    // SQLite reads the file lazily: a file that is no database shows on the first statement.
    QSqlQuery probe(ligandDB);
    if (!probe.exec("select count(*) from sqlite_master")) {
        diagnostics() << "connect(): " << filename << " is not an SQLite database: "
                      << probe.lastError().text().toStdString() << std::endl;
        // Ends the probe statement so that it no longer uses the connection when that is closed.
        probe.finish();
        ligandDB.close();
        return false;
    }
    return true;
}

// Holds the exclusive lock across all three loaders, which do not lock themselves, so other
// threads see either none or all of the new records. The order is fixed: reactions find their
// compounds by id, and pathways find their reactions by id.
void Database::loadDatabase() {
    std::unique_lock lock(mutex_);
    loadSpecies();
    loadReactions();
    loadPathways();
    diagnostics() << "compoundsDB=" << compoundsDB.size() << " " << compoundIdMap.size() << "\n"
                  << "reactionsDB=" << reactionsDB.size() << "\n"
                  << "pathwaysDB=" << pathwaysDB.size() << "\n"
                  << "adductsDB=" << adductsDB.size() << "\n"
                  << "fragmentsDB=" << fragmentsDB.size() << "\n"
                  << std::endl;
}

// Columns are read by position, so the table must keep the order id, name, formula, charge,
// database name.
void Database::loadSpecies() {
    QSqlQuery query(ligandDB);
    if (!run(query, "loadSpecies():", "SELECT * from species")) return;
    while (query.next()) {
        Compound* compound =
            new Compound(text(query, 0), text(query, 1), text(query, 2), query.value(3).toInt());
        // Must be set before adding, because the database name is half of the key that decides on
        // a merge.
        compound->db = text(query, 4);
        addCompoundLocked(compound);
    }
}

// A reaction is spread over several rows, one per participant. Rows A/R/1, B/R/2 and C/P/1 of one
// id give a single reaction with reactants A and B, product C and the coefficients 1, 2 and 1.
void Database::loadReactions() {
    QSqlQuery query(ligandDB);
    if (!run(query, "loadReactions():", "select * from reactions")) return;
    std::map<std::string, Reaction*> made;
    std::set<std::pair<const Compound*, const Reaction*>> linked;
    while (query.next()) {
        const std::string reactionId = text(query, 0);
        const std::string speciesId = text(query, 1);
        const std::string side = text(query, 2);
        const int coefficient = query.value(3).toInt();

        // A reference to the map slot: it is null for an id seen for the first time, and assigning
        // to it below registers the reaction for the later rows. Database name and reversibility
        // therefore come from the first row.
        Reaction*& reaction = made[reactionId];
        if (!reaction) {
            auto record = std::make_unique<Reaction>();
            record->db = text(query, 5);
            record->id = reactionId;
            record->name = reactionId;
            record->reversible = query.value(4).toInt() > 0;
            reaction = record.get();
            ownedReactions_.push_back(std::move(record));
            reactionsDB.push_back(reaction);
            reactionIdMap[reactionId] = reaction;
        }

        auto found = compoundIdMap.find(speciesId);
        // The reaction is registered by now, so it stays in the list even when none of its species
        // is known.
        if (found == compoundIdMap.end()) continue;
        Compound* compound = found->second;
        // The set lets a compound that occurs in several rows of a reaction, for instance on both
        // sides, link to it just once.
        if (linked.emplace(compound, reaction).second) compound->reactions.push_back(reaction);

        if (side == "R") {
            reaction->reactants.push_back(compound);
            reaction->stoichiometry[compound] = coefficient;
        } else if (side == "P") {
            reaction->products.push_back(compound);
            reaction->stoichiometry[compound] = coefficient;
        }
    }
}

void Database::loadPathways() {
    QSqlQuery query(ligandDB);
    if (!run(query, "loadPathways():",
             "select pathway_id, pathway_name, reaction_id from pathways"))
        return;
    while (query.next()) {
        const std::string pathwayId = text(query, 0);
        const std::string pathwayName = text(query, 1);
        const std::string reactionId = text(query, 2);
        // Tested before the map is indexed, since indexing would already create an entry for the
        // skipped row.
        if (pathwayId.empty() || pathwayName.empty() || reactionId.empty()) continue;

        Pathway*& pathway = pathwayIdMap[pathwayId];
        if (!pathway) {
            auto record = std::make_unique<Pathway>();
            record->id = pathwayId;
            record->name = pathwayName;
            pathway = record.get();
            ownedPathways_.push_back(std::move(record));
            pathwaysDB.push_back(pathway);
        }
        auto reaction = reactionIdMap.find(reactionId);
        // A row with an unknown reaction still creates its pathway; only the link is left out.
        if (reaction != reactionIdMap.end()) pathway->reactions.push_back(reaction->second);
    }
}

void Database::loadRetentionTimes(const QString& method) {
    QSqlQuery query(ligandDB);
    if (!run(query, "loadRetentionTimes():",
             "select compound_id, rt from knowns_times where method = ?", {method}))
        return;
    std::unique_lock lock(mutex_);
    while (query.next()) {
        // Reaches only the compound registered for the id; one with the same id from another list
        // keeps its time. If several rows name a compound, the last one read stays.
        auto found = compoundIdMap.find(text(query, 0));
        if (found != compoundIdMap.end())
            found->second->expectedRt = static_cast<float>(query.value(1).toDouble());
    }
}

// Adds a row to knowns_times and leaves the compound's own expectedRt alone; loadRetentionTimes is
// what carries stored times back into compounds.
bool Database::setExpectedRetentionTime(Compound* compound, float rt, const QString& method) {
    if (!compound) return false;
    std::string id;
    {
        std::shared_lock lock(mutex_);
        // The id is copied under the lock, which is released before the slower database work.
        id = compound->id;
    }
    std::ostringstream line;
    // Keeps the decimal point in the message whatever the global locale is.
    line.imbue(std::locale::classic());
    line << "setExpectedRetentionTime() " << rt;
    diagnostics() << line.str() << std::endl;

    // If no transaction can be started, the insert still runs on its own, and the commit and
    // rollback steps are skipped.
    const bool inTransaction = ligandDB.transaction();
    QSqlQuery query(ligandDB);
    // The time is bound as text with four decimals: 7.25 is passed as 7.2500.
    if (!run(query, "setExpectedRetentionTime():",
             "insert into knowns_times (compound_id, method, rt) values (?,?,?)",
             {qtext(id), method, QString::number(rt, 'f', 4)})) {
        if (inTransaction) ligandDB.rollback();
        return false;
    }
    if (inTransaction && !ligandDB.commit()) {
        qDebug().noquote() << "setExpectedRetentionTime():" << ligandDB.lastError().text();
        ligandDB.rollback();
        return false;
    }
    return true;
}

// Looks in the cache under the shared lock, reads the atoms with no lock held, then stores the
// record under the exclusive lock. A species without atoms gets an empty record, which is cached
// like any other.
Molecule2D* Database::getMolecularCoordinates(const QString& speciesId) {
    const std::string key = speciesId.toStdString();
    {
        std::shared_lock lock(mutex_);
        auto cached = moleculeCache.find(key);
        if (cached != moleculeCache.end()) return cached->second;
    }
    auto molecule = std::make_unique<Molecule2D>();
    // An empty id names no species: no query (unfiltered it would read every atom).
    if (!key.empty()) {
        QSqlQuery query(ligandDB);
        if (run(query, "getMolecularCoordinates():", "select * from atoms where species_id=?",
                {speciesId})) {
            while (query.next()) {
                molecule->speciesId = query.value(0).toString();
                // One atom and one coordinate pair are added per row, so equal indexes in the two
                // vectors belong together.
                molecule->atoms.push_back(text(query, 2));
                molecule->coord.emplace_back(query.value(3).toDouble(), query.value(4).toDouble());
            }
        }
    }
    std::unique_lock lock(mutex_);
    // Another thread may have stored this id between the two locks. Its record wins, the one built
    // here is freed on return, and callers share one pointer per id.
    auto cached = moleculeCache.find(key);
    if (cached != moleculeCache.end()) return cached->second;  // filled meanwhile
    Molecule2D* record = molecule.get();
    ownedMolecules_.push_back(std::move(molecule));
    molecules.push_back(record);
    moleculeCache.emplace(key, record);
    return record;
}

// Asks the table and not the loaded pathways, so it also returns ids for which no reaction was
// loaded. A failed query gives an empty list, the same as an unknown pathway.
std::vector<std::string> Database::getPathwayReactionIds(const std::string& pathwayId) const {
    std::vector<std::string> ids;
    QSqlQuery query(ligandDB);
    if (!run(query, "getPathwayReactionIds():",
             "select reaction_id from pathways where pathway_id = ?", {qtext(pathwayId)}))
        return ids;
    while (query.next()) {
        std::string id = text(query, 0);
        if (!id.empty()) ids.push_back(std::move(id));
    }
    return ids;
}
