// The repository's own failure codes. Their texts are in the platform's HRESULT table
// (com/hresultname.h), so every error reader shows the same words.
#pragma once
#include "com/hresult.h"

// The user may not make the change (or see the object): the whole commit is refused before
// anything is prepared or written.
inline constexpr HRESULT REPOSITORY_E_ACCESS_DENIED = (HRESULT)0x80041E01;
// An object of the commit was changed (or deleted) by another commit since it was read; nothing
// was written.
inline constexpr HRESULT REPOSITORY_E_CHANGED_MEANWHILE = (HRESULT)0x80041E02;
// A folder that still holds other objects cannot be deleted.
inline constexpr HRESULT REPOSITORY_E_FOLDER_NOT_EMPTY = (HRESULT)0x80041E03;
// Pause or resume of an instance that is neither pending nor paused (it ran, failed or is
// running): nothing is changed.
inline constexpr HRESULT REPOSITORY_E_NOT_PENDING = (HRESULT)0x80041E04;
// A schedule the store cannot hold (an interval of no time, a minute of 60, an end before the
// begin, ...); the error information says which. Nothing was written.
inline constexpr HRESULT REPOSITORY_E_INVALID_SCHEDULE = (HRESULT)0x80041E05;
// The store's file is not the one it opened any more: its data folder (or the file) was deleted,
// moved away or replaced since. A commit to it would be lost; nothing was written.
inline constexpr HRESULT REPOSITORY_E_STORE_GONE = (HRESULT)0x80041E06;
// The store cannot be written: its data folder or its file is read-only, or it was opened for
// reading only. Nothing was written; a commit after the folder is writable again goes through.
inline constexpr HRESULT REPOSITORY_E_STORE_READ_ONLY = (HRESULT)0x80041E07;
// The store was made by an older version and was opened to read only, which never brings it up to
// date (that writes): it is read once it was opened to write. Nothing was read or written.
inline constexpr HRESULT REPOSITORY_E_OLDER_STORE = (HRESULT)0x80041E08;
// An object of the commit was made while the store could not be written (its ID taken in the
// process alone), or names such an object: it never reaches the store, also once the store can be
// written again. Nothing was written; the object is to be made again.
inline constexpr HRESULT REPOSITORY_E_UNSTORABLE_OBJECT = (HRESULT)0x80041E09;
// A write to the store was interrupted before it was committed (the program writing it ended
// mid-transaction) and what it changed is still to be rolled back from its journal, which this
// connection cannot do: it was opened to read only, or the folder or the file may not be written.
// Nothing was read or written; a connection that may write rolls it back when it opens the store.
inline constexpr HRESULT REPOSITORY_E_INTERRUPTED_WRITE = (HRESULT)0x80041E0A;
// The store could not be read as one committed state at that moment by a process that may not
// make it readable (the index of a log beside it missing, being rebuilt or unreadable, or a writer
// that began beside a read of the file as it lies), and waiting did not help. Nothing was read; the
// error information says why and what makes it readable.
inline constexpr HRESULT REPOSITORY_E_NOT_READABLE_NOW = (HRESULT)0x80041E0B;
// The query text does not follow the language; the error information names the column.
inline constexpr HRESULT REPOSITORY_E_QUERY_SYNTAX = (HRESULT)0x80041E10;
// The query names a table (view) the repository does not have.
inline constexpr HRESULT REPOSITORY_E_UNKNOWN_TABLE = (HRESULT)0x80041E11;
