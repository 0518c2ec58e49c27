// The argument error every command answers: the reason wrapped with the key and the command.
#include "common/command/arg_errors.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/value_read.hpp"

namespace {

using common::Json;

// read_arg prefixes whatever reason the reader gives with the key and command. A key whose reader
// fails and a key that is absent both come out in this one shape, the absent case with its own
// inner reason.
TEST(CommandArgs, WrapsReasonsAndMissingKeys) {
  Json args = Json::parse(R"({"name":5,"id":"G"})");
  auto read_text = [](const Json& v) { return common::read_string(v); };
  EXPECT_EQ(*common::command::read_arg(args, "create_group", "id", read_text), "G");
  EXPECT_EQ(common::command::read_arg(args, "create_group", "name", read_text).error(),
            "invalid args `name` for command `create_group`: invalid type: integer `5`, expected a string");
  EXPECT_EQ(common::command::read_arg(args, "create_group", "sectionId", read_text).error(),
            "invalid args `sectionId` for command `create_group`: command create_group missing required key sectionId");
  // A default-constructed Json is null, not an object, and it gives the missing-key reason rather
  // than a type error.
  EXPECT_EQ(common::command::read_arg(Json(), "x", "k", read_text).error(),
            "invalid args `k` for command `x`: command x missing required key k");
}

}  // namespace
