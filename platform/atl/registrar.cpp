// The registrar: reads a registration script into a tree of keys and values, then writes or
// removes that tree. The whole script is parsed first so that a broken script writes nothing.
#include "atl/registrar.h"

#include <memory>
#include <optional>

#include "morlib/swcharstring.h"
#include "win32/registry.h"

using MorLib400::FoldCase;

namespace {

// Folds each code unit separately and requires equal lengths, so "hkcr" matches "HKCR" but "HKC"
// matches nothing; keywords, root names, type letters and replacement names all compare this way.
bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldCase(a[i]) != FoldCase(b[i])) return false;
    return true;
}

// ---- tokens ----------------------------------------------------------------------------------

struct Token {
    bool quoted = false;  // quoted text is always a name or a value, never a keyword
    std::u16string text;
};

// 0xFEFF counts as space, so a byte order mark at the start of a resource is skipped like a blank.
bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == 0xFEFF; }

// Words run to the next white space (so "{GUID}" is one word); quoted text runs to the next lone
// quote, with "''" standing for one quote.
bool Tokenize(std::u16string_view script, std::vector<Token>& tokens) {
    // Only an unterminated quote fails. Braces and "=" are words only when set off by space:
    // "HKCR{" is one word and later fails as a root, while 'it''s' becomes the single quoted token
    // it's.
    size_t i = 0;
    while (true) {
        while (i < script.size() && IsSpace(script[i])) ++i;
        if (i >= script.size()) return true;
        Token token;
        // A quote starts quoted text even right after a word, so abc'def' gives the word abc and
        // then the quoted text def.
        if (script[i] == u'\'') {
            token.quoted = true;
            ++i;
            while (true) {
                if (i >= script.size()) return false;  // unterminated
                if (script[i] == u'\'') {
                    if (i + 1 < script.size() && script[i + 1] == u'\'') {
                        token.text += u'\'';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                token.text += script[i++];
            }
        } else {
            while (i < script.size() && !IsSpace(script[i]) && script[i] != u'\'') token.text += script[i++];
        }
        tokens.push_back(std::move(token));
    }
}

// ---- the script as a tree ---------------------------------------------------------------------

enum class Mark { None, NoRemove, ForceRemove, Delete };

struct Data {
    bool isNumber = false;
    std::u16string text;
    DWORD number = 0;
};

// A value item always has data, since the parser requires a type after "val ="; a key's data and
// children are both optional.
struct Item {
    bool isValue = false;  // a "val" line; otherwise a key
    Mark mark = Mark::None;
    std::u16string name;
    std::optional<Data> data;  // a key's default value, or the named value's data
    std::vector<Item> children;
};

struct RootBlock {
    HKEY root;
    std::vector<Item> items;
};

// Walks the token list once through m_pos; each rule returns false at the first mismatch, leaving
// its output partly filled, and the caller then discards the whole result.
class Parser {
public:
    Parser(std::vector<Token> tokens, const RegistrarReplacements& replacements)
        : m_tokens(std::move(tokens)), m_replacements(replacements) {}

    // Each block is a root name, "{" and a body; an empty script gives no blocks and succeeds.
    bool ParseScript(std::vector<RootBlock>& roots) {
        while (m_pos < m_tokens.size()) {
            RootBlock block;
            if (!Root(block.root) || !Keyword(u"{") || !Body(block.items)) return false;
            roots.push_back(std::move(block));
        }
        return true;
    }

private:
    const Token* Peek() const { return m_pos < m_tokens.size() ? &m_tokens[m_pos] : nullptr; }
    // A quoted token is never a keyword, so a key literally named val or NoRemove must be written
    // quoted.
    bool PeekKeyword(std::u16string_view word) const {
        const Token* t = Peek();
        return t && !t->quoted && EqualNoCase(t->text, word);
    }
    bool Keyword(std::u16string_view word) {
        if (!PeekKeyword(word)) return false;
        ++m_pos;
        return true;
    }

    bool Root(HKEY& root) {
        static const struct {
            const char16_t* name;
            HKEY key;
        } kRoots[] = {{u"HKCR", HKEY_CLASSES_ROOT}, {u"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
                      {u"HKCU", HKEY_CURRENT_USER}, {u"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
                      {u"HKLM", HKEY_LOCAL_MACHINE}, {u"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE}};
        for (const auto& r : kRoots)
            if (Keyword(r.name)) {
                root = r.key;
                return true;
            }
        return false;
    }

    // Items up to and including the closing brace.
    bool Body(std::vector<Item>& items) {
        // Each item is a "val" line, or else an optional mark, a name, an optional "= type data"
        // and an optional braced body in that order; data placed after the body fails, since "="
        // is then refused as a name.
        while (true) {
            if (!Peek()) return false;  // missing '}'
            if (Keyword(u"}")) return true;
            Item item;
            if (Keyword(u"val")) {
                item.isValue = true;
                if (!Name(item.name, true) || !Keyword(u"=") || !TypedData(item.data)) return false;
            } else {
                if (Keyword(u"NoRemove"))
                    item.mark = Mark::NoRemove;
                else if (Keyword(u"ForceRemove"))
                    item.mark = Mark::ForceRemove;
                else if (Keyword(u"Delete"))
                    item.mark = Mark::Delete;
                if (!Name(item.name, false)) return false;
                // Both parts are optional, so "Key", "Key = s 'x'", "Key { }" and "Key = s 'x' {
                // }" all parse.
                if (Keyword(u"=") && !TypedData(item.data)) return false;
                if (Keyword(u"{") && !Body(item.children)) return false;
            }
            items.push_back(std::move(item));
        }
    }

    // A name or a value text: quoted text or a plain word that is not punctuation.
    bool Text(std::u16string& out) {
        const Token* t = Peek();
        if (!t) return false;
        // Unquoted punctuation is refused so that a missing name is caught; a quoted '{' is an
        // ordinary name.
        if (!t->quoted && (t->text == u"{" || t->text == u"}" || t->text == u"=")) return false;
        ++m_pos;
        return Expand(t->text, out);
    }

    // Key names become single path parts; a value name may be empty (the default value).
    bool Name(std::u16string& out, bool valueName) {
        if (!Text(out)) return false;
        if (valueName) return true;
        // A key name must be non-empty and hold no backslash, so "A\B" is refused and each level
        // is its own key; an empty value name sets the key's default value.
        return !out.empty() && out.find(u'\\') == std::u16string::npos;
    }

    bool TypedData(std::optional<Data>& data) {
        const Token* t = Peek();
        // The type letter must be an unquoted s or d in either case; any other letter fails the
        // parse, while the data after it may be quoted or not.
        if (!t || t->quoted) return false;
        Data d;
        if (EqualNoCase(t->text, u"s")) {
            ++m_pos;
            if (!Text(d.text)) return false;
        } else if (EqualNoCase(t->text, u"d")) {
            ++m_pos;
            std::u16string digits;
            if (!Text(digits) || !Number(digits, d.number)) return false;
            d.isNumber = true;
        } else {
            return false;  // only text and numbers are kept
        }
        data = std::move(d);
        return true;
    }

    // Decimal, or hexadecimal with 0x; a leading minus wraps as the registry's DWORD would.
    static bool Number(std::u16string_view text, DWORD& number) {
        // Examples: "-1" becomes 0xFFFFFFFF, "0x1F" 31, "-2147483648" 0x80000000; "-2147483649",
        // "+5", "0x" and an empty text are refused.
        bool negative = !text.empty() && text[0] == u'-';
        if (negative) text.remove_prefix(1);
        unsigned base = 10;
        if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
            base = 16;
            text.remove_prefix(2);
        }
        if (text.empty()) return false;
        uint64_t value = 0;
        for (char16_t c : text) {
            unsigned digit;
            if (c >= u'0' && c <= u'9')
                digit = c - u'0';
            else if (base == 16 && c >= u'a' && c <= u'f')
                digit = c - u'a' + 10;
            else if (base == 16 && c >= u'A' && c <= u'F')
                digit = c - u'A' + 10;
            else
                return false;
            value = value * base + digit;
            // Checking after each digit keeps value at most 0xFFFFFFFF * 16 + 15, well inside 64
            // bits, so it cannot overflow before the check.
            if (value > 0xFFFFFFFFull) return false;
        }
        if (negative && value > 0x80000000ull) return false;
        number = negative ? DWORD(0u - DWORD(value)) : DWORD(value);
        return true;
    }

    // "%NAME%" from the replacement map, "%%" a percent. Done per token after unquoting, so a
    // replacement text (a module path with a quote in it, say) is taken literally.
    bool Expand(std::u16string_view text, std::u16string& out) const {
        // With Module mapped to a path, "%Module%" becomes the path and "100%%" becomes "100%",
        // while "%Module" with no closing percent fails, as does an unmapped name. The scan
        // resumes after the source's closing percent, so a percent inside a replacement is never
        // expanded again; with duplicate names the first pair wins.
        out.clear();
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] != u'%') {
                out += text[i];
                continue;
            }
            size_t end = text.find(u'%', i + 1);
            if (end == std::u16string_view::npos) return false;
            std::u16string_view name = text.substr(i + 1, end - i - 1);
            if (name.empty()) {
                out += u'%';
            } else {
                const std::u16string* found = nullptr;
                for (const auto& [key, value] : m_replacements)
                    if (EqualNoCase(key, name)) {
                        found = &value;
                        break;
                    }
                if (!found) return false;
                out += *found;
            }
            i = end;
        }
        return true;
    }

    std::vector<Token> m_tokens;
    // Held by reference: the map must outlive the parser, as it does inside RegistrarRunScript.
    const RegistrarReplacements& m_replacements;
    size_t m_pos = 0;
};

// ---- applying the tree ------------------------------------------------------------------------

constexpr REGSAM kAccess = KEY_READ | KEY_WRITE;

// An empty name sets the default value; a REG_SZ size counts the terminating zero, so "abc" is
// written as 8 bytes.
LONG SetData(HKEY key, const std::u16string& name, const Data& data) {
    if (data.isNumber)
        return RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data.number), 4);
    return RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.text.c_str()),
                          DWORD((data.text.size() + 1) * sizeof(char16_t)));
}

