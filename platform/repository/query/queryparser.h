// The query language's parser: text to a syntax tree, with the limits of the language.
// Internal to the repository; querylang.h describes the language.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "com/hresult.h"
#include "com/wintypes.h"

namespace repository::queryparse {

struct Literal {
    bool quoted = false;
    std::u16string text;     // as written inside the quotes ('' read as '), or the digits
    bool isNumber = false;   // a number literal, or a quoted one that reads as a number
    bool isInteger = false;
    int64_t integer = 0;
    double real = 0;
    // (SELECT prop FROM table {, table} WHERE QO_ID = n), prop the compared property: that
    // property of object n as stored, read by the store (none of the above is set).
    bool ofObject = false;
    int64_t objectId = 0;
    int objectTables = 0;  // bit k for table kind k
};

enum class CompareOp { Equal, NotEqual, Less, Greater, LessEqual, GreaterEqual };

struct Condition {
    enum class Kind { And, Or, Compare, Like, In, Parents, Ancestor } kind = Kind::Compare;
    std::vector<Condition> children;  // And/Or: the operands; Parents: the inner condition
    std::u16string property;          // upper case
    CompareOp op = CompareOp::Equal;
    bool negated = false;             // NOT LIKE, NOT IN
    Literal literal;                  // Compare, Like (the pattern)
    std::vector<Literal> list;        // In; Ancestor (the IDs)
    std::u16string relation;          // Parents
};

struct OrderKey {
    std::u16string property;  // upper case
    bool descending = false;
};

struct Query {
    bool hasTop = false;
    int64_t top = 0;
    bool isCount = false;
    std::u16string countedProperty;       // as written
    std::vector<std::u16string> selected;  // as written
    std::vector<int> tableKinds;          // 0 info, 1 system, 2 app; no repeats
    std::unique_ptr<Condition> where;
    std::vector<OrderKey> order;
};

struct ParseError {
    bool unknownTable = false;
    int column = 0;  // from 1, in UTF-16 units
    std::string message;
};

inline constexpr size_t kMaxQueryLength = 64 * 1024;
inline constexpr int kMaxNesting = 64;

// False with the error filled when the text is not a query of the language.
bool Parse(const std::u16string& text, Query& query, ParseError& error);

}  // namespace repository::queryparse
