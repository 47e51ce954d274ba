// The tests' HTTP client: it waits the patience (tests/patience.h) to connect, to send and for an
// answer, so that a slow answer on a loaded machine is no failure and only a missing one is. (The
// library's own time-outs of 5 s are built into its compiled part, whatever a test defines.)
#pragma once
#include <httplib.h>

#include <string>

#include "patience.h"

class PatientClient : public httplib::Client {
public:
    PatientClient(const std::string& host, int port) : httplib::Client(host, port) {
        set_connection_timeout(kPatience);
        set_read_timeout(kPatience);
        set_write_timeout(kPatience);
    }
};
