// What an InfoObject answers because of its kind: destination plug-ins answer
// ISDestinationPlugin, events ISEvent, publications ISPublication, categories ISCategory or
// ISPersonalCategory, two document kinds their format interface, the application object its
// search threshold. Also the processing information and the files of any object.
#pragma once
#include <string>

#include "repository/services/objectkindinterfaces.h"

namespace repository {

// The kind's interfaces as an object aggregated into the InfoObject `outer` (not referenced:
// the InfoObject holds the returned inner unknown and asks it for interfaces it does not answer
// itself; the interfaces handed out count on the outer object). S_FALSE with null for a kind
// without interfaces of its own.
HRESULT CreateKindExtension(IUnknown* outer, IPropBag* objectBag, const std::u16string& progId, IUnknown** ppInner);
// Whether the kind has interfaces of its own (CreateKindExtension answers S_OK).
bool KindHasInterfaces(const std::u16string& progId);

// The object's processing information: a view over its QO_PROCESSINFO, made on first use.
HRESULT GetObjectProcessingInfo(IPropBag* objectBag, LONG objectId, ISProcessingInfo** ppInfo);
// The bag behind processing information made here (not referenced); null for other objects.
IPropBag* ProcessingInfoBag(IUnknown* info);

}  // namespace repository
