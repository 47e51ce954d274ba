// Copy and move of repository objects into a folder: names that do not collide with the objects
// already there (or with each other), and the copy of a whole folder whose copies keep their
// hierarchy below the new folder. The caller commits; nothing here does.
#include "adminhelperCopy.h"

#include "BasicPageErrors.h"
#include "morlib/querystring.h"
#include "pageassert.h"
#include "pagetext.h"
#include "qomap.h"
#include "morlib/sresstring.h"
#include "repository/objects/infostore.h"
#include "sourceline.h"
#include "uvohelper/propnames.h"

using MorLib400::QOArray;
using MorLib400::QOMap;
using MorLib400::SResString;
using MorLib400::SWCharString;

namespace {

// Resource IDs of the two name templates of mode 1: the first takes the name, the second a number
// and then the name.
constexpr int kMsgCopyOf = 48020;
constexpr int kMsgNumberedCopyOf = 48021;
constexpr OLECHAR kParentFolderProperty[] = u"QO_PARENT_FOLDER";

// Kinds 1 and 2 select the system and app object tables; every other value, 0 included, selects
// VY_INFOOBJECTS.
const char16_t* TableOf(long tableKind) {
    if (tableKind == 1) return u"VY_SYSTEMOBJECTS";
    if (tableKind == 2) return u"VY_APPOBJECTS";
    return u"VY_INFOOBJECTS";
}

// A kind-aware entry "name?kind": the name part and the part from the last "?" on.
void SplitEntry(const SWCharString& entry, SWCharString& name, SWCharString& kindPart) {
    // The last "?" splits the entry, so "a?b?c" gives name "a?b" and kind part "?c"; an entry
    // without "?" is all name, with an empty kind part.
    const size_t mark = entry.str().rfind(u'?');
    if (mark == std::u16string::npos) {
        name = entry;
        kindPart = SWCharString();
    } else {
        name = SWCharString(entry.str().substr(0, mark));
        kindPart = SWCharString(entry.str().substr(mark));
    }
}

// Only presence counts; the stored value is ignored.
bool Taken(const QOMap<SWCharString, int>& taken, const SWCharString& name) {
    int unused = 0;
    return taken.Lookup(name, unused);
}

// Chooses one free name per source. It first reads, in passes ordered by QO_ID, every non-instance
// object in folderId whose name contains a source name, and records each in taken. It then derives
// each new name in order and records it as well, so two sources with the same name get different
// names. Failures are reported and an error page is written before the HRESULT is returned.
HRESULT ChooseNames(IResponseWriter* writer, IErrorSink* errorSink, long mode, ISInfoStore* infoStore,
                    const QOArray<CComBSTR>& sources, long folderId, QOArray<CComBSTR>& newNames, long tableKind,
                    bool kindAware) {
    const char* method = kindAware ? "GetCopyMoveNamesWithTypeConsideration" : "GetCopyMoveNames";
    const unsigned count = sources.GetSize();
    // names and kindParts are indexed like sources; kindParts stays empty unless kindAware.
    std::vector<SWCharString> names(count), kindParts(count);
    for (unsigned i = 0; i < count; ++i) {
        const CComBSTR source = sources.GetAt(int(i));
        if (kindAware) SplitEntry(SWCharString(source.str()), names[i], kindParts[i]);
        else names[i] = SWCharString(source.str());
    }

    // The names in the folder that contain any source name (by its name part).
    SWCharString base = SWCharString(kindAware ? u"select QO_NAME, QO_ID, QO_KIND from " : u"select QO_NAME, QO_ID from ") +
                        SWCharString(TableOf(tableKind)) +
                        SWCharString(u" where QO_INSTANCE = 0 AND QO_PARENTID =") + Decimal(folderId) +
                        SWCharString(u" AND (");
    for (unsigned i = 0; i < count; ++i) {
        SWCharString pattern = names[i];
        MorLib400::SQueryString::WrapWildCardCharsFromString(pattern);
        if (!MorLib400::SInfoQueryString::ValidateAStringValue(pattern))
            PageAssert(__LINE__, "SInfoQueryString::ValidateAStringValue(name)");
        if (i) base += SWCharString(u" OR");
        // Containment rather than equality is matched, so names already derived from a source,
        // such as numbered ones, are found as taken too.
        base += SWCharString(u" QO_NAME LIKE '%") + pattern + SWCharString(u"%'");
    }
    base += SWCharString(u")");

    QOMap<SWCharString, int> taken;
    LONG lastId = 0;
    for (bool first = true;; first = false) {
        SWCharString query = base;
        // Each later pass starts beyond the last ID of the pass before; ORDER BY QO_ID makes that
        // ID the highest one read so far.
        if (!first) query += SWCharString(u" AND QO_ID > ") + Decimal(lastId);
        query += SWCharString(u" ORDER BY QO_ID");
        CComPtr<ISInfoObjects> batch;
        HRESULT hr = infoStore ? infoStore->Query(CComBSTR(query.str()), &batch) : E_POINTER;
        if (SUCCEEDED(hr) && !batch) hr = E_FAIL;
        if (FAILED(hr)) {
            SWCharString message;
            ReportHResultError(errorSink, hr, __LINE__, method, message);
            WriteErrorMessagePage(writer, message);
            return hr;
        }
        LONG batchCount = 0, resultCount = 0;
        if (FAILED(batch->get_Count(&batchCount))) PageAssert(__LINE__, "SUCCEEDED(pColl->get_Count(&count))");
        if (FAILED(batch->get_ResultCount(&resultCount)))
            PageAssert(__LINE__, "SUCCEEDED(pColl->get_ResultCount(&rcount))");
        if (batchCount <= 0) break;
        // Reset before Next, so the walk starts at the batch's first object.
        batch->Reset();
        CComPtr<ISInfoObject> object;
        for (LONG k = 0; k < batchCount; ++k) {
            object.Release();
            ULONG fetched = 0;
            hr = batch->Next(1, &object, &fetched);
            if (hr != S_OK || !object) {
                if (SUCCEEDED(hr)) hr = E_FAIL;
                SWCharString message;
                ReportHResultError(errorSink, hr, __LINE__, method, message);
                WriteGeneralErrorPage(writer);
                return hr;
            }
            CComBSTR title;
            object->get_Title(&title);
            SWCharString name(title.str());
            // In kind-aware mode the key is "title?kind", matching the form "name" plus kind part
            // from SplitEntry, so only the same name with the same kind collides.
            if (kindAware) {
                CComBSTR kind;
                object->get_Kind(&kind);
                name += u'?';
                name += SWCharString(kind.str());
            }
            taken.SetAt(name, 1);
        }
        // object still holds the batch's last fetched object, whose ID bounds the next pass.
        LONG batchLast = 0;
        const HRESULT idResult = object->get_ID(&batchLast);
        if (FAILED(idResult)) PageAssert(__LINE__, "SUCCEEDED(pObj->get_ID(&last_id))");
        // A batch that holds every remaining result ends the reading before the ID check.
        if (batchCount >= resultCount) break;
        // The next batch begins after this one's last ID: without it, or when the IDs do not move
        // on, the same batch would come back again and again.
        hr = FAILED(idResult) ? idResult : (!first && batchLast <= lastId) ? E_UNEXPECTED : S_OK;
        if (FAILED(hr)) {
            SWCharString message;
            ReportHResultError(errorSink, hr, __LINE__, method, message);
            WriteErrorMessagePage(writer, message);
            return hr;
        }
        lastId = batchLast;
    }

    newNames.SetSize(count);
    for (unsigned i = 0; i < count; ++i) {
        // Kind-aware: candidates are "name?kind"; the templates take the name part.
        auto entry = [&](const SWCharString& name) { return kindAware ? name + kindParts[i] : name; };
        SWCharString candidate = names[i];
        // Mode 1 tries the plain name, then the first template, then the numbered one; modes 2 and
        // 3 go from the plain name to "name(2)", "name(3)" and so on. Example: mode 2 with
        // "Report" and "Report(2)" taken gives "Report(3)".
        if (mode == 1 && Taken(taken, entry(candidate))) {
            SResString copy(kMsgCopyOf);
            copy << names[i];
            candidate = copy.ToString();
        }
        // n starts at 1 and is raised before its first use, so the first numbered candidate is 2.
        for (long n = 1; Taken(taken, entry(candidate));) {
            ++n;
            if (mode == 1) {
                SResString copy(kMsgNumberedCopyOf);
                copy << n << names[i];
                candidate = copy.ToString();
            } else if (mode == 2 || mode == 3) {
                candidate = names[i] + SWCharString(u"(") + Decimal(n) + SWCharString(u")");
            } else {
                PageAssert(__LINE__, "false");
                break;
            }
        }
        // Recording the chosen name makes the later sources of the same call avoid it.
        taken.SetAt(entry(candidate), 1);
        // The new name holds only the name part; the kind part served only to key the collisions.
        newNames.ElementAt(int(i)) = CComBSTR(candidate.str());
    }
    return S_OK;
}

}  // namespace

