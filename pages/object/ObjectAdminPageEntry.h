// The library's entry to the object page for repository objects without a plug-in of their own.
#pragma once
#include "ObjectAdminPage.h"
#include "console/objectpageentry.h"

// -10005: the object's page dispatches on the URL's "cmd" (none opens the object); -10006: the
// object opened on its instances; -7: a new, uncommitted object the console made dispatches on
// "cmd". Any other action: E_FAIL, reported with message 42508, before a page is made.
HRESULT HandleObjectAdminPageAction(ISInfoObject* object, IRequest* request, LONG action);

// The class object of the entry's private, unregistered class ID; CLASS_E_CLASSNOTAVAILABLE for
// any other class ID.
HRESULT GetObjectAdminPageEntryClassObject(REFCLSID clsid, REFIID riid, void** ppv);
