// Reads that hand out nothing before they end, made again whole while the store could not be read as
// one committed state at that moment. Internal to platform/repository.
#pragma once
#include "com/errorinfo.h"
#include "com/hresultname.h"
#include "repository/query/querysql.h"
#include "repository/repositoryerrors.h"
#include "repository/store/readingvfs.h"

namespace repository::store {

// Makes the read again, whole, while it fails because the store could not be read as one committed
// state at that moment (querysql::StepRead, querysql::Prepare), or a log appeared beside the store
// while it read the file as it lies (store/readingvfs.h: such a read hands out nothing before it is
// whole, so its pages are looked after once, at its end), for as long as a busy store is waited for.
// A read made again is no longer counted as refused (querysql::RefusedReads); one refused after the
// wait is.
template <typename Read>
HRESULT ReadWhole(Read read) {
    const long long since = querysql::NowMs();
    int tries = 0;
    OvertakenReadsKept kept;  // a log that overtook a try is read through by the next
    for (;;) {
        querysql::TakeUnsettledRead();
        TakeOvertaken();
        const int refused = querysql::RefusedReads();
        HRESULT hr;
        {
            WholeReads whole;
            hr = read();
        }
        const bool overtaken = TakeOvertaken();
        const bool unsettled = querysql::TakeUnsettledRead() || querysql::RefusedReads() > refused;
        if (!overtaken && !(FAILED(hr) && unsettled)) return hr;
        if (querysql::WaitToReadAgain(since, tries)) {
            querysql::SetRefusedReads(refused);
            continue;
        }
        if (!overtaken || FAILED(hr)) return hr;
        querysql::SetRefusedReads(refused + 1);
        const std::string message =
            "The repository could not be read as one committed state: other programs kept beginning to write it "
            "while it was read. Nothing was read. Read again in a moment.";
        SetThreadHResultDescription(REPOSITORY_E_NOT_READABLE_NOW, message);
        return querysql::Report(REPOSITORY_E_NOT_READABLE_NOW, message);
    }
}

// Commits made on this thread (whatever store): a piece of work that committed is not made again.
int CommitsOnThisThread();
void CountCommit();

}  // namespace repository::store
