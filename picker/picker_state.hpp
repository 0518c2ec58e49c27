#pragma once
// The state every command of the picker reads: the act's texts and the Excel target (`AppState`),
// the launch mode and the collector's settings. Built once from the command line; only the target
// has a lock, held just long enough to copy the workbook and the binding out of it.
#include <optional>
#include <string>

#include "common/command/guarded.hpp"
#include "picker/launch_options.hpp"

namespace picker {

struct AppState {
  explicit AppState(ActTexts texts_in, std::optional<ExcelTarget> target_in)
      : texts(std::move(texts_in)), target(std::move(target_in)) {}
  const ActTexts texts;
  common::command::Guarded<std::optional<ExcelTarget>> target;
};

struct PickerState {
  explicit PickerState(LaunchOptions options)
      : app(std::move(options.texts), std::move(options.target)),
        mode(std::move(options.mode)),
        collector(std::move(options.collector)) {}
  AppState app;
  const std::string mode;
  const CollectorConfig collector;
};

}  // namespace picker
