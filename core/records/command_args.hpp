#pragma once
// Record readers that take a command's argument object wrap their errors as every command does.
#include "common/command/arg_errors.hpp"

namespace records {

using common::command::invalid_args;
using common::command::missing_required_key;
using common::command::read_arg;
using common::command::required_arg;

}  // namespace records
