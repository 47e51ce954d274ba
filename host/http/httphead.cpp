/*
 * Reads requests with the library's parser into an HttpHead and a body, judges a head's framing
 * before its body is read, decodes the path, and counts the heap a head's texts take. The parser
 * calls RequestReader's hooks as bytes come; a following reader only counts lines and notes the
 * request line. KeepsAtMost bounds ahead of time what HttpHead::Bytes later counts, and both rest
 * on HeapBlockBytes. Header lookups compare names ignoring case, and Value takes the first match.
 */
#include "httphead.h"

#include <algorithm>
#include <boost/beast/http.hpp>
#include <cctype>
#include <cstdint>
#include <limits>

#include "lettercase.h"

namespace webconsole {

namespace http = boost::beast::http;

std::string FramingFault(const HttpHead& head) {
    for (const auto& [name, value] : head.headers)
        if (name.find_first_of(" \t") != std::string::npos) return "A header's name holds a blank.";
    if (head.Count("Host") > 1) return "The request names its Host more than once.";
    const size_t lengths = head.Count("Content-Length");
    if (lengths > 1) return "The request names its Content-Length more than once.";
    if (lengths == 1) {
        const std::string length = head.Value("Content-Length");
        // Eighteen digits at most keep the length below 10^18, within 64 bits; an empty value, a
        // sign or a blank is refused.
        if (length.empty() || length.size() > 18 || length.find_first_not_of("0123456789") != std::string::npos)
            return "The request's Content-Length is not a number.";
    }
    const size_t encodings = head.Count("Transfer-Encoding");
    if (encodings > 1 || (encodings == 1 && !SameIgnoringCase(head.Value("Transfer-Encoding"), "chunked")))
        return "The only Transfer-Encoding taken is chunked.";
    if (encodings == 1 && lengths == 1) return "The request names both a Content-Length and a Transfer-Encoding.";
    return {};
}

std::string DecodedPath(std::string_view target) {
    target = target.substr(0, target.find('?'));
    const auto hex = [](char c) {
        // Called only after isxdigit passed, so letters map "a" to "f" onto 10 to 15: "%2F" gives
        // 2*16+15 = 47, a "/".
        return std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
    };
    std::string path;
    path.reserve(target.size());
    for (size_t i = 0; i < target.size(); ++i) {
        // A "%" without two hex digits after it is kept as it stands, so "%zz" and a trailing "%4"
        // pass through unchanged.
        if (target[i] == '%' && i + 2 < target.size() && std::isxdigit(static_cast<unsigned char>(target[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(target[i + 2]))) {
            path += char(hex(target[i + 1]) * 16 + hex(target[i + 2]));
            i += 2;
        } else {
            path += target[i];
        }
    }
    return path;
}

namespace {

std::string Text(boost::beast::string_view text) { return std::string(text.data(), text.size()); }

}  // namespace

void RequestReader::on_request_impl(http::verb, string_view method, string_view target, int version, error_code&) {
    m_requestLine = true;
    m_version = version;
    // A following reader notes the request line and version but keeps no text.
    if (!m_keeps) return;
    m_head.method = Text(method);
    m_head.target = Text(target);
}

void RequestReader::on_field_impl(http::field, string_view name, string_view value, error_code& ec) {
    // The check comes before the count, so with a limit of n the line n+1 sets the flag and ends
    // the head; lines are counted even when nothing is kept.
    if (m_lines >= m_lineLimit) {
        m_tooManyLines = true;
        ec = http::error::header_limit;
        return;
    }
    ++m_lines;
    if (!m_keeps) return;
    m_head.headers.emplace_back(Text(name), Text(value));
}

size_t RequestReader::KeepsAtMost(size_t headBytes, size_t lines) {
    // Every text of the head (method, target, its path decoded, names, values) holds at most the
    // head's bytes, twice for the target and its path; each is a block of its own, with its
    // header and rounding; the lines' places are as many as the lines (Reserve).
    using Line = std::pair<std::string, std::string>;
    // Four texts (method, target, path, remote address) and a name and value per line: with 10
    // lines that is 24 blocks of at least 32 bytes, 768 in all, beyond the text and the lines'
    // block.
    const size_t texts = 4 + 2 * lines;
    return sizeof(HttpHead) + 2 * headBytes + texts * HeapBlockBytes(1) + HeapBlockBytes(lines * sizeof(Line));
}

size_t HeapBlockBytes(size_t bytes) {
    if (bytes == 0) return 0;
    // glibc: a header of 8 bytes, chunks of 16-byte steps, 32 at least.
    return std::max<size_t>(32, (bytes + 8 + 15) & ~size_t(15));
}

void RequestReader::on_body_init_impl(const boost::optional<std::uint64_t>& length, error_code&) {
    if (length) m_body.reserve(size_t(*length));
}

size_t RequestReader::on_body_impl(string_view body, error_code&) {
    m_body.append(body.data(), body.size());
    return body.size();
}

size_t RequestReader::on_chunk_body_impl(std::uint64_t, string_view body, error_code&) {
    m_body.append(body.data(), body.size());
    return body.size();
}

bool RequestLineWhole(boost::asio::const_buffer bytes) {
    RequestReader reader;
    // The head's limit is lifted so a long head cannot stop the parse before the request line; the
    // error is ignored, since only whether the target was seen matters.
    reader.header_limit(std::numeric_limits<std::uint32_t>::max());
    boost::beast::error_code ec;
    reader.put(bytes, ec);
    return !reader.Head().target.empty();
}

bool IsHttpFault(const boost::beast::error_code& ec) {
    // The category is taken once from any of the library's errors; end_of_stream, partial_message
    // and need_more mean the connection ended or more bytes are due.
    static const boost::system::error_category& category = make_error_code(http::error::bad_method).category();
    return ec.category() == category && ec != http::error::end_of_stream && ec != http::error::partial_message &&
           ec != http::error::need_more;
}

size_t HttpHead::Count(std::string_view name) const {
    return size_t(std::count_if(headers.begin(), headers.end(), [&](const auto& h) { return SameIgnoringCase(h.first, name); }));
}

std::string HttpHead::Value(std::string_view name) const {
    for (const auto& [n, value] : headers)
        if (SameIgnoringCase(n, name)) return value;
    return {};
}

std::vector<std::string> HttpHead::Values(std::string_view name) const {
    std::vector<std::string> values;
    for (const auto& [n, value] : headers)
        if (SameIgnoringCase(n, name)) values.push_back(value);
    return values;
}

std::string HttpHead::RawQuery() const {
    const size_t q = target.find('?');
    return q == std::string::npos ? std::string() : target.substr(q + 1);
}

namespace {
// The heap a text takes beyond its place (a short one is kept in its place).
size_t TextBytes(const std::string& text) {
    // A text no larger than an empty string's capacity sits in the object itself; the +1 is its
    // terminating null.
    return text.capacity() > std::string().capacity() ? HeapBlockBytes(text.capacity() + 1) : 0;
}
}  // namespace

size_t HttpHead::Bytes() const {
    size_t bytes = sizeof(HttpHead) + TextBytes(method) + TextBytes(target) + TextBytes(path) + TextBytes(remoteAddress) +
                   HeapBlockBytes(headers.capacity() * sizeof(headers[0]));
    for (const auto& [name, value] : headers) bytes += TextBytes(name) + TextBytes(value);
    return bytes;
}

bool HttpHead::AnnouncesBody() const {
    if (Has("Transfer-Encoding")) return true;
    const std::string length = Value("Content-Length");
    // A Content-Length of zeros only ("0", "000") announces no body; any Transfer-Encoding does.
    return !length.empty() && length.find_first_not_of('0') != std::string::npos;
}

}  // namespace webconsole