// An absent key counts as deleted, so Delete and ForceRemove on a key that is not there succeed.
LONG DeleteTreeIfThere(HKEY parent, const std::u16string& name) {
    LONG err = RegDeleteTreeW(parent, name.c_str());
    return err == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : err;
}

LONG RegisterItems(HKEY key, const std::vector<Item>& items);

LONG RegisterKey(HKEY parent, const Item& item) {
    // A Delete key is removed and nothing else of it is written, its data and children included.
    if (item.mark == Mark::Delete) return DeleteTreeIfThere(parent, item.name);
    if (item.mark == Mark::ForceRemove)
        if (LONG err = DeleteTreeIfThere(parent, item.name)) return err;
    HKEY key;
    if (LONG err = RegCreateKeyExW(parent, item.name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, kAccess,
                                   nullptr, &key, nullptr))
        return err;
    LONG err = item.data ? SetData(key, u"", *item.data) : ERROR_SUCCESS;
    // The default value is written before the children, and the key is closed on every path once
    // it has been opened.
    if (!err) err = RegisterItems(key, item.children);
    RegCloseKey(key);
    return err;
}

// Items are written in script order and the first error stops the walk; what was written before it
// stays.
LONG RegisterItems(HKEY key, const std::vector<Item>& items) {
    for (const auto& item : items) {
        LONG err = item.isValue ? SetData(key, item.name, *item.data) : RegisterKey(key, item);
        if (err) return err;
    }
    return ERROR_SUCCESS;
}

