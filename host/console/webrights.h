// The rights page of the console: who may do what with one object. It shows the grants and never
// changes them (rights are granted outside the console).
#pragma once
#include <string>
#include <vector>

#include "webpages.h"

namespace webconsole {

// One principal and the rights it holds from one place, in words.
struct RightsGrant {
    std::string principal;  // its name, or what stands for one the user may not see
    std::string kind;       // "Group", "User" or empty
    std::vector<std::string> rights;
};

// The grants on one folder above the object.
struct RightsFolder {
    ObjectLink folder;
    std::vector<RightsGrant> grants;
};

struct RightsView {
    ObjectLink object;
    std::vector<RightsGrant> own;           // granted on the object itself
    std::vector<RightsFolder> inherited;    // the folders above it, nearest first
    bool foldersHidden = false;             // the chain goes on above the last folder, out of the user's sight
    std::vector<RightsGrant> byRule;        // held whatever is granted (administrators, the owner)
};

// The page: the object's own grants, those of each folder above it, and the rights held by rule.
// Framed, it is the content of the object's Rights tab and has no header bar of its own.
std::string RightsPage(const PageFrame& frame, const RightsView& view, bool framed);

}  // namespace webconsole
