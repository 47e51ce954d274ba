#include "nelt/jtc.h"

namespace {
thread_local int t_depth = 0;
}

JTCAdoptCurrentThread::JTCAdoptCurrentThread() { ++t_depth; }
JTCAdoptCurrentThread::~JTCAdoptCurrentThread() { --t_depth; }
int JTCAdoptCurrentThread::Depth() { return t_depth; }
