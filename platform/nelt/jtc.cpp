#include "nelt/jtc.h"

namespace {
// Counted by the per-call guard around every COM call: see t_locale in morlib.cpp for the model.
[[gnu::tls_model("initial-exec")]] thread_local int t_depth = 0;
}

JTCAdoptCurrentThread::JTCAdoptCurrentThread() { ++t_depth; }
JTCAdoptCurrentThread::~JTCAdoptCurrentThread() { --t_depth; }
int JTCAdoptCurrentThread::Depth() { return t_depth; }
