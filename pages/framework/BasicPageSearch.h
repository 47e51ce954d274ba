// The condition a list's search form posts; the form itself is built by
// CBasicPage::BuildSearchTable (BasicPage.h).
#pragma once
#include "morlib/swcharstring.h"

// The condition of a search: field "0" QO_NAME, "1" QO_DESCRIPTION; condition "0" "=", "1" "!=",
// "2" " LIKE ", "3" " NOT LIKE "; the text quoted (and for LIKE wrapped in %, its own wildcards
// matching literally). Empty for an empty text.
MorLib400::SWCharString BuildSearchCondition(const MorLib400::SWCharString& field,
                                             const MorLib400::SWCharString& condition,
                                             const MorLib400::SWCharString& text);
