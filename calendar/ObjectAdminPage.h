// The object administration page and the small helpers it shares with the page framework's
// folder and home-page code.
#pragma once
#include "atl/atlbase.h"
#include "morlib/swcharstring.h"
#include "repository/propbag.h"

// "infoobject.tzq?action=" + the action in decimal, then "&" + the parameters when there are any.
MorLib400::SWCharString BuildInfoObjectURL(LONG action, const MorLib400::SWCharString& parameters);

// The value of the bag's property `name`. Returns the first failure of the lookup or the read;
// `value` is written only when both succeed.
HRESULT GetPropValue(IPropBag* bag, const VARIANT& name, VARIANT* value);
// The same with the name as text.
HRESULT GetPropValue(IPropBag* bag, const MorLib400::SWCharString& name, VARIANT* value);
