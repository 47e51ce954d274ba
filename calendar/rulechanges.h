// How many times the rules of one days bag were changed through the plug-in: by a days collection
// over it (or a clone), by a day object that collection handed out, and so by every Calendar call
// that changes rules. Decoded rules are kept while this count stands still.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

struct IBagCollection;

using RuleChangeCount = std::atomic<uint64_t>;

// The count of the rules held by `items`, shared by everything that changes them.
std::shared_ptr<RuleChangeCount> RuleChangeCountOf(IBagCollection* items);
