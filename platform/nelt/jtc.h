// The threading library's adoption of a foreign thread: while an adopter lives, the calling
// thread is known to the library. Adoptions nest.
#pragma once

class JTCAdoptCurrentThread {
public:
    JTCAdoptCurrentThread();
    ~JTCAdoptCurrentThread();
    JTCAdoptCurrentThread(const JTCAdoptCurrentThread&) = delete;
    JTCAdoptCurrentThread& operator=(const JTCAdoptCurrentThread&) = delete;

    // How deeply the calling thread is adopted right now (0: not adopted).
    static int Depth();
};
