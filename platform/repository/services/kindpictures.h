// The small picture of an object kind without a plug-in (InfoObject::get_Picture(2)): one GIF
// per kind family (folders, documents, users and groups, the rest).
#pragma once
#include <string>

#include "com/variant.h"

namespace repository {

// The GIF as VT_ARRAY|VT_UI1, lower bound 0.
HRESULT KindPicture(const std::u16string& progId, VARIANT* picture);

}  // namespace repository
