// What the system knows of a connection's socket that the event loop's library does not tell.
#pragma once

namespace webconsole {

// Whether the system has received any byte from the socket's peer, whether or not it has been read
// out of the socket yet (a read the library has done, whose handler has not run, among them).
// Where the system does not count them, whether bytes wait to be read.
bool HeardFrom(int fd);

}  // namespace webconsole
