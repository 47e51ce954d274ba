#include "repository/query/querylang.h"

#include <algorithm>
#include <cstdio>

#include "morlib/swcharstring.h"
#include "repository/query/queryparser.h"
#include "repository/query/querysql.h"
#include "repository/query/rights.h"
#include "repository/query/viewsets.h"

namespace repository {

using querysql::SqlValue;
using namespace queryparse;

struct CompiledQuery {
    std::string selectSql;  // parameters 1..n, then the row limit
    std::string countSql;   // parameters 1..n
    std::vector<SqlValue> params;
    bool isCount = false;
    sqlite3_int64 limit = 0;  // TOP, or -1
    std::u16string countedProperty;
    std::vector<std::u16string> selected;
};

namespace {

// Parameters bound first, in this order, so that every statement can refer to them.
constexpr const char* kTablesParam = "?1";  // the tables asked for: bit k for table kind k
constexpr const char* kAdminParam = "?2";
constexpr const char* kUserParam = "?3";
constexpr const char* kPrincipalsParam = "?4";
constexpr const char* kTableListParam = "?5";  // the same tables as a JSON array
constexpr int kFixedParams = 5;

struct Column {
    const char16_t* property;
    const char* column;
    bool numeric;
};
constexpr Column kColumns[] = {
    {u"QO_ID", "id", true},          {u"QO_PARENTID", "parent_id", true}, {u"QO_OWNERID", "owner_id", true},
    {u"QO_INSTANCE", "instance", true}, {u"QO_UPDATE_TS", "update_ts", true}, {u"QO_PROGID", "progid", false},
    {u"QO_NAME", "title", false},    {u"QO_DESCRIPTION", "description", false}, {u"QO_KIND", "kind", false},
    {u"QO_CUID", "cuid", false},
};

const Column* ColumnOf(const std::u16string& property) {
    for (const Column& c : kColumns)
        if (property == c.property) return &c;
    return nullptr;
}

const char* SqlOperator(CompareOp op) {
    switch (op) {
    case CompareOp::Equal: return "=";
    case CompareOp::NotEqual: return "<>";
    case CompareOp::Less: return "<";
    case CompareOp::Greater: return ">";
    case CompareOp::LessEqual: return "<=";
    case CompareOp::GreaterEqual: return ">=";
    }
    return "=";
}

// The literal as a number property compares with it: no value when it does not read as one.
SqlValue NumberValue(const Literal& literal) {
    if (!literal.isNumber) return std::monostate{};
    if (literal.isInteger) return sqlite3_int64(literal.integer);
    return literal.real;
}

std::string TextValue(const Literal& literal) { return MorLib400::Utf16ToUtf8(literal.text); }

std::string NumbersJson(const std::vector<Literal>& list) {
    std::string json = "[";
    for (const Literal& literal : list) {
        if (!literal.isNumber) continue;
        if (json.size() > 1) json += ',';
        if (literal.isInteger) {
            json += std::to_string(literal.integer);
        } else {
            char buffer[32];
            std::snprintf(buffer, sizeof buffer, "%.17g", literal.real);
            json += buffer;
        }
    }
    return json + "]";
}

std::string TextsJson(const std::vector<Literal>& list) {
    std::string json = "[";
    for (const Literal& literal : list) {
        if (json.size() > 1) json += ',';
        querysql::AppendJsonString(json, TextValue(literal));
    }
    return json + "]";
}

class Translator {
public:
    explicit Translator(CompiledQuery& out) : m_out(out) {
        m_out.params.resize(kFixedParams);
    }

    // The query's own condition ("" when it has none), then " AND ".
    std::string ConditionAnd(const Query& query, const std::string& alias) {
        return query.where ? Condition(*query.where, alias) + " AND " : std::string();
    }

    // The object is in one of the tables asked for.
    static std::string InTables(const std::string& a) {
        return std::string("((") + kTablesParam + " >> (" + a + ".view_key & " + std::to_string(kViewKeyKinds - 1) +
               ")) & 1)";
    }

    // The view keys the user's principals may see in the tables asked for (a list subquery that
    // a statement evaluates once).
    static std::string ViewKeys() {
        std::string keys(1, '(');
        keys += ViewKeysSql(kTableListParam, kPrincipalsParam);
        return keys += ')';
    }

