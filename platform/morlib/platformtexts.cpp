// The platform's own texts, registered as resources of the platform library: the names of the
// time zones it knows (string table 2) and the sentences of the HRESULTs that GetCOMError shows
// (type HRTEXT, lines "0xXXXXXXXX<TAB>text").
#include "win32/resources.h"

namespace {
const char kStrings[] =
    "90001\tUTC\n"
    "90002\tLocal\n";

const char kHresultTexts[] =
    "0x00000000\tThe operation completed successfully.\n"
    "0x00000001\tThe operation completed without a result.\n"
    "0x80004001\tNot implemented.\n"
    "0x80004002\tNo such interface supported.\n"
    "0x80004003\tInvalid pointer.\n"
    "0x80004004\tOperation aborted.\n"
    "0x80004005\tUnspecified error.\n"
    "0x8000FFFF\tCatastrophic failure.\n"
    "0x80070005\tAccess is denied.\n"
    "0x80070006\tThe handle is invalid.\n"
    "0x8007000E\tNot enough memory to complete the operation.\n"
    "0x80070057\tThe parameter is incorrect.\n"
    "0x80040110\tClass does not support aggregation.\n"
    "0x80040111\tThe class is not available.\n"
    "0x80040154\tClass not registered.\n"
    "0x80020003\tMember not found.\n"
    "0x80020005\tType mismatch.\n"
    "0x80020006\tUnknown name.\n"
    "0x8002000A\tOut of present range.\n"
    "0x8002000B\tInvalid index.\n"
    "0x8002000E\tInvalid number of parameters.\n"
    "0x8002000F\tParameter not optional.\n"
    "0x80042A2F\tThe object could not be created.\n"
    "0x80042A32\tA value is not valid.\n"
    "0x80042A37\tThe item was not found.\n"
    "0x80043001\tThe request holds no such value.\n";

const ResourceEntry kPlatformResources[] = {
    {u"STRINGS", 2, 0x0409, reinterpret_cast<const unsigned char*>(kStrings), sizeof kStrings - 1},
    {u"HRTEXT", 1, 0x0409, reinterpret_cast<const unsigned char*>(kHresultTexts), sizeof kHresultTexts - 1},
};
ResourceTableRegistration g_registration(kPlatformResources, sizeof kPlatformResources / sizeof kPlatformResources[0]);
}  // namespace
