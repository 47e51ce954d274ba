// What the server reads of a request's head besides the library's parser: its framing judged,
// its path decoded, and the faults the library reports told apart from a connection's end.
#pragma once
#include <boost/asio/buffer.hpp>
#include <boost/beast/core/error.hpp>
#include <string>
#include <string_view>

#include "httpconnection.h"

namespace webconsole {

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