    // Whether the object is in a table asked for and the user may see it: right 3 granted on it or
    // above it (its view set), its owner, or an administrator.
    static std::string Visible(const std::string& a) {
        return "(" + a + ".view_key IN " + ViewKeys() + " OR ((" + kAdminParam + " OR " + a + ".owner_id = " +
               kUserParam + ") AND " + InTables(a) + "))";
    }

    std::string OrderBy(const Query& query, const std::string& alias) {
        std::string sql = " ORDER BY ";
        for (const OrderKey& key : query.order) {
            sql += Value(key.property, alias);
            sql += key.descending ? " DESC, " : ", ";
        }
        return sql + alias + ".id";
    }

    std::string Param(SqlValue value) {
        m_out.params.push_back(std::move(value));
        std::string name = "?";
        name += std::to_string(m_out.params.size());
        return name;
    }

private:
    // Whether the user may see the object, whatever table it is in.
    static std::string VisibleInAnyTable(const std::string& a) {
        return std::string("(") + kAdminParam + " OR " + a + ".owner_id = " + kUserParam + " OR " + a +
               ".view_set IN (" + ViewSetsSql(kPrincipalsParam) + "))";
    }

    // The value of a property for ORDER BY: a column, or the stored scalar (missing: NULL).
    std::string Value(const std::u16string& property, const std::string& a) {
        if (const Column* column = ColumnOf(property))
            return a + "." + column->column + (column->numeric ? "" : " COLLATE QOTEXT");
        const std::string p = Alias("p");
        return "(SELECT " + p + ".v FROM props " + p + " WHERE " + p + ".object_id = " + a + ".id AND " + p +
               ".name = " + Param(MorLib400::Utf16ToUtf8(property)) + ") COLLATE QOTEXT";
    }

    std::string Condition(const queryparse::Condition& c, const std::string& a) {
        switch (c.kind) {
        case Condition::Kind::Or: {
            // A keyset condition, `k1 > v1 OR (k1 = v1 AND k2 >= v2)` and its longer forms, as
            // one row value comparison `(k1, k2) >= (v1, v2)`: the same answer (the first pair
            // that differs decides; a NULL before it leaves the answer unknown either way), and
            // one an index on the keys can seek to.
            std::vector<const queryparse::Condition*> keys;
            CompareOp op = CompareOp::Equal;
            if (Keyset(c, keys, op) && keys.size() > 1) return RowCompare(keys, op, a);
            return Joined(c.children, 0, c.children.size(), " OR ", a);
        }
        case Condition::Kind::And:
            return Joined(c.children, 0, c.children.size(), c.kind == Condition::Kind::And ? " AND " : " OR ", a);
        case Condition::Kind::Compare: return Compare(c, a);
        case Condition::Kind::Like: return Like(c, a);
        case Condition::Kind::In: return In(c, a);
        case Condition::Kind::Ancestor:
            return a + ".id IN (SELECT object_id FROM ancestry WHERE ancestor_id IN (SELECT value FROM json_each(" +
                   Param(NumbersJson(c.list)) + ")) AND depth > 0)";
        case Condition::Kind::Parents: {
            const std::string r = Alias("r"), child = Alias("c");
            std::string sql = a + ".id IN (SELECT " + r + ".parent_id FROM relations " + r + " JOIN objects " + child +
                              " ON " + child + ".id = " + r + ".child_id WHERE " + r + ".relation = " +
                              Param(MorLib400::Utf16ToUtf8(c.relation));
            sql += " AND " + Condition(c.children.front(), child);
            return sql + " AND " + VisibleInAnyTable(child) + ")";
        }
        }
        return "0";
    }

    // Operands joined as a balanced tree, so long AND/OR chains stay within SQLite's depth.
    std::string Joined(const std::vector<queryparse::Condition>& list, size_t from, size_t to, const char* joint,
                       const std::string& a) {
        if (to - from == 1) return Condition(list[from], a);
        const size_t middle = from + (to - from) / 2;
        std::string left = Joined(list, from, middle, joint, a);
        return "(" + left + joint + Joined(list, middle, to, joint, a) + ")";
    }

    // A comparison of a column in order (<, >, <=, >=).
    static bool OrderedColumnCompare(const queryparse::Condition& c) {
        return c.kind == Condition::Kind::Compare && ColumnOf(c.property) && c.op != CompareOp::Equal &&
               c.op != CompareOp::NotEqual;
    }
    static bool Strict(CompareOp op) { return op == CompareOp::Less || op == CompareOp::Greater; }
    static bool Upward(CompareOp op) { return op == CompareOp::Greater || op == CompareOp::GreaterEqual; }
    static bool SameLiteral(const Literal& x, const Literal& y) {
        if (x.ofObject || y.ofObject)
            return x.ofObject == y.ofObject && x.objectId == y.objectId && x.objectTables == y.objectTables;
        return x.quoted == y.quoted && x.text == y.text;
    }

