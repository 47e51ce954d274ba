/*
 * Turns query text into a Query tree, reporting the first error with a column and message in
 * ParseError. Parse checks length and NUL characters, numbers each character from column 1, and
 * hands the text to a Parser. The Parser pulls tokens one at a time from a Lexer and descends
 * recursively: query clauses, tables, OR over AND over terms, then literals. The double-quoted
 * arguments of PARENTS are read by nested Parsers over the quoted content, whose columns map back
 * to the whole query. Every method returns false once the shared ParseError is filled, and every
 * caller passes that false straight up.
 */
#include "repository/query/queryparser.h"

#include <cstdlib>

#include "morlib/swcharstring.h"

namespace repository::queryparse {

namespace {

// SQLite refuses longer LIKE patterns (bytes of UTF-8).
constexpr size_t kMaxLikePatternBytes = 50000;

// A text to read with the original column of each of its characters, so that the conditions
// inside PARENTS' double quotes report columns of the whole query.
struct Source {
    std::u16string text;
    // Invariant: columns.size() == text.size() + 1, so the column of the end position can always
    // be read. For PARENTS content, the extra entry is the column of the closing quote.
    std::vector<int> columns;  // one per character, plus one for the end
};

// Minus is its own token, so a negative number is Minus then Number ("- 5" reads like "-5").
// DqString is accepted only where PARENTS expects it.
enum class Tok { Ident, Number, String, DqString, LParen, RParen, Comma, Op, Minus, End };

// For String and DqString, text is the content with doubled quotes collapsed, and column is the
// opening quote's column. inner is filled only for DqString.
struct Token {
    Tok kind = Tok::End;
    std::u16string text;  // identifier, digits, string content, operator
    int column = 0;
    Source inner;  // DqString: its content
};

// Only ASCII letters and '_' start a name. Any other letter fails as an unexpected character.
bool IsIdentStart(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_'; }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Folds ASCII only, for case-insensitive matching of keywords, tables and properties. Other
// characters stay as they are.
std::u16string Upper(std::u16string s) {
    for (char16_t& c : s)
        if (c >= u'a' && c <= u'z') c = char16_t(c - u'a' + u'A');
    return s;
}

// Holds a reference to its Source, which must outlive it.
class Lexer {
public:
    explicit Lexer(const Source& source) : m_source(source) {}

    // Returns false only on a lexing error. At the end of the text it yields an End token carrying
    // the end column.
    bool Next(Token& token, ParseError& error) {
        const std::u16string& s = m_source.text;
        while (m_pos < s.size() && (s[m_pos] == u' ' || s[m_pos] == u'\t' || s[m_pos] == u'\r' || s[m_pos] == u'\n'))
            ++m_pos;
        token = Token{};
        token.column = m_source.columns[m_pos];
        if (m_pos == s.size()) return true;
        const char16_t c = s[m_pos];
        // Letters, digits and '_' after the first character, so "QO_ID2" is one identifier.
        // Keywords are identifiers that the Parser recognises.
        if (IsIdentStart(c)) {
            size_t end = m_pos;
            while (end < s.size() && (IsIdentStart(s[end]) || IsDigit(s[end]))) ++end;
            token.kind = Tok::Ident;
            token.text = s.substr(m_pos, end - m_pos);
            m_pos = end;
            return true;
        }
        // Digits only, with no point and no sign. "1.5" lexes as "1" and then fails at '.'.
        // Fractions therefore appear only in quoted literals.
        if (IsDigit(c)) {
            size_t end = m_pos;
            while (end < s.size() && IsDigit(s[end])) ++end;
            token.kind = Tok::Number;
            token.text = s.substr(m_pos, end - m_pos);
            m_pos = end;
            return true;
        }
        // The other quote kind and line breaks are kept as content. 'it''s' gives it's. An
        // unclosed quote fails at the opening quote's column.
        if (c == u'\'' || c == u'"') {
            token.kind = c == u'\'' ? Tok::String : Tok::DqString;
            size_t i = m_pos + 1;
            for (;;) {
                if (i >= s.size()) return Fail(error, token.column, "the quoted text is not closed");
                if (s[i] == c) {
                    if (i + 1 < s.size() && s[i + 1] == c) {  // doubled: the quote itself
                        Append(token, c, i);
                        i += 2;
                        continue;
                    }
                    break;
                }
                Append(token, s[i], i);
                ++i;
            }
            // The closing quote becomes the inner end column, so an error at the end of a PARENTS
            // argument points at that quote.
            if (token.kind == Tok::DqString) token.inner.columns.push_back(m_source.columns[i]);
            m_pos = i + 1;
            return true;
        }
        auto single = [&](Tok kind) {
            token.kind = kind;
            token.text = std::u16string(1, c);
            ++m_pos;
            return true;
        };
        switch (c) {
        case u'(': return single(Tok::LParen);
        case u')': return single(Tok::RParen);
        case u',': return single(Tok::Comma);
        case u'-': return single(Tok::Minus);
        case u'=': return single(Tok::Op);
        // Forms "<=", ">=", "!=" and "<>". A '!' on its own fails. "==" lexes as two '=' operators
        // and fails later in the Parser.
        case u'<': case u'>': case u'!': {
            const char16_t next = m_pos + 1 < s.size() ? s[m_pos + 1] : u'\0';
            if (next == u'=' || (c == u'<' && next == u'>')) {
                token.kind = Tok::Op;
                token.text = s.substr(m_pos, 2);
                m_pos += 2;
                return true;
            }
            if (c == u'!') return Fail(error, token.column, "'!' must be followed by '='");
            return single(Tok::Op);
        }
        default: return Fail(error, token.column, "unexpected character");
        }
    }

    // Static so that Parse can report before any Lexer exists. It always returns false, which lets
    // callers write "return Fail(...)".
    static bool Fail(ParseError& error, int column, std::string message) {
        error.column = column;
        error.message = std::move(message);
        return false;
    }

private:
    // For a doubled quote, at is the first of the pair, so the collapsed quote maps to that
    // column.
    void Append(Token& token, char16_t c, size_t at) {
        token.text += c;
        if (token.kind == Tok::DqString) {
            token.inner.text += c;
            token.inner.columns.push_back(m_source.columns[at]);
        }
    }

    const Source& m_source;
    size_t m_pos = 0;
};

// Whether text reads as a number: [-]digits[.digits].
bool ReadNumber(const std::u16string& text, Literal& literal) {
    size_t i = 0;
    if (i < text.size() && text[i] == u'-') ++i;
    const size_t digits = i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    if (i == digits) return false;
    bool fraction = false;
    if (i < text.size() && text[i] == u'.') {
        const size_t start = ++i;
        while (i < text.size() && IsDigit(text[i])) ++i;
        if (i == start) return false;
        fraction = true;
    }
    if (i != text.size()) return false;
    // The text holds only ASCII digits, '-' and '.', so the UTF-8 bytes are the same characters
    // that strtoll and strtod expect.
    const std::string ascii = MorLib400::Utf16ToUtf8(text);
    literal.isNumber = true;
    if (!fraction) {
        // strtoll sets errno only on failure, so it is cleared first. A whole number beyond long
        // long, such as 20 digits, sets ERANGE and is kept only as real, without setting
        // isInteger.
        errno = 0;
        char* end = nullptr;
        const long long n = std::strtoll(ascii.c_str(), &end, 10);
        if (errno == 0) {
            literal.isInteger = true;
            literal.integer = n;
            literal.real = double(n);
            return true;
        }
    }
    literal.real = std::strtod(ascii.c_str(), nullptr);
    return true;
}

// Keeps one token of lookahead in m_token. Each method starts at its first token and leaves
// m_token at the first token after what it read. Start must run before any parse method.
class Parser {
public:
    Parser(const Source& source, ParseError& error) : m_lexer(source), m_error(error) {}

    bool Start() { return Advance(); }
    bool AtEnd() const { return m_token.kind == Tok::End; }
    bool ExpectEnd() { return AtEnd() || Fail("unexpected text after the end of the query"); }

    // The clauses must come in the order SELECT, TOP, COUNT or list, FROM, WHERE, ORDER BY.
    // Anything left over fails.
    bool ParseQuery(Query& query) {
        if (!ExpectKeyword(u"SELECT")) return false;
        if (IsKeyword(u"TOP")) {
            if (!Advance()) return false;
            if (m_token.kind != Tok::Number) return Fail("TOP must be followed by a whole number");
            Literal n;
            // TOP takes no Minus, so negatives fail at the check above. "TOP 2147483648" fails
            // here, and so does a number too long for long long, because it is not an integer.
            if (!ReadNumber(m_token.text, n) || !n.isInteger || n.integer > 0x7FFFFFFF)
                return Fail("TOP must lie between 0 and 2147483647");
            query.hasTop = true;
            query.top = n.integer;
            if (!Advance()) return false;
        }
        // COUNT right after SELECT or TOP is always the aggregate, so a property named COUNT
        // cannot be selected. The counted property is kept as written.
        if (IsKeyword(u"COUNT")) {
            if (!Advance() || !Expect(Tok::LParen, "'(' after COUNT")) return false;
            if (m_token.kind != Tok::Ident) return Fail("a property name must follow COUNT(");
            query.isCount = true;
            query.countedProperty = m_token.text;
            if (!Advance() || !Expect(Tok::RParen, "')'")) return false;
        } else {
            for (;;) {
                // Rejecting FROM makes "SELECT FROM t" report a missing property rather than a
                // missing FROM.
                if (m_token.kind != Tok::Ident || IsKeyword(u"FROM")) return Fail("a property name was expected");
                query.selected.push_back(m_token.text);
                if (!Advance()) return false;
                if (m_token.kind != Tok::Comma) break;
                if (!Advance()) return false;
            }
        }
        if (!ExpectKeyword(u"FROM") || !ParseTables(query.tableKinds)) return false;
        if (IsKeyword(u"WHERE")) {
            if (!Advance()) return false;
            query.where = std::make_unique<Condition>();
            if (!ParseCondition(*query.where, 0)) return false;
        }
        if (IsKeyword(u"ORDER")) {
            if (!Advance() || !ExpectKeyword(u"BY")) return false;
            for (;;) {
                if (m_token.kind != Tok::Ident) return Fail("a property name was expected");
                // Order keys are stored upper-cased and ascend unless DESC follows.
                OrderKey key{Upper(m_token.text), false};
                if (!Advance()) return false;
                if (IsKeyword(u"ASC") || IsKeyword(u"DESC")) {
                    key.descending = IsKeyword(u"DESC");
                    if (!Advance()) return false;
                }
                query.order.push_back(std::move(key));
                if (m_token.kind != Tok::Comma) break;
                if (!Advance()) return false;
            }
        }
        return ExpectEnd();
    }

    // cond := and {OR and}
    bool ParseCondition(Condition& condition, int depth) {
        Condition first;
        if (!ParseAnd(first, depth)) return false;
        if (!IsKeyword(u"OR")) return condition = std::move(first), true;
        condition = Condition{};
        condition.kind = Condition::Kind::Or;
        condition.children.push_back(std::move(first));
        while (IsKeyword(u"OR")) {
            Condition next;
            if (!Advance() || !ParseAnd(next, depth)) return false;
            condition.children.push_back(std::move(next));
        }
        return true;
    }

private:
    // table {, table}: the kinds named, each once, in the order first named.
    bool ParseTables(std::vector<int>& kinds) {
        for (;;) {
            if (m_token.kind != Tok::Ident) return Fail("a table name was expected");
            const std::u16string table = Upper(m_token.text);
            int kind = -1;
            if (table == u"VY_INFOOBJECTS") kind = 0;
            else if (table == u"VY_SYSTEMOBJECTS") kind = 1;
            else if (table == u"VY_APPOBJECTS") kind = 2;
            if (kind < 0) {
                // Marks this failure so the caller can tell an unknown table apart from a syntax
                // error.
                m_error.unknownTable = true;
                return Fail("there is no table " + MorLib400::Utf16ToUtf8(m_token.text));
            }
            bool known = false;
            for (int k : kinds) known = known || k == kind;
            if (!known) kinds.push_back(kind);
            if (!Advance()) return false;
            if (m_token.kind != Tok::Comma) return true;
            if (!Advance()) return false;
        }
    }

    // Mirrors ParseCondition with AND over terms, so AND binds tighter than OR.
    bool ParseAnd(Condition& condition, int depth) {
        Condition first;
        if (!ParseTerm(first, depth)) return false;
        if (!IsKeyword(u"AND")) return condition = std::move(first), true;
        condition = Condition{};
        condition.kind = Condition::Kind::And;
        condition.children.push_back(std::move(first));
        while (IsKeyword(u"AND")) {
            Condition next;
            if (!Advance() || !ParseTerm(next, depth)) return false;
            condition.children.push_back(std::move(next));
        }
        return true;
    }

    // A WHERE condition starts at depth 0, and each parenthesis adds one level, up to kMaxNesting.
    bool ParseTerm(Condition& term, int depth) {
        if (m_token.kind == Tok::LParen) {
            if (depth + 1 > kMaxNesting) return Fail("conditions are nested too deeply");
            if (!Advance() || !ParseCondition(term, depth + 1)) return false;
            return Expect(Tok::RParen, "')'");
        }
        if (m_token.kind != Tok::Ident) return Fail("a condition was expected");
        // Property names are stored upper-cased.
        const std::u16string name = Upper(m_token.text);
        const int nameColumn = m_token.column;
        if (!Advance()) return false;
        // PARENTS is special only when '(' follows; otherwise it is an ordinary property name.
        if (name == u"PARENTS" && m_token.kind == Tok::LParen) return ParseParents(term, depth);
        term.property = name;
        if (IsKeyword(u"NOT")) {
            term.negated = true;
            if (!Advance()) return false;
            if (!IsKeyword(u"LIKE") && !IsKeyword(u"IN")) return Fail("LIKE or IN must follow NOT");
        }
        if (IsKeyword(u"LIKE")) {
            term.kind = Condition::Kind::Like;
            if (!Advance()) return false;
            if (m_token.kind != Tok::String) return Fail("LIKE must be followed by a quoted text");
            if (!CheckPattern(m_token.text)) return false;
            term.literal.quoted = true;
            term.literal.text = m_token.text;
            return Advance();
        }
        if (IsKeyword(u"IN")) {
            term.kind = Condition::Kind::In;
            if (!Advance() || !Expect(Tok::LParen, "'(' after IN")) return false;
            // "IN ()" yields an empty list.
            if (m_token.kind != Tok::RParen) {
                for (;;) {
                    Literal literal;
                    if (!ParseLiteral(literal)) return false;
                    term.list.push_back(std::move(literal));
                    if (m_token.kind != Tok::Comma) break;
                    if (!Advance()) return false;
                }
            }
            if (!Expect(Tok::RParen, "')' or ','")) return false;
            return name != u"QO_ANCESTOR" || ToAncestor(term, nameColumn);
        }
        if (m_token.kind != Tok::Op) return Fail("a comparison was expected");
        const std::u16string op = m_token.text;
        term.kind = Condition::Kind::Compare;
        // The Lexer makes no Op other than these seven, so the last branch is ">=".
        term.op = op == u"=" ? CompareOp::Equal
                : op == u"!=" || op == u"<>" ? CompareOp::NotEqual
                : op == u"<" ? CompareOp::Less
                : op == u">" ? CompareOp::Greater
                : op == u"<=" ? CompareOp::LessEqual
                              : CompareOp::GreaterEqual;
        if (!Advance()) return false;
        // A '(' after the operator starts a sub-select. For QO_ANCESTOR it instead fails in
        // ParseLiteral.
        if (m_token.kind == Tok::LParen && name != u"QO_ANCESTOR") return ParseObjectValue(name, term.literal);
        if (!ParseLiteral(term.literal)) return false;
        if (name != u"QO_ANCESTOR") return true;
        if (term.op != CompareOp::Equal) return FailAt(nameColumn, "QO_ANCESTOR can only be compared with = or IN");
        // "QO_ANCESTOR = 7" becomes the list [7], so both the = and IN forms end as an Ancestor
        // term over list.
        term.list.push_back(term.literal);
        return ToAncestor(term, nameColumn);
    }

    // NOT IN is refused, as is any quoted or non-whole ID: "QO_ANCESTOR IN (1, '2')" fails at the
    // name's column. An empty list passes.
    bool ToAncestor(Condition& term, int column) {
        if (term.negated) return FailAt(column, "QO_ANCESTOR can only be compared with = or IN");
        for (const Literal& id : term.list)
            if (id.quoted || !id.isInteger) return FailAt(column, "QO_ANCESTOR takes whole numbers only");
        term.kind = Condition::Kind::Ancestor;
        return true;
    }

    // PARENTS("QO_NAME='relation'", "condition")
    bool ParseParents(Condition& term, int depth) {
        // PARENTS counts as one nesting level, and its condition is parsed one level deeper.
        if (depth + 1 > kMaxNesting) return Fail("conditions are nested too deeply");
        term.kind = Condition::Kind::Parents;
        if (!Advance()) return false;
        if (m_token.kind != Tok::DqString) return Fail("PARENTS takes two double-quoted conditions");
        {
            // It shares m_error, so its errors carry columns of the whole query.
            Parser relation(m_token.inner, m_error);
            if (!relation.Start()) return false;
            // The first argument must be exactly QO_NAME = 'text', with nothing after it. The
            // relation name is kept as written, with doubled quotes collapsed.
            if (!relation.IsKeyword(u"QO_NAME")) return relation.Fail("PARENTS names its relation as QO_NAME='...'");
            if (!relation.Advance()) return false;
            if (relation.m_token.kind != Tok::Op || relation.m_token.text != u"=")
                return relation.Fail("'=' was expected");
            if (!relation.Advance()) return false;
            if (relation.m_token.kind != Tok::String) return relation.Fail("a quoted relation name was expected");
            term.relation = relation.m_token.text;
            if (!relation.Advance() || !relation.ExpectEnd()) return false;
        }
        if (!Advance() || !Expect(Tok::Comma, "','")) return false;
        if (m_token.kind != Tok::DqString) return Fail("PARENTS takes two double-quoted conditions");
        {
            Parser inner(m_token.inner, m_error);
            term.children.emplace_back();
            if (!inner.Start()) return false;
            // An empty second argument fails at the column of its closing quote.
            if (inner.AtEnd()) return inner.Fail("a condition was expected");
            if (!inner.ParseCondition(term.children.back(), depth + 1) || !inner.ExpectEnd()) return false;
        }
        if (!Advance()) return false;
        return Expect(Tok::RParen, "')'");
    }

    // (SELECT property FROM table {, table} WHERE QO_ID = n): another object's value of the
    // property compared, so that a condition can name a stored value by its object's ID.
    bool ParseObjectValue(const std::u16string& property, Literal& literal) {
        if (!Advance() || !ExpectKeyword(u"SELECT")) return false;
        // property is already upper-cased, so the names match regardless of letter case.
        if (m_token.kind != Tok::Ident || Upper(m_token.text) != property)
            return Fail("the sub-select must name the property it is compared with, " +
                        MorLib400::Utf16ToUtf8(property));
        std::vector<int> tables;
        if (!Advance() || !ExpectKeyword(u"FROM") || !ParseTables(tables) || !ExpectKeyword(u"WHERE")) return false;
        if (!IsKeyword(u"QO_ID")) return Fail("the sub-select names its object as QO_ID = n");
        if (!Advance()) return false;
        if (m_token.kind != Tok::Op || m_token.text != u"=") return Fail("'=' was expected");
        if (!Advance()) return false;
        Literal id;
        // Only Number or Minus may follow, so a quoted ID fails here. ParseLiteral then makes sure
        // the ID fits long long.
        if (m_token.kind != Tok::Number && m_token.kind != Tok::Minus)
            return Fail("the sub-select names its object by a whole number");
        if (!ParseLiteral(id)) return false;
        // The literal is reset so that nothing from before remains. The tables become a bit mask:
        // VY_INFOOBJECTS, VY_APPOBJECTS gives 1 | 4 = 5.
        literal = Literal{};
        literal.ofObject = true;
        literal.objectId = id.integer;
        for (int kind : tables) literal.objectTables |= 1 << kind;
        return Expect(Tok::RParen, "')'");
    }

    bool ParseLiteral(Literal& literal) {
        // The text is kept, and the literal is also marked as a number when it reads as one ('42',
        // '-3.5'). If it does not, it stays text without error.
        if (m_token.kind == Tok::String) {
            literal.quoted = true;
            literal.text = m_token.text;
            ReadNumber(literal.text, literal);
            return Advance();
        }
        std::u16string digits;
        if (m_token.kind == Tok::Minus) {
            digits = u"-";
            if (!Advance()) return false;
            if (m_token.kind != Tok::Number) return Fail("a number must follow '-'");
        }
        if (m_token.kind != Tok::Number) return Fail("a number or a quoted text was expected");
        digits += m_token.text;
        // ReadNumber always accepts these digits, so the only failure is overflow. The text is
        // rewritten in canonical form: "-007" gives integer -7 and text "-7".
        if (!ReadNumber(digits, literal) || !literal.isInteger) return Fail("the number is too large");
        literal.text = MorLib400::Utf8ToUtf16(std::to_string(literal.integer));
        return Advance();
    }

    // A trailing escape character has nothing to make literal; a pattern SQLite refuses is
    // refused here, where the column is known.
    bool CheckPattern(const std::u16string& pattern) {
        bool escaped = false;
        for (char16_t c : pattern) escaped = !escaped && c == u'\\';
        if (escaped) return Fail("the LIKE pattern ends with an escape character");
        if (MorLib400::Utf16ToUtf8(pattern).size() > kMaxLikePatternBytes) return Fail("the LIKE pattern is too long");
        return true;
    }

    // A keyword is an identifier compared in upper case, so it matches in any letter case.
    bool IsKeyword(const char16_t* word) const { return m_token.kind == Tok::Ident && Upper(m_token.text) == word; }
    bool Advance() { return m_lexer.Next(m_token, m_error); }
    bool Expect(Tok kind, const char* what) {
        if (m_token.kind != kind) return Fail(std::string(what) + " was expected");
        return Advance();
    }
    bool ExpectKeyword(const char16_t* word) {
        if (!IsKeyword(word)) return Fail(MorLib400::Utf16ToUtf8(word) + " was expected");
        return Advance();
    }
    bool Fail(std::string message) { return FailAt(m_token.column, std::move(message)); }
    // Used to report at an earlier column, such as the property name, instead of at the current
    // token.
    bool FailAt(int column, std::string message) { return Lexer::Fail(m_error, column, std::move(message)); }

    Lexer m_lexer;
    ParseError& m_error;
    Token m_token;
};

}  // namespace

// Resets both outputs first. On failure query may hold a partial result. Columns count from 1, and
// the end of the text is size + 1.
bool Parse(const std::u16string& text, Query& query, ParseError& error) {
    query = Query{};
    error = ParseError{};
    if (text.size() > kMaxQueryLength)
        return Lexer::Fail(error, int(kMaxQueryLength) + 1, "the query is longer than 64 KiB");
    if (text.find(u'\0') != std::u16string::npos)
        return Lexer::Fail(error, int(text.find(u'\0')) + 1, "the query holds a NUL character");
    Source source;
    source.text = text;
    source.columns.resize(text.size() + 1);
    for (size_t i = 0; i <= text.size(); ++i) source.columns[i] = int(i) + 1;
    Parser parser(source, error);
    return parser.Start() && parser.ParseQuery(query);
}

}  // namespace repository::queryparse
