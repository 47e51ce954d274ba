// An object's single sign-on tab and its update, and the page directory from the URL data they
// stand on.
#pragma once
#include "console/requestinterfaces.h"
#include "morlib/swcharstring.h"

struct ISInfoObject;
struct ISInfoStore;
struct ISSOAdmin;

// The directory part of PATH_INFO (with its final "/").
HRESULT GetPageDirectoryFromUrlData(IUrlData* urlData, MorLib400::SWCharString& directory);
// The single sign-on tab of the object (template 12078); the field is read-only without right 6.
HRESULT WriteSSOPage(ISInfoStore* infoStore, const char* caller, ISInfoObject* object,
                     const MorLib400::SWCharString& id, ISSOAdmin* ssoAdmin, IRequest* request,
                     IResponseWriter* writer, IUrlData* urlData, IErrorSink* errorSink);
// Stores the posted "maxcacheexpiredtime" and shows the tab again.
HRESULT UpdateSSO(ISInfoStore* infoStore, const char* caller, ISInfoObject* object, const MorLib400::SWCharString& id,
                  ISSOAdmin* ssoAdmin, IRequest* request, IResponseWriter* writer, IUrlData* urlData,
                  IClientData* clientData, IErrorSink* errorSink);
