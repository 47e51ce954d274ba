// The process-wide registry: a tree of keys under three predefined roots. Reads share the tree's
// lock and go on side by side; a change holds it alone. Open handles are kept apart, in tables of
// their own with short locks, so that opening and closing keys to read them never waits on the
// tree.
//
// Opened keys are handed out as numbered handles that point at heap nodes; a node that is deleted
// while a handle still refers to it is only marked, so later calls through that handle fail with
// ERROR_BADKEY instead of touching freed memory.
#include "win32/registry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <sstream>
#include <unordered_map>

#include "morlib/swcharstring.h"

using MorLib400::FoldCase;
using MorLib400::Utf16ToUtf8;
using MorLib400::Utf8ToUtf16;

namespace {

constexpr int kRootCount = 3;
const char* const kRootNames[kRootCount] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"};
constexpr uintptr_t kFirstRoot = 0x80000000u;
// The deepest key below a root, as on the system stood in for. Saving, dumping and deleting walk
// the tree recursively; the bound keeps them well inside the stack, and a file or a caller that
// asks for a deeper key is refused.
constexpr size_t kMaxKeyDepth = 512;

struct Value {
    std::u16string name;  // empty: the key's default value
    DWORD type = REG_SZ;
    std::u16string text;
    DWORD number = 0;

    DWORD DataSize() const {
        return type == REG_DWORD ? 4 : DWORD((text.size() + 1) * sizeof(char16_t));
    }
    void CopyData(BYTE* out) const {
        if (type == REG_DWORD) {
            std::memcpy(out, &number, 4);
        } else {
            std::memcpy(out, text.c_str(), (text.size() + 1) * sizeof(char16_t));
        }
    }
};

struct Node {
    std::u16string name;
    int root = 0;
    Node* parent = nullptr;
    bool deleted = false;
    std::vector<Value> values;                   // in the order first written
    std::vector<std::shared_ptr<Node>> children;  // in the order first created
};

int CompareNoCase(std::u16string_view a, std::u16string_view b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        char16_t x = FoldCase(a[i]), y = FoldCase(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() && CompareNoCase(a, b) == 0;
}

std::u16string_view NameOf(LPCWSTR name) { return name ? std::u16string_view(name) : std::u16string_view(); }

// Splits "A\B\C" into its parts. A trailing backslash is tolerated; an empty part elsewhere is not.
bool SplitPath(std::u16string_view path, std::vector<std::u16string>& parts) {
    parts.clear();
    if (path.empty()) return true;
    if (path.back() == u'\\') path.remove_suffix(1);
    size_t start = 0;
    while (true) {
        size_t end = path.find(u'\\', start);
        std::u16string_view part = path.substr(start, end == std::u16string_view::npos ? path.npos : end - start);
        if (part.empty()) return false;
        parts.emplace_back(part);
        if (end == std::u16string_view::npos) break;
        start = end + 1;
    }
    return true;
}

Node* FindChild(const Node& node, std::u16string_view name) {
    for (const auto& child : node.children)
        if (EqualNoCase(child->name, name)) return child.get();
    return nullptr;
}

size_t ChildIndex(const Node& node, const Node* child) {
    for (size_t i = 0; i < node.children.size(); ++i)
        if (node.children[i].get() == child) return i;
    return node.children.size();
}

Value* FindValue(Node& node, std::u16string_view name) {
    for (auto& v : node.values)
        if (EqualNoCase(v.name, name)) return &v;
    return nullptr;
}

// Cuts a node and everything below it loose. Handles that still hold one of them see `deleted`.
void MarkDeleted(Node& node) {
    node.deleted = true;
    node.parent = nullptr;
    node.values.clear();
    for (auto& child : node.children) MarkDeleted(*child);
    node.children.clear();
}

// Folded path parts from the root name down, for the write refusal test hook.
std::vector<std::u16string> FoldedPath(const Node& node) {
    std::vector<std::u16string> parts;
    for (const Node* n = &node; n->parent; n = n->parent) parts.push_back(n->name);
    parts.push_back(Utf8ToUtf16(kRootNames[node.root]));
    std::reverse(parts.begin(), parts.end());
    for (auto& p : parts)
        for (auto& c : p) c = FoldCase(c);
    return parts;
}

// Levels below the root: 0 for a root, 1 for its subkeys.
size_t Depth(const Node& node) {
    size_t depth = 0;
    for (const Node* n = &node; n->parent; n = n->parent) ++depth;
    return depth;
}

std::string FullPath(const Node& node) {
    std::string path;
    std::vector<const Node*> chain;
    for (const Node* n = &node; n->parent; n = n->parent) chain.push_back(n);
    path = kRootNames[node.root];
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) path += "\\" + Utf16ToUtf8((*it)->name);
    return path;
}

struct OpenHandle {
    std::shared_ptr<Node> node;
    REGSAM sam = 0;
};

struct State {
    // Guards the tree and the deny settings: shared by reads, held alone by changes. A handle's
    // table is locked only inside it (never the other way round).
    std::shared_mutex mutex;
    std::shared_ptr<Node> roots[kRootCount];
    // Open handles, spread over tables by their number.
    static constexpr size_t kHandleTables = 16;
    struct HandleTable {
        std::mutex mutex;
        std::unordered_map<uintptr_t, OpenHandle> handles;
    };
    HandleTable handleTables[kHandleTables];
    std::atomic<uintptr_t> nextHandle{0x1000};
    std::vector<std::u16string> denyPath;  // folded parts; empty: no refusal
    LONG denyError = ERROR_ACCESS_DENIED;

