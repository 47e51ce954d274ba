// The repository's services on an object's bag, beyond plain round trips: which kinds have a
// schedule, pause and resume, ID lists, how destinations and plug-in options trade, when a
// destination counts as changed, passwords kept out of every dump and trace, files, kinds' own
// interfaces, server lookups, and every injected failure seen by the caller.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "com/enumvariant.h"
#include "morlib/fexourl.h"
#include "morlib/strace.h"
#include "morlib/swcharstring.h"
#include "platform/repository/bag_dump.h"
#include "platform/repository/kind_object.h"
#include "repository/propbag/bagview.h"
#include "repository/services/destinations.h"
#include "repository/propbag/memorypropbag.h"
#include "repository/repositoryerrors.h"
#include "repository/services/objectfiles.h"
#include "repository/services/objectkinds.h"
#include "repository/services/scheduling.h"
#include "repository/services/schedulingprops.h"
#include "repository/services/serverlookups.h"
#include "test_support.h"
#include "test_text.h"
#include "uvohelper/propnames.h"

using namespace repository;

namespace {

using repotest::DumpBag;
using repotest::KindObject;
using testtext::Utf8;

// Makes an empty in-memory bag and writes the ProgID only when one is given. A bag without a
// ProgID has no kind at all.
CComPtr<IPropBag> NewBag(const std::u16string& progId = {}) {
    CComPtr<IPropBag> bag(static_cast<IPropBag*>(MemoryPropBag::Create()));
    if (!progId.empty()) {
        EXPECT_EQ(WriteBagValue(bag, WP_QO_PROGID_W, CComVariant(progId.c_str())), S_OK);
    }
    return bag;
}

// The default ID 100 is also the key that the "GetSchedulingInfo" injection row fails on.
CComPtr<ISSchedulingInfo> Schedule(IPropBag* object, LONG id = 100) {
    CComPtr<ISSchedulingInfo> info;
    EXPECT_EQ(GetObjectSchedulingInfo(object, id, &info), S_OK);
    return info;
}

// Failures and call counts are reset before each test and cleared again after it, so an injection
// set by one test never reaches another.
class ObjectServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::ResetObservations();
        ClearRepositoryFailures();
        ResetRepositoryCallCounts();
    }
    void TearDown() override {
        ClearRepositoryFailures();
        testsupport::ResetObservations();
    }
};

// ---- which objects have a schedule; pause and resume ----

TEST_F(ObjectServicesTest, OnlySchedulableKindsHaveASchedule) {
    // None of these kinds has a schedule. The call answers S_FALSE, writes null over the pointer,
    // and must create no schedule part in the bag.
    for (const char16_t* progId : {u"KorvaneEnterprise.Folder", u"KorvaneEnterprise.User", u"KorvaneEnterprise.UserGroup",
                                   u"KorvaneEnterprise.Calendar", u"KorvaneEnterprise.Event", kProgIdFtp}) {
        CComPtr<IPropBag> object = NewBag(progId);
        // A non-null value placed here lets the check below prove that the call itself wrote null.
        ISSchedulingInfo* info = reinterpret_cast<ISSchedulingInfo*>(1);
        EXPECT_EQ(GetObjectSchedulingInfo(object, 7, &info), S_FALSE) << Utf8(progId);
        EXPECT_EQ(info, nullptr);
        EXPECT_FALSE(BagHolds(object, kPropScheduleInfo)) << "nothing is made for " << Utf8(progId);
    }
    for (const char16_t* progId : {u"KorvaneEnterprise.Frelm", u"KorvaneEnterprise.Publication",
                                   u"KorvaneEnterprise.ObjectPackage"}) {
        CComPtr<IPropBag> object = NewBag(progId);
        CComPtr<ISSchedulingInfo> info;
        EXPECT_EQ(GetObjectSchedulingInfo(object, 7, &info), S_OK) << Utf8(progId);
        EXPECT_TRUE(info);
    }
}

// Flag 1 pauses the instance and 0 makes it pending again. The status is written into the object's
// own status property as well as the schedule part. The third step shows that a resumed instance
// can be paused again.
TEST_F(ObjectServicesTest, FlagsPauseAndResumeAnInstanceThroughItsStatus) {
    CComPtr<IPropBag> instance = NewBag(u"KorvaneEnterprise.Frelm");
    CComPtr<ISSchedulingInfo> info = Schedule(instance);
    LONG status = 0;
    EXPECT_EQ(info->get_Status(&status), PROPBAG_E_NOT_FOUND) << "never ran, never scheduled";
    const std::pair<LONG, LONG> steps[] = {{1, kStatusPaused}, {0, kStatusPending}, {1, kStatusPaused}};
    for (const auto& [flags, expected] : steps) {
        ASSERT_EQ(info->put_Flags(flags), S_OK);
        EXPECT_EQ(info->get_Status(&status), S_OK);
        EXPECT_EQ(status, expected);
        CComVariant stored;
        EXPECT_EQ(ReadBagValue(instance, kPropScheduleStatus, VT_I4, stored), S_OK);
        EXPECT_EQ(stored.lVal, expected) << "the object's own status, which the instance lists query";
    }
    // Other flags are kept but leave the status alone.
    ASSERT_EQ(info->put_Flags(4), S_OK);
    // Flags 4 left the status where the last step put it, paused.
    EXPECT_EQ(info->get_Status(&status), S_OK);
    EXPECT_EQ(status, kStatusPaused);

    // An instance that started keeps its status, its flags and everything else.
    ASSERT_EQ(WriteBagValue(instance, kPropInstance, CComVariant(true)), S_OK);
    ASSERT_EQ(WriteBagValue(instance, kPropScheduleStatus, CComVariant(kStatusSucceeded)), S_OK);
    EXPECT_EQ(info->put_Flags(1), REPOSITORY_E_NOT_PENDING);
    EXPECT_EQ(info->get_Status(&status), S_OK);
    EXPECT_EQ(status, kStatusSucceeded);
    CComVariant flags;
    EXPECT_EQ(info->get_Property(CComBSTR(kSchedFlags), &flags), S_OK);
    EXPECT_EQ(flags.lVal, 4);
}

