#pragma once
// The table of the application's commands, shared by the window and the driver. A command is
// declared with its name, its body and its keys in the order they are taken:
//
//   table.sync("list_documents", list_documents, key<args::BorrowedText>("groupId"));
//
// The keys are read one at a time; the first that fails answers the argument error and the body
// does not run. The body gets the call's context, then the values in key order, and answers JSON
// text or one error text.
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "app/args.hpp"
#include "app/commands.hpp"
#include "common/result.hpp"

namespace app {

class AppState;

using Reply = common::Result<std::string>;  // JSON text of the value, or the error text

struct CallContext {
  AppState& state;
  const EventFn& emit;
  std::string_view command;
};

template <class Kind>
struct Key {
  using kind = Kind;
  std::string_view name;  // a literal: the table keeps the view
};

template <class Kind>
constexpr Key<Kind> key(std::string_view name) {
  return Key<Kind>{name};
}

class CommandTable {
 public:
  using Runner = std::function<Reply(CallContext&, const args::Payload&)>;
  struct Entry {
    bool async = false;
    Runner run;
  };

  // Runs on the caller's thread; answered before invoke returns.
  template <class F, class... Kinds>
  void sync(std::string_view name, F body, Key<Kinds>... keys) {
    add(name, Entry{false, bind(std::move(body), keys...)});
  }
  // Runs on a thread of its own (network waits); its arguments are read there too.
  template <class F, class... Kinds>
  void async(std::string_view name, F body, Key<Kinds>... keys) {
    add(name, Entry{true, bind(std::move(body), keys...)});
  }

  // Exact, case-sensitive match of the whole name; nullptr when it is no command.
  const Entry* find(std::string_view name) const;
  size_t size() const { return entries_.size(); }

 private:
  void add(std::string_view name, Entry entry);

  template <size_t I, class F, class Keys, class Values>
  static Reply step(CallContext& ctx, const args::Payload& payload, const F& body, const Keys& keys,
                    Values&& values) {
    if constexpr (I == std::tuple_size_v<Keys>) {
      return std::apply([&](auto&&... v) -> Reply { return body(ctx, std::move(v)...); }, std::move(values));
    } else {
      const auto& k = std::get<I>(keys);
      using Kind = typename std::decay_t<decltype(k)>::kind;
      auto value = args::take<Kind>(payload, ctx.command, k.name);
      if (!value) return common::fail(value.error());
      return step<I + 1>(ctx, payload, body, keys,
                         std::tuple_cat(std::move(values), std::tuple<typename Kind::type>(std::move(*value))));
    }
  }

  template <class F, class... Kinds>
  static Runner bind(F body, Key<Kinds>... keys) {
    return [body = std::move(body), keys = std::make_tuple(keys...)](CallContext& ctx,
                                                                      const args::Payload& payload) -> Reply {
      return step<0>(ctx, payload, body, keys, std::tuple<>());
    };
  }

  std::map<std::string, Entry, std::less<>> entries_;
};

// Every command whose body exists, each group of commands adding its own.
const CommandTable& command_table();
void add_project_commands(CommandTable& table);
void add_group_commands(CommandTable& table);
void add_document_commands(CommandTable& table);
void add_file_commands(CommandTable& table);
void add_import_commands(CommandTable& table);

// Writing answers.
std::string json_text(std::string_view text);  // a JSON string
inline std::string json_null() { return "null"; }
inline std::string json_bool(bool flag) { return flag ? "true" : "false"; }

}  // namespace app