    State() {
        for (int i = 0; i < kRootCount; ++i) roots[i] = MakeRoot(i);
    }
    static std::shared_ptr<Node> MakeRoot(int i) {
        auto root = std::make_shared<Node>();
        root->root = i;
        return root;
    }
    HandleTable& TableOf(uintptr_t handle) { return handleTables[(handle >> 2) % kHandleTables]; }

    // The node behind a handle with the rights it was opened with. Called holding the tree's lock
    // (shared or alone), so that a node found undeleted stays so while the caller uses it.
    LONG Resolve(HKEY key, Node*& node, REGSAM& sam) {
        auto value = reinterpret_cast<uintptr_t>(key);
        if (value >= kFirstRoot && value < kFirstRoot + kRootCount) {
            node = roots[value - kFirstRoot].get();
            sam = KEY_ALL_ACCESS;
            return ERROR_SUCCESS;
        }
        HandleTable& table = TableOf(value);
        std::lock_guard lock(table.mutex);
        auto it = table.handles.find(value);
        if (it == table.handles.end()) return ERROR_INVALID_HANDLE;
        if (it->second.node->deleted) return ERROR_BADKEY;
        node = it->second.node.get();
        sam = it->second.sam;
        return ERROR_SUCCESS;
    }
    // Resolves a handle for an operation that needs the right `needed`.
    LONG ResolveFor(HKEY key, REGSAM needed, Node*& node) {
        REGSAM sam = 0;
        if (LONG err = Resolve(key, node, sam)) return err;
        return (sam & needed) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
    }

    std::shared_ptr<Node> Shared(Node* node) {
        if (!node->parent) return roots[node->root];
        return node->parent->children[ChildIndex(*node->parent, node)];
    }

    // Called holding the tree's lock.
    HKEY NewHandle(Node* node, REGSAM sam) {
        uintptr_t id;
        do {
            id = nextHandle.fetch_add(4);
        } while (id >= kFirstRoot && id < kFirstRoot + 0x100);
        OpenHandle opened{Shared(node), sam};
        HandleTable& table = TableOf(id);
        std::lock_guard lock(table.mutex);
        table.handles[id] = std::move(opened);
        return reinterpret_cast<HKEY>(id);
    }
    bool CloseHandle(uintptr_t id) {
        std::shared_ptr<Node> last;  // a deleted node goes after the table's lock is dropped
        HandleTable& table = TableOf(id);
        std::lock_guard lock(table.mutex);
        auto it = table.handles.find(id);
        if (it == table.handles.end()) return false;
        last = std::move(it->second.node);
        table.handles.erase(it);
        return true;
    }

