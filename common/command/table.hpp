#pragma once
// A program's table of commands, shared by its window and its driver. A command is declared with
// its name, its body and its keys in the order they are taken:
//
//   table.sync("list_documents", list_documents, key<args::BorrowedText>("groupId"));
//
// The keys are read one at a time; the first that fails answers the argument error and the body
// does not run. The body gets the call's context (the program's state, the event sink, the
// command's name), then the values in key order, and answers JSON text or one error text.
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "common/command/args.hpp"
#include "common/command/reply.hpp"
#include "common/result.hpp"

namespace common::command {

// Work a body leaves for once its answer has gone out, such as removing files a deletion set aside
// after its rows went: the caller is not kept waiting for it. Runs on the body's thread, in the
// order added, before the next call there; a failure in it reaches no one.
class AfterAnswer {
 public:
  void add(std::function<void()> work) { work_.push_back(std::move(work)); }
  void run() noexcept {
    for (auto& work : work_) {
      try {
        work();
      } catch (...) {
      }
    }
    work_.clear();
  }

 private:
  std::vector<std::function<void()>> work_;
};

template <class State>
struct CallContext {
  State& state;
  const EventFn& emit;
  std::string_view command;
  AfterAnswer* after_answer = nullptr;  // none: such work is done before the answer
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

// A command as the outside sees it: its name and its argument keys in the order they are taken.
struct CommandInfo {
  std::string name;
  std::vector<std::string_view> keys;
  bool async = false;
};

template <class State>
class Table {
 public:
  using Context = CallContext<State>;
  using Runner = std::function<Reply(Context&, const args::Payload&)>;
  struct Entry {
    bool async = false;
    Runner run;
    std::vector<std::string_view> keys;
  };

  // Runs on the caller's thread; answered before invoke returns.
  template <class F, class... Kinds>
  void sync(std::string_view name, F body, Key<Kinds>... keys) {
    add(name, Entry{false, bind(std::move(body), keys...), {keys.name...}});
  }
  // Runs on a thread of its own (network waits); its arguments are read there too.
  template <class F, class... Kinds>
  void async(std::string_view name, F body, Key<Kinds>... keys) {
    add(name, Entry{true, bind(std::move(body), keys...), {keys.name...}});
  }

  // Exact, case-sensitive match of the whole name; nullptr when it is no command.
  const Entry* find(std::string_view name) const {
    auto it = entries_.find(name);
    return it == entries_.end() ? nullptr : &it->second;
  }
  size_t size() const { return entries_.size(); }

  // Every command, sorted by name.
  std::vector<CommandInfo> list() const {
    std::vector<CommandInfo> out;
    out.reserve(entries_.size());
    for (const auto& [name, entry] : entries_) out.push_back(CommandInfo{name, entry.keys, entry.async});
    return out;
  }

 private:
  void add(std::string_view name, Entry entry) {
    if (!entries_.emplace(std::string(name), std::move(entry)).second)
      throw std::logic_error("command registered twice: " + std::string(name));
  }

  template <size_t I, class F, class Keys, class Values>
  static Reply step(Context& ctx, const args::Payload& payload, const F& body, const Keys& keys, Values&& values) {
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
    return
        [body = std::move(body), keys = std::make_tuple(keys...)](Context& ctx, const args::Payload& payload) -> Reply {
          return step<0>(ctx, payload, body, keys, std::tuple<>());
        };
  }

  std::map<std::string, Entry, std::less<>> entries_;
};

}  // namespace common::command
