#pragma once
// The page recognition as the smart import keeps it: canonical document type, trimmed number or a
// passport's batch number, Russian dates as dd.mm.yyyy.
#include <optional>
#include <string>
#include <vector>

#include "core/records/recognition.hpp"

namespace smart {

// The canonical document type names (21 of them).
const std::vector<std::string>& document_type_names();

// Collapses white space, lower-cases; a known type gives its canonical name, any other text the
// lower-cased text with its first character upper-cased. Blank gives none.
std::optional<std::string> canonical_document_type(const std::optional<std::string>& type);
// The trimmed number; for a passport without one, its trimmed batch number.
std::optional<std::string> document_number_or_batch(const records::PageRecognition& recognition);
// "12 марта 2024 г." gives "12.03.2024"; without month, day or year the last dotted date in the
// text, else the trimmed text. Blank gives none.
std::optional<std::string> normalize_russian_date(const std::optional<std::string>& date);
records::PageRecognition normalize_recognition(records::PageRecognition recognition);

}  // namespace smart
