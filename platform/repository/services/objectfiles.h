// The output files of an InfoObject (QO_FILES: texts "frs://Output/..."), as ISFiles.
#pragma once
#include "repository/objects/infoobject.h"

namespace repository {

// A view over the object's files (an object without files has none: count 0).
HRESULT GetObjectFiles(IPropBag* objectBag, ISFiles** ppFiles);

}  // namespace repository