    // Whether the deny path is at or above the key of these folded path parts.
    bool PathDenied(const std::vector<std::u16string>& path) const {
        return !denyPath.empty() && path.size() >= denyPath.size() &&
               std::equal(denyPath.begin(), denyPath.end(), path.begin());
    }
    // Whether the deny path is at or above `node`.
    bool WriteDenied(const Node& node) const { return !denyPath.empty() && PathDenied(FoldedPath(node)); }
    // Whether deleting everything below `node` would touch the refused key.
    bool SubtreeHoldsDenied(Node& node) const {
        if (denyPath.empty()) return false;
        auto path = FoldedPath(node);
        if (path.size() >= denyPath.size()) return false;
        if (!std::equal(path.begin(), path.end(), denyPath.begin())) return false;
        Node* n = &node;
        for (size_t i = path.size(); i < denyPath.size() && n; ++i) n = FindChild(*n, denyPath[i]);
        return n != nullptr;
    }

    void ClearTree() {
        for (auto& root : roots) {
            for (auto& child : root->children) MarkDeleted(*child);
            root->children.clear();
            root->values.clear();
        }
    }
};

State& S() {
    // Never destroyed: the host may still save the tree from exit handlers.
    static State* state = new State;
    return *state;
}

LONG DeleteSubtree(State& s, Node& parent, Node* child) {
    if (s.WriteDenied(*child) || s.SubtreeHoldsDenied(*child)) return s.denyError;
    size_t i = ChildIndex(parent, child);
    auto keep = parent.children[i];
    parent.children.erase(parent.children.begin() + static_cast<std::ptrdiff_t>(i));
    MarkDeleted(*keep);
    return ERROR_SUCCESS;
}

LONG WalkTo(Node* start, LPCWSTR subKey, Node*& found) {
    // The parts as views of the path, checked whole before the walk (as SplitPath checks them).
    std::u16string_view path = NameOf(subKey);
    if (!path.empty()) {
        if (path.back() == u'\\') path.remove_suffix(1);  // tolerated
        if (path.empty() || path.front() == u'\\' || path.back() == u'\\' || path.find(u"\\\\") != path.npos)
            return ERROR_INVALID_PARAMETER;
    }
    Node* node = start;
    while (!path.empty()) {
        const size_t end = path.find(u'\\');
        node = FindChild(*node, path.substr(0, end));
        if (!node) return ERROR_FILE_NOT_FOUND;
        path.remove_prefix(end == path.npos ? path.size() : end + 1);
    }
    found = node;
    return ERROR_SUCCESS;
}

// ---- text forms ------------------------------------------------------------------------------

void AppendEscaped(std::string& out, std::u16string_view text, bool forFile) {
    std::u16string run;
    auto flush = [&] {
        out += Utf16ToUtf8(run);
        run.clear();
    };
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c == u'"' || c == u'\\') {
            flush();
            out += '\\';
            out += char(c);
            continue;
        }
        if (!forFile) {
            run += c;
            continue;
        }
        bool high = c >= 0xD800 && c < 0xDC00, low = c >= 0xDC00 && c < 0xE000;
        bool paired = high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000;
        if (paired) {
            run += c;
            run += text[++i];
        } else if (c == u'\n') {
            flush();
            out += "\\n";
        } else if (c == u'\r') {
            flush();
            out += "\\r";
        } else if (c == u'\t') {
            flush();
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F || high || low) {
            flush();
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04X", unsigned(c));
            out += buf;
        } else {
            run += c;
        }
    }
    flush();
}

std::string Quoted(std::u16string_view text, bool forFile) {
    std::string out = "\"";
    AppendEscaped(out, text, forFile);
    out += '"';
    return out;
}

