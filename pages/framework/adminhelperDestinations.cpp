// A destination's settings as the pages show them: the file of a disk or file-transfer
// destination as a directory and a file name, an e-mail destination's addresses as one text, and
// the managed destination's recipients and send option as the posted forms give them.
#include "adminhelperDestinations.h"

#include <unordered_set>
#include <vector>

#include "BasicPageErrors.h"
#include "adminhelper.h"
#include "adminhelperPosted.h"
#include "formfields.h"
#include "morlib/comerror.h"
#include "morlib/morlib.h"
#include "morlib/sassert.h"
#include "morlib/spath.h"
#include "morlib/sresstring.h"
#include "morlib/sstrtok.h"
#include "pageassert.h"
#include "pagetext.h"
#include "pagevalues.h"
#include "repository/services/destinationinterfaces.h"
#include "sourceline.h"

using MorLib400::SWCharString;

namespace {

// Message resource numbers: the first is loaded when the managed-options interface or its
// recipient list cannot be had, and the second is formatted with the missing field's name.
constexpr int kMsgInterfaceUnavailable = 42254;
constexpr int kMsgMissingField = 47309;
// The bit of a managed destination's option that a save of its options clears.
constexpr LONG kDestinationOptionCleared = 0x10;

// Strips only space, tab, CR and LF from both ends, so "  a@x\t" gives "a@x", and an all-blank
// text gives an empty one.
SWCharString Trimmed(const SWCharString& text) {
    const std::u16string& s = text.str();
    auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
    size_t first = 0, last = s.size();
    while (first < last && blank(s[first])) ++first;
    while (last > first && blank(s[last - 1])) --last;
    return SWCharString(s.substr(first, last - first));
}

// The lists here take a position as a VARIANT holding a LONG, and this wraps the 1-based index.
CComVariant Position(LONG index) { return CComVariant(index); }

// Deletes every entry of a list that deletes by 1-based position (the first, once per entry).
template <class List>
void DeleteAllEntries(List* list) {
    // Deleting position 1 count times works because each deletion moves the rest up; a failed
    // count leaves count at 0, so nothing is deleted.
    LONG count = 0;
    if (FAILED(list->get_Count(&count))) PageAssert(__LINE__, "SUCCEEDED(pList->get_Count(&count))");
    for (LONG k = 0; k < count; ++k)
        if (FAILED(list->Delete(Position(1)))) PageAssert(__LINE__, "SUCCEEDED(pList->Delete(1))");
}

// A posted form field; false when it was not posted or holds a NUL.
// The message of a missing form field, reported, and the page that says so.
bool MissingField(const char16_t* field, const char* method, IResponseWriter* writer, IErrorSink* errorSink,
                  HRESULT& hr) {
    // Reports the missing field under the method's name, writes the missing-field page, leaves
    // that page's result in hr and returns false, so a caller can return it directly.
    MorLib400::SResString text(kMsgMissingField);
    text << field;
    ReportHelperError(errorSink, __LINE__, SWCharString(method), text.ToString());
    hr = WriteMissingFormFieldPage(writer, SWCharString(field));
    return false;
}

}  // namespace

bool GetDestinationFile(ISDestinationFiles* files, SWCharString& directory, SWCharString& fileName) {
    // Both outputs are cleared first, so a false result leaves them empty.
    directory = SWCharString();
    fileName = SWCharString();
    if (!files) return false;
    if (FAILED(files->Reset())) PageAssert(__LINE__, "SUCCEEDED(pFiles->Reset())");
    CComBSTR entry;
    LONG fetched = 0;
    // Only the first entry is read, and an empty list (anything but S_OK) gives false.
    if (files->Next(1, &entry, &fetched) != S_OK) return false;
    SWCharString path = BstrText(entry);
    const std::u16string& text = path.str();
    char16_t separator = u'/';
    // A "/" decides the separator when present, and "\" is used only when there is no "/"; a path
    // with neither is all file name, so "r.pdf" gives directory "" and file "r.pdf".
    if (text.find(u'/') == std::u16string::npos) {
        if (text.find(u'\\') == std::u16string::npos) {
            fileName = path;
            return true;
        }
        separator = u'\\';
    }
    MorLib400::UnifyAllSlashes(path, separator);
    // The split falls after the last separator, which stays with the directory: "/out/day/r.pdf"
    // gives "/out/day/" and "r.pdf".
    const size_t last = path.str().rfind(separator);
    directory = SWCharString(path.str().substr(0, last + 1));
    fileName = SWCharString(path.str().substr(last + 1));
    return true;
}

