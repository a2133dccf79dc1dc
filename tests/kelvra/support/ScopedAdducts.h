#pragma once

// Puts the given adduct and fragment records in the global compound database
// for one test and gives the database its own lists back afterwards.

#include <utility>
#include <vector>

#include "Adduct.h"
#include "Database.h"

class ScopedAdducts {
public:
    ScopedAdducts(std::vector<Adduct> adducts, std::vector<Adduct> fragments)
        : adducts_(std::move(adducts)), fragments_(std::move(fragments))
    {
        savedAdducts_.swap(DB.adductsDB);
        savedFragments_.swap(DB.fragmentsDB);
        for (Adduct& a : adducts_)
            DB.adductsDB.push_back(&a);
        for (Adduct& f : fragments_)
            DB.fragmentsDB.push_back(&f);
    }
    ~ScopedAdducts()
    {
        DB.adductsDB.swap(savedAdducts_);
        DB.fragmentsDB.swap(savedFragments_);
    }
    ScopedAdducts(const ScopedAdducts&) = delete;
    ScopedAdducts& operator=(const ScopedAdducts&) = delete;

private:
    std::vector<Adduct> adducts_, fragments_;
    std::vector<Adduct*> savedAdducts_, savedFragments_;
};
