// All in-house containers at once.
#pragma once
#include "qoarray.h"
#include "qoiterator.h"
#include "qomap.h"
#include "qoset.h"
#include "swcharmapstringci.h"
