// The sort order of a paged list by two keys; the keyset paging conditions of more keys are
// members of CBasicPage (BasicPage.h).
#pragma once
#include "morlib/swcharstring.h"

// " ORDER BY " key 1 (when it differs from key 2, ignoring case), then key 2; " DESC" after each
// when the order text is "DESC" (any case).
MorLib400::SWCharString BuildOrderBy2(const MorLib400::SWCharString& key1, const MorLib400::SWCharString& key2,
                                      const MorLib400::SWCharString& orderText);