void DumpNode(const Node& node, std::vector<std::string>& lines) {
    std::string path = FullPath(node);
    if (node.parent) lines.push_back(path);
    std::vector<const Value*> values;
    for (const auto& v : node.values) values.push_back(&v);
    std::sort(values.begin(), values.end(),
              [](const Value* a, const Value* b) { return CompareNoCase(a->name, b->name) < 0; });
    for (const Value* v : values) {
        std::string line = path;
        if (!v->name.empty()) line += " [" + Utf16ToUtf8(v->name) + "]";
        line += " = ";
        line += v->type == REG_DWORD ? std::to_string(v->number) : Quoted(v->text, false);
        lines.push_back(std::move(line));
    }
    std::vector<const Node*> children;
    for (const auto& c : node.children) children.push_back(c.get());
    std::sort(children.begin(), children.end(),
              [](const Node* a, const Node* b) { return CompareNoCase(a->name, b->name) < 0; });
    for (const Node* c : children) DumpNode(*c, lines);
}

// File format, one record a line, every name and text in double quotes with backslash escapes:
//   calendar-registry 1
//   key "HKEY_CLASSES_ROOT" "CLSID" "{...}"
//   value "" sz "text"            (values belong to the key line above them)
//   value "Count" dword 42
constexpr const char* kFileMagic = "calendar-registry 1";

void SaveNode(const Node& node, std::vector<std::u16string>& path, std::ostream& out) {
    out << "key";
    for (const auto& part : path) out << ' ' << Quoted(part, true);
    out << '\n';
    for (const auto& v : node.values) {
        out << "value " << Quoted(v.name, true) << ' ';
        if (v.type == REG_DWORD)
            out << "dword " << v.number;
        else
            out << (v.type == REG_EXPAND_SZ ? "expand_sz " : "sz ") << Quoted(v.text, true);
        out << '\n';
    }
    for (const auto& child : node.children) {
        path.push_back(child->name);
        SaveNode(*child, path, out);
        path.pop_back();
    }
}

class LineReader {
public:
    explicit LineReader(std::string_view line) : m_line(line) {}
    void SkipSpace() {
        while (m_pos < m_line.size() && (m_line[m_pos] == ' ' || m_line[m_pos] == '\t')) ++m_pos;
    }
    bool AtEnd() {
        SkipSpace();
        return m_pos >= m_line.size();
    }
    bool Word(std::string& word) {
        SkipSpace();
        size_t start = m_pos;
        while (m_pos < m_line.size() && m_line[m_pos] != ' ' && m_line[m_pos] != '\t' && m_line[m_pos] != '"') ++m_pos;
        word.assign(m_line.substr(start, m_pos - start));
        return !word.empty();
    }
    bool QuotedText(std::u16string& text) {
        SkipSpace();
        if (m_pos >= m_line.size() || m_line[m_pos] != '"') return false;
        ++m_pos;
        text.clear();
        std::string run;
        auto flush = [&] {
            text += Utf8ToUtf16(run);
            run.clear();
        };
        while (m_pos < m_line.size()) {
            char c = m_line[m_pos++];
            if (c == '"') {
                flush();
                return true;
            }
            if (c != '\\') {
                run += c;
                continue;
            }
            if (m_pos >= m_line.size()) return false;
            char e = m_line[m_pos++];
            switch (e) {
            case '\\': run += '\\'; break;
            case '"': run += '"'; break;
            case 'n': run += '\n'; break;
            case 'r': run += '\r'; break;
            case 't': run += '\t'; break;
            case 'u': {
                if (m_pos + 4 > m_line.size()) return false;
                unsigned code = 0;
                for (int k = 0; k < 4; ++k) {
                    char h = m_line[m_pos++];
                    int d = (h >= '0' && h <= '9') ? h - '0' : (h >= 'A' && h <= 'F') ? h - 'A' + 10
                                                            : (h >= 'a' && h <= 'f') ? h - 'a' + 10 : -1;
                    if (d < 0) return false;
                    code = code * 16 + unsigned(d);
                }
                flush();
                text += char16_t(code);
                break;
            }
            default: return false;
            }
        }
        return false;
    }

private:
    std::string_view m_line;
    size_t m_pos = 0;
};

