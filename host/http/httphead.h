// How the server reads a request: the library's parser, keeping what it reads in an HttpHead and
// a body; the head's framing judged, its path decoded, and the faults the library reports told
// apart from a connection's end.
#pragma once
#include <boost/asio/buffer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <string>
#include <string_view>

#include "httpserver.h"

namespace webconsole {

// The library's parser of a request, keeping every header as it came (as many as its line limit),
// of any length up to the head's limit (a browser sends all its cookies in one header, which the library's own message
// would refuse past 64 KB), and the body (within the parser's body limit).
//
// One made to follow (Following) keeps nothing of what it reads: it tells where the head ends,
// how many header lines it has, and what the library finds wrong with it, as its bytes come. A
// connection keeps a head's bytes in its read buffer while they come, and has them read by a
// keeping reader once they are whole: what an unfinished head holds is its buffer alone.
class RequestReader : public boost::beast::http::basic_parser<true> {
public:
    RequestReader() = default;
    struct Following {};
    explicit RequestReader(Following) : m_keeps(false) {}
    // The method, target and headers read so far.
    HttpHead& Head() { return m_head; }
    const HttpHead& Head() const { return m_head; }
    int Version() const { return m_version; }
    std::string& Body() { return m_body; }
    // At most this many header lines are taken: one more ends the head with header_limit, and
    // TooManyLines() tells it.
    void LineLimit(size_t lines) { m_lineLimit = lines; }
    bool TooManyLines() const { return m_tooManyLines; }
    // Header lines read so far, and whether the request line was read whole.
    size_t Lines() const { return m_lines; }
    bool RequestLineRead() const { return m_requestLine; }
    // What a keeping reader may come to hold of a whole head of that many bytes and header lines,
    // as HttpHead::Bytes counts it (its path, decoded, included), at most.
    // (Once Reserve(lines) was called.)
    static size_t KeepsAtMost(size_t headBytes, size_t lines);
    // Places for that many header lines, taken before any is read.
    void Reserve(size_t lines) { m_head.headers.reserve(lines); }

private:
    using string_view = boost::beast::string_view;
    using error_code = boost::beast::error_code;

    void on_request_impl(boost::beast::http::verb, string_view method, string_view target, int version,
                         error_code&) override;
    void on_response_impl(int, string_view, int, error_code&) override {}
    void on_field_impl(boost::beast::http::field, string_view name, string_view value, error_code&) override;
    void on_header_impl(error_code&) override {}
    void on_body_init_impl(const boost::optional<std::uint64_t>& length, error_code&) override;
    size_t on_body_impl(string_view body, error_code&) override;
    void on_chunk_header_impl(std::uint64_t, string_view, error_code&) override {}
    size_t on_chunk_body_impl(std::uint64_t, string_view body, error_code&) override;
    void on_finish_impl(error_code&) override {}

    HttpHead m_head;
    int m_version = 0;
    std::string m_body;
    size_t m_lineLimit = size_t(-1);
    size_t m_lines = 0;
    bool m_tooManyLines = false;
    bool m_requestLine = false;
    bool m_keeps = true;
};

// The bytes the allocator takes for a block of that many bytes (its chunk, with its header and
// rounding); 0 for none.
size_t HeapBlockBytes(size_t bytes);

// The framing a request must have for its body to be read exactly as the console reads it: an
// empty text when it has.
std::string FramingFault(const HttpHead& head);

// The path of a request target ("/a%20b?x" gives "/a b"): "%XX" becomes its byte.
std::string DecodedPath(std::string_view target);

// Whether the request line stands whole at the start of these bytes, as the library reads it.
bool RequestLineWhole(boost::asio::const_buffer bytes);

// True for a failure the HTTP library found in what the client sent (not the connection's end).
bool IsHttpFault(const boost::beast::error_code& ec);

}  // namespace webconsole
