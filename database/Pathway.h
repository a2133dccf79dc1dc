#pragma once

#include <string>
#include <vector>

class Reaction;

// One pathway of the compound/pathway database: its reactions in row order.
class Pathway {
public:
    std::string id;
    std::string name;
    std::vector<Reaction*> reactions;
};
