#pragma once

#include "Adduct.h"
#include "Compound.h"
#include "Molecule2D.h"
#include "Pathway.h"
#include "Reaction.h"

#include <QSqlDatabase>
#include <QString>

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

// The workbench's compound database: every compound it knows (species of the
// SQLite compound/pathway file and compounds of the lists it opened), the
// adduct and fragment lists, reactions, pathways and a cache of 2-D atom
// coordinates. It owns all of these; everybody else keeps plain pointers, which
// stay valid until deleteAll.
//
// Threads: the GUI thread loads and merges while background jobs read. Every
// operation here takes the database's reader/writer lock itself. Code that
// reads the public containers or the fields of stored compounds from another
// thread holds readLock() while it does (a compound-list load may overwrite
// fields of a compound in place), or works on the copies that
// getCompoundsSubset, getKnowns and compoundsSnapshot return. Code that changes
// stored compounds while other threads may read holds writeLock().
class Database {
public:
    Database() = default;
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Adducts of ADDUCTS.csv in file order.
    std::vector<Adduct*> adductsDB;
    // Fragments of FRAGMENTS.csv in file order.
    std::vector<Adduct*> fragmentsDB;
    // Every compound; sorted by mass after each compound list.
    std::deque<Compound*> compoundsDB;
    // Reactions in order of first appearance in the reactions table.
    std::deque<Reaction*> reactionsDB;
    // Pathways in order of first appearance in the pathways table.
    std::deque<Pathway*> pathwaysDB;
    // Every atom-coordinate record handed out by getMolecularCoordinates.
    std::deque<Molecule2D*> molecules;
    // For each compound id, the first compound added with that id.
    std::map<std::string, Compound*> compoundIdMap;
    std::map<std::string, Reaction*> reactionIdMap;
    std::map<std::string, Pathway*> pathwayIdMap;
    // Atom coordinates already read, by species id.
    std::map<std::string, Molecule2D*> moleculeCache;
    // The SQLite connection "ligandDB"; invalid until connect.
    QSqlDatabase ligandDB;

    // Adds a compound, or merges it into the stored compound of the same id and
    // database name. The database takes ownership either way; a merged compound
    // is kept (unlisted) until deleteAll, so the caller's pointer stays valid.
    void addCompound(Compound* compound);
    // The compound registered for the id, or null.
    Compound* findSpeciesById(const std::string& id) const;
    // Every compound with this name and database name, in compoundsDB order.
    std::vector<Compound*> findSpeciesByName(const std::string& name, const std::string& db) const;
    // The compound of charge `polarity` nearest to a precursor/product pair
    // (both within 0.5), earlier compounds winning ties; null when none.
    Compound* findSpeciesByPrecursor(float precursorMz, float productMz, int polarity) const;
    // Every compound of database `db`, in compoundsDB order.
    std::vector<Compound*> getCompoundsSubset(const std::string& db) const;
    // The compounds of the database "KNOWNS".
    std::vector<Compound*> getKnowns() const;
    // Number of compounds of each database name.
    std::map<std::string, int> getDatabaseNames() const;
    // A consistent copy of compoundsDB.
    std::vector<Compound*> compoundsSnapshot() const;
    // Frees every record and empties every list and map.
    void deleteAll();

    // Reads a comma-separated compound list; returns the number of compounds
    // made (merged ones included), 0 when the file cannot be read.
    int loadCompoundCSVFile(const std::string& filename);
    // Appends the adducts of an ADDUCTS.csv file.
    void loadAdducts(const std::string& filename);
    // Appends the fragments of a FRAGMENTS.csv file.
    void loadFragments(const std::string& filename);

    // Opens the SQLite file as the connection "ligandDB"; false (with a message)
    // when the file is missing, unreadable or not an SQLite database.
    bool connect(const std::string& filename);
    // Reads species, reactions and pathways and writes the list sizes.
    void loadDatabase();
    // Applies the known retention times of a method to the compounds present.
    void loadRetentionTimes(const QString& method);
    // Stores a retention time of a compound for a method; false when it was not saved.
    bool setExpectedRetentionTime(Compound* compound, float rt, const QString& method);
    // The 2-D atoms of a species, read once per id and cached; never null.
    Molecule2D* getMolecularCoordinates(const QString& speciesId);
    // Reaction ids of a pathway's rows, in row order.
    std::vector<std::string> getPathwayReactionIds(const std::string& pathwayId) const;

    // Shared lock for reading the containers and stored compounds from another thread.
    std::shared_lock<std::shared_mutex> readLock() const { return std::shared_lock(mutex_); }
    // Exclusive lock for changing stored compounds while other threads read.
    std::unique_lock<std::shared_mutex> writeLock() { return std::unique_lock(mutex_); }

private:
    void addCompoundLocked(Compound* compound);
    void loadSpecies();
    void loadReactions();
    void loadPathways();
    void clearLocked();

    mutable std::shared_mutex mutex_;
    // The stored compound of each pair of id and database name, so that loading
    // a large list a second time does not scan compoundsDB for every row.
    std::map<std::pair<std::string, std::string>, Compound*> storedByIdAndDb_;
    // Owners of everything the public containers point at; merged compounds included.
    std::vector<std::unique_ptr<Compound>> ownedCompounds_;
    std::vector<std::unique_ptr<Adduct>> ownedAdducts_;
    std::vector<std::unique_ptr<Reaction>> ownedReactions_;
    std::vector<std::unique_ptr<Pathway>> ownedPathways_;
    std::vector<std::unique_ptr<Molecule2D>> ownedMolecules_;
};

// The workbench's one compound database.
extern Database DB;