    // The stored value of a column of the object a sub-select names, when it is in the tables
    // the sub-select asks for and the user may see it; else NULL, which matches nothing.
    std::string ObjectColumn(const Column& column, const Literal& literal) {
        const std::string s = Alias("s");
        return "(SELECT " + s + "." + column.column + " FROM objects " + s + " WHERE " + ObjectIs(s, literal) + ")";
    }
    // The object of a sub-select, in its tables and visible to the user.
    std::string ObjectIs(const std::string& s, const Literal& literal) {
        return s + ".id = " + Param(sqlite3_int64(literal.objectId)) + " AND ((" +
               Param(sqlite3_int64(literal.objectTables)) + " >> (" + s + ".view_key & " +
               std::to_string(kViewKeyKinds - 1) + ")) & 1) AND " + VisibleInAnyTable(s);
    }
    // A value compared with a column: the literal's, or the one its sub-select reads.
    std::string ColumnValue(const Column& column, const Literal& literal) {
        if (literal.ofObject) return ObjectColumn(column, literal) + (column.numeric ? "" : " COLLATE QOTEXT");
        return column.numeric ? Param(NumberValue(literal)) : Param(TextValue(literal)) + " COLLATE QOTEXT";
    }

    // Whether c is `k > v`, or `k > v OR (k = v AND rest)` with rest such a condition in the same
    // direction, all over columns: keys gets the comparisons in order, op the last one's operator.
    static bool Keyset(const queryparse::Condition& c, std::vector<const queryparse::Condition*>& keys, CompareOp& op) {
        if (OrderedColumnCompare(c)) {
            keys.push_back(&c);
            op = c.op;
            return true;
        }
        if (c.kind != Condition::Kind::Or || c.children.size() != 2) return false;
        const queryparse::Condition& first = c.children[0];
        const queryparse::Condition& tie = c.children[1];
        if (!OrderedColumnCompare(first) || !Strict(first.op) || tie.kind != Condition::Kind::And ||
            tie.children.size() != 2)
            return false;
        const queryparse::Condition& equal = tie.children[0];
        if (equal.kind != Condition::Kind::Compare || equal.op != CompareOp::Equal || equal.property != first.property ||
            !SameLiteral(equal.literal, first.literal))
            return false;
        keys.push_back(&first);
        if (!Keyset(tie.children[1], keys, op)) return false;
        return Upward(op) == Upward(first.op);
    }

    std::string RowCompare(const std::vector<const queryparse::Condition*>& keys, CompareOp op, const std::string& a) {
        std::string left = "(", right = "(";
        for (const queryparse::Condition* key : keys) {
            const Column* column = ColumnOf(key->property);
            if (left.size() > 1) left += ", ", right += ", ";
            // The collation on the value's side: SQLite 3.40 seeks on the row value then, not when
            // the column carries it.
            left += a + "." + column->column;
            right += ColumnValue(*column, key->literal);
        }
        return left + ") " + SqlOperator(op) + " " + right + ")";
    }

    std::string Compare(const queryparse::Condition& c, const std::string& a) {
        const std::string op = SqlOperator(c.op);
        if (const Column* column = ColumnOf(c.property))
            return a + "." + column->column + " " + op + " " + ColumnValue(*column, c.literal);
        const std::string p = Alias("p");
        const std::string name = Param(MorLib400::Utf16ToUtf8(c.property));
        if (c.literal.ofObject) {
            // As stored on both sides: numbers compare as numbers, texts as texts.
            const std::string s = Alias("s"), q = Alias("q");
            return "EXISTS (SELECT 1 FROM props " + p + " WHERE " + p + ".object_id = " + a + ".id AND " + p +
                   ".name = " + name + " AND " + p + ".v " + op + " (SELECT " + q + ".v FROM objects " + s +
                   " JOIN props " + q + " ON " + q + ".object_id = " + s + ".id AND " + q + ".name = " + name +
                   " WHERE " + ObjectIs(s, c.literal) + ") COLLATE QOTEXT)";
        }
        const std::string number = Param(NumberValue(c.literal));
        const std::string text = Param(TextValue(c.literal));
        return "EXISTS (SELECT 1 FROM props " + p + " WHERE " + p + ".object_id = " + a + ".id AND " + p +
               ".name = " + name + " AND CASE WHEN typeof(" + p + ".v) IN ('integer', 'real') THEN " + p + ".v " + op +
               " " + number + " ELSE " + p + ".v " + op + " " + text + " COLLATE QOTEXT END)";
    }