LONG UnregisterItems(HKEY key, const std::vector<Item>& items);

LONG UnregisterKey(HKEY parent, const Item& item) {
    if (item.mark == Mark::Delete) return ERROR_SUCCESS;  // registration wrote nothing there
    if (item.mark == Mark::ForceRemove) return DeleteTreeIfThere(parent, item.name);
    HKEY key;
    // An absent key leaves nothing to undo; otherwise its children are removed first so the key
    // may be empty when it is counted below.
    LONG err = RegOpenKeyExW(parent, item.name.c_str(), 0, kAccess, &key);
    if (err == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
    if (err) return err;
    err = UnregisterItems(key, item.children);
    // A NoRemove key itself stays, but the script's values and keys below it are still removed.
    if (err || item.mark == Mark::NoRemove) {
        RegCloseKey(key);
        return err;
    }
    // The key goes only when nothing but the script's own default value is left in it.
    DWORD subKeys = 0, values = 0;
    err = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr, nullptr,
                           nullptr, nullptr);
    // When the script gave a default and it is still there, exactly one value may remain;
    // otherwise none may.
    bool ownDefault = item.data && RegQueryValueExW(key, u"", nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    RegCloseKey(key);
    if (err) return err;
    if (subKeys != 0 || values != (ownDefault ? 1u : 0u)) return ERROR_SUCCESS;
    // Deleted through the parent after the handle is closed; a key already gone counts as success.
    err = RegDeleteKeyW(parent, item.name.c_str());
    return err == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : err;
}

// Named values are deleted by name, an absent one counting as success; items go in script order
// and the first error stops the walk.
LONG UnregisterItems(HKEY key, const std::vector<Item>& items) {
    for (const auto& item : items) {
        LONG err;
        if (item.isValue) {
            err = RegDeleteValueW(key, item.name.c_str());
            if (err == ERROR_FILE_NOT_FOUND) err = ERROR_SUCCESS;
        } else {
            err = UnregisterKey(key, item);
        }
        if (err) return err;
    }
    return ERROR_SUCCESS;
}

}  // namespace

// Tokenizing and parsing finish before any registry call, so a malformed script writes nothing;
// roots are then applied in script order, and the first registry error ends the run.
HRESULT RegistrarRunScript(const std::u16string& script, bool doRegister, const RegistrarReplacements& replacements) {
    std::vector<Token> tokens;
    std::vector<RootBlock> roots;
    if (!Tokenize(script, tokens)) return DISP_E_EXCEPTION;
    Parser parser(std::move(tokens), replacements);
    if (!parser.ParseScript(roots)) return DISP_E_EXCEPTION;
    for (const auto& block : roots) {
        LONG err = doRegister ? RegisterItems(block.root, block.items) : UnregisterItems(block.root, block.items);
        if (err) return HRESULT_FROM_WIN32(err);
    }
    return S_OK;
}
