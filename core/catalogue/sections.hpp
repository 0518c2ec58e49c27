/*
 * Declares the loader of all section rows, ordered by their sort_order.
 */
#pragma once
#include <vector>

#include "common/result.hpp"
#include "common/sqlite.hpp"
#include "core/records/catalogue.hpp"

namespace catalogue {

common::Result<std::vector<records::Section>> load_sections(common::sql::Connection& conn);

}  // namespace catalogue
