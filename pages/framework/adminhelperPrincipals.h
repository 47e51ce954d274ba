// Users and user groups as option rows of the pages' pickers, principal ID lists split by kind,
// and the link item of a folder.
#pragma once
#include "atl/atlbase.h"
#include "console/requestinterfaces.h"
#include "morlib/swcharstring.h"
#include "qoset.h"

struct ISInfoStore;
struct ISEnterpriseSession;

// One page (1000 rows) of users, or of user groups and users (groups first, each by name), as
// option rows (HTML 11228) appended to `options`. The id list (decimal ids joined by ",";
// anything else in it is dropped) selects the principals shown, or with `exclude` those left out;
// in include mode a list without an id shows nothing and queries nothing. A start bound pages
// forward after it, an end bound backward before it; the bounds out name the first and the last
// row when there is such a page (empty otherwise). A bound is the row's ID in decimal (the kinds
// go out as well, and are not needed back): the store compares the kind and name it holds for it,
// so any name bounds a page; a bound that names no principal, or one gone meanwhile, gives the
// first page. False, reported, when the query fails.
bool BuildUserOptions(ISInfoStore* infoStore, const MorLib400::SWCharString& idList,
                      const MorLib400::SWCharString& startName, const MorLib400::SWCharString& startKind,
                      const MorLib400::SWCharString& endName, const MorLib400::SWCharString& endKind,
                      const MorLib400::SWCharString& nameFilter, bool exclude, MorLib400::SWCharString& options,
                      MorLib400::SWCharString& previousName, MorLib400::SWCharString& previousKind,
                      MorLib400::SWCharString& nextName, MorLib400::SWCharString& nextKind, IErrorSink* errorSink,
                      HRESULT& hr, MorLib400::SWCharString& message, bool includeGroups);
// BuildUserOptions for users only.
bool BuildUserOnlyOptions(ISInfoStore* infoStore, const MorLib400::SWCharString& idList,
                          const MorLib400::SWCharString& startName, const MorLib400::SWCharString& endName,
                          const MorLib400::SWCharString& nameFilter, bool exclude, MorLib400::SWCharString& options,
                          MorLib400::SWCharString& previousName, MorLib400::SWCharString& nextName,
                          IErrorSink* errorSink, HRESULT& hr, MorLib400::SWCharString& message);
// Every user group by name as an option row: those of the selected set to `selectedRows`, the
// others to `available`.
bool BuildUserGroupOptions(ISInfoStore* infoStore, const MorLib400::QOSet<LONG>& selected,
                           MorLib400::SWCharString& available, MorLib400::SWCharString& selectedRows,
                           IErrorSink* errorSink, HRESULT& hr, MorLib400::SWCharString& message);
// The ids of the list that are user groups, and the others, appended "," between them.
HRESULT SplitPrincipalIDs(ISInfoStore* infoStore, const MorLib400::SWCharString& idList,
                          MorLib400::SWCharString& groupIds, MorLib400::SWCharString& userIds, IErrorSink* errorSink,
                          MorLib400::SWCharString& message);
// A link item (HTML 13031); with `check`, shown disabled (style "d", no link) when folder 50 is
// empty.
MorLib400::SWCharString BuildFolderLinkHTML(ISEnterpriseSession* session, const MorLib400::SWCharString& label,
                                            const MorLib400::SWCharString& style,
                                            const MorLib400::SWCharString& linkURL, bool check);