void SetDestinationFile(ISDestinationFiles* files, const SWCharString& directory, const SWCharString& fileName) {
    if (!files) return;
    SWCharString path = directory;
    MorLib400::UnifyAllSlashes(path, u'/');
    MorLib400::AppendSlashToDir(path, u'/');
    // An empty directory still gives a relative path, so directory "" and file "r.pdf" make
    // "./r.pdf".
    if (path.empty()) path = u"./";
    path += fileName;
    // The list adds only at its end: the entries after the first are taken out and added again.
    std::vector<CComBSTR> kept;
    if (FAILED(files->Reset())) PageAssert(__LINE__, "SUCCEEDED(pFiles->Reset())");
    for (bool first = true;; first = false) {
        CComBSTR entry;
        LONG fetched = 0;
        // Every entry is read, and all but the first are kept, since the first is the one being
        // replaced.
        if (files->Next(1, &entry, &fetched) != S_OK) break;
        if (!first) kept.push_back(entry);
    }
    // Deleting everything, then adding the new path before the kept entries, puts the new path
    // first and keeps the rest in their order.
    DeleteAllEntries(files);
    if (FAILED(files->Add(CComBSTR(path.str())))) PageAssert(__LINE__, "SUCCEEDED(pFiles->Add(fullPath))");
    for (const CComBSTR& entry : kept)
        if (FAILED(files->Add(entry))) PageAssert(__LINE__, "SUCCEEDED(pFiles->Add(entry))");
}

void SetFirstAttachmentName(ISAttachments* attachments, const SWCharString& fileName) {
    if (!attachments) return;
    struct Attachment {
        CComBSTR type, name;
    };
    std::vector<Attachment> kept;
    if (FAILED(attachments->Reset())) PageAssert(__LINE__, "SUCCEEDED(pAttachments->Reset())");
    for (;;) {
        CComPtr<ISAttachment> attachment;
        LONG fetched = 0;
        // Stops at the end of the list or at a null attachment.
        if (attachments->Next(1, &attachment, &fetched) != S_OK || !attachment) break;
        Attachment read;
        if (FAILED(attachment->get_MimeType(&read.type)))
            PageAssert(__LINE__, "SUCCEEDED(pAttachment->get_MimeType(&type))");
        if (FAILED(attachment->get_EmbedName(&read.name)))
            PageAssert(__LINE__, "SUCCEEDED(pAttachment->get_EmbedName(&name))");
        kept.push_back(read);
    }
    // With no attachments a single one with an empty MIME type is made, so there is always a first
    // one to name.
    if (kept.empty()) kept.push_back(Attachment{CComBSTR(u""), CComBSTR()});
    kept.front().name = CComBSTR(fileName.str());
    // The entries are rebuilt from the copies read above, in their order, and only the first
    // carries the new name.
    DeleteAllEntries(attachments);
    for (const Attachment& attachment : kept)
        if (FAILED(attachments->Add(attachment.type, attachment.name, nullptr)))
            PageAssert(__LINE__, "SUCCEEDED(pAttachments->Add(type, name))");
}

bool GetAddressesText(ISAddresses* addresses, SWCharString& text) {
    if (!addresses) return false;
    LONG count = 0;
    // A failed count or an empty list returns false and leaves the text untouched.
    if (FAILED(addresses->get_Count(&count)) || count == 0) return false;
    if (FAILED(addresses->Reset())) PageAssert(__LINE__, "SUCCEEDED(pAddresses->Reset())");
    for (;;) {
        CComBSTR address;
        LONG fetched = 0;
        if (addresses->Next(1, &address, &fetched) != S_OK) break;
        // The separator also goes before the first address when the text was not empty, so "x"
        // plus "a@x" and "b@y" gives "x; a@x; b@y".
        if (!text.empty()) text += u"; ";
        text += BstrText(address);
    }
    return true;
}

bool SetAddressesFromText(ISAddresses* addresses, const SWCharString& text) {
    // With no list nothing is changed and the result is still true; every path returns true.
    if (!addresses) return true;
    DeleteAllEntries(addresses);
    // Every part counts: an empty one between two ";" does not end the list.
    MorLib400::SStrTok parts(text, SWCharString(u";"));
    while (parts.HasMore()) {
        const SWCharString address = Trimmed(parts.LeftStr());
        // Blank parts are dropped, so "a@x; ;b@y " stores "a@x" and "b@y".
        if (address.empty()) continue;
        if (FAILED(addresses->Add(CComBSTR(address.str())))) PageAssert(__LINE__, "SUCCEEDED(pAddresses->Add(token))");
    }
    return true;
}