// Reads a whole file into fresh roots; false on any malformed line.
bool ParseFile(std::istream& in, std::shared_ptr<Node> (&roots)[kRootCount]) {
    std::string line;
    bool sawMagic = false;
    Node* current = nullptr;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        LineReader reader(line);
        if (reader.AtEnd()) continue;
        if (!sawMagic) {
            if (line != kFileMagic) return false;
            sawMagic = true;
            continue;
        }
        std::string word;
        if (!reader.Word(word)) return false;
        if (word == "key") {
            std::u16string part;
            if (!reader.QuotedText(part)) return false;
            int root = -1;
            for (int i = 0; i < kRootCount; ++i)
                if (part == Utf8ToUtf16(kRootNames[i])) root = i;
            if (root < 0) return false;
            Node* node = roots[root].get();
            for (size_t depth = 0; !reader.AtEnd(); ++depth) {
                if (depth == kMaxKeyDepth) return false;  // deeper than any key may be
                if (!reader.QuotedText(part) || part.empty() || part.find(u'\\') != part.npos) return false;
                Node* child = FindChild(*node, part);
                if (!child) {
                    auto fresh = std::make_shared<Node>();
                    fresh->name = part;
                    fresh->root = root;
                    fresh->parent = node;
                    node->children.push_back(fresh);
                    child = fresh.get();
                }
                node = child;
            }
            current = node;
        } else if (word == "value") {
            if (!current) return false;
            Value v;
            std::string type;
            if (!reader.QuotedText(v.name) || !reader.Word(type)) return false;
            if (type == "dword") {
                std::string number;
                if (!reader.Word(number)) return false;
                char* end = nullptr;
                unsigned long long n = std::strtoull(number.c_str(), &end, 10);
                if (*end || number[0] == '-' || n > 0xFFFFFFFFull) return false;
                v.type = REG_DWORD;
                v.number = DWORD(n);
            } else if (type == "sz" || type == "expand_sz") {
                v.type = type == "sz" ? REG_SZ : REG_EXPAND_SZ;
                if (!reader.QuotedText(v.text)) return false;
            } else {
                return false;
            }
            if (!reader.AtEnd()) return false;
            if (Value* old = FindValue(*current, v.name))
                *old = std::move(v);
            else
                current->values.push_back(std::move(v));
        } else {
            return false;
        }
    }
    return !in.bad();
}

}  // namespace

// ---- the Win32 functions ---------------------------------------------------------------------