    std::string Like(const queryparse::Condition& c, const std::string& a) {
        const std::string like = c.negated ? " NOT LIKE " : " LIKE ";
        if (const Column* column = ColumnOf(c.property))
            return a + "." + column->column + like + Param(TextValue(c.literal)) + " ESCAPE '\\'";
        const std::string p = Alias("p");
        const std::string name = Param(MorLib400::Utf16ToUtf8(c.property));
        return "EXISTS (SELECT 1 FROM props " + p + " WHERE " + p + ".object_id = " + a + ".id AND " + p +
               ".name = " + name + " AND " + p + ".v" + like + Param(TextValue(c.literal)) + " ESCAPE '\\')";
    }

    // x IN list / x NOT IN list; a missing value (NULL) answers false both ways.
    static std::string Member(const std::string& value, bool negated, const std::string& list) {
        const std::string in = " IN (SELECT value FROM json_each(" + list + "))";
        if (!negated) return value + in;
        return "(" + value + " IS NOT NULL AND " + value + " NOT" + in + ")";
    }

    std::string In(const queryparse::Condition& c, const std::string& a) {
        if (const Column* column = ColumnOf(c.property)) {
            const std::string list = Param(column->numeric ? NumbersJson(c.list) : TextsJson(c.list));
            return Member(a + "." + column->column, c.negated, list);
        }
        const std::string p = Alias("p");
        const std::string name = Param(MorLib400::Utf16ToUtf8(c.property));
        const std::string numbers = Param(NumbersJson(c.list));
        const std::string texts = Param(TextsJson(c.list));
        return "EXISTS (SELECT 1 FROM props " + p + " WHERE " + p + ".object_id = " + a + ".id AND " + p +
               ".name = " + name + " AND CASE WHEN typeof(" + p + ".v) IN ('integer', 'real') THEN " +
               Member(p + ".v", c.negated, numbers) + " ELSE " + Member(p + ".v", c.negated, texts) + " END)";
    }

    std::string Alias(const char* prefix) { return prefix + std::to_string(++m_aliases); }