HRESULT GetCopyMoveNames(IResponseWriter* writer, IErrorSink* errorSink, long mode, ISInfoStore* infoStore,
                         const QOArray<CComBSTR>& sources, long folderId, QOArray<CComBSTR>& newNames, long tableKind) {
    return ChooseNames(writer, errorSink, mode, infoStore, sources, folderId, newNames, tableKind, false);
}

HRESULT GetCopyMoveNamesWithTypeConsideration(IResponseWriter* writer, IErrorSink* errorSink, long mode,
                                              ISInfoStore* infoStore, const QOArray<CComBSTR>& sources, long folderId,
                                              QOArray<CComBSTR>& newNames, long tableKind) {
    return ChooseNames(writer, errorSink, mode, infoStore, sources, folderId, newNames, tableKind, true);
}

// Copies sourceFolder into folderCopies under destinationId and each object of objectsBelow into
// objectCopies. It then moves each copy under the copy of its old parent, and last gives the new
// folder a name that does not collide in the destination.
HRESULT DoHTMLFolderCopy(IResponseWriter* writer, IErrorSink* errorSink, const VARIANT& destinationId,
                         LONG sourceFolderId, ISInfoObject* sourceFolder, ISInfoObjects* objectsBelow,
                         ISInfoObjects* folderCopies, ISInfoObjects* objectCopies, ISInfoStore* infoStore) {
    static constexpr char kMethod[] = "DoHTMLFolderCopy";
    SWCharString message;
    auto fail = [&](HRESULT hr, int line, bool commitPage) {
        // Every failure is reported (E_FAIL in place of a success code) and returns E_FAIL;
        // commitPage picks the commit error page over the general message page.
        ReportHResultError(errorSink, FAILED(hr) ? hr : E_FAIL, line, kMethod, message);
        if (commitPage) WriteCommitErrorPage(writer, message);
        else WriteErrorMessagePage(writer, message);
        return E_FAIL;
    };
    if (!sourceFolder || !objectsBelow || !folderCopies || !objectCopies) return fail(E_POINTER, __LINE__, true);
    // A destination that is not a VT_I4 is taken as 0.
    const LONG destination = destinationId.vt == VT_I4 ? destinationId.lVal : 0;

    QOMap<long, long> copyOf;  // old id -> id of its copy
    CComPtr<ISInfoObject> newFolder;
    HRESULT hr = folderCopies->Add(CComVariant(static_cast<IUnknown*>(sourceFolder)), 2, &newFolder);
    if (FAILED(hr) || !newFolder) return fail(hr, __LINE__, true);
    // Both parent properties of the folder copy point at the destination; a failure only asserts.
    if (FAILED(newFolder->put_Property(CComBSTR(WP_QO_PARENTID_W), CComVariant(destination))))
        PageAssert(__LINE__, "SUCCEEDED(pNewFolder->put_Property(QO_PARENTID))");
    if (FAILED(newFolder->put_Property(CComBSTR(kParentFolderProperty), CComVariant(destination))))
        PageAssert(__LINE__, "SUCCEEDED(pNewFolder->put_Property(QO_PARENT_FOLDER))");
    LONG newFolderId = 0;
    newFolder->get_ID(&newFolderId);
    // The source folder's own ID maps to the new folder, so its direct children move under the
    // copy.
    copyOf.SetAt(sourceFolderId, newFolderId);

    LONG count = 0;
    objectsBelow->Reset();
    objectsBelow->get_Count(&count);
    for (LONG i = 1; i <= count; ++i) {
        CComPtr<ISInfoObject> object;
        hr = objectsBelow->get_Item(CComVariant(i), &object);
        if (FAILED(hr) || !object) return fail(hr, __LINE__, false);
        CComPtr<ISInfoObject> copy;
        hr = objectCopies->Add(CComVariant(static_cast<IUnknown*>(object.p)), 2, &copy);
        if (FAILED(hr) || !copy) return fail(hr, __LINE__, true);
        LONG oldId = 0, newId = 0;
        object->get_ID(&oldId);
        copy->get_ID(&newId);
        // Each copied object's old ID maps to its copy, so the child of a subfolder finds that
        // subfolder's copy.
        copyOf.SetAt(oldId, newId);
    }

    objectCopies->Reset();
    objectCopies->get_Count(&count);
    // Runs only after every copy exists, so a copy listed before its parent's copy still finds
    // that parent in copyOf.
    for (LONG i = 1; i <= count; ++i) {
        CComPtr<ISInfoObject> copy;
        hr = objectCopies->get_Item(CComVariant(i), &copy);
        if (FAILED(hr) || !copy) return fail(hr, __LINE__, false);
        CComVariant parent;
        copy->get_Property(CComBSTR(WP_QO_PARENTID_W), &parent);
        if (parent.vt != VT_I4) PageAssert(__LINE__, "VV_VT(parent) == VT_I4");
        long mapped = 0;
        // A parent that is not a VT_I4, or not in copyOf, asserts and leaves the copy's parent as
        // it was copied.
        if (parent.vt == VT_I4 && copyOf.Lookup(parent.lVal, mapped)) {
            copy->put_Property(CComBSTR(WP_QO_PARENTID_W), CComVariant(LONG(mapped)));
            copy->put_Property(CComBSTR(kParentFolderProperty), CComVariant(LONG(mapped)));
        } else {
            PageAssert(__LINE__, "false");
        }
    }

    CComBSTR title;
    sourceFolder->get_Title(&title);
    QOArray<CComBSTR> sources, names;
    sources.Add(title);
    // Mode 1 in table kind 0 (VY_INFOOBJECTS) gives the folder its plain title or a templated
    // "copy" form; a failure there has already written its own error page.
    hr = GetCopyMoveNames(writer, errorSink, 1, infoStore, sources, destination, names, 0);
    if (FAILED(hr)) return hr;
    // Only the first of names is used; a failed put_Title asserts, and its HRESULT is returned.
    hr = newFolder->put_Title(names.GetAt(0));
    if (FAILED(hr)) PageAssert(__LINE__, "SUCCEEDED(pNewFolder->put_Title(name))");
    return hr;
}
