// Destinations and the destination plug-ins' options objects.
//
// A destination is a view over its bag (name, cleanup flag, own options). A destination plug-in
// object (a system object under folder 29 named by its ProgID) makes one options object, a
// working copy of its stored defaults (QO_DEST_SCHEDULEOPTIONS) that answers the kind's options
// interface; CopyToPlugin and CopyFromPlugin move options between the two.
//
// Passwords are kept scrambled in every bag, so that no dump, trace or query copy of a bag
// shows them; only get_Password gives the clear text back.
#pragma once
#include <string>

#include "repository/services/destinationinterfaces.h"

namespace repository {

// Whether the ProgID names one of the four destination kinds.
bool IsDestinationKind(const std::u16string& progId);

// A new options object of the kind over `options` (used as it is, not copied); E_INVALIDARG
// for a ProgID that is no destination kind. `defaults` (may be null; used as it is) are the
// plug-in's stored defaults: the inbox options read an option that `options` lacks from them,
// else as the kind's own default.
HRESULT MakeDestinationOptions(const std::u16string& progId, IPropBag* options, IDispatch** ppOptions,
                               IPropBag* defaults = nullptr);

// The bag behind an options object made by MakeDestinationOptions (not referenced); null for
// any other object.
IPropBag* DestinationOptionsBag(IUnknown* options);

// The stored form of a password and back. Unscramble answers false for a text that is not a
// scrambled password.
std::u16string ScramblePassword(const std::u16string& clear);
bool UnscramblePassword(const std::u16string& stored, std::u16string& clear);

// Whether the destination parts (the schedule's QO_DESTINATION) of two object bags differ; an
// absent part and an empty one are the same. Commit asks it to require the right to change the
// destination.
HRESULT DestinationDiffers(IPropBag* objectBag, IPropBag* storedObjectBag, bool& differs);

}  // namespace repository
