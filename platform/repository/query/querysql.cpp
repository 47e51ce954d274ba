#include "repository/query/querysql.h"

#include <cstdio>
#include <vector>

#include "com/errorinfo.h"
#include "morlib/swcharstring.h"

namespace repository::querysql {

Statement::Statement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
    }
}

bool Statement::Bind(int index, const SqlValue& value) {
    if (const auto* i = std::get_if<sqlite3_int64>(&value)) return BindInt(index, *i);
    if (const auto* d = std::get_if<double>(&value)) return sqlite3_bind_double(m_stmt, index, *d) == SQLITE_OK;
    if (const auto* t = std::get_if<std::string>(&value)) return BindText(index, *t);
    return sqlite3_bind_null(m_stmt, index) == SQLITE_OK;
}

bool Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

HRESULT Report(HRESULT hr, const std::string& message) {
    ICreateErrorInfo* create = nullptr;
    if (SUCCEEDED(CreateErrorInfo(&create))) {
        std::u16string source = u"Repository";
        std::u16string text = MorLib400::Utf8ToUtf16(message);
        create->SetSource(source.data());
        create->SetDescription(text.data());
        IErrorInfo* info = nullptr;
        if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
            SetErrorInfo(0, info);
            info->Release();
        }
        create->Release();
    }
    return hr;
}

HRESULT SqlFailure(sqlite3* db, const std::string& what) {
    return Report(E_FAIL, what + ": " + (db ? sqlite3_errmsg(db) : "no database"));
}

std::string JsonIntegers(const std::vector<LONG>& values) {
    std::string json = "[";
    for (size_t i = 0; i < values.size(); ++i) {
        if (i) json += ',';
        json += std::to_string(values[i]);
    }
    return json + "]";
}

void AppendJsonString(std::string& json, const std::string& utf8) {
    json += '"';
    for (unsigned char c : utf8) {
        if (c == '"' || c == '\\') {
            json += '\\';
            json += char(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            json += escaped;
        } else {
            json += char(c);
        }
    }
    json += '"';
}

}  // namespace repository::querysql
