// The repository's query language, translated to parameterised SQL over the query copy
// (queryschema.h).
//
//   SELECT [TOP n] (prop {, prop} | COUNT(prop)) FROM table {, table} [WHERE cond]
//          [ORDER BY prop [ASC|DESC] {, prop [ASC|DESC]}]
//   table: VY_INFOOBJECTS | VY_SYSTEMOBJECTS | VY_APPOBJECTS (several: their union)
//   cond:  terms joined by AND / OR, in parentheses at will; a term is prop op literal
//          (= != <> < > <= >=), prop [NOT] LIKE 'text', prop [NOT] IN (literals),
//          PARENTS("QO_NAME='relation'", "condition"), QO_ANCESTOR = n / IN (n, ...)
//   literal: [-]digits or 'text' with '' for a quote; in a comparison also
//            (SELECT prop FROM table {, table} WHERE QO_ID = n), prop the compared property
// Keywords, table and property names ignore letter case; query text up to 64 KiB, parentheses
// nested up to 64 deep, TOP 0..2^31-1.
//
// Semantics: a number property compares numerically with a number literal and with a quoted
// literal that reads as a number ('42'); a quoted literal that does not matches no number
// property; a text property compares as text (a number literal by its decimal text). A missing
// property makes its term false, also under !=, NOT LIKE and NOT IN. Texts compare and sort by
// QOTEXT (ASCII case folded, ties by code point). LIKE: % any run, _ one character, ASCII case
// ignored, \ makes the next character literal. IN () matches nothing. A sub-select's value is
// object n's as stored (a text of any length and content; a number as a number), when the object
// is in its tables and the user may see it; otherwise there is none and the term is false: a list
// pages from an object by its ID, no stored text in the query's text. Results come in ORDER BY
// order with ascending QO_ID as the last key (the whole order without ORDER BY); missing values
// sort first. Only objects the user may see (right 3) are matched or counted.
//
// No literal and no property name ever becomes part of the SQL text: every one is bound as a
// parameter, so two queries that differ only in their values give the same SQL text.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "com/wintypes.h"
#include "repository/repositoryerrors.h"  // REPOSITORY_E_QUERY_SYNTAX, REPOSITORY_E_UNKNOWN_TABLE

struct sqlite3;

namespace repository {

struct QueryUser;
struct CompiledQuery;  // the translated statements and their bound values

inline constexpr int kDefaultQueryBatchLimit = 1000;

// The answer of RunQuery.
class QueryResult {
public:
    // The matching object IDs in order, at most min(TOP, batch limit) of them; empty for COUNT.
    std::vector<LONG> ids;
    // SELECT COUNT(prop): countedProperty is prop as written (the caller answers one object
    // whose QO_AGGREGATE_COUNT bag holds QO_ID = ResultCount()).
    bool isCount = false;
    std::u16string countedProperty;
    // The selected property names as written, in order (empty for COUNT).
    std::vector<std::u16string> selected;

    // Whether name (letter case ignored) was selected, e.g. QO_PATH.
    bool Selects(const std::u16string& name) const;
    // Every object the query matches (visible to the user), ignoring TOP and the batch limit.
    // When neither cut the answer, that is the number of IDs; otherwise counted on the first
    // call, on db (the calling thread's connection to the store RunQuery read). Later calls answer
    // the same number.
    HRESULT ResultCount(sqlite3* db, LONG& count);

private:
    friend HRESULT RunQuery(sqlite3*, const std::u16string&, const QueryUser*, int, QueryResult&);
    std::shared_ptr<const CompiledQuery> m_query;
    LONG m_count = -1;
};

// Parses, translates and runs the query as user (null: no right checks, every object visible).
// batchLimit caps the IDs returned (< 1: kDefaultQueryBatchLimit). Failures:
// REPOSITORY_E_QUERY_SYNTAX with error information "column N: ..." (N counted from 1 in UTF-16
// units of text), REPOSITORY_E_UNKNOWN_TABLE, E_FAIL for a database failure.
HRESULT RunQuery(sqlite3* db, const std::u16string& text, const QueryUser* user, int batchLimit,
                 QueryResult& result);

// The SQL a query translates to (for tests and diagnostics); fails as RunQuery does.
struct QueryTranslation {
    std::string selectSql;  // the ordered, limited ID query
    std::string countSql;   // the result count
};
HRESULT TranslateQuery(const std::u16string& text, QueryTranslation& translation);

}  // namespace repository
