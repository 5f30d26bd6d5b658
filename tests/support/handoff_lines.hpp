// The hand-off's standard output lines as the tests expect them, byte for byte.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

inline const std::string cross = "\u274C ERROR: ";

// The paths here hold no character that the quoted form would escape.
inline std::string quoted(const std::filesystem::path& path) { return '"' + path.string() + '"'; }

// The numbered lines that name a path, up to the path.
inline const std::string archive_found_prefix = "1. ZIP file download ho gayi: ";
inline const std::string extracted_prefix = "3. ZIP successfully extract ho gayi yahan: ";
inline const std::string checking_setup_program_prefix = "4. Checking EXE at: ";

inline std::string archive_found(const std::filesystem::path& zip) { return archive_found_prefix + quoted(zip); }
inline const std::string archive_opened = "2. ZIP open ho gayi. Extract kar rahe hain...";
inline std::string extracted(const std::filesystem::path& folder) { return extracted_prefix + quoted(folder); }
inline std::string checking_setup_program(const std::filesystem::path& folder) {
  return checking_setup_program_prefix + quoted(folder / "Quorvane_Setup.exe");
}
inline const std::string setup_program_found = "5. EXE mil gayi! Installer start kar rahe hain...";

inline std::string directory_unreadable(const std::string& why) { return cross + "ZIP format read nahi ho raha: " + why; }
inline std::string extraction_failed(const std::string& why) { return cross + "Extract karne mein fail hua: " + why; }
inline std::string archive_not_announced(const std::string& why) {
  return cross + "ZIP version record se match nahi karti: the archive is not the one the version record names: " + why;
}
inline std::string archive_signature_failed(const std::string& why) {
  return cross + "ZIP ka signature verify nahi hua: " + why;
}
inline std::string setup_program_signature_failed(const std::string& why) {
  return cross + "Installer ka signature verify nahi hua: " + why;
}

// What follows line 3 when the archive held no setup program.
inline std::vector<std::string> setup_program_missing(const std::filesystem::path& folder) {
  return {checking_setup_program(folder), cross + "ZIP extract ho gayi, par 'Quorvane_Setup.exe' nahi mili.",
          "Kripya check karein ki ZIP banane se pehle file ka EXACT naam kya tha."};
}

// Lines 1 to 3 of a complete extraction, then the setup program's absence.
inline std::vector<std::string> complete_without_setup_program(const std::filesystem::path& zip,
                                                               const std::filesystem::path& folder) {
  std::vector<std::string> lines = {archive_found(zip), archive_opened, extracted(folder)};
  for (auto& line : setup_program_missing(folder)) lines.push_back(line);
  return lines;
}

// The lines with the paths of lines 1, 3 and 4 (in a scratch folder of a random name)
// replaced by a placeholder, so that the expectations stay readable; the lines below
// are the same lines as it leaves them.
inline std::vector<std::string> without_paths(std::vector<std::string> lines) {
  for (auto& line : lines) {
    for (const std::string& prefix : {archive_found_prefix, extracted_prefix, checking_setup_program_prefix}) {
      if (line.starts_with(prefix)) line = prefix + "<path>";
    }
  }
  return lines;
}
inline const std::string archive_found_somewhere = archive_found_prefix + "<path>";
// Every line of a hand-off that started the setup program.
inline const std::vector<std::string> started_somewhere = {archive_found_somewhere, archive_opened,
                                                           extracted_prefix + "<path>",
                                                           checking_setup_program_prefix + "<path>",
                                                           setup_program_found};

}  // namespace testsupport