    CompiledQuery& m_out;
    int m_aliases = 0;
};

HRESULT Compile(const std::u16string& text, CompiledQuery& compiled) {
    Query query;
    ParseError error;
    if (!Parse(text, query, error))
        return querysql::Report(error.unknownTable ? REPOSITORY_E_UNKNOWN_TABLE : REPOSITORY_E_QUERY_SYNTAX,
                                "column " + std::to_string(error.column) + ": " + error.message);
    compiled = CompiledQuery{};
    compiled.isCount = query.isCount;
    compiled.countedProperty = query.countedProperty;
    compiled.selected = query.selected;
    Translator translator(compiled);
    sqlite3_int64 tables = 0;
    for (int kind : query.tableKinds) tables |= sqlite3_int64(1) << kind;
    compiled.params[0] = tables;
    compiled.params[4] = querysql::JsonIntegers(std::vector<LONG>(query.tableKinds.begin(), query.tableKinds.end()));
    const std::string condition = translator.ConditionAnd(query, "o");
    const std::string order = query.isCount ? std::string() : translator.OrderBy(query, "o");
    // Counted in two parts that exclude each other, so that the first reads only the entries of
    // the user's view keys: what the view sets show, and what the user owns besides. The second
    // reads what the user owns, whatever the condition could seek on: a seek on the condition
    // (a folder's page beyond a name, say) would read every row it passes for the few the user
    // owns.
    const std::string count = "(SELECT COUNT(*) FROM objects o WHERE ";
    const std::string owned = "(SELECT COUNT(*) FROM objects o INDEXED BY objects_owner WHERE ";
    compiled.countSql = std::string("SELECT CASE WHEN ") + kAdminParam + " THEN " + count + condition +
                        Translator::InTables("o") + ") ELSE " + count + condition + "o.view_key IN " +
                        Translator::ViewKeys() + ") + " + owned + condition + "o.owner_id = " + kUserParam +
                        " AND " + Translator::InTables("o") + " AND o.view_key NOT IN " + Translator::ViewKeys() +
                        ") END";
    compiled.selectSql = "SELECT o.id FROM objects o WHERE " + condition + Translator::Visible("o") + order +
                         " LIMIT ?" + std::to_string(compiled.params.size() + 1);
    compiled.limit = query.hasTop ? query.top : -1;
    return S_OK;
}

// The fixed parameters of the user: every object visible when there is none.
void BindUser(CompiledQuery& compiled, const QueryUser* user) {
    compiled.params[1] = sqlite3_int64(!user || user->allRights ? 1 : 0);
    compiled.params[2] = user ? SqlValue(sqlite3_int64(user->userId)) : SqlValue();
    compiled.params[3] = querysql::JsonIntegers(user ? user->principals : std::vector<LONG>{});
}

bool BindAll(querysql::Statement& statement, const std::vector<SqlValue>& params) {
    const int count = sqlite3_bind_parameter_count(statement.get());
    for (int i = 1; i <= count && size_t(i) <= params.size(); ++i)
        if (!statement.Bind(i, params[size_t(i) - 1])) return false;
    return true;
}

}  // namespace

bool QueryResult::Selects(const std::u16string& name) const {
    auto upper = [](std::u16string s) {
        for (char16_t& c : s)
            if (c >= u'a' && c <= u'z') c = char16_t(c - u'a' + u'A');
        return s;
    };
    const std::u16string wanted = upper(name);
    return std::any_of(selected.begin(), selected.end(), [&](const std::u16string& s) { return upper(s) == wanted; });
}

HRESULT QueryResult::ResultCount(sqlite3* db, LONG& count) {
    count = 0;
    if (m_count >= 0) return count = m_count, S_OK;
    if (!m_query || !db) return querysql::Report(E_UNEXPECTED, "The query has not run");
    querysql::Statement statement(db, m_query->countSql, querysql::Prepared::Kept);
    if (!statement || !BindAll(statement, m_query->params) || statement.Step() != SQLITE_ROW)
        return querysql::SqlFailure(db, "Cannot count the query's results");
    m_count = LONG(std::min<sqlite3_int64>(statement.Int(0), 0x7FFFFFFF));
    count = m_count;
    return S_OK;
}

HRESULT TranslateQuery(const std::u16string& text, QueryTranslation& translation) {
    translation = QueryTranslation{};
    CompiledQuery compiled;
    HRESULT hr = Compile(text, compiled);
    if (FAILED(hr)) return hr;
    translation.selectSql = compiled.selectSql;
    translation.countSql = compiled.countSql;
    return S_OK;
}

HRESULT RunQuery(sqlite3* db, const std::u16string& text, const QueryUser* user, int batchLimit,
                 QueryResult& result) {
    result = QueryResult{};
    if (!db) return querysql::Report(E_INVALIDARG, "No repository database");
    auto compiled = std::make_shared<CompiledQuery>();
    HRESULT hr = Compile(text, *compiled);
    if (FAILED(hr)) return hr;
    BindUser(*compiled, user);
    const sqlite3_int64 batch = batchLimit < 1 ? kDefaultQueryBatchLimit : batchLimit;
    const sqlite3_int64 limit = compiled->limit < 0 ? batch : std::min(compiled->limit, batch);

    QueryResult answer;
    if (!compiled->isCount) {
        querysql::Statement statement(db, compiled->selectSql, querysql::Prepared::Kept);
        std::vector<SqlValue> params = compiled->params;
        params.emplace_back(limit);
        if (!statement || !BindAll(statement, params)) return querysql::SqlFailure(db, "Cannot run the query");
        int rc;
        while ((rc = statement.Step()) == SQLITE_ROW) answer.ids.push_back(LONG(statement.Int(0)));
        if (rc != SQLITE_DONE) return querysql::SqlFailure(db, "Cannot run the query");
        // An answer the limit did not cut holds every match: the last batch of a list read in
        // batches, and most answers, are not counted again.
        if (sqlite3_int64(answer.ids.size()) < limit) answer.m_count = LONG(answer.ids.size());
    }
    answer.isCount = compiled->isCount;
    answer.countedProperty = compiled->countedProperty;
    answer.selected = compiled->selected;
    answer.m_query = compiled;
    result = std::move(answer);
    return S_OK;
}

}  // namespace repository
