// Switches of calhost that only tests set, in the environment, kept apart from what calhost does
// for its users. Every store a command opens through datastore.h honours them:
//   CALHOST_FAIL_COMMIT=1     every commit fails after writing (its transaction rolled back), so
//                             that tests see a failed commit leave the stored objects as they were;
//   CALHOST_COMMIT_GATE=FILE  every commit, once its objects are prepared and before it takes its
//                             turn to write, adds a line to FILE.waiting and waits until FILE
//                             exists, so that tests can have commits of several processes (two
//                             that read one calendar, creators, a console's saves) meet there.
#pragma once
#include "repository/sqliterepository.h"

// Applies the switches set in the environment to the store.
void ApplyTestHooks(repository::SqliteRepository& store);
