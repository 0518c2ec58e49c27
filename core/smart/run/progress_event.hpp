#pragma once
// The "smart-progress" payload: the front end moves its progress bar, shows the status line and
// each page's recognition from it. Keys are written in ascending byte order, nested objects too.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/records/recognition.hpp"
#include "core/records/smart_import.hpp"

namespace smart::run {

inline constexpr std::string_view kProgressEvent = "smart-progress";

inline constexpr std::string_view kPhasePreflight = "preflight";
inline constexpr std::string_view kPhaseRecognizing = "recognizing";
inline constexpr std::string_view kPhaseWaiting = "waiting";
inline constexpr std::string_view kPhaseRecognized = "recognized";

// Status lines; "{}" filled in order.
inline constexpr std::string_view kStatusPreflight = "Анализ многостраничного PDF...";
inline constexpr std::string_view kStatusPacket = "Файл определен как пакет документов";
inline constexpr std::string_view kStatusSingle = "Файл определен как единый документ";
inline constexpr std::string_view kStatusUncertain = "Неуверенный ответ preflight, файл оставлен единым документом";
inline constexpr std::string_view kStatusBigPdf = "Большой PDF разбивается на страницы перед распознаванием";
inline constexpr std::string_view kStatusRecognizing = "Распознавание страницы {} из {}";
inline constexpr std::string_view kStatusThrottle = "Ожидание лимита сервера {} сек.";
inline constexpr std::string_view kStatusRetry = "Сервер ограничил частоту запросов. Повтор через {} сек. ({}/{})";
inline constexpr std::string_view kStatusAlready = "Уже распознано {} из {}";
inline constexpr std::string_view kStatusPrepared = "Подготовлено {} из {}";
inline constexpr std::string_view kStatusRecognized = "Распознано {} из {}";
inline constexpr std::string_view kStatusComplete = "complete";
inline constexpr std::string_view kStatusStopped = "Остановлено после {} из {}: {}";

// The six candidate keys the events carry, as one written object; built once per page.
std::string candidate_object_json(const records::SmartPageCandidate& candidate);
// The 19 recognition keys in byte order.
std::string recognition_object_json(const records::PageRecognition& recognition);

struct ProgressEvent {
  std::string_view batch_id;
  std::optional<std::string_view> phase;  // none in the final event
  std::optional<uint64_t> index;          // none in the final event
  uint64_t current = 0;
  uint64_t total = 0;
  std::string status;
  const std::string* candidate = nullptr;  // written candidate object
  const records::PageRecognition* recognition = nullptr;
};

std::string progress_payload(const ProgressEvent& event);

// "Остановлено после …" for a stop reason; none without one.
std::optional<std::string> stopped_status_text(const std::optional<std::string>& stop_reason, uint64_t recognized,
                                               uint64_t total);
std::string final_status_text(const std::optional<std::string>& stopped);

}  // namespace smart::run
