// The tests' fake InfoObject (a real in-memory property bag behind it), linked into the
// benchmarks too so a Calendar can be bound to it there.
#include "../tests/fake_infoobject.cpp"
