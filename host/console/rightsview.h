// The rights of one object as the logged-on user may see them, read through the InfoStore: the
// grants held in the object's QO_ACL and in those of the folders above it (as far as the user may
// see them), each principal by name and each right in words, and the rights the repository gives
// by rule.
#pragma once
#include <string>

#include "com/hresult.h"
#include "repository/objects/infostore.h"
#include "webrights.h"

// The right in words ("View"; an owner form "Edit (as its owner)"; one without a name "Right 8").
std::string RightInWords(LONG right);

// Fills view for the object of that ID. found is false (S_OK) when the user may not see it, as
// when there is none. A failure of the repository answers its HRESULT.
HRESULT ReadRightsView(ISInfoStore* store, LONG id, webconsole::RightsView& view, bool& found);
