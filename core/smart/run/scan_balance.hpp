#pragma once
// Before scans are spent on a file, the balance must cover them.
#include <cstdint>
#include <string_view>

#include "common/result.hpp"
#include "core/smart/run/run_context.hpp"

namespace smart::run {

inline constexpr std::string_view kBalanceShort =
    "Баланса на этот документ не хватит: нужно {} сканов, доступно {}. Пополните баланс или выберите меньше страниц.";

// Nothing to spend, or no token stored: passes without asking (the request that follows reports
// the missing token). Otherwise the service's balance must be at least `needed`; compared in 64
// bits, so a count beyond 32 bits never wraps into a pass.
common::Status check_scan_balance(const RunServices& services, uint64_t needed);

}  // namespace smart::run