extern "C" {

LONG RegCreateKeyExW(HKEY hKey, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM sam, void*, PHKEY result,
                     DWORD* disposition) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    State& s = S();
    std::lock_guard lock(s.mutex);
    Node* node;
    REGSAM rights;
    if (LONG err = s.Resolve(hKey, node, rights)) return err;
    std::vector<std::u16string> parts;
    if (!SplitPath(NameOf(subKey), parts)) return ERROR_INVALID_PARAMETER;
    if (parts.empty()) {
        // Opening the key itself again.
        *result = node->parent ? s.NewHandle(node, sam) : hKey;
        if (disposition) *disposition = REG_OPENED_EXISTING_KEY;
        return ERROR_SUCCESS;
    }
    if (!(rights & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;

    // Refuse before creating anything, so a refused call leaves no half-made path.
    size_t existing = 0;
    Node* deepest = node;
    for (; existing < parts.size(); ++existing) {
        Node* child = FindChild(*deepest, parts[existing]);
        if (!child) break;
        deepest = child;
    }
    if (Depth(*deepest) + (parts.size() - existing) > kMaxKeyDepth) return ERROR_INVALID_PARAMETER;
    if (!s.denyPath.empty()) {
        auto path = FoldedPath(*deepest);
        for (size_t i = existing; i < parts.size(); ++i) {
            path.push_back(parts[i]);
            for (auto& c : path.back()) c = FoldCase(c);
        }
        if (s.PathDenied(path)) return s.denyError;
    }
    for (size_t i = existing; i < parts.size(); ++i) {
        auto fresh = std::make_shared<Node>();
        fresh->name = parts[i];
        fresh->root = deepest->root;
        fresh->parent = deepest;
        deepest->children.push_back(fresh);
        deepest = fresh.get();
    }
    *result = s.NewHandle(deepest, sam);
    if (disposition) *disposition = existing == parts.size() ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    return ERROR_SUCCESS;
}

LONG RegOpenKeyExW(HKEY hKey, LPCWSTR subKey, DWORD, REGSAM sam, PHKEY result) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    State& s = S();
    std::shared_lock lock(s.mutex);
    Node* node;
    REGSAM rights;
    if (LONG err = s.Resolve(hKey, node, rights)) return err;
    Node* found;
    if (LONG err = WalkTo(node, subKey, found)) return err;
    *result = (found == node && !node->parent) ? hKey : s.NewHandle(found, sam);
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY hKey) {
    auto value = reinterpret_cast<uintptr_t>(hKey);
    if (value >= kFirstRoot && value < kFirstRoot + kRootCount) return ERROR_SUCCESS;
    return S().CloseHandle(value) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG RegSetValueExW(HKEY hKey, LPCWSTR name, DWORD, DWORD type, const BYTE* data, DWORD cbData) {
    Value v;
    v.name = NameOf(name);
    v.type = type;
    if (cbData && !data) return ERROR_INVALID_PARAMETER;
    if (type == REG_DWORD) {
        if (cbData != 4) return ERROR_INVALID_PARAMETER;
        std::memcpy(&v.number, data, 4);
    } else if (type == REG_SZ || type == REG_EXPAND_SZ) {
        size_t count = cbData / sizeof(char16_t);
        v.text.resize(count);
        if (count) std::memcpy(v.text.data(), data, count * sizeof(char16_t));
        // Text ends at its terminating 0, whether the caller counted it or not.
        size_t zero = v.text.find(u'\0');
        if (zero != v.text.npos) v.text.resize(zero);
    } else {
        return ERROR_INVALID_PARAMETER;  // only text and numbers are kept
    }
    State& s = S();
    std::lock_guard lock(s.mutex);
    Node* node;
    if (LONG err = s.ResolveFor(hKey, KEY_SET_VALUE, node)) return err;
    if (s.WriteDenied(*node)) return s.denyError;
    if (Value* old = FindValue(*node, v.name)) {
        old->type = v.type;
        old->text = std::move(v.text);
        old->number = v.number;
    } else {
        node->values.push_back(std::move(v));
    }
    return ERROR_SUCCESS;
}

namespace {
// A key's or value's name into the caller's buffer with the Win32 size rules.
LONG ReturnName(const std::u16string& text, LPWSTR name, DWORD* cchName) {
    if (*cchName < text.size() + 1) return ERROR_MORE_DATA;
    std::memcpy(name, text.c_str(), (text.size() + 1) * sizeof(char16_t));
    *cchName = DWORD(text.size());
    return ERROR_SUCCESS;
}

// Keys have no class here: an empty one.
void ReturnNoClass(LPWSTR cls, DWORD* cchClass) {
    if (cls && cchClass && *cchClass) cls[0] = 0;
    if (cchClass) *cchClass = 0;
}

// Shared tail of the value reads: type, size and data with the Win32 buffer rules.
LONG ReturnData(const Value& v, DWORD* type, BYTE* data, DWORD* cbData) {
    if (type) *type = v.type;
    if (data && !cbData) return ERROR_INVALID_PARAMETER;
    if (!cbData) return ERROR_SUCCESS;
    DWORD size = v.DataSize();
    if (data) {
        if (*cbData < size) {
            *cbData = size;
            return ERROR_MORE_DATA;
        }
        v.CopyData(data);
    }
    *cbData = size;
    return ERROR_SUCCESS;
}
}  // namespace

LONG RegQueryValueExW(HKEY hKey, LPCWSTR name, DWORD*, DWORD* type, BYTE* data, DWORD* cbData) {
    State& s = S();
    std::shared_lock lock(s.mutex);
    Node* node;
    if (LONG err = s.ResolveFor(hKey, KEY_QUERY_VALUE, node)) return err;
    Value* v = FindValue(*node, NameOf(name));
    if (!v) return ERROR_FILE_NOT_FOUND;
    return ReturnData(*v, type, data, cbData);
}

LONG RegDeleteValueW(HKEY hKey, LPCWSTR name) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    Node* node;
    if (LONG err = s.ResolveFor(hKey, KEY_SET_VALUE, node)) return err;
    Value* v = FindValue(*node, NameOf(name));
    if (!v) return ERROR_FILE_NOT_FOUND;
    if (s.WriteDenied(*node)) return s.denyError;
    node->values.erase(node->values.begin() + (v - node->values.data()));
    return ERROR_SUCCESS;
}

LONG RegDeleteKeyW(HKEY hKey, LPCWSTR subKey) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    Node* node;
    REGSAM rights;
    if (LONG err = s.Resolve(hKey, node, rights)) return err;
    Node* target;
    if (LONG err = WalkTo(node, subKey, target)) return err;
    if (!target->parent) return ERROR_ACCESS_DENIED;  // a root cannot go
    if (!target->children.empty()) return ERROR_ACCESS_DENIED;
    return DeleteSubtree(s, *target->parent, target);
}

