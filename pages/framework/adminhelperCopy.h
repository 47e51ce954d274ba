// Copying and moving objects into a folder: free names for the copies, and the copy of a folder
// with everything below it.
#pragma once
#include "atl/atlbase.h"
#include "console/requestinterfaces.h"
#include "qoarray.h"

struct ISInfoObject;
struct ISInfoObjects;
struct ISInfoStore;

// New names for objects copied or moved into a folder, one per source, none taken in the folder
// (table kind 1 system, 2 application, other info objects) nor by another new name. Mode 1:
// "Copy of" forms (48020, 48021 with n); 2 and 3: "name(n)". A failed read is reported and
// answered with an error page.
HRESULT GetCopyMoveNames(IResponseWriter* writer, IErrorSink* errorSink, long mode, ISInfoStore* infoStore,
                         const MorLib400::QOArray<CComBSTR>& sources, long folderId,
                         MorLib400::QOArray<CComBSTR>& newNames, long tableKind);
// The same with sources "name?kind": a name counts as taken only by an object of the same kind;
// the new names are the name parts.
HRESULT GetCopyMoveNamesWithTypeConsideration(IResponseWriter* writer, IErrorSink* errorSink, long mode,
                                              ISInfoStore* infoStore, const MorLib400::QOArray<CComBSTR>& sources,
                                              long folderId, MorLib400::QOArray<CComBSTR>& newNames, long tableKind);
// Adds a copy of the folder below the destination to `folderCopies` and copies of the objects
// below it (at any depth) to `objectCopies`, each below the copy of its parent; the folder's copy
// gets a name free in the destination. Failures are reported and answered with one error page.
HRESULT DoHTMLFolderCopy(IResponseWriter* writer, IErrorSink* errorSink, const VARIANT& destinationId,
                         LONG sourceFolderId, ISInfoObject* sourceFolder, ISInfoObjects* objectsBelow,
                         ISInfoObjects* folderCopies, ISInfoObjects* objectCopies, ISInfoStore* infoStore);