void BuildIDSetFromString(const SWCharString& ids, MorLib400::QOSet<LONG>& set) {
    MorLib400::SStrTok pieces(ids, SWCharString(u","));
    while (pieces.HasMore()) {
        const SWCharString piece = pieces.LeftStr();
        // Empty pieces are skipped and do not end the loop, so "3,,12" inserts 3 and 12; a piece
        // that is not a base-10 number is asserted and left out.
        if (piece.empty()) continue;
        int id = 0;
        if (MorLib400::SWCharStringConv::FromString(piece, id, 10))
            set.Insert(LONG(id));
        else
            PageAssert(__LINE__, "SStringConv::FromString(id, long_val)");
    }
}

bool BuildIDSetFromManagedDests(ISIDCollection* list, MorLib400::QOSet<LONG>& set, SWCharString& ids,
                                IErrorSink* errorSink, HRESULT& hr, SWCharString& message) {
    constexpr char16_t kMethod[] = u"BuildIDSetFromManagedDests";
    LONG count = 0;
    // A null list counts as empty: the result is true, with set and ids unchanged.
    if (list) {
        hr = list->get_Count(&count);
        if (FAILED(hr)) {
            message = MorLib400::GetCOMError(hr);
            ReportHelperError(errorSink, __LINE__, SWCharString(kMethod), message);
            return false;
        }
    }
    if (count < 1) return true;
    // Next is called once per counted ID with no Reset first; any failure is reported and returns
    // false with the message and hr set, and no page is written.
    for (LONG k = 0; k < count; ++k) {
        LONG id = 0, fetched = 0;
        hr = list->Next(1, &id, &fetched);
        if (FAILED(hr)) {
            message = MorLib400::GetCOMError(hr);
            ReportHelperError(errorSink, __LINE__, SWCharString(kMethod), message);
            return false;
        }
        if (id == 0) PageAssert(__LINE__, "id != 0");
        set.Insert(id);
        if (!ids.empty()) ids += u',';
        // A "," goes between entries, and before the first when ids was not empty, so IDs 4 and 9
        // give "4,9".
        ids += Decimal(id);
    }
    return true;
}

bool UpdateSendToList(ISIDCollection* list, const std::function<bool(LONG)>& shown, IClientData* clientData,
                      IResponseWriter* writer, IErrorSink* errorSink, HRESULT& hr) {
    constexpr char kMethod[] = "UpdateSendToList";
    SWCharString groups, users;
    // Both fields must be posted, and a missing one stops the method before the list is read.
    if (!PostValue(clientData, u"grouplist", groups)) return MissingField(u"grouplist", kMethod, writer, errorSink, hr);
    if (!PostValue(clientData, u"userlist", users)) return MissingField(u"userlist", kMethod, writer, errorSink, hr);
    // Read with the reader that checked them (adminhelperPosted.h), so that the list stored is the
    // list checked, empty pieces and all; a list it refuses changes nothing.
    std::vector<LONG> wanted;
    // Group IDs come before user IDs in the wanted list; if either list is refused, the
    // invalid-field page named by that field is written and the stored list stays as it is.
    for (const auto& [field, text] : {std::pair{&PostedIdFields::InboxGroups, groups}, std::pair{&PostedIdFields::InboxUsers, users}}) {
        std::vector<LONG> ids;
        if (ReadPostedIds(text, *field, ids) != PostedIds::Read) {
            hr = WriteInvalidFieldPage(writer, SWCharString(field->name));
            return false;
        }
        wanted.insert(wanted.end(), ids.begin(), ids.end());
    }

    auto fail = [&](HRESULT failure) {
        const SWCharString message = MorLib400::GetCOMError(failure);
        ReportHelperError(errorSink, __LINE__, SWCharString(kMethod), message);
        hr = WriteErrorMessagePage(writer, message);
        return false;
    };
    if (!list) return fail(E_POINTER);
    LONG count = 0;
    hr = list->get_Count(&count);
    if (FAILED(hr)) return fail(hr);
    std::vector<LONG> stored;
    // Positions are 1-based, while stored is 0-based, so position k becomes stored[k-1].
    for (LONG index = 1; index <= count; ++index) {
        LONG id = 0;
        hr = list->get_Item(Position(index), &id);
        if (FAILED(hr)) return fail(hr);
        if (id == 0) PageAssert(__LINE__, "id != 0");
        stored.push_back(id);
    }
    const std::optional<ListChange> change = ChangeOfList(stored, shown, wanted);
    // An empty result leaves the list untouched and counts as success.
    if (!change) return true;
    // From the end, so that a deletion moves no entry still to be deleted.
    for (auto place = change->dropped.rbegin(); place != change->dropped.rend(); ++place)
        if (FAILED(list->Delete(Position(LONG(*place) + 1))))
            PageAssert(__LINE__, "SUCCEEDED(pDestinations->Delete(index))");
    // New IDs are appended after the entries that were kept.
    for (LONG id : change->added)
        if (FAILED(list->Add(id))) PageAssert(__LINE__, "SUCCEEDED(pDestinations->Add(id))");
    return true;
}

