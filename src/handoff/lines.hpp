// The hand-off's error lines that the release check (tools/release-check) prints too:
// one spelling, so that a publisher sees the very line a user would have seen.
#pragma once

#include <string_view>

namespace quorvane::handoff::lines {

inline constexpr std::string_view setup_program_name = "Quorvane_Setup.exe";
inline constexpr std::string_view update_archive_not_opened =
    "❌ ERROR: ZIP file open nahi ho rahi (Shayad abhi bhi download lock hai): ";
inline constexpr std::string_view update_archive_not_announced = "❌ ERROR: ZIP version record se match nahi karti: ";
inline constexpr std::string_view update_archive_signature_failed = "❌ ERROR: ZIP ka signature verify nahi hua: ";
inline constexpr std::string_view update_archive_unreadable = "❌ ERROR: ZIP format read nahi ho raha: ";
inline constexpr std::string_view extraction_failed = "❌ ERROR: Extract karne mein fail hua: ";
inline constexpr std::string_view setup_program_missing =
    "❌ ERROR: ZIP extract ho gayi, par 'Quorvane_Setup.exe' nahi mili.";
inline constexpr std::string_view setup_program_missing_hint =
    "Kripya check karein ki ZIP banane se pehle file ka EXACT naam kya tha.";
inline constexpr std::string_view setup_program_signature_failed = "❌ ERROR: Installer ka signature verify nahi hua: ";

}  // namespace quorvane::handoff::lines
