/*
 * Writes the picker's choices and the act's header texts into workbook cells through the given
 * CellWrite. save_choices goes through the five catalogue kinds in a fixed order, then through the
 * representatives. A blank target is logged and skipped. The first failed write or unknown role
 * stops at once and leaves earlier writes in place.
 */
#include "picker/save_choices.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "common/text.hpp"
#include "picker/quoted_text.hpp"

namespace picker {

namespace {

constexpr std::array<std::string_view, 6> kRoles{"СК Заказчика",     "Генподрядчик", "СК Генподрядчика",
                                                 "Авторский надзор", "Подрядчик",    "Иное лицо"};

bool blank_target(const SaveCell& c) { return common::is_blank_unicode(c.sheet) || common::is_blank_unicode(c.cell); }

std::string skipped_target(const SaveCell& c) {
  return fmt::format("empty target sheet={} cell={} value_len={}", quoted(c.sheet), quoted(c.cell), c.text.size());
}

}  // namespace

common::Status save_choices(const CellWrite& write, const DebugLog& log, const SaveDataArgs& args) {
  const std::array<std::pair<std::string_view, const std::optional<SaveCell>*>, 5> kinds{{
      {"materials", &args.materials},
      {"schemas", &args.schemas},
      {"protocols", &args.protocols},
      {"rd", &args.rd},
      {"ntd", &args.ntd},
  }};
  // Kinds that were not given are passed over without a log line.
  for (const auto& [kind, given] : kinds) {
    if (!*given) continue;
    const SaveCell& c = **given;
    if (blank_target(c)) {
      log(fmt::format("save_data skipped {}: {}", kind, skipped_target(c)));
      continue;
    }
    if (auto written = write(c.sheet, c.cell, c.text); !written)
      return common::fail(fmt::format("Ошибка записи в Excel [{}; лист {}; ячейка {}]: {}", kind, quoted(c.sheet),
                                      quoted(c.cell), written.error().text()));
  }
  if (!args.people) return {};
  for (const auto& [role, c] : args.people->slots) {
    // The role is checked before the target, so an unknown role fails even with a blank sheet or
    // cell, after every kind's cell has been written.
    if (std::find(kRoles.begin(), kRoles.end(), role) == kRoles.end())
      return common::fail("Неизвестная роль представителя: " + role);
    if (blank_target(c)) {
      log(fmt::format("save_data skipped people role={}: {}", quoted(role), skipped_target(c)));
      continue;
    }
    if (auto written = write(c.sheet, c.cell, c.text); !written)
      return common::fail(fmt::format("Ошибка записи человека в роли {} [лист {}; ячейка {}]: {}", role,
                                      quoted(c.sheet), quoted(c.cell), written.error().text()));
  }
  return {};
}

common::Status save_header_cells(const CellWrite& write, const SaveActFieldsPayload& payload) {
  for (const auto& [address, text] : payload.cells) {
    // Only an empty address is skipped: an address of spaces still goes to write. Every cell is
    // written to the one payload sheet.
    if (address.empty()) continue;
    if (auto written = write(payload.sheet, address, text); !written)
      return common::fail(fmt::format("Ошибка записи в Excel (лист {}; ячейка {}; значение {}): {}",
                                      quoted(payload.sheet), quoted(address), quoted(text), written.error().text()));
  }
  return {};
}

}  // namespace picker