LONG RegDeleteTreeW(HKEY hKey, LPCWSTR subKey) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    Node* node;
    REGSAM rights;
    if (LONG err = s.Resolve(hKey, node, rights)) return err;
    Node* target;
    if (LONG err = WalkTo(node, subKey, target)) return err;
    if (target != node) {
        if (!target->parent) return ERROR_ACCESS_DENIED;
        return DeleteSubtree(s, *target->parent, target);
    }
    // No subkey: the key stays and loses its values and subkeys.
    if (s.WriteDenied(*node) || s.SubtreeHoldsDenied(*node)) return s.denyError;
    for (auto& child : node->children) MarkDeleted(*child);
    node->children.clear();
    node->values.clear();
    return ERROR_SUCCESS;
}

LONG RegEnumKeyExW(HKEY hKey, DWORD index, LPWSTR name, DWORD* cchName, DWORD*, LPWSTR cls, DWORD* cchClass,
                   void*) {
    if (!name || !cchName) return ERROR_INVALID_PARAMETER;
    State& s = S();
    std::shared_lock lock(s.mutex);
    Node* node;
    if (LONG err = s.ResolveFor(hKey, KEY_ENUMERATE_SUB_KEYS, node)) return err;
    if (index >= node->children.size()) return ERROR_NO_MORE_ITEMS;
    if (LONG err = ReturnName(node->children[index]->name, name, cchName)) return err;
    ReturnNoClass(cls, cchClass);
    return ERROR_SUCCESS;
}

LONG RegEnumValueW(HKEY hKey, DWORD index, LPWSTR name, DWORD* cchName, DWORD*, DWORD* type, BYTE* data,
                   DWORD* cbData) {
    if (!name || !cchName) return ERROR_INVALID_PARAMETER;
    State& s = S();
    std::shared_lock lock(s.mutex);
    Node* node;
    if (LONG err = s.ResolveFor(hKey, KEY_QUERY_VALUE, node)) return err;
    if (index >= node->values.size()) return ERROR_NO_MORE_ITEMS;
    const Value& v = node->values[index];
    if (LONG err = ReturnName(v.name, name, cchName)) return err;
    return ReturnData(v, type, data, cbData);
}

LONG RegQueryInfoKeyW(HKEY hKey, LPWSTR cls, DWORD* cchClass, DWORD*, DWORD* subKeys, DWORD* maxSubKeyLen,
                      DWORD* maxClassLen, DWORD* values, DWORD* maxValueNameLen, DWORD* maxValueLen,
                      DWORD* securityDescriptor, void*) {
    State& s = S();
    std::shared_lock lock(s.mutex);
    Node* node;
    if (LONG err = s.ResolveFor(hKey, KEY_QUERY_VALUE, node)) return err;
    ReturnNoClass(cls, cchClass);
    if (subKeys) *subKeys = DWORD(node->children.size());
    if (maxSubKeyLen) {
        size_t m = 0;
        for (const auto& c : node->children) m = std::max(m, c->name.size());
        *maxSubKeyLen = DWORD(m);
    }
    if (maxClassLen) *maxClassLen = 0;
    if (values) *values = DWORD(node->values.size());
    if (maxValueNameLen || maxValueLen) {
        size_t names = 0;
        DWORD sizes = 0;
        for (const auto& v : node->values) {
            names = std::max(names, v.name.size());
            sizes = std::max(sizes, v.DataSize());
        }
        if (maxValueNameLen) *maxValueNameLen = DWORD(names);
        if (maxValueLen) *maxValueLen = sizes;
    }
    if (securityDescriptor) *securityDescriptor = 0;
    return ERROR_SUCCESS;
}

}  // extern "C"