bool SetManagedOptions(ISInfoStore* infoStore, IUnknown* options, IClientData* clientData, IResponseWriter* writer,
                       IErrorSink* errorSink, HRESULT& hr) {
    constexpr char kMethod[] = "SetManagedOptions";
    // Reports the unavailable-interface message without writing a page, leaving the failing result
    // in hr.
    auto interfaceFailure = [&]() {
        ReportErrorMessage(errorSink, __LINE__, kMethod,
                           MorLib400::SResManager::LoadStringW(kMsgInterfaceUnavailable));
        return false;
    };
    CComPtr<IManagedDestinationOptions> managed;
    // A null options pointer fails as E_POINTER and is handled like a failed query.
    hr = options ? options->QueryInterface(IID_IManagedDestinationOptions, reinterpret_cast<void**>(&managed))
                 : E_POINTER;
    if (FAILED(hr)) return interfaceFailure();
    LONG sendOption = 0;
    hr = managed->get_SendOption(&sendOption);
    if (FAILED(hr)) return interfaceFailure();

    SWCharString sendAs;
    if (!PostValue(clientData, u"send_as", sendAs)) return MissingField(u"send_as", kMethod, writer, errorSink, hr);
    // Only the exact texts "shortcut" and "copy" are accepted; any other value writes the
    // invalid-field page before anything is stored.
    if (sendAs != SWCharString(u"shortcut") && sendAs != SWCharString(u"copy")) {
        hr = WriteInvalidFieldPage(writer, SWCharString(u"send_as"));
        return false;
    }
    // "shortcut" stores 1 and "copy" stores 0, and a failed write is asserted, not returned.
    if (FAILED(PutChanged(managed.p, &IManagedDestinationOptions::get_SendOption,
                          &IManagedDestinationOptions::put_SendOption, LONG(sendAs == SWCharString(u"shortcut") ? 1 : 0))))
        PageAssert(__LINE__, "SUCCEEDED(pManaged->put_SendOption(option))");
    // Bit 0x10 of the destination option is the repository's: every save of these options clears it.
    LONG destinationOption = 0;
    // If the destination option cannot be read, this step is skipped.
    if (SUCCEEDED(managed->get_DestinationOption(&destinationOption)) &&
        FAILED(PutChanged(managed.p, &IManagedDestinationOptions::get_DestinationOption,
                          &IManagedDestinationOptions::put_DestinationOption,
                          LONG(destinationOption & ~kDestinationOptionCleared))))
        PageAssert(__LINE__, "SUCCEEDED(pManaged->put_DestinationOption(option))");

    CComPtr<ISIDCollection> list;
    hr = managed->get_Destinations(&list);
    if (FAILED(hr) || !list) {
        // A list that comes back null with success still fails, as E_FAIL.
        if (SUCCEEDED(hr)) hr = E_FAIL;
        return interfaceFailure();
    }
    // The form draws the recipients the user sees.
    std::vector<LONG> stored;
    LONG count = 0;
    // Reads that fail here are skipped, so those IDs are missing from stored and cannot count as
    // shown.
    if (SUCCEEDED(list->get_Count(&count)))
        for (LONG index = 1; index <= count; ++index) {
            LONG id = 0;
            if (SUCCEEDED(list->get_Item(Position(index), &id))) stored.push_back(id);
        }
    std::unordered_set<LONG> shown;
    // VisibleReferences fills shown from the stored IDs; if it fails, the failure is reported and
    // answered with the error-message page.
    if (FAILED(hr = VisibleReferences(infoStore, stored, ReferenceKind::Principal, shown))) {
        const SWCharString message = MorLib400::GetCOMError(hr);
        ReportHelperError(errorSink, __LINE__, SWCharString(kMethod), message);
        hr = WriteErrorMessagePage(writer, message);
        return false;
    }
    // The predicate reads shown by reference, which lives until UpdateSendToList returns; that
    // call's result and hr become this method's.
    return UpdateSendToList(list, [&](LONG id) { return shown.count(id) > 0; }, clientData, writer, errorSink, hr);
}
