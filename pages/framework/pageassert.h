// Page assertions: a check that failed is reported, naming the file and line that raised it, and
// the page goes on. Use: `if (!ok) PageAssert(__LINE__, "ok", detail);` (the detail may be left out).
#pragma once
#include "sourceline.h"

// Reports the failed check `condition` (and its detail, when given) at `line` when assertions are
// wanted for that file (ShouldAssert, then SAssert); execution goes on.
void PageAssert(SourceLine line, const char* condition, const char* detail = nullptr);