// ---- our own operations ----------------------------------------------------------------------

namespace Registry {

std::vector<std::string> Dump(HKEY root) {
    State& s = S();
    std::shared_lock lock(s.mutex);
    std::vector<std::string> lines;
    Node* node;
    REGSAM rights;
    if (s.Resolve(root, node, rights) == ERROR_SUCCESS) DumpNode(*node, lines);
    return lines;
}

bool SaveToFile(const std::string& path) {
    std::ostringstream text;
    {
        State& s = S();
        std::shared_lock lock(s.mutex);
        text << kFileMagic << '\n';
        for (int i = 0; i < kRootCount; ++i) {
            std::vector<std::u16string> parts{Utf8ToUtf16(kRootNames[i])};
            SaveNode(*s.roots[i], parts, text);
        }
    }
    // Written beside the target, in a file of this save's own, and renamed over it: a failed save
    // never leaves half a file behind, and saves of several processes at once never write into one
    // another's file (the last rename wins; whoever must not lose another's change takes turns).
    std::string temp = path + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) return false;
    const std::string data = text.str();
    bool written = fchmod(fd, 0644) == 0;
    for (size_t done = 0; written && done < data.size();) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        written = n > 0;
        if (written) done += size_t(n);
    }
    if (close(fd) != 0) written = false;
    if (!written) {
        std::remove(temp.c_str());
        return false;
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

bool LoadFromFile(const std::string& path) {
    std::shared_ptr<Node> fresh[kRootCount];
    for (int i = 0; i < kRootCount; ++i) fresh[i] = State::MakeRoot(i);
    std::error_code ec;
    auto status = std::filesystem::status(path, ec);
    if (status.type() != std::filesystem::file_type::not_found) {
        // Missing: an empty tree. Anything else must be a readable, well-formed file.
        if (status.type() != std::filesystem::file_type::regular) return false;
        std::ifstream in(path, std::ios::binary);
        if (!in || !ParseFile(in, fresh)) return false;  // the current tree stays as it was
    }
    State& s = S();
    std::lock_guard lock(s.mutex);
    s.ClearTree();
    for (int i = 0; i < kRootCount; ++i) {
        s.roots[i]->values = std::move(fresh[i]->values);
        s.roots[i]->children = std::move(fresh[i]->children);
        for (auto& child : s.roots[i]->children) child->parent = s.roots[i].get();
    }
    return true;
}

void Clear() {
    State& s = S();
    std::lock_guard lock(s.mutex);
    s.ClearTree();
}

void DenyWritesUnder(const std::string& keyPath, LONG error) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    s.denyPath.clear();
    s.denyError = error;
    if (keyPath.empty()) return;
    std::u16string path = Utf8ToUtf16(keyPath);
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(u'\\', start);
        if (end == path.npos) end = path.size();
        std::u16string part = path.substr(start, end - start);
        for (auto& c : part) c = FoldCase(c);
        if (!part.empty()) s.denyPath.push_back(std::move(part));
        start = end + 1;
    }
}

// Read where the key is, under the tree's shared lock, without opening a handle: what opening the
// key, reading its value twice and closing it would give.
bool GetString(HKEY root, const std::u16string& keyPath, const std::u16string& valueName, std::u16string& out) {
    State& s = S();
    std::shared_lock lock(s.mutex);
    Node* node;
    REGSAM rights;
    if (s.Resolve(root, node, rights) != ERROR_SUCCESS) return false;
    Node* found;
    if (WalkTo(node, keyPath.c_str(), found) != ERROR_SUCCESS) return false;
    const Value* v = FindValue(*found, valueName);
    if (!v || (v->type != REG_SZ && v->type != REG_EXPAND_SZ)) return false;
    out = v->text;
    return true;
}

bool KeyExists(HKEY root, const std::u16string& keyPath) {
    HKEY key;
    if (RegOpenKeyExW(root, keyPath.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

}  // namespace Registry
