#pragma once
// The record readers read single values with the shared readers; these names keep them short.
#include "common/value_read.hpp"

namespace records {

using common::Json;

using common::describe_value;
using common::duplicate_field;
using common::invalid_length;
using common::invalid_type;
using common::invalid_type_described;
using common::invalid_value;
using common::invalid_value_described;
using common::missing_field;
using common::unknown_variant;

using common::read_bool;
using common::read_f64;
using common::read_i32;
using common::read_i64;
using common::read_optional_bool;
using common::read_optional_f64;
using common::read_optional_i32;
using common::read_optional_i64;
using common::read_optional_string;
using common::read_string;
using common::read_string_list;
using common::read_u32;
using common::read_u64;

}  // namespace records
