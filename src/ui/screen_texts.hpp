// Every text the main screen shows, in one place. The contact values after the
// footer labels are build settings.
#pragma once

#include <string_view>

namespace quorvane::ui::texts {

inline constexpr std::string_view product_name = "Quorvane";
inline constexpr std::string_view version_line_before = "Latest Available Version: ";
inline constexpr std::string_view version_line_after = " | Professional Engine & Analytics Tool";
inline constexpr std::string_view modules_heading = "Available Modules:";
// U+2022 and one blank.
inline constexpr std::string_view bullet = "\u2022 ";
inline constexpr std::string_view database_module_before = "Mega Database ";
inline constexpr std::string_view database_module_after = " Integration";
// Shown in place of the year when the local date cannot be had.
inline constexpr std::string_view database_module_without_year = "Mega Database Integration";
inline constexpr std::string_view coaching_module = "AI Engine Coaching Mode";
inline constexpr std::string_view analytics_module = "Real-time Game Analytics";
inline constexpr std::string_view classrooms_module = "Advanced Training Classrooms";
inline constexpr std::string_view download_button = "Start Download Latest Version";
inline constexpr std::string_view downloading_heading = "Latest Version Downloading...";
inline constexpr std::string_view percentage_after = "% Complete";
inline constexpr std::string_view developer_label = "Developer: ";
inline constexpr std::string_view support_label = "Support: ";
inline constexpr std::string_view phone_label = "Phone: ";

}  // namespace quorvane::ui::texts