// ---- lists ----

TEST_F(ObjectServicesTest, IdCollectionCursorReferencesAndEmptying) {
    CComPtr<ISIDCollection> events;
    ASSERT_EQ(Schedule(NewBag(u"KorvaneEnterprise.Frelm"))->get_Dependencies(&events), S_OK);
    // After adding 5, 6, 7 and 8, the two reads below give 5 and then 6.
    for (LONG id : {5, 6, 7, 8}) ASSERT_EQ(events->Add(id), S_OK);
    LONG id = 0, fetched = 0;
    ASSERT_EQ(events->Next(1, &id, &fetched), S_OK);
    ASSERT_EQ(events->Next(1, &id, &fetched), S_OK);
    EXPECT_EQ(id, 6);
    // Deleting an ID already delivered does not make the cursor skip one.
    ASSERT_EQ(events->Delete(CComVariant(LONG(1))), S_OK);
    ASSERT_EQ(events->Next(1, &id, &fetched), S_OK);
    EXPECT_EQ(id, 7);
    // Only one ID can be fetched per call; asking for 2 is refused.
    EXPECT_EQ(events->Next(2, &id, &fetched), E_INVALIDARG);

    // A "#" key means an ID. "#8" is found and "#5" was deleted; "#" alone, "8" without "#", and
    // "#8x" with trailing characters are refused. A number means a position from 1: 3 is the last
    // of three, while 4 and 0 are out of range.
    struct Lookup {
        CComVariant key;
        HRESULT hr;
    } lookups[] = {{CComVariant(u"#8"), S_OK}, {CComVariant(u"#5"), PROPBAG_E_NOT_FOUND},
                   {CComVariant(u"#"), E_INVALIDARG}, {CComVariant(u"8"), E_INVALIDARG},
                   {CComVariant(u"#8x"), E_INVALIDARG}, {CComVariant(LONG(3)), S_OK},
                   {CComVariant(LONG(4)), PROPBAG_E_NOT_FOUND}, {CComVariant(LONG(0)), PROPBAG_E_NOT_FOUND}};
    for (Lookup& lookup : lookups) EXPECT_EQ(events->get_Item(lookup.key, &id), lookup.hr);

    // The recurrence page empties the list by deleting position 1 as often as the count says.
    LONG count = 0;
    ASSERT_EQ(events->get_Count(&count), S_OK);
    EXPECT_EQ(count, 3);
    // After `count` deletes the list is empty, so one more delete finds nothing.
    for (LONG k = 0; k < count; ++k) ASSERT_EQ(events->Delete(CComVariant(LONG(1))), S_OK);
    EXPECT_EQ(events->get_Count(&count), S_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(events->Delete(CComVariant(LONG(1))), PROPBAG_E_NOT_FOUND);
}

// Adding 12 and 30 stores them as numbered entries 1 and 2 beside `QO_TOTAL`. `Clear` removes the
// entries but leaves `QO_TOTAL=0`, so a reader of the bag still finds a count.
TEST_F(ObjectServicesTest, ListsKeepTheCountWhereOtherReadersOfTheBagLookForIt) {
    CComPtr<IPropBag> object = NewBag(u"KorvaneEnterprise.Frelm");
    CComPtr<ISIDList> principals;
    ASSERT_EQ(Schedule(object)->get_MultiPassObjects(&principals), S_OK);
    principals->Add(12);
    principals->Add(30);
    CComPtr<IPropBag> schedule, list;
    // With `false` nothing is created, so both parts must already exist, made by the list when it
    // was filled.
    ASSERT_EQ(GetNestedBag(object, kPropScheduleInfo, false, schedule), S_OK);
    ASSERT_EQ(GetNestedBag(schedule, kSchedMultiPass, false, list), S_OK);
    EXPECT_EQ(DumpBag(list), "1=12;QO_TOTAL=2;2=30;");
    ASSERT_EQ(principals->Clear(), S_OK);
    EXPECT_EQ(DumpBag(list), "QO_TOTAL=0;");
}

// ---- destinations and plug-in options ----

TEST_F(ObjectServicesTest, DestinationsTradeOptionsWithTheWorkingCopyOfAPlugin) {
    // The plug-in's stored defaults hold port 21 in its schedule options part. They are dumped
    // before any other use, so later changes can be compared against them.
    CComPtr<IPropBag> pluginBag = NewBag(kProgIdFtp);
    CComPtr<IPropBag> defaults;
    ASSERT_EQ(GetNestedBag(pluginBag, kPropDestScheduleOptions, true, defaults), S_OK);
    ASSERT_EQ(WriteBagValue(defaults, kOptPort, CComVariant(LONG(21))), S_OK);
    const std::string storedDefaults = DumpBag(pluginBag);
    KindObject plugin(pluginBag, kProgIdFtp);
    CComPtr<ISDestinationPlugin> destinationPlugin;
    ASSERT_EQ(plugin.Query(destinationPlugin), S_OK);
    CComPtr<IDispatch> options, again;
    // Two reads of the options give the same object, so a change made through one pointer is seen
    // through the other.
    ASSERT_EQ(destinationPlugin->get_ScheduleOptions(&options), S_OK);
    ASSERT_EQ(destinationPlugin->get_ScheduleOptions(&again), S_OK);
    EXPECT_EQ(options.p, again.p) << "one options object per plug-in object";
    CComQIPtr<ISFtpOptions> ftp(options);
    ASSERT_TRUE(ftp);

    CComPtr<ISDestination> destination;
    ASSERT_EQ(Schedule(NewBag(u"KorvaneEnterprise.Frelm"))->get_Destination(&destination), S_OK);
    VARIANT_BOOL empty = 0;
    EXPECT_EQ(destination->get_Empty(&empty), S_OK);
    EXPECT_EQ(empty, VARIANT_TRUE);

    // A destination without own options leaves the plug-in's defaults; unset options fail, so
    // a page can tell the defaults.
    ASSERT_EQ(destination->CopyToPlugin(destinationPlugin), S_OK);
    LONG port = 0;
    EXPECT_EQ(ftp->get_Port(&port), S_OK);
    EXPECT_EQ(port, 21);
    CComBSTR text;
    EXPECT_EQ(ftp->get_ServerName(&text), PROPBAG_E_NOT_FOUND);

    // The changed server name goes into the destination, which is then no longer empty, while the
    // plug-in's stored bag matches the earlier dump.
    ftp->put_ServerName(CComBSTR(u"ftp.example.com"));
    ASSERT_EQ(destination->CopyFromPlugin(destinationPlugin), S_OK);
    EXPECT_EQ(destination->get_Empty(&empty), S_OK);
    EXPECT_EQ(empty, VARIANT_FALSE);
    EXPECT_EQ(DumpBag(pluginBag), storedDefaults) << "the stored defaults never change";

    // Another plug-in object gets the destination's options, replacing its own.
    KindObject other(NewBag(kProgIdFtp), kProgIdFtp);
    CComPtr<ISDestinationPlugin> otherPlugin;
    ASSERT_EQ(other.Query(otherPlugin), S_OK);
    ASSERT_EQ(destination->CopyToPlugin(otherPlugin), S_OK);
    CComPtr<IDispatch> otherOptions;
    otherPlugin->get_ScheduleOptions(&otherOptions);
    CComQIPtr<ISFtpOptions> otherFtp(otherOptions);
    EXPECT_EQ(otherFtp->get_ServerName(&text), S_OK);
    EXPECT_EQ(TextOf(text), u"ftp.example.com");

    // Server defaults: the own options go, name and cleanup flag stay.
    destination->put_Name(CComBSTR(kProgIdFtp));
    destination->put_Cleanup(VARIANT_TRUE);
    ASSERT_EQ(destination->Clear(), S_OK);
    EXPECT_EQ(destination->get_Empty(&empty), S_OK);
    EXPECT_EQ(empty, VARIANT_TRUE);
    CComBSTR name;
    VARIANT_BOOL cleanup = 0;
    EXPECT_EQ(destination->get_Name(&name), S_OK);
    EXPECT_EQ(TextOf(name), kProgIdFtp);
    EXPECT_EQ(destination->get_Cleanup(&cleanup), S_OK);
    EXPECT_EQ(cleanup, VARIANT_TRUE);
}

// The inbox options tell own settings by their values: an option the destination's copy leaves
// unset reads as the plug-in's stored default, else as 0.
TEST_F(ObjectServicesTest, InboxOptionsReadAnUnsetOptionAsThePluginsDefault) {
    // Only this plug-in bag stores a default, send option 1; the bare plug-in stores none.
    CComPtr<IPropBag> pluginBag = NewBag(kProgIdManaged), defaults;
    ASSERT_EQ(GetNestedBag(pluginBag, kPropDestScheduleOptions, true, defaults), S_OK);
    ASSERT_EQ(WriteBagValue(defaults, kOptSendOption, CComVariant(LONG(1))), S_OK);
    KindObject withDefault(pluginBag, kProgIdManaged);
    KindObject bare(NewBag(kProgIdManaged), kProgIdManaged);

    // A destination whose own options hold only a recipient.
    CComPtr<ISDestination> destination;
    ASSERT_EQ(Schedule(NewBag(u"KorvaneEnterprise.Frelm"))->get_Destination(&destination), S_OK);
    ASSERT_EQ(destination->put_Name(CComBSTR(kProgIdManaged)), S_OK);
    {
        // The recipient list of the bare plug-in's options is filled and then copied into the
        // destination. The block releases the plug-in and its options before the rows below reuse
        // the destination.
        CComPtr<ISDestinationPlugin> plugin;
        ASSERT_EQ(bare.Query(plugin), S_OK);
        CComPtr<IDispatch> options;
        ASSERT_EQ(plugin->get_ScheduleOptions(&options), S_OK);
        CComPtr<ISIDCollection> recipients;
        ASSERT_EQ(CComQIPtr<ISManagedOptions>(options)->get_SendList(&recipients), S_OK);
        ASSERT_EQ(recipients->Add(31), S_OK);
        ASSERT_EQ(destination->CopyFromPlugin(plugin), S_OK);
    }

    struct Row {
        KindObject* plugin;
        LONG sendOption;
    } rows[] = {{&withDefault, 1}, {&bare, 0}};
    // Each row copies the same destination into a different plug-in. The unset send option reads
    // as 1 with the stored default and as 0 without it. The destination option has no default
    // anywhere, so it reads as 0 in both rows.
    for (const Row& row : rows) {
        CComPtr<ISDestinationPlugin> plugin;
        ASSERT_EQ(row.plugin->Query(plugin), S_OK);
        ASSERT_EQ(destination->CopyToPlugin(plugin), S_OK);
        CComPtr<IDispatch> options;
        ASSERT_EQ(plugin->get_ScheduleOptions(&options), S_OK);
        CComQIPtr<ISManagedOptions> managed(options);
        ASSERT_TRUE(managed);
        LONG sendOption = -1, destinationOption = -1;
        EXPECT_EQ(managed->get_SendOption(&sendOption), S_OK);
        EXPECT_EQ(sendOption, row.sendOption);
        EXPECT_EQ(managed->get_DestinationOption(&destinationOption), S_OK);
        EXPECT_EQ(destinationOption, 0);
        // A set option reads as set.
        ASSERT_EQ(managed->put_SendOption(0), S_OK);
        EXPECT_EQ(managed->get_SendOption(&sendOption), S_OK);
        EXPECT_EQ(sendOption, 0);
        EXPECT_EQ(managed->get_SendOption(nullptr), E_POINTER);
    }
}

TEST_F(ObjectServicesTest, OnlyDestinationPluginsAnswerThePluginInterface) {
    KindObject report(NewBag(u"KorvaneEnterprise.Frelm"), u"KorvaneEnterprise.Frelm");
    CComPtr<ISDestinationPlugin> plugin;
    EXPECT_EQ(report.Query(plugin), E_NOINTERFACE);
    CComPtr<IUnknown> inner;
    // The report object acts as the outer object; a folder has no kind extension, so nothing is
    // made and the call answers S_FALSE.
    EXPECT_EQ(CreateKindExtension(&report.outer, NewBag(), u"KorvaneEnterprise.Folder", &inner), S_FALSE);
    EXPECT_FALSE(inner);
    // Options of one kind are not another kind's.
    CComPtr<IDispatch> options;
    ASSERT_EQ(MakeDestinationOptions(kProgIdDisk, NewBag(), &options), S_OK);
    CComQIPtr<ISFtpOptions> ftp(options);
    EXPECT_FALSE(ftp);
    CComPtr<IDispatch> none;
    // A kind that is not a destination gets no options object, and the out pointer stays null.
    EXPECT_EQ(MakeDestinationOptions(u"KorvaneEnterprise.Folder", NewBag(), &none), E_INVALIDARG);
    EXPECT_FALSE(none);
}

// The destination parts of a stored and a current object, and whether they differ.
struct DifferCase {
    const char* name;
    // Shapes the stored object's schedule part; `current` does the same for the object as it is
    // now.
    std::function<void(IPropBag* schedule)> stored;
    std::function<void(IPropBag* schedule)> current;
    bool differs;
};

// Creates the destination part and writes its kind. With an empty user name it stops before any
// options part is made.
void WithDestination(IPropBag* schedule, const std::u16string& kind, const std::u16string& user) {
    CComPtr<IPropBag> destination, options;
    GetNestedBag(schedule, kSchedDestination, true, destination);
    WriteBagValue(destination, kDestName, CComVariant(kind.c_str()));
    if (user.empty()) return;
    GetNestedBag(destination, kDestOptions, true, options);
    WriteBagValue(options, kOptUserName, CComVariant(user.c_str()));
}

TEST_F(ObjectServicesTest, ADestinationDiffersOnlyWhenItsContentChanged) {
    auto none = [](IPropBag*) {};
    // Creates a destination part but writes nothing into it; the case below expects this to count
    // as having no destination.
    auto emptyPart = [](IPropBag* s) {
        CComPtr<IPropBag> d;
        GetNestedBag(s, kSchedDestination, true, d);
    };
    const DifferCase cases[] = {
        {"NeitherHasOne", none, none, false},
        {"AnEmptyPartIsNone", none, emptyPart, false},
        {"Same", [](IPropBag* s) { WithDestination(s, kProgIdFtp, u"anna"); },
         [](IPropBag* s) { WithDestination(s, kProgIdFtp, u"anna"); }, false},
        {"OptionChanged", [](IPropBag* s) { WithDestination(s, kProgIdFtp, u"anna"); },
         [](IPropBag* s) { WithDestination(s, kProgIdFtp, u"bert"); }, true},
        {"KindChanged", [](IPropBag* s) { WithDestination(s, kProgIdFtp, u""); },
         [](IPropBag* s) { WithDestination(s, kProgIdDisk, u""); }, true},
        {"Added", none, [](IPropBag* s) { WithDestination(s, kProgIdSmtp, u""); }, true},
        {"Removed", [](IPropBag* s) { WithDestination(s, kProgIdSmtp, u""); }, none, true},
    };
    for (const DifferCase& c : cases) {
        CComPtr<IPropBag> stored = NewBag(u"KorvaneEnterprise.Frelm"), current = NewBag(u"KorvaneEnterprise.Frelm");
        CComPtr<IPropBag> storedSchedule, currentSchedule;
        GetNestedBag(stored, kPropScheduleInfo, true, storedSchedule);
        GetNestedBag(current, kPropScheduleInfo, true, currentSchedule);
        c.stored(storedSchedule);
        c.current(currentSchedule);
        // Starting from the opposite of the expected answer shows that the call really writes
        // `differs`.
        bool differs = !c.differs;
        EXPECT_EQ(DestinationDiffers(current, stored, differs), S_OK) << c.name;
        EXPECT_EQ(differs, c.differs) << c.name;
    }
    bool differs = true;
    // A null stored object stands for one never stored; with no destination in the current bag the
    // answer is false.
    EXPECT_EQ(DestinationDiffers(NewBag(), nullptr, differs), S_OK);
    EXPECT_FALSE(differs) << "a new object without destination";
}

// ---- passwords ----

TEST_F(ObjectServicesTest, APasswordNeverShowsInABagOrATrace) {
    // Tracing is on before the password is handled, so every record made on the way is checked in
    // the loop below.
    MorLib400::EnableTracing("*", 9);
    // The "ü" makes the UTF-8 search below cover a character of more than one byte.
    const std::u16string password = u"Tr0ub4dor&3-ü";
    CComPtr<IPropBag> pluginBag = NewBag(kProgIdDisk);
    KindObject plugin(pluginBag, kProgIdDisk);
    CComPtr<ISDestinationPlugin> destinationPlugin;
    ASSERT_EQ(plugin.Query(destinationPlugin), S_OK);
    CComPtr<IDispatch> options;
    ASSERT_EQ(destinationPlugin->get_ScheduleOptions(&options), S_OK);
    CComQIPtr<ISDiskOptions> disk(options);
    ASSERT_EQ(disk->put_Password(CComBSTR(password.c_str())), S_OK);
    CComPtr<IPropBag> object = NewBag(u"KorvaneEnterprise.Frelm");
    CComPtr<ISDestination> destination;
    ASSERT_EQ(Schedule(object)->get_Destination(&destination), S_OK);
    ASSERT_EQ(destination->CopyFromPlugin(destinationPlugin), S_OK);

    // Covers the object's bag and the options' own bag. The password key must be present, but its
    // clear text must not.
    const std::string dump = DumpBag(object) + DumpBag(DestinationOptionsBag(options));
    EXPECT_NE(dump.find("QO_PASSWORD="), std::string::npos) << "it is stored";
    EXPECT_EQ(dump.find(Utf8(password)), std::string::npos) << dump;
    for (const MorLib400::TraceRecord& record : MorLib400::TakeTraceRecords())
        EXPECT_EQ(record.text.find(password), std::u16string::npos) << Utf8(record.text);

    // Only the options give it back.
    KindObject reader(NewBag(kProgIdDisk), kProgIdDisk);
    CComPtr<ISDestinationPlugin> readerPlugin;
    ASSERT_EQ(reader.Query(readerPlugin), S_OK);
    ASSERT_EQ(destination->CopyToPlugin(readerPlugin), S_OK);
    CComPtr<IDispatch> readerOptions;
    readerPlugin->get_ScheduleOptions(&readerOptions);
    CComQIPtr<ISDiskOptions> readerDisk(readerOptions);
    CComBSTR back;
    ASSERT_EQ(readerDisk->get_Password(&back), S_OK);
    EXPECT_EQ(TextOf(back), password);
}

TEST_F(ObjectServicesTest, ScrambledPasswordsReadBackAndDamageIsRefused) {
    // The cases are the empty text, asterisks, quotes with SQL-like punctuation, and 300 euro
    // signs. The stored form never contains a non-empty clear text, and `back` starts as "x" so
    // the empty case proves it was overwritten.
    for (const std::u16string& clear : {std::u16string(), std::u16string(u"*******"), std::u16string(u"a'b\"c;--"),
                                       std::u16string(300, u'\u20AC')}) {
        std::u16string back = u"x";
        const std::u16string stored = ScramblePassword(clear);
        EXPECT_TRUE(clear.empty() || stored.find(clear) == std::u16string::npos);
        EXPECT_TRUE(UnscramblePassword(stored, back));
        EXPECT_EQ(back, clear);
    }
    std::u16string clear;
    // Each damaged stored form is refused.
    for (const char16_t* damaged : {u"", u"plain", u"~12", u"~zzzz"}) EXPECT_FALSE(UnscramblePassword(damaged, clear));
    CComPtr<IPropBag> bag = NewBag();
    // A password written into the options bag without scrambling makes `get_Password` fail instead
    // of returning text.
    ASSERT_EQ(WriteBagValue(bag, kOptPassword, CComVariant(u"not scrambled")), S_OK);
    CComPtr<IDispatch> options;
    ASSERT_EQ(MakeDestinationOptions(kProgIdFtp, bag, &options), S_OK);
    CComQIPtr<ISFtpOptions> ftp(options);
    CComBSTR text;
    EXPECT_EQ(ftp->get_Password(&text), E_UNEXPECTED);
}

// ---- files ----

TEST_F(ObjectServicesTest, FilesNameTheirReferenceAndReduceToTheBareName) {
    CComPtr<IPropBag> object = NewBag(u"KorvaneEnterprise.Frelm");
    CComPtr<ISFiles> files;
    // A new object has no files. Reading the list must not create the files part in the bag.
    ASSERT_EQ(GetObjectFiles(object, &files), S_OK);
    LONG count = -1;
    EXPECT_EQ(files->get_Count(&count), S_OK);
    EXPECT_EQ(count, 0);
    CComPtr<ISFile> file;
    EXPECT_EQ(files->get_Item(CComVariant(LONG(1)), &file), PROPBAG_E_NOT_FOUND);
    EXPECT_FALSE(BagHolds(object, kPropFiles)) << "reading made nothing";

    CComPtr<IPropBag> list;
    ASSERT_EQ(GetNestedBag(object, kPropFiles, true, list), S_OK);
    ASSERT_EQ(numbered::AppendValue(list, CComVariant(u"frs://Output/a/b/sales.pdf")), S_OK);
    // ATL's `CComPtr` asserts it is empty before its address is taken, so the old collection is
    // released before fetching it again over the filled part.
    files.Release();
    ASSERT_EQ(GetObjectFiles(object, &files), S_OK);
    ASSERT_EQ(files->get_Item(CComVariant(LONG(1)), &file), S_OK);
    CComBSTR name;
    ASSERT_EQ(file->get_Name(&name), S_OK);
    EXPECT_EQ(TextOf(name), u"frs://Output/a/b/sales.pdf");
    // The file's name is the whole reference, and `GetFilename` reduces it to its last path
    // segment.
    EXPECT_EQ(MorLib400::FexoUrl::GetFilename(name.str()).str(), u"sales.pdf");
}

TEST_F(ObjectServicesTest, FileReferencesThatAreMalformedThrow) {
    const std::pair<const char16_t*, const char16_t*> good[] = {
        {u"frs://Output/x.pdf", u"x.pdf"}, {u"FRS://Input/a/b/c d.xls", u"c d.xls"}};
    for (const auto& [url, name] : good) EXPECT_EQ(MorLib400::FexoUrl::GetFilename(url).str(), name);
    // Each bad reference must throw a `FexoUrlException` that carries a non-empty message through
    // both `Message()` and `what()`.
    for (const char16_t* bad : {u"", u"x.pdf", u"http://Output/x.pdf", u"frs://", u"frs://Output",
                                u"frs:///x.pdf", u"frs://Output/a/"}) {
        try {
            MorLib400::FexoUrl::GetFilename(bad);
            ADD_FAILURE() << "accepted " << Utf8(bad);
        } catch (const MorLib400::FexoUrlException& e) {
            EXPECT_FALSE(e.Message().str().empty());
            EXPECT_NE(std::string(e.what()), "");
        }
    }
}

// ---- kinds' own interfaces ----

TEST_F(ObjectServicesTest, KindsAnswerTheirOwnInterfaces) {
    // The event gets a name, a type, and dependency type 1 inside its features part, which
    // `ISScheduleEvent` reads back below.
    CComPtr<IPropBag> eventBag = NewBag(u"KorvaneEnterprise.Event");
    WriteBagValue(eventBag, WP_QO_NAME_W, CComVariant(u"Month closed"));
    WriteBagValue(eventBag, kPropEventType, CComVariant(kEventTypeSchedule));
    CComPtr<IPropBag> features;
    GetNestedBag(eventBag, kPropEventFeatures, true, features);
    WriteBagValue(features, kPropDependencyType, CComVariant(LONG(1)));
    KindObject event(eventBag, u"KorvaneEnterprise.Event");
    CComPtr<ISEvent> isEvent;
    ASSERT_EQ(event.Query(isEvent), S_OK);
    CComBSTR name;
    LONG type = 0, dependency = 0;
    EXPECT_EQ(isEvent->get_EventName(&name), S_OK);
    EXPECT_EQ(TextOf(name), u"Month closed");
    EXPECT_EQ(isEvent->get_EventType(&type), S_OK);
    EXPECT_EQ(type, kEventTypeSchedule);
    CComPtr<ISScheduleEvent> scheduleEvent;
    ASSERT_EQ(isEvent->get_ScheduleEvent(&scheduleEvent), S_OK);
    EXPECT_EQ(scheduleEvent->get_DependencyType(&dependency), S_OK);
    EXPECT_EQ(dependency, 1);
    // Its interfaces count on the object and lead back to it.
    const ULONG before = event.outer.refs;
    CComPtr<IUnknown> identity;
    ASSERT_EQ(isEvent->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    EXPECT_EQ(identity.p, static_cast<IUnknown*>(&event.outer));
    EXPECT_EQ(event.outer.refs, before + 1);

    CComPtr<IPropBag> documentBag = NewBag(u"KorvaneEnterprise.Frelm");
    WriteBagValue(documentBag, kPropFormat, CComVariant(LONG(0)));
    KindObject document(documentBag, u"KorvaneEnterprise.Frelm");
    CComPtr<IFrelmDocument> frelm;
    ASSERT_EQ(document.Query(frelm), S_OK);
    CComPtr<IBrondelDocument> brondel;
    // A Frelm document answers only its own document interface, not the Brondel one.
    EXPECT_EQ(document.Query(brondel), E_NOINTERFACE);
    CComPtr<IDocumentFormatOptions> format;
    ASSERT_EQ(frelm->get_FormatOptions(&format), S_OK);
    LONG formatNumber = -1;
    EXPECT_EQ(format->get_Format(&formatNumber), S_OK);
    EXPECT_EQ(formatNumber, 0);

    CComPtr<IPropBag> appBag = NewBag(u"KorvaneEnterprise.Pruvel");
    KindObject app(appBag, u"KorvaneEnterprise.Pruvel");
    CComPtr<IPruvelApplication> application;
    ASSERT_EQ(app.Query(application), S_OK);
    LONG threshold = 0;
    // The threshold is read from the bag on each call, so a value written after the object was
    // made is seen on the next read.
    EXPECT_EQ(application->get_SearchThreshold(&threshold), PROPBAG_E_NOT_FOUND);
    WriteBagValue(appBag, kPropSearchThreshold, CComVariant(LONG(250)));
    EXPECT_EQ(application->get_SearchThreshold(&threshold), S_OK);
    EXPECT_EQ(threshold, 250);

    KindObject personal(NewBag(u"KorvaneEnterprise.PersonalCategory"), u"KorvaneEnterprise.PersonalCategory");
    CComPtr<ISPersonalCategory> personalCategory;
    CComPtr<ISCategory> corporate;
    EXPECT_EQ(personal.Query(personalCategory), S_OK);
    EXPECT_EQ(personal.Query(corporate), E_NOINTERFACE);
}

TEST_F(ObjectServicesTest, APublicationTakesACopyOfProcessingInformation) {
    CComPtr<IPropBag> documentBag = NewBag(u"KorvaneEnterprise.Frelm");
    CComPtr<IPropBag> processing;
    GetNestedBag(documentBag, kPropProcessInfo, true, processing);
    WriteBagValue(processing, u"QO_PRINTER", CComVariant(u"Floor 2"));
    CComPtr<ISProcessingInfo> info;
    ASSERT_EQ(GetObjectProcessingInfo(documentBag, 120, &info), S_OK);

    CComPtr<IPropBag> publicationBag = NewBag(u"KorvaneEnterprise.Publication");
    KindObject publication(publicationBag, u"KorvaneEnterprise.Publication");
    CComPtr<ISPublication> isPublication;
    ASSERT_EQ(publication.Query(isPublication), S_OK);
    CComPtr<ISIDList> documents, required;
    ASSERT_EQ(isPublication->get_Documents(&documents), S_OK);
    ASSERT_EQ(isPublication->get_RequiredItems(&required), S_OK);
    documents->Add(120);
    LONG count = -1;
    EXPECT_EQ(required->get_Count(&count), S_OK);
    EXPECT_EQ(count, 0);
    // The processing information is copied into the publication's bag. The later change to the
    // document's processing part does not reach it, and null is refused.
    ASSERT_EQ(isPublication->put_ProcessingInfo(info), S_OK);
    WriteBagValue(processing, u"QO_PRINTER", CComVariant(u"changed later"));
    CComPtr<IPropBag> copied;
    ASSERT_EQ(GetNestedBag(publicationBag, kPropProcessInfo, false, copied), S_OK);
    EXPECT_EQ(DumpBag(copied), "QO_PRINTER=Floor 2;");
    EXPECT_EQ(isPublication->put_ProcessingInfo(nullptr), E_INVALIDARG);
}

// ---- servers ----

TEST_F(ObjectServicesTest, AServerListsItsServicesAndReportsItsMetrics) {
    CComPtr<IPropBag> server = NewBag(u"KorvaneEnterprise.Server");
    CComPtr<IPropBag> services, metrics;
    GetNestedBag(server, kPropServices, true, services);
    numbered::AppendValue(services, CComVariant(u"InfoServerGeneralAdmin"));
    numbered::AppendValue(services, CComVariant(u"MolvAdmin"));
    GetNestedBag(server, kPropMetrics, true, metrics);
    WriteBagValue(metrics, u"ISPROP_GEN_MACHINENAME", CComVariant(u"node-1"));
    WriteBagValue(metrics, u"ISPROP_GEN_MACH_CUPQUANTITY", CComVariant(LONG(8)));

    CComPtr<IServerServices> list;
    // Both service names come from the server's numbered services part, in the order they were
    // appended.
    ASSERT_EQ(MakeServerServices(server, u"node-1.molv", &list), S_OK);
    LONG count = 0;
    EXPECT_EQ(list->get_Count(&count), S_OK);
    EXPECT_EQ(count, 2);
    CComPtr<IUnknown> unknown;
    ASSERT_EQ(list->get__NewEnum(&unknown), S_OK);
    CComQIPtr<IEnumVARIANT> names(unknown);
    ASSERT_TRUE(names);
    std::string walked;
    VARIANT name;
    VariantInit(&name);
    ULONG fetched = 0;
    // Walks the enumerator one item at a time and clears each VARIANT to free its BSTR before the
    // next `Next` writes over it.
    while (names->Next(1, &name, &fetched) == S_OK) {
        walked += Utf8(TextOf(name.bstrVal)) + ";";
        VariantClear(&name);
    }
    EXPECT_EQ(walked, "InfoServerGeneralAdmin;MolvAdmin;");

    CComPtr<IServerGeneralAdmin> admin;
    ASSERT_EQ(MakeServerGeneralAdmin(server, &admin), S_OK);
    CComVariant value;
    // The metric comes back with its stored type, VT_I4. A metric that was never written reads as
    // not found.
    EXPECT_EQ(admin->GetMetric(CComBSTR(u"ISPROP_GEN_MACH_CUPQUANTITY"), &value), S_OK);
    EXPECT_EQ(value.vt, VT_I4);
    EXPECT_EQ(value.lVal, 8);
    value.Clear();
    EXPECT_EQ(admin->GetMetric(CComBSTR(u"ISPROP_GEN_VERSION"), &value), PROPBAG_E_NOT_FOUND);

    CComPtr<IServerServices> none;
    // A server bag without a services part still gives a list, with a count of 0.
    ASSERT_EQ(MakeServerServices(NewBag(u"KorvaneEnterprise.Server"), u"bare", &none), S_OK);
    EXPECT_EQ(none->get_Count(&count), S_OK);
    EXPECT_EQ(count, 0);
}

// ---- failure injection ----

struct Injection {
    // Used as the suffix of the test's name.
    const char* name;
    RepositoryOp op;
    // The key that an injected failure or empty answer must match for this call to be hit.
    const char16_t* key;
    // Makes the call on fresh objects; `object` is set when the call hands one out.
    std::function<HRESULT(CComPtr<IUnknown>& object)> call;
};

// Each call makes a new report bag, so no row shares state with an earlier call; its ID is 100.
CComPtr<ISSchedulingInfo> FreshSchedule() { return Schedule(NewBag(u"KorvaneEnterprise.Frelm")); }

// Hands the object a call gave out to the test (the call must have run before: arguments are
// evaluated in no fixed order).
template <class Itf>
HRESULT Out(HRESULT hr, Itf* got, CComPtr<IUnknown>& object) {
    // The CComPtr takes its own reference and then the call's reference is released, so `object`
    // ends up holding the only one. A null `got` leaves `object` empty.
    object = got;
    if (got) got->Release();
    return hr;
}

// Each key names what the call touches: the object ID for `GetObjectSchedulingInfo`, a part name
// for part reads, the property for values, and the ProgID, server name or metric name for the
// others.
const Injection kInjections[] = {
    {"GetSchedulingInfo", ObjectPageOp::GetSchedulingInfo, u"100",
     [](CComPtr<IUnknown>& o) {
         ISSchedulingInfo* info = nullptr;
         const HRESULT hr = GetObjectSchedulingInfo(NewBag(u"KorvaneEnterprise.Frelm"), 100, &info);
         return Out(hr, info, o);
     }},
    {"GetCalendarDays", ObjectPageOp::GetPart, kSchedCalendarDays,
     [](CComPtr<IUnknown>& o) {
         ISScheduleCalendarDays* days = nullptr;
         const HRESULT hr = FreshSchedule()->get_CalendarDays(&days);
         return Out(hr, days, o);
     }},
    {"GetDependencies", ObjectPageOp::GetPart, kSchedDependencies,
     [](CComPtr<IUnknown>& o) {
         ISIDCollection* list = nullptr;
         const HRESULT hr = FreshSchedule()->get_Dependencies(&list);
         return Out(hr, list, o);
     }},
    {"GetNotifications", ObjectPageOp::GetPart, kSchedNotification,
     [](CComPtr<IUnknown>& o) {
         ISNotifications* n = nullptr;
         const HRESULT hr = FreshSchedule()->get_Notifications(&n);
         return Out(hr, n, o);
     }},
    {"GetDestination", ObjectPageOp::GetPart, kSchedDestination,
     [](CComPtr<IUnknown>& o) {
         ISDestination* d = nullptr;
         const HRESULT hr = FreshSchedule()->get_Destination(&d);
         return Out(hr, d, o);
     }},
    {"GetScheduleType", ObjectPageOp::GetValue, kSchedType,
     [](CComPtr<IUnknown>&) {
         XqScheduleType type{};
         return FreshSchedule()->get_Type(&type);
     }},
    {"PutRetries", ObjectPageOp::PutValue, kSchedRetriesAllowed,
     [](CComPtr<IUnknown>&) { return FreshSchedule()->put_RetriesAllowed(3); }},
    {"PutFlags", ObjectPageOp::PutFlags, u"1", [](CComPtr<IUnknown>&) { return FreshSchedule()->put_Flags(1); }},
    {"AddRunDay", ObjectPageOp::ListAdd, kSchedCalendarDays,
     [](CComPtr<IUnknown>& o) {
         CComPtr<ISScheduleCalendarDays> days;
         // Only the `Add` is meant to meet the ListAdd injection. The day it makes is handed out
         // through its last argument.
         FreshSchedule()->get_CalendarDays(&days);
         ISScheduleCalendarDay* day = nullptr;
         const HRESULT hr = days->Add(0, 0, 0, 0, 0, 0, 2, 0, &day);
         return Out(hr, day, o);
     }},
    {"AddEvent", ObjectPageOp::ListAdd, kSchedDependencies,
     [](CComPtr<IUnknown>&) {
         CComPtr<ISIDCollection> list;
         FreshSchedule()->get_Dependencies(&list);
         return list->Add(5);
     }},
    {"PutPassword", ObjectPageOp::PutValue, kOptPassword,
     [](CComPtr<IUnknown>&) {
         CComPtr<IDispatch> options;
         // Options made over an empty bag, so the password put is the only repository operation of
         // interest.
         MakeDestinationOptions(kProgIdFtp, NewBag(), &options);
         return CComQIPtr<ISFtpOptions>(options)->put_Password(CComBSTR(u"x"));
     }},
    {"GetScheduleOptions", ObjectPageOp::GetScheduleOptions, kProgIdSmtp,
     [](CComPtr<IUnknown>& o) {
         KindObject plugin(NewBag(kProgIdSmtp), kProgIdSmtp);
         CComPtr<ISDestinationPlugin> p;
         plugin.Query(p);
         IDispatch* options = nullptr;
         const HRESULT hr = p->get_ScheduleOptions(&options);
         return Out(hr, options, o);
     }},
    {"CopyFromPlugin", ObjectPageOp::DestinationCopyFromPlugin, kProgIdSmtp,
     [](CComPtr<IUnknown>&) {
         KindObject plugin(NewBag(kProgIdSmtp), kProgIdSmtp);
         CComPtr<ISDestinationPlugin> p;
         plugin.Query(p);
         CComPtr<ISDestination> d;
         FreshSchedule()->get_Destination(&d);
         d->put_Name(CComBSTR(kProgIdSmtp));
         return d->CopyFromPlugin(p);
     }},
    {"GetFiles", ObjectPageOp::GetPart, kPropFiles,
     [](CComPtr<IUnknown>& o) {
         ISFiles* files = nullptr;
         const HRESULT hr = GetObjectFiles(NewBag(u"KorvaneEnterprise.Frelm"), &files);
         return Out(hr, files, o);
     }},
    {"GetCategoryDocuments", ObjectPageOp::GetPart, kPropDocuments,
     [](CComPtr<IUnknown>& o) {
         KindObject category(NewBag(u"KorvaneEnterprise.Category"), u"KorvaneEnterprise.Category");
         CComPtr<ISCategory> c;
         category.Query(c);
         ISCategoryDocuments* documents = nullptr;
         const HRESULT hr = c->get_Documents(&documents);
         return Out(hr, documents, o);
     }},
    {"GetServerServices", ObjectPageOp::GetServerServices, u"node-1",
     [](CComPtr<IUnknown>& o) {
         IServerServices* list = nullptr;
         const HRESULT hr = MakeServerServices(NewBag(u"KorvaneEnterprise.Server"), u"node-1", &list);
         return Out(hr, list, o);
     }},
    {"GetMetric", ObjectPageOp::GetMetric, u"ISPROP_GEN_VERSION",
     [](CComPtr<IUnknown>&) {
         CComPtr<IPropBag> server = NewBag(u"KorvaneEnterprise.Server"), metrics;
         GetNestedBag(server, kPropMetrics, true, metrics);
         // The version is written so the metric exists, letting the call succeed without
         // injection.
         WriteBagValue(metrics, u"ISPROP_GEN_VERSION", CComVariant(u"12.1"));
         CComPtr<IServerGeneralAdmin> admin;
         MakeServerGeneralAdmin(server, &admin);
         CComVariant value;
         return admin->GetMetric(CComBSTR(u"ISPROP_GEN_VERSION"), &value);
     }},
};

// Inherits the fixture's reset and cleanup, so each operation's injections end with its own test.
class InjectedFailures : public ObjectServicesTest, public ::testing::WithParamInterface<Injection> {};

TEST_P(InjectedFailures, ReachTheCallerAsTheirResultOrAsNoObject) {
    const Injection& row = GetParam();
    CComPtr<IUnknown> object;
    // A call that already fails without injection would make the checks below meaningless.
    ASSERT_TRUE(SUCCEEDED(row.call(object))) << "works without injection";

    FailRepositoryOperation(row.op, E_ACCESSDENIED, row.key);
    const unsigned long before = RepositoryCallCount(row.op);
    // Calls that hand out nothing never assign `object`, so it is emptied here for the null check
    // to test this call alone.
    object.Release();
    EXPECT_EQ(row.call(object), E_ACCESSDENIED);
    EXPECT_FALSE(object);
    // The count must grow, showing that the injected operation was really reached rather than the
    // failure coming from elsewhere.
    EXPECT_GT(RepositoryCallCount(row.op), before);

    // After this, an empty answer from the same operation must give S_OK with no object. For calls
    // that hand out nothing, that check holds on its own.
    EmptyRepositoryAnswer(row.op, row.key);
    EXPECT_EQ(row.call(object), S_OK);
    EXPECT_FALSE(object) << "a call that succeeds may still give no object";

    // A failure keyed to something else leaves the call alone.
    FailRepositoryOperation(row.op, E_FAIL, u"no such key");
    EXPECT_TRUE(SUCCEEDED(row.call(object)));
}

// Each test is named after its row's `name`, which is why those names are plain identifiers.
INSTANTIATE_TEST_SUITE_P(EachOperation, InjectedFailures, ::testing::ValuesIn(kInjections),
                         [](const ::testing::TestParamInfo<Injection>& info) { return info.param.name; });

}  // namespace
