#pragma once
// Opening a project's catalogue beside another program that holds its write lock for a long
// operation (a smart import's preparation of 300 files holds it for over 13 s).
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "common/sqlite.hpp"
#include "core/catalogue/migrations.hpp"

namespace catalogue {

// How long an open waits for another program's operation before it gives up. Every operation of
// the programs holds the lock for seconds, the longest for under a minute; a lock held for minutes
// is a program that hangs, and the user is better told so than left waiting.
inline constexpr std::chrono::minutes kOpenWaitBound{5};

// The answer of an open that waited kOpenWaitBound in vain. It names the bound: a new bound needs
// a new text.
inline constexpr std::string_view kProjectBusy =
    "Проект занят операцией другой программы, которая не закончилась за 5 минут: откройте его позже";
static_assert(kOpenWaitBound == std::chrono::minutes{5});

struct OpenWait {
  // One attempt waits this long inside SQLite (the connection's busy timeout) before the open
  // tries again; only tests shorten it.
  std::chrono::milliseconds attempt{common::sql::Connection::kBusyTimeoutMs};
  // Called before each new attempt, so tests see the open waiting.
  std::function<void()> before_retry;
};

// open_project_database and run_migrations, tried again while another program's lock keeps them
// from their writes, until kOpenWaitBound (by common::now) has passed since the call: then
// kProjectBusy. Any other failure is answered at once. The database comes back with the
// usual busy timeout.
common::Result<ProjectDatabase> open_migrated_project_database(const std::string& path, const OpenWait& wait = {});

}  // namespace catalogue
